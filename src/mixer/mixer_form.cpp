// The hidden mixer form: the mixer's change messages and the operations on its two lines.
#include "mixer/mixer_form.h"

#include "platform/messages.h"

namespace {

// Only the exact volume type counts: fader, bass and treble controls have types of their own and
// are not matched.
bool IsVolume(const TsrcCtr* c)
{
    return c != nullptr && c->Type() == MIXERCONTROL_CONTROLTYPE_VOLUME;
}

bool IsMute(const TsrcCtr* c)
{
    return c != nullptr && c->Type() == MIXERCONTROL_CONTROLTYPE_MUTE;
}

// Calls f for every control of line.
template <typename F>
void ForEachControl(const Tumixerline* line, F f)
{
    // Callers pass the mixer's lines unchecked, so a missing line simply means no visits.
    if (line == nullptr)
        return;
    for (uint32_t i = 0; i < line->ControlCount(); ++i)
        if (TsrcCtr* c = line->Control(i))
            f(*c);
}

// Calls f for every source of line with its source number.
template <typename F>
void ForEachSource(const Tumixerline* line, F f)
{
    if (line == nullptr)
        return;
    // A source whose query failed leaves an empty slot, so i stays the mixer's own source number
    // and is no count of the sources visited.
    for (uint32_t i = 0; i < line->SourceCount(); ++i)
        if (Tumixerline* s = line->Source(i))
            f(*s, i);
}

}  // namespace

Tmixu::Tmixu(const MixerCalls& calls, QWidget* parent) : QWidget(parent), calls_(&calls)
{
    setObjectName(QStringLiteral("mixu"));
    mixer_ = std::make_unique<Tumixer>(*calls_, this);
}

Tmixu::~Tmixu()
{
    // Done while this window still exists, because it is the mixer's callback window.
    mixer_.reset();
}

void Tmixu::Reopen()
{
    // The old mixer must go first: assigning directly would build the new one while the program's
    // values are still set, and it would save those as the state to put back.
    mixer_.reset();
    mixer_ = std::make_unique<Tumixer>(*calls_, this);
}

Tmixu::RecordSourceList Tmixu::GetRecordSourceList() const
{
    RecordSourceList list;
    ForEachControl(mixer_->RecordingLine(), [&list](TsrcCtr& c) {
        if (!c.IsSelector())
            return;
        // With several selectors the last one decides.
        list = RecordSourceList();
        for (uint32_t i = 0; i < c.ItemCount(); ++i)
            list.names << QString::fromLocal8Bit(c.ItemName(i).c_str());
        // These are the values cached by the last ReadState or SelectItem, not a fresh query; 0,
        // 1, 1 gives selected 1.
        for (uint32_t i = 0; i < c.ItemCount(); ++i)
            if (c.CurrentItems()[i] == 1) {
                list.selected = static_cast<int>(i);
                break;
            }
    });
    return list;
}

void Tmixu::WatchSource(int n)
{
    // The mask has 32 bits and a shift outside 0..31 is undefined, so other numbers are ignored;
    // source 3 sets 0x8.
    if (n >= 0 && n < 32)
        watchMask_ |= 1u << n;
}

int Tmixu::SelectRecordSource(int n)
{
    bool selector = false;
    ForEachControl(mixer_->RecordingLine(), [&](TsrcCtr& c) {
        if (!c.IsSelector())
            return;
        selector = true;
        // A negative n turns into a huge index, which SelectItem treats as out of range and clears
        // every item.
        c.SelectItem(static_cast<uint32_t>(n));
    });
    return selector ? n : -1;
}

int Tmixu::FindLineInSource() const
{
    int found = -1;
    ForEachSource(mixer_->RecordingLine(), [&found](Tumixerline& s, uint32_t i) {
        // The walk cannot stop early, so the test on found keeps the first match.
        if (found < 0 && s.ComponentType() == MIXERLINE_COMPONENTTYPE_SRC_LINE)
            found = static_cast<int>(i);
    });
    return found;
}

void Tmixu::SetRecordVolume(uint32_t v, int n)
{
    // An n that matches no source, such as -1, turns all recording volumes down to 0.
    ForEachSource(mixer_->RecordingLine(), [v, n](Tumixerline& s, uint32_t i) {
        ForEachControl(&s, [&](TsrcCtr& c) {
            if (IsVolume(&c))
                c.SetValue(static_cast<int>(i) == n ? v : 0);
        });
    });
}

void Tmixu::SetMasterVolume(uint32_t v)
{
    ForEachControl(mixer_->SpeakersLine(), [v](TsrcCtr& c) {
        if (IsVolume(&c))
            c.SetValue(v);
    });
}

uint32_t Tmixu::GetMasterVolume() const
{
    // With several volume controls the last one is read, straight from the device.
    TsrcCtr* last = nullptr;
    ForEachControl(mixer_->SpeakersLine(), [&last](TsrcCtr& c) {
        if (IsVolume(&c))
            last = &c;
    });
    return last ? last->ReadValue() : 0;
}

void Tmixu::PreparePlaybackMixer(uint32_t v)
{
    SetMasterVolume(v);
    // Volume controls fall to the default case and keep the v just set; 0x8000 is the middle of
    // 0..65535, and mute 0 means sounding.
    ForEachControl(mixer_->SpeakersLine(), [](TsrcCtr& c) {
        switch (c.Type()) {
        case MIXERCONTROL_CONTROLTYPE_FADER:
        case MIXERCONTROL_CONTROLTYPE_TREBLE:
        case MIXERCONTROL_CONTROLTYPE_BASS: c.SetValue(0x8000); break;
        case MIXERCONTROL_CONTROLTYPE_MUTE: c.SetValue(0); break;
        default: break;
        }
    });
    // The wave output goes straight to full level and unmuted: turning it down and up again
    // first would only be an audible dip and two needless writes into the user's mixer.
    ForEachSource(mixer_->SpeakersLine(), [](Tumixerline& s, uint32_t) {
        const bool wave = s.ComponentType() == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
        ForEachControl(&s, [wave](TsrcCtr& c) {
            if (IsVolume(&c))
                c.SetValue(wave ? 0xFFFFu : 0u);
            else if (IsMute(&c))
                c.SetValue(wave ? 0u : 1u);
        });
    });
}

void Tmixu::customEvent(QEvent* e)
{
    ProgramMessageEvent* m = AsProgramMessage(e);
    if (m == nullptr) {
        QWidget::customEvent(e);
        return;
    }
    switch (m->message) {
    case MM_MIXM_LINE_CHANGE:
        // The lines are not rebuilt while the program runs.
        ++lineChanges_;
        m->handled = true;
        break;
    // Reopen can leave such messages behind; a wParam of 0 names no mixer and is accepted. A stale
    // message is still marked handled, so it goes no further.
    case MM_MIXM_CONTROL_CHANGE:
        // A message queued for a mixer since closed names a control of the old handle.
        if (reinterpret_cast<HMIXER>(m->wParam) == mixer_->Handle() || m->wParam == 0)
            ControlChanged(static_cast<uint32_t>(m->lParam));
        m->handled = true;
        break;
    default: QWidget::customEvent(e); break;
    }
}

void Tmixu::ControlChanged(uint32_t controlId)
{
    ForEachControl(mixer_->RecordingLine(), [&](TsrcCtr& c) {
        if (c.IsSelector() && c.Id() == controlId) {
            c.ReadState();
            if (InSelMixChange)
                InSelMixChange();
        }
    });
    ForEachSource(mixer_->RecordingLine(), [&](Tumixerline& s, uint32_t n) {
        if (n >= 32 || !(watchMask_ & (1u << n)))
            return;
        ForEachControl(&s, [&](TsrcCtr& c) {
            // A mixer that no longer answers reports its controls changed: its 0 is not the
            // user's volume and must not become the program's.
            if (IsVolume(&c) && c.Id() == controlId && c.Answers()) {
                c.ReadState();
                if (InVolMixChange)
                    InVolMixChange(&c);
            }
        });
    });
    ForEachControl(mixer_->SpeakersLine(), [&](TsrcCtr& c) {
        if (IsVolume(&c) && c.Id() == controlId && OutMasterVolMixChange && c.Answers())
            OutMasterVolMixChange();
    });
}
