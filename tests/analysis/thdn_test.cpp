// Level and THD+N on spectra made in the test: the fundamental search, the notch and the band,
// the weighting tables, the readout texts in both languages and spectra that cannot be read.
#include "analysis/thdn.h"
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

double Db10(double x)
{
    return 10.0 * std::log10(x);
}

class ThdnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
        SetReadoutLanguage('E');
        Use(44100.0, 4096);
    }
    void TearDown() override
    {
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
        SetReadoutLanguage('D');
    }

    // A silent spectrum of N/2 bins at that rate.
    void Use(double rate, int32_t n)
    {
        Analysis().analysisSampleRate = rate;
        Analysis().analysisFftSize = n;
        spectrum.assign(static_cast<std::size_t>(n / 2), 0.0f);
    }
    float& Bin(int i) { return spectrum[static_cast<std::size_t>(i)]; }

    std::vector<float> spectrum;
};

// ---- the fundamental ------------------------------------------------------------------------

TEST_F(ThdnTest, OneKilohertzSineThroughTheWindowIsFoundAtBin93AsWholeHertz)
{
    // 1000 Hz lies between bins 92 and 93 (10.77 Hz apart); the nearer one is the strongest.
    const int n = 4096;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    MakeWindow(8, n);
    FftMagnitude(x.data(), n, 8);
    EXPECT_DOUBLE_EQ(FindFundamental(x.data()), 93 * 44100.0 / 4096.0);
    ComputeThdN(x.data(), kLnToDb);
    EXPECT_EQ(Analysis().fundamental, 1001.0);
    EXPECT_DOUBLE_EQ(Analysis().binWidth, 44100.0 / 4096.0);
}

TEST_F(ThdnTest, FundamentalSearch)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> bins;
        double threshold;
        double rate;
        double found;     // FindFundamental
        double rounded;   // fundamental after ComputeThdN in automatic mode
    } cases[] = {
        {"strongest bin", {{40, 0.1f}, {93, 0.25f}, {300, 0.2f}}, 0.01, 44100, 93 * 44100 / 4096.0, 1001},
        {"every bin below the threshold", {{93, 0.009f}}, 0.01, 44100, 0, 0},
        {"a bin equal to the threshold does not exceed it", {{93, 0.5f}}, 0.5, 44100, 0, 0},
        // An offset spreads over the DC's lobe (bins 0 .. 4 of the default window): the tone above
        // it is the fundamental, whatever the offset's size.
        {"a maximum in the DC's lobe is no fundamental", {{0, 0.5f}, {4, 0.4f}, {93, 0.25f}}, 0.01, 44100,
         93 * 44100 / 4096.0, 1001},
        {"nothing but the DC's lobe: no fundamental", {{0, 0.5f}, {3, 0.4f}}, 0.01, 44100, 0, 0},
        {"a tie keeps the lower bin", {{300, 0.25f}, {93, 0.25f}}, 0.01, 44100, 93 * 44100 / 4096.0, 1001},
        // 0.5 Hz per bin: bins 2001 and 2003 lie on halves, which round to the even neighbour.
        {"a half rounds down to even", {{2001, 0.25f}}, 0.01, 2048, 1000.5, 1000},
        {"a half rounds up to even", {{2003, 0.25f}}, 0.01, 2048, 1001.5, 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Use(c.rate, 4096);
        for (const auto& [bin, magnitude] : c.bins)
            Bin(bin) = magnitude;
        Analysis().fundamentalThreshold = c.threshold;
        Analysis().fundamental = 777;
        EXPECT_DOUBLE_EQ(FindFundamental(spectrum.data()), c.found);
        ComputeThdN(spectrum.data(), kLnToDb);
        EXPECT_EQ(Analysis().fundamental, c.rounded);
    }
}

TEST_F(ThdnTest, ManualFundamentalIsKeptAndPlacesTheNotch)
{
    Analysis().fundamentalAuto = false;
    Analysis().fundamental = 2000;
    Bin(93) = 0.25f;    // 1001 Hz: outside the notch now
    Bin(186) = 0.01f;   // 2002.6 Hz: inside it
    const double thd = ComputeThdN(spectrum.data(), kLnToDb);
    EXPECT_EQ(Analysis().fundamental, 2000.0);
    EXPECT_NEAR(thd, Db10(0.0625 / (0.0625 + double(0.01f) * double(0.01f))), 1e-9);
}

// ---- notch and band -------------------------------------------------------------------------

TEST_F(ThdnTest, NotchAndBandDecideWhichBinsCountAsResidual)
{
    // A fundamental of 0.25 and one probe bin of 0.001: a counted probe gives its power ratio,
    // a notched or out-of-band one leaves no residual (-192).
    struct Case {
        double rate;
        int peak, probe;
        bool counted;
    } cases[] = {
        // 44100 Hz, N = 4096: fundamental 1001 Hz, notch 871.8 .. 1130.2 Hz = bins 81 .. 104.
        {44100, 93, 80, true}, {44100, 93, 81, false}, {44100, 93, 104, false}, {44100, 93, 105, true},
        // band 100 .. 20000 Hz: bins 10 .. 1857
        {44100, 93, 9, false}, {44100, 93, 10, true}, {44100, 93, 1857, true}, {44100, 93, 1858, false},
        {44100, 93, 0, false},
        // 10 Hz per bin: a fundamental on bin 100 (1000 Hz) has a notch of 25 bins, 88 .. 112.
        {40960, 100, 87, true}, {40960, 100, 88, false}, {40960, 100, 112, false}, {40960, 100, 113, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, probe at bin " << c.probe);
        Use(c.rate, 4096);
        Bin(c.peak) = 0.25f;
        Bin(c.probe) = 0.001f;
        const double probePower = double(0.001f) * double(0.001f);
        const double expected = c.counted ? Db10(probePower / (0.0625 + probePower)) : -192.0;
        EXPECT_NEAR(ComputeThdN(spectrum.data(), kLnToDb), expected, 1e-9);
    }
}

TEST_F(ThdnTest, TheWholeSpectrumIsTheReference)
{
    // Power below the band (53.8 Hz) and above it (20004 Hz) counts in the total only.
    Bin(93) = 0.25f;
    Bin(5) = 0.125f;
    Bin(1858) = 0.125f;
    Bin(300) = 0.001f;
    const double p = double(0.001f) * double(0.001f);
    EXPECT_NEAR(ComputeThdN(spectrum.data(), kLnToDb), Db10(p / (0.0625 + 0.015625 + 0.015625 + p)), 1e-9);
}

TEST_F(ThdnTest, WithoutFundamentalThdNIsTheAbsoluteInBandLevel)
{
    for (int bin : {50, 500, 1500})
        Bin(bin) = 0.002f;
    Bin(5) = 0.003f;  // 53.8 Hz, below the band
    const double p = double(0.002f) * double(0.002f);
    EXPECT_NEAR(ComputeThdN(spectrum.data(), kLnToDb), Db10(3 * p), 1e-9);
    EXPECT_EQ(Analysis().fundamental, 0.0);
}

TEST_F(ThdnTest, BandLevelSumsInBandPowerPlusItsConstantAndTheOffset)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> bins;
        double offset;
        double expected;
    } cases[] = {
        {"one bin, dBFS", {{93, 0.25f}}, 0.0, Db10(0.0625) + 8.17},
        {"two bins, dBu offset", {{93, 0.25f}, {500, 0.25f}}, -3.86, Db10(0.125) + 8.17 - 3.86},
        {"bins outside the band are left out", {{9, 0.5f}, {93, 0.25f}, {1858, 0.5f}}, 0.0, Db10(0.0625) + 8.17},
        {"nothing in the band", {{9, 0.5f}}, 2.2, -192.0},
        {"an empty spectrum", {}, 0.0, -192.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Use(44100, 4096);
        for (const auto& [bin, magnitude] : c.bins)
            Bin(bin) = magnitude;
        EXPECT_NEAR(ComputeBandLevel(spectrum.data(), c.offset, kLnToDb), c.expected, 1e-9);
    }
}

// ---- weighting ------------------------------------------------------------------------------

TEST_F(ThdnTest, WeightingAddsTheTableGainAtItsPoints)
{
    // 10 Hz per bin puts bins on the tables' points, where the curve passes through the gain.
    struct Case {
        const char* filter;
        double frequency, gainDb;
    } cases[] = {
        {"A Weighting", 100, -18}, {"A Weighting", 1000, 0}, {"A Weighting", 2000, 1},
        {"A Weighting", 10000, -5}, {"A Weighting", 20000, -17}, {"C Message", 4000, -15},
        {"CCITT-Filter", 3000, -6}, {"CCIR wtd", 6000, 12}, {"CCIR ARM", 5000, 6},
        {"RUMBLE wtd", 300, 0}, {"RUMBLE unw", 1000, -15}, {"IEC Tuner IEC 315", 200, -1},
        {"DEEM 50/15", 5000, -4.5}, {"DEEMPH 50", 6500, -10}, {"DEEMPH 75", 10000, -13},
        {"DEEMPH J.17", 500, 16}, {"none", 5000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.filter << " at " << c.frequency << " Hz");
        Use(40960, 4096);
        SelectWeighting(c.filter);
        Bin(static_cast<int>(c.frequency / 10)) = 0.1f;
        EXPECT_NEAR(ComputeBandLevel(spectrum.data(), 0.0, kLnToDb),
                    20 * std::log10(double(0.1f)) + c.gainDb + 8.17, 1e-6);
    }
}

// Every bin through the curve, as the rate, the size and the curve change from one spectrum
// to the next (the bins' weights are kept between spectra while nothing of that changes).
TEST_F(ThdnTest, WeightingFollowsEveryChangeOfRateSizeAndCurve)
{
    struct Case {
        const char* filter;
        double rate;
        int32_t n;
    } cases[] = {
        {"A Weighting", 44100, 4096}, {"A Weighting", 44100, 4096}, {"A Weighting", 48000, 4096},
        {"A Weighting", 48000, 16384}, {"C Message", 48000, 16384}, {"none", 48000, 16384},
        {"CCIR wtd", 96000, 2048}, {"A Weighting", 44100, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.filter << " " << c.rate << " Hz " << c.n);
        Use(c.rate, c.n);
        SelectWeighting(c.filter);
        const AnalysisSettings& s = Analysis();
        const double bw = c.rate / c.n;
        double sum = 0.0;
        for (int i = 0; i < c.n / 2; ++i) {
            Bin(i) = static_cast<float>(1e-3 * (1.0 + 0.5 * std::sin(0.37 * i)));
            const double f = i * bw;
            const double gain = s.weightingCurve.active ? EvaluateCurve(s.weightingCurve, f) : 0.0;
            const double w = Bin(i) * std::pow(10.0, gain / 20.0);
            if (i > FirstBinAboveDc() - 1 && f >= s.lowFrequency && f <= s.highFrequency)
                sum += w * w;
        }
        EXPECT_NEAR(ComputeBandLevel(spectrum.data(), 0.0, kLnToDb), Db10(sum) + 8.17, 1e-9);
    }
}

TEST_F(ThdnTest, ZeroBinsCountOnlyUnderAnActiveWeighting)
{
    // An active curve takes an empty bin as -192 dB (before its gain); "none" leaves it 0.
    Use(44100, 4096);
    EXPECT_EQ(ComputeBandLevel(spectrum.data(), 0.0, kLnToDb), -192.0);
    SelectWeighting("A Weighting");
    const int inBand = 1857 - 10 + 1;
    EXPECT_NEAR(ComputeBandLevel(spectrum.data(), 0.0, kLnToDb), Db10(inBand * std::pow(10.0, -19.2)) + 8.17, 1e-6);
}

TEST_F(ThdnTest, SelectingAWeightingByName)
{
    struct Case {
        const char* name;
        bool active;
        int points;   // -1: the points held before
    } cases[] = {
        {"A Weighting", true, 15}, {"none", false, 3}, {"DEEMPH J.17", true, 10},
        {"USER", true, -1}, {"a weighting", true, -1}, {"", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectWeighting("CCIR ARM");  // 11 points
        SelectWeighting(c.name);
        const ResponseCurve& curve = Analysis().weightingCurve;
        EXPECT_EQ(curve.active, c.active);
        EXPECT_EQ(curve.pointCount, c.points < 0 ? 11 : c.points);
        EXPECT_EQ(Analysis().filterName, c.name);
    }
}

// ---- readouts -------------------------------------------------------------------------------

TEST_F(ThdnTest, ReadoutTextsInBothLanguages)
{
    // Left: 0.25 in one bin (-3.87 dB after 8.17) and a harmonic 40 dB down; right: nothing
    // above the threshold.
    std::vector<float> right(2048, 0.0f);
    right[93] = 0.005f;
    Bin(93) = 0.25f;
    Bin(186) = 0.0025f;  // -40.0 dB, and -3.87 dB of level with the 0.25 bin
    const double dbu = 20 * std::log10(497.0 / 775.0);
    struct Case {
        char letter;
        const char* level;
        const char* levelDbu;
        const char* thd;
    } cases[] = {
        {'E', "Level:  le -3.87dbFS |  ri -37.85dbFS | Filter: none",
         "Level:  le -7.73dbu |  ri -41.71dbu | Filter: none",
         "THD+N:  le 1001Hz -40.0dB |  ri  no fundamental wave |   Filter: none"},
        {'D', "Level:  LI -3.87dbFS |  RE -37.85dbFS | Filter: none",
         "Level:  LI -7.73dbu |  RE -41.71dbu | Filter: none",
         "THD+N:  LI 1001Hz -40.0dB |  RE  keine Grundwelle  |   Filter: none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        SetReadoutLanguage(c.letter);
        EXPECT_EQ(FormatLevelReadout(spectrum.data(), right.data(), "dbFS", 0.0), c.level);
        EXPECT_EQ(FormatLevelReadout(spectrum.data(), right.data(), "dbu", dbu), c.levelDbu);
        EXPECT_EQ(FormatThdReadout(spectrum.data(), right.data()), c.thd);
    }
    // Another letter keeps the texts.
    SetReadoutLanguage('X');
    EXPECT_EQ(FormatThdReadout(spectrum.data(), right.data()),
              "THD+N:  LI 1001Hz -40.0dB |  RE  keine Grundwelle  |   Filter: none");
}

TEST_F(ThdnTest, ReadoutEdgeCases)
{
    std::vector<float> silent(2048, 0.0f);
    Bin(93) = 0.25f;
    // An empty spectrum reads -192 with two decimals.
    EXPECT_EQ(FormatLevelReadout(silent.data(), silent.data(), "dbV", 1.0),
              "Level:  le -192.00dbV |  ri -192.00dbV | Filter: none");
    // Manual fundamental far from the only bin: residual and total are equal, 0 dB, shown as -192.
    Analysis().fundamentalAuto = false;
    Analysis().fundamental = 5000;
    EXPECT_EQ(FormatThdReadout(spectrum.data(), spectrum.data()),
              "THD+N:  le 5000Hz -192dB |  ri 5000Hz -192dB |   Filter: none");
    // A user curve confirmed under its name; a long typed name is cut with the readout.
    SelectWeighting("USER");
    EXPECT_TRUE(FormatThdReadout(spectrum.data(), spectrum.data()).ends_with(" |   Filter: USER"));
    SelectWeighting(std::string(300, 'x'));
    EXPECT_EQ(Analysis().filterName.size(), 255u);
    EXPECT_EQ(FormatLevelReadout(spectrum.data(), spectrum.data(), "dbFS", 0).size(), 255u);
    EXPECT_EQ(FormatThdReadout(spectrum.data(), spectrum.data()).size(), 255u);
}

// ---- spectra that cannot be read ------------------------------------------------------------

TEST_F(ThdnTest, UnreadableSpectraAndSettingsGiveNoSignal)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double rate;
        int32_t n;
        double factor;
        float bad;  // written into bin 93
        bool nullSpectrum;
    } cases[] = {
        {"FFT size 0", 44100, 0, kLnToDb, 0.25f, false},
        {"FFT size 1", 44100, 1, kLnToDb, 0.25f, false},
        {"negative FFT size", 44100, -4096, kLnToDb, 0.25f, false},
        {"FFT size beyond the buffers", 44100, 1 << 30, kLnToDb, 0.25f, false},
        {"sample rate 0", 0, 4096, kLnToDb, 0.25f, false},
        {"sample rate NaN", nan, 4096, kLnToDb, 0.25f, false},
        {"factor 0", 44100, 4096, 0.0, 0.25f, false},
        {"a NaN bin", 44100, 4096, kLnToDb, std::numeric_limits<float>::quiet_NaN(), false},
        {"an infinite bin", 44100, 4096, kLnToDb, std::numeric_limits<float>::infinity(), false},
        {"no spectrum", 44100, 4096, kLnToDb, 0.25f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Use(44100, 4096);
        Bin(93) = c.bad;
        Bin(200) = 0.01f;
        Analysis().analysisSampleRate = c.rate;
        Analysis().analysisFftSize = c.n;
        const float* s = c.nullSpectrum ? nullptr : spectrum.data();
        EXPECT_EQ(ComputeThdN(s, c.factor), -192.0);
        EXPECT_EQ(ComputeBandLevel(s, 0.0, c.factor), -192.0);
        const double f = FindFundamental(s);
        EXPECT_TRUE(std::isfinite(f));
        EXPECT_FALSE(FormatThdReadout(s, s).empty());
    }
}

}  // namespace
