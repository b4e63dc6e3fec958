// The device test's run without a device: the response's corners on curves given here, the
// steps a choice of figures makes, and a failing or cancelled device that ends the run with its
// reason.
#include "device_test/device_test_run.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A second-order Butterworth band-pass's level (dB) from its analog formula.
double BandPassDb(double f, double low, double high)
{
    const double hp = 1.0 / std::sqrt(1.0 + std::pow(low / f, 4));
    const double lp = 1.0 / std::sqrt(1.0 + std::pow(f / high, 4));
    return 20.0 * std::log10(hp * lp);
}

struct CornerCase {
    const char* name;
    double low, high;  // the band-pass's corners
    int points;        // over 20 Hz .. 20 kHz
    double tolerance;  // share of the corner's frequency
};

class Corners : public ::testing::TestWithParam<CornerCase> {};

// The corner a channel's figure names is where its level has fallen by 3 dB (0.5 dB) from the
// level at 1 kHz, found by bisection on the formula here.
double Crossing(double drop, double lo, double hi, double low, double high)
{
    const double ref = BandPassDb(1000.0, low, high);
    for (int i = 0; i < 200; ++i) {
        const double mid = std::sqrt(lo * hi);
        const bool below = BandPassDb(mid, low, high) - ref < -drop;
        const bool loBelow = BandPassDb(lo, low, high) - ref < -drop;
        (below == loBelow ? lo : hi) = mid;
    }
    return std::sqrt(lo * hi);
}

}  // namespace

TEST_P(Corners, AreWhereTheLevelFallsBelowItsValueAt1kHz)
{
    const CornerCase c = GetParam();
    std::vector<double> f, level;
    for (int i = 0; i < c.points; ++i) {
        f.push_back(20.0 * std::pow(1000.0, double(i) / (c.points - 1)));
        level.push_back(BandPassDb(f.back(), c.low, c.high) - 7.0);  // any gain
    }
    const ResponseCorners r = ResponseCornersOf(f, level, 1000.0);
    ASSERT_TRUE(r.low3 && r.high3 && r.low05 && r.high05);
    EXPECT_NEAR(*r.low3 / Crossing(3.0, 20, 1000, c.low, c.high), 1.0, c.tolerance);
    EXPECT_NEAR(*r.high3 / Crossing(3.0, 1000, 20000, c.low, c.high), 1.0, c.tolerance);
    EXPECT_NEAR(*r.low05 / Crossing(0.5, 20, 1000, c.low, c.high), 1.0, c.tolerance);
    EXPECT_NEAR(*r.high05 / Crossing(0.5, 1000, 20000, c.low, c.high), 1.0, c.tolerance);
    // Between the -0.5 dB points the level spans at most those 0.5 dB.
    EXPECT_LE(r.ripple, 0.5);
}

INSTANTIATE_TEST_SUITE_P(BandPasses, Corners,
                         ::testing::Values(CornerCase{"wide", 60, 12000, 40, 0.01}, CornerCase{"narrow", 200, 4000, 40, 0.01},
                                           // The quick run's points: 0.66 octaves apart.
                                           CornerCase{"quick", 100, 10000, 16, 0.06}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Corners, BeyondTheRangeAreEmptyAndTheRippleSpansTheWholeRange)
{
    const std::vector<double> f{20, 100, 1000, 10000, 20000};
    const ResponseCorners flat = ResponseCornersOf(f, {0.1, -0.1, 0.0, 0.2, -0.2}, 1000.0);
    EXPECT_FALSE(flat.low3 || flat.high3 || flat.low05 || flat.high05);
    EXPECT_NEAR(flat.ripple, 0.4, 1e-9);
    const ResponseCorners none = ResponseCornersOf({}, {}, 1000.0);
    EXPECT_FALSE(none.low3.has_value());
}

namespace {

// A device that answers as told: silence, a failing start, or blocks until a cancel.
class FakeIo : public DeviceTestIo {
public:
    int32_t Rate() override { return 48000; }
    bool Play(const TGeneratorParams& signal, QString& error) override
    {
        played.push_back(signal);
        if (failPlay)
            error = QStringLiteral("the output refused");
        return !failPlay;
    }
    void Stop() override { ++stops; }
    bool Capture(int32_t frames, CapturedBlock& block, QString&) override
    {
        ++captures;
        block.left.assign(static_cast<std::size_t>(frames), 0.0f);
        block.right.assign(static_cast<std::size_t>(frames), 0.0f);
        return true;
    }
    bool failPlay = false;
    int captures = 0, stops = 0;
    std::vector<TGeneratorParams> played;
};

class NoResponse : public FrequencyResponseSource {
public:
    bool Measure(const ResponseRequest&, std::vector<ResponsePoint>&, QString& error) override
    {
        error = QStringLiteral("no sweep here");
        return false;
    }
};

DeviceTestOptions Only(std::initializer_list<DeviceTestGroup> groups, bool quick = true)
{
    DeviceTestOptions o;
    o.chosen.fill(false);
    for (DeviceTestGroup g : groups)
        o.chosen[static_cast<std::size_t>(g)] = true;
    o.quick = quick;
    return o;
}

}  // namespace

TEST(DeviceTestRun, StepsFollowTheChoiceAndTheirNamesExistInBothLanguages)
{
    FakeIo io;
    NoResponse sweep;
    const DeviceTest all(io, sweep, DeviceTestOptions{});
    const DeviceTest quick(io, sweep, Only({DeviceTestGroup::Curves}, true));
    const DeviceTest full(io, sweep, Only({DeviceTestGroup::Curves}, false));
    EXPECT_EQ(quick.StepCount(), static_cast<int>(ThdnCurveLevels(true).size() + ThdnCurveFrequencies(true, 48000).size()));
    EXPECT_GT(full.StepCount(), quick.StepCount());
    const QStringList de = all.StepNames('D'), en = all.StepNames('E');
    ASSERT_EQ(de.size(), all.StepCount());
    ASSERT_EQ(en.size(), all.StepCount());
    EXPECT_EQ(en.first(), QStringLiteral("Frequency response"));
    EXPECT_EQ(de.first(), QStringLiteral("Frequenzgang"));
    EXPECT_EQ(en.last(), QStringLiteral("Balance and phase (1 kHz)"));
    // The response weighs as the time its sweep takes against a one-block step's (some 0.6 s).
    EXPECT_NEAR(all.OverallFraction(1, 0.0),
                ResponseStepWeight(false) / (ResponseStepWeight(false) + all.StepCount() - 1), 1e-12);
    EXPECT_DOUBLE_EQ(all.OverallFraction(all.StepCount(), 0.0), 1.0);
    // Crosstalk: both ways at each of the three frequencies.
    EXPECT_EQ(DeviceTest(io, sweep, Only({DeviceTestGroup::Crosstalk})).StepCount(), 6);
}

TEST(DeviceTestRun, SilenceGivesNoToneFiguresAndTheNoisePlaysDigitalSilence)
{
    FakeIo io;
    NoResponse sweep;
    DeviceTest t(io, sweep, Only({DeviceTestGroup::Noise, DeviceTestGroup::Thd, DeviceTestGroup::Balance}));
    QString error;
    std::vector<int> seen;
    ASSERT_TRUE(t.Run([&](int step, int, double) { seen.push_back(step); }, {}, error)) << error.toStdString();
    EXPECT_EQ(io.played.front().Waveform, kWaveformSilence);
    // Nothing arrived: no level, no THD+N of a tone that is not there.
    EXPECT_FALSE(t.Figures().noiseLevel.left.has_value());
    EXPECT_FALSE(t.Figures().thdn.left.has_value());
    EXPECT_FALSE(t.Figures().balanceDb.has_value());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_GE(io.stops, 1);  // the output is stopped at the end
}

TEST(DeviceTestRun, AFailingDeviceOrACancelEndsTheRunWithItsReason)
{
    {
        FakeIo io;
        io.failPlay = true;
        NoResponse sweep;
        DeviceTest t(io, sweep, Only({DeviceTestGroup::Noise, DeviceTestGroup::Thd}));
        QString error;
        EXPECT_FALSE(t.Run({}, {}, error));
        EXPECT_EQ(error, QStringLiteral("the output refused"));
        EXPECT_EQ(io.played.size(), 1u);  // no further step after the failure
        EXPECT_GE(io.stops, 1);
    }
    {
        FakeIo io;
        NoResponse sweep;
        DeviceTest t(io, sweep, Only({DeviceTestGroup::Response, DeviceTestGroup::Noise}));
        QString error;
        EXPECT_FALSE(t.Run({}, {}, error));
        EXPECT_EQ(error, QStringLiteral("no sweep here"));
        EXPECT_EQ(io.captures, 0);
    }
    {
        FakeIo io;
        NoResponse sweep;
        DeviceTest t(io, sweep, Only({DeviceTestGroup::Curves}));
        int steps = 0;
        QString error;
        EXPECT_FALSE(t.Run([&](int, int, double) { ++steps; }, [&] { return steps >= 3; }, error));
        EXPECT_EQ(error, QStringLiteral("cancelled"));
        EXPECT_EQ(io.captures, 3);
    }
}

namespace {

// A response from the band-pass's formula on the right channel (the left flat), at the points
// asked for from fromHz to toHz logarithmically spaced, or on a grid of pointsPerOctave if that is
// denser (as the log sweep reads its band); notes each request.
class FormulaResponse : public FrequencyResponseSource {
public:
    FormulaResponse(double low, double high, int pointsPerOctave = 0)
        : low_(low), high_(high), pointsPerOctave_(pointsPerOctave)
    {
    }
    bool Measure(const ResponseRequest& r, std::vector<ResponsePoint>& points, QString&) override
    {
        requests.push_back(r);
        points.clear();
        const int n = std::max(r.points, static_cast<int>(std::ceil(std::log2(r.toHz / r.fromHz) * pointsPerOctave_)) + 1);
        for (int i = 0; i < n; ++i) {
            const double f = n == 1 ? r.fromHz : r.fromHz * std::pow(r.toHz / r.fromHz, double(i) / (n - 1));
            points.push_back({f, -1.0, BandPassDb(f, low_, high_) - 1.0});
            if (r.progress)
                r.progress(i + 1, n);
        }
        return true;
    }
    std::vector<ResponseRequest> requests;

private:
    double low_, high_;
    int pointsPerOctave_;
};

}  // namespace

// The corners of a band-pass, measured first on the run's points and then on a few more inside
// each interval that holds one, lie where the formula puts them; the refinement asks only for
// those intervals and the progress never runs back.
TEST(DeviceTestRun, TheResponseMeasuresMorePointsRoundEachCorner)
{
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "quick" : "full");
        FakeIo io;
        FormulaResponse source(100.0, 10000.0);
        DeviceTest t(io, source, Only({DeviceTestGroup::Response}, quick));
        QString error;
        double last = 0.0;
        bool backwards = false;
        ASSERT_TRUE(t.Run(
            [&](int step, int, double fraction) {
                const double overall = t.OverallFraction(step, fraction);
                backwards = backwards || overall < last;
                last = overall;
            },
            {}, error))
            << error.toStdString();
        EXPECT_FALSE(backwards);
        // The sweep, then one request per corner (four distinct intervals here).
        ASSERT_EQ(source.requests.size(), 5u);
        EXPECT_EQ(source.requests[0].points, ResponsePoints(quick));
        const ResponseFigures& r = t.Figures().responseFigures;
        EXPECT_EQ(r.points.size(), std::size_t(ResponsePoints(quick) + 4 * CornerRefinePoints(quick)));
        for (std::size_t i = 1; i < source.requests.size(); ++i) {
            const ResponseRequest& q = source.requests[i];
            EXPECT_EQ(q.points, CornerRefinePoints(quick));
            // Strictly inside an interval of the sweep's points.
            EXPECT_LT(q.toHz / q.fromHz, std::pow(1000.0, 1.0 / (ResponsePoints(quick) - 1)));
        }
        for (std::size_t i = 1; i < r.points.size(); ++i)
            EXPECT_LT(r.points[i - 1].frequency, r.points[i].frequency);
        // The corners relative to the point nearest 1 kHz.
        std::size_t ref = 0;
        for (std::size_t i = 0; i < r.points.size(); ++i)
            if (std::fabs(std::log(r.points[i].frequency / 1000.0)) < std::fabs(std::log(r.points[ref].frequency / 1000.0)))
                ref = i;
        const double f0 = r.points[ref].frequency;
        const auto level = [&](double f) { return BandPassDb(f, 100.0, 10000.0) - BandPassDb(f0, 100.0, 10000.0); };
        ASSERT_TRUE(r.right.low3 && r.right.high3 && r.right.low05 && r.right.high05);
        EXPECT_NEAR(level(*r.right.low3), -3.0, 0.05);
        EXPECT_NEAR(level(*r.right.high3), -3.0, 0.05);
        EXPECT_NEAR(level(*r.right.low05), -0.5, 0.05);
        EXPECT_NEAR(level(*r.right.high05), -0.5, 0.05);
        EXPECT_FALSE(r.left.low3 || r.left.high05);
    }
}

// A source whose grid is already dense round the corners (the log sweep's) is asked once: its
// corners come from its own points, and the step's progress ends where it began the next step.
TEST(DeviceTestRun, ADenseResponseIsMeasuredOnceAndItsCornersComeFromItsGrid)
{
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "quick" : "full");
        FakeIo io;
        FormulaResponse source(100.0, 10000.0, 24);
        DeviceTest t(io, source, Only({DeviceTestGroup::Response}, quick));
        QString error;
        double last = 0.0;
        bool backwards = false;
        ASSERT_TRUE(t.Run(
            [&](int step, int, double fraction) {
                const double overall = t.OverallFraction(step, fraction);
                backwards = backwards || overall < last;
                last = overall;
            },
            {}, error))
            << error.toStdString();
        EXPECT_FALSE(backwards);
        EXPECT_DOUBLE_EQ(last, 1.0);
        ASSERT_EQ(source.requests.size(), 1u);
        EXPECT_EQ(source.requests[0].sweepSeconds, ResponseSweepSeconds(quick));
        const ResponseFigures& r = t.Figures().responseFigures;
        EXPECT_EQ(r.points.size(), 241u);
        const auto level = [&](double f) { return BandPassDb(f, 100.0, 10000.0) - BandPassDb(1000.0, 100.0, 10000.0); };
        ASSERT_TRUE(r.right.low3 && r.right.high3 && r.right.low05 && r.right.high05);
        EXPECT_NEAR(level(*r.right.low3), -3.0, 0.01);
        EXPECT_NEAR(level(*r.right.high3), -3.0, 0.01);
        EXPECT_NEAR(level(*r.right.low05), -0.5, 0.01);
        EXPECT_NEAR(level(*r.right.high05), -0.5, 0.01);
    }
}

TEST(Corners, IntervalsHoldEachCornerOnce)
{
    const std::vector<double> f{20, 50, 100, 1000, 10000, 20000};
    ResponseCorners a, b;
    a.low3 = 30;
    a.low05 = 70;
    a.high3 = 15000;
    b.low3 = 35;  // the same interval as a's
    b.high05 = 10000;  // on a point: the interval below it
    const std::vector<std::pair<double, double>> expected{{20, 50}, {50, 100}, {1000, 10000}, {10000, 20000}};
    EXPECT_EQ(CornerIntervals(f, {&a, &b}), expected);
    EXPECT_TRUE(CornerIntervals(f, {&b}).size() == 2u);
    EXPECT_TRUE(CornerIntervals({}, {&a}).empty());
    ResponseCorners outside;
    outside.low3 = 10;  // not within the points
    EXPECT_TRUE(CornerIntervals(f, {&outside}).empty());
}
