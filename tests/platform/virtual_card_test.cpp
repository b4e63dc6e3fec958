// The virtual sound card: quantisation and clipping, the loopback (left as played, right through
// the device-under-test model), noise and hum, consecutive blocks forming one stream, format
// restrictions and injected failures.
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/virtual_card.h"
#include "platform/wave_driver.h"
#include "wave_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>

using namespace wavetest;

namespace {

// Converts an amplitude ratio to decibels, so 0.5 gives about -6.02. A ratio of zero gives minus
// infinity, which passes an upper-bound check but fails any EXPECT_NEAR.
double Db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// A private configuration file with a VIRTUALCARD section; noise and hum off unless a test
// turns them on, so that samples can be compared exactly.
class VirtualCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path is fixed first because Set writes to file_. The two levels go in before the
        // card is pointed at the file, so it can't meet the file without them. At -200 dB, 1e-10
        // of full scale, noise and hum round away in a 16-bit sample.
        file_ = QDir(dir_.path()).filePath("zvt14a.cfg").toStdString();
        Set("NoiseFloor", "-200");
        Set("Hum", "-200");
        SetVirtualCardConfigFile(file_);
    }
    // Runs before dir_ is destroyed and its directory removed, so the card's configuration path is
    // reset while the file still exists and doesn't carry over into the next test.
    void TearDown() override { SetVirtualCardConfigFile(""); }

    // An ASSERT in a helper leaves only the helper: after a failed write the test is marked as
    // failed but still runs on. Keys may be changed while a device is open; several tests rely on
    // the card picking up the new value at a later call.
    void Set(const char* key, const std::string& value)
    {
        ASSERT_TRUE(WritePrivateProfileString("VIRTUALCARD", key, value, file_));
    }

    static uint32_t In() { return VirtualCardInputId(); }
    static uint32_t Out() { return VirtualCardOutputId(); }

    QTemporaryDir dir_;
    std::string file_;
};

// ---- Quantiser ------------------------------------------------------------------------------

struct QuantCase {
    double x;
    uint16_t bits;
    int64_t raw;  // 8 bits: the stored byte
};

class VirtualCardQuantiser : public ::testing::TestWithParam<QuantCase> {};

// Reads the container back at its own width and widens it to 64 bits, so that the unsigned byte
// and the signed 16-bit and 32-bit samples can be compared through one expected value.
TEST_P(VirtualCardQuantiser, RoundsAndClipsToTheContainer)
{
    const QuantCase c = GetParam();
    char bytes[4] = {};
    QuantiseSample(c.x, c.bits, bytes);
    int64_t raw = 0;
    if (c.bits == 8) {
        // Through uint8_t because char may be signed: the byte 255 would otherwise widen to -1.
        raw = static_cast<uint8_t>(bytes[0]);
    } else if (c.bits == 16) {
        int16_t v;
        std::memcpy(&v, bytes, 2);
        raw = v;
    } else {
        int32_t v;
        std::memcpy(&v, bytes, 4);
        raw = v;
    }
    EXPECT_EQ(raw, c.raw) << "x=" << c.x << " bits=" << c.bits;
}

// Eight bits are stored with an offset of 128: 0.5 becomes 128 + 64 = 192, and 1.0 would be 256
// and is clipped to 255, while 127/128 reaches 255 without clipping. At 16 bits the scale is
// 32768, so -1.0 fits exactly and 1.0 is clipped by one step. NaN must come out as silence.
INSTANTIATE_TEST_SUITE_P(
    Table, VirtualCardQuantiser,
    ::testing::Values(QuantCase{0.0, 8, 128}, QuantCase{1.0, 8, 255}, QuantCase{-1.0, 8, 0},
                      QuantCase{0.5, 8, 192}, QuantCase{-2.0, 8, 0}, QuantCase{127.0 / 128.0, 8, 255},
                      QuantCase{0.0, 16, 0}, QuantCase{1.0, 16, 32767}, QuantCase{-1.0, 16, -32768},
                      QuantCase{32766.0 / 32768.0, 16, 32766}, QuantCase{0.5, 16, 16384},
                      QuantCase{1.5 / 32768.0, 16, 2}, QuantCase{2.5 / 32768.0, 16, 2},  // halves to even
                      QuantCase{3.0, 16, 32767}, QuantCase{std::nan(""), 16, 0},
                      QuantCase{1.0, 32, 2147483647}, QuantCase{-1.0, 32, -2147483648LL},
                      QuantCase{0.5, 32, 1073741824}, QuantCase{-0.25, 32, -536870912}));

// ---- Model ----------------------------------------------------------------------------------

TEST(VirtualCardModel, ResponseIsTheBandPassOfTheSettings)
{
    VirtualCardSettings s;
    s.gainDb = -6.0;
    s.lowCut = 100;
    s.highCut = 10000;
    const VirtualCardModel m(s, 48000);
    // Butterworth sections: -3.01 dB at each corner, the gain in the middle of the band.
    EXPECT_NEAR(Db(m.Magnitude(100)), -6.0 - 3.01, 0.02);
    EXPECT_NEAR(Db(m.Magnitude(10000)), -6.0 - 3.01, 0.02);
    EXPECT_NEAR(Db(m.Magnitude(1000)), -6.0, 0.05);
    // Second order: 12 dB per octave far outside the band.
    EXPECT_NEAR(Db(m.Magnitude(12.5)) - Db(m.Magnitude(25)), -12.0, 0.3);
}

// The filter designer's sample rate is shared state outside the model. Building a model has to set
// its own rate for the design and put the old one back, or filters designed elsewhere afterwards
// would have shifted corners.
TEST(VirtualCardModel, LeavesTheFilterDesignersRateAsItWas)
{
    SetFilterSampleRate(22050);
    const VirtualCardModel m(VirtualCardSettings{}, 96000);
    EXPECT_EQ(FilterSampleRate(), 22050);
    // The corners were still designed at the model's own rate.
    EXPECT_NEAR(Db(m.Magnitude(20000)), -3.01, 0.02);
}

TEST(VirtualCardModel, CornersAtOrAboveHalfTheRateAreLeftOut)
{
    VirtualCardSettings s;
    s.lowCut = 5000;
    s.highCut = 20000;
    const VirtualCardModel m(s, 8000);  // low-pass beyond 4000 Hz: none; high-pass at 5000: none
    // A filter left out adds neither gain nor phase, hence the tight tolerances. The zeros also
    // depend on the default gain being 0 dB and the default delay being none.
    EXPECT_NEAR(Db(m.Magnitude(1000)), 0.0, 1e-9);
    EXPECT_NEAR(m.Phase(1000), 0.0, 1e-9);
}

TEST(VirtualCardSettings, UnreadableKeysKeepTheirDefaults)
{
    QTemporaryDir dir;
    const std::string file = QDir(dir.path()).filePath("c.cfg").toStdString();
    WritePrivateProfileString("VIRTUALCARD", "Gain", "loud", file);
    WritePrivateProfileString("VIRTUALCARD", "LowCut", "", file);
    // One bad entry spoils the whole list: the valid 16 in front of it isn't kept on its own.
    WritePrivateProfileString("VIRTUALCARD", "Bits", "16,x", file);
    // Unlike text that can't be read, a delay that is merely too long is limited to the maximum
    // and doesn't fall back to the default.
    WritePrivateProfileString("VIRTUALCARD", "Delay", "999999", file);
    WritePrivateProfileString("VIRTUALCARD", "HighCut", "15000", file);
    const VirtualCardSettings s = ReadVirtualCardSettings(file);
    const VirtualCardSettings d;
    EXPECT_EQ(s.gainDb, d.gainDb);
    EXPECT_EQ(s.lowCut, d.lowCut);
    EXPECT_EQ(s.bits, d.bits);
    EXPECT_EQ(s.delayFrames, 4800);  // held at the longest delay
    EXPECT_EQ(s.highCut, 15000);
    EXPECT_EQ(ReadVirtualCardSettings(""), d);
}

// Levels that would make the model's samples infinite or meaningless keep their defaults, and a
// model made from such a file still yields finite input.
TEST(VirtualCardSettings, LevelsOutOfRangeKeepTheirDefaults)
{
    QTemporaryDir dir;
    const std::string file = QDir(dir.path()).filePath("c.cfg").toStdString();
    // Each value fails in its own way: 1e39 dB overflows when turned into a factor, 400 dB is a
    // finite but absurd factor of 1e20, nan and inf parse as numbers, and -1e999 is beyond the
    // range of a double.
    const struct {
        const char* key;
        const char* value;
    } cases[] = {{"Gain", "1e39"}, {"Harmonic2", "400"}, {"Harmonic3", "nan"}, {"NoiseFloor", "inf"},
                 {"Hum", "-1e999"}};
    for (const auto& c : cases)
        WritePrivateProfileString("VIRTUALCARD", c.key, c.value, file);
    const VirtualCardSettings s = ReadVirtualCardSettings(file);
    const VirtualCardSettings d;
    EXPECT_EQ(s.gainDb, d.gainDb);
    EXPECT_EQ(s.harmonic2Db, d.harmonic2Db);
    EXPECT_EQ(s.harmonic3Db, d.harmonic3Db);
    EXPECT_EQ(s.noiseFloorDb, d.noiseFloorDb);
    EXPECT_EQ(s.humDb, d.humDb);
    VirtualCardModel m(s, 48000);
    double left = 1.0, right = 1.0;
    m.Process(left, right);
    EXPECT_TRUE(std::isfinite(left) && std::isfinite(right));
}

// ---- Loopback -------------------------------------------------------------------------------

TEST_F(VirtualCard, LeftInputIsThePlayedSignalSampleForSample)
{
    const WaveFormat f = Format(44100, 16);
    // At 44.1 frames a period, 30 periods are exactly 1323 frames. The loop must hold whole
    // periods, otherwise the wave would jump each time it starts over.
    const size_t loopFrames = 1323;  // 30 periods of 1 kHz
    std::vector<char> loop = SineLoop(f, 1000.0, 0.5, loopFrames);
    LoopedOutput out;
    ASSERT_EQ(out.Start(Out(), f, loop), 0u);
    std::vector<char> data;
    // More than three passes of the loop, so the comparison also covers the places where the loop
    // wraps.
    const uint32_t frames = 4096;
    BlockResult b = CaptureBlock(In(), f, frames, data);
    ASSERT_EQ(b.code, 0u) << b.failedCall;
    ASSERT_EQ(b.bytes, frames * 4u);
    // Find where in the loop the block begins, then every frame must match.
    auto left = [&](size_t k) { return SampleAt(data, f, k, 0); };
    auto played = [&](size_t k) { return SampleAt(loop, f, k % loopFrames, 0); };
    // loopFrames doubles as "not found", since valid offsets end one below it. The samples repeat
    // after 441 frames, so several offsets can fit; the search stops at the first. It compares 64
    // frames, more than one period, so that a single equal sample doesn't count as a match.
    size_t offset = loopFrames;
    for (size_t o = 0; o < loopFrames && offset == loopFrames; ++o) {
        bool all = true;
        for (size_t k = 0; k < 64 && all; ++k)
            all = left(k) == played(k + o);
        if (all)
            offset = o;
    }
    ASSERT_LT(offset, loopFrames) << "the played loop is not in the left input";
    size_t mismatches = 0;
    // Exact comparison is possible because playing and recording use the same rate and depth, and
    // noise and hum are off.
    for (size_t k = 0; k < frames; ++k)
        mismatches += left(k) != played(k + offset);
    EXPECT_EQ(mismatches, 0u);
}

// One setting of the right-hand path and the tone to measure it with. A corner of 0 leaves that
// filter out; the delay is in frames.
struct ModelCase {
    const char* name;
    double gainDb;
    int lowCut, highCut, delay;
    double frequency;
    uint32_t rate;
};

// WithParamInterface and not TestWithParam, because VirtualCard already derives from
// ::testing::Test and a second Test base would be ambiguous.
class VirtualCardModelPath : public VirtualCard, public ::testing::WithParamInterface<ModelCase> {};

// Measures the path by ear and by formula: the tone is fitted in both recorded channels, and the
// right-to-left ratio and phase are compared with a model built from the same file the card reads.
TEST_P(VirtualCardModelPath, RightInputFollowsTheModelLeftStaysAsPlayed)
{
    const ModelCase c = GetParam();
    Set("Gain", std::to_string(c.gainDb));
    Set("LowCut", std::to_string(c.lowCut));
    Set("HighCut", std::to_string(c.highCut));
    Set("Delay", std::to_string(c.delay));
    // The harmonics are turned off because a cubic term also changes the level of the fundamental,
    // which would disturb the gain being measured.
    Set("Harmonic2", "-200");
    Set("Harmonic3", "-200");
    const WaveFormat f = Format(c.rate, 32);
    // A loop of whole periods: frequencies are chosen to divide the rate.
    const size_t period = static_cast<size_t>(std::lround(c.rate / c.frequency));
    // The largest whole number of periods within 4096 frames: at 48000 Hz and 1000 Hz that is 85
    // periods of 48, or 4080 frames. The lower limit of one period keeps the loop from being empty
    // if a period is longer than 4096 frames.
    const size_t loopFrames = period * std::max<size_t>(1, 4096 / period);
    LoopedOutput out;
    // A quarter of full scale leaves room for the largest gain in the table: 3 dB raises it to
    // about 0.35, so nothing clips.
    ASSERT_EQ(out.Start(Out(), f, SineLoop(f, c.frequency, 0.25, loopFrames)), 0u);
    std::vector<char> data;
    const uint32_t frames = 16384;
    ASSERT_EQ(CaptureBlock(In(), f, frames, data).code, 0u);
    const SineFit l = FitSine(Channel(data, f, 0, frames), c.frequency, c.rate);
    const SineFit r = FitSine(Channel(data, f, 1, frames), c.frequency, c.rate);
    VirtualCardSettings s = ReadVirtualCardSettings(file_);
    const VirtualCardModel model(s, static_cast<int32_t>(c.rate));
    EXPECT_NEAR(Db(l.amplitude / 0.25), 0.0, 0.001);
    EXPECT_NEAR(Db(r.amplitude / l.amplitude), Db(model.Magnitude(c.frequency)), 0.01);
    // The block begins at an unknown place in the loop, so only the phase between the two channels
    // is meaningful. The remainder folds it into -pi to pi, since a difference of a full turn
    // counts as none.
    double phase = r.phase - l.phase - model.Phase(c.frequency);
    phase = std::remainder(phase, 2.0 * std::numbers::pi);
    EXPECT_NEAR(phase, 0.0, 0.002);
}

// In the delay case 12 of the 48 frames in a period are a quarter turn, which the phase check
// can't miss. In the low-rate case the 20 kHz corner lies above half the rate, so the low-pass
// drops out there.
INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualCardModelPath,
    ::testing::Values(ModelCase{"flat", 0.0, 0, 0, 0, 1000.0, 48000},
                      ModelCase{"gain", -6.0, 20, 20000, 0, 1000.0, 48000},
                      ModelCase{"lowCorner", 0.0, 100, 20000, 0, 100.0, 48000},
                      ModelCase{"highCorner", 3.0, 20, 4000, 0, 4000.0, 48000},
                      ModelCase{"delay", 0.0, 20, 20000, 12, 1000.0, 48000},
                      ModelCase{"lowRate", 0.0, 20, 20000, 3, 500.0, 8000}),
    [](const auto& info) { return std::string(info.param.name); });

// The levels in the file hold for a full-scale sine. Relative to the fundamental, the second
// harmonic follows the amplitude and the third its square, so half scale turns -40 into -46.02 and
// -50 into -62.04.
TEST_F(VirtualCard, HarmonicsOfTheModelScaleWithTheLevel)
{
    Set("Harmonic2", "-40");
    Set("Harmonic3", "-50");
    Set("LowCut", "0");
    Set("HighCut", "0");
    const WaveFormat f = Format(48000, 32);
    LoopedOutput out;
    ASSERT_EQ(out.Start(Out(), f, SineLoop(f, 1000.0, 0.5, 4800)), 0u);
    std::vector<char> data;
    ASSERT_EQ(CaptureBlock(In(), f, 9600, data).code, 0u);
    const std::vector<double> right = Channel(data, f, 1, 9600);
    // The cubic term also shifts this fundamental, by 3/4 * a3 * 0.25. With a3 about 0.0126 that
    // is some 0.02 dB, which the tolerance of 0.05 below absorbs.
    const double a1 = FitSine(right, 1000.0, 48000).amplitude;
    // x + a2 x^2 + a3 x^3 at half scale: the second harmonic 6 dB, the third 12 dB below the
    // full-scale figures.
    EXPECT_NEAR(Db(FitSine(right, 2000.0, 48000).amplitude / a1), -46.02, 0.05);
    EXPECT_NEAR(Db(FitSine(right, 3000.0, 48000).amplitude / a1), -62.04, 0.05);
    const std::vector<double> left = Channel(data, f, 0, 9600);
    EXPECT_LT(Db(FitSine(left, 2000.0, 48000).amplitude), -140.0) << "the reference must stay clean";
}

// No output is opened here, so whatever is recorded comes from the card's own noise and hum.
TEST_F(VirtualCard, SilentOutputCarriesNoiseFloorAndHum)
{
    Set("Hum", "-60");
    Set("HumFrequency", "60");
    Set("NoiseFloor", "-80");
    const WaveFormat f = Format(48000, 32);
    std::vector<char> data;
    ASSERT_EQ(CaptureBlock(In(), f, 48000, data).code, 0u);
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<double> x = Channel(data, f, ch, 48000);
        // One second holds 60 whole hum periods. The fit separates the two parts: the hum level is
        // the peak amplitude of the sine, the noise level is the rms of what remains after the
        // sine is taken out.
        const SineFit hum = FitSine(x, 60.0, 48000);
        EXPECT_NEAR(Db(hum.amplitude), -60.0, 0.1) << ch;
        EXPECT_NEAR(Db(hum.residualRms), -80.0, 0.3) << ch;
    }
}

TEST_F(VirtualCard, DefaultModelIsAudibleAtSixteenBits)
{
    // With the built-in defaults a silent input is not digital silence.
    SetVirtualCardConfigFile("");
    const WaveFormat f = Format(44100, 16);
    std::vector<char> data;
    ASSERT_EQ(CaptureBlock(In(), f, 8192, data).code, 0u);
    size_t nonZero = 0;
    for (size_t k = 0; k < 8192; ++k)
        nonZero += SampleAt(data, f, k, 0) != 0.0;
    // A sample is non-zero only if noise and hum together exceed half a 16-bit step, about -96 dB.
    // 100 of 8192 is little more than one sample in a hundred.
    EXPECT_GT(nonZero, 100u);
}

// The two limits differ because the containers have one more step below zero than above it. Both
// are exact in a double, so the test can compare them with ==.
struct ClipCase {
    uint16_t bits;
    double high, low;  // the extreme samples as the capture holds them
};

class VirtualCardClipping : public VirtualCard, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(VirtualCardClipping, OverdrivenRightInputClipsAtFullScale)
{
    const ClipCase c = GetParam();
    // 12 dB is a factor of about 3.98, which takes the 0.9 sine to about 3.6 times full scale.
    Set("Gain", "12");
    Set("Harmonic2", "-200");
    Set("Harmonic3", "-200");
    // The output stays at 16 bits in every case while only the recording depth varies, so the
    // limits seen are those of the recording's format.
    const WaveFormat play = Format(48000, 16);
    LoopedOutput out;
    ASSERT_EQ(out.Start(Out(), play, SineLoop(play, 1000.0, 0.9, 4800)), 0u);
    const WaveFormat rec = Format(48000, c.bits);
    std::vector<char> data;
    ASSERT_EQ(CaptureBlock(In(), rec, 4800, data).code, 0u);
    // Starting values outside -1 to 1 make sure that the first sample replaces them.
    double hi = -2, lo = 2, leftHi = -2;
    size_t atHigh = 0;
    for (size_t k = 0; k < 4800; ++k) {
        const double r = SampleAt(data, rec, k, 1);
        hi = std::max(hi, r);
        lo = std::min(lo, r);
        atHigh += r == c.high;
        leftHi = std::max(leftHi, SampleAt(data, rec, k, 0));
    }
    EXPECT_EQ(hi, c.high);
    EXPECT_EQ(lo, c.low);
    // A sine driven to 3.6 lies above full scale for about 40 percent of each period, so around
    // 1900 of the 4800 frames are expected here; 100 is a wide margin.
    EXPECT_GT(atHigh, 100u) << "a clipped sine holds full scale for a stretch";
    EXPECT_LT(leftHi, 0.91);
}

INSTANTIATE_TEST_SUITE_P(Depths, VirtualCardClipping,
                         ::testing::Values(ClipCase{8, 127.0 / 128.0, -1.0}, ClipCase{16, 32767.0 / 32768.0, -1.0},
                                           ClipCase{32, 2147483647.0 / 2147483648.0, -1.0}),
                         [](const auto& info) { return std::to_string(info.param.bits) + "bit"; });

// If the played frames were handed over one for one, the tone would arrive at 1000 * 44100 / 48000
// = 918.75 Hz. Finding 1000 Hz shows that the card converts between the rates.
TEST_F(VirtualCard, OutputAtAnotherRateArrivesAtItsFrequency)
{
    Set("Harmonic2", "-200");
    Set("Harmonic3", "-200");
    const WaveFormat play = Format(48000, 16);
    LoopedOutput out;
    ASSERT_EQ(out.Start(Out(), play, SineLoop(play, 1000.0, 0.5, 4800)), 0u);
    const WaveFormat rec = Format(44100, 32);
    std::vector<char> data;
    ASSERT_EQ(CaptureBlock(In(), rec, 16384, data).code, 0u);
    const std::vector<double> x = Channel(data, rec, 0, 16384);
    EXPECT_NEAR(ZeroCrossingFrequency(x, 44100), 1000.0, 0.05);
    // Looser than the 0.001 dB used at equal rates, because the recorded frames no longer fall on
    // the played ones.
    EXPECT_NEAR(Db(FitSine(x, 1000.0, 44100).amplitude / 0.5), 0.0, 0.1);
}

TEST_F(VirtualCard, VolumeScalesEachChannel)
{
    uint32_t saved = 0;
    ASSERT_EQ(waveOutGetVolume(Out(), &saved), 0u);
    // The low word is the left volume and the high word the right one. 0x7FFF of 0xFFFF is
    // 32767/65535, about -6.02 dB.
    ASSERT_EQ(waveOutSetVolume(Out(), 0x7FFF0000u | 0xFFFFu), 0u);  // right at half
    const WaveFormat f = Format(48000, 32);
    LoopedOutput out;
    ASSERT_EQ(out.Start(Out(), f, SineLoop(f, 1000.0, 0.5, 4800)), 0u);
    Set("Harmonic2", "-200");
    Set("Harmonic3", "-200");
    std::vector<char> data;
    ASSERT_EQ(CaptureBlock(In(), f, 9600, data).code, 0u);
    EXPECT_NEAR(Db(FitSine(Channel(data, f, 0, 9600), 1000.0, 48000).amplitude / 0.5), 0.0, 0.001);
    EXPECT_NEAR(Db(FitSine(Channel(data, f, 1, 9600), 1000.0, 48000).amplitude / 0.5),
                Db(32767.0 / 65535.0), 0.01);
    // The volume is set by device id without an open handle, so closing the output wouldn't undo
    // it; it is put back for later tests in this process.
    waveOutSetVolume(Out(), saved);
}

TEST_F(VirtualCard, PausedOrStoppedOutputIsSilent)
{
    const WaveFormat f = Format(48000, 16);
    std::vector<char> loop = SineLoop(f, 1000.0, 0.5, 4800);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, Out(), &f, nullptr, 0, CALLBACK_NULL), 0u);
    // Paused before anything is written, so the loop waits in the queue and not a frame of it can
    // reach the first recording.
    ASSERT_EQ(waveOutPause(h), 0u);
    WaveHeader hdr;
    hdr.lpData = loop.data();
    hdr.dwBufferLength = static_cast<uint32_t>(loop.size());
    // Both flags on a single header make that one buffer the whole loop. With this count it
    // doesn't end within the test, so silence can only come from the pause or the reset.
    hdr.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    hdr.dwLoops = 2147483647;
    ASSERT_EQ(waveOutPrepareHeader(h, &hdr, 32), 0u);
    ASSERT_EQ(waveOutWrite(h, &hdr, 32), 0u);
    std::vector<char> data;
    // Takes data by reference, so each call looks at the latest recording. Only the left channel
    // is read, since it carries the signal as played.
    auto peak = [&] {
        double p = 0;
        for (size_t k = 0; k < data.size() / f.nBlockAlign; ++k)
            p = std::max(p, std::abs(SampleAt(data, f, k, 0)));
        return p;
    };
    ASSERT_EQ(CaptureBlock(In(), f, 4800, data).code, 0u);
    EXPECT_EQ(peak(), 0.0) << "paused";
    ASSERT_EQ(waveOutRestart(h), 0u);
    ASSERT_EQ(CaptureBlock(In(), f, 4800, data).code, 0u);
    EXPECT_NEAR(peak(), 0.5, 0.001) << "restarted";
    // The reset also hands the looping header back. Without it the header would still be queued,
    // and neither unpreparing it nor closing the output below could succeed.
    ASSERT_EQ(waveOutReset(h), 0u);
    ASSERT_EQ(CaptureBlock(In(), f, 4800, data).code, 0u);
    EXPECT_EQ(peak(), 0.0) << "reset";
    EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, 32), 0u);
    EXPECT_EQ(waveOutClose(h), 0u);
}

// Three passes of 480 frames are 1440, so the recording of 4800 outlasts them. The header must
// then be done without a reset, and the close that was refused at first must succeed.
TEST_F(VirtualCard, CountedLoopEndsByItself)
{
    const WaveFormat f = Format(48000, 16);
    std::vector<char> loop = SineLoop(f, 1000.0, 0.5, 480);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, Out(), &f, nullptr, 0, CALLBACK_NULL), 0u);
    WaveHeader hdr;
    hdr.lpData = loop.data();
    hdr.dwBufferLength = static_cast<uint32_t>(loop.size());
    hdr.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    hdr.dwLoops = 3;
    ASSERT_EQ(waveOutPrepareHeader(h, &hdr, 32), 0u);
    ASSERT_EQ(waveOutWrite(h, &hdr, 32), 0u);
    // A refused close leaves the handle valid; the calls below go on using it.
    EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
    std::vector<char> data;
    ASSERT_EQ(CaptureBlock(In(), f, 4800, data).code, 0u);  // plays the 1440 frames and more
    EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, 32), 0u);
    EXPECT_TRUE(hdr.dwFlags & WHDR_DONE);
    EXPECT_EQ(waveOutClose(h), 0u);
}

// ---- Blocks back to back ---------------------------------------------------------------------
// Consecutive blocks through the whole call order form one stream on the card as on a real
// device: on the fast clock a block continues the signal where the last one ended; on the real
// clock the card's timeline runs on between blocks, a block started in time joins the last
// one's last frame, a late one holds the newest frames while the output plays on.

class VirtualCardStream : public VirtualCard {
protected:
    void SetUp() override
    {
        // The base must run first: it sets file_, which the keys below are written to.
        VirtualCard::SetUp();
        // A flat right path, so that the ramp of places arrives as played.
        Set("LowCut", "0");
        Set("HighCut", "0");
        Set("Harmonic2", "-200");
        Set("Harmonic3", "-200");
    }
    // Must stay declared before loop_, whose initialiser uses it; members are initialised in the
    // order of declaration.
    const WaveFormat f_ = Format(48000, 16);
    const MarkedLoop loop_ = MakeMarkedLoop(f_, 4000);
    static constexpr uint32_t kFrames = 4096 + 512;  // 96 ms
};

// waitBlocks is the pause between two recordings in block lengths: 0.5 of 4608 frames at 48000 Hz
// is 48 ms.
struct VirtualSeamCase {
    const char* name;
    bool realClock;
    double waitBlocks;
};

class VirtualCardSeams : public VirtualCardStream, public ::testing::WithParamInterface<VirtualSeamCase> {};

TEST_P(VirtualCardSeams, ConsecutiveBlocksJoinWithoutALostOrRepeatedFrame)
{
    const VirtualSeamCase c = GetParam();
    // Set ahead of the output's start, so that the output and all three recordings run under the
    // same clock setting. No value means the real clock.
    ScopedEnv clock("ZORVATONE_VIRTUAL_CLOCK", c.realClock ? nullptr : "fast");
    LoopedOutput out;
    ASSERT_EQ(out.Start(Out(), f_, loop_.data), 0u);
    std::vector<std::vector<char>> blocks(3);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0)
            DelayMs(static_cast<int>(c.waitBlocks * kFrames * 1000.0 / 48000));
        const BlockResult b = CaptureBlock(In(), f_, kFrames, blocks[i]);
        ASSERT_EQ(b.code, 0u) << b.failedCall;
        ASSERT_EQ(b.bytes, kFrames * f_.nBlockAlign);
    }
    for (size_t i = 1; i < blocks.size(); ++i) {
        // An offset of zero means the block's first frame directly follows the last frame of the
        // block before. Half a frame of tolerance lets measuring error pass but not a single lost
        // or repeated frame.
        EXPECT_NEAR(SeamOffsetFrames(blocks[i - 1], blocks[i], f_, loop_), 0.0, 0.5)
            << "frames lost (> 0) or repeated (< 0) before block " << i;
        EXPECT_LT(SeamResidual(blocks[i - 1], blocks[i], f_, loop_.frequency), 0.001) << "before block " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, VirtualCardSeams,
                         ::testing::Values(VirtualSeamCase{"FastClock", false, 0.0},
                                           VirtualSeamCase{"RealClock", true, 0.0},
                                           VirtualSeamCase{"RealClockHalfABlockLater", true, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Started three block lengths after the last block ended, each block ends where the card's
// clock is at its start: the played loop moves on by as much as the clock between two blocks.
TEST_F(VirtualCardStream, LateBlockOnTheRealClockHoldsTheNewestFrames)
{
    ScopedEnv clock("ZORVATONE_VIRTUAL_CLOCK", nullptr);
    LoopedOutput out;
    ASSERT_EQ(out.Start(Out(), f_, loop_.data), 0u);
    QElapsedTimer t;
    t.start();
    std::vector<double> startedMs, endPlace;
    for (int i = 0; i < 6; ++i) {
        // About three times the 96 ms of a block, so the next recording starts too late to join on
        // to the last one.
        if (i > 0)
            DelayMs(300);
        std::vector<char> data;
        const double started = static_cast<double>(t.nsecsElapsed()) / 1e6;
        const BlockResult b = CaptureBlock(In(), f_, kFrames, data);
        ASSERT_EQ(b.code, 0u) << b.failedCall;
        // The place in the loop is measured from the first and from the last 256 frames, both
        // referred to frame zero. If they agree, no frame was dropped or doubled between the two
        // ends of the block.
        const double head = LoopPlaceOfFrameZero(data, f_, f_, loop_.frames, 0, 256);
        const double tail = LoopPlaceOfFrameZero(data, f_, f_, loop_.frames, kFrames - 256, 256);
        EXPECT_NEAR(LoopDifference(tail, head, loop_.frames), 0.0, 0.5) << "inside block " << i;
        startedMs.push_back(started);
        // Frame zero's place plus the block length is the place where the block ends, the point
        // that should follow the clock.
        endPlace.push_back(tail + kFrames);
    }
    // The first block is a fresh one (frames from its start on); the late ones follow.
    for (size_t i = 2; i < startedMs.size(); ++i) {
        // A negative difference means the loop started over between the two blocks, and adding its
        // length gives the way forward. Movement is known only up to whole passes, so the
        // comparison needs a loop longer than the time between two starts, here over 300 ms or
        // 14400 frames.
        double moved = LoopDifference(endPlace[i], endPlace[i - 1], loop_.frames);
        if (moved < 0)
            moved += loop_.frames;
        EXPECT_NEAR(moved * 1000.0 / 48000, startedMs[i] - startedMs[i - 1], 50.0)
            << "block " << i << ": the loop moved on by that much while the clock moved by the other";
    }
}

// ---- Formats --------------------------------------------------------------------------------

struct FormatCase {
    const char* bits;
    const char* refuse;
    uint32_t rate;
    uint16_t depth;
    MMRESULT expected;
};

class VirtualCardFormats : public VirtualCard, public ::testing::WithParamInterface<FormatCase> {};

// Asking about a format and really opening it must give the same answer, for input and output
// queries alike. A query opens nothing, which is why it gets by without a handle.
TEST_P(VirtualCardFormats, QueryAndOpenAgree)
{
    const FormatCase c = GetParam();
    Set("Bits", c.bits);
    Set("RefuseRates", c.refuse);
    Set("MinRate", "8000");
    Set("MaxRate", "96000");
    const WaveFormat f = Format(c.rate, c.depth);
    EXPECT_EQ(waveInOpen(nullptr, In(), &f, nullptr, 0, WAVE_FORMAT_QUERY), c.expected);
    EXPECT_EQ(waveOutOpen(nullptr, Out(), &f, nullptr, 0, WAVE_FORMAT_QUERY), c.expected);
    HWAVEIN h = nullptr;
    // Receives the messages of the open device, so it has to live until the close below.
    wavetest::Receiver rx;
    const MMRESULT r = waveInOpen(&h, In(), &f, &rx, 0, CALLBACK_WINDOW);
    EXPECT_EQ(r, c.expected);
    if (r == 0) {
        EXPECT_EQ(waveInClose(h), 0u);
    }
}

// A 32-bit container is accepted once 24 is in the list, but not with 16 alone. The highest rate
// counts as allowed: 96000 passes, 96001 and 7999 fail. Rates in between needn't be standard ones,
// as 55200 shows, and a refused rate is turned down even at an allowed depth.
INSTANTIATE_TEST_SUITE_P(
    Table, VirtualCardFormats,
    ::testing::Values(FormatCase{"16", "", 44100, 16, 0}, FormatCase{"16", "", 44100, 32, WAVERR_BADFORMAT},
                      FormatCase{"16", "", 44100, 8, WAVERR_BADFORMAT}, FormatCase{"8,16,24", "", 48000, 32, 0},
                      FormatCase{"8,16,24", "44100", 44100, 16, WAVERR_BADFORMAT},
                      FormatCase{"8,16,24", "44100", 48000, 16, 0}, FormatCase{"8,16,24", "", 96000, 16, 0},
                      FormatCase{"8,16,24", "", 96001, 16, WAVERR_BADFORMAT},
                      FormatCase{"8,16,24", "", 7999, 16, WAVERR_BADFORMAT},
                      FormatCase{"8,16,24", "", 55200, 16, 0}));

TEST_F(VirtualCard, CapabilityMaskFollowsTheRestrictions)
{
    WaveInCaps caps;
    ASSERT_EQ(waveInGetDevCaps(In(), &caps, sizeof caps), 0u);
    EXPECT_STREQ(caps.szPname, "Zorvatone virtual loopback In");
    EXPECT_EQ(caps.dwFormats, 0xFFFFFu);  // every standard format
    EXPECT_EQ(caps.wChannels, 2);
    Set("Bits", "16");
    Set("MaxRate", "48000");
    ASSERT_EQ(waveInGetDevCaps(In(), &caps, sizeof caps), 0u);
    // Each rate has four bits: 8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo. Leaving only
    // 16 bits makes each group 1100, or C; the limit of 48 kHz keeps the four lower groups and
    // drops the one for 96 kHz, hence 0xCCCC.
    EXPECT_EQ(caps.dwFormats, 0xCCCCu);  // 16-bit bits up to 48 kHz
    WaveOutCaps out;
    ASSERT_EQ(waveOutGetDevCaps(Out(), &out, sizeof out), 0u);
    EXPECT_EQ(out.dwFormats, 0xCCCCu);
    EXPECT_NE(out.dwSupport & WAVECAPS_LRVOLUME, 0u);
}

// ---- Injected failures ----------------------------------------------------------------------

struct FailureCase {
    const char* key;
    uint32_t code;
    const char* failedCall;  // as CaptureBlock names it
};

class VirtualCardCaptureFailures : public VirtualCard, public ::testing::WithParamInterface<FailureCase> {};

// The key's value is the very code the call has to return. CaptureBlock must pass it on unchanged,
// name the call that failed, and clean up whatever it had opened or prepared by then.
TEST_P(VirtualCardCaptureFailures, ReachTheCallerWithTheirCode)
{
    const FailureCase c = GetParam();
    Set(c.key, std::to_string(c.code));
    std::vector<char> data;
    BlockResult b = CaptureBlock(In(), Format(44100, 16), 1024, data);
    EXPECT_EQ(b.code, c.code);
    EXPECT_STREQ(b.failedCall, c.failedCall);
    // Cleared again, the device works: nothing was left open.
    Set(c.key, "0");
    b = CaptureBlock(In(), Format(44100, 16), 1024, data);
    EXPECT_EQ(b.code, 0u) << b.failedCall;
    EXPECT_TRUE(b.completed);
}

INSTANTIATE_TEST_SUITE_P(Calls, VirtualCardCaptureFailures,
                         ::testing::Values(FailureCase{"FailOpen", MMSYSERR_NODRIVER, "open"},
                                           FailureCase{"FailPrepare", MMSYSERR_NOMEM, "prepare"},
                                           FailureCase{"FailAddBuffer", MMSYSERR_INVALPARAM, "addbuffer"},
                                           FailureCase{"FailStart", MMSYSERR_ERROR, "start"}),
                         [](const auto& info) { return std::string(info.param.key); });

// Follows one handle through a close that fails: the device stays taken, a second open is refused,
// and the same handle can still be closed. Only after that success does it become invalid and the
// device free.
TEST_F(VirtualCard, FailedCloseKeepsTheHandleUntilAClosingSucceeds)
{
    const WaveFormat f = Format(44100, 16);
    wavetest::Receiver rx;
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, In(), &f, &rx, 0, CALLBACK_WINDOW), 0u);
    std::vector<char> buffer(4096);
    WaveHeader hdr;
    hdr.lpData = buffer.data();
    hdr.dwBufferLength = 4096;
    ASSERT_EQ(waveInPrepareHeader(h, &hdr, 32), 0u);
    ASSERT_EQ(waveInAddBuffer(h, &hdr, 32), 0u);
    ASSERT_EQ(waveInStart(h), 0u);
    // The header may be unprepared only after the card has given it back; while queued it would be
    // refused.
    ASSERT_TRUE(rx.WaitFor(1, 10000));
    ASSERT_EQ(waveInUnprepareHeader(h, &hdr, 32), 0u);
    ASSERT_EQ(waveInReset(h), 0u);
    // Set only now, with the buffer back and the input reset, so the key alone can be the reason
    // why the close fails.
    Set("FailClose", "4");
    EXPECT_EQ(waveInClose(h), MMSYSERR_ALLOCATED);
    HWAVEIN other = nullptr;
    EXPECT_EQ(waveInOpen(&other, In(), &f, &rx, 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
    Set("FailClose", "0");
    EXPECT_EQ(waveInClose(h), 0u);
    EXPECT_EQ(waveInClose(h), MMSYSERR_INVALHANDLE);
    ASSERT_EQ(waveInOpen(&other, In(), &f, &rx, 0, CALLBACK_WINDOW), 0u);
    EXPECT_EQ(waveInClose(other), 0u);
}

struct OutputFailureCase {
    const char* key;
    uint32_t code;
    int failingStep;  // 0 open, 1 prepare, 2 write, 3 close
};

class VirtualCardOutputFailures : public VirtualCard,
                                  public ::testing::WithParamInterface<OutputFailureCase> {};

TEST_P(VirtualCardOutputFailures, ReachTheCallerWithTheirCode)
{
    const OutputFailureCase c = GetParam();
    Set(c.key, std::to_string(c.code));
    const WaveFormat f = Format(44100, 16);
    std::vector<char> loop = SineLoop(f, 1000.0, 0.5, 1323);
    WaveHeader hdr;
    hdr.lpData = loop.data();
    hdr.dwBufferLength = static_cast<uint32_t>(loop.size());
    hdr.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    hdr.dwLoops = 2147483647;
    HWAVEOUT h = nullptr;
    // The elements of a braced list are evaluated from left to right, so the calls run in this
    // order and the later ones see the handle from the open. If the open fails, the handle stays
    // null and the rest count as 0. In the last element only the result of the close is kept.
    const MMRESULT results[4] = {
        waveOutOpen(&h, Out(), &f, nullptr, 0, CALLBACK_NULL),
        h ? waveOutPrepareHeader(h, &hdr, 32) : MMRESULT(0),
        h ? waveOutWrite(h, &hdr, 32) : MMRESULT(0),
        h ? (waveOutReset(h), waveOutUnprepareHeader(h, &hdr, 32), waveOutClose(h)) : MMRESULT(0),
    };
    for (int i = 0; i < 4; ++i) {
        // Steps after the failing one aren't judged: a write after a failed prepare, for example,
        // may well fail as a consequence.
        if (i < c.failingStep) {
            EXPECT_EQ(results[i], 0u) << "step " << i;
        } else if (i == c.failingStep) {
            EXPECT_EQ(results[i], c.code) << "step " << i;
        }
    }
    Set(c.key, "0");
    // After a failed close the handle is still open. It has to be closed with the failure turned
    // off, or the output would stay taken for the start below.
    if (h && c.failingStep == 3) {
        EXPECT_EQ(waveOutClose(h), 0u);
    }
    LoopedOutput again;
    EXPECT_EQ(again.Start(Out(), f, loop), 0u) << "the output must be usable again";
}

INSTANTIATE_TEST_SUITE_P(Calls, VirtualCardOutputFailures,
                         ::testing::Values(OutputFailureCase{"FailOutOpen", MMSYSERR_ALLOCATED, 0},
                                           OutputFailureCase{"FailOutPrepare", MMSYSERR_NOMEM, 1},
                                           OutputFailureCase{"FailOutWrite", MMSYSERR_ERROR, 2},
                                           OutputFailureCase{"FailOutClose", MMSYSERR_NODRIVER, 3}),
                         [](const auto& info) { return std::string(info.param.key); });

}  // namespace

// The crosstalk key: a tone played on the left alone reaches the right input at the key's level
// below the left input; absent, the right input holds nothing of it; the right never leaks left.
struct CrosstalkCase {
    const char* name;
    const char* key;   // nullptr: absent
    double expectedDb;  // right input / left input at the tone; -1000: nothing at all
};

class VirtualCardCrosstalk : public VirtualCard, public ::testing::WithParamInterface<CrosstalkCase> {};

TEST_P(VirtualCardCrosstalk, LeftLeaksIntoRightByTheKey)
{
    const CrosstalkCase c = GetParam();
    // Far below the fixture's -200 dB, so that neither noise nor hum can count towards the limit
    // for a right input without any leak.
    Set("NoiseFloor", "-400");
    Set("Hum", "-400");
    if (c.key)
        Set("Crosstalk", c.key);
    const uint32_t rate = 48000;
    const WaveFormat f = Format(rate, 32);
    const double frequency = 1000.0;
    // 85 whole periods of 48 frames, so the tone runs on smoothly where the loop starts over.
    const size_t loopFrames = 48 * 85;
    // Left plays the sine, right plays silence.
    std::vector<char> loop(loopFrames * 8, 0);
    for (size_t k = 0; k < loopFrames; ++k) {
        const double x = 0.5 * std::sin(2.0 * std::numbers::pi * frequency * k / rate);
        // A frame is two 4-byte samples. Only the first, the left, is written; the right keeps the
        // zeros the buffer was filled with, which are silence in a signed format.
        QuantiseSample(x, 32, loop.data() + 8 * k);
    }
    LoopedOutput out;
    ASSERT_EQ(out.Start(Out(), f, loop), 0u);
    std::vector<char> data;
    const uint32_t frames = 16384;
    ASSERT_EQ(CaptureBlock(In(), f, frames, data).code, 0u);
    const SineFit l = FitSine(Channel(data, f, 0, frames), frequency, rate);
    const SineFit r = FitSine(Channel(data, f, 1, frames), frequency, rate);
    EXPECT_NEAR(l.amplitude, 0.5, 1e-6);
    // The marker -1000 stands for no leak at all. The bound is put on the amplitude itself because
    // the logarithm of a value at or near zero is of no use for a comparison.
    if (c.expectedDb < -999.0)
        EXPECT_LT(r.amplitude, 1e-8);
    else
        EXPECT_NEAR(Db(r.amplitude / l.amplitude), c.expectedDb, 0.01);
}

// A key of -192 counts as no leak, and one that isn't a number falls back to the default, which is
// no leak as well.
INSTANTIATE_TEST_SUITE_P(Keys, VirtualCardCrosstalk,
                         ::testing::Values(CrosstalkCase{"absent", nullptr, -1000.0},
                                           CrosstalkCase{"sixtyDb", "-60", -60.0},
                                           CrosstalkCase{"ninetyDb", "-90.5", -90.5},
                                           CrosstalkCase{"none", "-192", -1000.0},
                                           CrosstalkCase{"unreadable", "loud", -1000.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The default is any level at or below -192 dB, so the test checks a bound there. -70.25 has an
// exact binary form and must be read back without loss.
TEST_F(VirtualCard, CrosstalkKeyIsRead)
{
    EXPECT_LE(ReadVirtualCardSettings(file_).crosstalkDb, -192.0);
    Set("Crosstalk", "-70.25");
    EXPECT_DOUBLE_EQ(ReadVirtualCardSettings(file_).crosstalkDb, -70.25);
    Set("Crosstalk", "3");  // above 0 dB is no leak, it keeps the default
    EXPECT_LE(ReadVirtualCardSettings(file_).crosstalkDb, -192.0);
}
