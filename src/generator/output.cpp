// The output's state and its start and stop: open, pause, queue the one looping buffer, resume;
// reset and close. The device repeats the buffer on its own: nothing is computed while it plays.
#include "generator/output.h"

#include "audio/sound_system.h"
#include "platform/profile_values.h"
#include "platform/wave_driver.h"

#include <string>

namespace {

constexpr uint32_t HeaderSize = 32;
constexpr std::size_t MaxUserFileLength = 120;

HWAVEOUT OutputHandle = nullptr;
bool OutputOpen = false;
bool OutputPlaying = false;
// Open and silent on purpose (HoldOutput), on this device in this format.
bool Held = false;
int HeldDevice = -1;
WaveFormat HeldFormat{};

bool SameFormat(const WaveFormat& a, const WaveFormat& b)
{
    return a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample && a.nChannels == b.nChannels
        && a.nBlockAlign == b.nBlockAlign;
}

// Driver lines (a device that stopped answering, ...) go to the feature log beside our own.
void DrainDriverLog()
{
    for (const std::string& line : TakeWaveDriverLog())
        AppendFeatureLog(line);
}

void LogCodeAndText(const char* prefix, MMRESULT e)
{
    AppendFeatureLog(prefix + std::to_string(e));
    char text[128] = {};
    waveOutGetErrorText(e, text, sizeof text);
    AppendFeatureLog(text);
    DrainDriverLog();
}

// After a failed prepare, write or resume the device is released again, so that the next start
// opens it afresh and either plays or reports why not, instead of answering 0 for a silent open
// device. The close's code, 0 when the device is closed now.
MMRESULT ReleaseAfterFailure()
{
    if (!OutputHandle)
        return MMSYSERR_NOERROR;
    waveOutReset(OutputHandle);
    waveOutUnprepareHeader(OutputHandle, PlaybackHeader(0), HeaderSize);
    const MMRESULT e = waveOutClose(OutputHandle);
    if (e == MMSYSERR_NOERROR) {
        OutputHandle = nullptr;
        OutputOpen = false;
    }
    OutputPlaying = false;
    Held = false;
    DrainDriverLog();
    return e;
}

}  // namespace

TGeneratorParams& GeneratorParams()
{
    static TGeneratorParams params;
    return params;
}

void JoinOutputToAudioLayer()
{
    OutputHooks hooks;
    hooks.isOutputPlaying = [] { return OutputPlaying; };
    hooks.stopOutput = [] { StopOutput(); };
    hooks.getLoopMode = [] { return GeneratorParams().LoopMode; };
    hooks.setLoopMode = [](bool on) { GeneratorParams().LoopMode = on; };
    SetOutputHooks(std::move(hooks));
}

int StartOutput(const TGeneratorParams& p, float frequency)
{
    static const bool joined = (JoinOutputToAudioLayer(), true);
    (void)joined;

    TGeneratorParams& g = GeneratorParams();
    if (&p != &g)
        g = p;
    g.Frequency = frequency;
    if (g.UserFile.size() > MaxUserFileLength)
        g.UserFile = CutText(g.UserFile, MaxUserFileLength);
    if (OutputPlaying)
        return 0;

    WaveHeader* header = PlaybackHeader(0);
    auto* buffer = reinterpret_cast<uint8_t*>(PlaybackBuffer(0));
    const int device = OutputDevice();
    int32_t inRate = 0, rate = 0;
    GetRates(inRate, rate);
    SetOutFormat(device, std::string(), rate, 0, 0, false);
    const WaveFormat format = OutputRecord(device).wfx;
    // A device held open in this format plays the new signal as it is; any other open device
    // (held for another format, or a failed start whose device would not close) is closed now,
    // or the close's code tells why nothing can play.
    const bool reuse = OutputOpen && Held && HeldDevice == device && SameFormat(HeldFormat, format) && header
        && buffer && PlaybackBufferBytes(0) >= 65536;
    Held = false;
    if (OutputOpen && !reuse) {
        if (const MMRESULT e = ReleaseAfterFailure(); e != MMSYSERR_NOERROR)
            return static_cast<int>(e);
    }

    // Without the sound system's buffers (not started, or its start failed) nothing can play.
    if (!header || !buffer || PlaybackBufferBytes(0) < 65536)
        return static_cast<int>(MMSYSERR_NOMEM);

    MMRESULT e = MMSYSERR_NOERROR;
    if (!reuse) {
        e = waveOutOpen(nullptr, static_cast<uint32_t>(device), &format, nullptr, 0, WAVE_FORMAT_QUERY);
        if (e != MMSYSERR_NOERROR)
            return static_cast<int>(e);
    }
    g.LoopMode = true;
    if (!reuse) {
        e = waveOutOpen(&OutputHandle, static_cast<uint32_t>(device), &format, nullptr, 0, CALLBACK_NULL);
        if (e != MMSYSERR_NOERROR) {
            OutputHandle = nullptr;
            LogCodeAndText("waveOutOpen Error ", e);
            return static_cast<int>(e);
        }
        OutputOpen = true;
    }
    // Nothing sounds before the whole buffer is queued.
    waveOutPause(OutputHandle);

    FillLoopBuffer(static_cast<int32_t>(format.nSamplesPerSec), g, buffer, frequency,
                   format.wBitsPerSample / 8);

    e = waveOutPrepareHeader(OutputHandle, header, HeaderSize);
    if (e != MMSYSERR_NOERROR) {
        LogCodeAndText("waveOutPrepHeader Error ", e);
        ReleaseAfterFailure();
        return static_cast<int>(e);
    }
    e = waveOutWrite(OutputHandle, header, HeaderSize);
    if (e != MMSYSERR_NOERROR) {
        LogCodeAndText("waveOutWrite Error ", e);
        ReleaseAfterFailure();
        return static_cast<int>(e);
    }
    // A device that stays paused would play nothing while the start reported success.
    e = waveOutRestart(OutputHandle);
    if (e != MMSYSERR_NOERROR) {
        LogCodeAndText("waveOutRestart Error ", e);
        ReleaseAfterFailure();
        return static_cast<int>(e);
    }
    OutputPlaying = true;
    HeldDevice = device;
    HeldFormat = format;
    return 0;
}

void HoldOutput()
{
    // A device already lost (a sound server that died) is closed, so the next start opens anew.
    if (!OutputOpen || !OutputHandle || waveOutGetStreamError(OutputHandle) != MMSYSERR_NOERROR) {
        StopOutput();
        return;
    }
    if (OutputPlaying)
        OutputPlaying = waveOutReset(OutputHandle) != MMSYSERR_NOERROR;
    waveOutUnprepareHeader(OutputHandle, PlaybackHeader(0), HeaderSize);
    DrainDriverLog();
    if (OutputPlaying) {
        StopOutput();  // a reset that failed (a stalled server): closed, as a stop would
        return;
    }
    Held = true;
}

bool OutputHeld()
{
    return OutputOpen && Held;
}

void StopOutput()
{
    Held = false;
    if (OutputPlaying && OutputHandle)
        OutputPlaying = waveOutReset(OutputHandle) != MMSYSERR_NOERROR;
    if (OutputHandle)
        waveOutUnprepareHeader(OutputHandle, PlaybackHeader(0), HeaderSize);
    if (OutputOpen && OutputHandle) {
        if (waveOutClose(OutputHandle) == MMSYSERR_NOERROR) {
            OutputOpen = false;
            OutputHandle = nullptr;
            // A reset that timed out on a stalled server left the flag set; once the device is
            // closed nothing plays any more, and a later start must be able to play.
            OutputPlaying = false;
        }
    }
    DrainDriverLog();
}

int OutputStreamError()
{
    if (!OutputPlaying || !OutputHandle)
        return 0;
    const MMRESULT e = waveOutGetStreamError(OutputHandle);
    if (e != MMSYSERR_NOERROR)
        LogCodeAndText("waveOut stream lost ", e);
    return static_cast<int>(e);
}

bool OutputFramesTaken(uint64_t& frames)
{
    frames = 0;
    return OutputHandle && waveOutGetPosition(OutputHandle, &frames) == MMSYSERR_NOERROR;
}
