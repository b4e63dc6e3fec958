// The mixer backend of the sound server's devices (the sink's volume and mute as the speakers
// line, the source's volume, mute and ports as the recording line).
#pragma once

#include "platform/mixer_backend.h"
#include "platform/pulse_devices.h"

#include <memory>
#include <string>
#include <vector>

// What a server mixer name ("pulse-sink:NAME", "pulse-source:NAME", both joined by a newline)
// names.
struct ServerMixerTargets {
    std::string sink;
    std::string source;
    std::string sourceDescription;
};
ServerMixerTargets ParseServerMixer(const std::string& mixerName);

// The lines: a speakers destination with the sink's volume and mute (when sink), a recording
// destination (when source) whose selector's items and source lines are the source's ports
// (one line named after the source when it has none), each line's volume the source's volume,
// and the source's mute on the line itself.
std::vector<MixerLineLayout> BuildServerMixerLayout(bool sink, const std::string& sourceDescription,
                                                    const std::vector<ServerPort>& ports, bool source);
// The component type of a port as a recording source: a microphone when its name says so.
uint32_t AlsaLikeSourceType(const std::string& item);

// Null with code set when the server does not answer or lacks the named devices.
std::unique_ptr<MixerBackend> MakeServerMixer(const std::string& mixerName, MMRESULT& code);
