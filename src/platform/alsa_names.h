// ALSA devices by name: the device hints of the configuration that really open, and a name a
// user typed ("alsa:sysdefault:CARD=PCH", "alsa:plughw:1,0"), as wave devices.
#pragma once

#include "platform/wave_backend.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// The prefix of an ALSA name as the user types it and as the listed name begins with it.
inline constexpr const char* kAlsaNamePrefix = "alsa:";

// The listed names of an ALSA PCM: "alsa:NAME In", "alsa:NAME Out".
std::string AlsaNamedDeviceName(const std::string& pcm, bool input);
// The PCM of a name given by a user or stored: "alsa:NAME", "alsa:NAME In" (input) or
// "alsa:NAME Out" give NAME; anything else "".
std::string AlsaPcmOfName(const std::string& given, bool input);

// Appends the hinted PCMs that open now (up to maxEach per direction, counting what is listed
// already), leaving out those in `listed`, the null device, the cards' raw hw: devices (listed as
// cards) and the converters that only lead to the default device again (rate converters, up-
// and down-mixers) or to other sound systems (jack, oss), which a user can still type. Without
// serverAnswers the PCMs of the sound server (pulse, pipewire) are not asked: each would wait
// for a server that did not answer the survey.
void AppendAlsaHintDevices(std::vector<std::unique_ptr<WaveInDevice>>& in,
                           std::vector<std::unique_ptr<WaveOutDevice>>& out, size_t maxEach,
                           const std::set<std::string>& listed, bool serverAnswers);

// A device for pcm when it opens; otherwise null and error holds ALSA's own text of why.
std::unique_ptr<WaveInDevice> OpenNamedAlsaInput(const std::string& pcm, std::string& error);
std::unique_ptr<WaveOutDevice> OpenNamedAlsaOutput(const std::string& pcm, std::string& error);
