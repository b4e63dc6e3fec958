// The readings against what the signal holds, over every window and FFT size: the band level
// from each window's own power gain, THD+N where the window's leakage decides it, an offset (DC)
// that is neither signal nor distortion, and the leakage figure against a transform done here.
// Signals are synthesised here; the expected values come from their amplitudes and from the
// window formulas, never from the program's readings.
#include "analysis/harmonic_breakdown.h"
#include "analysis/thdn.h"
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);
constexpr double kRate = 44100.0;

// The nine windows from their formulas (periodic cosine sums over n, the gains in dB), written
// out here as the design gives them so the test does not read the program's table.
struct WindowFormula {
    const char* name;
    double a[5];
    double gainDb;
};
const WindowFormula kFormulas[9] = {
    {"None", {0.5, 0, 0, 0, 0}, 0.0},  // the constant 0.5
    {"Hamming", {0.54, -0.46, 0, 0, 0}, -0.8},
    {"van Hann", {0.5, -0.5, 0, 0, 0}, 0.0},
    {"Blackman", {0.42, -0.5, 0.08, 0, 0}, 1.5},
    {"Bla/Harris", {0.35875, -0.48829, 0.14128, -0.01168, 0}, 2.7},
    {"Flat-Top", {0.1881, -0.36923, 0.28702, -0.13077, 0.02488}, 8.3},
    {"Rife-Vinc1", {0.375, -0.5, 0.125, 0, 0}, 2.2},
    {"Rife-Vinc2", {0.3125, -0.46875, 0.1875, -0.03125, 0}, 4.0},
    {"Rife-Vinc3", {0.2734375, -0.4375, 0.21875, -0.0625, 0.0078125}, 5.0},
};

double FormulaWindow(int type, int n, int m)
{
    const WindowFormula& w = kFormulas[type];
    const double t = 2.0 * kPi * m / n;
    double v = 0.0;
    for (int k = 0; k < 5; ++k)
        v += w.a[k] * std::cos(k * t);
    return std::pow(10.0, w.gainDb / 20.0) * v;
}

// The mean of w² over one period, summed here sample by sample.
double MeanSquare(int type, int n)
{
    double sum = 0.0;
    for (int m = 0; m < n; ++m)
        sum += FormulaWindow(type, n, m) * FormulaWindow(type, n, m);
    return sum / n;
}

struct Tone {
    double frequency;
    double amplitude;  // peak, full scale 1
    double phase = 0.0;
};

class WindowReadingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
        Analysis().lowFrequency = 20;
        Analysis().highFrequency = 20000;
    }
    void TearDown() override
    {
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
        SetReadoutLanguage('D');
    }

    // The spectrum the analyzer makes of these tones plus an offset, with window type at n.
    std::vector<float> Spectrum(int type, int n, const std::vector<Tone>& tones, double dc = 0.0)
    {
        std::vector<float> x(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            double v = dc;
            for (const Tone& t : tones)
                v += t.amplitude * std::sin(2.0 * kPi * t.frequency * i / kRate + t.phase);
            x[static_cast<std::size_t>(i)] = static_cast<float>(v);
        }
        MakeWindow(type, n);
        FftMagnitude(x.data(), n, type);
        x.resize(static_cast<std::size_t>(n / 2));
        Analysis().analysisSampleRate = kRate;
        Analysis().analysisFftSize = n;
        Analysis().analysisWindowType = type;
        return x;
    }
};

// A sine of peak A puts (A/2)²·mean(w²) into its lobe: the default window (Rife-Vinc3) reads
// 20·log10 A + 10·log10(mean(w²)/4) + 8.17 dB, 0.08 dB above the sine's level; every window and
// size must read the same, where the one constant made None read 3.95 dB low and Flat-Top 2.2 dB
// high.
TEST_F(WindowReadingsTest, EveryWindowAndSizeReadsTheBandLevelOfTheDefaultWindow)
{
    const double amplitude = std::pow(10.0, -6.0 / 20.0);
    for (int n : {2048, 4096, 8192, 16384}) {
        const double expected = 20.0 * std::log10(amplitude) + 10.0 * std::log10(MeanSquare(8, n) / 4.0) + 8.17;
        for (int type = 0; type < 9; ++type) {
            SCOPED_TRACE(std::string(kFormulas[type].name) + " at " + std::to_string(n));
            // 997 Hz lies between the bins at every size.
            const std::vector<float> s = Spectrum(type, n, {{997.0, amplitude}});
            EXPECT_NEAR(ComputeBandLevel(s.data(), 0.0, kLnToDb), expected, 0.05);
            // The window's power gain from its formula, as the band level takes it.
            EXPECT_NEAR(WindowPowerGain(type), MeanSquare(type, n), 1e-6 * MeanSquare(type, n));
        }
    }
}

TEST_F(WindowReadingsTest, TheDefaultWindowKeepsItsConstantExactly)
{
    const std::vector<float> s = Spectrum(8, 4096, {{997.0, 0.5}});
    double sum = 0.0;
    for (std::size_t i = 5; i < s.size(); ++i)
        if (const double f = i * kRate / 4096; f >= 20 && f <= 20000)
            sum += double{s[i]} * s[i];
    EXPECT_DOUBLE_EQ(BandLevelOffsetDb(8), 8.17);
    EXPECT_NEAR(ComputeBandLevel(s.data(), 0.0, kLnToDb), 10.0 * std::log10(sum) + 8.17, 1e-9);
}

// A tone with a third harmonic 50 dB down: THD+N is -50 dB wherever the window leaks less than
// 10 dB below that past the ±12-bin notch; None (-18 dB) and Hamming (-36 dB) cannot tell it and
// say so instead of printing their own leakage as THD+N.
TEST_F(WindowReadingsTest, ThdnIsTheSignalsOrTheReadoutSaysTheWindowLeaks)
{
    SetReadoutLanguage('E');
    const double a = 0.5, h3 = a * std::pow(10.0, -50.0 / 20.0);
    for (int n : {4096, 16384}) {
        for (int type = 0; type < 9; ++type) {
            SCOPED_TRACE(std::string(kFormulas[type].name) + " at " + std::to_string(n));
            const std::vector<float> s = Spectrum(type, n, {{997.0, a}, {3 * 997.0, h3}});
            const double thdn = ComputeThdN(s.data(), kLnToDb);
            const bool leaky = type <= 1;
            EXPECT_EQ(Analysis().thdnLimitedByLeakage, leaky);
            if (!leaky)
                EXPECT_NEAR(thdn, -50.0, 0.05);
            const std::string readout = FormatThdReadout(s.data(), s.data());
            EXPECT_EQ(readout.find("window leakage") != std::string::npos, leaky) << readout;
        }
    }
    SetReadoutLanguage('D');
    const std::vector<float> s = Spectrum(0, 4096, {{997.0, a}});
    EXPECT_NE(FormatThdReadout(s.data(), s.data()).find(" LI 1001Hz Fensterleckage"), std::string::npos);
}

TEST_F(WindowReadingsTest, TheDefaultWindowReadsDistortionDownTo120DbAndNoLeakage)
{
    // The default window leaks some 150 dB down past the notch: a harmonic 120 dB down is read.
    const std::vector<float> s = Spectrum(8, 4096, {{997.0, 0.5}, {2991.0, 0.5e-6}});
    EXPECT_NEAR(ComputeThdN(s.data(), kLnToDb), -120.0, 0.1);
    EXPECT_FALSE(Analysis().thdnLimitedByLeakage);
    // A clean tone: the residual of single-precision samples and transform is no distortion;
    // it is either read far down or told as the window's.
    const std::vector<float> clean = Spectrum(8, 4096, {{997.0, 0.5}});
    const double thdn = ComputeThdN(clean.data(), kLnToDb);
    EXPECT_TRUE(thdn < -130.0 || Analysis().thdnLimitedByLeakage) << thdn;
}

// An offset lies on bin 0, which the window spreads over the DC's lobe (bins 0 .. 4 of the
// default window, up to 54 Hz at 4096 points); with a band from 20 Hz it read as distortion.
TEST_F(WindowReadingsTest, AnOffsetIsNeitherLevelNorDistortion)
{
    const double a = std::pow(10.0, -6.0 / 20.0);
    const double h3 = a * std::pow(10.0, -100.0 / 20.0);
    for (int n : {4096, 8192}) {
        // The windows whose leakage lies well below the -100 dB harmonic.
        for (int type : {5, 7, 8}) {
            const std::vector<float> clean = Spectrum(type, n, {{997.0, a}, {2991.0, h3}});
            const double level = ComputeBandLevel(clean.data(), 0.0, kLnToDb);
            for (double dcDb : {-60.0, -20.0}) {
                SCOPED_TRACE(std::string(kFormulas[type].name) + " at " + std::to_string(n) + ", DC " +
                             std::to_string(dcDb));
                const std::vector<float> s = Spectrum(type, n, {{997.0, a}, {2991.0, h3}}, std::pow(10.0, dcDb / 20.0));
                EXPECT_NEAR(ComputeThdN(s.data(), kLnToDb), -100.0, 0.3);
                EXPECT_NEAR(Analysis().fundamental, 997.0, kRate / n);
                EXPECT_NEAR(ComputeBandLevel(s.data(), 0.0, kLnToDb), level, 0.001);
                const HarmonicBreakdown b = ComputeHarmonicBreakdown(s.data());
                ASSERT_TRUE(b.valid);
                EXPECT_NEAR(b.thdnDb, -100.0, 0.3);
                EXPECT_NEAR(b.harmonicDb[1], -100.0, 0.05);
            }
        }
    }
}

// The leakage figure against a direct transform of a complex tone half a bin off: the share of
// its power outside bins -11 .. 12 (a ±12-bin notch round it) and outside bins 0 .. 1.
TEST(WindowLeakageTest, MatchesADirectTransform)
{
    const int n = 2048;
    for (int type = 0; type < 9; ++type) {
        SCOPED_TRACE(kFormulas[type].name);
        std::vector<std::complex<double>> x(n);
        double energy = 0.0;
        for (int m = 0; m < n; ++m) {
            const double w = FormulaWindow(type, n, m);
            x[static_cast<std::size_t>(m)] = w * std::polar(1.0, 2.0 * kPi * 0.5 * m / n);
            energy += w * w;
        }
        auto binPower = [&](int j) {
            std::complex<double> sum = 0.0;
            for (int m = 0; m < n; ++m)
                sum += x[static_cast<std::size_t>(m)] * std::polar(1.0, -2.0 * kPi * j * m / n);
            return std::norm(sum);
        };
        for (auto [lo, hi] : {std::pair{-11, 12}, std::pair{0, 1}}) {
            double inside = 0.0;
            for (int j = lo; j <= hi; ++j)
                inside += binPower(j);
            const double expected = 1.0 - inside / (n * energy);
            const double got = WindowLeakageOutside(type, n, 0.5, lo, hi);
            // Where the share lies far below rounding of the direct sum, only its smallness counts.
            if (expected > 1e-9)
                EXPECT_NEAR(10.0 * std::log10(got), 10.0 * std::log10(expected), 0.01) << lo << ".." << hi;
            else
                EXPECT_LT(got, 1e-8) << lo << ".." << hi;
        }
    }
}

}  // namespace
