// The peak marker's engine: the highest point near a place, and an off-bin tone's frequency and
// level read between the bins from the window's shape, against the tone synthesised here.
#include "readouts/peak_marker.h"

#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);

// The diagram's points of a tone's spectrum as the analyzer stores them: x at i bin widths, the
// level ln(magnitude)·scale + offset.
struct Curve {
    std::vector<float> x, level;
};

Curve SpectrumCurve(int window, int n, double rate, double f, double amplitude, double scale, double offset)
{
    MakeWindow(window, n);
    std::vector<float> s(static_cast<std::size_t>(n));
    for (int m = 0; m < n; ++m)
        s[static_cast<std::size_t>(m)] = static_cast<float>(amplitude * std::sin(2 * kPi * f * m / rate + 0.4));
    FftMagnitude(s.data(), n, window);
    Curve c;
    for (int i = 0; i < n / 2; ++i) {
        c.x.push_back(static_cast<float>(i * rate / n));
        c.level.push_back(s[static_cast<std::size_t>(i)] > 0.0f
                              ? static_cast<float>(std::log(double{s[static_cast<std::size_t>(i)]}) * scale + offset)
                              : -192.0f);
    }
    return c;
}

TEST(PeakMarkerTest, AnOffBinTonesFrequencyAndLevelBetweenTheBins)
{
    const double rate = 44100.0;
    const double dbPerNeper = 20.0 / std::log(10.0);
    for (int n : {2048, 16384}) {
        const double bin = rate / n;
        for (int window = 0; window < 9; ++window) {
            // The tone on a bin: the level every offset must read.
            const double onBin = 200.0 * bin;
            const Curve reference = SpectrumCurve(window, n, rate, onBin, 0.5, dbPerNeper, 3.0);
            const SpectrumShape shape{true, window, n, dbPerNeper};
            const PeakReading at = PeakIn(reference.x.data(), reference.level.data(), n / 2, 1, n / 2 - 1, shape);
            ASSERT_TRUE(at.valid);
            EXPECT_NEAR(at.frequency, onBin, 1e-6 * bin);
            for (double delta : {0.1, 0.37, 0.5, 0.83}) {
                SCOPED_TRACE("n " + std::to_string(n) + " window " + std::to_string(window) + " delta " +
                             std::to_string(delta));
                const double f = (200.0 + delta) * bin;
                const Curve c = SpectrumCurve(window, n, rate, f, 0.5, dbPerNeper, 3.0);
                const PeakReading p = PeakIn(c.x.data(), c.level.data(), n / 2, 1, n / 2 - 1, shape);
                ASSERT_TRUE(p.valid);
                // The constant window leaks its tone's mirror image at -f into the bins: a little
                // less exact than the cosine windows.
                EXPECT_NEAR(p.frequency, f, (window == 0 ? 0.01 : 0.002) * bin);
                EXPECT_NEAR(p.level, at.level, window == 0 ? 0.05 : 0.01);
                // The bin itself is the nearest one or its neighbour, never the tone.
                EXPECT_NE(static_cast<double>(c.x[static_cast<std::size_t>(p.index)]), f);
            }
        }
    }
}

TEST(PeakMarkerTest, HighestPointNearAPlaceAndWhatIsNoPeak)
{
    const std::vector<float> level{-100, -50, -40, -45, -90, -192, -10, -80};
    const std::vector<float> x{0, 10, 20, 30, 40, 50, 60, 70};
    EXPECT_EQ(HighestPoint(level.data(), 8, 0, 4), 2);
    EXPECT_EQ(HighestPoint(level.data(), 8, 3, 100), 6);
    EXPECT_EQ(HighestPoint(level.data(), 8, -5, 1), 1);
    EXPECT_EQ(HighestPoint(level.data(), 8, 5, 5, -192.0f), -1);  // the empty entry only
    EXPECT_EQ(HighestPoint(nullptr, 8, 0, 7), -1);
    EXPECT_EQ(HighestPoint(level.data(), 8, 6, 2), -1);
    const float nan[3] = {std::nanf(""), -3.0f, std::nanf("")};
    EXPECT_EQ(HighestPoint(nan, 3, 0, 2), 1);

    // Not a spectrum (a sweep's points): the point as it is.
    const PeakReading sweep = PeakIn(x.data(), level.data(), 8, 0, 4, SpectrumShape{});
    EXPECT_TRUE(sweep.valid);
    EXPECT_EQ(sweep.frequency, 20.0);
    EXPECT_EQ(sweep.level, -40.0);
    // A spectrum's peak at the edge has no neighbour to interpolate with.
    const SpectrumShape shape{true, 8, 4096, 8.685889638065036};
    const PeakReading edge = PeakIn(x.data(), level.data(), 8, 0, 0, shape);
    EXPECT_EQ(edge.frequency, 0.0);
    EXPECT_FALSE(PeakIn(x.data(), level.data(), 8, 5, 5, shape).valid);
}

}  // namespace
