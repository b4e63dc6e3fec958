// The mixer device as the program sees it: one mixer (Tumixer) with its speakers and recording
// destinations (Tumixerline), their source lines and the controls of every line (TsrcCtr). Each
// control keeps the state it found, and at destruction puts back what the program changed.
#pragma once

#include "mixer/mixer_calls.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// At most this many sources per line, controls per line and items per selector are handled.
constexpr uint32_t kMixerMaxEntries = 16;

// One mixer control.
class TsrcCtr {
public:
    TsrcCtr(const MixerCalls& calls, HMIXER mixer, const MIXERCONTROLA& control);
    // Writes the saved state back where this program changed the control and nobody has
    // changed it since (see RestoreSavedState).
    ~TsrcCtr();
    TsrcCtr(const TsrcCtr&) = delete;
    TsrcCtr& operator=(const TsrcCtr&) = delete;

    // Reads the value (single-value control) or the item states and their names (selector).
    void ReadState();
    // The low 16 bits of the value now in the mixer; 0 when the read fails.
    uint32_t ReadValue();
    // False when the mixer does not answer (a card removed, a sound server gone).
    bool Answers() const
    {
        std::array<uint32_t, kMixerMaxEntries> v{};
        return ReadRaw(v);
    }
    // Writes v; a value the control already has is not written again.
    MMRESULT SetValue(uint32_t v);
    MMRESULT SetBoolean(bool b) { return SetValue(b ? 1u : 0u); }
    // Makes item n the only selected one; nothing is written when it already is.
    void SelectItem(uint32_t n);

    const MIXERCONTROLA& Control() const { return control_; }
    uint32_t Id() const { return control_.dwControlID; }
    uint32_t Type() const { return control_.dwControlType; }
    bool IsSelector() const
    {
        return Type() == MIXERCONTROL_CONTROLTYPE_MUX || Type() == MIXERCONTROL_CONTROLTYPE_MIXER;
    }
    // -1 until read.
    int64_t Value() const { return value_; }
    uint32_t ItemCount() const { return itemCount_; }
    const std::array<uint32_t, kMixerMaxEntries>& SavedItems() const { return savedItems_; }
    const std::array<uint32_t, kMixerMaxEntries>& CurrentItems() const { return currentItems_; }
    const std::string& ItemName(uint32_t i) const { return itemNames_[i % kMixerMaxEntries]; }

private:
    MIXERCONTROLDETAILS Details(uint32_t multipleItems, uint32_t size, void* data) const;
    // The raw value(s) in the mixer now; false when the read fails.
    bool ReadRaw(std::array<uint32_t, kMixerMaxEntries>& values) const;
    void RestoreSavedState();

    const MixerCalls* calls_;
    HMIXER mixer_;
    MIXERCONTROLA control_;
    int64_t value_ = -1;
    uint32_t itemCount_ = 0;
    std::array<uint32_t, kMixerMaxEntries> savedItems_{};
    std::array<uint32_t, kMixerMaxEntries> currentItems_{};
    std::array<MIXERCONTROLDETAILS_LISTTEXTA, kMixerMaxEntries> listTexts_{};
    std::array<std::string, kMixerMaxEntries> itemNames_;
    // What this program last wrote, so that the restore leaves a later change of another
    // program alone.
    bool written_ = false;
    std::array<uint32_t, kMixerMaxEntries> lastWritten_{};
};

// One destination or source line with its controls and (a destination) its sources.
class Tumixerline {
public:
    Tumixerline(const MixerCalls& calls, HMIXER mixer, const MIXERLINEA& line);
    Tumixerline(const Tumixerline&) = delete;
    Tumixerline& operator=(const Tumixerline&) = delete;

    const MIXERLINEA& Line() const { return line_; }
    uint32_t ComponentType() const { return line_.dwComponentType; }
    // Sources by source number; a source whose query failed is null.
    uint32_t SourceCount() const { return sourceCount_; }
    Tumixerline* Source(uint32_t i) const { return i < sourceCount_ ? sources_[i].get() : nullptr; }
    uint32_t ControlCount() const { return controlCount_; }
    TsrcCtr* Control(uint32_t i) const { return i < controlCount_ ? controls_[i].get() : nullptr; }

private:
    MIXERLINEA line_;
    uint32_t sourceCount_ = 0;
    uint32_t controlCount_ = 0;
    // Controls before sources: sources are destroyed first, like the platform's order of build.
    std::array<std::unique_ptr<TsrcCtr>, kMixerMaxEntries> controls_;
    std::array<std::unique_ptr<Tumixerline>, kMixerMaxEntries> sources_;
};

// Mixer device 0 with the two destinations the program uses.
class Tumixer {
public:
    // callbackWindow receives the mixer's change messages.
    Tumixer(const MixerCalls& calls, QObject* callbackWindow);
    // Destroys both lines (their controls put back what the program changed), then closes.
    ~Tumixer();
    Tumixer(const Tumixer&) = delete;
    Tumixer& operator=(const Tumixer&) = delete;

    HMIXER Handle() const { return mixer_; }
    Tumixerline* SpeakersLine() const { return speakers_.get(); }
    Tumixerline* RecordingLine() const { return recording_.get(); }

private:
    const MixerCalls* calls_;
    HMIXER mixer_ = nullptr;
    std::unique_ptr<Tumixerline> speakers_;
    std::unique_ptr<Tumixerline> recording_;
};
