// The joined device list and the handle bookkeeping of the wave device interface: header flags,
// call order checks, completion messages, volumes and error texts. Backends move the samples.
#include "platform/wave_driver.h"

#include "platform/profile_values.h"

#include "platform/alsa_backend.h"
#include "platform/alsa_names.h"
#include "platform/messages.h"
#include "platform/pulse_devices.h"
#include "platform/virtual_card.h"
#include "platform/wave_backend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace {

// This bound sizes the volume table and the block counters as well as the list, so a device number
// taken from the list always indexes both arrays.
constexpr size_t kMaxDevicesPerDirection = MaxWaveDevices;

// A device's number is its index in in or out, so clearing, inserting or reordering entries
// changes what callers' numbers mean. The two directions are numbered separately.
struct DeviceList {
    std::vector<std::unique_ptr<WaveInDevice>> in;
    std::vector<std::unique_ptr<WaveOutDevice>> out;
    uint32_t virtualIn = 0;
    uint32_t virtualOut = 0;
    // Indexed by output number. waveOutOpen passes the address of a slot to the stream it opens,
    // so the array must stay in place while an output is open; the static list in Devices keeps it
    // there.
    std::array<std::atomic<uint32_t>, kMaxDevicesPerDirection> volumes{};
    // ALSA names the user typed: they stay listed through later surveys while they open.
    std::vector<std::string> namedIn, namedOut;
};

// Read when the list is built and when a name is added. Changing it does not alter a list that
// already exists.
bool onlyVirtual = false;
bool listBuilt = false;

bool EnvironmentWantsOnlyVirtual()
{
    // An unset variable or any other text, including "Virtual" with a capital, leaves the ALSA
    // devices in.
    const char* v = std::getenv("ZORVATONE_WAVE_DEVICES");
    return v && std::strcmp(v, "virtual") == 0;
}

// The survey: the ALSA default device and the cards, the sound server's sinks, sources and
// monitors, the ALSA hints that open, the virtual card (always among the places), then the
// names the user typed.
void BuildList(DeviceList& list)
{
    // This destroys the device objects, and the numbers handed out before may now mean other
    // devices. RefreshWaveDevices therefore gets here only when no handle is open.
    list.in.clear();
    list.out.clear();
    const bool alsa = !onlyVirtual && !EnvironmentWantsOnlyVirtual();
    if (alsa) {
        // The server first: one that does not answer is asked nothing more in this survey.
        std::vector<ServerDevice> server;
        const ServerAnswer answer = ListServerDevices(server);
        // The limit of 15 out of 16 keeps one place free, so the virtual card can be appended
        // below however many devices the surveys find.
        AppendAlsaDevices(list.in, list.out, kMaxDevicesPerDirection - 1);
        AppendServerDevices(list.in, list.out, kMaxDevicesPerDirection - 1, server);
        std::set<std::string> listed(list.namedIn.begin(), list.namedIn.end());
        listed.insert(list.namedOut.begin(), list.namedOut.end());
        AppendAlsaHintDevices(list.in, list.out, kMaxDevicesPerDirection - 1, listed,
                              answer != ServerAnswer::NoAnswer);
    }
    // The size before the push is the number the card is about to get: with three ALSA inputs
    // listed it becomes device 3, with none device 0.
    list.virtualIn = static_cast<uint32_t>(list.in.size());
    list.in.push_back(MakeVirtualCardInput());
    list.virtualOut = static_cast<uint32_t>(list.out.size());
    list.out.push_back(MakeVirtualCardOutput());
    // The typed names stay stored although they are not opened, so a later survey with ALSA on can
    // list them again.
    if (!alsa)
        return;
    // The reason for a failed open is dropped here. The name itself stays in namedIn or namedOut
    // and is tried again at the next survey; until then the typed devices after it move up by one
    // number.
    std::string unused;
    for (const std::string& pcm : list.namedIn)
        if (list.in.size() < kMaxDevicesPerDirection)
            if (auto d = OpenNamedAlsaInput(pcm, unused))
                list.in.push_back(std::move(d));
    for (const std::string& pcm : list.namedOut)
        if (list.out.size() < kMaxDevicesPerDirection)
            if (auto d = OpenNamedAlsaOutput(pcm, unused))
                list.out.push_back(std::move(d));
}

// Builds the list on the first call and returns the same object from then on. Nearly all device
// calls go through here, so whichever comes first pays for the survey, and settings that shape the
// survey must be made before it.
DeviceList& Devices()
{
    static DeviceList list;
    if (!listBuilt) {
        listBuilt = true;
        BuildList(list);
        // 0xFFFFFFFF is 0xFFFF for both the left and the right channel, that is full volume, which
        // ApplyWaveVolume leaves unscaled.
        for (auto& v : list.volumes)
            v.store(0xFFFFFFFFu);
    }
    return list;
}

// Guards driverLog, since lines may be added from a backend thread while the interface thread
// takes them.
std::mutex logMutex;
std::deque<std::string> driverLog;

// Texts of the codes, shared by both directions.
const char* CodeText(MMRESULT code)
{
    // An unknown code gives a null pointer, not a text. ErrorText turns that into
    // MMSYSERR_BADERRNUM, WaveInErrorText into an empty string, so a new code needs its case here
    // to be named in either.
    switch (code) {
    case MMSYSERR_NOERROR: return "The command completed successfully.";
    case MMSYSERR_ERROR: return "An unspecified error occurred in the sound device.";
    case MMSYSERR_BADDEVICEID: return "The device number is not valid.";
    case MMSYSERR_NOTENABLED: return "The driver is not enabled.";
    case MMSYSERR_ALLOCATED: return "The device is already in use by this or another program.";
    case MMSYSERR_INVALHANDLE: return "The device handle is not valid.";
    case MMSYSERR_NODRIVER: return "The device is not present or cannot be reached.";
    case MMSYSERR_NOMEM: return "There is not enough memory for the device.";
    case MMSYSERR_NOTSUPPORTED: return "The device does not support this function.";
    case MMSYSERR_BADERRNUM: return "The error number is not known.";
    case MMSYSERR_INVALFLAG: return "An invalid flag was passed.";
    case MMSYSERR_INVALPARAM: return "An invalid parameter was passed.";
    case WAVERR_BADFORMAT: return "The device does not support this audio format.";
    case WAVERR_STILLPLAYING: return "The buffer is still in use by the device.";
    case WAVERR_UNPREPARED: return "The buffer has not been prepared.";
    case WAVERR_SYNC: return "The device is synchronous.";
    case WAVERR_STALLED: return "The sound stream stalled: the device has not answered for a second or more.";
    default: return nullptr;
    }
}

MMRESULT ErrorText(MMRESULT code, char* text, uint32_t size)
{
    if (!text || size == 0)
        return MMSYSERR_INVALPARAM;
    const char* t = CodeText(code);
    if (!t) {
        // The buffer is emptied even for an unknown code, so a caller that ignores the result does
        // not show old contents.
        text[0] = 0;
        return MMSYSERR_BADERRNUM;
    }
    // A text that does not fit is cut without an error: with size 10, nine characters are copied
    // and text[9] becomes the terminating zero. With size 1 the result is an empty string.
    const size_t n = std::min<size_t>(std::strlen(t), size - 1);
    std::memcpy(text, t, n);
    text[n] = 0;
    return MMSYSERR_NOERROR;
}

// Rounds a byte count down to complete frames: 1027 bytes at 4 bytes per frame give 1024. A block
// size of 0 gives 0 instead of a division by zero.
uint32_t WholeFrames(uint32_t bytes, uint16_t blockAlign)
{
    return blockAlign ? bytes - bytes % blockAlign : 0;
}

}  // namespace

// ---- Handles ------------------------------------------------------------------------------------

struct WaveInStream {
    // Owned by the handle. The completion callback given to it holds a bare pointer to this
    // record, so the backend has to be stopped before the record is deleted, as waveInClose does.
    std::unique_ptr<CaptureStream> backend;
    // Kept so that RunQueued can look up whether this device's next block may join its previous
    // one.
    uint32_t device = 0;
    WaveFormat format;
    QObject* target = nullptr;
    bool notify = false;

    std::mutex mutex;           // guards queued and the header fields while recording
    WaveHeader* queued = nullptr;
    // Stays true after a block completes, until waveInReset. That is why a header added in between
    // starts recording at once, without another waveInStart.
    bool started = false;       // interface thread only
    bool running = false;       // the backend was started on the queued header
    MMRESULT streamError = 0;
};

// Playback has no completion callback and no mutex. A written header stays in queued until a later
// call asks the backend whether it is still busy, or resets it, and then marks it done.
struct WaveOutStream {
    std::unique_ptr<PlaybackStream> backend;
    WaveFormat format;
    WaveHeader* queued = nullptr;
};

namespace {
// The open handles. A handle is looked up here by its pointer value before it is dereferenced, so
// one that was closed is refused with MMSYSERR_INVALHANDLE instead of being followed.
std::set<WaveInStream*> openInputs;
std::set<WaveOutStream*> openOutputs;

// Counts the changes of what the inputs may receive (MarkInputSignalChanged). A block joins its
// device's previous block only when nothing changed since that block began: a sweep step retunes
// the output and waits for the device under test to settle, and its block must not reach back
// to frames of the old tone that the stream kept meanwhile.
uint64_t inputSignalChanges = 0;
std::array<uint64_t, kMaxDevicesPerDirection> signalAtLastBlock = [] {
    std::array<uint64_t, kMaxDevicesPerDirection> a{};
    a.fill(~0ull);  // before the first block: nothing to join
    return a;
}();

// Decides how a block starts and at the same time records the present count, so it must be called
// once per block started. With the count at 3, the first block finds ~0 and is Fresh, the second
// finds 3 and joins; after a waveOutWrite raises the count to 4, the third is Fresh again and the
// fourth joins.
BlockStart NextBlockStart(uint32_t device)
{
    uint64_t& seen = signalAtLastBlock[std::min<size_t>(device, kMaxDevicesPerDirection - 1)];
    const BlockStart how = seen == inputSignalChanges ? BlockStart::Join : BlockStart::Fresh;
    seen = inputSignalChanges;
    return how;
}

bool ValidIn(HWAVEIN h) { return h && openInputs.count(h) != 0; }
bool ValidOut(HWAVEOUT h) { return h && openOutputs.count(h) != 0; }

// Marks the queued header done and reports it to the target. The caller holds no lock.
void Complete(WaveInStream* s, WaveHeader* hdr, uint32_t bytes, MMRESULT error)
{
    {
        std::lock_guard lock(s->mutex);
        // The backend's callback and waveInReset may both try to finish the same header. Whichever
        // takes the lock first clears queued, the other leaves here, and the target gets one
        // message per queued header.
        if (s->queued != hdr)
            return;
        hdr->dwBytesRecorded = bytes;
        hdr->dwFlags &= ~WHDR_INQUEUE;
        hdr->dwFlags |= WHDR_DONE;
        if (error)
            hdr->dwFlags |= WHDR_DEVICEERROR;
        s->streamError = error;
        s->queued = nullptr;
        // Without this RunQueued would take the next header for one already recording and never
        // start it.
        s->running = false;
    }
    // Posted after the lock is released and the flags are set, so a target that reacts at once
    // finds the header done and can call back into the driver without meeting a held mutex.
    if (s->notify && s->target)
        postMessage(s->target, MM_WIM_DATA, reinterpret_cast<uintptr_t>(s),
                    reinterpret_cast<intptr_t>(hdr));
}

// Starts the backend on the queued header. Having nothing queued, or a block already running,
// counts as success, which lets waveInStart be called before any buffer was added. The caller must
// not hold the mutex, because Complete takes it.
MMRESULT RunQueued(WaveInStream* s)
{
    WaveHeader* hdr = s->queued;
    if (!hdr || s->running)
        return MMSYSERR_NOERROR;
    // Set before Start, because a block may complete before Start returns. Set afterwards, it
    // would overwrite the false that Complete stored and block the next header.
    s->running = true;
    const uint32_t length = WholeFrames(hdr->dwBufferLength, s->format.nBlockAlign);
    MMRESULT r = s->backend->Start(hdr->lpData, length, NextBlockStart(s->device),
                                   [s, hdr](uint32_t bytes, MMRESULT error) { Complete(s, hdr, bytes, error); });
    // The header stays queued on failure. waveInAddBuffer takes it back itself, while waveInStart
    // leaves it so that the start can be tried again.
    if (r != MMSYSERR_NOERROR)
        s->running = false;
    return r;
}
}  // namespace

// ---- Shared helpers for the backends ------------------------------------------------------------

bool IsCarriableFormat(const WaveFormat& f)
{
    // The gate for all opens and queries. Code behind it relies on what it proves: one or two
    // channels, samples of 1, 2 or 4 bytes, and a frame size that is never zero.
    if (f.wFormatTag != WAVE_FORMAT_PCM)
        return false;
    if (f.nChannels != 1 && f.nChannels != 2)
        return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 32)
        return false;
    if (f.nSamplesPerSec == 0 || f.nSamplesPerSec > MaxCarriedRate)
        return false;
    // The derived fields must agree with the basic ones: 2 channels of 16 bits need nBlockAlign 4,
    // and at 44100 Hz nAvgBytesPerSec 176400.
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return false;
    return f.nAvgBytesPerSec == uint64_t(f.nBlockAlign) * f.nSamplesPerSec;
}

void AppendWaveDriverLog(std::string line)
{
    // The log holds the latest 200 lines. When nobody takes them, the oldest are dropped, so it
    // cannot grow without bound.
    std::lock_guard lock(logMutex);
    driverLog.push_back(std::move(line));
    while (driverLog.size() > 200)
        driverLog.pop_front();
}

std::vector<std::string> TakeWaveDriverLog()
{
    // Copying and clearing happen under one lock, so a line added meanwhile is either in this
    // result or in the next, not lost between the two.
    std::lock_guard lock(logMutex);
    std::vector<std::string> lines(driverLog.begin(), driverLog.end());
    driverLog.clear();
    return lines;
}

void CopyDeviceName(const std::string& name, char (&field)[32])
{
    // The whole field is zeroed first and at most 31 bytes are asked for, so the copy below needs
    // no terminator of its own.
    std::memset(field, 0, sizeof field);
    const std::string cut = CutText(name, sizeof field - 1);  // whole characters only
    std::memcpy(field, cut.data(), cut.size());
}

namespace {
// The output suffix has four characters, which leaves 31 - 4 = 27 bytes for the card's part in
// both directions. Changing either suffix changes names, and whatever is stored under them no
// longer matches.
constexpr std::string_view kInputSuffix = " In";
constexpr std::string_view kOutputSuffix = " Out";
// The longer suffix decides the cut, so both directions of a card share the card's part.
constexpr std::size_t kCardNameLength = sizeof(WaveInCaps{}.szPname) - 1 - kOutputSuffix.size();

std::string DirectionName(std::string_view card, std::string_view suffix)
{
    // The loop below looks at the first byte that was cut off. If a two-byte character fills bytes
    // 26 and 27, card[27] is a continuation byte, so byte 26 is dropped too; card[26] is then a
    // lead byte and the loop ends with 26 bytes. Trailing blanks go even when the name was short
    // enough.
    std::string name(card.substr(0, std::min(card.size(), kCardNameLength)));
    // Never end on half of a multi-byte character, nor on a blank the cut left.
    while (!name.empty() && card.size() > kCardNameLength &&
           (static_cast<unsigned char>(card[name.size()]) & 0xC0) == 0x80)
        name.pop_back();
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name.append(suffix);
}
}  // namespace

std::string InputDeviceName(std::string_view card)
{
    return DirectionName(card, kInputSuffix);
}

std::string OutputDeviceName(std::string_view card)
{
    return DirectionName(card, kOutputSuffix);
}

std::string CardNameOfDevice(std::string_view device, bool input)
{
    const std::string_view suffix = input ? kInputSuffix : kOutputSuffix;
    // A name that is nothing but the suffix gives "" as well. For a card name that was cut, the
    // result is the cut part, not the full name.
    if (device.size() <= suffix.size() || !device.ends_with(suffix))
        return std::string();
    return std::string(device.substr(0, device.size() - suffix.size()));
}

void ApplyWaveVolume(char* data, uint32_t bytes, const WaveFormat& format, uint32_t volume)
{
    // Full volume leaves the samples bit for bit as they were.
    if (volume == 0xFFFFFFFFu || format.nBlockAlign == 0)
        return;
    // The low 16 bits scale the left channel, the high 16 bits the right; mono uses the left value
    // alone. The gains lie between 0 and 1, so no scaled sample can overflow its type.
    const double gain[2] = {(volume & 0xFFFF) / 65535.0, (volume >> 16) / 65535.0};
    const uint32_t channels = format.nChannels;
    // Bytes after the last complete frame are left unscaled.
    const uint32_t frames = bytes / format.nBlockAlign;
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            const double g = gain[channels == 2 ? c : 0];
            char* p = data + size_t(i) * format.nBlockAlign + c * (format.wBitsPerSample / 8);
            switch (format.wBitsPerSample) {
            case 8: {
                // 8-bit samples are unsigned with silence at 128, so they are scaled around that
                // point: at half volume 192 becomes 64, then 32, and is stored as 160. Scaling the
                // raw byte would shift the zero line.
                const int v = static_cast<uint8_t>(*p) - 128;
                *p = static_cast<char>(static_cast<int>(v * g) + 128);
                break;
            }
            case 16: {
                int16_t v;
                // Copied through a local variable because the buffer is a char array with no
                // promised alignment for wider types.
                std::memcpy(&v, p, 2);
                v = static_cast<int16_t>(v * g);
                std::memcpy(p, &v, 2);
                break;
            }
            // This is the 32-bit case, the one width left among those IsCarriableFormat accepts.
            default: {
                int32_t v;
                std::memcpy(&v, p, 4);
                v = static_cast<int32_t>(v * g);
                std::memcpy(p, &v, 4);
                break;
            }
            }
        }
    }
}

// ---- Device list --------------------------------------------------------------------------------

void UseOnlyVirtualCard(bool only)
{
    // A list that is already built keeps its devices until RefreshWaveDevices surveys again.
    onlyVirtual = only;
}

bool RefreshWaveDevices()
{
    // Open streams depend on the present list: an output holds the address of its volume slot, an
    // input its device number for joining blocks. Both could come to belong to another device.
    if (!openInputs.empty() || !openOutputs.empty())
        return false;
    // Streams kept running between blocks are ended before the survey, so that they do not hold on
    // to devices it wants to open.
    CloseIdleCaptureStreams();
    DeviceList& d = Devices();
    // A device's volume goes with its name.
    std::map<std::string, uint32_t> volumes;
    // Volumes are saved by name before the list is rebuilt, because the numbers may move. If two
    // outputs share a name, the later one's volume is kept for both.
    for (size_t i = 0; i < d.out.size() && i < kMaxDevicesPerDirection; ++i)
        volumes[d.out[i]->Name()] = d.volumes[i].load();
    BuildList(d);
    // All slots are written, also those past the end of the list, so a device added later by name
    // starts at full volume rather than with a value left from an earlier device.
    for (size_t i = 0; i < kMaxDevicesPerDirection; ++i) {
        const auto it = i < d.out.size() ? volumes.find(d.out[i]->Name()) : volumes.end();
        d.volumes[i].store(it != volumes.end() ? it->second : 0xFFFFFFFFu);
    }
    // A number may now belong to another device, so no block may join one recorded under the old
    // numbering.
    signalAtLastBlock.fill(~0ull);
    return true;
}

int AddNamedAlsaDevice(bool input, const std::string& pcm, std::string& error)
{
    DeviceList& d = Devices();
    // The comparison uses the listed name, not pcm, and comes before the other checks. Adding the
    // same device twice therefore returns its present number, even when the list is full.
    const std::string name = AlsaNamedDeviceName(pcm, input);
    const size_t count = input ? d.in.size() : d.out.size();
    for (size_t i = 0; i < count; ++i)
        if ((input ? d.in[i]->Name() : d.out[i]->Name()) == name)
            return static_cast<int>(i);
    if (onlyVirtual || EnvironmentWantsOnlyVirtual()) {
        error = "ALSA " + pcm + ": ALSA devices are switched off (ZORVATONE_WAVE_DEVICES=virtual)";
        return -1;
    }
    // The name is kept in the settings file, one line per entry.
    if (std::any_of(pcm.begin(), pcm.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        error = "ALSA: a device name holds no control characters";
        return -1;
    }
    if (count >= kMaxDevicesPerDirection) {
        error = "ALSA " + pcm + ": no place left in the device list";
        return -1;
    }
    // The name is remembered once the device has opened. A failed attempt leaves the list and the
    // stored names as they were, with the reason in error.
    if (input) {
        auto dev = OpenNamedAlsaInput(pcm, error);
        if (!dev)
            return -1;
        d.in.push_back(std::move(dev));
        d.namedIn.push_back(pcm);
    } else {
        auto dev = OpenNamedAlsaOutput(pcm, error);
        if (!dev)
            return -1;
        d.out.push_back(std::move(dev));
        d.namedOut.push_back(pcm);
    }
    // count was read before the push, so it is the index of the new last entry. The numbers of the
    // other devices do not change.
    return static_cast<int>(count);
}

std::string WaveDeviceName(bool input, uint32_t id)
{
    return input ? WaveInDeviceName(id) : WaveOutDeviceName(id);
}

std::string WaveDeviceKind(bool input, uint32_t id)
{
    DeviceList& d = Devices();
    if (input)
        return id < d.in.size() ? d.in[id]->Kind() : std::string();
    return id < d.out.size() ? d.out[id]->Kind() : std::string();
}

uint32_t waveInGetNumDevs() { return static_cast<uint32_t>(Devices().in.size()); }
uint32_t waveOutGetNumDevs() { return static_cast<uint32_t>(Devices().out.size()); }
std::string WaveDeviceMixer(bool input, uint32_t id)
{
    DeviceList& d = Devices();
    if (input)
        return id < d.in.size() ? d.in[id]->MixerName() : std::string();
    return id < d.out.size() ? d.out[id]->MixerName() : std::string();
}

// This number can change with RefreshWaveDevices, so it should be asked for again after a survey
// rather than kept.
uint32_t VirtualCardInputId() { return Devices().virtualIn; }
uint32_t VirtualCardOutputId() { return Devices().virtualOut; }

MMRESULT waveInGetDevCaps(uint32_t id, WaveInCaps* caps, uint32_t capsSize)
{
    DeviceList& d = Devices();
    if (id >= d.in.size())
        return MMSYSERR_BADDEVICEID;
    if (!caps || capsSize == 0)
        return MMSYSERR_INVALPARAM;
    *caps = WaveInCaps{};
    // The record was reset just before, so fields the device does not fill hold their defaults,
    // not what the caller left in them. capsSize is tested for zero and otherwise not used.
    return d.in[id]->Caps(*caps);
}

MMRESULT waveOutGetDevCaps(uint32_t id, WaveOutCaps* caps, uint32_t capsSize)
{
    DeviceList& d = Devices();
    if (id >= d.out.size())
        return MMSYSERR_BADDEVICEID;
    if (!caps || capsSize == 0)
        return MMSYSERR_INVALPARAM;
    *caps = WaveOutCaps{};
    return d.out[id]->Caps(*caps);
}

std::string WaveInDeviceName(uint32_t id)
{
    DeviceList& d = Devices();
    if (id >= d.in.size())
        return std::string();
    WaveInCaps caps;
    CopyDeviceName(d.in[id]->Name(), caps.szPname);  // cut as the capabilities cut it
    return caps.szPname;
}

std::string WaveOutDeviceName(uint32_t id)
{
    DeviceList& d = Devices();
    if (id >= d.out.size())
        return std::string();
    WaveOutCaps caps;
    CopyDeviceName(d.out[id]->Name(), caps.szPname);
    return caps.szPname;
}

// ---- Capture ------------------------------------------------------------------------------------

namespace {
// The codes of a batch query: the formats the driver cannot carry at all are refused here, the
// others asked of the device in one go.
template <typename Device>
std::vector<MMRESULT> QueryFormats(std::vector<std::unique_ptr<Device>>& list, uint32_t id,
                                   const std::vector<WaveFormat>& formats)
{
    if (id >= list.size())
        return std::vector<MMRESULT>(formats.size(), MMSYSERR_BADDEVICEID);
    // All answers start as refused and the device's replies are written over them. For three
    // formats of which the second is not carriable, asked holds the first and third, where holds 0
    // and 2, and result 1 stays WAVERR_BADFORMAT.
    std::vector<MMRESULT> results(formats.size(), WAVERR_BADFORMAT);
    std::vector<WaveFormat> asked;
    std::vector<size_t> where;
    for (size_t i = 0; i < formats.size(); ++i)
        if (IsCarriableFormat(formats[i])) {
            asked.push_back(formats[i]);
            where.push_back(i);
        }
    // With nothing left to ask, the device is not contacted at all.
    if (asked.empty())
        return results;
    const std::vector<MMRESULT> answers = list[id]->QueryEach(asked);
    // A device that returns fewer answers than it was asked for gets MMSYSERR_ERROR for the rest,
    // so the result has one code per format in any case.
    for (size_t k = 0; k < where.size(); ++k)
        results[where[k]] = k < answers.size() ? answers[k] : MMSYSERR_ERROR;
    return results;
}
}  // namespace

std::vector<MMRESULT> waveInQueryFormats(uint32_t id, const std::vector<WaveFormat>& formats)
{
    return QueryFormats(Devices().in, id, formats);
}

std::vector<MMRESULT> waveOutQueryFormats(uint32_t id, const std::vector<WaveFormat>& formats)
{
    return QueryFormats(Devices().out, id, formats);
}

MMRESULT waveInStartAhead(uint32_t id, const WaveFormat* format)
{
    DeviceList& d = Devices();
    if (id >= d.in.size())
        return MMSYSERR_BADDEVICEID;
    if (!format)
        return MMSYSERR_INVALPARAM;
    if (!IsCarriableFormat(*format))
        return WAVERR_BADFORMAT;
    return d.in[id]->StartAhead(*format);
}

void MarkInputSignalChanged()
{
    ++inputSignalChanges;
}

void waveInJoinNextBlock(uint32_t id)
{
    // Makes the stored count equal to the present one, which NextBlockStart reads as Join. It has
    // to come after the last change of the signal and before the block starts; a later change
    // undoes it.
    signalAtLastBlock[std::min<size_t>(id, kMaxDevicesPerDirection - 1)] = inputSignalChanges;
}

namespace {
std::atomic<bool> quickCapture{false};
}

void SetQuickCapture(bool on)
{
    quickCapture = on;
}

bool QuickCapture()
{
    return quickCapture;
}

namespace {
std::atomic<uint32_t> captureBlockHint{0};
}

void SetCaptureBlockHint(uint32_t frames)
{
    captureBlockHint = frames;
}

uint32_t CaptureBlockHint()
{
    return captureBlockHint;
}

void CloseIdleCaptureStreams()
{
    CloseWarmAlsaCaptures();
    EndVirtualCardTimeline();
}

MMRESULT waveInOpen(HWAVEIN* phwi, uint32_t id, const WaveFormat* format, QObject* target,
                    uintptr_t /*instance*/, uint32_t dwFlags)
{
    DeviceList& d = Devices();
    if (id >= d.in.size())
        return MMSYSERR_BADDEVICEID;
    if (!format)
        return MMSYSERR_INVALPARAM;
    if (!IsCarriableFormat(*format))
        return WAVERR_BADFORMAT;
    // A query returns before the handle pointer and the target are checked, so both may be null
    // for it.
    if (dwFlags & WAVE_FORMAT_QUERY)
        return d.in[id]->Query(*format);
    if (!phwi)
        return MMSYSERR_INVALPARAM;
    // Without this check a capture would run whose completion nobody hears of, since Complete
    // sends nothing to a null target.
    if ((dwFlags & CALLBACK_WINDOW) && !target)
        return MMSYSERR_INVALPARAM;
    std::unique_ptr<CaptureStream> backend;
    MMRESULT r = d.in[id]->Open(*format, backend);
    if (r != MMSYSERR_NOERROR)
        return r;
    // The record is created after the device opened, so no failure path has to free it. It belongs
    // to the handle from here on and waveInClose deletes it.
    auto* s = new WaveInStream;
    s->backend = std::move(backend);
    s->device = id;
    s->format = *format;
    s->target = target;
    s->notify = (dwFlags & CALLBACK_WINDOW) != 0;
    openInputs.insert(s);
    *phwi = s;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WaveHeader* hdr, uint32_t hdrSize)
{
    if (!ValidIn(hwi))
        return MMSYSERR_INVALHANDLE;
    // A buffer shorter than one frame would be rounded down to a length of 0 when the block
    // starts, so it is refused here.
    if (!hdr || hdrSize == 0 || !hdr->lpData || hdr->dwBufferLength < hwi->format.nBlockAlign)
        return MMSYSERR_INVALPARAM;
    // A non-zero code from the injected failure becomes the result of the call. It is asked before
    // any flag changes, so the header is left as it was.
    if (MMRESULT r = hwi->backend->InjectedFailure("FailPrepare"))
        return r;
    std::lock_guard lock(hwi->mutex);
    if (hwi->queued == hdr)
        return WAVERR_STILLPLAYING;
    hdr->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WaveHeader* hdr, uint32_t hdrSize)
{
    if (!ValidIn(hwi))
        return MMSYSERR_INVALHANDLE;
    if (!hdr || hdrSize == 0)
        return MMSYSERR_INVALPARAM;
    if (!(hdr->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    {
        // The lock is released again before the injected failure is asked. No header can slip in
        // between: the backend's completion clears queued but never sets it, and the calls that
        // set it come from the interface thread.
        std::lock_guard lock(hwi->mutex);
        if (hwi->queued)
            return WAVERR_STILLPLAYING;
    }
    if (MMRESULT r = hwi->backend->InjectedFailure("FailAddBuffer"))
        return r;
    {
        std::lock_guard lock(hwi->mutex);
        hdr->dwFlags &= ~WHDR_DONE;
        hdr->dwFlags |= WHDR_INQUEUE;
        hdr->dwBytesRecorded = 0;
        hwi->queued = hdr;
        hwi->streamError = 0;
    }
    // RunQueued runs outside the lock above, because the block may complete during the start and
    // Complete takes the same mutex.
    if (hwi->started) {
        MMRESULT r = RunQueued(hwi);
        if (r != MMSYSERR_NOERROR) {
            // The header is taken back so that the caller can add it again. It stays prepared and
            // is not marked done, and no message is sent for it.
            std::lock_guard lock(hwi->mutex);
            hdr->dwFlags &= ~WHDR_INQUEUE;
            hwi->queued = nullptr;
            return r;
        }
    }
    return MMSYSERR_NOERROR;
}

MMRESULT waveInStart(HWAVEIN hwi)
{
    if (!ValidIn(hwi))
        return MMSYSERR_INVALHANDLE;
    if (hwi->started)
        return MMSYSERR_NOERROR;
    if (MMRESULT r = hwi->backend->InjectedFailure("FailStart"))
        return r;
    // With no header queued this succeeds and starts nothing; the first waveInAddBuffer afterwards
    // does. On failure started stays false and the header stays queued, so the call can be
    // repeated.
    MMRESULT r = RunQueued(hwi);
    if (r != MMSYSERR_NOERROR)
        return r;
    hwi->started = true;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN hwi)
{
    if (!ValidIn(hwi))
        return MMSYSERR_INVALHANDLE;
    // Stopped without holding the mutex, since a completion under way on the backend thread needs
    // it. The result is the number of bytes the interrupted block has received.
    const uint32_t bytes = hwi->backend->Stop();
    hwi->started = false;
    WaveHeader* hdr = nullptr;
    {
        std::lock_guard lock(hwi->mutex);
        // Empty when the block completed by itself before the stop took effect. Its message was
        // then already posted and no second one follows.
        hdr = hwi->queued;
    }
    if (hdr)
        Complete(hwi, hdr, WholeFrames(bytes, hwi->format.nBlockAlign), MMSYSERR_NOERROR);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WaveHeader* hdr, uint32_t hdrSize)
{
    if (!ValidIn(hwi))
        return MMSYSERR_INVALHANDLE;
    if (!hdr || hdrSize == 0)
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(hwi->mutex);
    if (hwi->queued == hdr)
        return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN hwi)
{
    if (!ValidIn(hwi))
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(hwi->mutex);
        // A header that was added but never started does not prevent closing. It is released
        // further down without a message and without WHDR_DONE.
        if (hwi->queued && hwi->started)
            return WAVERR_STILLPLAYING;
    }
    if (MMRESULT r = hwi->backend->InjectedFailure("FailClose"))
        return r;
    hwi->backend->Stop();
    // If closing fails, the handle stays valid and must be closed again, although recording has
    // already stopped.
    MMRESULT r = hwi->backend->Close();
    if (r != MMSYSERR_NOERROR)
        return r;
    {
        std::lock_guard lock(hwi->mutex);
        if (hwi->queued)
            hwi->queued->dwFlags &= ~WHDR_INQUEUE;
    }
    // Removed from the set before the record is deleted, so that later calls with this handle fail
    // the lookup.
    openInputs.erase(hwi);
    delete hwi;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInGetStreamError(HWAVEIN hwi)
{
    if (!ValidIn(hwi))
        return MMSYSERR_INVALHANDLE;
    std::lock_guard lock(hwi->mutex);
    return hwi->streamError;
}

MMRESULT waveInGetErrorText(MMRESULT code, char* text, uint32_t size)
{
    return ErrorText(code, text, size);
}

// ---- Playback -----------------------------------------------------------------------------------

MMRESULT waveOutOpen(HWAVEOUT* phwo, uint32_t id, const WaveFormat* format, QObject* /*target*/,
                     uintptr_t /*instance*/, uint32_t dwFlags)
{
    DeviceList& d = Devices();
    if (id >= d.out.size())
        return MMSYSERR_BADDEVICEID;
    if (!format)
        return MMSYSERR_INVALPARAM;
    if (!IsCarriableFormat(*format))
        return WAVERR_BADFORMAT;
    if (dwFlags & WAVE_FORMAT_QUERY)
        return d.out[id]->Query(*format);
    if (!phwo)
        return MMSYSERR_INVALPARAM;
    std::unique_ptr<PlaybackStream> backend;
    // The stream receives the address of the volume, not its value, so waveOutSetVolume can reach
    // an output that is already playing.
    MMRESULT r = d.out[id]->Open(*format, &d.volumes[std::min<size_t>(id, kMaxDevicesPerDirection - 1)],
                                 backend);
    if (r != MMSYSERR_NOERROR)
        return r;
    auto* s = new WaveOutStream;
    s->backend = std::move(backend);
    s->format = *format;
    openOutputs.insert(s);
    *phwo = s;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT hwo)
{
    if (!ValidOut(hwo))
        return MMSYSERR_INVALHANDLE;
    // Counted before the backend acts and whatever it answers, so the next input block starts
    // fresh even if the call fails.
    MarkInputSignalChanged();
    return hwo->backend->Pause();
}

MMRESULT waveOutRestart(HWAVEOUT hwo)
{
    if (!ValidOut(hwo))
        return MMSYSERR_INVALHANDLE;
    MarkInputSignalChanged();
    return hwo->backend->Restart();
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WaveHeader* hdr, uint32_t hdrSize)
{
    if (!ValidOut(hwo))
        return MMSYSERR_INVALHANDLE;
    if (!hdr || hdrSize == 0 || !hdr->lpData)
        return MMSYSERR_INVALPARAM;
    if (hwo->queued == hdr)
        return WAVERR_STILLPLAYING;
    if (MMRESULT r = hwo->backend->InjectedFailure("FailOutPrepare"))
        return r;
    hdr->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WaveHeader* hdr, uint32_t hdrSize)
{
    if (!ValidOut(hwo))
        return MMSYSERR_INVALHANDLE;
    if (!hdr || hdrSize == 0)
        return MMSYSERR_INVALPARAM;
    if (!(hdr->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    // A finished header is collected here, as nothing reports the end of playback. It may be the
    // very header being written again: it is marked done first, and the flags are set anew at the
    // end.
    if (hwo->queued) {
        if (hwo->backend->Busy())
            return WAVERR_STILLPLAYING;
        hwo->queued->dwFlags = (hwo->queued->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        hwo->queued = nullptr;
    }
    // A length of 1026 bytes with 4-byte frames is refused. The division cannot be by zero,
    // because waveOutOpen accepts nothing that IsCarriableFormat rejects.
    if (hdr->dwBufferLength == 0 || hdr->dwBufferLength % hwo->format.nBlockAlign != 0)
        return MMSYSERR_INVALPARAM;
    if (MMRESULT r = hwo->backend->InjectedFailure("FailOutWrite"))
        return r;
    // Both flags must be set on the one header, since a loop over several headers is not
    // supported. With one of them alone dwLoops is ignored and the data plays once.
    const bool looping = (hdr->dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) == (WHDR_BEGINLOOP | WHDR_ENDLOOP);
    const uint32_t loops = looping ? std::max<uint32_t>(hdr->dwLoops, 1) : 1;
    MarkInputSignalChanged();
    MMRESULT r = hwo->backend->Play(hdr->lpData, hdr->dwBufferLength, loops);
    if (r != MMSYSERR_NOERROR)
        return r;
    // The flags change after Play has accepted the data, so a failed write leaves the header
    // prepared and free to be written again.
    hdr->dwFlags &= ~WHDR_DONE;
    hdr->dwFlags |= WHDR_INQUEUE;
    hwo->queued = hdr;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT hwo)
{
    if (!ValidOut(hwo))
        return MMSYSERR_INVALHANDLE;
    MarkInputSignalChanged();
    MMRESULT r = hwo->backend->Reset();
    // Done whatever Reset answered, so the caller can unprepare the header and close the handle
    // even when the device did not respond.
    if (hwo->queued) {
        hwo->queued->dwFlags = (hwo->queued->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        hwo->queued = nullptr;
    }
    // An injected failure acts as a stalled server does: playback has stopped all the same.
    if (r == MMSYSERR_NOERROR)
        r = hwo->backend->InjectedFailure("FailOutReset");
    return r;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WaveHeader* hdr, uint32_t hdrSize)
{
    if (!ValidOut(hwo))
        return MMSYSERR_INVALHANDLE;
    if (!hdr || hdrSize == 0)
        return MMSYSERR_INVALPARAM;
    if (hwo->queued == hdr) {
        // The header may have finished without anyone noticing yet, so the backend is asked before
        // the call is refused. A finished one is marked done and released.
        if (hwo->backend->Busy())
            return WAVERR_STILLPLAYING;
        hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        hwo->queued = nullptr;
    }
    hdr->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo)
{
    if (!ValidOut(hwo))
        return MMSYSERR_INVALHANDLE;
    // A header that has finished but was not collected does not hold up closing.
    if (hwo->queued && hwo->backend->Busy())
        return WAVERR_STILLPLAYING;
    if (MMRESULT r = hwo->backend->InjectedFailure("FailOutClose"))
        return r;
    MarkInputSignalChanged();
    MMRESULT r = hwo->backend->Close();
    // As with inputs, a failed close keeps the handle valid for another attempt.
    if (r != MMSYSERR_NOERROR)
        return r;
    openOutputs.erase(hwo);
    delete hwo;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetStreamError(HWAVEOUT hwo)
{
    if (!ValidOut(hwo))
        return MMSYSERR_INVALHANDLE;
    return hwo->backend->StreamError();
}

MMRESULT waveOutGetPosition(HWAVEOUT hwo, uint64_t* frames)
{
    if (!ValidOut(hwo))
        return MMSYSERR_INVALHANDLE;
    if (!frames)
        return MMSYSERR_INVALPARAM;
    const int64_t taken = hwo->backend->FramesTaken();
    // A negative count is the backend's way of saying that it does not count frames; *frames is
    // then left untouched.
    if (taken < 0)
        return MMSYSERR_NOTSUPPORTED;
    *frames = static_cast<uint64_t>(taken);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetErrorText(MMRESULT code, char* text, uint32_t size)
{
    return ErrorText(code, text, size);
}

MMRESULT waveOutGetVolume(uint32_t id, uint32_t* volume)
{
    DeviceList& d = Devices();
    if (id >= d.out.size())
        return MMSYSERR_BADDEVICEID;
    if (!volume)
        return MMSYSERR_INVALPARAM;
    *volume = d.volumes[id].load();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(uint32_t id, uint32_t volume)
{
    DeviceList& d = Devices();
    if (id >= d.out.size())
        return MMSYSERR_BADDEVICEID;
    // Storing and comparing in one step tells whether the value really changed. Setting the same
    // volume again does not count as a new signal, so input blocks go on joining.
    if (d.volumes[id].exchange(volume) != volume)
        MarkInputSignalChanged();
    return MMSYSERR_NOERROR;
}

std::string WaveInErrorText(MMRESULT code)
{
    const char* t = CodeText(code);
    // A std::string must not be built from a null pointer, which is what CodeText gives for an
    // unknown code.
    return t ? t : "";
}

std::string WaveOutErrorText(MMRESULT code)
{
    return WaveInErrorText(code);
}

// ---- Aux and MIDI -------------------------------------------------------------------------------

uint32_t auxGetNumDevs() { return 0; }
// With a device count of 0 no number can be valid, so these calls refuse each id without looking
// at the other arguments.
MMRESULT auxGetDevCaps(uint32_t, AuxCaps*, uint32_t) { return MMSYSERR_BADDEVICEID; }
MMRESULT auxGetVolume(uint32_t, uint32_t*) { return MMSYSERR_BADDEVICEID; }
MMRESULT auxSetVolume(uint32_t, uint32_t) { return MMSYSERR_BADDEVICEID; }
uint32_t midiOutGetNumDevs() { return 0; }
