// The diagram's model: label steps, range adoption, point storage, layout and the mappings, and
// the stored settings of the window.
#include "diagram_model_fixture.h"

#include "platform/profile.h"
#include "test_files.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

// ---- NiceStep ----------------------------------------------------------------------------

struct NiceStepCase {
    // Both values are single precision and the test compares them exactly, so out has to be the
    // very float that NiceStep returns, not just a close one.
    float in, out;
};

class NiceStepTest : public ::testing::TestWithParam<NiceStepCase> {};

// Strictly above means that a value already in the series moves on to the next one: 0.02 gives
// 0.05 and 10 gives 20. An input between two values goes up to the nearest, so 11 gives 20 as
// well.
TEST_P(NiceStepTest, FirstSeriesValueStrictlyAbove)
{
    EXPECT_EQ(NiceStep(GetParam().in), GetParam().out) << "NiceStep(" << GetParam().in << ")";
}

// The last four cases are the ends of the series. From 100000 upwards the input comes back
// unchanged, so 150000 stays 150000, while zero and negative inputs get the first value, 0.02,
// which keeps the step positive for an empty or reversed range.
INSTANTIATE_TEST_SUITE_P(Series, NiceStepTest,
                         ::testing::Values(NiceStepCase{0.019f, 0.02f}, NiceStepCase{0.02f, 0.05f},
                                           NiceStepCase{0.05f, 0.1f}, NiceStepCase{0.1f, 0.2f},
                                           NiceStepCase{7.0f, 10.0f}, NiceStepCase{10.0f, 20.0f},
                                           NiceStepCase{11.0f, 20.0f}, NiceStepCase{499.0f, 500.0f},
                                           NiceStepCase{99999.0f, 100000.0f},
                                           NiceStepCase{100000.0f, 100000.0f},
                                           NiceStepCase{150000.0f, 150000.0f},
                                           NiceStepCase{0.0f, 0.02f}, NiceStepCase{-3.0f, 0.02f}));

TEST(RoundEvenTest, HalvesGoToTheEvenNeighbour)
{
    // Ties go to the even whole number, so 1.5 and 2.5 both give 2 and -5.5 gives -6. The last two
    // pairs are no ties and go to the nearer number.
    const std::pair<double, int> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-5.5, -6},
                                            {-4.5, -4}, {2.4, 2}, {-2.6, -3}};
    for (auto [v, r] : cases)
        EXPECT_EQ(RoundEven(v), r) << v;
}

TEST(RoundEvenTest, HoldsTheRangeAndGivesNoRowForWhatIsNoNumber)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Finite values are held to plus or minus 2000000000, which fits an int, while infinities and
    // NaN give 0. 1999999999.5 is a tie that rounds up to the even limit itself. The last case is
    // the largest double below one half: adding 0.5 and rounding down would give 1, because that
    // sum is itself rounded to 1.0.
    const std::pair<double, int> cases[] = {
        {2e9, 2000000000},       {-2e9, -2000000000}, {3e9, 2000000000},       {-1e300, -2000000000},
        {1999999999.5, 2000000000}, {-1999999998.5, -1999999998}, {inf, 0}, {-inf, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0}, {-0.0, 0}, {0.49999999999999994, 0},
    };
    for (auto [v, r] : cases)
        EXPECT_EQ(RoundEven(v), r) << v;
    // Everything a curve's rows and columns come from rounds as nearbyint does.
    std::mt19937_64 random(7);
    // The wide interval goes past the limit of 2e9 on both sides, so the holding is exercised too.
    // The narrow one has the size of pixel coordinates.
    std::uniform_real_distribution<double> wide(-3e9, 3e9), narrow(-2000.0, 2000.0);
    for (int i = 0; i < 20000; ++i) {
        // Odd turns take a wide value. Even turns round to a multiple of one half, which gives
        // many exact ties; of these, turns divisible by four keep the tie and the others are moved
        // 1e-9 above it. So 2.5 has to give 2 at i = 4, but 2.500000001 has to give 3 at i = 6.
        const double v = i % 2 ? wide(random) : std::round(narrow(random) * 2.0) / 2.0 + (i % 4 == 0 ? 0.0 : 1e-9);
        // The clamp comes before the rounding, as the conversion to int below is undefined for a
        // value that an int can't hold.
        const double held = std::clamp(v, -2e9, 2e9);
        // ASSERT ends the test at the first mismatch, where EXPECT could print thousands.
        // nearbyint follows the current rounding mode, which by default sends ties to the even
        // neighbour.
        ASSERT_EQ(RoundEven(v), static_cast<int>(std::nearbyint(held))) << v;
    }
}

// ---- ranges and points --------------------------------------------------------------------

using DiagramModelTest = DiagramFixture;

// A range with 99 at both ends is an unset one, the same state that ResetRanges restores. The
// count of 50 stands for 51 points, because a count n covers n + 1 of them; the scale test below
// shows the same with 999 and a divisor of 1000.
TEST_F(DiagramModelTest, FreshDiagramHasUnsetRangesAndFiftyOnePoints)
{
    int xmin, xmax;
    float ymin, ymax;
    diagram_->GetXRange(xmin, xmax);
    diagram_->GetYRange(ymin, ymax);
    EXPECT_EQ(xmin, 99);
    EXPECT_EQ(xmax, 99);
    EXPECT_EQ(ymin, 99.0f);
    EXPECT_EQ(ymax, 99.0f);
    EXPECT_EQ(diagram_->GetPointCount(), 50);
    EXPECT_EQ(diagram_->windowTitle(), QStringLiteral("Zorvatone V 1.4 "));
}

TEST_F(DiagramModelTest, InitDiagramAdoptsRangesOnceAndReturnsTheDiagramsYRange)
{
    diagram_->resize(600, 400);
    float ymax = 0, ymin = -100;
    // False means success here, so Arrange negates the result. The arguments put each maximum
    // before its minimum, and the y limits are variables because the call writes to them.
    EXPECT_FALSE(diagram_->InitDiagram(QStringLiteral("first"), 1024, ymax, ymin, 20000, 20));
    int xmin, xmax;
    diagram_->GetXRange(xmin, xmax);
    EXPECT_EQ(xmin, 20);
    EXPECT_EQ(xmax, 20000);
    EXPECT_EQ(diagram_->GetPointCount(), 1024);
    EXPECT_EQ(diagram_->GetComment(), QStringLiteral("first"));

    // SetPoint takes the values of curves 1 and 2 in one array, followed by the number of values,
    // the x value and the index to store at.
    const float pair[2] = {-10.0f, -20.0f};
    ASSERT_EQ(diagram_->SetPoint(pair, 2, 1000.0f, 5), 0);
    diagram_->SetYRange(-80.0f, 10.0f);  // the user moved the y limits

    float ymax2 = 5, ymin2 = -50;
    EXPECT_FALSE(diagram_->InitDiagram(QString(), 512, ymax2, ymin2, 10000, 10));
    // The caller's -50 and 5 are overwritten with the limits the diagram holds. A caller that goes
    // on computing with its own numbers would no longer match the axis.
    EXPECT_EQ(ymin2, -80.0f);  // the caller gets the diagram's range back
    EXPECT_EQ(ymax2, 10.0f);
    diagram_->GetXRange(xmin, xmax);
    EXPECT_EQ(xmin, 20);  // the x range stays
    EXPECT_EQ(xmax, 20000);
    // This call asked for another x range and another count. Although the x range was not taken
    // over, the stored points went. Cleared x values and curves 1 and 2 are 0, whereas curve 3
    // gets NoValue.
    EXPECT_EQ(diagram_->XValues()[5], 0.0f);  // but the curves were cleared
    EXPECT_EQ(diagram_->Curve1()[5], 0.0f);
    EXPECT_EQ(diagram_->Curve3()[5], NoValue);
}

TEST_F(DiagramModelTest, SameXRangeKeepsTheCurves)
{
    ASSERT_TRUE(Arrange(600, 400, 20, 20000, -100, 0));
    const float pair[2] = {-10.0f, -20.0f};
    diagram_->SetPoint(pair, 2, 1000.0f, 7);
    float ymax = 0, ymin = -100;
    // The x limits and the count repeat those of Arrange, so the point stored at index 7 has to
    // survive. A repeated measurement can thus start without emptying the diagram.
    diagram_->InitDiagram(QString(), 1024, ymax, ymin, 20000, 20);
    EXPECT_EQ(diagram_->Curve1()[7], -10.0f);
}

TEST_F(DiagramModelTest, AdoptedYRangeGoesToTheRightAxisOnlyWhileItIsHidden)
{
    float y2min, y2max;
    ASSERT_TRUE(Arrange(600, 400, 20, 20000, -100, 0));
    // The right axis has not been shown yet, so it took the -100 to 0 meant for the left one.
    diagram_->GetY2Range(y2min, y2max);
    EXPECT_EQ(y2min, -100.0f);
    EXPECT_EQ(y2max, 0.0f);

    diagram_->ShowAxes(true, true);
    diagram_->SetY2Range(-180.0f, 180.0f);
    diagram_->ResetRanges();
    // The right axis has to be visible when InitDiagram runs, since that is the moment its range
    // is either adopted or left alone.
    diagram_->ShowAxes(true, true);
    float ymax = 10, ymin = -50;
    diagram_->InitDiagram(QString(), 100, ymax, ymin, 1000, 10);
    diagram_->GetY2Range(y2min, y2max);
    // Three outcomes can be told apart here: -180 would be the range set before, -50 the newly
    // adopted one, and 99 the unset state that is expected.
    EXPECT_EQ(y2min, 99.0f);  // ResetRanges unset it, and a shown right axis keeps its own
    EXPECT_EQ(y2max, 99.0f);
}

TEST_F(DiagramModelTest, ResetRangesUnsetsEverythingAndClearsTheCurves)
{
    ASSERT_TRUE(Arrange(600, 400, 20, 20000, -100, 0));
    const float pair[2] = {1.0f, 2.0f};
    diagram_->SetPoint(pair, 2, 100.0f, 3);
    EXPECT_EQ(diagram_->ResetRanges(), 0);
    int xmin, xmax;
    float ymin, ymax, y2min, y2max;
    diagram_->GetXRange(xmin, xmax);
    diagram_->GetYRange(ymin, ymax);
    diagram_->GetY2Range(y2min, y2max);
    EXPECT_EQ(xmin, 99);
    EXPECT_EQ(xmax, 99);
    EXPECT_EQ(ymin, 99.0f);
    EXPECT_EQ(ymax, 99.0f);
    EXPECT_EQ(y2min, 99.0f);
    EXPECT_EQ(y2max, 99.0f);
    EXPECT_EQ(diagram_->XValues()[3], 0.0f);
    EXPECT_EQ(diagram_->Curve2()[3], 0.0f);
}

struct StoreCase {
    const char* name;
    bool peak1, peak2;
    int diffMode;
    // Element 0 goes to curve 1 and element 1 to curve 2, as in the array that SetPoint receives.
    float first[2], second[2];
    float curve3;  // after storing first, then second, at one index
};

// The parameter comes in through WithParamInterface because DiagramFixture already derives from
// Test. TestWithParam would bring in a second Test base.
class SetPointTest : public DiagramFixture, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(SetPointTest, CurveThreeFollowsPeakOrDifference)
{
    const StoreCase& c = GetParam();
    ASSERT_TRUE(Arrange(600, 400, 20, 20000, -100, 0));
    // The modes are set before the first point, so that both stores run under them and the second
    // one meets the curve 3 value left by the first.
    SetOptions([&](TDiagramOptions& o) {
        o.PeakK1 = c.peak1;
        o.PeakK2 = c.peak2;
        o.DiffMode = c.diffMode;
    });
    ASSERT_EQ(diagram_->SetPoint(c.first, 2, 500.0f, 10), 0);
    ASSERT_EQ(diagram_->SetPoint(c.second, 2, 500.0f, 10), 0);
    EXPECT_EQ(diagram_->Curve3()[10], c.curve3);
    // Curves 1 and 2 hold the latest pair whatever happens to curve 3. A peak is kept in curve 3
    // and doesn't hold back the measured curves.
    EXPECT_EQ(diagram_->Curve1()[10], c.second[0]);
    EXPECT_EQ(diagram_->Curve2()[10], c.second[1]);
    EXPECT_EQ(diagram_->XValues()[10], 500.0f);
}

// A peak keeps the larger value: curve 1 goes from 3 to 1 and curve 3 stays at 3. With both peaks
// on, the result is 2 from curve 2, not 9 from curve 1. The difference modes replace the value at
// each store: mode 1 gives 10 - 2 = 8, then 1 - 4 = -3, although -3 is lower. Mode 2 gives 4 - 1 =
// 3 and mode 3 gives 1 + 4 = 5. With no mode set, curve 3 is not written.
INSTANTIATE_TEST_SUITE_P(
    Modes, SetPointTest,
    ::testing::Values(StoreCase{"PeakOfCurve1", true, false, 0, {3, 0}, {1, 9}, 3},
                      StoreCase{"PeakRises", true, false, 0, {1, 0}, {3, 0}, 3},
                      StoreCase{"PeakOfCurve2", false, true, 0, {9, 2}, {9, 1}, 2},
                      StoreCase{"BothPeaksCurve2Wins", true, true, 0, {9, 2}, {9, 1}, 2},
                      StoreCase{"OneMinusTwoOverwrites", false, false, 1, {10, 2}, {1, 4}, -3},
                      StoreCase{"TwoMinusOne", false, false, 2, {10, 2}, {1, 4}, 3},
                      StoreCase{"Sum", false, false, 3, {10, 2}, {1, 4}, 5},
                      StoreCase{"NothingLeavesNoValue", false, false, 0, {1, 2}, {3, 4}, NoValue}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiagramModelTest, SetPointRefusesAnIndexOutsideTheArrays)
{
    const float pair[2] = {1.0f, 2.0f};
    // A return value of 1 means refused and 0 means stored. The valid indexes run from 0 to
    // kDiagramPoints - 1, and they hold for a diagram on which InitDiagram has not yet run.
    EXPECT_EQ(diagram_->SetPoint(pair, 2, 1.0f, -1), 1);
    EXPECT_EQ(diagram_->SetPoint(pair, 2, 1.0f, kDiagramPoints), 1);
    EXPECT_EQ(diagram_->SetPoint(pair, 2, 1.0f, kDiagramPoints - 1), 0);
}

TEST_F(DiagramModelTest, ResetPeakEmptiesCurveThreeOnly)
{
    ASSERT_TRUE(Arrange(600, 400, 20, 20000, -100, 0));
    SetOptions([](TDiagramOptions& o) { o.PeakK1 = true; });
    const float pair[2] = {-5.0f, -6.0f};
    diagram_->SetPoint(pair, 2, 200.0f, 1);
    // Clearing the peak lets it build up again from the next point, while the measured values in
    // curves 1 and 2 remain.
    diagram_->ResetPeak();
    EXPECT_EQ(diagram_->Curve3()[1], NoValue);
    EXPECT_EQ(diagram_->Curve1()[1], -5.0f);
}

TEST_F(DiagramModelTest, CaptionsKeepTheirFirstThirtyNineCharacters)
{
    const QString longText(50, QLatin1Char('x'));
    diagram_->SetLeftCaption(longText);
    diagram_->SetRightCaption(QStringLiteral("Phase"));
    // The differing last character shows which end is cut: 51 characters come back as 39 times x,
    // without the y.
    diagram_->SetXCaption(longText + QStringLiteral("y"));
    EXPECT_EQ(diagram_->LeftCaption().size(), 39);
    EXPECT_EQ(diagram_->RightCaption(), QStringLiteral("Phase"));
    EXPECT_EQ(diagram_->XCaption(), QString(39, QLatin1Char('x')));
}

TEST_F(DiagramModelTest, CommentIsCutTo255Characters)
{
    float ymax = 0, ymin = -100;
    diagram_->InitDiagram(QString(300, QLatin1Char('c')), 10, ymax, ymin, 1000, 10);
    EXPECT_EQ(diagram_->GetComment().size(), 255);
    diagram_->SetStatusText(QStringLiteral("THD+N 0.01%"));
    EXPECT_EQ(diagram_->StatusText(), QStringLiteral("THD+N 0.01%"));
}

TEST_F(DiagramModelTest, ShowCurvesAndShowAxesStoreTheFlags)
{
    // The two flags are opposite, so swapped arguments or swapped fields would fail the test. The
    // same goes for the axes below.
    diagram_->ShowCurves(false, true);
    EXPECT_FALSE(diagram_->Options().ShowCurve1);
    EXPECT_TRUE(diagram_->Options().ShowCurve2);
    diagram_->ShowAxes(false, true);
    EXPECT_FALSE(diagram_->LeftAxisVisible());
    EXPECT_TRUE(diagram_->RightAxisVisible());
}

TEST_F(DiagramModelTest, LanguageSetsTheReadoutWords)
{
    // The letter is case sensitive: E and X select the English words, while a small e gives the
    // German ones, just as D does.
    const struct {
        char letter;
        const char *ratio, *slope;
    } cases[] = {{'E', "times", "dB/Oct"}, {'X', "times", "dB/Oct"}, {'D', "fach", "dB/Okt"},
                 {'e', "fach", "dB/Okt"}};
    for (const auto& c : cases) {
        diagram_->SetLanguage(c.letter);
        EXPECT_EQ(diagram_->RatioWord(), QString::fromLatin1(c.ratio)) << c.letter;
        EXPECT_EQ(diagram_->SlopeUnit(), QString::fromLatin1(c.slope)) << c.letter;
    }
}

// ---- layout -------------------------------------------------------------------------------

TEST_F(DiagramModelTest, MarginsAndPlotRectangle)
{
    ASSERT_TRUE(Arrange(700, 450, 20, 20000, -100, 0));
    // The left margin uses the decimals of the layout before: lay out once more.
    ASSERT_TRUE(diagram_->SetXRange(20, 20000));
    const DiagramLayout& L = diagram_->Layout();
    // The margins are multiples of the font size, so the expected values follow a changed font
    // size without an edit here.
    const int fs = DiagramFontSize;
    EXPECT_EQ(L.YDecimals, 0);
    EXPECT_EQ(L.TopMargin, 4 * fs);
    EXPECT_EQ(L.BottomMargin, 5 * fs);
    EXPECT_EQ(L.RightMargin, fs);  // only the left axis
    EXPECT_EQ(L.LeftMargin, 3 * fs + L.YDecimals * fs);
    EXPECT_EQ(L.PlotRect.Left, L.LeftMargin);
    EXPECT_EQ(L.PlotRect.Top, L.TopMargin);
    EXPECT_EQ(L.PlotRect.Right, 700 - L.RightMargin);
    EXPECT_EQ(L.PlotRect.Bottom, 450 - L.BottomMargin);
    EXPECT_EQ(L.BottomRect.Top, L.PlotRect.Bottom);

    diagram_->ShowAxes(true, true);
    // ShowAxes lays out at once. The right margin grows from one font size to four to make room
    // for the labels of the second axis.
    EXPECT_EQ(diagram_->Layout().RightMargin, 4 * fs);
    diagram_->SetRightCaption(QStringLiteral("Phase"));
    diagram_->SetXCaption(QStringLiteral("Hz"));
    // Setting the same range again serves as a new layout that takes in the captions. The right
    // caption adds one and a half text heights, the x caption one.
    diagram_->SetXRange(20, 20000);
    const int h = diagram_->Layout().CharHeight;
    EXPECT_EQ(diagram_->Layout().RightMargin, 4 * fs + h * 3 / 2);
    EXPECT_EQ(diagram_->Layout().BottomMargin, 5 * fs + h);
}

TEST_F(DiagramModelTest, ScalesFollowThePlotAndTheRanges)
{
    ASSERT_TRUE(Arrange(700, 450, 20, 20000, -100, 0, 999));
    const DiagramLayout& L = diagram_->Layout();
    // The logarithmic scale uses the natural logarithm of the quotient of the limits, 20000 / 20 =
    // 1000. The linear one below divides by their difference, 20000 - 20 = 19980.
    EXPECT_DOUBLE_EQ(L.XPixelsPerLogUnit, L.PlotRect.Width() / std::log(1000.0));
    EXPECT_DOUBLE_EQ(L.YPixelsPerUnit, L.PlotRect.Height() / 100.0);
    EXPECT_DOUBLE_EQ(L.XPixelsPerUnit, L.PlotRect.Width() / 19980.0);
    // The count of 999 gives a divisor of 1000, one more than the count.
    EXPECT_DOUBLE_EQ(L.PixelsPerPoint, L.PlotRect.Width() / 1000.0);
    EXPECT_EQ(L.LogGridStart, 11);  // the grid value 20
}

TEST_F(DiagramModelTest, LayoutFailures)
{
    ASSERT_TRUE(Arrange(700, 450, 20, 20000, -100, 0));
    EXPECT_FALSE(diagram_->SetXRange(0, 20000));    // XMin 0
    EXPECT_FALSE(diagram_->SetXRange(-10, 20000));  // negative quotient
    EXPECT_TRUE(diagram_->SetXRange(20, 20000));
    diagram_->resize(700, 80);  // plot lower than one and a half text lines
    EXPECT_FALSE(diagram_->SetXRange(20, 20000));
    EXPECT_EQ(diagram_->Options().XMinSetting, 20);  // the settings copy is made in every case
    diagram_->resize(700, 450);
    // Equal limits make both the difference and the logarithm of the quotient zero. The scales
    // then become 1, which avoids a division by zero, and the layout still counts as done.
    EXPECT_TRUE(diagram_->SetXRange(1000, 1000));  // a zero range is no error
    EXPECT_EQ(diagram_->Layout().XPixelsPerLogUnit, 1.0);
    EXPECT_EQ(diagram_->Layout().XPixelsPerUnit, 1.0);
}

TEST_F(DiagramModelTest, LabelDecimalsFollowTheStep)
{
    ASSERT_TRUE(Arrange(700, 450, 20, 20000, -100, 0));
    // This is a reference into the diagram, so it shows the new layout after each range change in
    // the loop.
    const DiagramLayout& L = diagram_->Layout();
    // One label row takes one and a half text heights. The number of rows stays valid through the
    // loop, because the decimals widen the left margin and leave the height of the plot alone.
    const int rows = L.PlotRect.Height() / (L.CharHeight * 3 / 2);
    ASSERT_GT(rows, 0);
    const struct {
        float perRow, step;
        int decimals;
    } cases[] = {{0.03f, 0.05f, 2}, {0.3f, 0.5f, 1}, {3.0f, 5.0f, 0}, {0.06f, 0.1f, 1},
                 {0.6f, 1.0f, 0}};
    for (const auto& c : cases) {
        // A range of perRow times rows puts perRow units on each row, and the step is the next
        // series value above that. 0.06 per row leads to a step of 0.1 with one decimal, 0.6 to a
        // step of 1 with none.
        ASSERT_TRUE(diagram_->SetYRange(-c.perRow * rows, 0.0f));
        EXPECT_FLOAT_EQ(L.YLabelStep, c.step) << c.perRow;
        EXPECT_EQ(L.YDecimals, c.decimals) << c.perRow;
    }
    // The left margin grows with the decimals at the next layout.
    diagram_->SetYRange(-0.03f * rows, 0.0f);
    // The first call brings the two decimals of step 0.05, and the second one uses them for the
    // margin: 3 + 2 = 5 font sizes.
    diagram_->SetYRange(-0.03f * rows, 0.0f);
    EXPECT_EQ(L.LeftMargin, 5 * DiagramFontSize);
}

TEST_F(DiagramModelTest, RightAxisGetsTheSameNumberOfDivisions)
{
    ASSERT_TRUE(Arrange(700, 450, 20, 20000, -100, 0));
    diagram_->ShowAxes(true, true);
    diagram_->SetY2Range(-180.0f, 180.0f);
    const DiagramLayout& L = diagram_->Layout();
    // The left range of 100 divided by its step gives the number of divisions, and the right range
    // of 360 is split into as many. With a left step of 5 that would be 20 divisions and a right
    // step of 18, so the grid lines serve both axes.
    EXPECT_FLOAT_EQ(L.Y2LabelStep, 360.0f / (100.0f / L.YLabelStep));
}

TEST_F(DiagramModelTest, XLabelStepFitsOneAndAHalfLabelWidths)
{
    ASSERT_TRUE(Arrange(700, 450, 10, 5000, -100, 0));
    const DiagramLayout& L = diagram_->Layout();
    EXPECT_GE(L.XLabelStep, 1);
    // With one label per step the labels never come closer than one and a half label widths.
    const QFont font(QStringLiteral("Arial"), DiagramFontSize);
    // The font metrics depend on the resolution of the paint device, so the width is measured for
    // an image, which is also what the diagram is drawn on.
    const QImage device(1, 1, QImage::Format_RGB32);
    const int w = QFontMetrics(font, &device).horizontalAdvance(QStringLiteral("20.00k")) * 3 / 2;
    // The left side is the number of whole steps in the range, the right side the number of label
    // widths, gaps included, that fit across the plot.
    EXPECT_LE((5000 - 10) / L.XLabelStep, L.PlotRect.Width() / w);
}

struct LogIndexCase {
    int xmin, index;
};

class FirstLogGridIndexTest : public DiagramFixture,
                              public ::testing::WithParamInterface<LogIndexCase> {};

TEST_P(FirstLogGridIndexTest, FirstGridValueAtOrAboveXMin)
{
    ASSERT_TRUE(Arrange(600, 400, GetParam().xmin, 50000, -100, 0));
    EXPECT_EQ(diagram_->FirstLogGridIndex(), GetParam().index);
    // The neighbours are compared just for inner indexes. Index 0 has no value before it, and at
    // the last index there may be no grid value that reaches XMin.
    if (GetParam().index > 0 && GetParam().index < kLogGridCount - 1) {
        EXPECT_GE(LogGridValues[GetParam().index], GetParam().xmin);
        EXPECT_LT(LogGridValues[GetParam().index - 1], GetParam().xmin);
    }
}

// The grid value 20 stands at index 11: 15 goes up to it, 20 meets it exactly, and 21 moves on to
// index 12.
INSTANTIATE_TEST_SUITE_P(Table, FirstLogGridIndexTest,
                         ::testing::Values(LogIndexCase{1, 1}, LogIndexCase{2, 2},
                                           LogIndexCase{10, 10}, LogIndexCase{15, 11},
                                           LogIndexCase{20, 11}, LogIndexCase{21, 12},
                                           LogIndexCase{1000, 28}, LogIndexCase{45000, 41}));

// ---- mappings -----------------------------------------------------------------------------

TEST_F(DiagramModelTest, LinearXClampsToThePlotEdgesLogarithmicDoesNot)
{
    ASSERT_TRUE(Arrange(700, 450, 100, 10000, -100, 0));
    const DiagramRect& P = diagram_->Layout().PlotRect;
    SetOptions([](TDiagramOptions& o) { o.XLog = false; });
    EXPECT_DOUBLE_EQ(diagram_->XToPixel(50), P.Left);
    EXPECT_DOUBLE_EQ(diagram_->XToPixel(20000), P.Right);
    EXPECT_DOUBLE_EQ(diagram_->XToPixel(100), P.Left);
    // The middle of a linear axis is the mean of its limits, (100 + 10000) / 2 = 5050. On the
    // logarithmic axis below it is 1000, which is ten times the lower limit and a tenth of the
    // upper one.
    EXPECT_NEAR(diagram_->XToPixel(5050), (P.Left + P.Right) / 2.0, 1e-9);
    EXPECT_DOUBLE_EQ(diagram_->XToPixel(0), P.Left);

    SetOptions([](TDiagramOptions& o) { o.XLog = true; });
    EXPECT_LT(diagram_->XToPixel(50), P.Left);
    EXPECT_GT(diagram_->XToPixel(20000), P.Right);
    EXPECT_NEAR(diagram_->XToPixel(1000), (P.Left + P.Right) / 2.0, 1e-9);
    // Zero has no logarithm, so it is put on the left edge in place of an infinite column.
    EXPECT_DOUBLE_EQ(diagram_->XToPixel(0), P.Left);
    EXPECT_DOUBLE_EQ(diagram_->XToPixel(-5), P.Left);  // a failing logarithm
}

TEST_F(DiagramModelTest, PixelToXInvertsXToPixel)
{
    ASSERT_TRUE(Arrange(700, 450, 20, 20000, -100, 0));
    for (bool log : {true, false}) {
        SetOptions([log](TDiagramOptions& o) { o.XLog = log; });
        // The values lie inside the range, since the linear mapping clamps outside it and could
        // not be inverted there. The tolerance grows with x.
        for (double x : {20.0, 123.0, 1000.0, 19999.0})
            EXPECT_NEAR(diagram_->PixelToX(diagram_->XToPixel(x)), x, x * 1e-9) << log;
    }
}

TEST_F(DiagramModelTest, RowsAndLevels)
{
    // The top and bottom margins take 72 pixels, so a height of 572 leaves a plot of 500 and
    // exactly 5 pixels per unit. Level -50 is then 250 rows below the top, and row 100 is level
    // -20. The assertion on the height stops the test if the margins change.
    ASSERT_TRUE(Arrange(700, 572, 20, 20000, -100, 0));
    const DiagramRect& P = diagram_->Layout().PlotRect;
    ASSERT_EQ(P.Height(), 500);
    EXPECT_EQ(diagram_->YToPixel(-100), P.Bottom);
    EXPECT_EQ(diagram_->YToPixel(0), P.Top);
    EXPECT_EQ(diagram_->YToPixel(-50), P.Top + 250);
    EXPECT_DOUBLE_EQ(diagram_->PixelToY(P.Top + 100), -20.0);
}

// ---- stored settings ------------------------------------------------------------------------

namespace {
// A failed ASSERT returns from this helper alone; the calling test is marked as failed but goes
// on.
void WriteFile(const std::string& path, const QString& text)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    f.close();
    // The text was written past the profile functions, so what they hold in memory about the file
    // has to be dropped before a diagram reads it.
    ForgetCachedProfiles();
}
}  // namespace

struct SettingCase {
    const char* name;
    const char* lines;  // section body
    // Each case brings its own check, because the cases look at different fields of the options.
    std::function<void(const TDiagramOptions&)> check;
};

class DiagramSettingsTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(DiagramSettingsTest, ReadAtCreation)
{
    // The folder is declared before the diagram and so is destroyed after it. The diagram writes
    // its settings on destruction and needs the folder to exist then.
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("zvt14a.cfg")).toStdString();
    WriteFile(file, QStringLiteral("[DIAGPRIV]\n") + QString::fromLatin1(GetParam().lines));
    TDiagramm diagram(file);
    GetParam().check(diagram.Options());
}

// Each body follows the section header, and what can't be used falls back to a built-in value. For
// the step, 1e39 is beyond the largest float of about 3.4e38, and together with 0 and a word it
// gives 5. The separator is not interpreted: a backslash followed by t stays two characters and
// does not become a tab.
INSTANTIATE_TEST_SUITE_P(
    Keys, DiagramSettingsTest,
    ::testing::Values(
        SettingCase{"AllAbsent", "",
                    [](const TDiagramOptions& o) {
                        EXPECT_EQ(o.Separator, ",");
                        EXPECT_EQ(o.ColCur, 0u);
                        EXPECT_EQ(o.ColDia, 16776960u);
                        EXPECT_EQ(o.ColGrid, 65535u);
                        EXPECT_EQ(o.ColLine1, 255u);
                        EXPECT_EQ(o.ColLine2, 16711680u);
                        EXPECT_EQ(o.ColLine3, 32768u);
                        EXPECT_EQ(o.ColMargin, 12632256u);
                        EXPECT_EQ(o.ColText, 0u);
                        EXPECT_TRUE(o.XLog);
                        EXPECT_TRUE(o.YStepAuto);
                        EXPECT_EQ(o.YStep, 5.0f);
                        EXPECT_TRUE(o.ShowCurve1);
                        EXPECT_FALSE(o.ShowCurve2);
                        EXPECT_TRUE(o.MeasureLevel);
                        EXPECT_EQ(o.DiffMode, 0);
                    }},
        SettingCase{"StoredColours", "COLDIA=255\nCOLTEXT=16777215\nCOLCUR=8421504\n",
                    [](const TDiagramOptions& o) {
                        EXPECT_EQ(o.ColDia, 255u);
                        EXPECT_EQ(o.ColText, 16777215u);
                        EXPECT_EQ(o.ColCur, 8421504u);
                    }},
        SettingCase{"OneAndGarbageGiveBuiltInColours", "COLDIA=1\nCOLGRID=yellow\nCOLMARGIN=\n",
                    [](const TDiagramOptions& o) {
                        // A stored 1 counts as no colour, just like a word or an empty value, and
                        // each key falls back to its own default.
                        EXPECT_EQ(o.ColDia, 16776960u);
                        EXPECT_EQ(o.ColGrid, 65535u);
                        EXPECT_EQ(o.ColMargin, 12632256u);
                    }},
        SettingCase{"OnlyExactFALSEIsFalse", "XLOG=false\nYSTEPAUTO=FALSE\n",
                    [](const TDiagramOptions& o) {
                        // Anything but the exact capitals FALSE reads as true, so a hand-edited
                        // small false leaves the option on.
                        EXPECT_TRUE(o.XLog);
                        EXPECT_FALSE(o.YStepAuto);
                    }},
        SettingCase{"ColoursBeyondBGRGiveBuiltIn", "COLDIA=-5\nCOLGRID=16777216\nCOLLINE1=-2147483648\nCOLTEXT=16777215\n",
                    [](const TDiagramOptions& o) {
                        // Colours have 24 bits: 16777215 is the largest accepted value, and
                        // 16777216 as well as negative numbers give the default.
                        EXPECT_EQ(o.ColDia, 16776960u);
                        EXPECT_EQ(o.ColGrid, 65535u);
                        EXPECT_EQ(o.ColLine1, 255u);
                        EXPECT_EQ(o.ColText, 16777215u);
                    }},
        SettingCase{"StepBeyondASingleGivesFive", "YDIASTEPS=1e39\n",
                    [](const TDiagramOptions& o) { EXPECT_EQ(o.YStep, 5.0f); }},
        SettingCase{"StepZeroGivesFive", "YDIASTEPS=0\n",
                    [](const TDiagramOptions& o) { EXPECT_EQ(o.YStep, 5.0f); }},
        SettingCase{"StepUnparsableGivesFive", "YDIASTEPS=two\n",
                    [](const TDiagramOptions& o) { EXPECT_EQ(o.YStep, 5.0f); }},
        SettingCase{"StepStored", "YDIASTEPS=2.5\n",
                    [](const TDiagramOptions& o) { EXPECT_EQ(o.YStep, 2.5f); }},
        SettingCase{"SeparatorAsItStands", "SEPARATOR=\\t\n",
                    [](const TDiagramOptions& o) { EXPECT_EQ(o.Separator, "\\t"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiagramSettingsWrite, DestructionWritesTheSection)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("zvt14a.cfg")).toStdString();
    WriteFile(file, QStringLiteral("[DIAGPRIV]\nUNKNOWN=kept\n"));
    {
        TDiagramm diagram(file);
        TDiagramOptions o = diagram.Options();
        o.ColLine1 = 16711680;
        o.ColLine2 = 255;
        o.XLog = false;
        o.YStepAuto = false;
        o.YStep = 2.5f;
        o.Separator = ";";
        diagram.ApplyOptions(o);
    }
    // The inner block has ended, so the diagram is gone and its settings are written. Dropping the
    // cached copy makes the reads below come from the file itself.
    ForgetCachedProfiles();
    auto get = [&](const char* key) {
        // The fallback text tells a missing key from an empty one.
        return GetPrivateProfileString("DIAGPRIV", key, "<absent>", 200, file);
    };
    EXPECT_EQ(get("SEPARATOR"), ";");
    EXPECT_EQ(get("COLLINE1"), "16711680");
    EXPECT_EQ(get("COLLINE2"), "255");
    // COLDIA was neither in the file nor changed, yet it is written, so defaults are stored too.
    // The unknown key below shows that the rest of the section is left in place.
    EXPECT_EQ(get("COLDIA"), "16776960");
    EXPECT_EQ(get("XLOG"), "FALSE");
    EXPECT_EQ(get("YSTEPAUTO"), "FALSE");
    EXPECT_EQ(get("YDIASTEPS"), "2.5");
    EXPECT_EQ(get("UNKNOWN"), "kept");

    TDiagramm again(file);  // and reads back what it wrote
    EXPECT_EQ(again.Options().ColLine1, 16711680u);
    EXPECT_FALSE(again.Options().XLog);
    EXPECT_EQ(again.Options().Separator, ";");
}

TEST(DiagramSettingsWrite, SeparatorComesBackAsItWasTyped)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("zvt14a.cfg")).toStdString();
    // Blanks and quotation marks at the ends of a value are easily lost in a profile file, so the
    // list has separators made of them, as well as an empty one. The rounds share one file, so
    // each has to replace the separator of the round before.
    for (const std::string separator : {" ", "\t", ";", "", "\"|\"", " \" "}) {
        {
            TDiagramm diagram(file);
            TDiagramOptions o = diagram.Options();
            o.Separator = separator;
            diagram.ApplyOptions(o);
        }
        ForgetCachedProfiles();
        TDiagramm again(file);
        // The file's text goes into the failure message, since a lost blank or quotation mark
        // can't be told from the separator alone.
        EXPECT_EQ(again.Options().Separator, separator) << ReadAll(file);
    }
}

TEST_F(DiagramModelTest, InitDiagramRefusesMorePointsThanTheArraysHoldAndTheProgramGoesOn)
{
    float ymax = 0, ymin = -100;
    ASSERT_FALSE(diagram_->InitDiagram(QString(), 1024, ymax, ymin, 20000, 20));
    const int before = diagram_->GetPointCount();
    // True means refused. The largest accepted count is kMaxPointCount - 1, as a count n covers n
    // + 1 points.
    EXPECT_TRUE(diagram_->InitDiagram(QString(), kMaxPointCount, ymax, ymin, 20000, 20));
    EXPECT_TRUE(diagram_->InitDiagram(QString(), 1000000, ymax, ymin, 20000, 20));
    // A refused call leaves the earlier count in place, so the diagram remains usable, and the
    // valid call that follows succeeds.
    EXPECT_EQ(diagram_->GetPointCount(), before);
    EXPECT_FALSE(diagram_->InitDiagram(QString(), kMaxPointCount - 1, ymax, ymin, 20000, 20));
}
