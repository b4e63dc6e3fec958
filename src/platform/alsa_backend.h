// The ALSA backend of the wave devices: the `default` PCM and one `hw:` device per card, with
// explicit buffer and period sizes, format queries from the hardware parameters, a capture
// stream that keeps running between back-to-back blocks, which then join without a lost frame,
// and a playback thread that repeats the loop.
// Every PCM is opened, dropped and closed on a backend thread; the caller waits about a second.
#pragma once

#include "platform/wave_backend.h"

#include <cstdint>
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

// Opens and closes pcm on a backend thread: 0, the ALSA error (negative errno), or -ETIMEDOUT
// when it did not answer within about a second.
int TryAlsaOpen(const std::string& pcm, bool capture);

// Closes every capture stream that is kept warm and not in use (the next block opens afresh).
void CloseWarmAlsaCaptures();

// 24-bit samples on a device without a 32-bit format: in the low three bytes of four (S24_LE)
// or packed in three (S24_3LE). The program's 32-bit containers hold them in the top three bytes.
enum class Pcm24 { None, LowThreeOfFour, Packed };
void Pcm24ToContainers(const char* in, uint32_t samples, Pcm24 packing, char* out);
void ContainersToPcm24(const char* in, uint32_t samples, Pcm24 packing, char* out);

// How many capture PCMs have been opened so far (a warm stream reused counts once).
uint32_t AlsaCaptureOpenCount();
