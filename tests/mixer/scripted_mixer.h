// A scripted mixer card behind the mixer call table: destinations, sources and controls set up
// by the test, every write logged, queries that can be told to fail, and changes made "by
// another program" that notify the callback window as the platform does.
#pragma once

#include "mixer/mixer_calls.h"
#include "platform/messages.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

// Stands in for a sound card by answering the mixer calls from plain structs that a test fills in.
// A test creates one ScriptedMixer, describes the card, for instance with UsualCard, and hands the
// table from Calls() to the code under test. The table's functions reach the test's object through
// Current(), so it must exist whenever a call is made, and only one should exist at a time. Reads
// and writes both work on the values in the ScriptedControl entries, and writes are also logged in
// order.
struct ScriptedControl {
    uint32_t id = 0;
    uint32_t type = MIXERCONTROL_CONTROLTYPE_VOLUME;
    // The number of items is reported as cMultipleItems, so it stays empty for a plain volume or
    // mute.
    std::vector<std::string> items;  // names of a selector's items
    // The length matters: a write stores no more values than are already here, so a selector needs
    // one start value per item.
    std::vector<uint32_t> values{0};  // one value, or one per item
};

// Serves for destinations and sources alike. Lookups go one level deep, so sources listed under a
// source are not found.
struct ScriptedLine {
    uint32_t componentType = 0;
    std::string name;
    bool active = true;
    std::vector<ScriptedControl> controls;
    std::vector<ScriptedLine> sources;
};

// Holds the values as they were stored, after the cut to the control's length.
struct ScriptedWrite {
    uint32_t controlId;
    std::vector<uint32_t> values;
};

struct ScriptedMixer {
    bool openFails = false;
    bool capsFail = false;
    // A destination is listed by its index and a source by its index plus 100: 1 fails destination
    // 1, while 101 fails source 1 of every destination.
    std::vector<uint32_t> failingLineQueries;    // destinations / sources (dwSource) whose info fails
    // These are IDs as LineId() builds them, not indices.
    std::vector<uint32_t> failingControlQueries;  // line IDs whose control query fails
    std::vector<ScriptedLine> destinations;
    std::vector<ScriptedWrite> writes;
    // Set by a successful open; until then changes from outside store their value but notify
    // nobody.
    QObject* callback = nullptr;
    bool open = false;

    // The table holds plain functions that cannot capture an object, so they find the mixer
    // through this one shared pointer.
    static ScriptedMixer*& Current()
    {
        static ScriptedMixer* current = nullptr;
        return current;
    }
    ScriptedMixer() { Current() = this; }
    ~ScriptedMixer() { Current() = nullptr; }

    // A made-up value that only has to be recognizable and not null; nothing here dereferences it.
    static MixerDevice* Handle() { return reinterpret_cast<MixerDevice*>(0x5eed); }
    // Destination d: (d + 1) << 20; its source s: that plus s + 1.
    static uint32_t LineId(uint32_t d, uint32_t s) { return ((d + 1) << 20) | (s == kDestination ? 0 : s + 1); }
    // Marks "no source" in LineId(), as source indices start at 0: LineId(1, kDestination) is
    // 0x200000 and LineId(1, 0) is 0x200001.
    static constexpr uint32_t kDestination = 0xFFFF;

    // Returns the first match over all destinations and their sources, so control IDs must be
    // unique across the whole card. The pointer is valid until the lists are changed.
    ScriptedControl* Find(uint32_t id)
    {
        for (ScriptedLine& d : destinations) {
            for (ScriptedControl& c : d.controls)
                if (c.id == id)
                    return &c;
            for (ScriptedLine& s : d.sources)
                for (ScriptedControl& c : s.controls)
                    if (c.id == id)
                        return &c;
        }
        return nullptr;
    }
    // A change "by another program": the value and the notification.
    void ChangeFromOutside(uint32_t id, std::vector<uint32_t> values)
    {
        // The value is stored before the message is posted, so a handler that reads the control
        // gets the new one. The write log is left alone, which keeps it to the program's own
        // writes.
        if (ScriptedControl* c = Find(id))
            c->values = std::move(values);
        if (callback)
            postMessage(callback, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<uintptr_t>(Handle()), id);
    }
    // Counts repeated writes of the same value too, as each call is logged.
    size_t WritesTo(uint32_t id) const
    {
        size_t n = 0;
        for (const ScriptedWrite& w : writes)
            n += w.controlId == id;
        return n;
    }

    // Fills in only the fields below and leaves the others as the caller passed them. That
    // includes the last byte of szName, so the caller should pass a zeroed line to get a
    // terminated name.
    static void Fill(MIXERLINEA* out, const ScriptedLine& l, uint32_t d, uint32_t s, bool source)
    {
        out->dwDestination = d;
        out->dwSource = source ? s : 0;
        out->dwLineID = LineId(d, source ? s : kDestination);
        out->fdwLine = (l.active ? MIXERLINE_LINEF_ACTIVE : 0) | (source ? MIXERLINE_LINEF_SOURCE : 0);
        out->dwComponentType = l.componentType;
        out->cChannels = 2;
        out->cConnections = static_cast<uint32_t>(l.sources.size());
        out->cControls = static_cast<uint32_t>(l.controls.size());
        std::strncpy(out->szName, l.name.c_str(), sizeof(out->szName) - 1);
    }
    // The reverse of LineId(): it builds the ID of each line in turn and compares. Gives null for
    // an unknown ID.
    ScriptedLine* LineById(uint32_t id)
    {
        for (uint32_t d = 0; d < destinations.size(); ++d) {
            if (LineId(d, kDestination) == id)
                return &destinations[d];
            for (uint32_t s = 0; s < destinations[d].sources.size(); ++s)
                if (LineId(d, s) == id)
                    return &destinations[d].sources[s];
        }
        return nullptr;
    }

    // The entries are matched to MixerCalls by position: open, close, capabilities, line info,
    // line controls, read details, write details. Their order must therefore stay that of the
    // struct.
    static const MixerCalls& Calls()
    {
        static const MixerCalls calls{
            [](HMIXER* m, uint32_t, QObject* cb, uintptr_t, uint32_t) -> MMRESULT {
                ScriptedMixer* x = Current();
                // A failed open leaves the callback, the open mark and the caller's handle
                // untouched.
                if (x->openFails)
                    return MMSYSERR_BADDEVICEID;
                x->callback = cb;
                x->open = true;
                *m = Handle();
                return MMSYSERR_NOERROR;
            },
            [](HMIXER) -> MMRESULT {
                Current()->open = false;
                return MMSYSERR_NOERROR;
            },
            [](uintptr_t, MIXERCAPSA* caps, uint32_t) -> MMRESULT {
                ScriptedMixer* x = Current();
                if (x->capsFail)
                    return MMSYSERR_ERROR;
                *caps = MIXERCAPSA{};
                caps->cDestinations = static_cast<uint32_t>(x->destinations.size());
                return MMSYSERR_NOERROR;
            },
            [](HMIXER, MIXERLINEA* line, uint32_t flags) -> MMRESULT {
                ScriptedMixer* x = Current();
                // The low four bits tell the kind of query; anything other than a source query is
                // answered as one for a destination.
                const bool source = (flags & 0xF) == MIXER_GETLINEINFOF_SOURCE;
                const uint32_t d = line->dwDestination, s = line->dwSource;
                // The range check comes before the scripted failures, so an index past the end
                // gives MIXERR_INVALLINE even when it is listed as failing.
                if (d >= x->destinations.size())
                    return MIXERR_INVALLINE;
                for (uint32_t f : x->failingLineQueries)
                    if (f == (source ? s + 100 : d))
                        return MMSYSERR_ERROR;
                if (!source) {
                    Fill(line, x->destinations[d], d, 0, false);
                    return MMSYSERR_NOERROR;
                }
                if (s >= x->destinations[d].sources.size())
                    return MIXERR_INVALLINE;
                Fill(line, x->destinations[d].sources[s], d, s, true);
                return MMSYSERR_NOERROR;
            },
            [](HMIXER, MIXERLINECONTROLSA* q, uint32_t) -> MMRESULT {
                ScriptedMixer* x = Current();
                for (uint32_t f : x->failingControlQueries)
                    if (f == q->dwLineID)
                        return MMSYSERR_ERROR;
                ScriptedLine* l = x->LineById(q->dwLineID);
                // The records are written as an array of MIXERCONTROLA, so a caller that assumes
                // another record size is refused.
                if (!l || q->cbmxctrl != sizeof(MIXERCONTROLA))
                    return MIXERR_INVALLINE;
                // Stops at the smaller of the room the caller offers and the controls that exist.
                for (uint32_t i = 0; i < q->cControls && i < l->controls.size(); ++i) {
                    MIXERCONTROLA& c = q->pamxctrl[i];
                    c = MIXERCONTROLA{};
                    c.cbStruct = sizeof(MIXERCONTROLA);
                    c.dwControlID = l->controls[i].id;
                    c.dwControlType = l->controls[i].type;
                    c.cMultipleItems = static_cast<uint32_t>(l->controls[i].items.size());
                    // The minimum stays 0 from the clearing above, so every control, mutes
                    // included, reports the range 0 to 65535.
                    c.Bounds.dwMaximum = 65535;
                }
                return MMSYSERR_NOERROR;
            },
            [](HMIXER, MIXERCONTROLDETAILS* d, uint32_t flags) -> MMRESULT {
                ScriptedMixer* x = Current();
                ScriptedControl* c = x->Find(d->dwControlID);
                if (!c)
                    return MIXERR_INVALCONTROL;
                if ((flags & 0xF) == MIXER_GETCONTROLDETAILSF_LISTTEXT) {
                    auto* t = static_cast<MIXERCONTROLDETAILS_LISTTEXTA*>(d->paDetails);
                    for (uint32_t i = 0; i < d->cMultipleItems && i < c->items.size(); ++i) {
                        // Clearing the record first keeps the name terminated, since the copy
                        // leaves out the last byte.
                        t[i] = MIXERCONTROLDETAILS_LISTTEXTA{};
                        std::strncpy(t[i].szName, c->items[i].c_str(), sizeof(t[i].szName) - 1);
                    }
                    return MMSYSERR_NOERROR;
                }
                auto* v = static_cast<uint32_t*>(d->paDetails);
                // A plain control has cMultipleItems 0 but still one value, so at least one is
                // transferred. The channel count is not looked at.
                const uint32_t n = std::max<uint32_t>(d->cMultipleItems, 1);
                for (uint32_t i = 0; i < n && i < c->values.size(); ++i)
                    v[i] = c->values[i];
                return MMSYSERR_NOERROR;
            },
            [](HMIXER, const MIXERCONTROLDETAILS* d, uint32_t) -> MMRESULT {
                ScriptedMixer* x = Current();
                ScriptedControl* c = x->Find(d->dwControlID);
                if (!c)
                    return MIXERR_INVALCONTROL;
                const auto* v = static_cast<const uint32_t*>(d->paDetails);
                const uint32_t n = std::max<uint32_t>(d->cMultipleItems, 1);
                // Takes the smaller of the two counts: a volume with one stored value keeps one, a
                // selector with two items keeps both. A shorter write also shortens the stored
                // list.
                std::vector<uint32_t> values(v, v + std::min<size_t>(n, c->values.size()));
                c->values = values;
                // Unlike ChangeFromOutside(), a write by the program is logged but sends no
                // notification; a test that needs one must cause it itself.
                x->writes.push_back({d->dwControlID, values});
                return MMSYSERR_NOERROR;
            },
        };
        return calls;
    }
};

// A card as sound cards are: speakers with master volume and mute, and the sources wave output
// and CD; a recording destination with a selector over microphone and line input.
namespace card {
// The IDs differ across all lines, as Find() needs, and none is 0.
constexpr uint32_t Master = 1, MasterMute = 2, Bass = 3, Eq = 4;
constexpr uint32_t WaveVol = 10, WaveMute = 11, CdVol = 12, CdMute = 13;
constexpr uint32_t Mux = 20, MicVol = 21, LineVol = 22;
}  // namespace card

// Replaces the destinations and returns the same object; the write log and the failure settings
// stay as they are. The five volumes all start at different values, so a test can tell whether
// each one was put back.
inline ScriptedMixer& UsualCard(ScriptedMixer& m)
{
    using namespace card;
    ScriptedLine speakers{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", true,
                          {{Master, MIXERCONTROL_CONTROLTYPE_VOLUME, {}, {40000}},
                           {MasterMute, MIXERCONTROL_CONTROLTYPE_MUTE, {}, {1}},
                           {Bass, MIXERCONTROL_CONTROLTYPE_BASS, {}, {1000}},
                           {Eq, MIXERCONTROL_CONTROLTYPE_EQUALIZER, {}, {7}}},
                          {}};
    // The order fixes the indices: wave output is source 0 and CD source 1 of destination 0, with
    // line IDs 0x100001 and 0x100002. The wave output starts muted and the CD does not.
    speakers.sources = {
        {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Wave", true,
         {{WaveVol, MIXERCONTROL_CONTROLTYPE_VOLUME, {}, {30000}}, {WaveMute, MIXERCONTROL_CONTROLTYPE_MUTE, {}, {1}}}, {}},
        {MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, "CD", true,
         {{CdVol, MIXERCONTROL_CONTROLTYPE_VOLUME, {}, {50000}}, {CdMute, MIXERCONTROL_CONTROLTYPE_MUTE, {}, {0}}}, {}},
    };
    // The selector's items are named and ordered like the sources below; {1, 0} starts with the
    // microphone chosen.
    ScriptedLine recording{MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording", true,
                           {{Mux, MIXERCONTROL_CONTROLTYPE_MUX, {"Microphone", "Line In"}, {1, 0}}},
                           {}};
    recording.sources = {
        {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", true,
         {{MicVol, MIXERCONTROL_CONTROLTYPE_VOLUME, {}, {60000}}}, {}},
        {MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In", true, {{LineVol, MIXERCONTROL_CONTROLTYPE_VOLUME, {}, {20000}}}, {}},
    };
    // Speakers become destination 0 and recording destination 1. The lines are copied, so later
    // changes have to go through m.
    m.destinations = {speakers, recording};
    return m;
}
