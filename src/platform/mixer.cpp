// The mixer calls over a mixer backend: the chosen card's mixer, handles, the line and control
// records, the checks of each call, change messages to the callback window from the interface's
// event loop, and the restore of what the program changed when the handle closes.
#include "platform/mixer.h"

#include "platform/messages.h"
#include "platform/mixer_backend.h"
#include "platform/pulse_mixer.h"
#include "platform/virtual_card.h"
#include "platform/wave_backend.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace {

constexpr uint32_t kQueryMask = 0x0000000F;  // the query part of the flags; the rest names objects
constexpr uint32_t kTargetWaveOut = 1;
constexpr uint32_t kTargetWaveIn = 2;

uint32_t chosenWaveIn = 0;
uint32_t chosenWaveOut = 0;

// The mixer of the chosen devices: the input's card decides (what is measured comes in there),
// the output's when the input has none.
// When both are the sound server's own devices, the mixer is the server's, with the output's sink
// and the input's source.
std::string ChosenMixer()
{
    const std::string in = WaveDeviceMixer(true, chosenWaveIn);
    const std::string out = WaveDeviceMixer(false, chosenWaveOut);
    if (IsServerMixer(in) && IsServerMixer(out))
        return out + "\n" + in;
    return in.empty() ? out : in;
}

std::unique_ptr<MixerBackend> MakeBackend(const std::string& name, MMRESULT& code)
{
    code = MMSYSERR_NOERROR;
    if (name.empty()) {
        code = MMSYSERR_BADDEVICEID;
        return nullptr;
    }
    if (name == kVirtualCardMixer)
        return MakeVirtualCardMixer();
    if (IsServerMixer(name))
        return MakeServerMixer(name, code);
    return MakeAlsaMixer(name, code);
}

}  // namespace

struct MixerDevice {
    std::string mixerName;
    std::unique_ptr<MixerBackend> backend;
    QPointer<QObject> callback;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;

    struct ControlPlace {
        const MixerControlLayout* control;
        uint32_t lineId;
        uint32_t destination;
    };
    std::map<uint32_t, ControlPlace> controls;

    // What the program changed: the values at its first touch and those its last write left.
    // Shared by the program's handles of one mixer, so that the first touch through any of them
    // counts and the last close restores.
    struct Touched {
        std::vector<uint32_t> original;
        std::vector<long> exact;  // the backend's exact form of original
        std::vector<uint32_t> written;
    };
    std::shared_ptr<std::map<uint32_t, Touched>> touched;
};

namespace {

std::set<MixerDevice*>& OpenMixers()
{
    static std::set<MixerDevice*> open;
    return open;
}

bool Valid(HMIXER h) { return h && OpenMixers().count(h) != 0; }

uint32_t DestinationLineId(uint32_t d) { return 0xFFFF0000u | d; }
uint32_t SourceLineId(uint32_t d, uint32_t s) { return (s << 16) | d; }

// The line of a line ID: its layout, destination index and source index (-1 for the
// destination itself).
const MixerLineLayout* FindLine(const MixerDevice* m, uint32_t lineId, uint32_t& d, int& s)
{
    const auto& dests = m->backend->Destinations();
    d = lineId & 0xFFFF;
    if (d >= dests.size())
        return nullptr;
    const uint32_t high = lineId >> 16;
    if (high == 0xFFFF) {
        s = -1;
        return &dests[d];
    }
    if (high >= dests[d].sources.size())
        return nullptr;
    s = static_cast<int>(high);
    return &dests[d].sources[high];
}

template <size_t N>
void CopyName(const std::string& from, char (&to)[N])
{
    std::memset(to, 0, N);
    std::memcpy(to, from.data(), std::min(from.size(), N - 1));
}

void FillLine(const MixerDevice* m, uint32_t d, int s, MIXERLINEA* line)
{
    const MixerLineLayout& dest = m->backend->Destinations()[d];
    const MixerLineLayout& l = s < 0 ? dest : dest.sources[static_cast<size_t>(s)];
    const uint32_t cb = line->cbStruct;
    std::memset(line, 0, sizeof *line);
    line->cbStruct = cb;
    line->dwDestination = d;
    line->dwSource = s < 0 ? 0 : static_cast<uint32_t>(s);
    line->dwLineID = s < 0 ? DestinationLineId(d) : SourceLineId(d, static_cast<uint32_t>(s));
    line->fdwLine = (l.active ? MIXERLINE_LINEF_ACTIVE : 0) | (s < 0 ? 0 : MIXERLINE_LINEF_SOURCE);
    line->dwComponentType = l.componentType;
    line->cChannels = l.channels;
    line->cConnections = s < 0 ? static_cast<uint32_t>(dest.sources.size()) : 0;
    line->cControls = static_cast<uint32_t>(l.controls.size());
    CopyName(l.shortName, line->szShortName);
    CopyName(l.name, line->szName);
    if (l.componentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS || l.componentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) {
        line->Target.dwType = kTargetWaveOut;
        line->Target.dwDeviceID = chosenWaveOut;
    } else if (l.componentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) {
        line->Target.dwType = kTargetWaveIn;
        line->Target.dwDeviceID = chosenWaveIn;
    }
    CopyName(m->backend->Name(), line->Target.szPname);
}

void FillControl(const MixerControlLayout& c, MIXERCONTROLA* out)
{
    std::memset(out, 0, sizeof *out);
    out->cbStruct = sizeof *out;
    out->dwControlID = c.id;
    out->dwControlType = c.type;
    const bool multiple = !c.items.empty();
    out->fdwControl = MIXERCONTROL_CONTROLF_UNIFORM | (multiple ? MIXERCONTROL_CONTROLF_MULTIPLE : 0);
    out->cMultipleItems = multiple ? static_cast<uint32_t>(c.items.size()) : 0;
    CopyName(c.shortName, out->szShortName);
    CopyName(c.name, out->szName);
    out->Bounds.dwMinimum = c.minimum;
    out->Bounds.dwMaximum = c.maximum;
    out->Metrics.cSteps = c.steps;
}

void IndexControls(MixerDevice* m)
{
    const auto& dests = m->backend->Destinations();
    for (uint32_t d = 0; d < dests.size(); ++d) {
        for (const MixerControlLayout& c : dests[d].controls)
            m->controls[c.id] = {&c, DestinationLineId(d), d};
        for (uint32_t s = 0; s < dests[d].sources.size(); ++s)
            for (const MixerControlLayout& c : dests[d].sources[s].controls)
                m->controls[c.id] = {&c, SourceLineId(d, s), d};
    }
}

// Posts the changes the backend reports to the callback window.
void DeliverChanges(MixerDevice* m)
{
    const std::vector<uint32_t> changes = m->backend->TakeChanges();
    // A level or the recording source moved: the next capture block must not join frames
    // recorded before.
    if (!changes.empty())
        MarkInputSignalChanged();
    for (uint32_t id : changes)
        if (m->callback)
            postMessage(m->callback, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<uintptr_t>(m), static_cast<intptr_t>(id));
    // A removed card's descriptors report an error for ever: the loop would spin on them.
    if (m->backend->Lost())
        for (auto& n : m->notifiers)
            n->setEnabled(false);
}

// Sets every control the program changed back to its value at the first touch, unless another
// program changed it since (its value is no longer the one the program's last write left).
void RestoreTouched(MixerDevice* m)
{
    for (const auto& [id, t] : *m->touched) {
        std::vector<uint32_t> now;
        if (m->backend->Read(id, now) != MMSYSERR_NOERROR)
            continue;
        if (now == t.written && now != t.original) {
            if (t.exact.empty() || m->backend->WriteExact(id, t.exact) != MMSYSERR_NOERROR)
                m->backend->Write(id, t.original);
        }
    }
    m->touched->clear();
}

void RestoreAllOpenMixers()
{
    for (MixerDevice* m : OpenMixers())
        RestoreTouched(m);
}

// A program that ends without closing its handle (a quit from elsewhere, exit()) still leaves
// the user's mixer as it found it.
void WatchProgramEnd()
{
    static bool atExit = false;
    if (!atExit) {
        atExit = true;
        std::atexit(RestoreAllOpenMixers);
    }
    static QPointer<QCoreApplication> watched;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && watched != app) {
        watched = app;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, RestoreAllOpenMixers);
    }
}

// The details' values for control c, checked: items per channel (1 unless a MUX), entries.
MMRESULT CheckDetails(const MixerDevice* m, const MIXERCONTROLDETAILS* details, const MixerDevice::ControlPlace*& place,
                      uint32_t& items)
{
    if (details == nullptr || details->cbStruct < sizeof *details)
        return MMSYSERR_INVALPARAM;
    const auto it = m->controls.find(details->dwControlID);
    if (it == m->controls.end())
        return MIXERR_INVALCONTROL;
    place = &it->second;
    const size_t itemCount = place->control->items.size();
    if (details->cChannels == 0 || details->paDetails == nullptr)
        return MMSYSERR_INVALPARAM;
    if (itemCount == 0) {
        if (details->cMultipleItems != 0)
            return MMSYSERR_INVALPARAM;
        items = 1;
    } else {
        // A caller that keeps fewer items (up to its own limit) gets those.
        if (details->cMultipleItems == 0 || details->cMultipleItems > itemCount)
            return MMSYSERR_INVALPARAM;
        items = details->cMultipleItems;
    }
    return MMSYSERR_NOERROR;
}

uint32_t& DetailValue(const MIXERCONTROLDETAILS* details, size_t index)
{
    return *reinterpret_cast<uint32_t*>(static_cast<char*>(details->paDetails) + index * details->cbDetails);
}

}  // namespace

void SetMixerWaveDevices(uint32_t waveInId, uint32_t waveOutId)
{
    chosenWaveIn = waveInId;
    chosenWaveOut = waveOutId;
}

uint32_t mixerGetNumDevs()
{
    const std::string name = ChosenMixer();
    if (name.empty())
        return 0;
    if (name == kVirtualCardMixer)
        return 1;
    for (MixerDevice* m : OpenMixers())
        if (m->mixerName == name)
            return 1;
    MMRESULT code;
    return MakeBackend(name, code) ? 1 : 0;
}

MMRESULT mixerOpen(HMIXER* mixer, uint32_t id, QObject* callback, uintptr_t /*instance*/, uint32_t flags)
{
    if (mixer == nullptr)
        return MMSYSERR_INVALPARAM;
    *mixer = nullptr;
    const uint32_t callbackKind = flags & 0x00070000;
    if (callbackKind != CALLBACK_NULL && callbackKind != CALLBACK_WINDOW)
        return MMSYSERR_INVALFLAG;
    if (callbackKind == CALLBACK_WINDOW && callback == nullptr)
        return MMSYSERR_INVALPARAM;
    if (id != 0)
        return MMSYSERR_BADDEVICEID;
    auto device = std::make_unique<MixerDevice>();
    device->mixerName = ChosenMixer();
    MMRESULT code;
    device->backend = MakeBackend(device->mixerName, code);
    if (!device->backend)
        return code;
    if (callbackKind == CALLBACK_WINDOW)
        device->callback = callback;
    for (MixerDevice* other : OpenMixers())
        if (other->mixerName == device->mixerName)
            device->touched = other->touched;
    if (!device->touched)
        device->touched = std::make_shared<std::map<uint32_t, MixerDevice::Touched>>();
    IndexControls(device.get());
    MixerDevice* m = device.get();
    for (int fd : m->backend->ChangeDescriptors()) {
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [m] { DeliverChanges(m); });
        m->notifiers.push_back(std::move(notifier));
    }
    OpenMixers().insert(device.release());
    WatchProgramEnd();
    *mixer = m;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer)
{
    if (!Valid(mixer))
        return MMSYSERR_INVALHANDLE;
    // While another handle of the program holds the mixer, the changes stay for its close.
    if (mixer->touched.use_count() == 1)
        RestoreTouched(mixer);
    OpenMixers().erase(mixer);
    mixer->notifiers.clear();
    delete mixer;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetDevCapsA(uintptr_t id, MIXERCAPSA* caps, uint32_t size)
{
    if (caps == nullptr || size == 0)
        return MMSYSERR_INVALPARAM;
    MIXERCAPSA c{};
    auto* handle = reinterpret_cast<MixerDevice*>(id);
    if (Valid(handle)) {
        CopyName(handle->backend->Name(), c.szPname);
        c.cDestinations = static_cast<uint32_t>(handle->backend->Destinations().size());
    } else {
        if (id != 0)
            return MMSYSERR_BADDEVICEID;
        const std::string name = ChosenMixer();
        const MixerBackend* backend = nullptr;
        for (MixerDevice* m : OpenMixers())
            if (m->mixerName == name)
                backend = m->backend.get();
        std::unique_ptr<MixerBackend> probe;
        if (!backend && name == kVirtualCardMixer) {
            // Its layout is fixed; a probe would count as a program holding the mixer.
            CopyName(kVirtualCardName, c.szPname);
            c.cDestinations = 2;
        } else {
            if (!backend) {
                MMRESULT code;
                probe = MakeBackend(name, code);
                if (!probe)
                    return code;
                backend = probe.get();
            }
            CopyName(backend->Name(), c.szPname);
            c.cDestinations = static_cast<uint32_t>(backend->Destinations().size());
        }
    }
    c.vDriverVersion = 0x0100;
    std::memcpy(caps, &c, std::min<size_t>(size, sizeof c));
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXER mixer, MIXERLINEA* line, uint32_t flags)
{
    if (!Valid(mixer))
        return MMSYSERR_INVALHANDLE;
    if (line == nullptr || line->cbStruct < sizeof *line)
        return MMSYSERR_INVALPARAM;
    const auto& dests = mixer->backend->Destinations();
    switch (flags & kQueryMask) {
    case MIXER_GETLINEINFOF_DESTINATION:
        if (line->dwDestination >= dests.size())
            return MIXERR_INVALLINE;
        FillLine(mixer, line->dwDestination, -1, line);
        return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_SOURCE:
        if (line->dwDestination >= dests.size() || line->dwSource >= dests[line->dwDestination].sources.size())
            return MIXERR_INVALLINE;
        FillLine(mixer, line->dwDestination, static_cast<int>(line->dwSource), line);
        return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_LINEID: {
        uint32_t d;
        int s;
        if (!FindLine(mixer, line->dwLineID, d, s))
            return MIXERR_INVALLINE;
        FillLine(mixer, d, s, line);
        return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINEINFOF_COMPONENTTYPE: {
        const uint32_t type = line->dwComponentType;
        for (uint32_t d = 0; d < dests.size(); ++d) {
            if (dests[d].componentType == type) {
                FillLine(mixer, d, -1, line);
                return MMSYSERR_NOERROR;
            }
        }
        for (uint32_t d = 0; d < dests.size(); ++d) {
            for (uint32_t s = 0; s < dests[d].sources.size(); ++s) {
                if (dests[d].sources[s].componentType == type) {
                    FillLine(mixer, d, static_cast<int>(s), line);
                    return MMSYSERR_NOERROR;
                }
            }
        }
        return MIXERR_INVALLINE;
    }
    default:
        return MMSYSERR_INVALFLAG;
    }
}

MMRESULT mixerGetLineControlsA(HMIXER mixer, MIXERLINECONTROLSA* controls, uint32_t flags)
{
    if (!Valid(mixer))
        return MMSYSERR_INVALHANDLE;
    if (controls == nullptr || controls->cbStruct < sizeof *controls || controls->cbmxctrl < sizeof(MIXERCONTROLA)
        || controls->pamxctrl == nullptr)
        return MMSYSERR_INVALPARAM;
    auto slot = [&](size_t i) {
        return reinterpret_cast<MIXERCONTROLA*>(reinterpret_cast<char*>(controls->pamxctrl) + i * controls->cbmxctrl);
    };
    const uint32_t query = flags & kQueryMask;
    if (query == MIXER_GETLINECONTROLSF_ONEBYID) {
        const auto it = mixer->controls.find(controls->dwControlID);
        if (it == mixer->controls.end())
            return MIXERR_INVALCONTROL;
        controls->dwLineID = it->second.lineId;
        FillControl(*it->second.control, slot(0));
        return MMSYSERR_NOERROR;
    }
    if (query != MIXER_GETLINECONTROLSF_ALL && query != MIXER_GETLINECONTROLSF_ONEBYTYPE)
        return MMSYSERR_INVALFLAG;
    uint32_t d;
    int s;
    const MixerLineLayout* line = FindLine(mixer, controls->dwLineID, d, s);
    if (!line)
        return MIXERR_INVALLINE;
    if (query == MIXER_GETLINECONTROLSF_ONEBYTYPE) {
        for (const MixerControlLayout& c : line->controls) {
            if (c.type == controls->dwControlType) {
                FillControl(c, slot(0));
                return MMSYSERR_NOERROR;
            }
        }
        return MIXERR_INVALCONTROL;
    }
    if (controls->cControls == 0)
        return MMSYSERR_INVALPARAM;
    // A caller that keeps fewer controls (up to its own limit) gets the first ones; cControls
    // says how many were filled.
    const size_t n = std::min<size_t>(controls->cControls, line->controls.size());
    for (size_t i = 0; i < n; ++i)
        FillControl(line->controls[i], slot(i));
    controls->cControls = static_cast<uint32_t>(n);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetailsA(HMIXER mixer, MIXERCONTROLDETAILS* details, uint32_t flags)
{
    if (!Valid(mixer))
        return MMSYSERR_INVALHANDLE;
    const MixerDevice::ControlPlace* place = nullptr;
    uint32_t items = 0;
    if (MMRESULT r = CheckDetails(mixer, details, place, items))
        return r;
    const MixerControlLayout& c = *place->control;
    switch (flags & kQueryMask) {
    case MIXER_GETCONTROLDETAILSF_VALUE: {
        if (details->cbDetails < sizeof(uint32_t))
            return MMSYSERR_INVALPARAM;
        std::vector<uint32_t> values;
        if (MMRESULT r = mixer->backend->Read(c.id, values))
            return r;
        values.resize(std::max<size_t>(values.size(), items), 0);
        // One value per channel and item, channel by channel; a uniform control has the same
        // value on every channel.
        for (uint32_t ch = 0; ch < details->cChannels; ++ch)
            for (uint32_t i = 0; i < items; ++i)
                DetailValue(details, size_t(ch) * items + i) = values[i];
        return MMSYSERR_NOERROR;
    }
    case MIXER_GETCONTROLDETAILSF_LISTTEXT: {
        if (c.items.empty())
            return MMSYSERR_INVALPARAM;
        if (details->cbDetails < sizeof(MIXERCONTROLDETAILS_LISTTEXTA))
            return MMSYSERR_INVALPARAM;
        const MixerLineLayout& dest = mixer->backend->Destinations()[place->destination];
        for (uint32_t ch = 0; ch < details->cChannels; ++ch) {
            for (uint32_t i = 0; i < items; ++i) {
                auto* t = reinterpret_cast<MIXERCONTROLDETAILS_LISTTEXTA*>(static_cast<char*>(details->paDetails)
                                                                          + (size_t(ch) * items + i) * details->cbDetails);
                std::memset(t, 0, sizeof *t);
                // The item's source line, when the selector's items are its line's sources.
                if (dest.sources.size() == c.items.size())
                    t->dwParam1 = SourceLineId(place->destination, i);
                t->dwParam2 = i < c.itemComponentTypes.size() ? c.itemComponentTypes[i] : 0;
                CopyName(c.items[i], t->szName);
            }
        }
        return MMSYSERR_NOERROR;
    }
    default:
        return MMSYSERR_INVALFLAG;
    }
}

MMRESULT mixerSetControlDetails(HMIXER mixer, const MIXERCONTROLDETAILS* details, uint32_t flags)
{
    if (!Valid(mixer))
        return MMSYSERR_INVALHANDLE;
    if ((flags & kQueryMask) != MIXER_SETCONTROLDETAILSF_VALUE)
        return MMSYSERR_INVALFLAG;
    const MixerDevice::ControlPlace* place = nullptr;
    uint32_t items = 0;
    if (MMRESULT r = CheckDetails(mixer, details, place, items))
        return r;
    if (details->cbDetails < sizeof(uint32_t))
        return MMSYSERR_INVALPARAM;
    const MixerControlLayout& c = *place->control;
    // The first channel's values count (the controls are uniform); items a caller left out are 0.
    std::vector<uint32_t> wanted(std::max<size_t>(c.items.size(), 1), 0);
    for (uint32_t i = 0; i < items; ++i)
        wanted[i] = DetailValue(details, i);
    if (c.type == MIXERCONTROL_CONTROLTYPE_MUTE) {
        wanted[0] = wanted[0] != 0 ? 1 : 0;
    } else if (!c.items.empty()) {
        for (uint32_t& v : wanted)
            v = v != 0 ? 1 : 0;
        if (c.type == MIXERCONTROL_CONTROLTYPE_MUX && std::count(wanted.begin(), wanted.end(), 1u) != 1)
            return MIXERR_INVALVALUE;
    } else if (wanted[0] < c.minimum || wanted[0] > c.maximum) {
        return MIXERR_INVALVALUE;
    }
    std::vector<uint32_t> now;
    if (MMRESULT r = mixer->backend->Read(c.id, now))
        return r;
    if (now == wanted)
        return MMSYSERR_NOERROR;  // nothing to change: the user's mixer is not written
    const bool firstTouch = mixer->touched->count(c.id) == 0;
    std::vector<long> exact;
    if (firstTouch)
        exact = mixer->backend->Exact(c.id);
    if (MMRESULT r = mixer->backend->Write(c.id, wanted))
        return r;
    MarkInputSignalChanged();
    MixerDevice::Touched& t = (*mixer->touched)[c.id];
    if (firstTouch) {
        t.original = now;
        t.exact = std::move(exact);
    }
    // What the control holds after the write (a card may round to its own steps).
    std::vector<uint32_t> after;
    t.written = mixer->backend->Read(c.id, after) == MMSYSERR_NOERROR ? after : wanted;
    return MMSYSERR_NOERROR;
}
