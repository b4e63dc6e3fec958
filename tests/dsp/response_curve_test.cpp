// Response curves: the spline against a direct solve of the natural-spline equations, the
// worked curve examples, the correction-file reader's accepted and rejected lines and files,
// its messages, the built-in tables and the log frequency steps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dsp/response_curve.h"

namespace {

namespace fs = std::filesystem;

// Builds a curve by the same path as the program's own tables: LoadCurvePoints fills the points
// and their second derivatives. The curve comes back inactive, so a test of ApplyResponseCurve has
// to set active itself. The points may come unsorted or with duplicates.
ResponseCurve CurveOf(const std::vector<CurveTablePoint>& points)
{
    ResponseCurve curve;
    LoadCurvePoints(curve, points.data(), static_cast<int32_t>(points.size()));
    return curve;
}

// The natural spline from its defining equations: continuity of the first derivative at every
// interior knot, M = 0 at both ends, solved as a dense system by Gaussian elimination with
// partial pivoting; evaluated in the symmetric form.
struct DirectSpline {
    // Knots and their second derivatives, index for index. The frequencies must rise strictly,
    // because every interval width is used as a divisor.
    std::vector<double> x, y, m;

    explicit DirectSpline(const std::vector<CurveTablePoint>& points)
    {
        for (const CurveTablePoint& p : points) {
            x.push_back(p.frequency);
            y.push_back(p.gainDb);
        }
        const size_t n = x.size();
        // Both end values keep this zero, which is the natural end condition. With two points
        // there is nothing to solve, and zeros throughout make the cubic a straight line. The
        // return below also keeps n - 2 from wrapping round for fewer than two points.
        m.assign(n, 0.0);
        if (n < 3)
            return;
        const size_t k = n - 2;
        // One row for each interior knot, with the right-hand side in the extra column k. Row r
        // belongs to knot r + 1, hence the shift between r and i.
        std::vector<std::vector<double>> a(k, std::vector<double>(k + 1, 0.0));
        for (size_t r = 0; r < k; ++r) {
            const size_t i = r + 1;
            const double h0 = x[i] - x[i - 1];
            const double h1 = x[i + 1] - x[i];
            if (r > 0)
                a[r][r - 1] = h0;
            a[r][r] = 2 * (h0 + h1);
            if (r + 1 < k)
                a[r][r + 1] = h1;
            // For the points (100, 0), (1000, 6), (10000, 0) there is one row: h0 = 900, h1 =
            // 9000, diagonal 2 * 9900 = 19800, right-hand side 6 * (-6/9000 - 6/900) = -0.044, so
            // m[1] is about -2.22e-6.
            a[r][k] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
        }
        for (size_t c = 0; c < k; ++c) {
            size_t pivot = c;
            for (size_t r = c + 1; r < k; ++r)
                if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                    pivot = r;
            std::swap(a[c], a[pivot]);
            // The column is cleared in the rows above the pivot as well as below it, so no back
            // substitution is needed: at the end each row holds one unknown and the division by
            // its diagonal gives the result.
            for (size_t r = 0; r < k; ++r) {
                if (r == c)
                    continue;
                // The factor has to be taken before the inner loop, whose first step overwrites
                // a[r][c] with zero. Columns left of c are already zero in the pivot row, so the
                // loop can start at c.
                const double factor = a[r][c] / a[c][c];
                for (size_t j = c; j <= k; ++j)
                    a[r][j] -= factor * a[c][j];
            }
        }
        for (size_t r = 0; r < k; ++r)
            m[r + 1] = a[r][k] / a[r][r];
    }

    // Evaluates the cubic of the interval that holds t. It needs at least two points, since x[i +
    // 1] is read without a check. On a knot one weight is 1 and the other 0, so the cubic terms
    // vanish and the knot's gain comes out.
    double operator()(double t) const
    {
        const size_t n = x.size();
        size_t i = 0;
        // The search stops at the last interval, so a t above the last knot uses the last cubic,
        // and a t below the first knot stays at i = 0 and uses the first one. Writing i + 2 < n
        // avoids a subtraction on the unsigned size.
        while (i + 2 < n && t > x[i + 1])
            ++i;
        const double h = x[i + 1] - x[i];
        const double a = (x[i + 1] - t) / h;
        const double b = (t - x[i]) / h;
        // For the three points of ThreePointExample and t = 500: a = 0.556, b = 0.444, the linear
        // part is 2.667 and the cubic part adds 0.107, which gives about 2.77 dB.
        return a * y[i] + b * y[i + 1] + ((a * a * a - a) * m[i] + (b * b * b - b) * m[i + 1]) * h * h / 6;
    }
};

TEST(Spline, AgreesWithADirectSolveOfTheNaturalSplineEquations)
{
    // The fixed seed repeats the same curves on each run with a given standard library, so a
    // reported trial number can be reproduced.
    std::mt19937 generator(4);
    std::uniform_real_distribution<double> step(5.0, 3000.0);
    std::uniform_real_distribution<double> gain(-40.0, 20.0);
    for (int trial = 0; trial < 50; ++trial) {
        // Sizes run from 2 to 21 points, so the straight-line case without any interior knot is
        // covered too. Steps of at least 5 Hz keep the frequencies strictly rising, as
        // DirectSpline requires.
        const int count = 2 + trial % 20;
        std::vector<CurveTablePoint> points;
        double f = 10.0;
        for (int i = 0; i < count; ++i) {
            points.push_back({f, gain(generator)});
            f += step(generator);
        }
        const ResponseCurve curve = CurveOf(points);
        const DirectSpline direct(points);
        // Compares the interior knots alone; for two points the loop does not run.
        for (int i = 1; i + 1 < count; ++i)
            EXPECT_NEAR(curve.points[i].secondDerivative, direct.m[i], 1e-9);
        // After the loop above, f lies one step beyond the last point, so t covers the range below
        // the first knot at 10 Hz, all intervals and more than 2000 Hz past the end. The tolerance
        // grows with the value because an extrapolated cubic can become very large.
        for (double t = 0.0; t < f + 2000.0; t += 37.0)
            ASSERT_NEAR(EvaluateCurve(curve, t), direct(t), 1e-7 * (1 + std::fabs(direct(t))))
                << "trial " << trial << " at " << t;
    }
}

TEST(Spline, ThreePointExample)
{
    const std::vector<CurveTablePoint> points = {{100, 0}, {1000, 6}, {10000, 0}};
    const ResponseCurve curve = CurveOf(points);
    const DirectSpline direct(points);
    EXPECT_NEAR(EvaluateCurve(curve, 1000), 6.0, 1e-12);
    EXPECT_NEAR(EvaluateCurve(curve, 100), 0.0, 1e-12);
    EXPECT_NEAR(EvaluateCurve(curve, 10000), 0.0, 1e-12);
    EXPECT_NEAR(EvaluateCurve(curve, 500), direct(500), 1e-9);
    EXPECT_NEAR(EvaluateCurve(curve, 5000), direct(5000), 1e-9);
    // Beyond the last point the last cubic goes on (the end is not clamped).
    EXPECT_NEAR(EvaluateCurve(curve, 15000), direct(15000), 1e-9);
    // Tells extrapolation from clamping without the reference solver: the last cubic gives about
    // -14.9 dB here, while a clamped end would give 0.
    EXPECT_LT(EvaluateCurve(curve, 15000), -1.0);
    EXPECT_NEAR(EvaluateCurve(curve, 10), direct(10), 1e-9);
}

TEST(Spline, TwoPointsGiveTheStraightLineExtendedBothWays)
{
    const ResponseCurve curve = CurveOf({{100, -2}, {1100, 8}});
    // The slope is 10 dB over 1000 Hz, so 600 Hz gives -2 + 5 = 3 dB and 5000 Hz gives -2 + 49 =
    // 47 dB. -500 Hz checks that the formula needs no positive frequency.
    for (double f : {-500.0, 0.0, 100.0, 600.0, 1100.0, 5000.0})
        EXPECT_NEAR(EvaluateCurve(curve, f), -2 + (f - 100) / 100, 1e-12) << f;
}

TEST(Spline, OnePointIsItsGainEverywhereAndEmptyIsZero)
{
    // A single point has no interval to interpolate in, so its gain must be returned unchanged,
    // which is why exact equality is asked for.
    const ResponseCurve one = CurveOf({{1000, -3.5}});
    for (double f : {1.0, 1000.0, 1e6})
        EXPECT_EQ(EvaluateCurve(one, f), -3.5);
    ResponseCurve empty;
    EXPECT_EQ(EvaluateCurve(empty, 100), 0.0);
}

TEST(Spline, EqualOrDecreasingFrequenciesAreSortedAndTheLastDuplicateCounts)
{
    // The later entry wins at both repeated frequencies: 1000 Hz keeps 3 instead of 6 and 100 Hz
    // keeps 1 instead of 0. Five entries thus become three points. Sorting must preserve the input
    // order of equal frequencies, or the winner would be arbitrary.
    const ResponseCurve curve = CurveOf({{1000, 6}, {100, 0}, {1000, 3}, {10000, 0}, {100, 1}});
    ASSERT_EQ(curve.pointCount, 3);
    EXPECT_EQ(curve.points[0].frequency, 100);
    EXPECT_EQ(curve.points[0].gainDb, 1);
    EXPECT_EQ(curve.points[1].gainDb, 3);
    // The reference gets the reduced, sorted list, because equal frequencies would make it divide
    // by zero.
    const DirectSpline direct({{100, 1}, {1000, 3}, {10000, 0}});
    for (double f = 0; f < 20000; f += 250) {
        const double v = EvaluateCurve(curve, f);
        ASSERT_TRUE(std::isfinite(v)) << f;
        EXPECT_NEAR(v, direct(f), 1e-9);
    }
    // Two entries at one frequency collapse to one point, so the curve is constant at the later
    // gain.
    const ResponseCurve same = CurveOf({{500, 2}, {500, 4}});
    EXPECT_EQ(EvaluateCurve(same, 10), 4);
    EXPECT_EQ(EvaluateCurve(same, 5000), 4);
}

TEST(Spline, ExtremeValuesNeverGiveNaNOrInfinity)
{
    // Gain differences of 2e300 over steps of 1e-300 overflow a double when divided, and
    // differences of infinities give NaN. In the second curve the knots are harmless, but at 1e300
    // Hz the cube of the distance overflows. Even a NaN frequency must yield a finite gain; which
    // value it is stays open here.
    const ResponseCurve steep = CurveOf({{1e-300, 1e300}, {2e-300, -1e300}, {3e-300, 1e300}, {1, 0}});
    const ResponseCurve wide = CurveOf({{1, 0}, {2, 100}, {3, 0}});
    for (double f : {0.0, 1e-300, 0.5, 1e5, 1e100, 1e300, -1e300, static_cast<double>(NAN)}) {
        EXPECT_TRUE(std::isfinite(EvaluateCurve(steep, f))) << f;
        EXPECT_TRUE(std::isfinite(EvaluateCurve(wide, f))) << f;
    }
}

TEST(ApplyResponseCurve, SignActiveFlagAndEmptyCurve)
{
    // Equal gains make the curve flat, so the correction at 500 Hz is 2 dB and the results below
    // differ by sign and flag alone.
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
    // The frequency is from * (to / from)^(index / steps). From 20 to 20000 in 3 steps the ratio
    // per step is the cube root of 1000, that is 10, so step 1 gives 200; downwards, 20000 *
    // 0.001^(2/3) gives 200 at step 2.
    EXPECT_NEAR(LogStepFrequency(1, 28000, 1000, 1), std::pow(28000.0, 0.001), 1e-5);
    EXPECT_NEAR(LogStepFrequency(1, 28000, 1000, 1000), 28000.0f, 0.01f);
    EXPECT_NEAR(LogStepFrequency(20, 20000, 3, 1), 200.0f, 1e-3f);
    EXPECT_NEAR(LogStepFrequency(20, 20000, 3, 0), 20.0f, 1e-4f);
    EXPECT_NEAR(LogStepFrequency(20000, 20, 3, 2), 200.0f, 1e-3f);  // downward sweeps
    // A limit that is zero or negative has no logarithm and zero steps would divide by zero; each
    // of these inputs gives the fixed 333 instead, even at step 0.
    EXPECT_EQ(LogStepFrequency(0, 1000, 10, 3), 333.0f);
    EXPECT_EQ(LogStepFrequency(20, 1000, 0, 3), 333.0f);
    EXPECT_EQ(LogStepFrequency(-20, 1000, 10, 3), 333.0f);
    EXPECT_EQ(LogStepFrequency(20, 0, 10, 0), 333.0f);
}

TEST(Weightings, ThirteenTablesInListOrder)
{
    const char* names[] = {"none",       "A Weighting", "C Message",         "CCITT-Filter", "CCIR wtd",
                           "CCIR ARM",   "RUMBLE wtd",  "RUMBLE unw",        "IEC Tuner IEC 315",
                           "DEEM 50/15", "DEEMPH 50",   "DEEMPH 75",         "DEEMPH J.17"};
    // Point counts in the same order as the names. A table that is added, removed or moved needs
    // both arrays changed, as well as the two literal 13s.
    const size_t counts[] = {3, 15, 11, 11, 13, 11, 13, 12, 12, 10, 10, 9, 10};
    ASSERT_EQ(BuiltInWeightings().size(), 13u);
    for (size_t i = 0; i < 13; ++i) {
        EXPECT_STREQ(BuiltInWeightings()[i].name, names[i]);
        EXPECT_EQ(BuiltInWeightings()[i].points.size(), counts[i]) << names[i];
        // Comparing addresses requires the lookup to return the entry of the list itself and
        // BuiltInWeightings() to refer to the same list on each call.
        EXPECT_EQ(FindWeighting(names[i]), &BuiltInWeightings()[i]);
        // Every table rises strictly in frequency.
        const auto& points = BuiltInWeightings()[i].points;
        for (size_t j = 1; j < points.size(); ++j)
            EXPECT_GT(points[j].frequency, points[j - 1].frequency) << names[i];
    }
    // The lookup is case-sensitive, and an unknown name gives a null pointer.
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
    // The curve still holds the A weighting at this point, so the zeros below also show that
    // loading replaces the old points instead of adding to them.
    LoadCurvePoints(curve, none->points.data(), 3);
    for (double f : {5.0, 100.0, 10000.0, 24000.0})
        EXPECT_NEAR(EvaluateCurve(curve, f), 0.0, 1e-12);
    const WeightingTable* j17 = FindWeighting("DEEMPH J.17");
    EXPECT_EQ(j17->points[4].gainDb, 4.2);
}

// The default values let the rejected cases leave out the numbers, which are compared for accepted
// lines alone.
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
    // No accepted case expects -1, so an output that the parser forgot to write is noticed.
    double f = -1;
    double g = -1;
    EXPECT_EQ(ParseCurveLine(c.line, f, g), c.accepted) << "'" << c.line << "'";
    if (c.accepted) {
        EXPECT_DOUBLE_EQ(f, c.frequency);
        EXPECT_DOUBLE_EQ(g, c.gain);
    }
}

// Blanks and control characters are dropped at both ends, but between the numbers only spaces
// separate, so a tab there rejects the line. Numbers are plain decimals with a point: hexadecimal,
// inf and nan, which strtod() would take, are refused. Too large a number is an error, while
// 1e-400, too small for a double, counts as 0. A negative frequency is still a valid line.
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
        // The test name and the process id keep tests that run in parallel apart. The name of a
        // parameterised test contains a slash, which makes a nested folder, so the parents have to
        // be created as well.
        dir_ = fs::path(ZV_BINARY_DIR) / "test_dsp_files" /
               (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Language and receiver are shared by the whole process. The tests compare English texts,
        // so the language is set before each one.
        SetCurveFileLanguage('E');
        SetCurveWarningReceiver([this](const std::string& text) { warnings_.push_back(text); });
    }

    void TearDown() override
    {
        // The receiver holds a pointer to this fixture and must be gone before the fixture is
        // destroyed.
        SetCurveWarningReceiver(nullptr);
        SetCurveFileLanguage('D');
        // With an error code remove_all() does not throw, so leftovers that cannot be deleted do
        // not fail a test that has passed.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string Write(const std::string& name, const std::string& content)
    {
        const fs::path path = dir_ / name;
        // Binary mode keeps line ends and NUL bytes as given. The stream is closed when the
        // function returns, so the content is in the file before the caller loads it.
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path.string();
    }

    fs::path dir_;
    std::vector<std::string> warnings_;
};

TEST_F(CurveFileTest, GoodFileLoadsItsPointsInactive)
{
    // Mixes both line ends, an empty line, a line of blanks and a last line without a line end;
    // three points remain.
    const std::string path = Write("good.cor", "100 0\r\n\r\n   \n1000 6\n10000 0");
    ResponseCurve curve;
    // Set beforehand to show that loading a file switches the curve off, so the caller has to
    // activate it again.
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

struct BadFileCase {
    const char* name;
    std::string content;
    const char* message;
};

// CurveFileTest is already a test class, so just the parameter interface is added; TestWithParam
// would bring in a second Test base.
class RejectedFileTest : public CurveFileTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(RejectedFileTest, LeavesTheCurveEmptyWithAMessage)
{
    const BadFileCase& c = GetParam();
    const std::string path = Write("bad.cor", c.content);
    // The curve starts filled, active and named, so that each field checked below has something to
    // lose.
    ResponseCurve curve = CurveOf({{100, 1}, {200, 2}});
    curve.active = true;
    curve.fileName = "old.cor";
    EXPECT_FALSE(LoadCurveFile(curve, path));
    // A file gives one message, not one for each bad line. The assertion stops the test here,
    // because the next line reads the first entry.
    ASSERT_EQ(warnings_.size(), 1u) << c.name;
    EXPECT_EQ(warnings_[0], c.message) << c.name;
    EXPECT_EQ(curve.pointCount, 0);
    EXPECT_TRUE(curve.points.empty());
    EXPECT_TRUE(curve.fileName.empty());
    EXPECT_FALSE(curve.active);
}

// In the first two cases a good line comes before the bad one, so points already read must be
// discarded. The binary text is built with an explicit length, since a plain string would end at
// its first NUL byte. A line holding just a tab counts as blank, although a tab between numbers is
// an error.
INSTANTIATE_TEST_SUITE_P(
    Files, RejectedFileTest,
    ::testing::Values(BadFileCase{"unit", "100 0\n1000 0 dB\n", "Line error"},
                      BadFileCase{"comma", "100 0\n1000,5 1\n", "Line error"},
                      BadFileCase{"tab", "100\t0\n", "Line error"},
                      BadFileCase{"binary", std::string(kBinaryBytes, sizeof kBinaryBytes - 1), "Line error"},
                      BadFileCase{"empty", "", "No lines in file"}, BadFileCase{"blanks", "\n   \n\r\n\t\n", "No lines in file"}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

TEST_F(CurveFileTest, LongLinesAreCutTo255Characters)
{
    // What follows character 255 of a line is not read.
    const std::string line = "1000 3" + std::string(249, ' ') + "junk that is never seen\n";
    ResponseCurve curve;
    ASSERT_TRUE(LoadCurveFile(curve, Write("long.cor", line + "2000 4\n")));
    EXPECT_EQ(curve.pointCount, 2);

    // A single line of 10 MB: cut, rejected, quickly.
    std::string huge(10 * 1024 * 1024, '7');
    ResponseCurve other;
    EXPECT_FALSE(LoadCurveFile(other, Write("huge.cor", huge)));
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], "Line error");
}

TEST_F(CurveFileTest, AMillionLines)
{
    std::string content;
    // The longest line, "1000000 1" with its line end, has 10 characters, so 12 for each line
    // avoids reallocation.
    content.reserve(12 * 1000000);
    for (int i = 1; i <= 1000000; ++i)
        content += std::to_string(i) + " " + std::to_string(i % 7) + "\n";
    ResponseCurve curve;
    ASSERT_TRUE(LoadCurveFile(curve, Write("million.cor", content)));
    EXPECT_EQ(curve.pointCount, 1000000);
    // 700000 is divisible by 7 and 700003 leaves 3, so these two knots carry the gains 0 and 3.
    EXPECT_NEAR(EvaluateCurve(curve, 700000), 0.0, 1e-9);
    EXPECT_NEAR(EvaluateCurve(curve, 700003), 3.0, 1e-9);

    // A million lines with one bad line at the end.
    ResponseCurve bad;
    EXPECT_FALSE(LoadCurveFile(bad, Write("million_bad.cor", content + "1 x\n")));
    EXPECT_EQ(bad.pointCount, 0);
}

TEST_F(CurveFileTest, MissingFileIsCreatedWithTheNeutralPoint)
{
    const fs::path path = dir_ / "new.cor";
    ResponseCurve curve;
    ASSERT_TRUE(LoadCurveFile(curve, path.string()));
    EXPECT_TRUE(warnings_.empty());
    EXPECT_EQ(curve.pointCount, 1);
    EXPECT_EQ(EvaluateCurve(curve, 50), 0.0);
    // Reads the file back from disk, which also shows that the loader has written and closed it by
    // the time it returns.
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "1000 0\n");
}

TEST_F(CurveFileTest, UncreatableFileKeepsTheCurve)
{
    ResponseCurve curve = CurveOf({{100, 1}, {200, 2}});
    curve.fileName = "kept.cor";
    // The parent folder does not exist, so creating the file fails too. Unlike a file that was
    // read and rejected, this failure leaves points and name alone.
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
    // The permission bits do not stop root from reading, so the failure could not be produced.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string path = Write("locked.cor", "100 5\n");
    // Write permission alone is the risky case: an open for reading fails as it does for a missing
    // file, but creating the file would succeed and wipe its content.
    fs::permissions(path, fs::perms::owner_write);
    ResponseCurve curve;
    EXPECT_FALSE(LoadCurveFile(curve, path));
    // Reading is allowed again so that the test itself can compare the content.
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
    EXPECT_FALSE(LoadCurveFile(curve, dir_.string()));
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], "Error at reading of : " + dir_.string());
    // The file was opened, so the old points are gone, in contrast to a file that could not be
    // created.
    EXPECT_EQ(curve.pointCount, 0);
}

TEST_F(CurveFileTest, DevicesAndPipesAreRefusedWithoutBlocking)
{
    // /dev/zero never ends and a pipe without a writer blocks on opening.
    const fs::path fifo = dir_ / "pipe.cor";
    // A fresh pipe has neither reader nor writer. A blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), fifo.string()}) {
        ResponseCurve curve = CurveOf({{1, 1}});
        EXPECT_FALSE(LoadCurveFile(curve, path));
        EXPECT_EQ(curve.pointCount, 0);
    }
    ASSERT_EQ(warnings_.size(), 2u);
    EXPECT_EQ(warnings_[0], "Error at reading of : /dev/zero");
}

TEST_F(CurveFileTest, MessagesFollowTheLanguage)
{
    const std::string path = Write("bad.cor", "1 2 3\n");
    ResponseCurve curve;
    SetCurveFileLanguage('D');
    LoadCurveFile(curve, path);
    // The empty file is loaded while German is still in force, so its message shows that the
    // unknown letter did not reset the language.
    SetCurveFileLanguage('X');  // other letters change nothing
    LoadCurveFile(curve, Write("empty.cor", ""));
    SetCurveFileLanguage('E');
    LoadCurveFile(curve, path);
    ASSERT_EQ(warnings_.size(), 3u);
    EXPECT_EQ(warnings_[0], "Zeilenfehler");
    EXPECT_EQ(warnings_[1], "Keine Zeilen in Datei");
    EXPECT_EQ(warnings_[2], "Line error");
    SetCurveFileLanguage('D');
    EXPECT_EQ(CurrentCurveFileTexts().createFailure, "Kann Datei nicht erzeugen");
    EXPECT_EQ(CurrentCurveFileTexts().readFailure, "Fehler beim Lesen von ");

    // Messages are cut to 255 characters.
    SetCurveFileLanguage('E');
    // The English prefix has 22 characters, the added folder 201 with its slash, and the test's
    // own folder more than 40, so the full message exceeds 255 wherever the build tree lies.
    const fs::path deep = dir_ / std::string(200, 'd');
    fs::create_directories(deep);
    LoadCurveFile(curve, deep.string());
    ASSERT_EQ(warnings_.size(), 4u);
    EXPECT_EQ(warnings_[3].size(), 255u);
}

TEST_F(CurveFileTest, DecreasingFrequenciesInAFileGiveFiniteGains)
{
    ResponseCurve curve;
    // The repeated 1000 Hz has the same gain both times, so three points remain after sorting.
    ASSERT_TRUE(LoadCurveFile(curve, Write("order.cor", "1000 6\n100 0\n1000 6\n10000 0\n")));
    EXPECT_EQ(curve.pointCount, 3);
    for (double f = 10; f < 30000; f *= 1.5)
        EXPECT_TRUE(std::isfinite(EvaluateCurve(curve, f))) << f;
    EXPECT_NEAR(EvaluateCurve(curve, 1000), 6.0, 1e-12);
}

}  // namespace
