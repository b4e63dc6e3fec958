// The ALSA backend of the wave devices: the `default` PCM and one `hw:` device per card, with
// explicit buffer and period sizes, format queries from the hardware parameters, a capture
// stream kept warm between back-to-back blocks and a playback thread that repeats the loop.
#pragma once

#include "platform/wave_backend.h"

#include <memory>
#include <string>
#include <vector>

// Appends up to maxEach devices per direction that can be opened now: `default` first, then
// hw:N,0 of every card.
void AppendAlsaDevices(std::vector<std::unique_ptr<WaveInDevice>>& in,
                       std::vector<std::unique_ptr<WaveOutDevice>>& out, size_t maxEach);

// A device for one PCM by its ALSA name ("pulse", "default", "hw:1,0"), listed as displayName.
std::unique_ptr<WaveInDevice> MakeAlsaInput(const std::string& pcm, const std::string& displayName);
std::unique_ptr<WaveOutDevice> MakeAlsaOutput(const std::string& pcm, const std::string& displayName);

// Closes every capture stream that is kept warm and not in use (the next block opens afresh).
void CloseWarmAlsaCaptures();

// How many capture PCMs have been opened so far (a warm stream reused counts once).
uint32_t AlsaCaptureOpenCount();
