// The sound settings of section SDSOUND: keys made from the device names, the swap convention
// of the bit depth, 24-bit containers, defaults of unreadable and out-of-range values, the
// sine-buffer size, keys of older files, and each direction's format across a restart.
#include "audio/sound_system.h"
#include "audio_fixture.h"
#include "platform/profile.h"
#include "platform/wave_driver.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_files.h"

#include <string>

namespace {

// Drives the sound settings through a real file: a test puts raw strings into section SDSOUND,
// loads, looks at the device records and getters, then saves and reads the strings back. Made-up
// device names, two inputs and two outputs, make the keys predictable without hardware. The
// getters and setters act on the selected devices, while InputRecord and OutputRecord reach a
// device by its number. Records and the sine buffer size outlive a single load, so the order of
// loads within a test matters. The last test leaves this fixture and restarts the sound system on
// the virtual card.
class SoundSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        file_ = QDir(dir_.path()).filePath(QStringLiteral("zvt14a.cfg")).toStdString();
        SetSoundConfigFile(file_);
        OverrideDeviceNames(DeviceNameList{{"Line [USB] In", "Mic 2"}, {"Out A", "Out [2]"}});
        // Chosen after the names are in place, because a number beyond the known devices falls
        // back to device 0.
        SelectInputDevice(0);
        SelectOutputDevice(0);
    }
    // The made-up names are process-wide; dropping them keeps them out of the tests that follow.
    void TearDown() override { OverrideDeviceNames(std::nullopt); }

    void Put(const std::string& key, const std::string& value)
    {
        WritePrivateProfileString("SDSOUND", key, value, file_);
    }
    std::string Stored(const std::string& key)
    {
        // The marker stands in for a missing key, so a test can tell that nothing was written from
        // a value that was.
        return GetPrivateProfileString("SDSOUND", key, "<absent>", 200, file_);
    }

    QTemporaryDir dir_;
    std::string file_;
};

TEST_F(SoundSettingsTest, BitValueAboveThousandSetsTheSwapFlagAndIsWrittenBackTheSame)
{
    // The key is the device name with blanks as underscores and square brackets as round ones,
    // with the suffix joined on directly: "Line [USB] In" and "db" give this one.
    Put("Line_(USB)_Indb", "1016");
    Put("Line_(USB)_Insf", "48000");
    LoadSoundSettings();
    int32_t inBits = 0, outBits = 0, inRate = 0, outRate = 0;
    // Both flags start opposite to what is expected, so a getter that leaves them alone is
    // noticed.
    bool inSwap = false, outSwap = true;
    GetBits(inBits, outBits);
    GetRates(inRate, outRate);
    GetSwap(inSwap, outSwap);
    EXPECT_EQ(inBits, 16);
    EXPECT_TRUE(inSwap);
    EXPECT_EQ(inRate, 48000);
    EXPECT_FALSE(outSwap);
    EXPECT_EQ(InputRecord(0).name, "Line [USB] In");
    // Two channels of 16 bits make 2 * 2 = 4 bytes a frame, and 48000 * 4 = 192000 bytes a second.
    EXPECT_EQ(InputRecord(0).wfx.nBlockAlign, 4);
    EXPECT_EQ(InputRecord(0).wfx.nAvgBytesPerSec, 192000u);
    SaveSoundSettings();
    EXPECT_EQ(Stored("Line_(USB)_Indb"), "1016");
    EXPECT_EQ(Stored("Line_(USB)_Insf"), "48000");
}

TEST_F(SoundSettingsTest, TwentyFourBitsTravelAsThirtyTwo)
{
    LoadSoundSettings();
    SetBits(24, 24);
    int32_t inBits = 0, outBits = 0;
    GetBits(inBits, outBits);
    EXPECT_EQ(inBits, 24);
    EXPECT_EQ(outBits, 24);
    // The record holds the 32-bit container, 2 * 4 = 8 bytes a frame, while GetBits above still
    // answers 24.
    EXPECT_EQ(InputRecord(0).wfx.wBitsPerSample, 32);
    EXPECT_EQ(InputRecord(0).wfx.nBlockAlign, 8);
    SetSwap(false, true);
    SaveSoundSettings();
    // The file keeps the container width, not 24; the swapped output adds the thousand, 1000 + 32
    // = 1032.
    EXPECT_EQ(Stored("Line_(USB)_Indb"), "32");
    EXPECT_EQ(Stored("Out_Adb"), "1032");

    // A stored 24 is read as 32-bit containers too.
    Put("Mic_2db", "24");
    LoadSoundSettings();
    EXPECT_EQ(InputRecord(1).wfx.wBitsPerSample, 32);
}

TEST_F(SoundSettingsTest, DeviceNumbersBeyondTheDevicesSelectDeviceZero)
{
    // With two devices in each direction 0 and 1 are valid, so 2 is the first number that falls
    // back.
    struct Case {
        int requested, selected;
    } cases[] = {{1, 1}, {7, 0}, {2, 0}, {-1, 0}, {0, 0}};
    for (const Case& c : cases) {
        SelectInputDevice(c.requested);
        EXPECT_EQ(InputDevice(), c.selected) << c.requested;
        SelectOutputDevice(c.requested);
        EXPECT_EQ(OutputDevice(), c.selected) << c.requested;
    }
}

TEST_F(SoundSettingsTest, KeysFollowTheDeviceNamesAndEachDirectionIsReadOnItsOwn)
{
    // One input and two outputs: the second output's settings are read.
    OverrideDeviceNames(DeviceNameList{{"Line [USB] In"}, {"Out A", "Out [2]"}});
    // Output 1 has no input of the same number here, so its keys are found only if outputs are
    // counted on their own.
    Put("Out_(2)db", "8");
    Put("Out_(2)sf", "22050");
    Put("Out_(2)usf", "96000");
    LoadSoundSettings();
    EXPECT_EQ(OutputRecord(1).wfx.wBitsPerSample, 8);
    EXPECT_EQ(OutputRecord(1).wfx.nSamplesPerSec, 22050u);
    EXPECT_EQ(OutputRecord(1).userRate, 96000);
    EXPECT_EQ(OutputRecord(1).name, "Out [2]");

    SaveSoundSettings();
    // A save writes the full set for each present device, also for those that had nothing stored
    // before the load.
    for (const char* key : {"Line_(USB)_Indb", "Line_(USB)_Insf", "Line_(USB)_Inusf", "Line_(USB)_InDCoL",
                            "Line_(USB)_InDCoR", "Line_(USB)_InDCoAuto", "Out_Adb", "Out_Asf", "Out_Ausf",
                            "Out_(2)db", "Out_(2)sf", "Out_(2)usf", "SINWAVERAM2"})
        EXPECT_NE(Stored(key), "<absent>") << key;
    // Output devices have no DC keys; a device that is not there has no keys at all.
    EXPECT_EQ(Stored("Out_ADCoL"), "<absent>");
    // The fixture's second input was named so, but the shorter list at the top of this test
    // replaced it.
    EXPECT_EQ(Stored("Mic_2db"), "<absent>");
}

TEST_F(SoundSettingsTest, UnreadableValuesFallBackToTheDefaults)
{
    Put("Line_(USB)_Indb", "abc");
    Put("Line_(USB)_Insf", "fast");
    Put("Line_(USB)_Inusf", "");
    Put("Line_(USB)_InDCoL", "zz");
    Put("Line_(USB)_InDCoR", "0.0125");
    // A number other than 1 still switches the automatic on; only the unreadable "x" further down
    // reads as off.
    Put("Line_(USB)_InDCoAuto", "2");
    LoadSoundSettings();
    const DeviceFormat r = InputRecord(0);
    EXPECT_EQ(r.wfx.wBitsPerSample, 16);
    EXPECT_FALSE(r.swapChannels);
    EXPECT_EQ(r.wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(r.userRate, 55200);
    EXPECT_EQ(r.dcLeft, 0.0f);
    EXPECT_FLOAT_EQ(r.dcRight, 0.0125f);
    EXPECT_TRUE(r.dcAuto);
    Put("Line_(USB)_InDCoAuto", "x");
    // The record held true from the previous load, so a false here shows that an unreadable value
    // gives the default and does not keep the old state.
    LoadSoundSettings();
    EXPECT_FALSE(InputRecord(0).dcAuto);
}

TEST_F(SoundSettingsTest, DcOffsetsAreWrittenWithSixDecimals)
{
    LoadSoundSettings();
    // These setters take no device number; they change the selected input, whose keys are checked
    // below.
    SetDcLeft(0.0125f);
    SetDcRight(-0.02f);
    SetDcAuto(true);
    SaveSoundSettings();
    EXPECT_EQ(Stored("Line_(USB)_InDCoL"), "0.012500");
    EXPECT_EQ(Stored("Line_(USB)_InDCoR"), "-0.020000");
    EXPECT_EQ(Stored("Line_(USB)_InDCoAuto"), "1");
    SetDcAuto(false);
    SaveSoundSettings();
    EXPECT_EQ(Stored("Line_(USB)_InDCoAuto"), "0");
}

TEST_F(SoundSettingsTest, SineBufferSizeTakesOnlyAcceptedValues)
{
    // Each load starts from what the previous one left.
    struct Step {
        const char* stored;  // nullptr: key absent
        int32_t expected;
    } steps[] = {{nullptr, 32768}, {"4101", 4096}, {"256", 4096}, {"65536", 4096},
                 {"30001", 30000}, {"100", 30000}, {"70000", 30000}, {"abc", 30000}, {"257", 256}};
    for (const Step& s : steps) {
        // No step removes the key again, so the absent case has to come first.
        if (s.stored)
            Put("SINWAVERAM2", s.stored);
        LoadSoundSettings();
        EXPECT_EQ(SineBufferBytes(), s.expected) << (s.stored ? s.stored : "absent");
    }
    SaveSoundSettings();
    // What is saved is the size in use, 256, and not the 257 that was stored.
    EXPECT_EQ(Stored("SINWAVERAM2"), "256");
}

TEST_F(SoundSettingsTest, SettersIgnoreValuesThatAreNotPositive)
{
    LoadSoundSettings();
    SetRates(48000, 22050);
    // Input and output are judged separately: here both are refused, while the next two calls each
    // change one side and leave the other.
    SetRates(0, -5);
    SetBits(8, 0);
    SetUserRates(0, 12345);
    int32_t inRate, outRate, inBits, outBits, inUser, outUser;
    GetRates(inRate, outRate);
    GetBits(inBits, outBits);
    GetUserRates(inUser, outUser);
    EXPECT_EQ(inRate, 48000);
    EXPECT_EQ(outRate, 22050);
    EXPECT_EQ(inBits, 8);
    EXPECT_EQ(outBits, 16);
    EXPECT_EQ(inUser, 55200);
    EXPECT_EQ(outUser, 12345);
    // Rate and depth were set by separate calls, and the derived fields follow both: 2 channels *
    // 1 byte = 2, and 48000 * 2 = 96000.
    EXPECT_EQ(InputRecord(0).wfx.nBlockAlign, 2);
    EXPECT_EQ(InputRecord(0).wfx.nAvgBytesPerSec, 96000u);
}

TEST_F(SoundSettingsTest, SetInFormatTakesTheSwapFlagOnlyWithABitValue)
{
    // After the name come rate, channels, bits and swap.
    SetInFormat(0, "", 0, 0, 16, true);
    EXPECT_TRUE(InputRecord(0).swapChannels);
    SetInFormat(0, "", 32000, 0, 0, false);  // no bits: the flag stays
    EXPECT_TRUE(InputRecord(0).swapChannels);
    EXPECT_EQ(InputRecord(0).wfx.nSamplesPerSec, 32000u);
    SetInFormat(0, "", 0, 0, 8, false);
    EXPECT_FALSE(InputRecord(0).swapChannels);
    SetInFormat(5, "x", 1, 1, 1, true);  // no such record: nothing happens
}

TEST_F(SoundSettingsTest, OutOfRangeValuesGetTheDefaultsAndAreWrittenBackInTheirForm)
{
    // The rate limit is inclusive: 768000 is kept, 768001 gives 44100. For the depth the thousand
    // is taken off first, so 1008 is a valid swapped 8, while 1000 stays a depth of 1000 and gives
    // 16. 1e39 does not fit a float, so that offset becomes zero.
    struct Case {
        const char* suffix;
        const char* stored;
        const char* writtenBack;
    } cases[] = {
        {"sf", "-5", "44100"},          {"sf", "0", "44100"},          {"sf", "2147483647", "44100"},
        {"sf", "768001", "44100"},      {"sf", "768000", "768000"},    {"sf", "1", "1"},
        {"usf", "-5", "55200"},         {"usf", "0", "55200"},         {"usf", "99999999", "55200"},
        {"db", "-5", "16"},             {"db", "0", "16"},             {"db", "12", "16"},
        {"db", "1000", "16"},           {"db", "70000", "16"},         {"db", "-1016", "16"},
        {"db", "1008", "1008"},         {"db", "24", "32"},            {"db", "1032", "1032"},
        {"DCoL", "1e39", "0.000000"},   {"DCoL", "-1e300", "0.000000"}, {"DCoL", "-0.5", "-0.500000"},
    };
    for (const Case& c : cases) {
        // The save of the previous case left a full key set behind; the file starts over so that
        // only this case's key is read.
        WriteAll(file_, "");
        const std::string key = std::string("Line_(USB)_In") + c.suffix;
        Put(key, c.stored);
        LoadSoundSettings();
        SaveSoundSettings();
        // The save replaces a bad value by the default that was used, so the file is in valid form
        // afterwards.
        EXPECT_EQ(Stored(key), c.writtenBack) << key << "=" << c.stored;
        // What was written back reads as the same record.
        const DeviceFormat first = InputRecord(0);
        LoadSoundSettings();
        EXPECT_EQ(InputRecord(0).wfx.nSamplesPerSec, first.wfx.nSamplesPerSec) << key;
        EXPECT_EQ(InputRecord(0).wfx.wBitsPerSample, first.wfx.wBitsPerSample) << key;
        EXPECT_EQ(InputRecord(0).userRate, first.userRate) << key;
        EXPECT_EQ(InputRecord(0).dcLeft, first.dcLeft) << key;
    }
    // The output's keys follow the same rules.
    Put("Out_Asf", "-5");
    Put("Out_Adb", "-5");
    Put("Out_Ausf", "-5");
    LoadSoundSettings();
    SaveSoundSettings();
    EXPECT_EQ(Stored("Out_Asf"), "44100");
    EXPECT_EQ(Stored("Out_Adb"), "16");
    EXPECT_EQ(Stored("Out_Ausf"), "55200");
}

TEST_F(SoundSettingsTest, KeysOfTheCardsBareNameServeUntilTheDevicesHaveTheirOwn)
{
    // Before the two directions were told apart, both devices of a card had its bare name.
    OverrideDeviceNames(DeviceNameList{{InputDeviceName("Card")}, {OutputDeviceName("Card")}});
    // One set of keys serves both directions: 1032 gives 32 bits to input and output alike,
    // whereas the DC values are checked on the input alone.
    WriteAll(file_, "[SDSOUND]\nCarddb=1032\nCardsf=48000\nCardusf=12000\nCardDCoL=0.250000\n"
                    "CardDCoR=-0.125000\nCardDCoAuto=1\n");
    LoadSoundSettings();
    const DeviceFormat in = InputRecord(0), out = OutputRecord(0);
    EXPECT_EQ(in.wfx.wBitsPerSample, 32);
    EXPECT_TRUE(in.swapChannels);
    EXPECT_EQ(in.wfx.nSamplesPerSec, 48000u);
    EXPECT_EQ(in.userRate, 12000);
    EXPECT_FLOAT_EQ(in.dcLeft, 0.25f);
    EXPECT_FLOAT_EQ(in.dcRight, -0.125f);
    EXPECT_TRUE(in.dcAuto);
    EXPECT_EQ(out.wfx.wBitsPerSample, 32);
    EXPECT_EQ(out.wfx.nSamplesPerSec, 48000u);
    EXPECT_EQ(out.userRate, 12000);

    // The two new rates differ from each other and from the shared 48000, so the last checks can
    // tell which key was read.
    SetRates(96000, 22050);
    SaveSoundSettings();
    EXPECT_EQ(Stored("Card_Insf"), "96000");
    EXPECT_EQ(Stored("Card_Outsf"), "22050");
    EXPECT_EQ(Stored("Card_InDCoL"), "0.250000");
    EXPECT_EQ(Stored("Cardsf"), "48000");  // left as it was
    // From now on the devices' own keys count.
    LoadSoundSettings();
    // The bare key still says 48000 at this point; 96000 shows that the device's own key wins when
    // both exist.
    EXPECT_EQ(InputRecord(0).wfx.nSamplesPerSec, 96000u);
    EXPECT_EQ(OutputRecord(0).wfx.nSamplesPerSec, 22050u);
}

// ---- On the virtual card, with the driver's own device names ---------------------------------

using SoundSettingsOnTheCard = AudioLayerTest;

TEST_F(SoundSettingsOnTheCard, InputAndOutputFormatsBothComeBackAfterARestart)
{
    // The first case keeps the records in memory over the restart; the second wipes them, so the
    // values have to come from the file.
    struct Restart {
        const char* name;
        bool freshRecords;  // a new run starts from the built-in records
    } restarts[] = {{"Reset Soundsystem", false}, {"next program run", true}};
    for (const Restart& restart : restarts) {
        // Input and output get different values, which also differ from the built-in ones, so
        // mixed-up directions or a fallen-back default fail the checks.
        SetRates(96000, 22050);
        SetBits(24, 8);
        SetSwap(true, false);
        SetUserRates(12345, 44444);
        SetDcLeft(0.0625f);
        // The test never saves by itself; the stop and start have to carry the settings over.
        StopSoundSystem();
        if (restart.freshRecords) {
            for (int i = 0; i < DeviceRecordCount; ++i) {
                // Wipes all records after the stop; wiping them earlier would lose the values
                // before they could be stored.
                SetInFormat(i, "", 44100, 2, 16, false);
                SetOutFormat(i, "", 44100, 2, 16, false);
            }
            SetUserRates(55200, 55200);
            SetDcLeft(0.0f);
            // Without this the start could be served from profile contents kept in memory, which a
            // new run would not have.
            ForgetCachedProfiles();
            SurveyDevices();
        }
        ASSERT_EQ(StartSoundSystem(), 0) << restart.name;
        int32_t inRate = 0, outRate = 0, inBits = 0, outBits = 0, inUser = 0, outUser = 0;
        bool inSwap = false, outSwap = true;
        GetRates(inRate, outRate);
        GetBits(inBits, outBits);
        GetSwap(inSwap, outSwap);
        GetUserRates(inUser, outUser);
        EXPECT_EQ(inRate, 96000) << restart.name;
        EXPECT_EQ(inBits, 24) << restart.name;
        EXPECT_TRUE(inSwap) << restart.name;
        EXPECT_EQ(inUser, 12345) << restart.name;
        EXPECT_FLOAT_EQ(GetDcLeft(), 0.0625f) << restart.name;
        EXPECT_EQ(outRate, 22050) << restart.name;
        EXPECT_EQ(outBits, 8) << restart.name;
        EXPECT_FALSE(outSwap) << restart.name;
        EXPECT_EQ(outUser, 44444) << restart.name;
    }
}

}  // namespace
