// THD+N measured on blocks captured from the virtual card through the audio layer and turned
// into spectra with the analyzer's window: the card's device under test against the distortion
// and noise its settings give, and a 16-bit loopback against the quantisation floor.
#include "audio/audio_fixture.h"

#include "analysis/thdn.h"
#include "dsp/fft.h"
#include "platform/wave_driver.h"

#include <cmath>
#include <vector>

namespace {

// The analysis tests run on the virtual card alone, whatever sound devices the machine has.
class VirtualCardOnly : public ::testing::Environment {
public:
    void SetUp() override { UseOnlyVirtualCard(true); }
};
const auto* const virtualCardOnly = ::testing::AddGlobalTestEnvironment(new VirtualCardOnly);

constexpr uint32_t kRate = 44100;
constexpr int32_t kN = 4096;
// The analyzer's default window, Rife-Vincent 3: its leakage has fallen far below the floors
// measured here well inside the ±12 bins of the notch.
constexpr int32_t kWindow = 8;

double Db10(double x)
{
    return 10.0 * std::log10(x);
}

class MeasuredThdN : public AudioLayerTest {
protected:
    void SetUp() override
    {
        AudioLayerTest::SetUp();
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
        Analysis().analysisSampleRate = kRate;
        Analysis().analysisFftSize = kN;
        SetRates(static_cast<int32_t>(kRate), 0);
        SetBits(16, 0);
        MakeWindow(kWindow, kN);
    }
    void TearDown() override
    {
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
        AudioLayerTest::TearDown();
    }

    // One analyzer block (N + N/8 frames) and the magnitude spectrum of one element of its pairs
    // (0: the right input, through the card's model; 1: the left input, the output as it is).
    std::vector<float> Spectrum(int element)
    {
        const Block b = Capture(kN + kN / 8);
        EXPECT_TRUE(b.fetched);
        std::vector<float> x(kN);
        for (int i = 0; i < kN && 2 * i + 1 < static_cast<int>(b.samples.size()); ++i)
            x[static_cast<std::size_t>(i)] = b.samples[2 * static_cast<std::size_t>(i) + element];
        FftMagnitude(x.data(), kN, kWindow);
        x.resize(kN / 2);
        return x;
    }

    // Bins of the band outside the notch around f, as a share of the N/2 bins that white noise
    // spreads its power over.
    static double ResidualShareOfWhiteNoise(double f)
    {
        const double bw = double(kRate) / kN;
        int count = 0;
        for (int i = 0; i < kN / 2; ++i) {
            const double fi = i * bw;
            if (fi >= 100 && fi <= 20000 && (fi < f - 12 * bw || fi > f + 12 * bw))
                ++count;
        }
        return count / (kN / 2.0);
    }

    // Mean square of the difference between the played 16-bit samples and the ideal sine.
    static double PlayedQuantisationPower(const std::vector<int16_t>& played, double amplitude)
    {
        double sum = 0;
        const std::size_t frames = played.size() / 2;
        for (std::size_t i = 0; i < frames; ++i) {
            const double ideal = amplitude * std::sin(2 * M_PI * 1000.0 * double(i) / kRate);
            const double e = played[2 * i] / 32768.0 - ideal;
            sum += e * e;
        }
        return sum / double(frames);
    }
};

class DeviceUnderTest : public MeasuredThdN {
protected:
    // The right path without its band-pass, so that only the documented distortion and noise
    // shape what arrives.
    std::vector<std::pair<std::string, std::string>> CardSettings() override
    {
        return {{"Harmonic2", "-60"}, {"Harmonic3", "-70"}, {"NoiseFloor", "-110"},
                {"LowCut", "0"}, {"HighCut", "0"}, {"Gain", "0"}};
    }
};

TEST_F(DeviceUnderTest, ReadsTheDistortionAndNoiseItsSettingsGive)
{
    const double amplitude = 0.5;
    const std::vector<int16_t> played = Sine(1000.0, kRate, amplitude, 30);
    Play(played, kRate);
    const std::vector<float> right = Spectrum(0);
    const double thd = ComputeThdN(right.data(), kLnToDb);
    ASSERT_EQ(Analysis().fundamental, 1001.0);

    // The right path is y = x + a2·x² + a3·x³ with a2 = 2·10^(H2/20), a3 = 4·10^(H3/20), so a
    // sine of amplitude A becomes a DC term a2·A²/2, a fundamental A + 3·a3·A³/4, a second
    // harmonic a2·A²/2 and a third a3·A³/4.
    const double a2 = 2 * std::pow(10.0, -60 / 20.0), a3 = 4 * std::pow(10.0, -70 / 20.0);
    const double A = amplitude;
    const double dc = a2 * A * A / 2;
    const double h1 = A + 3 * a3 * A * A * A / 4, h2 = a2 * A * A / 2, h3 = a3 * A * A * A / 4;
    // Noise as mean square: the card's white floor, the capture's 16-bit rounding (a step of
    // 2^-15, uniform error) and the rounding of the played samples, taken as white too.
    const double step = 1.0 / 32768;
    const double noise = std::pow(10.0, -110 / 10.0) + step * step / 12 + PlayedQuantisationPower(played, A);
    // The window and the 1/N transform scale a tone's bins and white noise's bins by the same
    // power gain, so mean squares compare directly: a tone of amplitude h counts h²/2, white
    // noise spreads its mean square evenly over the N/2 bins.
    const double residual = h2 * h2 / 2 + h3 * h3 / 2 + noise * ResidualShareOfWhiteNoise(1001.0);
    const double total = h1 * h1 / 2 + h2 * h2 / 2 + h3 * h3 / 2 + dc * dc + noise;
    const double expected = Db10(residual / total);
    EXPECT_NEAR(thd, expected, 0.3) << "expected " << expected;
    // The level of the same spectrum: the in-band tones as the window's power gain (the mean
    // square of its table) and the half spectrum see them, plus the readout's 8.17 dB.
    double windowPower = 0;
    for (int i = 0; i < kN; ++i)
        windowPower += double(WindowTable()[i]) * WindowTable()[i] / kN;
    const double inBand = h1 * h1 / 2 + h2 * h2 / 2 + h3 * h3 / 2;
    EXPECT_NEAR(ComputeBandLevel(right.data(), 0.0, kLnToDb), Db10(inBand * windowPower / 2) + 8.17, 0.05);
}

using DigitalLoopback = MeasuredThdN;

TEST_F(DigitalLoopback, FullScaleSineReadsTheSixteenBitQuantisationFloor)
{
    // The left input is the played signal as it is: captured at 16 bits it returns the played
    // samples unchanged, so what THD+N sees besides the sine is their rounding: an error of
    // uniform spread over one step of 2^-15, mean square step²/12, of which the band outside
    // the notch holds its share; the sine's mean square is 1/2.
    const std::vector<int16_t> played = Sine(1000.0, kRate, 1.0, 30);
    Play(played, kRate);
    const std::vector<float> left = Spectrum(1);
    const double thd = ComputeThdN(left.data(), kLnToDb);
    ASSERT_EQ(Analysis().fundamental, 1001.0);
    const double step = 1.0 / 32768;
    const double expected = Db10(step * step / 12 * ResidualShareOfWhiteNoise(1001.0) / 0.5);
    EXPECT_NEAR(expected, -98.6, 0.1);
    EXPECT_NEAR(thd, expected, 1.5);
}

}  // namespace
