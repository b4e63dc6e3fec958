// Capture of one block at a time: open, prepare, record, fetch with conversion, close.
#include "audio/sound_layer_state.h"

#include "audio/sample_conversion.h"
#include "audio/sound_keys.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/profile_values.h"
#include "platform/program_dir.h"
#include "platform/wave_driver.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

using namespace soundlayer;


int StartCapture(int32_t frames, int32_t userValue, BlockHandler handler)
{
    Layer& l = L();
    // A measurement takes the input from the level meters' own block, which would otherwise
    // complete with the meters' length for the measurement's handler.
    if (l.idleCapture) {
        l.idleCapture = false;
        if (l.inputStarted || l.inputOpen)
            CloseAfterFailure();
        l.doneHeader = nullptr;
    }
    int32_t rate = 0, outRate = 0;
    GetRates(rate, outRate);
    l.blockHandler = std::move(handler);
    l.soundStatus = 0;
    if (l.inputStarted || l.inputOpen || !l.inputBuffer || !l.inputHeader)
        return 0;

    SetInFormat(l.inDevice, std::string(), rate, 0, 0, false);
    const WaveFormat format = CurrentIn().wfx;
    MMRESULT e = waveInOpen(nullptr, static_cast<uint32_t>(l.inDevice), &format, nullptr, 0,
                            WAVE_FORMAT_QUERY);
    if (e != MMSYSERR_NOERROR) {
        AppendFeatureLog("InFormatQuery Error ");
        l.soundStatus = static_cast<int>(e);
        return l.soundStatus;
    }
    SetCaptureBlockHint(static_cast<uint32_t>(std::max<int32_t>(frames, 0)));
    e = waveInOpen(&l.hWaveIn, static_cast<uint32_t>(l.inDevice), &format, CaptureWindow(), 0,
                   CALLBACK_WINDOW);
    if (e != MMSYSERR_NOERROR) {
        l.hWaveIn = nullptr;
        LogCodeAndText("waveinOpen Error ", e);
        DrainDriverLog();
        l.soundStatus = static_cast<int>(e);
        return l.soundStatus;
    }
    l.inputOpen = true;
    l.completionSeen = false;
    l.doneHeader = nullptr;

    // A request beyond the buffer or the block is cut to what both hold.
    const uint32_t align = format.nBlockAlign ? format.nBlockAlign : 1;
    int64_t length = int64_t{frames > 0 ? frames : 0} * align;
    const int64_t maxFrames = std::min<int64_t>(InputBufferBytes / align, SampleBlockFloats / 2);
    if (length > maxFrames * align)
        length = maxFrames * align;

    WaveHeader& h = *l.inputHeader;
    h.lpData = l.inputBuffer.get();
    h.dwBufferLength = static_cast<uint32_t>(length);
    h.dwBytesRecorded = 0;
    h.dwUser = static_cast<uint32_t>(userValue);
    h.dwFlags = 0;
    h.dwLoops = 1;
    h.lpNext = nullptr;
    h.reserved = 0;

    e = waveInPrepareHeader(l.hWaveIn, &h, HeaderSize);
    if (e != MMSYSERR_NOERROR) {
        l.soundStatus = static_cast<int>(e);
        CloseAfterFailure();
        return static_cast<int>(e);
    }
    e = waveInAddBuffer(l.hWaveIn, &h, HeaderSize);
    if (e != MMSYSERR_NOERROR) {
        LogCodeAndText("waveInAddBuffer Error ", e);
        l.soundStatus = static_cast<int>(e);
        CloseAfterFailure();
        return static_cast<int>(e);
    }
    e = waveInStart(l.hWaveIn);
    if (e != MMSYSERR_NOERROR) {
        waveInUnprepareHeader(l.hWaveIn, &h, HeaderSize);
        LogCodeAndText("waveInStart Error ", e);
        l.soundStatus = static_cast<int>(e);
        CloseAfterFailure();
        return static_cast<int>(e);
    }
    l.inputStarted = true;
    l.soundStatus = 0;
    return 0;
}

void StartInputAhead()
{
    Layer& l = L();
    if (l.inputStarted || l.inputOpen)
        return;
    int32_t rate = 0, outRate = 0;
    GetRates(rate, outRate);
    SetInFormat(l.inDevice, std::string(), rate, 0, 0, false);  // as the block's open sets it
    const WaveFormat format = CurrentIn().wfx;
    // A failure is the block's open's to report.
    waveInStartAhead(static_cast<uint32_t>(l.inDevice), &format);
}

void WimData(uintptr_t wParam, intptr_t lParam)
{
    Layer& l = L();
    auto* header = reinterpret_cast<WaveHeader*>(lParam);
    // Only the completion of the block in flight counts: a header reported by a reset, or a
    // message of a handle already closed, is not a block.
    if (l.discarding || !l.inputStarted || l.completionSeen || !header ||
        header != l.inputHeader.get() || reinterpret_cast<HWAVEIN>(wParam) != l.hWaveIn)
        return;
    // Both are set before the handler runs, because a handler that calls FetchBlock needs
    // doneHeader.
    l.completionSeen = true;
    l.doneHeader = header;
    if (l.blockHandler && l.sampleBlock) {
        const BlockHandler handler = l.blockHandler;  // the handler may register another
        handler();
    }
}

const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue)
{
    Layer& l = L();
    l.soundStatus = 0;
    sampleCount = 0;
    overloads = 0;
    userValue = 0;
    WaveHeader* done = l.doneHeader;
    if (!done)
        return nullptr;
    userValue = static_cast<int32_t>(static_cast<uint32_t>(done->dwUser));
    const auto* data = reinterpret_cast<const uint8_t*>(done->lpData);
    const uint32_t recorded = done->dwBytesRecorded;
    MMRESULT streamError = MMSYSERR_NOERROR;
    if (l.hWaveIn) {
        waveInUnprepareHeader(l.hWaveIn, done, HeaderSize);
        if (done->dwFlags & WHDR_DEVICEERROR)
            streamError = waveInGetStreamError(l.hWaveIn);
    }
    if (l.inputStarted && l.hWaveIn)
        l.inputStarted = waveInReset(l.hWaveIn) != MMSYSERR_NOERROR;
    if (l.inputOpen && l.hWaveIn) {
        if (waveInClose(l.hWaveIn) == MMSYSERR_NOERROR) {
            l.inputOpen = false;
            l.hWaveIn = nullptr;
        } else {
            // No more blocks until the sound system is started again.
            l.soundStatus = StatusNotClosed;
            l.sampleBlock.reset();
            l.doneHeader = nullptr;
            DrainDriverLog();
            return nullptr;
        }
    }
    DrainDriverLog();
    if (!l.sampleBlock)
        return nullptr;

    const DeviceFormat& r = CurrentIn();
    BlockConversion how;
    how.bitsPerSample = r.wfx.wBitsPerSample;
    how.swapChannels = r.swapChannels;
    how.dcAuto = r.dcAuto;
    how.dcLeft = r.dcLeft;
    how.dcRight = r.dcRight;
    const ConvertedBlock c =
        ConvertCaptureBlock(data, recorded, how, l.sampleBlock.get(), SampleBlockFloats);
    sampleCount = c.sampleCount;
    overloads = c.overloads;
    l.idleCapture = false;
    if (l.blockTap) {
        const BlockTap tap = l.blockTap;  // the tap may replace itself
        tap(l.sampleBlock.get(), sampleCount, overloads);
    }
    // A block cut short by a failing device is still handed over; the code tells why.
    l.soundStatus = static_cast<int>(streamError);
    return l.sampleBlock.get();
}

void SetBlockTap(BlockTap tap)
{
    L().blockTap = std::move(tap);
}

int StartIdleCapture(int32_t frames, BlockHandler handler)
{
    Layer& l = L();
    if (l.inputStarted || l.inputOpen)
        return 0;  // a measurement records: its blocks reach the tap anyway
    const int e = StartCapture(frames, 0, std::move(handler));
    l.idleCapture = e == 0 && l.inputStarted;
    return e;
}

bool CaptureInFlight()
{
    const Layer& l = L();
    return l.inputStarted || l.inputOpen;
}

// Codes above 1000 are looked up as output errors, the rest, 1000 included, as input errors.
std::string SoundErrorText(int code)
{
    const std::string text = code > 1000 ? WaveOutErrorText(static_cast<MMRESULT>(code))
                                         : WaveInErrorText(static_cast<MMRESULT>(code));
    return CutText(text, 255);
}

// StartCapture and FetchBlock reset the status on entry, so read it before the next of these
// calls.
int SoundStatus()
{
    return L().soundStatus;
}
