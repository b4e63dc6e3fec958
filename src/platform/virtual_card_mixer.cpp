// The virtual card's mixer: its controls' values for the process, the gains they put on the loop
// and the input, and the backend of the mixer calls, told of every change through an eventfd.
#include "platform/mixer_backend.h"
#include "platform/virtual_card.h"

#include <algorithm>
#include <mutex>
#include <set>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The IDs index MixerState::value directly, so slot 0 stays unused. kControlCount equals the
// highest ID and bounds both the array and KnownId: a new control must take the next number and
// raise it too.
enum ControlId : uint32_t {
    kMasterVolume = 1,
    kMasterMute = 2,
    kWaveVolume = 3,
    kWaveMute = 4,
    kCdVolume = 5,
    kCdMute = 6,
    kRecordMux = 7,
    kMicVolume = 8,
    kLineVolume = 9,
    kControlCount = 9,
};
constexpr uint32_t kMuxItems = 2;  // 0 microphone, 1 line input

class VirtualMixerBackend;

// One mutex guards every field. The listeners are plain pointers owned elsewhere: a backend enters
// itself on construction and leaves in its destructor, both under the mutex.
struct MixerState {
    std::mutex mutex;
    // Per control its values; the MUX holds the selected item's index.
    uint32_t value[kControlCount + 1] = {};
    // Set by the first backend constructed and left set when the last one closes, so the mixer's
    // gains outlive the program that opened it. Only a reset can clear it.
    bool held = false;
    uint64_t generation = 0;
    uint64_t writes = 0;
    std::set<VirtualMixerBackend*> listeners;

    MixerState() { Reset(); }
    void Reset()
    {
        value[kMasterVolume] = 65535;
        value[kMasterMute] = 0;
        value[kWaveVolume] = 65535;
        value[kWaveMute] = 0;
        value[kCdVolume] = 32768;
        value[kCdMute] = 0;
        value[kRecordMux] = 0;
        value[kMicVolume] = 49152;
        value[kLineVolume] = 65535;
        held = false;
        // Counts on rather than going back to 0, so a reader comparing generations sees a reset as
        // a change like any other.
        ++generation;
    }
};

MixerState& State()
{
    static MixerState state;
    return state;
}

bool IsMute(uint32_t id) { return id == kMasterMute || id == kWaveMute || id == kCdMute; }

// The control's values as the calls carry them (state mutex held).
std::vector<uint32_t> ValuesOf(const MixerState& s, uint32_t id)
{
    if (id == kRecordMux) {
        // The stored index becomes one flag per item: index 1 (line input) is returned as {0, 1}.
        std::vector<uint32_t> items(kMuxItems, 0);
        items[s.value[kRecordMux]] = 1;
        return items;
    }
    return {s.value[id]};
}

bool KnownId(uint32_t id) { return id >= 1 && id <= kControlCount; }

// Checks values for control id and turns them into the stored value; false when they are not
// valid (a MUX needs exactly one selected item, a volume at most 65535).
bool StoredValue(uint32_t id, const std::vector<uint32_t>& values, uint32_t& stored)
{
    if (id == kRecordMux) {
        // Any non-zero flag counts as selected, so {0, 5} stores index 1, while {0, 0} and {1, 1}
        // are refused.
        if (values.size() != kMuxItems || std::count_if(values.begin(), values.end(), [](uint32_t v) { return v != 0; }) != 1)
            return false;
        stored = static_cast<uint32_t>(std::find_if(values.begin(), values.end(), [](uint32_t v) { return v != 0; }) - values.begin());
        return true;
    }
    if (values.size() != 1)
        return false;
    if (IsMute(id)) {
        // Every non-zero value is stored as 1, so writing 7 over a set mute does not count as a
        // change.
        stored = values[0] != 0 ? 1 : 0;
        return true;
    }
    if (values[0] > 65535)
        return false;
    stored = values[0];
    return true;
}

class VirtualMixerBackend : public MixerBackend {
public:
    VirtualMixerBackend()
    {
        // Non-blocking, because TakeChanges reads until nothing is left and Changed writes with
        // the state mutex held; neither may wait there.
        fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        MixerState& s = State();
        std::lock_guard lock(s.mutex);
        s.listeners.insert(this);
        // The first opening alone changes what is heard: from the unscaled line input to the
        // stored values, which at the start select the microphone. That is why it counts as a new
        // generation.
        if (!s.held) {
            s.held = true;
            ++s.generation;
        }
    }
    ~VirtualMixerBackend() override
    {
        {
            MixerState& s = State();
            std::lock_guard lock(s.mutex);
            // Changes walk the listeners under this same mutex, so once the entry is gone no
            // Changed call can be running on this object or reach it later. Only then may the
            // descriptor be closed.
            s.listeners.erase(this);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }

    std::string Name() const override { return kVirtualCardName; }

    const std::vector<MixerLineLayout>& Destinations() const override
    {
        static const std::vector<MixerLineLayout> layout = [] {
            auto volume = [](uint32_t id, const char* name) {
                return MixerControlLayout{id, MIXERCONTROL_CONTROLTYPE_VOLUME, name, name, {}, {}, 0, 65535, 65536};
            };
            auto mute = [](uint32_t id, const char* name) {
                return MixerControlLayout{id, MIXERCONTROL_CONTROLTYPE_MUTE, name, name, {}, {}, 0, 1, 0};
            };
            MixerLineLayout speakers{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", "Speakers", 2, true,
                                     {volume(kMasterVolume, "Master Volume"), mute(kMasterMute, "Master Mute")}, {}};
            speakers.sources.push_back({MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Wave", "Wave", 2, true,
                                        {volume(kWaveVolume, "Wave Volume"), mute(kWaveMute, "Wave Mute")}, {}});
            speakers.sources.push_back({MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, "CD", "CD", 2, true,
                                        {volume(kCdVolume, "CD Volume"), mute(kCdMute, "CD Mute")}, {}});
            // The item order gives the stored index its meaning: CurrentVirtualMixerGains takes 1
            // as the line input, so the names and component types here must keep that order.
            MixerControlLayout mux{kRecordMux, MIXERCONTROL_CONTROLTYPE_MUX, "Recording Src", "Recording Source",
                                   {"Microphone", "Line In"},
                                   {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERLINE_COMPONENTTYPE_SRC_LINE}, 0, 1, 0};
            MixerLineLayout recording{MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording", "Recording Control", 2, true,
                                      {mux}, {}};
            recording.sources.push_back({MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", "Microphone", 2, true,
                                         {volume(kMicVolume, "Microphone Volume")}, {}});
            recording.sources.push_back({MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In", "Line In", 2, true,
                                         {volume(kLineVolume, "Line In Volume")}, {}});
            return std::vector<MixerLineLayout>{speakers, recording};
        }();
        return layout;
    }

    MMRESULT Read(uint32_t id, std::vector<uint32_t>& values) override
    {
        if (!KnownId(id))
            return MIXERR_INVALCONTROL;
        MixerState& s = State();
        std::lock_guard lock(s.mutex);
        values = ValuesOf(s, id);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Write(uint32_t id, const std::vector<uint32_t>& values) override
    {
        if (!KnownId(id))
            return MIXERR_INVALCONTROL;
        // The ID is known at this point, so a refusal can only mean bad values. The writing
        // backend is a listener as well and gets notified of its own change.
        return ChangeVirtualMixerFromOutside(id, values) ? MMSYSERR_NOERROR : MIXERR_INVALVALUE;
    }

    std::vector<int> ChangeDescriptors() override
    {
        if (fd_ < 0)
            return {};
        return {fd_};
    }

    std::vector<uint32_t> TakeChanges() override
    {
        uint64_t count;
        // Drained before the list is taken, the reverse of the order in Changed. A change arriving
        // in between is returned now and at worst causes one empty wake-up; draining after taking
        // the list could swallow the signal of an ID still pending.
        while (fd_ >= 0 && ::read(fd_, &count, sizeof count) > 0) {
        }
        std::lock_guard lock(pendingMutex_);
        std::vector<uint32_t> changes(pending_.begin(), pending_.end());
        pending_.clear();
        return changes;
    }

    // A control changed (state mutex held): remember it and wake the interface's loop.
    void Changed(uint32_t id)
    {
        {
            std::lock_guard lock(pendingMutex_);
            // Each ID is pending once, however often its value moves before the next TakeChanges.
            // The list carries no values, so the receiver has to read the current one.
            if (std::find(pending_.begin(), pending_.end(), id) == pending_.end())
                pending_.push_back(id);
        }
        const uint64_t one = 1;
        if (fd_ >= 0) {
            // A write refused because the counter is full loses nothing, as the descriptor is
            // already readable then.
            const ssize_t ignored = ::write(fd_, &one, sizeof one);
            (void)ignored;
        }
    }

private:
    int fd_ = -1;
    // Taken inside the state mutex by Changed, so code holding it must never lock the state mutex,
    // or the two could deadlock.
    std::mutex pendingMutex_;
    std::vector<uint32_t> pending_;
};

}  // namespace

VirtualMixerGains CurrentVirtualMixerGains()
{
    MixerState& s = State();
    std::lock_guard lock(s.mutex);
    VirtualMixerGains g;
    g.generation = s.generation;
    // The generation is already filled in, so the later step from these neutral gains to the
    // stored ones can be noticed.
    if (!s.held)
        return g;
    // The two levels multiply: Speakers and Wave both at 32768 give about 0.5 * 0.5 = 0.25, and
    // either mute makes the loop 0. The CD controls are stored but enter no gain.
    const auto level = [&](uint32_t volume, uint32_t mute) { return s.value[mute] ? 0.0 : s.value[volume] / 65535.0; };
    g.loop = level(kMasterVolume, kMasterMute) * level(kWaveVolume, kWaveMute);
    g.lineSelected = s.value[kRecordMux] == 1;
    // With the start values this is the microphone's 49152 / 65535, about 0.75.
    g.input = (g.lineSelected ? s.value[kLineVolume] : s.value[kMicVolume]) / 65535.0;
    return g;
}

bool ChangeVirtualMixerFromOutside(uint32_t controlID, const std::vector<uint32_t>& values)
{
    uint32_t stored = 0;
    if (!KnownId(controlID) || !StoredValue(controlID, values, stored))
        return false;
    // Kept outside the locked block so that the input is marked only after the state mutex is
    // released.
    bool changed = false;
    {
        MixerState& s = State();
        std::lock_guard lock(s.mutex);
        // Counts each accepted write, even one that repeats the current value; the generation and
        // the listeners react to real changes only.
        ++s.writes;
        changed = s.value[controlID] != stored;
        if (changed) {
            s.value[controlID] = stored;
            ++s.generation;
            for (VirtualMixerBackend* b : s.listeners)
                b->Changed(controlID);
        }
    }
    // The next block holds what the inputs receive from now on.
    if (changed)
        MarkInputSignalChanged();
    return true;
}

std::vector<uint32_t> VirtualMixerValues(uint32_t controlID)
{
    if (!KnownId(controlID))
        return {};
    MixerState& s = State();
    std::lock_guard lock(s.mutex);
    return ValuesOf(s, controlID);
}

uint64_t VirtualMixerWriteCount()
{
    MixerState& s = State();
    std::lock_guard lock(s.mutex);
    return s.writes;
}

void ResetVirtualMixer()
{
    MixerState& s = State();
    std::lock_guard lock(s.mutex);
    s.Reset();
    s.writes = 0;
    // Reset has just cleared held, but backends still open will not run their constructor again,
    // so the mixer stays in force for them. They get no change notice for the restored values.
    s.held = !s.listeners.empty();
}

std::unique_ptr<MixerBackend> MakeVirtualCardMixer()
{
    return std::make_unique<VirtualMixerBackend>();
}
