// The intermodulation readout and a tone's level on spectra of signals made here: two tones with
// side bands of known amplitudes, read back through the analyzer's transform.
#include "analysis/imd.h"
#include "analysis/thdn.h"
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// At 48 kHz the bins lie 48000 / 16384 = 2.93 Hz apart, so side bands 60 Hz apart sit about 20
// bins from each other and their window lobes stay separate.
constexpr int32_t kN = 16384;
constexpr double kRate = 48000.0;

struct Component {
    double frequency, amplitude;
};

// Sums the sines, each with a phase that depends on its frequency so they do not all start at
// zero, then windows and transforms the block in place.
std::vector<float> SpectrumOf(const std::vector<Component>& parts)
{
    std::vector<float> x(kN);
    for (int32_t k = 0; k < kN; ++k) {
        double v = 0.0;
        for (const Component& c : parts)
            v += c.amplitude * std::sin(2.0 * std::numbers::pi * c.frequency * k / kRate + 0.3 * c.frequency);
        x[static_cast<std::size_t>(k)] = static_cast<float>(v);
    }
    MakeWindow(8, kN);
    FftMagnitude(x.data(), kN, 8);
    // Only the N/2 bins below 24 kHz are kept; callers must not index past them.
    x.resize(kN / 2);
    return x;
}

class ImdReadout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Analysis() returns shared state by reference, so the settings are saved here and put
        // back in TearDown.
        saved_ = Analysis();
        AnalysisSettings& a = Analysis();
        a.analysisSampleRate = kRate;
        a.analysisFftSize = kN;
        a.analysisWindowType = 8;
        a.binWidth = kRate / kN;
        a.lowFrequency = 20;
        a.highFrequency = 20000;
    }
    void TearDown() override { Analysis() = saved_; }
    AnalysisSettings saved_;
};

double Db(double r)
{
    return 20.0 * std::log10(r);
}

}  // namespace

TEST_F(ImdReadout, SmpteSumsTheSideBandsRelativeToTheHighTone)
{
    const double a1 = 0.7, a2 = 0.175, s1 = 1e-4, s2 = 3e-5;
    const auto spectrum = SpectrumOf({{60, a1}, {7000, a2}, {6940, s1}, {7060, s1}, {6880, s2}, {7120, s2}});
    const ImdResult r = ComputeImd(spectrum.data(), ImdStandard::Smpte, 60, 7000);
    ASSERT_TRUE(r.valid);
    // Only four side bands were synthesised, so products that hold no tone count too.
    EXPECT_EQ(r.products, 6);
    // The side bands add as powers: sqrt(2.18e-8) / 0.175 = 8.44e-4, about -61.5 dB or 0.084 %.
    const double expected = std::sqrt(2 * s1 * s1 + 2 * s2 * s2) / a2;
    EXPECT_NEAR(r.db, Db(expected), 0.05);
    EXPECT_NEAR(r.percent, 100.0 * expected, 100.0 * expected * 0.01);
}

TEST_F(ImdReadout, CcifCountsTheProductsInBandRelativeToThePairsPeak)
{
    const double a = 0.44, d2 = 5e-5, d3 = 2e-5, above = 1e-3;
    // 2·20 − 19 = 21 kHz lies above the band: whatever is there is not counted.
    const auto spectrum = SpectrumOf({{19000, a}, {20000, a}, {1000, d2}, {18000, d3}, {21000, above}});
    const ImdResult r = ComputeImd(spectrum.data(), ImdStandard::Ccif, 19000, 20000);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.products, 2);
    // The reference is the sum of both peaks, 0.88, giving about -84.3 dB; counting the 21 kHz
    // tone would lift it to about -59 dB.
    EXPECT_NEAR(r.db, Db(std::sqrt(d2 * d2 + d3 * d3) / (2 * a)), 0.05);
}

TEST_F(ImdReadout, ToneLevelIsTheSinesLevelAndMissingTonesAreNotValid)
{
    const auto spectrum = SpectrumOf({{997, 0.5}, {5000, 0.01}});
    // 997 Hz falls at bin 340.3, so the level has to hold between bins.
    EXPECT_NEAR(ToneLevelDb(spectrum.data(), 997), Db(0.5), 0.1);
    EXPECT_NEAR(ToneLevelDb(spectrum.data(), 5000), Db(0.01), 0.1);
    EXPECT_LE(ToneLevelDb(spectrum.data(), 30000), -192.0);  // beyond the spectrum
    const auto silence = SpectrumOf({});
    EXPECT_FALSE(ComputeImd(silence.data(), ImdStandard::Smpte, 60, 7000).valid);
    EXPECT_FALSE(ComputeImd(spectrum.data(), ImdStandard::Smpte, 7000, 60).valid);  // not rising
    EXPECT_FALSE(ComputeImd(nullptr, ImdStandard::Ccif, 19000, 20000).valid);
}
