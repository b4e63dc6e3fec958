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


void LoadSoundSettings()
{
    Layer& l = L();
    const ProfileReader r(SoundConfigFile(), SoundSection, SoundReadBuffer);
    l.sineBufferBytes = AcceptedSineBufferBytes(r.Integer("SINWAVERAM2", "32768"), l.sineBufferBytes);
    for (int i = 0; i < DeviceRecordCount; ++i) {
        DeviceFormat& in = l.in[static_cast<std::size_t>(i)];
        const std::string inName = DeviceName('I', i);
        if (!inName.empty()) {
            const std::string key = DeviceKeyBase(inName);
            const StoredBits bits = DecodeStoredBits(r.Integer(key + "db", "16"));
            const int32_t rate = r.IntegerOr(key + "sf", "44100", 44100);
            SetInFormat(i, inName, rate, 2, bits.bits, bits.swap);
            in.userRate = r.IntegerOr(key + "usf", "55200", 55200);
            in.dcLeft = static_cast<float>(r.DecimalOr(key + "DCoL", "0", 0.0));
            in.dcRight = static_cast<float>(r.DecimalOr(key + "DCoR", "0", 0.0));
            in.dcAuto = r.IntegerOr(key + "DCoAuto", "0", 0) != 0;
        }
        DeviceFormat& out = l.out[static_cast<std::size_t>(i)];
        const std::string outName = DeviceName('O', i);
        if (!outName.empty()) {
            const std::string key = DeviceKeyBase(outName);
            const StoredBits bits = DecodeStoredBits(r.Integer(key + "db", "16"));
            const int32_t rate = r.IntegerOr(key + "sf", "44100", 44100);
            SetOutFormat(i, outName, rate, 2, bits.bits, bits.swap);
            out.userRate = r.IntegerOr(key + "usf", "55200", 55200);
        }
    }
}

void SaveSoundSettings()
{
    Layer& l = L();
    const std::string& file = SoundConfigFile();
    ProfileWriteBatch batch(file);
    const ProfileWriter w(file, SoundSection);
    w.Integer("SINWAVERAM2", l.sineBufferBytes);
    for (int i = 0; i < DeviceRecordCount; ++i) {
        const DeviceFormat& in = l.in[static_cast<std::size_t>(i)];
        const std::string inName = DeviceName('I', i);
        if (!inName.empty()) {
            const std::string key = DeviceKeyBase(inName);
            w.Integer(key + "db", EncodeStoredBits(in.wfx.wBitsPerSample, in.swapChannels));
            w.Integer(key + "sf", in.wfx.nSamplesPerSec);
            w.Integer(key + "usf", in.userRate);
            w.Decimal(key + "DCoL", in.dcLeft, 6);
            w.Decimal(key + "DCoR", in.dcRight, 6);
            w.Integer(key + "DCoAuto", in.dcAuto ? 1 : 0);
        }
        const DeviceFormat& out = l.out[static_cast<std::size_t>(i)];
        const std::string outName = DeviceName('O', i);
        if (!outName.empty()) {
            const std::string key = DeviceKeyBase(outName);
            w.Integer(key + "db", EncodeStoredBits(out.wfx.wBitsPerSample, out.swapChannels));
            w.Integer(key + "sf", out.wfx.nSamplesPerSec);
            w.Integer(key + "usf", out.userRate);
        }
    }
}

int32_t SineBufferBytes()
{
    return L().sineBufferBytes;
}
