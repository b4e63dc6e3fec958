// Interaction with the diagram window: cursor readouts in both languages, latching, the y spin
// buttons, the x scroll bars, the options hooks and the placement of the controls.
#include "diagram_model_fixture.h"

#include "diagram/spin_button.h"
#include "platform/messages.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <cmath>

namespace {
// A plot 500 pixels high over -100 .. 0 dB: 5 pixels per dB.
constexpr int kHeight = 572;
}  // namespace

// Lays the diagram out at 800 by 572 pixels with x from 20 to 20000 and y from -100 to 0 dB. The
// tests below give mouse positions as offsets from the plot rectangle, and their expected texts
// and limits hold only for this starting layout.
class DiagramInteractionTest : public DiagramFixture {
protected:
    void SetUp() override
    {
        DiagramFixture::SetUp();
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on a layout it
        // was not written for.
        ASSERT_TRUE(Arrange(800, kHeight, 20, 20000, -100, 0));
        // Pins the scale behind the pixel offsets: 500 pixels for 100 dB. If the margins change,
        // kHeight must change with them, or 100 pixels would no longer be 20 dB.
        ASSERT_EQ(diagram_->Layout().PlotRect.Height(), 500);
    }
    const DiagramRect& Plot() const { return diagram_->Layout().PlotRect; }
    // Sets the three measuring flags together, so a mode left on by an earlier call cannot mix
    // into the next readout. The other options stay as they are.
    void Mode(bool level, bool frequency, bool slope)
    {
        SetOptions([=](TDiagramOptions& o) {
            o.MeasureLevel = level;
            o.MeasureFrequency = frequency;
            o.MeasureSlope = slope;
        });
    }
};

// pixelsUp is positive towards the top of the window, where y gets smaller; a negative value moves
// the mouse down and gives a negative level difference.
struct LevelCase {
    char language;
    int pixelsUp;  // 5 pixels per dB
    const char* text;
};

class LevelReadoutTest : public DiagramInteractionTest,
                         public ::testing::WithParamInterface<LevelCase> {};

// A press and release leave the cursor latched at the start point, and the move then measures from
// there with no button held. The start lies 150 pixels below the top, which leaves room for the
// largest cases: 100 pixels up and 300 down both stay inside the 500.
TEST_P(LevelReadoutTest, DifferenceAndRatio)
{
    const LevelCase& c = GetParam();
    diagram_->SetLanguage(c.language);
    Mode(true, false, false);
    const int x = Plot().Left + 200, y = Plot().Top + 150;
    diagram_->FormMouseDown(Qt::LeftButton, x, y);
    diagram_->FormMouseUp(Qt::LeftButton, x, y);
    // The 10 pixels sideways must not matter, because the level mode looks at rows only.
    diagram_->FormMouseMove(x + 10, y - c.pixelsUp);
    EXPECT_EQ(diagram_->LevelText(), QString::fromUtf8(c.text));
    // CursorMode tells which readout is live. The tests here expect 1 for frequency, 2 for level,
    // 3 for slope, 4 for the point under a fresh press and 0 for no cursor.
    EXPECT_EQ(diagram_->CursorMode(), 2);
}

// The ratio is 10^(dB/20). 100 pixels up are 20 dB, a factor of 10.0; 30 down are -6 dB, 0.501 or
// 50.1%; 300 down are -60 dB, 0.1%, shown with more decimals. A rise reads as a factor, with the
// word in the chosen language, and a fall as a percentage.
INSTANTIATE_TEST_SUITE_P(Examples, LevelReadoutTest,
                         ::testing::Values(LevelCase{'D', 100, "20.0dB / 10.0fach"},
                                           LevelCase{'E', 100, "20.0dB / 10.0times"},
                                           LevelCase{'D', -30, "-6.0dB / 50.1%"},
                                           LevelCase{'D', -300, "-60.0dB / 0.10000%"},
                                           LevelCase{'E', -100, "-20.0dB / 10.0%"},
                                           LevelCase{'D', 5, "1.0dB / 1.1fach"}));

// octaveRight moves the mouse from the column of 500 Hz to that of 1000 Hz, exactly one octave;
// otherwise the column stays the same and there is no width to divide by.
struct SlopeCase {
    char language;
    bool octaveRight;
    int pixelsUp;
    const char* text;
};

class SlopeReadoutTest : public DiagramInteractionTest,
                         public ::testing::WithParamInterface<SlopeCase> {};

// The button stays down during the move, so this covers the readout while dragging, unlike the
// level test, which releases first.
TEST_P(SlopeReadoutTest, DecibelsPerOctave)
{
    const SlopeCase& c = GetParam();
    diagram_->SetLanguage(c.language);
    Mode(false, false, true);
    const int x0 = RoundEven(diagram_->XToPixel(500));
    const int y0 = Plot().Top + 200;
    const int x1 = c.octaveRight ? RoundEven(diagram_->XToPixel(1000)) : x0;
    diagram_->FormMouseDown(Qt::LeftButton, x0, y0);
    diagram_->FormMouseMove(x1, y0 - c.pixelsUp);
    EXPECT_EQ(diagram_->FrequencyText(), QString::fromLatin1(c.text));
    EXPECT_EQ(diagram_->CursorMode(), 3);
}

// 30 pixels are 6 dB, over one octave 6.0dB/Oct. 60 pixels down are -12 dB yet read 12.0, so the
// slope is shown without its sign. With both points in one column the octaves are zero and the
// text carries "FP error" in place of a number, whichever way the level moved.
INSTANTIATE_TEST_SUITE_P(Examples, SlopeReadoutTest,
                         ::testing::Values(SlopeCase{'E', true, 30, "6.0dB/Oct"},
                                           SlopeCase{'D', true, 30, "6.0dB/Okt"},
                                           SlopeCase{'E', true, -60, "12.0dB/Oct"},
                                           SlopeCase{'E', false, 30, "FP errordB/Oct"},
                                           SlopeCase{'D', false, -30, "FP errordB/Okt"}));

// The readout is the frequency under the mouse, not its distance from the press at 100 Hz. The
// expected text therefore comes from the column moved to, with two decimals.
TEST_F(DiagramInteractionTest, FrequencyReadoutFollowsTheMouse)
{
    Mode(false, true, false);
    const int x0 = RoundEven(diagram_->XToPixel(100));
    diagram_->FormMouseDown(Qt::LeftButton, x0, Plot().Top + 100);
    const int x1 = x0 + 123;
    diagram_->FormMouseMove(x1, Plot().Top + 140);
    EXPECT_EQ(diagram_->CursorMode(), 1);
    EXPECT_EQ(diagram_->FrequencyText(),
              QString::number(diagram_->PixelToX(x1), 'f', 2) + QStringLiteral("Hz"));
    EXPECT_TRUE(diagram_->LevelText().isEmpty());  // the level part belongs to other modes
}

// Runs with the fixture's own options, without choosing a mode: a press alone, before any move,
// already shows frequency and level of the point. 100 pixels below the top at 5 pixels per dB give
// -20.0dB.
TEST_F(DiagramInteractionTest, PressShowsThePointReadout)
{
    const int x = RoundEven(diagram_->XToPixel(1000));
    const int y = Plot().Top + 100;  // -20 dB
    diagram_->FormMouseDown(Qt::LeftButton, x, y);
    EXPECT_EQ(diagram_->CursorMode(), 4);
    const QString expected = QString::number(diagram_->PixelToX(x), 'f', 1) +
                             QStringLiteral("Hz/-20.0dB");
    EXPECT_EQ(diagram_->PointText(), expected);
    // A column is a whole pixel and need not fall exactly on 1000 Hz, so this checks just the
    // leading digits. Unlike the comparison above, it does not rest on PixelToX.
    EXPECT_TRUE(diagram_->PointText().startsWith(QStringLiteral("100")));
}

// A level difference of zero does not rewrite the text: the 2.0 dB from 10 pixels up stay on show
// when the mouse returns to the start row, even though the column has changed.
TEST_F(DiagramInteractionTest, ZeroLevelChangeKeepsTheReadout)
{
    Mode(true, false, false);
    const int x = Plot().Left + 50, y = Plot().Top + 100;
    diagram_->FormMouseDown(Qt::LeftButton, x, y);
    diagram_->FormMouseMove(x, y - 10);
    const QString before = diagram_->LevelText();
    diagram_->FormMouseMove(x + 30, y);  // back on the start row: dL = 0
    EXPECT_EQ(diagram_->LevelText(), before);
}

// The first click latches the cursor and the second releases it. No move comes between the second
// press and its release, so the clearing must happen in the click itself and not wait for the next
// mouse move.
TEST_F(DiagramInteractionTest, SecondClickClearsTheLatchedCursorEvenWithoutMoving)
{
    const int x = Plot().Left + 100, y = Plot().Top + 100;
    diagram_->FormMouseDown(Qt::LeftButton, x, y);
    diagram_->FormMouseUp(Qt::LeftButton, x, y);
    EXPECT_TRUE(diagram_->CursorLatched());
    EXPECT_EQ(diagram_->CursorMode(), 4);
    diagram_->FormMouseMove(x, y - 50);
    EXPECT_EQ(diagram_->CursorMode(), 2);
    diagram_->FormMouseDown(Qt::LeftButton, x + 5, y);
    diagram_->FormMouseUp(Qt::LeftButton, x + 5, y);
    EXPECT_FALSE(diagram_->CursorLatched());
    EXPECT_EQ(diagram_->CursorMode(), 0);
    EXPECT_TRUE(diagram_->PointText().isEmpty());
    EXPECT_TRUE(diagram_->LevelText().isEmpty());
}

// The mouse may stray 4 pixels past the left or top edge before the cursor goes; at 5 it is
// cleared and no longer latched. A zero in dx or dy keeps that coordinate inside the plot, so each
// case crosses one edge.
TEST_F(DiagramInteractionTest, LeavingThePlotClearsTheCursor)
{
    const struct {
        int dx, dy;
        bool cleared;
    } cases[] = {{-4, 0, false}, {-5, 0, true}, {0, -4, false}, {0, -5, true}};
    for (const auto& c : cases) {
        // A case that does not clear leaves the cursor latched, and the next click would then
        // release it instead of starting a new one.
        diagram_->ClearCursor(true);
        diagram_->FormMouseDown(Qt::LeftButton, Plot().Left + 30, Plot().Top + 30);
        diagram_->FormMouseUp(Qt::LeftButton, Plot().Left + 30, Plot().Top + 30);
        const int x = c.dx ? Plot().Left + c.dx : Plot().Left + 30;
        // Off the start row, so that the level part does not stop the handler early.
        const int y = c.dy ? Plot().Top + c.dy : Plot().Top + 37;
        diagram_->FormMouseMove(x, y);
        EXPECT_EQ(diagram_->CursorMode() == 0, c.cleared) << c.dx << "," << c.dy;
        if (c.cleared)
            EXPECT_FALSE(diagram_->CursorLatched());
    }
}

// The level mode draws horizontal lines at the start row and the mouse's row, the frequency mode a
// vertical one at the mouse's column. Pixels 3 inside opposite edges are read, so a line that does
// not span the plot fails.
TEST_F(DiagramInteractionTest, CursorLinesAreDrawnInTheCursorColour)
{
    Mode(true, false, false);
    const int x = Plot().Left + 200, y0 = Plot().Top + 300, y1 = Plot().Top + 123;
    diagram_->FormMouseDown(Qt::LeftButton, x, y0);
    diagram_->FormMouseMove(x, y1);
    const QImage& img = Render();
    EXPECT_EQ(Pixel(img, Plot().Left + 3, y0), kColBlack);
    EXPECT_EQ(Pixel(img, Plot().Right - 3, y1), kColBlack);
    Mode(false, true, false);
    // Drops the level measurement, whose button was never released, so that the next press starts
    // afresh in the frequency mode.
    diagram_->ClearCursor(true);
    diagram_->FormMouseDown(Qt::LeftButton, x, y0);
    diagram_->FormMouseMove(x + 77, y0);
    const QImage& img2 = Render();
    EXPECT_EQ(Pixel(img2, x + 77, Plot().Top + 3), kColBlack);
    EXPECT_EQ(Pixel(img2, x + 77, Plot().Bottom - 3), kColBlack);
}

// The other cursor tests call the handlers directly. This one sends real Qt mouse events to the
// widget, so a lost connection between event and handler shows up here.
TEST_F(DiagramInteractionTest, MouseEventsReachTheHandlers)
{
    const QPoint at(Plot().Left + 60, Plot().Top + 60);
    QTest::mousePress(diagram_.get(), Qt::LeftButton, {}, at);
    EXPECT_EQ(diagram_->CursorMode(), 4);
    QTest::mouseRelease(diagram_.get(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(diagram_->CursorLatched());
}

// ---- spin buttons -------------------------------------------------------------------------

struct SpinCase {
    const char* name;
    bool autoStep;
    // Counts only in the manual cases. The automatic ones also carry 5 here, but their limits move
    // by 20, so a mix-up of the two steps would be noticed.
    float step;
    float ymin, ymax;
    // The handler as a member pointer, so one test body serves both directions of both buttons.
    void (TDiagramm::*click)();
    float newMin, newMax;
};

class SpinButtonTest : public DiagramInteractionTest,
                       public ::testing::WithParamInterface<SpinCase> {};

// One click must move the limit, leave the other where it was and hand the new range to the
// options dialog exactly once. That holds for a refused click too: the range stays, and the dialog
// is still reloaded.
TEST_P(SpinButtonTest, LimitMoves)
{
    const SpinCase& c = GetParam();
    SetOptions([&](TDiagramOptions& o) {
        o.YStepAuto = c.autoStep;
        o.YStep = c.step;
    });
    diagram_->SetYRange(c.ymin, c.ymax);
    int reloads = 0;
    TDiagramOptions reloaded;
    diagram_->ReloadOptionsDialog = [&](const TDiagramOptions& o) {
        ++reloads;
        reloaded = o;
    };
    (diagram_.get()->*c.click)();
    float ymin, ymax, y2min, y2max;
    diagram_->GetYRange(ymin, ymax);
    diagram_->GetY2Range(y2min, y2max);
    EXPECT_FLOAT_EQ(ymin, c.newMin);
    EXPECT_FLOAT_EQ(ymax, c.newMax);
    EXPECT_EQ(reloads, 1);
    EXPECT_FLOAT_EQ(reloaded.YMinSetting, c.newMin);
    EXPECT_FLOAT_EQ(reloaded.YMaxSetting, c.newMax);
    // The hidden right axis follows the limit that moved.
    if (c.newMax != c.ymax)
        EXPECT_FLOAT_EQ(y2max, c.newMax);
    // The right axis is compared only for a limit that moved, since a refused click gives it
    // nothing to follow.
    if (c.newMin != c.ymin)
        EXPECT_FLOAT_EQ(y2min, c.newMin);
}

// The automatic cases fit a step of 20, with the limit first rounded to a multiple of it: 3 rounds
// to 0 and goes up to 20, 13 rounds to 20 and goes down to 0, and -110 is -5.5 steps, rounds to -6
// (-120) and goes down to -140. Manual steps add without rounding: 3 + 5 = 8. A step that would
// cross the other limit is refused: 0 - 5 = -5 lies below -4, while -10 + 5 = -5 is still below 0.
INSTANTIATE_TEST_SUITE_P(
    Steps, SpinButtonTest,
    ::testing::Values(
        SpinCase{"AutoMaxUp", true, 5, -100, 0, &TDiagramm::SpinButtonYmaxUpClick, -100, 20},
        SpinCase{"AutoMinDown", true, 5, -100, 0, &TDiagramm::SpinButtonYminDownClick, -120, 0},
        SpinCase{"AutoMinDownRoundsHalfToEven", true, 5, -110, 0,
                 &TDiagramm::SpinButtonYminDownClick, -140, 0},
        SpinCase{"AutoMaxDown", true, 5, -100, 0, &TDiagramm::SpinButtonYmaxDownClick, -100, -20},
        SpinCase{"AutoMinUp", true, 5, -100, 0, &TDiagramm::SpinButtonYminUpClick, -80, 0},
        SpinCase{"AutoSnapsToTheStep", true, 5, -100, 3, &TDiagramm::SpinButtonYmaxUpClick, -100,
                 20},
        SpinCase{"AutoSnapsDown", true, 5, -100, 13, &TDiagramm::SpinButtonYmaxDownClick, -100,
                 0},
        SpinCase{"ManualMaxUp", false, 5, -100, 3, &TDiagramm::SpinButtonYmaxUpClick, -100, 8},
        SpinCase{"ManualMinDown", false, 2.5f, -100, 0, &TDiagramm::SpinButtonYminDownClick,
                 -102.5f, 0},
        SpinCase{"ManualMaxDownRefused", false, 5, -4, 0, &TDiagramm::SpinButtonYmaxDownClick, -4,
                 0},
        SpinCase{"ManualMinUpRefused", false, 5, -4, 0, &TDiagramm::SpinButtonYminUpClick, -4, 0},
        SpinCase{"ManualMinUpTaken", false, 5, -10, 0, &TDiagramm::SpinButtonYminUpClick, -5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A hidden right axis follows the left one, but a shown one has its own scale, here -180 to 180,
// which a click on the left axis's button must not overwrite.
TEST_F(DiagramInteractionTest, ShownRightAxisKeepsItsRangeOnSpin)
{
    diagram_->ShowAxes(true, true);
    diagram_->SetY2Range(-180, 180);
    diagram_->SpinButtonYmaxUpClick();
    float y2min, y2max;
    diagram_->GetY2Range(y2min, y2max);
    EXPECT_EQ(y2min, -180.0f);
    EXPECT_EQ(y2max, 180.0f);
}

// Clicks the real arrow buttons, found by object name, so renaming a control breaks this test. The
// second click starts from -100 .. 20, the range the first one left, and still moves by 20.
TEST_F(DiagramInteractionTest, SpinButtonArrowsClickTheHandlers)
{
    auto* spin = diagram_->findChild<TSpinButton*>(QStringLiteral("SpinButtonYmax"));
    ASSERT_NE(spin, nullptr);
    QTest::mouseClick(spin->UpButton(), Qt::LeftButton);
    float ymin, ymax;
    diagram_->GetYRange(ymin, ymax);
    EXPECT_EQ(ymax, 20.0f);
    auto* spinMin = diagram_->findChild<TSpinButton*>(QStringLiteral("SpinButtonYmin"));
    ASSERT_NE(spinMin, nullptr);
    QTest::mouseClick(spinMin->DownButton(), Qt::LeftButton);
    diagram_->GetYRange(ymin, ymax);
    EXPECT_EQ(ymin, -120.0f);
}

// ---- scroll bars --------------------------------------------------------------------------

struct ScrollCase {
    const char* name;
    bool highBar;
    TDiagramm::ScrollCode code;
    int xmin, xmax;
    int newMin, newMax;
};

class ScrollBarTest : public DiagramInteractionTest,
                      public ::testing::WithParamInterface<ScrollCase> {};

// The new limits must appear both in the axis range and in the stored options, otherwise the next
// use of the options would bring the old range back. The dialog is reloaded once even when nothing
// changed, as in HighOther.
TEST_P(ScrollBarTest, LimitMoves)
{
    const ScrollCase& c = GetParam();
    diagram_->SetXRange(c.xmin, c.xmax);
    int reloads = 0;
    diagram_->ReloadOptionsDialog = [&](const TDiagramOptions&) { ++reloads; };
    if (c.highBar)
        diagram_->ScrollBarHFScroll(c.code);
    else
        diagram_->ScrollBarLFScroll(c.code);
    int xmin, xmax;
    diagram_->GetXRange(xmin, xmax);
    EXPECT_EQ(xmin, c.newMin);
    EXPECT_EQ(xmax, c.newMax);
    EXPECT_EQ(diagram_->Options().XMinSetting, c.newMin);
    EXPECT_EQ(diagram_->Options().XMaxSetting, c.newMax);
    EXPECT_EQ(reloads, 1);
}

// The low limit moves by 10 and is rounded down to a multiple of 10: 25 + 10 = 35 gives 30, and 10
// - 10 gives 1, as a logarithmic axis has no zero. The high limit moves by 500 and stops at 50000.
// A limit that would pass the other is set one step away from it: 1010 is beyond 1005, so 995;
// 1000 - 500 = 500 is below 800, so 1300.
INSTANTIATE_TEST_SUITE_P(
    Arrows, ScrollBarTest,
    ::testing::Values(
        ScrollCase{"LowRightFromOne", false, TDiagramm::ScrollLineDown, 1, 20000, 10, 20000},
        ScrollCase{"LowLeftFromTen", false, TDiagramm::ScrollLineUp, 10, 20000, 1, 20000},
        ScrollCase{"LowRightRoundsDown", false, TDiagramm::ScrollLineDown, 25, 20000, 30, 20000},
        ScrollCase{"LowOtherRoundsOnly", false, TDiagramm::ScrollOther, 37, 20000, 30, 20000},
        ScrollCase{"LowPastHigh", false, TDiagramm::ScrollLineDown, 1000, 1005, 995, 1005},
        ScrollCase{"HighRightToLimit", true, TDiagramm::ScrollLineDown, 20, 49800, 20, 50000},
        ScrollCase{"HighLeft", true, TDiagramm::ScrollLineUp, 20, 20000, 20, 19500},
        ScrollCase{"HighBelowLow", true, TDiagramm::ScrollLineUp, 800, 1000, 800, 1300},
        ScrollCase{"HighOther", true, TDiagramm::ScrollOther, 20, 20000, 20, 20000}),
    [](const auto& info) { return std::string(info.param.name); });

// Triggers the arrow actions on the real scroll bars. Two steps left on the high bar give 20000 -
// 500 - 500 = 19000, and one step right on the low bar gives 20 + 10 = 30.
TEST_F(DiagramInteractionTest, ScrollBarArrowActionsReachTheHandlers)
{
    auto* hf = diagram_->findChild<QScrollBar*>(QStringLiteral("ScrollBarHF"));
    auto* lf = diagram_->findChild<QScrollBar*>(QStringLiteral("ScrollBarLF"));
    ASSERT_NE(hf, nullptr);
    ASSERT_NE(lf, nullptr);
    hf->triggerAction(QAbstractSlider::SliderSingleStepSub);
    lf->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    hf->triggerAction(QAbstractSlider::SliderSingleStepSub);  // the arrows keep working
    int xmin, xmax;
    diagram_->GetXRange(xmin, xmax);
    EXPECT_EQ(xmax, 19000);
    EXPECT_EQ(xmin, 30);
}

// ---- options ------------------------------------------------------------------------------

TEST_F(DiagramInteractionTest, ApplyOptionsTakesRangesColoursAndPeakReset)
{
    SetOptions([](TDiagramOptions& o) { o.PeakK1 = true; });
    const float pair[2] = {-3.0f, -4.0f};
    diagram_->SetPoint(pair, 2, 300.0f, 2);
    // Makes sure there is a peak to lose; without it the NoValue check after ApplyOptions could
    // pass on a curve that was empty all along.
    ASSERT_EQ(diagram_->Curve3()[2], -3.0f);

    ColorRef line1 = 0, line2 = 0, margin = 0;
    diagram_->ColoursChanged = [&](ColorRef a, ColorRef b, ColorRef m) {
        line1 = a;
        line2 = b;
        margin = m;
    };
    // Starts from the current options, so that only the fields set below differ when they are
    // applied.
    TDiagramOptions o = diagram_->Options();
    o.XMinSetting = 100;
    o.XMaxSetting = 1000;
    o.YMinSetting = -60;
    o.YMaxSetting = 10;
    o.ColLine1 = kColBlue;
    o.ColLine2 = kColRed;
    o.ColMargin = kColWhite;
    o.ResetPeakRequested = true;
    diagram_->ApplyOptions(o);

    int xmin, xmax;
    float ymin, ymax, y2min, y2max;
    diagram_->GetXRange(xmin, xmax);
    diagram_->GetYRange(ymin, ymax);
    diagram_->GetY2Range(y2min, y2max);
    EXPECT_EQ(xmin, 100);
    EXPECT_EQ(xmax, 1000);
    EXPECT_EQ(ymin, -60.0f);
    EXPECT_EQ(ymax, 10.0f);
    EXPECT_EQ(y2min, -60.0f);
    EXPECT_EQ(y2max, 10.0f);
    EXPECT_EQ(diagram_->Curve3()[2], NoValue);
    // The reset request is used up by ApplyOptions. Left set in the stored options, it would wipe
    // the peaks again the next time they are applied.
    EXPECT_FALSE(diagram_->Options().ResetPeakRequested);
    EXPECT_EQ(line1, kColBlue);
    EXPECT_EQ(line2, kColRed);
    EXPECT_EQ(margin, kColWhite);
    EXPECT_EQ(diagram_->StatusEdit()->palette().color(QPalette::Base), QColor(Qt::white));
}

TEST_F(DiagramInteractionTest, DiagramChangedMessageFetchesTheDialogRecord)
{
    TDiagramOptions dialogRecord = diagram_->Options();
    dialogRecord.XLog = false;
    dialogRecord.XMaxSetting = 5000;
    // The hook captures the record by reference, so the change to XLog further down reaches the
    // second message without setting the hook again.
    diagram_->DialogOptions = [&] { return dialogRecord; };
    // The sent message is handled before the call returns, so its effect is checked at once; the
    // posted one below waits in the queue until PumpMessages.
    EXPECT_TRUE(sendMessage(diagram_.get(), UM_DIAGRAMCHANGED));
    EXPECT_FALSE(diagram_->Options().XLog);
    int xmin, xmax;
    diagram_->GetXRange(xmin, xmax);
    EXPECT_EQ(xmax, 5000);

    dialogRecord.XLog = true;
    postMessage(diagram_.get(), UM_DIAGRAMCHANGED);
    PumpMessages();
    EXPECT_TRUE(diagram_->Options().XLog);
}

// The options open on the release of the right button, not on its press: the press leaves the
// latched cursor as it was, and the release clears it and hands the current options to the dialog.
TEST_F(DiagramInteractionTest, RightButtonOpensTheOptionsWithAClearedCursor)
{
    int shown = 0;
    TDiagramOptions handed;
    diagram_->ShowOptionsDialog = [&](const TDiagramOptions& o) {
        ++shown;
        handed = o;
    };
    diagram_->FormMouseDown(Qt::LeftButton, Plot().Left + 40, Plot().Top + 40);
    diagram_->FormMouseUp(Qt::LeftButton, Plot().Left + 40, Plot().Top + 40);
    diagram_->FormMouseDown(Qt::RightButton, Plot().Left + 40, Plot().Top + 40);
    EXPECT_EQ(diagram_->CursorMode(), 4);  // a right press leaves the cursor alone
    diagram_->FormMouseUp(Qt::RightButton, Plot().Left + 40, Plot().Top + 40);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(diagram_->CursorMode(), 0);
    EXPECT_FALSE(diagram_->CursorLatched());
    EXPECT_EQ(handed.XMinSetting, 20);
    EXPECT_EQ(handed.XMaxSetting, 20000);
}

// ---- controls -----------------------------------------------------------------------------

TEST_F(DiagramInteractionTest, ControlsSitInTheMarginsWithoutOverlapping)
{
    const DiagramLayout& L = diagram_->Layout();
    auto* ymax = diagram_->findChild<QWidget*>(QStringLiteral("SpinButtonYmax"));
    auto* ymin = diagram_->findChild<QWidget*>(QStringLiteral("SpinButtonYmin"));
    auto* lf = diagram_->findChild<QWidget*>(QStringLiteral("ScrollBarLF"));
    auto* hf = diagram_->findChild<QWidget*>(QStringLiteral("ScrollBarHF"));
    auto* comment = diagram_->findChild<QLineEdit*>(QStringLiteral("Edicomment"));
    auto* status = diagram_->findChild<QLabel*>(QStringLiteral("Edit2"));
    // Checks the six controls before their geometry is read. The casts give the list a single
    // element type, which a loop over a braced list needs.
    for (QWidget* w : {ymax, ymin, lf, hf, (QWidget*)comment, (QWidget*)status})
        ASSERT_NE(w, nullptr);
    const int ch = L.CharHeight;
    EXPECT_EQ(ymax->geometry(), QRect(1, 1, L.LeftMargin * 2 / 3, ch));
    EXPECT_EQ(ymin->geometry(), QRect(1, kHeight - ch, L.LeftMargin * 2 / 3, ch));
    // QRect::right() is the last column inside the rectangle, so + 3 leaves two free pixels
    // between the button and the scroll bar.
    EXPECT_EQ(lf->geometry(), QRect(ymax->geometry().right() + 3, kHeight - ch, 26, ch));
    EXPECT_EQ(hf->geometry(), QRect(800 - 26, kHeight - ch, 26, ch));
    // The status field fills the space between the two scroll bars, with 4 pixels free on its left
    // and 3 on its right, so its width follows the window's.
    EXPECT_EQ(status->x(), lf->x() + 26 + 4);
    EXPECT_EQ(status->x() + status->width(), hf->x() - 3);
    EXPECT_EQ(status->y() + status->height(), kHeight);
    EXPECT_EQ(comment->x(), L.PlotRect.Left);
    EXPECT_LT(comment->y() + comment->height(), L.PlotRect.Top);
    EXPECT_FALSE(comment->geometry().intersects(ymax->geometry()));
}

// The resize events are delivered by PumpMessages before the layout is read. At 900 wide the plot
// ends one right margin before the edge; a request for 100 by 100 is held at the minimum of 170 by
// 120.
TEST_F(DiagramInteractionTest, ResizeAfterActivationLaysOutAndKeepsTheMinimum)
{
    diagram_->show();
    diagram_->FormActivate();
    diagram_->resize(900, 500);
    PumpMessages();
    EXPECT_EQ(diagram_->Layout().Width, 900);
    EXPECT_EQ(diagram_->Layout().PlotRect.Right, 900 - diagram_->Layout().RightMargin);
    diagram_->resize(100, 100);
    PumpMessages();
    EXPECT_EQ(diagram_->width(), 170);
    EXPECT_EQ(diagram_->height(), 120);
}
