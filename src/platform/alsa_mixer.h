// How ALSA's simple-mixer elements of a card become the mixer's lines and controls: which
// elements are sources of the speakers line or the recording line, and what each control is made
// of. Apart from the ALSA calls, so that cards one does not have can be described in tests.
#pragma once

#include "platform/mixer_backend.h"

#include <cstdint>
#include <string>
#include <vector>

// What the simple mixer tells of one element.
struct AlsaElementTraits {
    std::string name;  // with " N" appended for an index above 0
    bool playbackVolume = false;
    bool playbackSwitch = false;
    bool playbackMono = false;
    bool captureVolume = false;
    bool captureSwitch = false;
    bool enumerated = false;     // an enumerated element of any kind
    bool enumCapture = false;    // the capture source enum ("Input Source", "Capture Source")
    std::vector<std::string> enumItems;
    long playbackMin = 0, playbackMax = 0, captureMin = 0, captureMax = 0;
};

// What a control is made of: a role on one element, or for a selector made of capture switches
// the elements of its items.
enum class AlsaRole : uint32_t { PlaybackVolume = 1, PlaybackMute = 2, CaptureVolume = 3, Selector = 7 };
struct AlsaControlWiring {
    uint32_t id = 0;
    AlsaRole role = AlsaRole::PlaybackVolume;
    int element = -1;               // index into the elements; -1 for a switch selector
    std::vector<int> switches;      // a switch selector's item elements
};

// The lines: a speakers destination (the "Master" element's volume and mute as its own
// controls; "PCM" as the wave-output source and the card's other inputs as sources; the
// output path left out) and a recording destination when the card can capture (its sources the
// capture elements, or the items of its capture source enum; the selector the enum or the
// capture switches). Control IDs: 8 * (element index + 1) + role, the selector 7.
void BuildAlsaMixerLayout(const std::vector<AlsaElementTraits>& elements, std::vector<MixerLineLayout>& destinations,
                          std::vector<AlsaControlWiring>& wiring);

// The component type of a playback element as a source of the speakers line, 0 for one that is
// no source (the output path: Master, Headphone, Speaker, ...); of a capture element as a
// source of the recording line.
uint32_t AlsaPlaybackSourceType(const std::string& element);
uint32_t AlsaCaptureSourceType(const std::string& element);
