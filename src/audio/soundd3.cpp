// The audio device layer: capture cycle, device records, survey, sound-system start and stop,
// sound settings.
#include "audio/soundd3.h"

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

namespace {

// Runs the sound devices from one shared Layer record: it captures single blocks, surveys the
// devices, keeps a format record per device number and owns the playback buffers. StartSoundSystem
// comes first, because it makes the buffers that StartCapture needs. A block goes from the driver
// into the input buffer, WimData marks its header as done and calls the handler, and FetchBlock
// closes the device and converts the bytes to floats. StopSoundSystem saves the settings, restores
// the volumes and frees the buffers. No lock guards the record, so all calls belong on the
// interface thread.
constexpr uint32_t InputBufferBytes = 262144;
// Two floats make one stereo frame, so a block holds at most 32768 frames; StartCapture cuts
// longer requests to that.
constexpr std::size_t SampleBlockFloats = 65536;
constexpr uint32_t PlaybackBuffer0Bytes = 65536;
constexpr uint32_t HeaderSize = 32;
// Volumes of auxiliary devices beyond this count are neither saved at start nor restored at stop.
constexpr int MaxAuxEntries = 10;
constexpr int StatusNoMemory = 3;
// The two layer codes share soundStatus with the driver's codes. This one comes from FetchBlock
// when the input cannot be closed.
constexpr int StatusNotClosed = 9;

// One auxiliary device as found at start; volume is what StopSoundSystem writes back, and only
// where present is set.
struct AuxEntry {
    std::string name;
    AuxCaps caps;
    uint32_t volume = 0;
    bool present = false;
};

// One playback header with its samples. bytes is the allocated size and goes back to 0 when
// FreeBuffers releases the buffer.
struct PlaybackPair {
    std::unique_ptr<WaveHeader> header;
    std::unique_ptr<char[]> buffer;
    uint32_t bytes = 0;
};

// The record lives as long as the program, while its buffers live from start to stop. The device
// records, the selection and the feature log therefore survive a restart of the sound system.
struct Layer {
    std::string configFile;
    // Set by an explicit path as well as by the default, so whichever comes first keeps
    // ChooseDefaultConfigFile from acting later.
    bool configChosen = false;

    std::array<DeviceFormat, DeviceRecordCount> in{}, out{};
    // Index into in and out. The select functions keep both within the arrays, and CurrentIn and
    // CurrentOut rely on that without a check.
    int inDevice = 0, outDevice = 0;
    uint32_t inputFormats = 0;
    std::vector<uint32_t> surveyedInputFormats;  // per input device
    QStringList featureLog;

    int soundStatus = 0;
    // Stays at its last value when the driver cannot report the volume; the initial value is full
    // volume on both channels.
    uint32_t savedWaveOutVolume = 0xFFFFFFFFu;
    std::array<AuxEntry, MaxAuxEntries> aux{};
    // Used for playback buffers 1 and 2 on the first start, which creates them before the settings
    // are read.
    int32_t sineBufferBytes = 24576;

    std::unique_ptr<WaveHeader> inputHeader;
    std::unique_ptr<char[]> inputBuffer;
    std::array<PlaybackPair, PlaybackPairCount> playback{};
    std::unique_ptr<float[]> sampleBlock;
    bool running = false;

    HWAVEIN hWaveIn = nullptr;
    // Two flags, because reset and close can fail separately. While inputOpen is set StartCapture
    // does not open the device again; while inputStarted is set FreeBuffers leaves the input
    // buffer alone.
    bool inputOpen = false, inputStarted = false;
    bool completionSeen = false;  // the current block's message has been handed on
    bool discarding = false;      // stale completion messages are being swallowed
    BlockHandler blockHandler;
    // Points to inputHeader once its block is complete and owns nothing; FreeBuffers clears it
    // together with the buffers.
    WaveHeader* doneHeader = nullptr;

    OutputHooks hooks;
    // Used only where the output side has registered no hook for the loop option.
    bool loopMode = true;

    // When set, these lists replace the driver's names and counts in DeviceName and in the device
    // selection; the wave calls still go to the driver.
    std::optional<DeviceNameList> names;
};

// The record is built on the first call, so it exists whichever function is used first.
Layer& L()
{
    static Layer layer;
    return layer;
}

// The format must hold exactly one conversion for an unsigned value. Text beyond 63 characters is
// cut; the survey's lines stay well below that.
std::string FormatLine(const char* format, uint32_t value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

// Called by each function that may need the path first, so that a path set before then is never
// replaced by the default.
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

// Writes two lines, the prefix with the number and then the driver's text cut to 128 characters.
// The text comes from the input side, so only waveIn codes belong here.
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
    // Delivers the window's queued messages of this one type at once. WimData sees discarding and
    // returns, and events of other types stay queued.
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
    // The reset takes the buffer back from the driver; only then can the header be unprepared and
    // the device closed.
    waveInReset(l.hWaveIn);
    waveInUnprepareHeader(l.hWaveIn, l.inputHeader.get(), HeaderSize);
    // If the close fails, the handle and inputOpen stay, so that ResetAndCloseInput can try again
    // at the next stop or start.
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
    // A failed reset leaves inputStarted set, and the close is tried all the same.
    if (l.inputStarted)
        l.inputStarted = waveInReset(l.hWaveIn) != MMSYSERR_NOERROR;
    if (l.inputOpen) {
        l.inputOpen = waveInClose(l.hWaveIn) != MMSYSERR_NOERROR;
        if (!l.inputOpen)
            l.hWaveIn = nullptr;
    }
}

// Must run after each change of channels or depth or rate, since block size and byte rate follow
// from them. Stereo with 16 bits at 44100 gives 2 * 16 / 8 = 4 bytes per frame and 176400 bytes
// per second.
void ComputeDerivedFields(WaveFormat& f)
{
    f.wFormatTag = WAVE_FORMAT_PCM;
    uint32_t align = static_cast<uint32_t>(f.nChannels) * f.wBitsPerSample / 8;
    // Two 24-bit samples would make 6 bytes, but each sample occupies a 4-byte container here, so
    // the frame is 8 bytes.
    if (align == 6)
        align = 8;
    f.nBlockAlign = static_cast<uint16_t>(align);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
}

// Changes only what is given: an empty name or a zero rate, channel count or depth keeps the old
// value. swap counts only together with a depth, so a caller that passes 0 bits cannot alter it by
// accident.
void SetFormat(DeviceFormat& r, const std::string& name, int32_t rate, int channels, int32_t bits,
               bool swap)
{
    if (!name.empty())
        r.name = CutText(name, MaxDeviceNameLength);
    // The record keeps 24 bits as 32, the container size; ReportedBits turns it back for the
    // callers.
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

// A depth set as 24 or as 32 is stored alike, so both are reported as 24.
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

// Allocates without exceptions, so that lack of memory ends in false. What was made until then
// stays in the record, and the caller must release it with FreeBuffers.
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
        // Buffer 0 has a fixed size. The others take sineBufferBytes as it is now; a later change
        // counts from the next start.
        p.bytes = i == 0 ? PlaybackBuffer0Bytes : static_cast<uint32_t>(l.sineBufferBytes);
        p.header.reset(new (std::nothrow) WaveHeader());
        p.buffer.reset(new (std::nothrow) char[p.bytes]());
        if (!p.header || !p.buffer)
            return false;
    }
    l.sampleBlock.reset(new (std::nothrow) float[SampleBlockFloats]());
    return static_cast<bool>(l.sampleBlock);
}

// Can be called at any time, also after a half-finished CreateBuffers or twice in a row. It clears
// running too, which a new start sets again after the buffers exist.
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

}  // namespace

// ---- Capture ---------------------------------------------------------------------------------

int StartCapture(int32_t frames, int32_t userValue, BlockHandler handler)
{
    Layer& l = L();
    int32_t rate = 0, outRate = 0;
    GetRates(rate, outRate);
    l.blockHandler = std::move(handler);
    l.soundStatus = 0;
    // The handler above is already replaced, so a block still in flight is reported to the new
    // one. The device is not opened a second time.
    if (l.inputStarted || l.inputOpen || !l.inputBuffer || !l.inputHeader)
        return 0;

    // Writes the current rate back through SetFormat, which derives block size and byte rate
    // afresh. The zeros and the empty name leave all else, and with 0 bits the false does not
    // touch the swap flag.
    SetInFormat(l.inDevice, std::string(), rate, 0, 0, false);
    const WaveFormat format = CurrentIn().wfx;
    // The query only asks whether the device takes the format and opens nothing, so there is
    // nothing to close on failure.
    MMRESULT e = waveInOpen(nullptr, static_cast<uint32_t>(l.inDevice), &format, nullptr, 0,
                            WAVE_FORMAT_QUERY);
    if (e != MMSYSERR_NOERROR) {
        AppendFeatureLog("InFormatQuery Error ");
        l.soundStatus = static_cast<int>(e);
        return l.soundStatus;
    }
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
    // The marks of the previous block are cleared before the new one is queued; otherwise WimData
    // would ignore its completion and FetchBlock could return old data.
    l.completionSeen = false;
    l.doneHeader = nullptr;

    // A request beyond the buffer or the block is cut to what both hold.
    const uint32_t align = format.nBlockAlign ? format.nBlockAlign : 1;
    // Computed in 64 bits, since a large frame count times the frame size would overflow 32. A
    // negative count is taken as 0.
    int64_t length = int64_t{frames > 0 ? frames : 0} * align;
    // With 4-byte frames the buffer would hold 65536 frames but the float block only 32768, so a
    // request for 40000 is cut to 32768 frames or 131072 bytes. With 8-byte frames both limits are
    // 32768.
    const int64_t maxFrames = std::min<int64_t>(InputBufferBytes / align, SampleBlockFloats / 2);
    if (length > maxFrames * align)
        length = maxFrames * align;

    WaveHeader& h = *l.inputHeader;
    h.lpData = l.inputBuffer.get();
    h.dwBufferLength = static_cast<uint32_t>(length);
    h.dwBytesRecorded = 0;
    // Carries the caller's number along with the block; FetchBlock hands it back with the same
    // bits, also when negative.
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
        // Logged before the device is closed, so the cause stands ahead of the driver lines that
        // CloseAfterFailure adds.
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
    // WimData ignores completions until this is set. They arrive as queued messages, so that of
    // this block is delivered after the flag is up.
    l.inputStarted = true;
    l.soundStatus = 0;
    return 0;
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
    // Set before the handler runs, so that a repeated message for the same block cannot call it
    // twice.
    l.completionSeen = true;
    // The handler may call FetchBlock directly, which finds the block through this pointer.
    l.doneHeader = header;
    // FetchBlock drops the sample block when the device would not close; from then on no handler
    // is called.
    if (l.blockHandler && l.sampleBlock) {
        const BlockHandler handler = l.blockHandler;  // the handler may register another
        // Must stay the last step: the handler may fetch this block and start the next one, which
        // changes the marks set above.
        handler();
    }
}

// Each call clears the last error code, also when no block is ready. After a success doneHeader
// stays, so a second fetch before the next capture converts the same bytes again.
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
        // The stream error has to be asked for while the handle is still open, hence before the
        // reset and close below.
        if (done->dwFlags & WHDR_DEVICEERROR)
            streamError = waveInGetStreamError(l.hWaveIn);
    }
    // If the reset fails the flag stays set, which keeps FreeBuffers from releasing a buffer the
    // driver may still fill.
    if (l.inputStarted && l.hWaveIn)
        l.inputStarted = waveInReset(l.hWaveIn) != MMSYSERR_NOERROR;
    if (l.inputOpen && l.hWaveIn) {
        if (waveInClose(l.hWaveIn) == MMSYSERR_NOERROR) {
            l.inputOpen = false;
            l.hWaveIn = nullptr;
        } else {
            // No more blocks until the sound system is started again.
            l.soundStatus = StatusNotClosed;
            // Without the sample block later fetches return nullptr, and inputOpen, still set,
            // stops StartCapture from opening the device.
            l.sampleBlock.reset();
            l.doneHeader = nullptr;
            DrainDriverLog();
            return nullptr;
        }
    }
    DrainDriverLog();
    if (!l.sampleBlock)
        return nullptr;

    // The record is read now and not at StartCapture, so the selected input and its depth must
    // stay the same between start and fetch for the bytes to be read in the right format.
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
    // A block cut short by a failing device is still handed over; the code tells why.
    l.soundStatus = static_cast<int>(streamError);
    // The layer keeps the block: the next fetch overwrites it, and stopping the sound system frees
    // it.
    return l.sampleBlock.get();
}

std::string SoundErrorText(int code)
{
    // A code of exactly 1000 still goes to the input side.
    const std::string text = code > 1000 ? WaveOutErrorText(static_cast<MMRESULT>(code))
                                         : WaveInErrorText(static_cast<MMRESULT>(code));
    return CutText(text, 255);
}

int SoundStatus()
{
    return L().soundStatus;
}

// ---- Survey and feature log ------------------------------------------------------------------

namespace {
// Builds the log line for a device that did not answer: kind "in" with MMSYSERR_NODRIVER gives
// "(in:) Kein Treiber".
std::string SurveyFailure(const char* kind, MMRESULT e)
{
    std::string prefix = std::string("(") + kind + ":) ";
    switch (e) {
    case MMSYSERR_BADDEVICEID:
        return prefix + "Ungültige Geräte IDDriver";
    case MMSYSERR_NODRIVER:
        return prefix + "Kein Treiber";
    case MMSYSERR_NOMEM:
        return prefix + "Kein Speicher";
    default:
        return prefix + "unkown Error";
    }
}
}  // namespace

// Starts the feature log anew, so earlier lines are gone. The counts returned are the driver's and
// include devices that failed to answer.
DeviceCounts SurveyDevices()
{
    ChooseDefaultConfigFile();
    Layer& l = L();
    const uint32_t nIn = waveInGetNumDevs();
    const uint32_t nOut = waveOutGetNumDevs();
    const uint32_t nMidi = midiOutGetNumDevs();
    const uint32_t nAux = auxGetNumDevs();
    l.featureLog.clear();
    l.inputFormats = 0;
    l.surveyedInputFormats.assign(nIn, 0);

    AppendFeatureLog(std::string("--- Programm Version Win") + "32" + "  " + "1.4" + "a" + " ---");
    AppendFeatureLog("WaveInNumDevs  : " + std::to_string(nIn));
    AppendFeatureLog("WaveOutNumDevs : " + std::to_string(nOut));
    AppendFeatureLog("MidiNumDevs    : " + std::to_string(nMidi));
    AppendFeatureLog("AuxNumDevs     : " + std::to_string(nAux));
    AppendFeatureLog(" ");
    AppendFeatureLog("WaveIn´s ----------");
    for (uint32_t i = 0; i < nIn; ++i) {
        WaveInCaps caps;
        const MMRESULT e = waveInGetDevCaps(i, &caps, sizeof caps);
        if (e == MMSYSERR_NOERROR) {
            // A device that fails keeps 0 here, while inputFormats holds on to the last answer. If
            // device 0 reports F and device 1 fails, the list is F, 0 and inputFormats is F.
            l.surveyedInputFormats[i] = caps.dwFormats;
            l.inputFormats = caps.dwFormats;
            AppendFeatureLog(caps.szPname);
            AppendFeatureLog(FormatLine("Wave-In Formats   %8X", caps.dwFormats));
            AppendFeatureLog(FormatLine("Wave-In Channels  %8X", caps.wChannels));
            AppendFeatureLog(FormatLine("Wave-In wReserved %8X", caps.wReserved1));
        } else {
            AppendFeatureLog(SurveyFailure("in", e));
        }
    }
    AppendFeatureLog(" ");
    AppendFeatureLog("WaveOut´s ---------");
    for (uint32_t i = 0; i < nOut; ++i) {
        WaveOutCaps caps;
        const MMRESULT e = waveOutGetDevCaps(i, &caps, sizeof caps);
        if (e == MMSYSERR_NOERROR) {
            AppendFeatureLog(caps.szPname);
            AppendFeatureLog(FormatLine("Wave-Out Formats   %8X", caps.dwFormats));
            AppendFeatureLog(FormatLine("Wave-Out Support   %8X", caps.dwSupport));
            AppendFeatureLog(FormatLine("Wave-Out Channnels %8X", caps.wChannels));
        } else {
            AppendFeatureLog(SurveyFailure("out", e));
        }
    }
    AppendFeatureLog(" ");
    AppendFeatureLog("WaveAux´s ---------");
    for (uint32_t i = 0; i < nAux; ++i) {
        AuxCaps caps;
        const MMRESULT e = auxGetDevCaps(i, &caps, sizeof caps);
        if (e == MMSYSERR_NOERROR)
            AppendFeatureLog(std::to_string(i) + "   " + caps.szPname + " dwTec.:" +
                             std::to_string(caps.wTechnology) + " dwSup.:" +
                             std::to_string(caps.dwSupport));
        else
            AppendFeatureLog(SurveyFailure("Aux", e));
    }
    // Lines the driver has queued by now follow the tables instead of splitting them.
    DrainDriverLog();
    return DeviceCounts{static_cast<int>(nIn), static_cast<int>(nOut)};
}

uint32_t InputFormats()
{
    return L().inputFormats;
}

// Takes in the driver's waiting lines first. The result refers to the live list, which later log
// lines extend and the next survey clears.
const QStringList& FeatureLogList()
{
    DrainDriverLog();
    return L().featureLog;
}

void AppendFeatureLog(const std::string& line)
{
    // The bytes are taken as UTF-8, which the accented characters in the survey's texts depend on.
    L().featureLog.append(QString::fromStdString(line));
}

// ---- Sound-system start and stop -------------------------------------------------------------

int StartSoundSystem()
{
    ChooseDefaultConfigFile();
    Layer& l = L();
    if (l.running)  // a second start replaces the resources of the first
        FreeBuffers();
    l.soundStatus = 0;

    uint32_t volume = 0xFFFFFFFFu;
    // Remembered here so that StopSoundSystem can put back what playback may change in between.
    if (waveOutGetVolume(static_cast<uint32_t>(l.outDevice), &volume) == MMSYSERR_NOERROR)
        l.savedWaveOutVolume = volume;
    const uint32_t nAux = std::min<uint32_t>(auxGetNumDevs(), MaxAuxEntries);
    // Entries of an earlier start are wiped first, so that the stop does not write a volume to a
    // device that no longer answers.
    for (AuxEntry& a : l.aux)
        a = AuxEntry{};
    for (uint32_t i = 0; i < nAux; ++i) {
        AuxEntry& a = l.aux[i];
        if (auxGetDevCaps(i, &a.caps, sizeof a.caps) == MMSYSERR_NOERROR) {
            a.present = true;
            a.name = CutText(a.caps.szPname, MaxDeviceNameLength);
            auxGetVolume(i, &a.volume);
        }
    }

    // An input the last stop could not close is tried once more, so that a reset can recover.
    if (l.hWaveIn) {
        ResetAndCloseInput();
        DiscardStaleCompletions();
    }

    // The close above comes before this step because a new input header replaces the old one here.
    if (!CreateBuffers()) {
        FreeBuffers();
        l.soundStatus = StatusNoMemory;
        return StatusNoMemory;
    }
    l.running = true;
    // Read after the buffers exist; the start fails without touching the records if memory runs
    // out.
    LoadSoundSettings();
    return l.soundStatus;
}

// The order matters: output stops before its volume is restored and before its buffers go, and the
// input is closed before its buffer is freed.
void StopSoundSystem()
{
    Layer& l = L();
    SaveSoundSettings();
    if (l.hooks.stopOutput)
        l.hooks.stopOutput();
    waveOutSetVolume(static_cast<uint32_t>(l.outDevice), l.savedWaveOutVolume);
    for (uint32_t i = 0; i < MaxAuxEntries; ++i)
        if (l.aux[i].present)
            auxSetVolume(i, l.aux[i].volume);
    ResetAndCloseInput();
    // A completion message still queued is consumed now, while the buffers still exist.
    const auto in = static_cast<std::size_t>(l.inDevice);
    // Discarding asks for the capture window, which is created on first use; a stop without a
    // surveyed input skips that.
    if (in < l.surveyedInputFormats.size() && l.surveyedInputFormats[in] != 0)
        DiscardStaleCompletions();
    DrainDriverLog();
    FreeBuffers();
}

bool SoundSystemRunning()
{
    return L().running;
}

// The virtual card is given the same path, so both read one file. Call it before the first start
// or survey if the default is not to be used at all.
void SetSoundConfigFile(const std::string& path)
{
    Layer& l = L();
    l.configChosen = true;
    l.configFile = path;
    SetVirtualCardConfigFile(path);
}

const std::string& SoundConfigFile()
{
    ChooseDefaultConfigFile();
    return L().configFile;
}

// ---- Sound settings --------------------------------------------------------------------------

void LoadSoundSettings()
{
    Layer& l = L();
    const ProfileReader r(SoundConfigFile(), SoundSection, SoundReadBuffer);
    l.sineBufferBytes = AcceptedSineBufferBytes(r.Integer("SINWAVERAM2", "32768"), l.sineBufferBytes);
    for (int i = 0; i < DeviceRecordCount; ++i) {
        DeviceFormat& in = l.in[static_cast<std::size_t>(i)];
        const std::string inName = DeviceName('I', i);
        // A number without a device is skipped, and its record keeps what it had.
        if (!inName.empty()) {
            // Keys are built from the name, so settings follow a device whose number changes, and
            // devices with equal names share one set.
            const std::string key = DeviceKeyBase(inName);
            const StoredBits bits = DecodeStoredBits(r.Integer(key + "db", "16"));
            const int32_t rate = r.IntegerOr(key + "sf", "44100", 44100);
            // Two channels are set each time, as the count is not stored. A stored rate of 0
            // leaves the record's rate.
            SetInFormat(i, inName, rate, 2, bits.bits, bits.swap);
            in.userRate = r.IntegerOr(key + "usf", "55200", 55200);
            in.dcLeft = static_cast<float>(r.DecimalOr(key + "DCoL", "0", 0.0));
            in.dcRight = static_cast<float>(r.DecimalOr(key + "DCoR", "0", 0.0));
            in.dcAuto = r.IntegerOr(key + "DCoAuto", "0", 0) != 0;
        }
        DeviceFormat& out = l.out[static_cast<std::size_t>(i)];
        const std::string outName = DeviceName('O', i);
        if (!outName.empty()) {
            const std::string key = DeviceKeyBase(outName);
            const StoredBits bits = DecodeStoredBits(r.Integer(key + "db", "16"));
            const int32_t rate = r.IntegerOr(key + "sf", "44100", 44100);
            SetOutFormat(i, outName, rate, 2, bits.bits, bits.swap);
            out.userRate = r.IntegerOr(key + "usf", "55200", 55200);
        }
    }
}

void SaveSoundSettings()
{
    Layer& l = L();
    const std::string& file = SoundConfigFile();
    ProfileWriteBatch batch(file);
    const ProfileWriter w(file, SoundSection);
    w.Integer("SINWAVERAM2", l.sineBufferBytes);
    for (int i = 0; i < DeviceRecordCount; ++i) {
        const DeviceFormat& in = l.in[static_cast<std::size_t>(i)];
        const std::string inName = DeviceName('I', i);
        if (!inName.empty()) {
            const std::string key = DeviceKeyBase(inName);
            // Depth and swap flag go into one number, and the depth is the stored container size,
            // 32 for 24-bit samples.
            w.Integer(key + "db", EncodeStoredBits(in.wfx.wBitsPerSample, in.swapChannels));
            w.Integer(key + "sf", in.wfx.nSamplesPerSec);
            w.Integer(key + "usf", in.userRate);
            w.Decimal(key + "DCoL", in.dcLeft, 6);
            w.Decimal(key + "DCoR", in.dcRight, 6);
            w.Integer(key + "DCoAuto", in.dcAuto ? 1 : 0);
        }
        const DeviceFormat& out = l.out[static_cast<std::size_t>(i)];
        const std::string outName = DeviceName('O', i);
        // Written after the input of the same number, so where both directions carry one name, the
        // output's db, sf and usf are the ones that remain.
        if (!outName.empty()) {
            const std::string key = DeviceKeyBase(outName);
            w.Integer(key + "db", EncodeStoredBits(out.wfx.wBitsPerSample, out.swapChannels));
            w.Integer(key + "sf", out.wfx.nSamplesPerSec);
            w.Integer(key + "usf", out.userRate);
        }
    }
}

int32_t SineBufferBytes()
{
    return L().sineBufferBytes;
}

// ---- Devices and records ---------------------------------------------------------------------

void OverrideDeviceNames(std::optional<DeviceNameList> names)
{
    L().names = std::move(names);
}

namespace {
// Follows the override like DeviceName does, so that a selection is checked against the same list
// the names come from.
uint32_t InputCount()
{
    return L().names ? static_cast<uint32_t>(L().names->inputs.size()) : waveInGetNumDevs();
}

uint32_t OutputCount()
{
    return L().names ? static_cast<uint32_t>(L().names->outputs.size()) : waveOutGetNumDevs();
}
}  // namespace

// Empty for a negative number, an unknown kind or a number beyond the list, which the settings
// code takes as "no such device". The list is asked afresh on each call, so the answer can change
// when devices come or go.
std::string DeviceName(char kind, int number)
{
    if (number < 0)
        return std::string();
    const auto id = static_cast<uint32_t>(number);
    if (const auto& names = L().names) {
        const auto& list = kind == 'I' ? names->inputs : names->outputs;
        if ((kind != 'I' && kind != 'O') || id >= list.size())
            return std::string();
        return CutText(list[id], MaxDeviceNameLength);
    }
    if (kind == 'I') {
        if (id >= waveInGetNumDevs())
            return std::string();
        WaveInCaps caps;
        waveInGetDevCaps(id, &caps, sizeof caps);  // the name is filled in also on failure
        return CutText(caps.szPname, MaxDeviceNameLength);
    }
    if (kind == 'O') {
        if (id >= waveOutGetNumDevs())
            return std::string();
        WaveOutCaps caps;
        waveOutGetDevCaps(id, &caps, sizeof caps);
        return CutText(caps.szPname, MaxDeviceNameLength);
    }
    return std::string();
}

// A number without a record or a device selects 0, also when there is no device at all, so
// inDevice can always serve as an index.
void SelectInputDevice(int number)
{
    const bool valid = number >= 0 && number < DeviceRecordCount &&
                       static_cast<uint32_t>(number) < InputCount();
    L().inDevice = valid ? number : 0;
}

void SelectOutputDevice(int number)
{
    const bool valid = number >= 0 && number < DeviceRecordCount &&
                       static_cast<uint32_t>(number) < OutputCount();
    L().outDevice = valid ? number : 0;
}

int InputDevice()
{
    return L().inDevice;
}

int OutputDevice()
{
    return L().outDevice;
}

void GetRates(int32_t& in, int32_t& out)
{
    in = static_cast<int32_t>(CurrentIn().wfx.nSamplesPerSec);
    out = static_cast<int32_t>(CurrentOut().wfx.nSamplesPerSec);
}

// A value of 0 or less leaves that direction alone, so one side can be set by itself;
// SetRates(48000, 0) changes only the input.
void SetRates(int32_t in, int32_t out)
{
    if (in > 0)
        SetFormat(CurrentIn(), std::string(), in, 0, 0, false);
    if (out > 0)
        SetFormat(CurrentOut(), std::string(), out, 0, 0, false);
}

void GetBits(int32_t& in, int32_t& out)
{
    in = ReportedBits(CurrentIn());
    out = ReportedBits(CurrentOut());
}

// SetFormat would overwrite the swap flag along with the depth, hence the present flag is passed
// back in.
void SetBits(int32_t in, int32_t out)
{
    // The swap flag stays as it is: only the depth changes.
    if (in > 0)
        SetFormat(CurrentIn(), std::string(), 0, 0, in, CurrentIn().swapChannels);
    if (out > 0)
        SetFormat(CurrentOut(), std::string(), 0, 0, out, CurrentOut().swapChannels);
}

void GetSwap(bool& in, bool& out)
{
    in = CurrentIn().swapChannels;
    out = CurrentOut().swapChannels;
}

// Unlike the rates and depths, both flags are always written; to change one, pass the other's
// current value.
void SetSwap(bool in, bool out)
{
    CurrentIn().swapChannels = in;
    CurrentOut().swapChannels = out;
}

void GetUserRates(int32_t& in, int32_t& out)
{
    in = CurrentIn().userRate;
    out = CurrentOut().userRate;
}

void SetUserRates(int32_t in, int32_t out)
{
    if (in > 0)
        CurrentIn().userRate = in;
    if (out > 0)
        CurrentOut().userRate = out;
}

// Works on any record, not just the selected one; a number outside the records is ignored. Empty
// and zero arguments keep their old values, as in SetFormat.
void SetInFormat(int number, const std::string& name, int32_t rate, int channels, int32_t bits,
                 bool swap)
{
    if (number < 0 || number >= DeviceRecordCount)
        return;
    SetFormat(L().in[static_cast<std::size_t>(number)], name, rate, channels, bits, swap);
}

void SetOutFormat(int number, const std::string& name, int32_t rate, int channels, int32_t bits,
                  bool swap)
{
    if (number < 0 || number >= DeviceRecordCount)
        return;
    SetFormat(L().out[static_cast<std::size_t>(number)], name, rate, channels, bits, swap);
}

// Asks the selected device about a stereo format without opening it or changing its record, so a
// format can be tried before it is set.
bool FormatSupported(int32_t rate, int32_t bits, bool input)
{
    if (rate <= 0 || bits <= 0)
        return false;
    // The same widening as in SetFormat, so the driver is asked for what a capture would really
    // use: 24 bits become 32 and a frame 2 * 32 / 8 = 8 bytes.
    if (bits == 24)
        bits = 32;
    WaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = static_cast<uint32_t>(rate);
    f.wBitsPerSample = static_cast<uint16_t>(bits);
    f.nBlockAlign = static_cast<uint16_t>(2 * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
    const Layer& l = L();
    const MMRESULT e =
        input ? waveInOpen(nullptr, static_cast<uint32_t>(l.inDevice), &f, nullptr, 0,
                           WAVE_FORMAT_QUERY)
              : waveOutOpen(nullptr, static_cast<uint32_t>(l.outDevice), &f, nullptr, 0,
                            WAVE_FORMAT_QUERY);
    return e == MMSYSERR_NOERROR;
}

// Returns a copy, so changes to it do not reach the layer; the setters are the way to alter a
// record.
DeviceFormat InputRecord(int number)
{
    if (number < 0 || number >= DeviceRecordCount)
        return DeviceFormat{};
    return L().in[static_cast<std::size_t>(number)];
}

DeviceFormat OutputRecord(int number)
{
    if (number < 0 || number >= DeviceRecordCount)
        return DeviceFormat{};
    return L().out[static_cast<std::size_t>(number)];
}

float GetDcLeft()
{
    return CurrentIn().dcLeft;
}

// The DC settings exist for the input only and take effect at the next FetchBlock, which reads
// them when it converts.
void SetDcLeft(float x)
{
    CurrentIn().dcLeft = x;
}

float GetDcRight()
{
    return CurrentIn().dcRight;
}

void SetDcRight(float x)
{
    CurrentIn().dcRight = x;
}

bool GetDcAuto()
{
    return CurrentIn().dcAuto;
}

void SetDcAuto(bool on)
{
    CurrentIn().dcAuto = on;
}

// ---- Playback resources and output hooks -----------------------------------------------------

WaveHeader* PlaybackHeader(int index)
{
    // nullptr also results for a valid index while the sound system is stopped. The pointer is
    // lent: a stop or a second start frees what it points to.
    if (index < 0 || index >= PlaybackPairCount)
        return nullptr;
    return L().playback[static_cast<std::size_t>(index)].header.get();
}

char* PlaybackBuffer(int index)
{
    if (index < 0 || index >= PlaybackPairCount)
        return nullptr;
    return L().playback[static_cast<std::size_t>(index)].buffer.get();
}

uint32_t PlaybackBufferBytes(int index)
{
    // 0 for an unknown index and while no buffer exists, so a caller that respects the size writes
    // nothing then.
    if (index < 0 || index >= PlaybackPairCount)
        return 0;
    return L().playback[static_cast<std::size_t>(index)].bytes;
}

// Replaces all four hooks at once; an empty set brings back the layer's own behaviour. The loop
// option is not carried over between the two sides.
void SetOutputHooks(OutputHooks hooks)
{
    L().hooks = std::move(hooks);
}

bool IsOutputPlaying()
{
    const Layer& l = L();
    return l.hooks.isOutputPlaying ? l.hooks.isOutputPlaying() : false;
}

// Reading and writing test their own hook each, so the output side has to register both, or a
// value set would not be the one read back.
bool LoopMode()
{
    const Layer& l = L();
    return l.hooks.getLoopMode ? l.hooks.getLoopMode() : l.loopMode;
}

void SetLoopMode(bool on)
{
    Layer& l = L();
    if (l.hooks.setLoopMode)
        l.hooks.setLoopMode(on);
    else
        l.loopMode = on;
}
