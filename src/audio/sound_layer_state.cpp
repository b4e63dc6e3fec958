// The audio device layer's shared record and the helpers its parts share.
#include "audio/sound_layer_state.h"

#include "audio/sample_conversion.h"
#include "audio/sound_keys.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/profile_values.h"
#include "platform/program_dir.h"

#include <QCoreApplication>

#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

using namespace soundlayer;

namespace soundlayer {

Layer& L()
{
    static Layer layer;
    return layer;
}

std::string FormatLine(const char* format, uint32_t value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

void ChooseDefaultConfigFile()
{
    Layer& l = L();
    if (l.configChosen)
        return;
    l.configChosen = true;
    l.configFile = ProgramFile("zvt14a.cfg");
    SetVirtualCardConfigFile(l.configFile);
}

// Lines the driver wants in the feature log (a device lost mid-block, ...).
void DrainDriverLog()
{
    for (const std::string& line : TakeWaveDriverLog())
        L().featureLog.append(QString::fromStdString(line));
}

void LogCodeAndText(const char* prefix, MMRESULT e)
{
    AppendFeatureLog(prefix + std::to_string(e));
    AppendFeatureLog(CutText(WaveInErrorText(e), 128));
}

// Completion messages of a header that was reset or abandoned are still in the queue; they are
// delivered here to a layer that ignores them, so they never reach a later block's handler.
void DiscardStaleCompletions()
{
    Layer& l = L();
    l.discarding = true;
    QCoreApplication::sendPostedEvents(CaptureWindow(), ProgramMessageEvent::EventType());
    l.discarding = false;
}

// After a failed prepare, add-buffer or start the device is closed again, so that the next
// StartCapture opens it afresh instead of finding it open for good.
void CloseAfterFailure()
{
    Layer& l = L();
    if (!l.hWaveIn)
        return;
    waveInReset(l.hWaveIn);
    waveInUnprepareHeader(l.hWaveIn, l.inputHeader.get(), HeaderSize);
    if (waveInClose(l.hWaveIn) == MMSYSERR_NOERROR) {
        l.hWaveIn = nullptr;
        l.inputOpen = false;
    }
    l.inputStarted = false;
    DiscardStaleCompletions();
    DrainDriverLog();
}

// Stops and closes an open input; the flags keep whether reset and close failed.
void ResetAndCloseInput()
{
    Layer& l = L();
    if (!l.hWaveIn)
        return;
    if (l.inputStarted)
        l.inputStarted = waveInReset(l.hWaveIn) != MMSYSERR_NOERROR;
    if (l.inputOpen) {
        l.inputOpen = waveInClose(l.hWaveIn) != MMSYSERR_NOERROR;
        if (!l.inputOpen)
            l.hWaveIn = nullptr;
    }
}

void ComputeDerivedFields(WaveFormat& f)
{
    f.wFormatTag = WAVE_FORMAT_PCM;
    uint32_t align = static_cast<uint32_t>(f.nChannels) * f.wBitsPerSample / 8;
    if (align == 6)
        align = 8;
    f.nBlockAlign = static_cast<uint16_t>(align);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
}

void SetFormat(DeviceFormat& r, const std::string& name, int32_t rate, int channels, int32_t bits,
               bool swap)
{
    if (!name.empty())
        r.name = CutText(name, MaxDeviceNameLength);
    if (bits == 24)
        bits = 32;
    if (rate != 0)
        r.wfx.nSamplesPerSec = static_cast<uint32_t>(rate);
    if (channels != 0)
        r.wfx.nChannels = static_cast<uint16_t>(channels);
    if (bits != 0) {
        r.wfx.wBitsPerSample = static_cast<uint16_t>(bits);
        r.swapChannels = swap;
    }
    ComputeDerivedFields(r.wfx);
}

int ReportedBits(const DeviceFormat& r)
{
    return r.wfx.wBitsPerSample == 32 ? 24 : r.wfx.wBitsPerSample;
}

DeviceFormat& CurrentIn()
{
    return L().in[static_cast<std::size_t>(L().inDevice)];
}

DeviceFormat& CurrentOut()
{
    return L().out[static_cast<std::size_t>(L().outDevice)];
}

bool CreateBuffers()
{
    Layer& l = L();
    l.inputHeader.reset(new (std::nothrow) WaveHeader());
    if (!l.inputBuffer)  // kept when a failed reset left it with the driver
        l.inputBuffer.reset(new (std::nothrow) char[InputBufferBytes]());
    if (!l.inputHeader || !l.inputBuffer)
        return false;
    for (int i = 0; i < PlaybackPairCount; ++i) {
        PlaybackPair& p = l.playback[static_cast<std::size_t>(i)];
        p.bytes = i == 0 ? PlaybackBuffer0Bytes : static_cast<uint32_t>(l.sineBufferBytes);
        p.header.reset(new (std::nothrow) WaveHeader());
        p.buffer.reset(new (std::nothrow) char[p.bytes]());
        if (!p.header || !p.buffer)
            return false;
    }
    l.sampleBlock.reset(new (std::nothrow) float[SampleBlockFloats]());
    return static_cast<bool>(l.sampleBlock);
}

void FreeBuffers()
{
    Layer& l = L();
    // A capture the driver could not be made to stop still writes into its buffer.
    if (!l.inputStarted) {
        l.inputHeader.reset();
        l.inputBuffer.reset();
    }
    for (PlaybackPair& p : l.playback) {
        p.header.reset();
        p.buffer.reset();
        p.bytes = 0;
    }
    l.sampleBlock.reset();
    l.doneHeader = nullptr;
    l.running = false;
}

}  // namespace soundlayer
