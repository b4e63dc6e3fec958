// ALSA's simple mixer of a card as a mixer backend.
#include "platform/mixer_backend.h"

std::unique_ptr<MixerBackend> MakeAlsaMixer(const std::string& /*ctl*/, MMRESULT& code)
{
    code = MMSYSERR_NODRIVER;
    return nullptr;
}
