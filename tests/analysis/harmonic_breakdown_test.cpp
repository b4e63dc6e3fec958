// The harmonic breakdown of spectra that the analyzer's FFT makes from tones synthesised here
// with known harmonic amplitudes, over windows, FFT sizes and tones between the bins; what is not
// counted (above half the rate, no fundamental), the readout line in both languages and the
// THD+N status line with and without it.
#include "analysis/harmonic_breakdown.h"

#include "analysis/thd_status_line.h"
#include "analysis/thdn.h"
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);

struct Partial {
    int harmonic;  // 1: the fundamental
    double db;     // the fundamental in dB of full scale, a harmonic relative to it
};

class HarmonicBreakdownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
    }
    void TearDown() override
    {
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
    }

    // The magnitude spectrum the analyzer makes of the sum of the partials of fundamental f
    // (each with its own phase), plus white noise of the given rms.
    std::vector<float> Spectrum(int window, int32_t n, double rate, double f, std::initializer_list<Partial> partials,
                                double noiseRms = 0.0)
    {
        Analysis().analysisSampleRate = rate;
        Analysis().analysisFftSize = n;
        MakeWindow(window, n);
        double fundamental = 1.0;
        for (const Partial& p : partials)
            if (p.harmonic == 1)
                fundamental = std::pow(10.0, p.db / 20.0);
        std::mt19937 random(12345);
        std::normal_distribution<double> gauss(0.0, noiseRms);
        std::vector<float> x(static_cast<std::size_t>(n));
        for (int32_t m = 0; m < n; ++m) {
            double v = noiseRms > 0.0 ? gauss(random) : 0.0;
            for (const Partial& p : partials) {
                const double a = p.harmonic == 1 ? fundamental : fundamental * std::pow(10.0, p.db / 20.0);
                v += a * std::sin(2.0 * kPi * p.harmonic * f * m / rate + 0.7 * p.harmonic);
            }
            x[static_cast<std::size_t>(m)] = static_cast<float>(v);
        }
        FftMagnitude(x.data(), n, window);
        x.resize(static_cast<std::size_t>(n / 2));
        return x;
    }
};

double PowerSumDb(std::initializer_list<double> levels)
{
    double sum = 0.0;
    for (double l : levels)
        sum += std::pow(10.0, l / 10.0);
    return 10.0 * std::log10(sum);
}

TEST_F(HarmonicBreakdownTest, HarmonicLevelsAndThdOverWindowsSizesAndTones)
{
    // The windows with side lobes low enough for harmonics at -90 dB get them, Hamming (whose
    // side lobes fall slowly, to -75 dB a few harmonics away) louder ones; the constant window
    // ("None") a tone on a bin. Rates, sizes and tones between bins vary. Outside the ±12-bin
    // notch the side lobes of the fundamental stay above -100 dB for the windows marked leaky:
    // they show as noise there, as in the THD+N readout.
    struct Case {
        int window;
        int32_t n;
        double rate, f;
        double h2, h3, h5;  // dB relative to the fundamental
        bool leaky;
    } cases[] = {
        {2, 4096, 44100, 1000.0, -60, -70, -90, true},    // van Hann
        {3, 2048, 48000, 997.0, -60, -70, -90, true},     // Blackman
        {4, 8192, 44100, 1234.5, -60, -70, -90, true},    // Blackman-Harris
        {5, 16384, 48000, 440.0, -60, -70, -90, false},   // Flat-Top
        {6, 4096, 96000, 3001.0, -55, -80, -95, false},   // Rife-Vincent 1
        {7, 4096, 44100, 2500.0, -60, -70, -90, false},   // Rife-Vincent 2
        {8, 16384, 44100, 103.0, -60, -70, -90, false},   // Rife-Vincent 3, a low tone
        {8, 2048, 8000, 750.0, -40, -65, -80, false},     // Rife-Vincent 3, five harmonics below 4 kHz
        {1, 4096, 44100, 1000.0, -40, -45, -50, true},    // Hamming
        {0, 4096, 44100, 44100.0 * 93 / 4096, -60, -70, -90, false},  // None, the tone on bin 93
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "window " << c.window << " N " << c.n << " rate " << c.rate << " f " << c.f);
        Analysis().highFrequency = static_cast<int32_t>(c.rate / 2);
        const std::vector<float> s =
            Spectrum(c.window, c.n, c.rate, c.f, {{1, -6.0}, {2, c.h2}, {3, c.h3}, {5, c.h5}});
        const HarmonicBreakdown b = ComputeHarmonicBreakdown(s.data());
        ASSERT_TRUE(b.valid);
        EXPECT_NEAR(b.fundamentalHz, c.f, 0.01 * c.rate / c.n);
        EXPECT_NEAR(b.fundamentalDb, -6.0, 0.1);
        EXPECT_NEAR(b.harmonicDb[0], c.h2, 0.1);
        EXPECT_NEAR(b.harmonicDb[1], c.h3, 0.1);
        EXPECT_NEAR(b.harmonicDb[3], c.h5, 0.1);
        // The harmonics that are not there lie at the FFT's own floor.
        for (int k : {4, 6, 7, 8, 9})
            if (b.counted[static_cast<std::size_t>(k - 2)])
                EXPECT_LT(b.harmonicDb[static_cast<std::size_t>(k - 2)], c.h5 - 20) << "H" << k;
        const double thd = PowerSumDb({c.h2, c.h3, c.h5});
        EXPECT_NEAR(b.thdDb, thd, 0.1);
        EXPECT_NEAR(b.thdPercent, 100.0 * std::pow(10.0, b.thdDb / 20.0), 1e-6);
        EXPECT_NEAR(b.thdnPercent, 100.0 * std::pow(10.0, b.thdnDb / 20.0), 1e-6);
        // THD+N is the harmonics and the rest.
        EXPECT_NEAR(b.thdnDb, PowerSumDb({b.thdDb, b.noiseDb}), 0.01);
        if (!c.leaky) {
            EXPECT_NEAR(b.thdnDb, thd, 0.1);
            EXPECT_LT(b.noiseDb, c.h5 - 10);
        }
    }
}

TEST_F(HarmonicBreakdownTest, NoiseIsWhatLiesOutsideFundamentalAndHarmonics)
{
    // White noise of rms σ spreads σ² evenly over 0 .. rate/2; the band takes its share. With a
    // fundamental of amplitude A (power A²/2), noise relative to it is σ²·share / (A²/2).
    const double rate = 48000, a = 0.5, sigma = 0.5 * std::pow(10.0, -70.0 / 20.0);
    Analysis().lowFrequency = 20;
    Analysis().highFrequency = 20000;
    const std::vector<float> s = Spectrum(4, 16384, rate, 1000.0, {{1, 20 * std::log10(a)}, {3, -60}}, sigma);
    const HarmonicBreakdown b = ComputeHarmonicBreakdown(s.data());
    ASSERT_TRUE(b.valid);
    const double share = (20000.0 - 20.0) / (rate / 2);
    const double noise = 10.0 * std::log10(sigma * sigma * share / (a * a / 2));
    // The notch and the harmonics' lobes take a few dozen of the 6800 bins.
    EXPECT_NEAR(b.noiseDb, noise, 0.3);
    EXPECT_NEAR(b.harmonicDb[1], -60, 0.1);
    EXPECT_NEAR(b.thdnDb, PowerSumDb({-60, b.noiseDb}), 0.05);
    EXPECT_NEAR(b.thdDb, PowerSumDb({b.harmonicDb[1], b.harmonicDb[0], b.harmonicDb[2], b.harmonicDb[3], b.harmonicDb[4],
                                      b.harmonicDb[5], b.harmonicDb[6], b.harmonicDb[7]}),
                0.01);
    // Beside it, the THD+N readout of the same spectrum (relative to all power, with the same notch).
    EXPECT_NEAR(ComputeThdN(s.data(), kLnToDb), b.thdnDb, 0.1);
}

TEST_F(HarmonicBreakdownTest, HarmonicsAboveHalfTheRateOrTheBandAreNotCounted)
{
    // A 4412 Hz tone at 44.1 kHz: H5 at 22060 Hz folds back to 22040 Hz, inside the lobe that H5
    // would have below half the rate. It is not counted as H5; its image lies among the noise.
    // The band reaches beyond half the rate, so only the rate itself ends the harmonics.
    Analysis().highFrequency = 30000;
    const std::vector<float> s = Spectrum(8, 8192, 44100, 4412.0, {{1, -3}, {2, -60}, {4, -70}, {5, -50}});
    HarmonicBreakdown b = ComputeHarmonicBreakdown(s.data());
    ASSERT_TRUE(b.valid);
    for (int k = 2; k <= 9; ++k)
        EXPECT_EQ(b.counted[static_cast<std::size_t>(k - 2)], k <= 4) << "H" << k;
    for (int k = 5; k <= 9; ++k)
        EXPECT_EQ(b.harmonicDb[static_cast<std::size_t>(k - 2)], -192.0) << "H" << k;
    EXPECT_NEAR(b.harmonicDb[0], -60, 0.1);
    EXPECT_NEAR(b.harmonicDb[2], -70, 0.1);
    EXPECT_NEAR(b.thdDb, PowerSumDb({-60, -70}), 0.1);
    // So close to half the rate part of the image's lobe lies beyond the last bin.
    EXPECT_GT(b.noiseDb, -52);
    EXPECT_LT(b.noiseDb, -49.9);
    EXPECT_NEAR(b.thdnDb, PowerSumDb({b.thdDb, b.noiseDb}), 0.01);

    // The band's upper edge ends the harmonics the same way: H4 at 17.6 kHz is beyond 17 kHz.
    Analysis().highFrequency = 17000;
    b = ComputeHarmonicBreakdown(s.data());
    EXPECT_TRUE(b.counted[1]);
    EXPECT_FALSE(b.counted[2]);
    EXPECT_NEAR(b.thdDb, -60, 0.1);
}

TEST_F(HarmonicBreakdownTest, NoFundamentalGivesNoBreakdown)
{
    Analysis().analysisSampleRate = 44100;
    Analysis().analysisFftSize = 4096;
    MakeWindow(8, 4096);
    const std::vector<float> silence(2048, 0.0f);
    EXPECT_FALSE(ComputeHarmonicBreakdown(silence.data()).valid);
    EXPECT_FALSE(ComputeHarmonicBreakdown(nullptr).valid);

    // A tone below the search threshold (-40 dB against 0.01 = -40 dB of the bin magnitude).
    std::vector<float> quiet = Spectrum(8, 4096, 44100, 1000.0, {{1, -60}, {2, -60}});
    Analysis().fundamentalThreshold = 0.01;
    HarmonicBreakdown b = ComputeHarmonicBreakdown(quiet.data());
    EXPECT_FALSE(b.valid);
    EXPECT_EQ(b.thdDb, -192.0);

    // A spectrum that cannot be described: no rate, no size, or a faulty block.
    std::vector<float> loud = Spectrum(8, 4096, 44100, 1000.0, {{1, -6}, {2, -60}});
    for (double rate : {0.0, -1.0, std::nan("")}) {
        Analysis().analysisSampleRate = rate;
        EXPECT_FALSE(ComputeHarmonicBreakdown(loud.data()).valid) << rate;
    }
    Analysis().analysisSampleRate = 44100;
    Analysis().analysisFftSize = 1;
    EXPECT_FALSE(ComputeHarmonicBreakdown(loud.data()).valid);
    Analysis().analysisFftSize = 4096;
    loud[500] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(ComputeHarmonicBreakdown(loud.data()).valid);
}

TEST_F(HarmonicBreakdownTest, ManualFundamentalIsTakenNearItsFrequency)
{
    // The louder tone at 3 kHz would win the automatic search; the manual 1000 Hz measures the
    // 1 kHz tone (whose third harmonic is the 3 kHz one, here 6 dB louder than it).
    const std::vector<float> s = Spectrum(8, 8192, 44100, 1000.0, {{1, -12}, {2, -60}, {3, 6}});
    Analysis().fundamentalAuto = true;
    EXPECT_NEAR(ComputeHarmonicBreakdown(s.data()).fundamentalHz, 3000.0, 0.1);
    Analysis().fundamentalAuto = false;
    Analysis().fundamental = 1003;  // within the notch of the tone
    const HarmonicBreakdown b = ComputeHarmonicBreakdown(s.data());
    ASSERT_TRUE(b.valid);
    EXPECT_NEAR(b.fundamentalHz, 1000.0, 0.1);
    EXPECT_NEAR(b.harmonicDb[0], -60, 0.1);
    EXPECT_NEAR(b.harmonicDb[1], 6, 0.1);
    // The manual setting is not touched, nor is it replaced by the tone found.
    EXPECT_EQ(Analysis().fundamental, 1003.0);
    Analysis().fundamental = 0;
    EXPECT_FALSE(ComputeHarmonicBreakdown(s.data()).valid);
}

TEST_F(HarmonicBreakdownTest, WeightingEntersLikeInTheThdNReadout)
{
    // A-weighting lifts 2 kHz by 1 dB and 3 kHz by 1 dB against 0 dB at 1 kHz.
    const std::vector<float> s = Spectrum(8, 8192, 44100, 1000.0, {{1, -6}, {2, -60}, {3, -70}});
    SelectWeighting("A Weighting");
    const HarmonicBreakdown b = ComputeHarmonicBreakdown(s.data());
    ASSERT_TRUE(b.valid);
    EXPECT_NEAR(b.harmonicDb[0], -59, 0.1);
    EXPECT_NEAR(b.harmonicDb[1], -69, 0.1);
}

TEST_F(HarmonicBreakdownTest, StatusLineIsTheThdReadoutUntilTheOptionIsOn)
{
    // The left channel carries a 1 kHz tone with H2 -60 dB and H3 -70 dB, the right one nothing.
    const std::vector<float> left = Spectrum(8, 4096, 44100, 1000.0, {{1, -6}, {2, -60}, {3, -70}});
    const std::vector<float> right(2048, 0.0f);
    SetReadoutLanguage('E');
    const std::string readout = FormatThdReadout(left.data(), right.data());
    EXPECT_EQ(readout, "THD+N:  le 1001Hz -59.6dB |  ri  no fundamental wave |   Filter: none");
    EXPECT_EQ(FormatThdStatusLine(left.data(), right.data()), readout);

    Analysis().harmonicBreakdownOn = true;
    struct Case {
        char language;
        const char* readout;
        const char* left;
        const char* right;
    } cases[] = {
        {'E', "THD+N:  le 1001Hz -59.6dB |  ri  no fundamental wave |   Filter: none",
         " ||  le H2 -60.0 H3 -70.0 H4 ", " |  ri no fundamental wave"},
        {'D', "THD+N:  LI 1001Hz -59.6dB |  RE  keine Grundwelle  |   Filter: none",
         " ||  LI H2 -60.0 H3 -70.0 H4 ", " |  RE keine Grundwelle"},
    };
    for (const Case& c : cases) {
        SetReadoutLanguage(c.language);
        const std::string line = FormatThdStatusLine(left.data(), right.data());
        SCOPED_TRACE(line);
        EXPECT_EQ(line.rfind(c.readout, 0), 0u);
        EXPECT_NE(line.find(c.left), std::string::npos);
        EXPECT_NE(line.find(c.language == 'D' ? " % Rauschen " : " % noise "), std::string::npos);
        EXPECT_NE(line.find(" H9 "), std::string::npos);
        EXPECT_EQ(line.size() - line.rfind(c.right), std::string(c.right).size());
    }
    SetReadoutLanguage('D');
}

TEST(HarmonicReadout, TextInBothLanguages)
{
    HarmonicBreakdown b;
    b.valid = true;
    b.harmonicDb = {-60.04, -70.06, -101.26, -90.0, -192, -192, -192, -192};
    b.counted = {true, true, true, true, false, false, false, false};
    b.thdDb = -59.57;
    b.thdPercent = 0.10505;
    b.noiseDb = -85.34;
    EXPECT_EQ(FormatHarmonicReadout(b, 'E'),
              "H2 -60.0 H3 -70.1 H4 -101.3 H5 -90.0 THD -59.6 dB 0.1051 % noise -85.3 dB");
    EXPECT_EQ(FormatHarmonicReadout(b, 'D'),
              "H2 -60.0 H3 -70.1 H4 -101.3 H5 -90.0 THD -59.6 dB 0.1051 % Rauschen -85.3 dB");
    b.valid = false;
    EXPECT_EQ(FormatHarmonicReadout(b, 'E'), "no fundamental wave");
    EXPECT_EQ(FormatHarmonicReadout(b, 'D'), "keine Grundwelle");
}

}  // namespace
