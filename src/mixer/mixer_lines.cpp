// The mixer device, its lines and controls: built from the platform's line and control queries,
// read and written through its control details, and put back at the end.
#include "mixer/mixer_lines.h"

#include <algorithm>
#include <cstring>

TsrcCtr::TsrcCtr(const MixerCalls& calls, HMIXER mixer, const MIXERCONTROLA& control)
    : calls_(&calls), mixer_(mixer), control_(control),
      itemCount_(std::min(control.cMultipleItems, kMixerMaxEntries))
{
    ReadState();
}

TsrcCtr::~TsrcCtr()
{
    RestoreSavedState();
}

MIXERCONTROLDETAILS TsrcCtr::Details(uint32_t multipleItems, uint32_t size, void* data) const
{
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof(MIXERCONTROLDETAILS);
    d.dwControlID = control_.dwControlID;
    d.cChannels = 1;  // one value for all channels
    d.cMultipleItems = multipleItems;
    d.cbDetails = size;
    d.paDetails = data;
    return d;
}

void TsrcCtr::ReadState()
{
    if (itemCount_ == 0) {
        std::array<uint32_t, kMixerMaxEntries> v{};
        if (ReadRaw(v))
            value_ = v[0];
        return;
    }
    std::array<uint32_t, kMixerMaxEntries> items{};
    MIXERCONTROLDETAILS d = Details(itemCount_, sizeof(uint32_t), items.data());
    if (calls_->getControlDetails(mixer_, &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) ==
        MMSYSERR_NOERROR) {
        currentItems_ = items;
        savedItems_ = items;
    }
    std::array<MIXERCONTROLDETAILS_LISTTEXTA, kMixerMaxEntries> texts{};
    MIXERCONTROLDETAILS t = Details(itemCount_, sizeof(MIXERCONTROLDETAILS_LISTTEXTA), texts.data());
    if (calls_->getControlDetails(mixer_, &t, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_LISTTEXT) ==
        MMSYSERR_NOERROR) {
        listTexts_ = texts;
        for (uint32_t i = 0; i < itemCount_; ++i) {
            // The name is cut to 16 characters and need not be terminated within its field.
            const char* name = listTexts_[i].szName;
            itemNames_[i].assign(name, strnlen(name, sizeof(listTexts_[i].szName)));
            if (itemNames_[i].size() > 16)
                itemNames_[i].resize(16);
        }
    }
}

bool TsrcCtr::ReadRaw(std::array<uint32_t, kMixerMaxEntries>& values) const
{
    // A selector reports one value per item; room for all of them whatever the control is.
    values.fill(0);
    MIXERCONTROLDETAILS d = Details(itemCount_, sizeof(uint32_t), values.data());
    return calls_->getControlDetails(mixer_, &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

uint32_t TsrcCtr::ReadValue()
{
    std::array<uint32_t, kMixerMaxEntries> v{};
    if (!ReadRaw(v))
        return 0;
    return v[0] & 0xFFFFu;
}

MMRESULT TsrcCtr::SetValue(uint32_t v)
{
    // The user's mixer is only written where it must change: an unneeded write would still
    // count as the program's change and notify every mixer program.
    std::array<uint32_t, kMixerMaxEntries> now{};
    if (ReadRaw(now) && now[0] == v)
        return MMSYSERR_NOERROR;
    std::array<uint32_t, kMixerMaxEntries> values{};
    values.fill(v);
    MIXERCONTROLDETAILS d = Details(itemCount_, sizeof(uint32_t), values.data());
    const MMRESULT r = calls_->setControlDetails(mixer_, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
    if (r == MMSYSERR_NOERROR) {
        written_ = true;
        lastWritten_ = values;
    }
    return r;
}

void TsrcCtr::SelectItem(uint32_t n)
{
    if (itemCount_ == 0)
        return;
    currentItems_.fill(0);
    if (n < itemCount_)
        currentItems_[n] = 1;
    std::array<uint32_t, kMixerMaxEntries> now{};
    if (ReadRaw(now) && std::equal(now.begin(), now.begin() + itemCount_, currentItems_.begin()))
        return;
    MIXERCONTROLDETAILS d = Details(itemCount_, sizeof(uint32_t), currentItems_.data());
    if (calls_->setControlDetails(mixer_, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
        MMSYSERR_NOERROR) {
        written_ = true;
        lastWritten_ = currentItems_;
    }
}

void TsrcCtr::RestoreSavedState()
{
    // Only what this program wrote goes back, and only while the mixer still holds the
    // program's own value: a change the user made meanwhile in another mixer program stays.
    if (!written_)
        return;
    const uint32_t n = std::max<uint32_t>(itemCount_, 1);
    std::array<uint32_t, kMixerMaxEntries> now{};
    if (!ReadRaw(now) || !std::equal(now.begin(), now.begin() + n, lastWritten_.begin()))
        return;
    std::array<uint32_t, kMixerMaxEntries> saved{};
    if (itemCount_ == 0) {
        if (value_ < 0)
            return;  // never read: nothing known to put back
        saved.fill(static_cast<uint32_t>(value_));
    } else {
        saved = savedItems_;
    }
    if (std::equal(now.begin(), now.begin() + n, saved.begin()))
        return;
    MIXERCONTROLDETAILS d = Details(itemCount_, sizeof(uint32_t), saved.data());
    calls_->setControlDetails(mixer_, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
}

Tumixerline::Tumixerline(const MixerCalls& calls, HMIXER mixer, const MIXERLINEA& line) : line_(line)
{
    const uint32_t n = std::min(line.cControls, kMixerMaxEntries);
    if (n > 0) {
        std::array<MIXERCONTROLA, kMixerMaxEntries> records{};
        for (MIXERCONTROLA& c : records)
            c.cbStruct = sizeof(MIXERCONTROLA);
        MIXERLINECONTROLSA query{};
        query.cbStruct = sizeof(MIXERLINECONTROLSA);
        query.dwLineID = line.dwLineID;
        query.cControls = n;
        query.cbmxctrl = sizeof(MIXERCONTROLA);
        query.pamxctrl = records.data();
        if (calls.getLineControls(mixer, &query, MIXER_GETLINECONTROLSF_ALL) == MMSYSERR_NOERROR) {
            for (uint32_t i = 0; i < n; ++i)
                controls_[i] = std::make_unique<TsrcCtr>(calls, mixer, records[i]);
            controlCount_ = n;
        }
    }
    // A source line has no sources of its own.
    if (line.fdwLine & MIXERLINE_LINEF_SOURCE)
        return;
    sourceCount_ = std::min(line.cConnections, kMixerMaxEntries);
    for (uint32_t i = 0; i < sourceCount_; ++i) {
        MIXERLINEA source{};
        source.cbStruct = sizeof(MIXERLINEA);
        source.dwDestination = line.dwDestination;
        source.dwSource = i;
        if (calls.getLineInfo(mixer, &source, MIXER_GETLINEINFOF_SOURCE) == MMSYSERR_NOERROR)
            sources_[i] = std::make_unique<Tumixerline>(calls, mixer, source);
    }
}

Tumixer::Tumixer(const MixerCalls& calls, QObject* callbackWindow) : calls_(&calls)
{
    if (calls.open(&mixer_, 0, callbackWindow, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
        mixer_ = nullptr;
        return;
    }
    MIXERCAPSA caps{};
    if (calls.getDevCaps(0, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
        return;
    for (uint32_t d = 0; d < caps.cDestinations; ++d) {
        MIXERLINEA line{};
        line.cbStruct = sizeof(MIXERLINEA);
        line.dwDestination = d;
        line.dwSource = 0;
        if (calls.getLineInfo(mixer_, &line, MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR)
            continue;
        // A later destination of a kind replaces an earlier one.
        if ((line.fdwLine & MIXERLINE_LINEF_ACTIVE) && line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
            speakers_ = std::make_unique<Tumixerline>(calls, mixer_, line);
        else if (line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN)
            recording_ = std::make_unique<Tumixerline>(calls, mixer_, line);
    }
}

Tumixer::~Tumixer()
{
    speakers_.reset();
    recording_.reset();
    if (mixer_ != nullptr)
        calls_->close(mixer_);
}
