// The looped output on the virtual card, measured through the capture path: levels and phases
// of a sine, the spectra of white and pink noise, a second start while playing, and starts and
// stops whose device calls fail.
#include "generator/output.h"

#include "audio/audio_fixture.h"
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

// A channel of a captured block fitted by a sine of known frequency (least squares on sine,
// cosine and a constant): amplitude (full scale 1) and phase in degrees.
struct SineFit {
    double amplitude = 0.0;
    double phaseDeg = 0.0;
    double residualRms = 0.0;
};

SineFit FitSine(const std::vector<float>& samples, int element, double frequency, double rate)
{
    // Normal equations of x ≈ a·sin + b·cos + c.
    double m[3][3] = {}, v[3] = {};
    const std::size_t n = samples.size() / 2;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * frequency * double(k) / rate;
        const double basis[3] = {std::sin(t), std::cos(t), 1.0};
        const double x = samples[2 * k + static_cast<std::size_t>(element)];
        for (int i = 0; i < 3; ++i) {
            v[i] += basis[i] * x;
            for (int j = 0; j < 3; ++j)
                m[i][j] += basis[i] * basis[j];
        }
    }
    // Gauss elimination on the 3 x 3 system.
    for (int i = 0; i < 3; ++i)
        for (int r = i + 1; r < 3; ++r) {
            const double f = m[r][i] / m[i][i];
            for (int j = i; j < 3; ++j)
                m[r][j] -= f * m[i][j];
            v[r] -= f * v[i];
        }
    double s[3];
    for (int i = 2; i >= 0; --i) {
        s[i] = v[i];
        for (int j = i + 1; j < 3; ++j)
            s[i] -= m[i][j] * s[j];
        s[i] /= m[i][i];
    }
    SineFit fit;
    fit.amplitude = std::hypot(s[0], s[1]);
    fit.phaseDeg = std::atan2(s[1], s[0]) * 180.0 / std::numbers::pi;
    double sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * frequency * double(k) / rate;
        const double e = samples[2 * k + static_cast<std::size_t>(element)] - (s[0] * std::sin(t) + s[1] * std::cos(t) + s[2]);
        sum += e * e;
    }
    fit.residualRms = n ? std::sqrt(sum / double(n)) : 0.0;
    return fit;
}

double Db(double x)
{
    return 20.0 * std::log10(x);
}

// The block's pairs hold the right channel first and the left second (no channel swap).
constexpr int kRight = 0, kLeft = 1;

class OutputOnVirtualCard : public AudioLayerTest {
protected:
    // The right input passes the output unchanged as well: no gain, band limits or distortion.
    std::vector<std::pair<std::string, std::string>> CardSettings() override
    {
        return {{"Gain", "0"}, {"LowCut", "0"}, {"HighCut", "0"}, {"Harmonic2", "-400"}, {"Harmonic3", "-400"}};
    }

    void SetUp() override
    {
        AudioLayerTest::SetUp();
        JoinOutputToAudioLayer();  // as the program's wiring does
    }

    void TearDown() override
    {
        StopOutput();
        AudioLayerTest::TearDown();
    }

    static TGeneratorParams Params(int32_t waveform, int32_t levelL, int32_t levelR, int32_t phaseL,
                                   int32_t phaseR)
    {
        TGeneratorParams p;
        p.Waveform = waveform;
        p.LevelL = levelL;
        p.LevelR = levelR;
        p.PhaseL = phaseL;
        p.PhaseR = phaseR;
        return p;
    }

    void SetFormat(int32_t rate, int32_t bits)
    {
        SetRates(rate, rate);
        SetBits(bits, bits);
    }

    // Mean power per bin of the left channel in [from, to) Hz, from Hann-windowed transforms of
    // 16384 frames.
    static void AddBandPowers(const std::vector<float>& samples, double rate, const std::vector<double>& edges,
                              std::vector<double>& sums, std::vector<int>& counts)
    {
        constexpr int32_t n = 16384;
        std::vector<float> re(n), im(n);
        for (std::size_t start = 0; start + 2 * n <= samples.size(); start += 2 * n) {
            for (int32_t k = 0; k < n; ++k) {
                const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / n);
                re[static_cast<std::size_t>(k)] = static_cast<float>(w * samples[start + 2 * static_cast<std::size_t>(k) + kLeft]);
                im[static_cast<std::size_t>(k)] = 0.0f;
            }
            FftInPlace(re.data(), im.data(), n);
            for (int32_t k = 1; k < n / 2; ++k) {
                const double f = k * rate / n;
                for (std::size_t b = 0; b + 1 < edges.size(); ++b)
                    if (f >= edges[b] && f < edges[b + 1]) {
                        sums[b] += double(re[static_cast<std::size_t>(k)]) * re[static_cast<std::size_t>(k)] +
                                   double(im[static_cast<std::size_t>(k)]) * im[static_cast<std::size_t>(k)];
                        ++counts[b];
                    }
            }
        }
    }

    // Octave band levels (dB of the mean power per bin) of a noise, over restarts of the output:
    // each start goes on with the noise sequence, so the restarts average independent stretches.
    std::vector<double> NoiseBandLevels(int32_t waveform, const std::vector<double>& edges, int restarts)
    {
        std::vector<double> sums(edges.size() - 1, 0.0);
        std::vector<int> counts(edges.size() - 1, 0);
        for (int r = 0; r < restarts; ++r) {
            StopOutput();
            EXPECT_EQ(StartOutput(Params(waveform, -6, -6, 0, 0), 1000.0f), 0);
            const Block b = Capture(32768);
            EXPECT_TRUE(b.fetched);
            AddBandPowers(b.samples, 44100, edges, sums, counts);
        }
        std::vector<double> levels;
        for (std::size_t i = 0; i < sums.size(); ++i)
            levels.push_back(10.0 * std::log10(sums[i] / std::max(counts[i], 1)));
        return levels;
    }
};

struct SineCase {
    int32_t bits, levelL, levelR, phaseL, phaseR;
    float frequency;
};

class SineLevelAndPhase : public OutputOnVirtualCard, public ::testing::WithParamInterface<SineCase> {};

TEST_P(SineLevelAndPhase, EachChannelPlaysAtItsLevelAndPhase)
{
    const SineCase c = GetParam();
    SetFormat(44100, c.bits);
    ASSERT_EQ(StartOutput(Params(0, c.levelL, c.levelR, c.phaseL, c.phaseR), c.frequency), 0);
    EXPECT_TRUE(IsOutputPlaying());
    const Block b = Capture(16384);
    ASSERT_TRUE(b.fetched);
    const SineFit left = FitSine(b.samples, kLeft, c.frequency, 44100);
    const SineFit right = FitSine(b.samples, kRight, c.frequency, 44100);
    EXPECT_NEAR(Db(left.amplitude), c.levelL, 0.05);
    EXPECT_NEAR(Db(right.amplitude), c.levelR, 0.05);
    double difference = std::remainder(right.phaseDeg - left.phaseDeg - (c.phaseR - c.phaseL), 360.0);
    EXPECT_NEAR(difference, 0.0, 1.0);
    // Nothing but the sine: no seam, no gap.
    EXPECT_LT(Db(left.residualRms / left.amplitude), -70.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SineLevelAndPhase,
                         ::testing::Values(SineCase{16, -6, -20, 0, 90, 997.0f},
                                           SineCase{24, -1, -40, 45, -30, 1000.0f},
                                           SineCase{16, 0, -3, 0, 180, 5000.0f},
                                           SineCase{24, -12, -12, 10, 10, 100.0f}));

TEST_F(OutputOnVirtualCard, WhiteNoiseIsFlatOverOctaves)
{
    SetFormat(44100, 16);
    const std::vector<double> edges{100, 200, 400, 800, 1600, 3200, 6400, 10000};
    const std::vector<double> levels = NoiseBandLevels(2, edges, 16);
    double mean = 0;
    for (double l : levels)
        mean += l / double(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR(levels[i], mean, 0.5) << edges[i] << " Hz";
}

TEST_F(OutputOnVirtualCard, PinkNoiseFallsThreeDbPerOctave)
{
    SetFormat(44100, 16);
    const std::vector<double> edges{100, 200, 400, 800, 1600, 3200, 6400, 10000};
    const std::vector<double> levels = NoiseBandLevels(3, edges, 16);
    // Least-squares slope of the band levels over the octaves of their centres.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const auto n = double(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double x = std::log2(std::sqrt(edges[i] * edges[i + 1]));
        sx += x;
        sy += levels[i];
        sxx += x * x;
        sxy += x * levels[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    EXPECT_NEAR(slope, -3.0, 0.5);
    // From 100 Hz to 10 kHz the fall is steady: every octave lower than the one before.
    for (std::size_t i = 1; i < levels.size(); ++i)
        EXPECT_LT(levels[i], levels[i - 1]) << edges[i] << " Hz";
}

TEST_F(OutputOnVirtualCard, SecondStartWhilePlayingChangesNothingButTheRecord)
{
    SetFormat(44100, 16);
    ASSERT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 0);
    const int32_t precision = LoopPrecision();
    EXPECT_EQ(StartOutput(Params(0, -30, -30, 0, 0), 3000.0f), 0);
    EXPECT_TRUE(IsOutputPlaying());
    EXPECT_EQ(LoopPrecision(), precision);
    // The record takes the new values (the window and the sweep read them back) ...
    EXPECT_EQ(GeneratorParams().Frequency, 3000.0f);
    EXPECT_EQ(GeneratorParams().LevelL, -30);
    // ... while the first tone plays on.
    const Block b = Capture(16384);
    ASSERT_TRUE(b.fetched);
    EXPECT_NEAR(Db(FitSine(b.samples, kLeft, 1000.0, 44100).amplitude), -6.0, 0.05);
    EXPECT_LT(FitSine(b.samples, kLeft, 3000.0, 44100).amplitude, 1e-3);
}

TEST_F(OutputOnVirtualCard, StopSilencesTheOutputAndIsHarmlessTwice)
{
    SetFormat(44100, 16);
    StopOutput();
    ASSERT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 0);
    StopOutput();
    StopOutput();
    EXPECT_FALSE(IsOutputPlaying());
    const Block b = Capture(4096);
    ASSERT_TRUE(b.fetched);
    EXPECT_LT(Rms(b.samples, kLeft), 1e-4);
    // Stopped, it starts again.
    EXPECT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 0);
    EXPECT_TRUE(IsOutputPlaying());
}

// A held output is silent at once and keeps its device: the next start in the same format plays
// the new tone there without opening the device again (an open told to fail does not stop it),
// one in another format closes it and opens afresh, and a stop closes it.
TEST_F(OutputOnVirtualCard, HeldOutputIsSilentAndPlaysTheNextToneWithoutReopening)
{
    SetFormat(44100, 16);
    ASSERT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 0);
    HoldOutput();
    EXPECT_FALSE(IsOutputPlaying());
    EXPECT_TRUE(OutputHeld());
    Block b = Capture(4096);
    ASSERT_TRUE(b.fetched);
    EXPECT_LT(Rms(b.samples, kLeft), 1e-4) << "a held output plays nothing";

    CardKey("FailOutOpen", "4");
    ASSERT_EQ(StartOutput(Params(0, -12, -12, 0, 0), 3000.0f), 0) << "the held device is played as it is";
    EXPECT_TRUE(IsOutputPlaying());
    EXPECT_FALSE(OutputHeld());
    b = Capture(16384);
    ASSERT_TRUE(b.fetched);
    EXPECT_NEAR(Db(FitSine(b.samples, kLeft, 3000.0, 44100).amplitude), -12.0, 0.05);
    EXPECT_LT(FitSine(b.samples, kLeft, 1000.0, 44100).amplitude, 1e-3);

    // Another rate: the held device is closed and a new one opened, which is told to fail now.
    HoldOutput();
    SetFormat(48000, 16);
    EXPECT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 4);
    EXPECT_FALSE(OutputHeld());
    CardKey("FailOutOpen", "0");
    ASSERT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 0);
    HoldOutput();
    StopOutput();
    EXPECT_FALSE(OutputHeld());
    CardKey("FailOutOpen", "4");
    EXPECT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 4) << "a stopped output opens its device again";
    CardKey("FailOutOpen", "0");
}

// A start whose open, prepare or write fails reports the code with its text in the feature log,
// and leaves the device closed: once the device works again, the next start plays.
struct FailureCase {
    const char* key;
    const char* prefix;
};

class FailingStart : public OutputOnVirtualCard, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingStart, ReportsTheCodeAndTheNextStartPlays)
{
    const FailureCase c = GetParam();
    SetFormat(44100, 16);
    CardKey(c.key, "11");
    EXPECT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 11);
    EXPECT_FALSE(IsOutputPlaying());
    EXPECT_TRUE(LogContains(std::string(c.prefix) + "11"));
    EXPECT_TRUE(LogContains(WaveOutErrorText(11).substr(0, 127)));
    CardKey(c.key, "0");
    ASSERT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 0);
    EXPECT_TRUE(IsOutputPlaying());
    const Block b = Capture(16384);
    ASSERT_TRUE(b.fetched);
    EXPECT_NEAR(Db(FitSine(b.samples, kLeft, 1000.0, 44100).amplitude), -6.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Calls, FailingStart,
                         ::testing::Values(FailureCase{"FailOutOpen", "waveOutOpen Error "},
                                           FailureCase{"FailOutPrepare", "waveOutPrepHeader Error "},
                                           FailureCase{"FailOutWrite", "waveOutWrite Error "}));

TEST_F(OutputOnVirtualCard, RefusedFormatIsReturnedWithoutLogOrLoopSwitch)
{
    SetFormat(44100, 16);
    CardKey("RefuseRates", "44100");
    // The generator window passes the shared record itself.
    GeneratorParams() = Params(0, -6, -6, 0, 0);
    SetLoopMode(false);
    const int logLines = static_cast<int>(FeatureLogList().size());
    EXPECT_EQ(StartOutput(GeneratorParams(), 1000.0f), static_cast<int>(WAVERR_BADFORMAT));
    EXPECT_EQ(static_cast<int>(FeatureLogList().size()), logLines);
    EXPECT_FALSE(GeneratorParams().LoopMode);
    EXPECT_FALSE(IsOutputPlaying());
    CardKey("RefuseRates", "");
    EXPECT_EQ(StartOutput(GeneratorParams(), 1000.0f), 0);
    EXPECT_TRUE(GeneratorParams().LoopMode);
    EXPECT_TRUE(LoopMode());
}

TEST_F(OutputOnVirtualCard, DeviceThatWillNotCloseAfterAFailedWriteIsReportedUntilItCloses)
{
    SetFormat(44100, 16);
    CardKey("FailOutWrite", "11");
    CardKey("FailOutClose", "4");
    EXPECT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 11);
    CardKey("FailOutWrite", "0");
    // Still open and silent: the start says why instead of answering 0.
    EXPECT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 4);
    EXPECT_FALSE(IsOutputPlaying());
    CardKey("FailOutClose", "0");
    ASSERT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 0);
    const Block b = Capture(16384);
    ASSERT_TRUE(b.fetched);
    EXPECT_NEAR(Db(FitSine(b.samples, kLeft, 1000.0, 44100).amplitude), -6.0, 0.05);
}

TEST_F(OutputOnVirtualCard, StopAfterAStalledResetClearsPlayingOnceTheDeviceClosed)
{
    SetFormat(44100, 16);
    ASSERT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 0);
    CardKey("FailOutReset", "6");
    CardKey("FailOutClose", "4");
    StopOutput();
    // Neither reset nor close answered: it still counts as playing.
    EXPECT_TRUE(IsOutputPlaying());
    CardKey("FailOutClose", "0");
    StopOutput();
    // The close went through: nothing plays, and a new start plays its own tone.
    EXPECT_FALSE(IsOutputPlaying());
    CardKey("FailOutReset", "0");
    ASSERT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 2000.0f), 0);
    const Block b = Capture(16384);
    ASSERT_TRUE(b.fetched);
    EXPECT_NEAR(Db(FitSine(b.samples, kLeft, 2000.0, 44100).amplitude), -6.0, 0.05);
}

TEST_F(OutputOnVirtualCard, StartWithoutTheSoundSystemReportsInsteadOfPlayingNothing)
{
    StopSoundSystem();
    EXPECT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), static_cast<int>(MMSYSERR_NOMEM));
    EXPECT_FALSE(IsOutputPlaying());
    ASSERT_EQ(StartSoundSystem(), 0);
    SelectOutputDevice(static_cast<int>(VirtualCardOutputId()));
    EXPECT_EQ(StartOutput(Params(0, -6, -6, 0, 0), 1000.0f), 0);
}

}  // namespace
