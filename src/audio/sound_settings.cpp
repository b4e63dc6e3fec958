// The per-device sound settings: section SDSOUND of the configuration file.
#include "audio/sound_layer_state.h"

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

using namespace soundlayer;


namespace {

// The keys of one device. A key that is absent falls back to the one of the card's bare name:
// files written while both directions of a card carried that name kept one set of keys under
// it (the DC offsets the input's, the formats those of the output, which was written last).
class DeviceKeys {
public:
    // Keeps a reference to the reader, which must therefore outlive this object;
    // LoadDeviceSettings holds both as locals, the reader declared first.
    DeviceKeys(const ProfileReader& r, const std::string& deviceName, bool input)
        : r_(r), key_(DeviceKeyBase(deviceName))
    {
        // Without a card name formerKey_ stays empty, and an absent key then goes straight to the
        // default.
        const std::string card = CardNameOfDevice(deviceName, input);
        if (!card.empty())
            formerKey_ = DeviceKeyBase(card);
    }

    std::string Text(const char* suffix, std::string_view defaultValue) const
    {
        // The lookup runs backwards: the value under the card's name, or the default, is fetched
        // first and then serves as the default for the device's own key. With key_ "Card_In" and
        // formerKey_ "Card", a stored "Cardsf=48000" is used only while "Card_Insf" is absent.
        const std::string fallback =
            formerKey_.empty() ? std::string(defaultValue) : r_.Text(formerKey_ + suffix, defaultValue);
        return r_.Text(key_ + suffix, fallback);
    }
    // The default stands in for an absent key only. Text that is no integer comes back as an empty
    // optional, which each caller must settle itself.
    std::optional<int32_t> Integer(const char* suffix, std::string_view defaultValue) const
    {
        return ParseProfileInteger(Text(suffix, defaultValue));
    }

private:
    const ProfileReader& r_;
    std::string key_, formerKey_;
};

}  // namespace

// Does nothing for a number outside the records or a kind other than 'I' and 'O'. A device without
// a name keeps the record it has.
void LoadDeviceSettings(char kind, int i)
{
    if (i < 0 || i >= DeviceRecordCount)
        return;
    Layer& l = L();
    const ProfileReader r(SoundConfigFile(), SoundSection, SoundReadBuffer);
    if (kind == 'I') {
        DeviceFormat& in = l.in[static_cast<std::size_t>(i)];
        const std::string inName = DeviceName('I', i);
        if (!inName.empty()) {
            const DeviceKeys k(r, inName, true);
            // The acceptance functions guard the record: a stored depth of 12 becomes 16 without
            // swap, a stored rate of 0 becomes 44100.
            const StoredBits bits = AcceptedStoredBits(k.Integer("db", "16"));
            const int32_t rate = AcceptedStoredRate(k.Integer("sf", "44100"), 44100);
            SetInFormat(i, inName, rate, 2, bits.bits, bits.swap);
            in.userRate = AcceptedStoredRate(k.Integer("usf", "55200"), 55200);
            // An offset that cannot be parsed counts as 0, so a damaged entry shifts no samples.
            in.dcLeft = ParseProfileSingle(k.Text("DCoL", "0")).value_or(0.0f);
            in.dcRight = ParseProfileSingle(k.Text("DCoR", "0")).value_or(0.0f);
            in.dcAuto = k.Integer("DCoAuto", "0").value_or(0) != 0;
        }
    } else if (kind == 'O') {
        DeviceFormat& out = l.out[static_cast<std::size_t>(i)];
        const std::string outName = DeviceName('O', i);
        if (!outName.empty()) {
            const DeviceKeys k(r, outName, false);
            const StoredBits bits = AcceptedStoredBits(k.Integer("db", "16"));
            const int32_t rate = AcceptedStoredRate(k.Integer("sf", "44100"), 44100);
            SetOutFormat(i, outName, rate, 2, bits.bits, bits.swap);
            out.userRate = AcceptedStoredRate(k.Integer("usf", "55200"), 55200);
        }
    }
}

void LoadSoundSettings()
{
    Layer& l = L();
    const ProfileReader r(SoundConfigFile(), SoundSection, SoundReadBuffer);
    // An absent key gives 32768, not the current size; the current size stays only when the stored
    // value is unreadable or out of range. StartSoundSystem calls this after CreateBuffers, so a
    // changed size reaches the playback buffers when they are next created.
    l.sineBufferBytes = AcceptedSineBufferBytes(r.Integer("SINWAVERAM2", "32768"), l.sineBufferBytes);
    for (int i = 0; i < DeviceRecordCount; ++i) {
        LoadDeviceSettings('I', i);
        LoadDeviceSettings('O', i);
    }
}

namespace {
// Lasts for the whole run and is not part of the Layer record, so stopping and restarting the
// sound system leaves it as set.
bool settingsReadOnly = false;
}  // namespace

void SetSoundSettingsReadOnly(bool readOnly)
{
    settingsReadOnly = readOnly;
}

void SaveSoundSettings()
{
    // Returns before the batch and the writer exist, so nothing here reaches the file.
    if (settingsReadOnly)
        return;
    Layer& l = L();
    const std::string& file = SoundConfigFile();
    // Declared ahead of the writer and alive until the function returns, so it spans all the
    // writes below.
    ProfileWriteBatch batch(file);
    const ProfileWriter w(file, SoundSection);
    w.Integer("SINWAVERAM2", l.sineBufferBytes);
    for (int i = 0; i < DeviceRecordCount; ++i) {
        const DeviceFormat& in = l.in[static_cast<std::size_t>(i)];
        const std::string inName = DeviceName('I', i);
        if (!inName.empty()) {
            // Values go under the device's own key, never the card's bare name. After one save the
            // device's own keys are found first, and the fallback in DeviceKeys no longer decides.
            const std::string key = DeviceKeyBase(inName);
            // The container depth is written: 32 bits with swap is stored as 1032, which
            // AcceptedStoredBits turns back into 32 with swap.
            w.Integer(key + "db", EncodeStoredBits(in.wfx.wBitsPerSample, in.swapChannels));
            w.Integer(key + "sf", in.wfx.nSamplesPerSec);
            w.Integer(key + "usf", in.userRate);
            w.Decimal(key + "DCoL", in.dcLeft, 6);
            w.Decimal(key + "DCoR", in.dcRight, 6);
            w.Integer(key + "DCoAuto", in.dcAuto ? 1 : 0);
        }
        const DeviceFormat& out = l.out[static_cast<std::size_t>(i)];
        const std::string outName = DeviceName('O', i);
        // A record whose device has no name writes nothing, so a device that is absent now does
        // not have its stored keys overwritten.
        if (!outName.empty()) {
            const std::string key = DeviceKeyBase(outName);
            w.Integer(key + "db", EncodeStoredBits(out.wfx.wBitsPerSample, out.swapChannels));
            w.Integer(key + "sf", out.wfx.nSamplesPerSec);
            w.Integer(key + "usf", out.userRate);
        }
    }
}

// The size CreateBuffers will use next; PlaybackBufferBytes tells what an existing buffer holds.
int32_t SineBufferBytes()
{
    return L().sineBufferBytes;
}
