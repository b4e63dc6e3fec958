// Response curves: the interpolation against an independent monotone Hermite over log frequency,
// its bounds between neighbouring points, the worked curve examples, the correction-file reader's accepted and rejected lines and files,
// its messages, the built-in tables and the log frequency steps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dsp/response_curve.h"
#include "dsp/reference_curve.h"

namespace {

namespace fs = std::filesystem;

// Points go through LoadCurvePoints in the order given, unsorted and with duplicates, which the
// sorting test relies on. The curve comes back inactive, so a test that wants ApplyResponseCurve
// to act has to set the flag itself.
ResponseCurve CurveOf(const std::vector<CurveTablePoint>& points)
{
    ResponseCurve curve;
    LoadCurvePoints(curve, points.data(), static_cast<int32_t>(points.size()));
    return curve;
}

// Converts to the reference's own point type without sorting or removing duplicates. The reference
// takes logarithms and divides by their spacing, so callers must pass strictly rising frequencies
// above 0 Hz; RandomTable provides that.
std::vector<reference_curve::Knot> KnotsOf(const std::vector<CurveTablePoint>& points)
{
    std::vector<reference_curve::Knot> knots;
    for (const CurveTablePoint& p : points)
        knots.push_back({p.frequency, p.gainDb});
    return knots;
}

// Frequencies from 1 Hz to 40 kHz, 200 per decade, and every point of the table itself.
std::vector<double> ProbeFrequencies(const std::vector<CurveTablePoint>& points)
{
    std::vector<double> f;
    // i = 0 gives 1 Hz and i = 920 gives 10^4.6, about 39.8 kHz. RandomTable starts at 5 Hz or
    // higher, so the extrapolation below the first point is probed for each table.
    for (int i = 0; i <= 920; ++i)
        f.push_back(std::pow(10.0, i / 200.0));
    for (const CurveTablePoint& p : points)
        f.push_back(p.frequency);
    return f;
}

// Log-spaced points (as people write them, an octave to a decade apart) with random gains.
std::vector<CurveTablePoint> RandomTable(std::mt19937& generator, int count, bool monotone)
{
    // A ratio of at least 1.3 keeps the frequencies strictly rising, so the log spacing between
    // neighbours is never zero.
    std::uniform_real_distribution<double> ratio(1.3, 12.0);
    std::uniform_real_distribution<double> gain(-40.0, 20.0);
    std::uniform_real_distribution<double> step(0.0, 15.0);
    // About one step in five of a monotone table keeps the gain, which puts level stretches next
    // to sloped ones.
    std::bernoulli_distribution flat(0.2);
    // The direction is drawn once for the whole table. All draws share the caller's generator, so
    // adding or removing one changes every later table of that test.
    const bool falling = generator() % 2 == 0;
    std::vector<CurveTablePoint> points;
    double f = 5.0 + generator() % 40;
    double g = gain(generator);
    for (int i = 0; i < count; ++i) {
        // Stored before f and g advance: the first point carries the start values, and the pair
        // computed in the last round is dropped.
        points.push_back({f, g});
        f *= ratio(generator);
        if (monotone)
            g += (falling ? -1 : 1) * (flat(generator) ? 0.0 : step(generator));
        else
            g = gain(generator);
    }
    return points;
}

// Between two neighbouring points the curve stays within their gains.
void ExpectWithinNeighbours(const ResponseCurve& curve, const std::vector<CurveTablePoint>& points)
{
    // i + 1 < size() also copes with an empty table, where size() - 1 would wrap around. The
    // ASSERT macros below need a function returning void and leave only this helper, so the
    // calling test carries on after a failure.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const double lo = std::min(points[i].gainDb, points[i + 1].gainDb);
        const double hi = std::max(points[i].gainDb, points[i + 1].gainDb);
        for (int k = 0; k <= 64; ++k) {
            // Geometric steps with both end points included: between 100 and 1000 Hz, k = 32 gives
            // 316.2 Hz, the middle on the log axis.
            const double f = points[i].frequency * std::pow(points[i + 1].frequency / points[i].frequency, k / 64.0);
            const double v = EvaluateCurve(curve, f);
            ASSERT_GE(v, lo - 1e-9) << "between " << points[i].frequency << " and " << points[i + 1].frequency << " at " << f;
            ASSERT_LE(v, hi + 1e-9) << "between " << points[i].frequency << " and " << points[i + 1].frequency << " at " << f;
        }
    }
}

TEST(CurveInterpolation, AgreesWithAnIndependentMonotoneHermiteOverLogFrequency)
{
    std::mt19937 generator(4);
    for (int trial = 0; trial < 60; ++trial) {
        // Counts run from 2 to 13. Because 12 is even, an even trial has both a monotone table and
        // an even count, so monotone tables have 2, 4 .. 12 points and the others 3, 5 .. 13.
        const std::vector<CurveTablePoint> points = RandomTable(generator, 2 + trial % 12, trial % 2 == 0);
        const ResponseCurve curve = CurveOf(points);
        const auto knots = KnotsOf(points);
        for (double f : ProbeFrequencies(points)) {
            const double want = reference_curve::Evaluate(knots, f);
            // The tolerance grows with the value, about 4.1e-8 at -40 dB, while the added 1 keeps
            // it at 1e-9 when the expected gain is 0.
            ASSERT_NEAR(EvaluateCurve(curve, f), want, 1e-9 * (1 + std::fabs(want))) << "trial " << trial << " at " << f;
        }
    }
}

TEST(CurveInterpolation, SparseFilesStayBetweenTheirPoints)
{
    // The two files that a natural spline over linear frequency drew dipping to -81 dB at 4.7 kHz
    // and to -26 dB at 8.5 kHz.
    const std::vector<CurveTablePoint> plateau = {{20, -10}, {100, 0}, {1000, 0}, {10000, 0}, {20000, -20}};
    // The slope changes sign at 1000 Hz, so a monotone cubic has a level tangent there and its
    // lowest value is the point itself, -6 dB.
    const std::vector<CurveTablePoint> notch = {{20, 0}, {1000, -6}, {20000, 0}};
    for (const auto* points : {&plateau, &notch}) {
        const ResponseCurve curve = CurveOf(*points);
        ExpectWithinNeighbours(curve, *points);
        for (const CurveTablePoint& p : *points)
            EXPECT_NEAR(EvaluateCurve(curve, p.frequency), p.gainDb, 1e-12);
    }
    // Where a neighbouring slope is zero the tangent is zero too, so from 100 to 10000 Hz each
    // piece has equal end gains and two level tangents and nothing can bend it, not even the steep
    // drop after 10 kHz.
    const ResponseCurve curve = CurveOf(plateau);
    for (double f : {100.0, 150.0, 1000.0, 4700.0, 9999.0, 10000.0})
        EXPECT_NEAR(EvaluateCurve(curve, f), 0.0, 1e-12) << f;  // flat stays flat
    // 8500 Hz lies on the piece rising from -6 to 0 dB, so the lower point bounds it.
    EXPECT_GE(EvaluateCurve(CurveOf(notch), 8500), -6.0);
}

TEST(CurveInterpolation, MonotonePointsGiveAMonotoneCurveWithinEachInterval)
{
    std::mt19937 generator(21);
    for (int trial = 0; trial < 200; ++trial) {
        // Between 3 and 17 points, so each table has at least one interior tangent.
        const std::vector<CurveTablePoint> points = RandomTable(generator, 3 + trial % 15, true);
        const ResponseCurve curve = CurveOf(points);
        // The helper's messages don't name the trial; the trace adds it to any failure until the
        // end of this loop round.
        SCOPED_TRACE(trial);
        ExpectWithinNeighbours(curve, points);
        // A table whose steps are all flat counts as rising; either direction would hold for it
        // within the tolerance.
        const bool rising = points.back().gainDb >= points.front().gainDb;
        double previous = EvaluateCurve(curve, points.front().frequency);
        for (int k = 1; k <= 2000; ++k) {
            // Steps are geometric over the whole table rather than per interval, so consecutive
            // samples also straddle the inner points and a step down at a joint would show.
            const double f = points.front().frequency * std::pow(points.back().frequency / points.front().frequency, k / 2000.0);
            const double v = EvaluateCurve(curve, f);
            if (rising)
                ASSERT_GE(v, previous - 1e-9) << f;
            else
                ASSERT_LE(v, previous + 1e-9) << f;
            previous = v;
        }
    }
    // Points that go up and down: each piece still keeps between its two points.
    for (int trial = 0; trial < 100; ++trial) {
        // The generator continues from where the first loop left it, so these tables depend on how
        // many draws that loop made.
        const std::vector<CurveTablePoint> points = RandomTable(generator, 3 + trial % 15, false);
        SCOPED_TRACE(trial);
        ExpectWithinNeighbours(CurveOf(points), points);
    }
}

TEST(CurveInterpolation, EveryBuiltInTablePassesThroughItsPoints)
{
    for (const WeightingTable& table : BuiltInWeightings()) {
        ResponseCurve curve;
        LoadCurvePoints(curve, table.points.data(), static_cast<int32_t>(table.points.size()));
        for (const CurveTablePoint& p : table.points)
            EXPECT_NEAR(EvaluateCurve(curve, p.frequency), p.gainDb, 1e-12) << table.name << " at " << p.frequency;
        // The helper takes a vector, hence the copy built from the table's range.
        ExpectWithinNeighbours(curve, {table.points.begin(), table.points.end()});
    }
}

TEST(CurveInterpolation, ThreePointExample)
{
    const std::vector<CurveTablePoint> points = {{100, 0}, {1000, 6}, {10000, 0}};
    const ResponseCurve curve = CurveOf(points);
    EXPECT_NEAR(EvaluateCurve(curve, 1000), 6.0, 1e-12);
    EXPECT_NEAR(EvaluateCurve(curve, 100), 0.0, 1e-12);
    EXPECT_NEAR(EvaluateCurve(curve, 10000), 0.0, 1e-12);
    // 1000 Hz is a maximum: the tangent there is flat. Symmetric in log frequency, so the value a
    // decade-half away is the same on both sides: the Hermite with y0 = 0, y1 = 6, m1 = 0 and the
    // end tangent m0 = (3 * 6 - 6) / 2 / ln 10 per neper, at t = 1/2.
    const double m0 = 1.5 * 6.0 / std::log(10.0) - 0.5 * (-6.0 / std::log(10.0));
    // The half-way Hermite weights are 1/2 for the right gain and 1/8 for the left tangent times
    // the interval. m0 times ln 10 is 9 + 3 = 12, so this is 3 + 12 / 8 = 4.5 dB. The tangent
    // stays under the limit of three times the first slope (18), so no clamping enters.
    const double atHalf = 6.0 * 0.5 + m0 * std::log(10.0) * 0.125;
    // The square roots are the log midpoints, about 316 Hz between the first two points and 3162
    // Hz between the last two.
    EXPECT_NEAR(EvaluateCurve(curve, std::sqrt(1e5)), atHalf, 1e-9);
    EXPECT_NEAR(EvaluateCurve(curve, std::sqrt(1e7)), atHalf, 1e-9);
    // Beyond the last point the curve goes on falling as a straight line over log frequency.
    EXPECT_NEAR(EvaluateCurve(curve, 100000), -m0 * std::log(10.0), 1e-9);
    // One decade below the first point the line has dropped by m0 times ln 10, so the gain is -12
    // dB, the mirror image of the value at 100 kHz.
    EXPECT_NEAR(EvaluateCurve(curve, 10), -m0 * std::log(10.0), 1e-9);
}

TEST(CurveInterpolation, TwoPointsGiveTheStraightLineOverLogFrequencyExtendedBothWays)
{
    // The line rises 10 dB per decade: 1 Hz, two decades below the first point, gives -22 dB and
    // 100 kHz gives 28 dB.
    const ResponseCurve curve = CurveOf({{100, -2}, {1000, 8}});
    for (double f : {1.0, 10.0, 100.0, 316.0, 1000.0, 5000.0, 1e5})
        EXPECT_NEAR(EvaluateCurve(curve, f), -2 + 10 * std::log10(f / 100), 1e-12) << f;
    // 0 Hz (the DC bin) and below have no logarithm: the first point's gain stands.
    for (double f : {0.0, -500.0})
        EXPECT_EQ(EvaluateCurve(curve, f), -2) << f;
}

TEST(CurveInterpolation, APointAtOrBelowZeroHertzInterpolatesOverLinearFrequency)
{
    // Such a file is accepted ("-20 7" is a valid line); without a logarithm the same monotone
    // cubic runs over linear frequency.
    const ResponseCurve line = CurveOf({{0, -2}, {1000, 8}});
    // One point at 0 Hz switches the whole curve to the linear axis. The line then rises 0.01 dB
    // per hertz and runs on below zero: -500 Hz gives -7 dB, where a log-axis curve would hold its
    // first gain.
    EXPECT_FALSE(line.logAxis);
    for (double f : {-500.0, 0.0, 250.0, 1000.0, 3000.0})
        EXPECT_NEAR(EvaluateCurve(line, f), -2 + f / 100, 1e-12) << f;
    const std::vector<CurveTablePoint> points = {{-20, 7}, {100, 0}, {1000, 0}, {5000, -3}};
    ExpectWithinNeighbours(CurveOf(points), points);
}

TEST(CurveInterpolation, OnePointIsItsGainEverywhereAndEmptyIsZero)
{
    // With a single point there is no slope to extend, so the gain must come back exactly, at 0 Hz
    // as well.
    const ResponseCurve one = CurveOf({{1000, -3.5}});
    for (double f : {0.0, 1.0, 1000.0, 1e6})
        EXPECT_EQ(EvaluateCurve(one, f), -3.5);
    // Never loaded: a default-constructed curve must already be valid input for EvaluateCurve.
    ResponseCurve empty;
    EXPECT_EQ(EvaluateCurve(empty, 100), 0.0);
}

TEST(CurveInterpolation, EqualOrDecreasingFrequenciesAreSortedAndTheLastDuplicateCounts)
{
    // Five points become three. At 100 Hz the gains 0 and 1 leave 1, at 1000 Hz the gains 6 and 3
    // leave 3. "Last" means last in the order given, so sorting must not lose that order among
    // equal frequencies.
    const ResponseCurve curve = CurveOf({{1000, 6}, {100, 0}, {1000, 3}, {10000, 0}, {100, 1}});
    ASSERT_EQ(curve.pointCount, 3);
    EXPECT_EQ(curve.points[0].frequency, 100);
    EXPECT_EQ(curve.points[0].gainDb, 1);
    EXPECT_EQ(curve.points[1].gainDb, 3);
    const std::vector<reference_curve::Knot> sorted{{100, 1}, {1000, 3}, {10000, 0}};
    // Starts at 0 Hz, where both sides return the first gain, and runs past 10 kHz into the
    // extrapolated line.
    for (double f = 0; f < 20000; f += 250) {
        const double v = EvaluateCurve(curve, f);
        ASSERT_TRUE(std::isfinite(v)) << f;
        EXPECT_NEAR(v, reference_curve::Evaluate(sorted, f), 1e-9);
    }
    // Two points at one frequency collapse to a one-point curve; kept apart, their zero spacing
    // would end up as a divisor.
    const ResponseCurve same = CurveOf({{500, 2}, {500, 4}});
    EXPECT_EQ(EvaluateCurve(same, 10), 4);
    EXPECT_EQ(EvaluateCurve(same, 5000), 4);
}

TEST(CurveInterpolation, ExtremeValuesNeverGiveNaNOrInfinity)
{
    // Gains 2e300 apart over a log spacing of ln 2 give slopes near 3e300. The product of two such
    // slopes exceeds the largest double, about 1.8e308, so tangent formulas overflow easily here.
    const ResponseCurve steep = CurveOf({{1e-300, 1e300}, {2e-300, -1e300}, {3e-300, 1e300}, {1, 0}});
    const ResponseCurve wide = CurveOf({{1, 0}, {2, 100}, {3, 0}});
    // NAN is a float constant; without the cast the braced list would mix two types and not
    // compile.
    for (double f : {0.0, 1e-300, 0.5, 1e5, 1e100, 1e300, -1e300, static_cast<double>(NAN)}) {
        EXPECT_TRUE(std::isfinite(EvaluateCurve(steep, f))) << f;
        EXPECT_TRUE(std::isfinite(EvaluateCurve(wide, f))) << f;
    }
}

TEST(ApplyResponseCurve, SignActiveFlagAndEmptyCurve)
{
    // Equal gains at both ends make the curve exactly 2 dB at 500 Hz, so the expected levels
    // depend only on the sign and the flag. The result is level minus sign times gain.
    ResponseCurve curve = CurveOf({{100, 2}, {1000, 2}});
    EXPECT_FALSE(curve.active);
    EXPECT_EQ(ApplyResponseCurve(curve, 1, 500, -20), -20);  // inactive: unchanged
    curve.active = true;
    EXPECT_DOUBLE_EQ(ApplyResponseCurve(curve, 1, 500, -20), -22);   // a correction subtracts
    EXPECT_DOUBLE_EQ(ApplyResponseCurve(curve, -1, 500, -20), -18);  // a weighting adds
    ClearCurve(curve);
    EXPECT_EQ(curve.pointCount, 0);
    EXPECT_FALSE(curve.active);
    curve.active = true;  // active but empty, as the editor may leave it
    EXPECT_EQ(ApplyResponseCurve(curve, 1, 500, -20), -20);
}

TEST(LogStepFrequency, EndsStepsAndFallback)
{
    // Expected is from * (to / from)^(index / steps), with the index as last argument:
    // 28000^(1/1000) is about 1.0103. Tolerances widen with the frequency.
    EXPECT_NEAR(LogStepFrequency(1, 28000, 1000, 1), std::pow(28000.0, 0.001), 1e-5);
    EXPECT_NEAR(LogStepFrequency(1, 28000, 1000, 1000), 28000.0f, 0.01f);
    // The range spans a factor of 1000, and a third of it in log terms is a factor of 10: 20 Hz
    // becomes 200 Hz.
    EXPECT_NEAR(LogStepFrequency(20, 20000, 3, 1), 200.0f, 1e-3f);
    EXPECT_NEAR(LogStepFrequency(20, 20000, 3, 0), 20.0f, 1e-4f);
    EXPECT_NEAR(LogStepFrequency(20000, 20, 3, 2), 200.0f, 1e-3f);  // downward sweeps
    // A limit at or below zero has no logarithm and a step count of 0 cannot divide, so each such
    // call returns the fixed 333. The last case shows that the limits matter even at index 0,
    // where the start frequency alone would do.
    EXPECT_EQ(LogStepFrequency(0, 1000, 10, 3), 333.0f);
    EXPECT_EQ(LogStepFrequency(20, 1000, 0, 3), 333.0f);
    EXPECT_EQ(LogStepFrequency(-20, 1000, 10, 3), 333.0f);
    EXPECT_EQ(LogStepFrequency(20, 0, 10, 0), 333.0f);
}

TEST(Weightings, ThirteenTablesInListOrder)
{
    // names and counts run in parallel with the built-in list, so inserting, removing or moving a
    // table means changing both arrays and the number 13.
    const char* names[] = {"none",       "A Weighting", "C Message",         "CCITT-Filter", "CCIR wtd",
                           "CCIR ARM",   "RUMBLE wtd",  "RUMBLE unw",        "IEC Tuner IEC 315",
                           "DEEM 50/15", "DEEMPH 50",   "DEEMPH 75",         "DEEMPH J.17"};
    const size_t counts[] = {3, 15, 11, 11, 13, 11, 13, 12, 12, 10, 10, 9, 10};
    // Stops the test here if the size differs, since the loop below indexes the list up to 12.
    ASSERT_EQ(BuiltInWeightings().size(), 13u);
    for (size_t i = 0; i < 13; ++i) {
        EXPECT_STREQ(BuiltInWeightings()[i].name, names[i]);
        EXPECT_EQ(BuiltInWeightings()[i].points.size(), counts[i]) << names[i];
        // Compares addresses: the lookup must return the entry of the list itself, and the list
        // must stay in the same place between calls.
        EXPECT_EQ(FindWeighting(names[i]), &BuiltInWeightings()[i]);
        // Every table rises strictly in frequency.
        const auto& points = BuiltInWeightings()[i].points;
        for (size_t j = 1; j < points.size(); ++j)
            EXPECT_GT(points[j].frequency, points[j - 1].frequency) << names[i];
    }
    // Names match by exact case, and "USER" is not a built-in table.
    EXPECT_EQ(FindWeighting("a weighting"), nullptr);
    EXPECT_EQ(FindWeighting("USER"), nullptr);

    const WeightingTable* a = FindWeighting("A Weighting");
    ResponseCurve curve;
    LoadCurvePoints(curve, a->points.data(), static_cast<int32_t>(a->points.size()));
    EXPECT_NEAR(EvaluateCurve(curve, 1000), 0.0, 1e-12);
    EXPECT_NEAR(EvaluateCurve(curve, 132), -15.0, 1e-12);
    EXPECT_NEAR(EvaluateCurve(curve, 20000), -17.0, 1e-12);
    EXPECT_TRUE(curve.fileName.empty());
    const WeightingTable* none = FindWeighting("none");
    // Loads into the curve that still holds the A weighting. Zero at every probe shows that
    // loading replaces the old points instead of adding to them.
    LoadCurvePoints(curve, none->points.data(), 3);
    for (double f : {5.0, 100.0, 10000.0, 24000.0})
        EXPECT_NEAR(EvaluateCurve(curve, f), 0.0, 1e-12);
    const WeightingTable* j17 = FindWeighting("DEEMPH J.17");
    EXPECT_EQ(j17->points[4].gainDb, 4.2);
}

// The defaults let a rejected line be written without numbers; frequency and gain are read only
// when accepted is true.
struct LineCase {
    const char* line;
    bool accepted;
    double frequency = 0.0;
    double gain = 0.0;
};

class CurveLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CurveLineTest, AcceptsExactlyTheFormat)
{
    const LineCase& c = GetParam();
    // No accepted case expects -1, so an output that the parser leaves unwritten fails the
    // comparison.
    double f = -1;
    double g = -1;
    EXPECT_EQ(ParseCurveLine(c.line, f, g), c.accepted) << "'" << c.line << "'";
    if (c.accepted) {
        EXPECT_DOUBLE_EQ(f, c.frequency);
        EXPECT_DOUBLE_EQ(g, c.gain);
    }
}

// Blanks, tabs and control characters are trimmed at both ends, but only spaces may separate the
// numbers, so an inner tab is rejected. Hex, inf and nan are refused although strtod reads them. A
// number too small for a double becomes 0 and is accepted (1e-400), one too large is rejected
// (1e400).
INSTANTIATE_TEST_SUITE_P(
    Lines, CurveLineTest,
    ::testing::Values(LineCase{"1000 0", true, 1000, 0}, LineCase{"  1000   -3.5  ", true, 1000, -3.5},
                      LineCase{"\t1000 2\r", true, 1000, 2}, LineCase{"\x01\x02 20 +1.5e1 \x1f", true, 20, 15},
                      LineCase{"1e3 -2E-1", true, 1000, -0.2}, LineCase{"+50.25 .5", true, 50.25, 0.5},
                      LineCase{"50. -0", true, 50, 0}, LineCase{"-20 7", true, -20, 7},
                      LineCase{"1000 1e-400", true, 1000, 0},
                      LineCase{"1000 0 dB", false}, LineCase{"1000,5 0", false}, LineCase{"1000 0,5", false},
                      LineCase{"1000\t0", false}, LineCase{"1000 \t0", false}, LineCase{"1000", false},
                      LineCase{"1000 0 0", false}, LineCase{"abc 0", false}, LineCase{"1000 x", false},
                      LineCase{"1e 0", false}, LineCase{"1000 .", false}, LineCase{"1000 +", false},
                      LineCase{"0x10 0", false}, LineCase{"inf 0", false}, LineCase{"1000 nan", false},
                      LineCase{"1000 1e400", false}, LineCase{"1 000 0", false}, LineCase{"1000 --1", false},
                      LineCase{"1000 1.2.3", false}, LineCase{"1000 0\x7f" "x", false}));

// Files under the build tree, removed again at the end of each test.
class CurveFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test name and process id keep tests running in parallel out of each other's files.
        // The name of a parameterised test contains a slash, so the directory is then one level
        // deeper.
        dir_ = fs::path(ZV_BINARY_DIR) / "test_dsp_files" /
               (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Language and receiver are set through free functions and outlive the test, so each test
        // starts from English and TearDown sets both again.
        SetCurveFileLanguage('E');
        // The lambda holds a pointer to this fixture, so it has to be unregistered before the
        // fixture is destroyed.
        SetCurveWarningReceiver([this](const std::string& text) { warnings_.push_back(text); });
    }

    void TearDown() override
    {
        SetCurveWarningReceiver(nullptr);
        SetCurveFileLanguage('D');
        // With an error code remove_all does not throw, so a failed clean-up cannot fail the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string Write(const std::string& name, const std::string& content)
    {
        const fs::path path = dir_ / name;
        // Binary mode keeps "\r\n" and control bytes exactly as given. The stream closes when the
        // function returns, so the content is on file before a test loads it.
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path.string();
    }

    fs::path dir_;
    // Messages in order of arrival. They add up over the whole test, so the expected sizes count
    // every load made so far.
    std::vector<std::string> warnings_;
};

TEST_F(CurveFileTest, GoodFileLoadsItsPointsInactive)
{
    // Covers an empty line, a line of spaces and a last line without a line end, none of which is
    // an error.
    const std::string path = Write("good.cor", "100 0\r\n\r\n   \n1000 6\n10000 0");
    ResponseCurve curve;
    // Set beforehand to show that a successful load switches the curve off.
    curve.active = true;
    ASSERT_TRUE(LoadCurveFile(curve, path));
    EXPECT_TRUE(warnings_.empty());
    EXPECT_EQ(curve.pointCount, 3);
    EXPECT_EQ(curve.fileName, path);
    EXPECT_FALSE(curve.active);
    EXPECT_NEAR(EvaluateCurve(curve, 1000), 6.0, 1e-12);
    EXPECT_EQ(curve.points[2].frequency, 10000);
}

// The start of an executable: NUL bytes, control characters and bytes above 127.
const char kBinaryBytes[] = "\x7f" "ELF\x02\x01\x01\0\0\0\x03\0>\0\x01\0\0\0\x10\x10\n\xff\xfe 1\x00 2\n";

// content is a std::string because one case contains NUL bytes. name becomes part of the test
// name, so it may hold only letters, digits and underscores.
struct BadFileCase {
    const char* name;
    std::string content;
    const char* message;
};

// Takes the parameter interface instead of TestWithParam, which would bring in ::testing::Test a
// second time beside CurveFileTest.
class RejectedFileTest : public CurveFileTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(RejectedFileTest, LeavesTheCurveEmptyWithAMessage)
{
    const BadFileCase& c = GetParam();
    const std::string path = Write("bad.cor", c.content);
    // Starts with points, a file name and the active flag set, so that each of them can be seen to
    // be cleared by the rejected file.
    ResponseCurve curve = CurveOf({{100, 1}, {200, 2}});
    curve.active = true;
    curve.fileName = "old.cor";
    EXPECT_FALSE(LoadCurveFile(curve, path));
    ASSERT_EQ(warnings_.size(), 1u) << c.name;
    EXPECT_EQ(warnings_[0], c.message) << c.name;
    EXPECT_EQ(curve.pointCount, 0);
    EXPECT_TRUE(curve.points.empty());
    EXPECT_TRUE(curve.fileName.empty());
    EXPECT_FALSE(curve.active);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RejectedFileTest,
    ::testing::Values(BadFileCase{"unit", "100 0\n1000 0 dB\n", "Line error in line 2"},
                      BadFileCase{"comma", "100 0\n1000,5 1\n", "Line error in line 2"},
                      // Blank lines count; "\r\n" ends one line, a lone "\r" another.
                      BadFileCase{"blankLinesAndCrLf", "100 0\r\n\r\n1000 1\r\n2000 x\r\n", "Line error in line 4"},
                      BadFileCase{"loneCr", "100 0\r1000 1\r\r2000 x\n", "Line error in line 4"},
                      BadFileCase{"tab", "100\t0\n", "Line error in line 1"},
                      BadFileCase{"binary", std::string(kBinaryBytes, sizeof kBinaryBytes - 1), "Line error in line 1"},
                      BadFileCase{"empty", "", "No lines in file"}, BadFileCase{"blanks", "\n   \n\r\n\t\n", "No lines in file"}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

TEST_F(CurveFileTest, LongLinesAreCutTo255Characters)
{
    // What follows character 255 of a line is not read.
    const std::string line = "1000 3" + std::string(249, ' ') + "junk that is never seen\n";
    // "1000 3" has 6 characters and 249 spaces fill it up to 255, so the junk starts at character
    // 256. The second point shows that the rest of a cut line is skipped and not read as a new
    // line.
    ResponseCurve curve;
    ASSERT_TRUE(LoadCurveFile(curve, Write("long.cor", line + "2000 4\n")));
    EXPECT_EQ(curve.pointCount, 2);

    // A single line of 10 MB: cut, rejected, quickly.
    std::string huge(10 * 1024 * 1024, '7');
    // The 255 digits that remain are a finite number, but no gain follows, so the line is
    // rejected.
    ResponseCurve other;
    EXPECT_FALSE(LoadCurveFile(other, Write("huge.cor", huge)));
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], "Line error in line 1");
}

TEST_F(CurveFileTest, AMillionLines)
{
    std::string content;
    // The longest line, "1000000 1" with its line end, takes 10 bytes, so 12 per line avoids any
    // regrowth.
    content.reserve(12 * 1000000);
    for (int i = 1; i <= 1000000; ++i)
        content += std::to_string(i) + " " + std::to_string(i % 7) + "\n";
    ResponseCurve curve;
    ASSERT_TRUE(LoadCurveFile(curve, Write("million.cor", content)));
    EXPECT_EQ(curve.pointCount, 1000000);
    // Each gain is the frequency modulo 7: 700000 is a multiple of 7 and gives 0, 700003 gives 3.
    EXPECT_NEAR(EvaluateCurve(curve, 700000), 0.0, 1e-9);
    EXPECT_NEAR(EvaluateCurve(curve, 700003), 3.0, 1e-9);

    // A million lines with one bad line at the end.
    ResponseCurve bad;
    // One bad last line discards the million good points before it; nothing is loaded partially.
    EXPECT_FALSE(LoadCurveFile(bad, Write("million_bad.cor", content + "1 x\n")));
    EXPECT_EQ(bad.pointCount, 0);
}

TEST_F(CurveFileTest, MissingFileIsCreatedWithTheNeutralPoint)
{
    const fs::path path = dir_ / "new.cor";
    ResponseCurve curve;
    // A missing file counts as success without a warning: the loader writes a one-point file and
    // takes that point into the curve.
    ASSERT_TRUE(LoadCurveFile(curve, path.string()));
    EXPECT_TRUE(warnings_.empty());
    EXPECT_EQ(curve.pointCount, 1);
    EXPECT_EQ(EvaluateCurve(curve, 50), 0.0);
    std::ifstream in(path);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "1000 0\n");
}

TEST_F(CurveFileTest, UncreatableFileKeepsTheCurve)
{
    ResponseCurve curve = CurveOf({{100, 1}, {200, 2}});
    curve.fileName = "kept.cor";
    // The parent directory does not exist, so the file can be neither opened nor created. Unlike a
    // file with a bad line, this leaves the curve as it was.
    EXPECT_FALSE(LoadCurveFile(curve, (dir_ / "no_such_dir" / "x.cor").string()));
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], "Unable to create file");
    EXPECT_EQ(curve.pointCount, 2);
    EXPECT_EQ(curve.fileName, "kept.cor");

    // An empty path does nothing at all.
    EXPECT_FALSE(LoadCurveFile(curve, ""));
    EXPECT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(curve.pointCount, 2);
}

TEST_F(CurveFileTest, ExistingUnreadableFileIsNeverOverwritten)
{
    // The case depends on the permission bits refusing the read, and they do not bind root.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string path = Write("locked.cor", "100 5\n");
    // Write-only is the telling case: reading fails as it does for a missing file, yet opening for
    // writing would succeed and wipe the content.
    fs::permissions(path, fs::perms::owner_write);
    ResponseCurve curve;
    EXPECT_FALSE(LoadCurveFile(curve, path));
    // Read permission has to return before the test can compare the content.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "100 5\n");
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], "Unable to create file");
}

TEST_F(CurveFileTest, PathThatOpensButCannotBeReadGivesTheReadFailure)
{
    // A path that opens but cannot be read (a directory) gives the read-failure message.
    ResponseCurve curve = CurveOf({{1, 1}});
    // Opening succeeds here, so this is a read failure and not a create failure, and the curve is
    // emptied.
    EXPECT_FALSE(LoadCurveFile(curve, dir_.string()));
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], "Error at reading of : " + dir_.string());
    EXPECT_EQ(curve.pointCount, 0);
}

TEST_F(CurveFileTest, DevicesAndPipesAreRefusedWithoutBlocking)
{
    // /dev/zero never ends and a pipe without a writer blocks on opening.
    const fs::path fifo = dir_ / "pipe.cor";
    // Nothing ever opens the pipe for writing, so a loader that opened it in the ordinary blocking
    // way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), fifo.string()}) {
        // A fresh one-point curve for each path, so the count of 0 proves that each refusal
        // empties it.
        ResponseCurve curve = CurveOf({{1, 1}});
        EXPECT_FALSE(LoadCurveFile(curve, path));
        EXPECT_EQ(curve.pointCount, 0);
    }
    ASSERT_EQ(warnings_.size(), 2u);
    EXPECT_EQ(warnings_[0], "Error at reading of : /dev/zero");
}

TEST_F(CurveFileTest, MessagesFollowTheLanguage)
{
    // Three numbers on a line are an error, which provokes the line message in either language.
    const std::string path = Write("bad.cor", "1 2 3\n");
    ResponseCurve curve;
    SetCurveFileLanguage('D');
    LoadCurveFile(curve, path);
    SetCurveFileLanguage('X');  // other letters change nothing
    LoadCurveFile(curve, Write("empty.cor", ""));
    SetCurveFileLanguage('E');
    LoadCurveFile(curve, path);
    ASSERT_EQ(warnings_.size(), 3u);
    EXPECT_EQ(warnings_[0], "Zeilenfehler in Zeile 1");
    EXPECT_EQ(warnings_[1], "Keine Zeilen in Datei");
    EXPECT_EQ(warnings_[2], "Line error in line 1");
    SetCurveFileLanguage('D');
    // These two texts are read from the current table directly, without provoking the failures.
    EXPECT_EQ(CurrentCurveFileTexts().createFailure, "Kann Datei nicht erzeugen");
    EXPECT_EQ(CurrentCurveFileTexts().readFailure, "Fehler beim Lesen von ");

    // Messages are cut to 255 characters.
    SetCurveFileLanguage('E');
    // The English prefix has 22 characters and the name with its slash 201, so dir_ needs 32 more
    // to reach 255; its last two components alone are longer. The name itself stays below the
    // usual limit of 255 per component.
    const fs::path deep = dir_ / std::string(200, 'd');
    fs::create_directories(deep);
    LoadCurveFile(curve, deep.string());
    ASSERT_EQ(warnings_.size(), 4u);
    EXPECT_EQ(warnings_[3].size(), 255u);
}

TEST_F(CurveFileTest, DecreasingFrequenciesInAFileGiveFiniteGains)
{
    ResponseCurve curve;
    // The repeated 1000 Hz line carries the same gain, so four lines give three points whichever
    // duplicate is kept.
    ASSERT_TRUE(LoadCurveFile(curve, Write("order.cor", "1000 6\n100 0\n1000 6\n10000 0\n")));
    EXPECT_EQ(curve.pointCount, 3);
    for (double f = 10; f < 30000; f *= 1.5)
        EXPECT_TRUE(std::isfinite(EvaluateCurve(curve, f))) << f;
    EXPECT_NEAR(EvaluateCurve(curve, 1000), 6.0, 1e-12);
}

}  // namespace
