// ALSA's simple mixer of a card (for "default" the sound server's mixer through its ALSA plugin)
// as a mixer backend: its elements as the speakers line and the recording line with their
// sources, values scaled to 0..65535 from each element's range, change events through the
// mixer's poll descriptors. Opening and writing run on a helper thread with a deadline, because
// a sound server's plugin waits for its server for as long as that one takes.
#include "platform/alsa_mixer.h"
#include "platform/mixer_backend.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

// How long a caller waits for a helper thread or for the mutex. It limits only the caller: the
// ALSA call itself is not interrupted and may finish later.
constexpr auto kAnswerDeadline = std::chrono::milliseconds(1000);
// Applied both when the item names are collected and when the selection is read, so a selector's
// value count agrees with its list of names.
constexpr int kMaxEnumItems = 64;  // items of a capture source enum that are listed

constexpr AlsaRole kPlaybackVolume = AlsaRole::PlaybackVolume;
constexpr AlsaRole kPlaybackMute = AlsaRole::PlaybackMute;
constexpr AlsaRole kCaptureVolume = AlsaRole::CaptureVolume;
constexpr AlsaRole kMuxRole = AlsaRole::Selector;

// One simple-mixer element; elem becomes null when ALSA removes it (the card went away).
struct Element {
    snd_mixer_elem_t* elem = nullptr;
    std::string name;
    // Raw ranges as ALSA reports them, read once in OpenCore; Scale and Unscale convert between
    // these and 0..65535.
    long playMin = 0, playMax = 0, capMin = 0, capMax = 0;
    // Points at the owning Core's lost flag, so that ElementEvent can raise it knowing only the
    // element.
    std::atomic<bool>* lost = nullptr;
};

// How a control's value is kept in the elements.
struct ControlWiring {
    uint32_t id = 0;
    AlsaRole role = kPlaybackVolume;
    Element* element = nullptr;        // volumes and mutes; an enumerated capture source
    // Empty for every other kind of control. ReadWiring, WriteWiring and ReadExact tell the two
    // kinds of selector apart by this: with no switches, a selector uses element as an enum.
    std::vector<Element*> switches;    // a selector made of the sources' capture switches
};

// Maps a raw value linearly so that min gives 0 and max gives 65535. With a range of 0..87, raw 64
// gives 64 * 65535 / 87 = 48209.66, rounded to 48210. A raw value outside the range is clamped to
// the nearer end.
uint32_t Scale(long raw, long min, long max)
{
    // An empty range would divide by zero below.
    if (max <= min)
        return 0;
    const double v = std::nearbyint(double(raw - min) * 65535.0 / double(max - min));
    return static_cast<uint32_t>(std::clamp(v, 0.0, 65535.0));
}

long Unscale(uint32_t value, long min, long max)
{
    return min + static_cast<long>(std::nearbyint(double(value) * double(max - min) / 65535.0));
}

// ALSA calls this for an element's events, from within snd_mixer_handle_events or while the mixer
// closes. Only removal matters here, since TakeChanges finds changed values by comparing them
// itself.
int ElementEvent(snd_mixer_elem_t* elem, unsigned int mask)
{
    auto* e = static_cast<Element*>(snd_mixer_elem_get_callback_private(elem));
    // The removal mask has all bits set, so it has to be compared as a whole; a bit test would
    // also match ordinary value changes.
    if (e && mask == SND_CTL_EVENT_MASK_REMOVE) {
        // The handle is invalid once the element is removed. The functions that use an element
        // test for null first, under the same mutex that TakeChanges holds while this runs.
        e->elem = nullptr;
        if (e->lost)
            e->lost->store(true);
    }
    return 0;
}

// The ALSA side, shared with the helper threads so that one left waiting on its server never
// touches freed memory.
struct Core {
    // Guards the mixer handle and the state of its elements. It is a timed mutex so that a caller
    // can give up while a helper thread is stuck holding it.
    std::timed_mutex mutex;
    snd_mixer_t* mixer = nullptr;
    // Held by pointer because the wiring and ALSA's callback data keep raw Element pointers, which
    // must stay valid while this vector grows.
    std::vector<std::unique_ptr<Element>> elements;
    // Like destinations and name, filled in by OpenCore and not changed afterwards, which is why
    // Wiring, Name and Destinations read them without the mutex.
    std::vector<ControlWiring> wiring;
    std::vector<MixerLineLayout> destinations;
    std::string name;
    std::atomic<bool> lost{false};
    // Writes under way on helper threads. One that missed its deadline still runs: until it
    // returns, every call fails at once instead of waiting again.
    std::atomic<int> inFlight{0};

    ~Core()
    {
        // The destructor body runs before the members are destroyed, so the elements and the lost
        // flag still exist if closing the mixer triggers ElementEvent.
        if (mixer)
            snd_mixer_close(mixer);
    }

    const ControlWiring* Wiring(uint32_t id) const
    {
        for (const ControlWiring& w : wiring)
            if (w.id == id)
                return &w;
        return nullptr;
    }
};

// Values of one control (mutex held). Volumes: the loudest channel; mutes: 1 when no channel
// plays; a selector: one value per item.
MMRESULT ReadWiring(const ControlWiring& w, std::vector<uint32_t>& values)
{
    values.clear();
    if (w.role == kMuxRole) {
        if (!w.switches.empty()) {
            for (Element* e : w.switches) {
                if (!e->elem)
                    return MMSYSERR_NODRIVER;
                int on = 0;
                // A source counts as selected by its front left channel alone; WriteWiring sets
                // all channels together.
                snd_mixer_selem_get_capture_switch(e->elem, SND_MIXER_SCHN_FRONT_LEFT, &on);
                values.push_back(on ? 1 : 0);
            }
            return MMSYSERR_NOERROR;
        }
        if (!w.element->elem)
            return MMSYSERR_NODRIVER;
        unsigned int item = 0;
        if (snd_mixer_selem_get_enum_item(w.element->elem, SND_MIXER_SCHN_FRONT_LEFT, &item) < 0)
            return MMSYSERR_ERROR;
        const int count = std::min(snd_mixer_selem_get_enum_items(w.element->elem), kMaxEnumItems);
        // One entry per listed item, with a 1 at the current one: item 2 of 4 gives 0, 0, 1, 0. If
        // the current item lies beyond the listed ones, all entries stay 0. A negative count from
        // ALSA is treated as no items.
        values.assign(static_cast<size_t>(std::max(count, 0)), 0);
        if (item < values.size())
            values[item] = 1;
        return MMSYSERR_NOERROR;
    }
    snd_mixer_elem_t* elem = w.element->elem;
    if (!elem)
        return MMSYSERR_NODRIVER;
    // Marks that no channel's volume has been read yet. Zero would not do, because raw ranges may
    // lie entirely below zero.
    long loudest = LONG_MIN;
    bool anyOn = false, anyChannel = false;
    // Goes through every channel position ALSA knows and skips those the element lacks. With left
    // at 40 and right at 60 the volume is 60; with left switched off and right on, the control is
    // not muted.
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto ch = static_cast<snd_mixer_selem_channel_id_t>(c);
        if (w.role == kCaptureVolume) {
            if (!snd_mixer_selem_has_capture_channel(elem, ch))
                continue;
            long v = 0;
            if (snd_mixer_selem_get_capture_volume(elem, ch, &v) == 0)
                loudest = std::max(loudest, v);
        } else {
            if (!snd_mixer_selem_has_playback_channel(elem, ch))
                continue;
            if (w.role == kPlaybackVolume) {
                long v = 0;
                if (snd_mixer_selem_get_playback_volume(elem, ch, &v) == 0)
                    loudest = std::max(loudest, v);
            } else {
                int on = 0;
                if (snd_mixer_selem_get_playback_switch(elem, ch, &on) == 0)
                    anyOn = anyOn || on;
            }
        }
        anyChannel = true;
    }
    if (!anyChannel)
        return MMSYSERR_ERROR;
    // ALSA's switch is on when sound plays, while the control is 1 when muted, so the value is
    // inverted here and again in WriteWiring.
    if (w.role == kPlaybackMute)
        values.push_back(anyOn ? 0 : 1);
    else if (w.role == kPlaybackVolume)
        values.push_back(Scale(loudest == LONG_MIN ? w.element->playMin : loudest, w.element->playMin, w.element->playMax));
    else
        values.push_back(Scale(loudest == LONG_MIN ? w.element->capMin : loudest, w.element->capMin, w.element->capMax));
    return MMSYSERR_NOERROR;
}

// Writes one control (mutex held). Volumes and mutes take values[0] and apply it to all channels,
// so any difference between left and right is lost; ReadExact and WriteExactWiring exist to keep
// it. A selector made of switches needs one value per switch, and an enum selector needs a 1 at
// the chosen item.
MMRESULT WriteWiring(const ControlWiring& w, const std::vector<uint32_t>& values)
{
    // Turns ALSA's negative error codes into the mixer's results. A vanished device is told apart
    // from other failures. Success is zero, which lets the calls below return early on any nonzero
    // result.
    auto ok = [](int e) { return e < 0 ? (e == -ENODEV ? MMSYSERR_NODRIVER : MMSYSERR_ERROR) : MMSYSERR_NOERROR; };
    if (w.role == kMuxRole) {
        if (!w.switches.empty()) {
            // The selected source's switch on first, so that a card that allows one capture
            // source at a time never ends with none.
            for (size_t i = 0; i < w.switches.size(); ++i)
                if (values[i] && !w.switches[i]->elem)
                    return MMSYSERR_NODRIVER;
            // All selected elements were checked before this loop, so a missing one is reported
            // before any switch has been changed.
            for (size_t i = 0; i < w.switches.size(); ++i)
                if (values[i])
                    if (MMRESULT r = ok(snd_mixer_selem_set_capture_switch_all(w.switches[i]->elem, 1)))
                        return r;
            for (size_t i = 0; i < w.switches.size(); ++i)
                if (!values[i] && w.switches[i]->elem)
                    if (MMRESULT r = ok(snd_mixer_selem_set_capture_switch_all(w.switches[i]->elem, 0)))
                        return r;
            return MMSYSERR_NOERROR;
        }
        if (!w.element->elem)
            return MMSYSERR_NODRIVER;
        // The position of the first 1 is the item number: 0, 0, 1, 0 selects item 2.
        const auto item = static_cast<unsigned int>(std::find(values.begin(), values.end(), 1u) - values.begin());
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            // The item is set channel by channel. Only a failure on the first channel means that
            // the selection failed.
            const int e = snd_mixer_selem_set_enum_item(w.element->elem, static_cast<snd_mixer_selem_channel_id_t>(c), item);
            if (e < 0) {
                if (c == 0)
                    return ok(e);
                break;  // past the element's channels
            }
        }
        return MMSYSERR_NOERROR;
    }
    snd_mixer_elem_t* elem = w.element->elem;
    if (!elem)
        return MMSYSERR_NODRIVER;
    switch (w.role) {
    case kPlaybackVolume:
        return ok(snd_mixer_selem_set_playback_volume_all(elem, Unscale(values[0], w.element->playMin, w.element->playMax)));
    case kPlaybackMute:
        return ok(snd_mixer_selem_set_playback_switch_all(elem, values[0] ? 0 : 1));
    case kCaptureVolume:
        return ok(snd_mixer_selem_set_capture_volume_all(elem, Unscale(values[0], w.element->capMin, w.element->capMax)));
    default:
        return MMSYSERR_ERROR;
    }
}

// Opens and loads the mixer of ctl; null with code on failure (on the helper thread).
std::shared_ptr<Core> OpenCore(const std::string& ctl, MMRESULT& code)
{
    auto core = std::make_shared<Core>();
    // Declared after core, so it is released first on every return; otherwise the last reference
    // could destroy the mutex while it is still locked.
    std::lock_guard lock(core->mutex);
    if (snd_mixer_open(&core->mixer, 0) < 0) {
        // Keeps the destructor of Core from closing a mixer that was never opened. On the later
        // failures it closes the opened one.
        core->mixer = nullptr;
        code = MMSYSERR_NOMEM;
        return nullptr;
    }
    // The order matters: loading creates simple elements only for a card already attached and an
    // element class already registered.
    if (snd_mixer_attach(core->mixer, ctl.c_str()) < 0 || snd_mixer_selem_register(core->mixer, nullptr, nullptr) < 0
        || snd_mixer_load(core->mixer) < 0) {
        code = MMSYSERR_NODRIVER;
        return nullptr;
    }
    snd_hctl_t* hctl = nullptr;
    // The name given by the caller stands unless the card reports a name that is not empty.
    core->name = ctl;
    if (snd_mixer_get_hctl(core->mixer, ctl.c_str(), &hctl) == 0 && hctl) {
        snd_ctl_card_info_t* info;
        snd_ctl_card_info_alloca(&info);
        if (snd_ctl_card_info(snd_hctl_ctl(hctl), info) == 0 && *snd_ctl_card_info_get_name(info))
            core->name = snd_ctl_card_info_get_name(info);
    }
    // Filled in step with core->elements, inactive elements being left out of both, so an index
    // that BuildAlsaMixerLayout returns is valid for either.
    std::vector<AlsaElementTraits> traits;
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(core->mixer); elem; elem = snd_mixer_elem_next(elem)) {
        if (!snd_mixer_selem_is_active(elem))
            continue;
        auto e = std::make_unique<Element>();
        e->elem = elem;
        e->name = snd_mixer_selem_get_name(elem);
        // Elements may share a name and differ only by index; a second "Capture" with index 1
        // becomes "Capture 1".
        if (snd_mixer_selem_get_index(elem) > 0)
            e->name += " " + std::to_string(snd_mixer_selem_get_index(elem));
        snd_mixer_selem_get_playback_volume_range(elem, &e->playMin, &e->playMax);
        snd_mixer_selem_get_capture_volume_range(elem, &e->capMin, &e->capMax);
        e->lost = &core->lost;
        snd_mixer_elem_set_callback_private(elem, e.get());
        snd_mixer_elem_set_callback(elem, ElementEvent);
        AlsaElementTraits t;
        t.name = e->name;
        t.playbackVolume = snd_mixer_selem_has_playback_volume(elem);
        t.playbackSwitch = snd_mixer_selem_has_playback_switch(elem);
        t.playbackMono = snd_mixer_selem_is_playback_mono(elem);
        t.captureVolume = snd_mixer_selem_has_capture_volume(elem);
        t.captureSwitch = snd_mixer_selem_has_capture_switch(elem);
        t.enumerated = snd_mixer_selem_is_enumerated(elem);
        t.enumCapture = snd_mixer_selem_is_enum_capture(elem);
        if (t.enumCapture) {
            const int count = std::min(snd_mixer_selem_get_enum_items(elem), kMaxEnumItems);
            for (int i = 0; i < count; ++i) {
                // Zero-filled and passed with one byte less than its size, so the text stays
                // terminated however long the item's name is.
                char text[64] = {};
                snd_mixer_selem_get_enum_item_name(elem, static_cast<unsigned>(i), sizeof text - 1, text);
                t.enumItems.push_back(text);
            }
        }
        t.playbackMin = e->playMin;
        t.playbackMax = e->playMax;
        t.captureMin = e->capMin;
        t.captureMax = e->capMax;
        traits.push_back(std::move(t));
        core->elements.push_back(std::move(e));
    }
    std::vector<AlsaControlWiring> wiring;
    BuildAlsaMixerLayout(traits, core->destinations, wiring);
    for (const AlsaControlWiring& w : wiring) {
        // The layout's element indices become pointers; -1, used by a selector made of switches,
        // becomes null.
        ControlWiring c{w.id, w.role, w.element >= 0 ? core->elements[static_cast<size_t>(w.element)].get() : nullptr, {}};
        for (int k : w.switches)
            c.switches.push_back(core->elements[static_cast<size_t>(k)].get());
        core->wiring.push_back(std::move(c));
    }
    if (core->destinations.empty()) {
        code = MMSYSERR_NODRIVER;  // nothing the program could steer
        return nullptr;
    }
    code = MMSYSERR_NOERROR;
    return core;
}

// The exact state of a control (mutex held): per channel the raw volume or switch (LONG_MIN for
// a channel the element lacks), per channel the enumerated item, or per source its switch.
std::vector<long> ReadExact(const ControlWiring& w)
{
    std::vector<long> exact;
    if (w.role == kMuxRole && !w.switches.empty()) {
        for (Element* e : w.switches) {
            int on = 0;
            if (!e->elem || snd_mixer_selem_get_capture_switch(e->elem, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
                return {};
            exact.push_back(on ? 1 : 0);
        }
        return exact;
    }
    snd_mixer_elem_t* elem = w.element->elem;
    if (!elem)
        return {};
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto ch = static_cast<snd_mixer_selem_channel_id_t>(c);
        long v = LONG_MIN;
        int on = 0;
        unsigned int item = 0;
        switch (w.role) {
        case kPlaybackVolume:
            // A failed read is marked like a missing channel, so WriteExactWiring leaves that
            // channel alone.
            if (snd_mixer_selem_has_playback_channel(elem, ch) && snd_mixer_selem_get_playback_volume(elem, ch, &v) < 0)
                v = LONG_MIN;
            break;
        case kPlaybackMute:
            if (snd_mixer_selem_has_playback_channel(elem, ch) && snd_mixer_selem_get_playback_switch(elem, ch, &on) == 0)
                v = on;
            break;
        case kCaptureVolume:
            if (snd_mixer_selem_has_capture_channel(elem, ch) && snd_mixer_selem_get_capture_volume(elem, ch, &v) < 0)
                v = LONG_MIN;
            break;
        case kMuxRole:
            if (snd_mixer_selem_get_enum_item(elem, ch, &item) == 0)
                v = item;
            break;
        }
        exact.push_back(v);
    }
    return exact;
}

// Puts back what ReadExact returned for the same control (mutex held), channel by channel, so a
// balance of 40 left and 60 right survives. For a switch selector exact needs one entry per
// source, because WriteWiring looks them up by source.
MMRESULT WriteExactWiring(const ControlWiring& w, const std::vector<long>& exact)
{
    if (w.role == kMuxRole && !w.switches.empty())
        return WriteWiring(w, std::vector<uint32_t>(exact.begin(), exact.end()));
    snd_mixer_elem_t* elem = w.element->elem;
    if (!elem)
        return MMSYSERR_NODRIVER;
    for (size_t c = 0; c < exact.size(); ++c) {
        if (exact[c] == LONG_MIN)
            continue;
        const auto ch = static_cast<snd_mixer_selem_channel_id_t>(c);
        int e = 0;
        switch (w.role) {
        case kPlaybackVolume: e = snd_mixer_selem_set_playback_volume(elem, ch, exact[c]); break;
        case kPlaybackMute: e = snd_mixer_selem_set_playback_switch(elem, ch, static_cast<int>(exact[c])); break;
        case kCaptureVolume: e = snd_mixer_selem_set_capture_volume(elem, ch, exact[c]); break;
        case kMuxRole: e = snd_mixer_selem_set_enum_item(elem, ch, static_cast<unsigned int>(exact[c])); break;
        }
        // Stops at the first failure; channels already written keep their new values.
        if (e < 0)
            return e == -ENODEV ? MMSYSERR_NODRIVER : MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
}

// Serves the program's calls on a loaded Core. Reads run on the calling thread with a timed lock,
// writes go through OnHelper. Core is shared rather than owned, because a late helper may outlive
// this object.
class AlsaMixer : public MixerBackend {
public:
    explicit AlsaMixer(std::shared_ptr<Core> core) : core_(std::move(core))
    {
        std::lock_guard lock(core_->mutex);
        const int n = snd_mixer_poll_descriptors_count(core_->mixer);
        if (n > 0) {
            std::vector<pollfd> fds(static_cast<size_t>(n));
            const int got = snd_mixer_poll_descriptors(core_->mixer, fds.data(), static_cast<unsigned>(n));
            // Collected once. The descriptors belong to the ALSA mixer, which stays open as long
            // as Core lives.
            for (int i = 0; i < got; ++i)
                descriptors_.push_back(fds[static_cast<size_t>(i)].fd);
        }
        for (const ControlWiring& w : core_->wiring) {
            std::vector<uint32_t> v;
            ReadWiring(w, v);
            // Stored even when the read failed, because known_ must have one entry for each wiring
            // at the same index.
            known_.push_back(v);
        }
    }

    std::string Name() const override { return core_->name; }
    const std::vector<MixerLineLayout>& Destinations() const override { return core_->destinations; }

    MMRESULT Read(uint32_t id, std::vector<uint32_t>& values) override
    {
        const ControlWiring* w = core_->Wiring(id);
        if (!w)
            return MIXERR_INVALCONTROL;
        // Checked before locking: a write stuck on its server holds the mutex, and each read would
        // otherwise wait out the full deadline.
        if (core_->lost || core_->inFlight > 0)
            return MMSYSERR_NODRIVER;
        std::unique_lock lock(core_->mutex, kAnswerDeadline);
        if (!lock.owns_lock())
            return MMSYSERR_NODRIVER;
        return ReadWiring(*w, values);
    }

    MMRESULT Write(uint32_t id, const std::vector<uint32_t>& values) override
    {
        const ControlWiring* w = core_->Wiring(id);
        if (!w)
            return MIXERR_INVALCONTROL;
        // The wiring and the values are copied because the write may run after this call has
        // returned. The Element pointers in the copy stay valid through the Core reference that
        // OnHelper's thread holds.
        return OnHelper([wiring = *w, values] { return WriteWiring(wiring, values); });
    }

    std::vector<long> Exact(uint32_t id) override
    {
        const ControlWiring* w = core_->Wiring(id);
        if (!w || core_->lost || core_->inFlight > 0)
            return {};
        std::unique_lock lock(core_->mutex, kAnswerDeadline);
        if (!lock.owns_lock())
            return {};
        return ReadExact(*w);
    }

    MMRESULT WriteExact(uint32_t id, const std::vector<long>& exact) override
    {
        const ControlWiring* w = core_->Wiring(id);
        if (!w)
            return MIXERR_INVALCONTROL;
        return OnHelper([wiring = *w, exact] { return WriteExactWiring(wiring, exact); });
    }

    std::vector<int> ChangeDescriptors() override { return descriptors_; }

    // Reports the controls whose values differ from those last reported. Write does not update
    // known_, so the program's own changes show up here as well. If the mutex is not free within
    // 50 ms nothing is consumed, and a later call still finds the change.
    std::vector<uint32_t> TakeChanges() override
    {
        std::vector<uint32_t> changed;
        std::unique_lock lock(core_->mutex, std::chrono::milliseconds(50));
        if (!lock.owns_lock())
            return changed;
        // A connection or card that went away reports an error here, and its descriptors stay
        // readable for ever: the mixer is lost.
        const int handled = snd_mixer_handle_events(core_->mixer);
        if (handled < 0)
            core_->lost = true;
        for (size_t i = 0; i < core_->wiring.size(); ++i) {
            std::vector<uint32_t> v;
            // A control that cannot be read keeps its last known values and is not reported; the
            // loss shows through Lost instead.
            if (ReadWiring(core_->wiring[i], v) == MMSYSERR_NOERROR && v != known_[i]) {
                known_[i] = v;
                changed.push_back(core_->wiring[i].id);
            }
        }
        return changed;
    }

    bool Lost() const override { return core_->lost; }

private:
    // Runs a write on a helper thread and waits for it about a second.
    MMRESULT OnHelper(std::function<MMRESULT()> write)
    {
        if (core_->lost || core_->inFlight > 0)
            return MMSYSERR_NODRIVER;
        // Shared with the thread so that it can still deliver its result after the caller has
        // given up.
        auto result = std::make_shared<std::promise<MMRESULT>>();
        std::future<MMRESULT> answer = result->get_future();
        // Counted before the thread starts, so that calls made from here on already see the write
        // as under way.
        ++core_->inFlight;
        std::thread([core = core_, write = std::move(write), result] {
            MMRESULT r;
            {
                // Held only for the write itself, so the mutex is free again by the time the
                // caller gets its answer.
                std::lock_guard lock(core->mutex);
                r = write();
            }
            // Counted down before the answer, so that the next call never sees this one as
            // still under way.
            --core->inFlight;
            result->set_value(r);
        }).detach();
        // A timeout does not cancel the write: it may still take effect after this failure has
        // been returned.
        if (answer.wait_for(kAnswerDeadline) != std::future_status::ready)
            return MMSYSERR_NODRIVER;
        return answer.get();
    }

    std::shared_ptr<Core> core_;
    std::vector<int> descriptors_;
    std::vector<std::vector<uint32_t>> known_;  // the values last reported, per wiring
};

// Replaces ALSA's default handler, which prints to stderr; failures are reported through result
// codes instead.
void QuietAlsaMixerErrors(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::unique_ptr<MixerBackend> MakeAlsaMixer(const std::string& ctl, MMRESULT& code)
{
    // A static initialiser runs once even with concurrent callers, and before the helper thread
    // below makes its first ALSA call. The handler applies to the whole process, not just to this
    // mixer.
    static const bool quiet = [] {
        snd_lib_error_set_handler(QuietAlsaMixerErrors);
        return true;
    }();
    (void)quiet;
    struct Opened {
        std::shared_ptr<Core> core;
        MMRESULT code = MMSYSERR_NODRIVER;
    };
    auto result = std::make_shared<std::promise<Opened>>();
    std::future<Opened> answer = result->get_future();
    std::thread([ctl, result] {
        Opened o;
        o.core = OpenCore(ctl, o.code);
        result->set_value(std::move(o));
    }).detach();
    if (answer.wait_for(kAnswerDeadline) != std::future_status::ready) {
        code = MMSYSERR_NODRIVER;  // the server does not answer; the thread closes what it got
        return nullptr;
    }
    // Core comes back through the future, fully built, so its fields can then be read on this
    // thread without further synchronisation.
    Opened o = answer.get();
    code = o.code;
    if (!o.core)
        return nullptr;
    return std::make_unique<AlsaMixer>(std::move(o.core));
}
