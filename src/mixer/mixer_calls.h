// The platform's mixer calls as one table, so that the mixer classes run on the platform's mixer
// in the program and on a scripted stand-in where a test needs a failing query or a full card.
#pragma once

#include "platform/mixer.h"

struct MixerCalls {
    MMRESULT (*open)(HMIXER* mixer, uint32_t id, QObject* callback, uintptr_t instance, uint32_t flags);
    MMRESULT (*close)(HMIXER mixer);
    MMRESULT (*getDevCaps)(uintptr_t id, MIXERCAPSA* caps, uint32_t size);
    MMRESULT (*getLineInfo)(HMIXER mixer, MIXERLINEA* line, uint32_t flags);
    MMRESULT (*getLineControls)(HMIXER mixer, MIXERLINECONTROLSA* controls, uint32_t flags);
    MMRESULT (*getControlDetails)(HMIXER mixer, MIXERCONTROLDETAILS* details, uint32_t flags);
    MMRESULT (*setControlDetails)(HMIXER mixer, const MIXERCONTROLDETAILS* details, uint32_t flags);
};

// The platform's own calls (platform/mixer.h).
const MixerCalls& PlatformMixerCalls();
