// The inside of the mixer calls: what a mixer backend (the virtual card's mixer, ALSA's simple
// mixer of a card) offers. The records, handles, call checks, notifications and the restore at
// close are common and live in mixer.cpp; a backend only describes its lines and moves values.
#pragma once

#include "platform/mixer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One control of a line. Values travel as one 32-bit value per item: a VOLUME (0..65535) or a
// MUTE (0 or 1) has one, a MUX one per item (1 for the selected item, 0 for the others).
struct MixerControlLayout {
    uint32_t id = 0;  // unique in the mixer and stable while the card's elements stay as they are
    uint32_t type = 0;
    std::string shortName;
    std::string name;
    std::vector<std::string> items;  // a MUX's item names (its list texts)
    std::vector<uint32_t> itemComponentTypes;  // per item, 0 when unknown
    uint32_t minimum = 0;
    uint32_t maximum = 65535;
    uint32_t steps = 0;
};

struct MixerLineLayout {
    uint32_t componentType = 0;
    std::string shortName;
    std::string name;
    uint32_t channels = 2;
    bool active = true;
    std::vector<MixerControlLayout> controls;
    std::vector<MixerLineLayout> sources;  // only on destinations
};

class MixerBackend {
public:
    virtual ~MixerBackend() = default;
    // The mixer's name (MIXERCAPSA.szPname, at most 31 characters are kept).
    virtual std::string Name() const = 0;
    // The destinations with their sources; fixed while the backend lives.
    virtual const std::vector<MixerLineLayout>& Destinations() const = 0;
    // The current values of control id (one per item of a MUX, else one).
    virtual MMRESULT Read(uint32_t id, std::vector<uint32_t>& values) = 0;
    // Sets control id; values holds as many entries as Read gives, already checked.
    virtual MMRESULT Write(uint32_t id, const std::vector<uint32_t>& values) = 0;
    // Descriptors that become readable when a control changed (by this or another program).
    virtual std::vector<int> ChangeDescriptors() = 0;
    // Called on the interface thread when one of them is readable: consumes what is pending and
    // returns the IDs of the controls whose value changed since the last call.
    virtual std::vector<uint32_t> TakeChanges() = 0;
    // True once the mixer is gone (its card removed): its descriptors are no longer watched.
    virtual bool Lost() const { return false; }
    // The control's exact state, kept at the program's first touch and put back by the restore:
    // a card keeps per channel what the one 0..65535 value sums up. By default the values.
    virtual std::vector<long> Exact(uint32_t id)
    {
        std::vector<uint32_t> v;
        if (Read(id, v) != MMSYSERR_NOERROR)
            return {};
        return {v.begin(), v.end()};
    }
    virtual MMRESULT WriteExact(uint32_t id, const std::vector<long>& exact)
    {
        return Write(id, std::vector<uint32_t>(exact.begin(), exact.end()));
    }
};

// The virtual card's mixer (virtual_card_mixer.cpp).
std::unique_ptr<MixerBackend> MakeVirtualCardMixer();
// ALSA's simple mixer of the control device ctl ("hw:1", "default"); null with code set to the
// reason when it cannot be opened or has nothing the program can use (alsa_mixer.cpp).
std::unique_ptr<MixerBackend> MakeAlsaMixer(const std::string& ctl, MMRESULT& code);
