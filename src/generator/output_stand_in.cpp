// A stand-in for the output synthesis so that the generator window builds and its tests run:
// it opens the output device in use (so the device's refusals and injected failures reach the
// window as real codes) and holds it paused, silent, until stopped. The real synthesis replaces
// this file.
#include "generator/output.h"

#include "audio/sound_system.h"
#include "platform/wave_driver.h"

namespace {
TGeneratorParams params;
HWAVEOUT handle = nullptr;
bool playing = false;
}  // namespace

void StopOutput();
namespace {
void Hook();
}

TGeneratorParams& GeneratorParams()
{
    return params;
}

int StartOutput(const TGeneratorParams& p, float frequency)
{
    Hook();
    params = p;
    params.Frequency = frequency;
    if (playing || handle)
        return 0;
    const int device = OutputDevice();
    const WaveFormat format = OutputRecord(device).wfx;
    if (MMRESULT r = waveOutOpen(nullptr, static_cast<uint32_t>(device), &format, nullptr, 0, WAVE_FORMAT_QUERY))
        return static_cast<int>(r);
    params.LoopMode = true;
    if (MMRESULT r = waveOutOpen(&handle, static_cast<uint32_t>(device), &format, nullptr, 0, CALLBACK_NULL)) {
        handle = nullptr;
        return static_cast<int>(r);
    }
    waveOutPause(handle);
    playing = true;
    return 0;
}

void StopOutput()
{
    if (playing && waveOutReset(handle) == MMSYSERR_NOERROR)
        playing = false;
    if (handle && waveOutClose(handle) == MMSYSERR_NOERROR)
        handle = nullptr;
}

namespace {
// IsOutputPlaying, LoopMode and SetLoopMode are the audio layer's; they reach this output
// through its hooks, put in again at every start because the program's wiring sets its own.
void Hook()
{
    SetOutputHooks({.isOutputPlaying = [] { return playing; },
                    .stopOutput = [] { StopOutput(); },
                    .getLoopMode = [] { return params.LoopMode; },
                    .setLoopMode = [](bool on) { params.LoopMode = on; }});
}
const bool hooked = (Hook(), true);
}  // namespace

int32_t LoopPrecision()
{
    return 0;
}
