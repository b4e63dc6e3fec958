// The analyzer on the virtual card, driven through the calls the tab makes: levels of a
// bin-centre sine against the dB formula, silence, averaging, the three run modes, the channel
// switches, the stored settings the tab entry mends, a stop with a block in flight, and capture
// and diagram failures.
#include "analyzer_fixture.h"

#include "platform/virtual_card.h"
#include "platform/wave_driver.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// The analyzer tests run on the virtual card alone, whatever sound devices the machine has.
class VirtualCardOnly : public ::testing::Environment {
public:
    // googletest runs this once, before the first test of the program, so the choice of card is
    // settled before a fixture opens a device.
    void SetUp() override { UseOnlyVirtualCard(true); }
};
// The initializer does the work: it registers the environment during static initialization, before
// main runs the tests. googletest takes ownership of the object, so it must not be deleted here.
const auto* const virtualCardOnly = ::testing::AddGlobalTestEnvironment(new VirtualCardOnly);

// Decibels of an amplitude ratio, not a power ratio: Db(0.5) is -6.02 and Db(2.0) is 6.02. The
// ratio must be positive, as zero gives minus infinity.
double Db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// ---- level scaling -------------------------------------------------------------------------

TEST(LevelScalingTest, UnitOffsetsReferTheFullScaleVoltageToOneVoltAnd775Millivolts)
{
    // NaN is false in every ordered comparison, so a check written as "voltage <= 0" would let it
    // through. The last row of the table covers that.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One row for each unit number, then the bad voltages. By hand: 497 mV against 1 V is -6.07
    // dB, 497 against 775 mV is -3.86 dB, and 1550 against 775 mV is 6.02 dB. Units 0 and 4 add
    // nothing whatever the voltage.
    struct Case {
        int unit;
        double fullScaleMv;
        double unitOffset;
        const char* text;
    } cases[] = {
        {0, 497.0, 0.0, "dbFS"},
        {1, 497.0, Db(0.497), "dbV"},
        {2, 497.0, Db(497.0 / 775.0), "dbu"},
        {3, 1550.0, Db(2.0), "dbm"},
        {4, 497.0, 0.0, "dB"},
        // A voltage that is no positive number gives levels of full scale, not infinities.
        {1, 0.0, 0.0, "dbV"},
        {2, -100.0, 0.0, "dbu"},
        {3, nan, 0.0, "dbm"},
    };
    for (const Case& c : cases) {
        // The factor must come back unchanged, while the offset returned is the calibration offset
        // plus the unit's share. For dbV at 497 mV that is 12.6 - 6.07 = 6.53.
        const LevelScale s = LevelScaling(c.unit, 8.722f, 12.6f, static_cast<float>(c.fullScaleMv));
        EXPECT_FLOAT_EQ(s.scale, 8.722f) << c.unit;
        EXPECT_NEAR(s.unitOffset, c.unitOffset, 1e-5) << c.unit << " " << c.fullScaleMv;
        EXPECT_NEAR(s.offset, 12.6 + c.unitOffset, 1e-5) << c.unit;
        EXPECT_EQ(s.unitText, QString::fromLatin1(c.text)) << c.unit;
    }
}

// ---- measured levels -----------------------------------------------------------------------

struct LevelCase {
    const char* name;
    // Multiplies the natural logarithm of the magnitude. 20 / ln 10 = 8.685889 therefore gives
    // true decibels, and 8.722 stretches the scale slightly.
    float calScale;
    int unit;
    double unitOffset;    // what the unit adds at 497 mV full scale
    double correctionDb;  // a flat input correction, taken off every level
    // NaN in this field means that no example value exists, and the test then skips that
    // comparison.
    double expectedLeft;  // the level a full-scale sine must read, where the example gives it
};
// googletest finds this overload through the argument's namespace and prints the case by name in
// failure output. It has to stay in the same namespace as the type.
void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}


class BinCentreSine : public AnalyzerTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(BinCentreSine, ReadsTheFormulaLevelInItsBinOnBothChannels)
{
    const LevelCase& c = GetParam();
    // The calibration is set before the run starts. At full scale the first case reads ln(0.25) x
    // 8.685889 + 12.6 = -12.04 + 12.6 = 0.56, the second ln(0.25) x 8.722 + 12.6 = 0.51.
    state.calScale = c.calScale;
    state.calOffset = 12.6f;
    state.levelUnit = static_cast<uint8_t>(c.unit);
    if (c.correctionDb != 0.0) {
        // A table with a single point has to act as the same correction at every frequency: the
        // sine lies at 1378.125 Hz, not at 1000 Hz, and its level must still drop by the full
        // value.
        const CurveTablePoint flat[] = {{1000.0, c.correctionDb}};
        LoadCurvePoints(correction, flat, 1);
        correction.active = true;
    }
    PlayBinCentreSine(1.0);
    // Mode 0 is the single run, which ends by itself after one average. The wait below depends on
    // that.
    Enter(0);
    Start(1);
    ASSERT_TRUE(WaitUntilStopped());

    // A full-scale sine in the centre of a bin gives magnitude 1/4 with the "None" window.
    const double expected = std::log(0.25) * c.calScale + 12.6 + c.unitOffset - c.correctionDb;
    const double f = BinFrequency(kBin, 2048);
    // The right input passes through the card's modelled response, the left one does not. The
    // model is built from the same settings the card reads, so the right level is the left one
    // plus the model's gain at the sine's frequency.
    const VirtualCardModel model(ReadVirtualCardSettings(config_), static_cast<int32_t>(kRate));
    EXPECT_NEAR(diagram.x[kBin], f, 0.01);
    EXPECT_NEAR(diagram.curve1[kBin], expected, 0.01);
    EXPECT_NEAR(diagram.curve2[kBin], expected + Db(model.Magnitude(f)), 0.02);
    // Every comparison with NaN fails, so cases without an example value must be left out here.
    // The tolerance of 0.006 allows for examples rounded to two decimals.
    if (!std::isnan(c.expectedLeft))
        EXPECT_NEAR(diagram.curve1[kBin], c.expectedLeft, 0.006);
    // The sine's bin is the strongest of the spectrum.
    const auto peak = std::max_element(diagram.curve1.begin(), diagram.curve1.begin() + 1024);
    // The search stops at point 1024, half the transform size. The points beyond it keep their
    // initial 0.0, which would beat a real peak in units where that is negative, such as about
    // -3.3 in dBu.
    EXPECT_EQ(peak - diagram.curve1.begin(), kBin);
}

// Quiet NaN as the mark for "no example value"; it has to be tested with isnan, since it does not
// compare equal even to itself.
const double unknown = std::numeric_limits<double>::quiet_NaN();
// The lambda turns each case's name into the test's suffix, so names must be unique and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Units, BinCentreSine,
    ::testing::Values(LevelCase{"dBFSAtTwentyOverLnTen", 8.685889f, 0, 0.0, 0.0, 0.56},
                      LevelCase{"dBFSAtTheDefaultFactor", 8.722f, 0, 0.0, 0.0, 0.51},
                      LevelCase{"dBu", 8.685889f, 2, Db(497.0 / 775.0), 0.0, unknown},
                      LevelCase{"dBVWithInputCorrection", 8.685889f, 1, Db(0.497), 3.0, unknown}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is played, so the magnitudes are zero and have no logarithm. The floor of -192 is
// compared exactly because neither the 10 dB correction nor the dBV offset may shift it.
TEST_F(AnalyzerTest, SilenceDrawsEveryBinAtMinus192WhateverTheUnitAndCorrection)
{
    state.windowType = 2;  // "van Hann"
    state.levelUnit = 1;
    const CurveTablePoint flat[] = {{1000.0, 10.0}};
    LoadCurvePoints(correction, flat, 1);
    correction.active = true;
    Enter(0);
    Start(1);
    ASSERT_TRUE(WaitUntilStopped());
    // A transform of 2048 points gives 1024 stored points, bin 0 included. A second drawing would
    // double the count.
    ASSERT_EQ(diagram.stores, 1024);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(diagram.curve1[static_cast<std::size_t>(i)], -192.0f) << i;
        ASSERT_EQ(diagram.curve2[static_cast<std::size_t>(i)], -192.0f) << i;
    }
    ASSERT_FALSE(panel.overloads.empty());
    EXPECT_EQ(panel.overloads.back(), 0);
}

TEST_F(AnalyzerTest, OverloadedSamplesOfEachBlockAreCounted)
{
    // A full-scale square on the left: every left sample sits at the largest code; the right
    // input stays silent.
    std::vector<int16_t> square(2 * 64);
    // Samples are interleaved, left at even and right at odd indices. Only the even ones are
    // written: 32 frames at the top code, then 32 at the bottom; the odd ones keep the vector's
    // zeros.
    for (std::size_t i = 0; i < 64; ++i)
        square[2 * i] = i < 32 ? int16_t{32767} : int16_t{-32768};
    Play(square, kRate);
    Enter(0);
    Start(1);
    ASSERT_TRUE(WaitUntilStopped());
    ASSERT_EQ(panel.overloads.size(), 1u);
    // One average means one block and one report. The expected count is 2048 + 256 = 2304, an
    // eighth more than the transform size.
    EXPECT_EQ(panel.overloads[0], 2048 + 2048 / 8);
}

// ---- averaging and run modes ---------------------------------------------------------------

TEST_F(AnalyzerTest, SingleRunOfFourAveragesCountsDownDrawsOnceAndStopsWithFourShown)
{
    // The offset is left at the state's default, which the expected level takes to be 12.6.
    // Amplitude 0.5 gives magnitude 0.125, or -18.06 dB, so the curve must read -5.46.
    state.calScale = 8.685889f;
    PlayBinCentreSine(0.5);
    Enter(0);
    Start(4);
    ASSERT_TRUE(WaitUntilStopped());
    EXPECT_EQ(audio.fetches, 4);
    // START records the first block itself, and only a block that leaves the average unfinished
    // asks for another: four blocks need three requests.
    EXPECT_EQ(host.posts, 3);
    EXPECT_EQ(diagram.repaints, 1);
    EXPECT_EQ(diagram.stores, 1024);
    // The countdown 3, 2, 1 in that order, and 4 again at the end.
    std::vector<int32_t> countdown;
    // The panel's log also holds the 4 shown at the end and whatever the tab entry displayed, so
    // only the values 1 to 3 are picked out, with their order kept.
    for (int32_t v : panel.averagesShown)
        if (v >= 1 && v <= 3)
            countdown.push_back(v);
    EXPECT_EQ(countdown, (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(panel.averagesShown.back(), 4);
    EXPECT_FALSE(panel.locked);
    // The mean of four equal magnitude spectra is that spectrum.
    EXPECT_NEAR(diagram.curve1[kBin], Db(0.125) + 12.6, 0.01);
}

TEST_F(AnalyzerTest, AnAverageBrokenOffByStopDoesNotEnterTheNextRun)
{
    state.calScale = 8.685889f;
    PlayBinCentreSine(0.5);
    // The host now counts requests without delivering them, so the run stands still after each
    // block until the test calls SpectrumNext. That lets it stop at exactly two blocks out of
    // four.
    host.autoPost = false;
    Enter(0);
    Start(4);
    ASSERT_TRUE(WaitFor([this] { return audio.fetches == 1; }));
    analyzer->SpectrumNext();
    ASSERT_TRUE(WaitFor([this] { return audio.fetches == 2; }));
    analyzer->StopButtonClick();
    EXPECT_EQ(diagram.stores, 0);

    host.autoPost = true;
    Start(4);
    ASSERT_TRUE(WaitUntilStopped());
    // The counter is not reset between the runs: two blocks from the broken one plus four from the
    // complete one. A run that carried on the old count would stop after two more.
    EXPECT_EQ(audio.fetches, 6);
    // Six blocks summed over four would read 3.5 dB high.
    EXPECT_NEAR(diagram.curve1[kBin], Db(0.125) + 12.6, 0.01);
}

TEST_F(AnalyzerTest, ASecondStartDuringARunChangesNothing)
{
    state.calScale = 8.685889f;
    PlayBinCentreSine(0.5);
    host.autoPost = false;
    Enter(0);
    Start(4);
    ASSERT_TRUE(WaitFor([this] { return audio.fetches == 1; }));
    EXPECT_EQ(panel.averagesField, 3);  // the countdown
    // Called directly and not through the Start helper, which would type a fresh number. The field
    // still holds the countdown's 3, the value a second start would wrongly take as the number of
    // averages.
    analyzer->StartButtonClick();
    EXPECT_EQ(state.averageCount, 4);
    // Delivery is switched on before the next block is asked for by hand, so the requests that
    // follow blocks 2 and 3 go through and the run completes without more help.
    host.autoPost = true;
    analyzer->SpectrumNext();
    ASSERT_TRUE(WaitUntilStopped());
    EXPECT_EQ(audio.fetches, 4);
    EXPECT_EQ(diagram.repaints, 1);
    // Four blocks divided by the countdown's 3 would read 2.5 dB high.
    EXPECT_NEAR(diagram.curve1[kBin], Db(0.125) + 12.6, 0.01);
}

TEST_F(AnalyzerTest, ContinuousRunDrawsAfterEveryAverageUntilStopped)
{
    PlayBinCentreSine(0.5);
    Enter(1);
    Start(2);
    ASSERT_TRUE(WaitFor([this] { return diagram.repaints >= 3; }));
    EXPECT_TRUE(state.running);
    analyzer->StopButtonClick();
    const int drawn = diagram.repaints;
    // Gives a block still in flight at the stop time to arrive, so that a late drawing would show
    // up in the counter.
    DelayMs(100);
    EXPECT_EQ(diagram.repaints, drawn);
    EXPECT_GE(audio.fetches, 2 * drawn);
    // At two blocks a drawing, the surplus is at most two: one block of an unfinished average and
    // one that was in flight when the run was stopped.
    EXPECT_LE(audio.fetches, 2 * drawn + 2);
}

// Each average of a continuous run starts from nothing, on both channels: a sum left over from
// the average before lifts the next by 6 dB, the one after by 9.5.
TEST_F(AnalyzerTest, EveryAverageOfAContinuousRunReadsTheSameLevelOnBothChannels)
{
    state.calScale = 8.685889f;
    PlayBinCentreSine(0.5);
    Enter(1);
    Start(3);
    const double expected = Db(0.125) + 12.6;
    for (int average : {1, 2, 3, 4}) {
        // The run does not wait for the test, so the curves may already belong to a later average
        // than the one named. The check still holds, as each of them must read the same level.
        ASSERT_TRUE(WaitFor([&] { return diagram.repaints >= average; })) << average;
        ASSERT_GT(diagram.curve2.size(), static_cast<std::size_t>(kBin));
        EXPECT_NEAR(diagram.curve1[kBin], expected, 0.01) << "left, average " << average;
        // The right channel is held to the plain formula without the card's model. This works only
        // while the modelled response at 1378 Hz stays within 0.01 dB of flat.
        EXPECT_NEAR(diagram.curve2[kBin], expected, 0.01) << "right, average " << average;
    }
    analyzer->StopButtonClick();
}

TEST_F(AnalyzerTest, StopWithABlockInFlightDrawsNothingAndAsksForNoMore)
{
    PlayBinCentreSine(0.5);
    Enter(1);
    Start(1);
    analyzer->StopButtonClick();  // the block is being recorded
    ASSERT_TRUE(WaitFor([this] { return audio.fetches == 1; }));
    DelayMs(50);
    // A request still queued after the stop records one more block, which is dropped too.
    postMessage(&host.receiver, UM_SPECTRUMNEXT);
    ASSERT_TRUE(WaitFor([this] { return audio.fetches == 2; }));
    DelayMs(50);
    EXPECT_EQ(audio.fetches, 2);
    EXPECT_EQ(diagram.stores, 0);
    EXPECT_EQ(diagram.repaints, 0);
    // The late request above goes straight to the receiver, past the host's counter, so a count of
    // zero shows that the analyzer itself asked for nothing after the stop.
    EXPECT_EQ(host.posts, 0);
    EXPECT_TRUE(panel.overloads.empty());
    EXPECT_TRUE(host.messages.empty());
}

struct TriggerCase {
    const char* name;
    // In dB relative to a full-scale sine. The signal at amplitude 0.5 reads -6.02, so a threshold
    // of -10 fires and one of -3 does not.
    double thresholdDb;
    int averages;  // typed into the field after choosing trigger
    bool fires;
};
void PrintTo(const TriggerCase& c, std::ostream* os)
{
    *os << c.name;
}


class TriggerRun : public AnalyzerTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerRun, StopsOnTheFirstFinishedAverageAtOrAboveTheThreshold)
{
    const TriggerCase& c = GetParam();
    // The readouts hand the threshold over as an amplitude ratio, not in dB: -10 dB becomes 0.316
    // and -3 dB becomes 0.708.
    readouts.threshold = std::pow(10.0, c.thresholdDb / 20.0);
    PlayBinCentreSine(0.5);
    Enter(2);
    EXPECT_EQ(panel.averagesField, 1);  // choosing trigger sets the field to 1
    Start(c.averages);

    // Both channels read 20·log10(0.5) here, the right one through the card's model.
    const double f = BinFrequency(kBin, 2048);
    const VirtualCardModel model(ReadVirtualCardSettings(config_), static_cast<int32_t>(kRate));
    // The trigger compares the mean of the two channels' dB levels, not the level of their mean
    // amplitude.
    const double act = (Db(0.5) + Db(0.5 * model.Magnitude(f))) / 2.0;
    // The pattern fixes the number of decimals as well: two for the measured level, one for the
    // threshold. The tolerances at the end follow from that, since rounding to one decimal alone
    // can shift a value by 0.05.
    const QRegularExpression line(QStringLiteral("^act\\. level (-?\\d+\\.\\d\\d)dbFS    trigg level (-?\\d+\\.\\d)dbFS$"));
    if (c.fires) {
        ASSERT_TRUE(WaitUntilStopped());
        EXPECT_EQ(audio.fetches, c.averages);
        EXPECT_EQ(diagram.repaints, 1);
    } else {
        ASSERT_TRUE(WaitFor([this] { return audio.fetches >= 5; }));
        EXPECT_TRUE(state.running);
        // Averages are drawn even when the trigger does not fire. The bound is one below the
        // number of blocks because the fifth may be fetched but not yet drawn.
        EXPECT_GE(diagram.repaints, 4);
        analyzer->StopButtonClick();
    }
    EXPECT_EQ(readouts.n, 2048);
    EXPECT_EQ(readouts.rate, double(kRate));
    const QRegularExpressionMatch m = line.match(diagram.status);
    ASSERT_TRUE(m.hasMatch()) << diagram.status.toStdString();
    EXPECT_NEAR(m.captured(1).toDouble(), act, 0.011);
    EXPECT_NEAR(m.captured(2).toDouble(), c.thresholdDb, 0.051);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, TriggerRun,
    ::testing::Values(TriggerCase{"BelowTheSignalStopsAtOnce", -10.0, 1, true},
                      TriggerCase{"AboveTheSignalKeepsCapturing", -3.0, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Averages raised again after choosing the trigger: the first block finishes no average, which
// leaves nothing to compare, and the run ends there with nothing drawn.
TEST_F(AnalyzerTest, AveragesRaisedAfterChoosingTriggerEndTheRunAfterItsFirstBlock)
{
    readouts.threshold = std::pow(10.0, -3.0 / 20.0);  // above the signal: it never fires
    PlayBinCentreSine(0.5);
    Enter(2);
    // Must come after the trigger mode is chosen, as that choice resets the field to 1 and would
    // undo the 3.
    Start(3);
    ASSERT_TRUE(WaitUntilStopped());
    DelayMs(50);
    EXPECT_EQ(audio.fetches, 1);
    EXPECT_EQ(diagram.repaints, 0);
    // The status line with the two levels is written when a finished average is compared, so its
    // absence shows that no comparison took place.
    EXPECT_FALSE(diagram.status.startsWith(QStringLiteral("act. level")));
}

struct ChannelCase {
    const char* name;
    bool left, right;
};
void PrintTo(const ChannelCase& c, std::ostream* os)
{
    *os << c.name;
}


class ChannelSwitches : public AnalyzerTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelSwitches, AChannelSwitchedOffIsStoredAtMinus192AndHidden)
{
    const ChannelCase& c = GetParam();
    PlayBinCentreSine(0.5);
    Enter(0);
    analyzer->MeasureLeftClick(c.left);
    analyzer->MeasureRightClick(c.right);
    Start(1);
    ASSERT_TRUE(WaitUntilStopped());
    EXPECT_EQ(diagram.shownCurves, (std::array<bool, 2>{c.left, c.right}));
    // The axes do not follow the channel switches: the left one stays on even when only the right
    // channel is measured.
    EXPECT_EQ(diagram.shownAxes, (std::array<bool, 2>{true, false}));
    // Each stored point carries both channels, so the count is the same however many are switched
    // on.
    ASSERT_EQ(diagram.stores, 1024);
    for (auto [on, curve] : {std::pair{c.left, &diagram.curve1}, std::pair{c.right, &diagram.curve2}}) {
        if (on) {
            // A loose bound that only tells signal from floor: the calibration factor is left at
            // its default here, and the sine reads about -5.5.
            EXPECT_GT((*curve)[kBin], -10.0f);
            continue;
        }
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ((*curve)[static_cast<std::size_t>(i)], -192.0f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, ChannelSwitches,
                         ::testing::Values(ChannelCase{"LeftOnly", true, false},
                                           ChannelCase{"RightOnly", false, true},
                                           ChannelCase{"Neither", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the tab's entry and exit ----------------------------------------------------------------

TEST_F(AnalyzerTest, TabEntryMendsStoredValuesTheSelectorsDoNotOffer)
{
    // An unknown size (1024, 3000) becomes 2048, a window number above the list becomes the last
    // one, 8, and an unknown unit becomes 0. A range survives only if its maximum lies above its
    // minimum; otherwise both ends are replaced, so 100 and 200 become 28000 and 10, and the equal
    // pair 5000 and 5000 does too.
    struct Case {
        int32_t size, expectedSize;
        int32_t window, expectedWindow;
        uint8_t unit, expectedUnit;
        float yMax, yMin, expectedYMax, expectedYMin;
        int32_t xMax, xMin, expectedXMax, expectedXMin;
    } cases[] = {
        {1024, 2048, 3, 3, 2, 2, 0, -50, 0, -50, 20000, 20, 20000, 20},
        {4096, 4096, 0, 0, 0, 0, 0, 0, 0, -110, 28000, 10, 28000, 10},
        {16384, 16384, 8, 8, 3, 3, -20, -10, 0, -110, 100, 200, 28000, 10},
        {3000, 2048, 12, 8, 7, 0, 5, -80, 5, -80, 5000, 5000, 28000, 10},
    };
    const char* captions[] = {"Level [dB FS]", "Level [dBV]", "Level [dBu]", "Level [dBm]"};
    for (const Case& c : cases) {
        state.fftPoints = c.size;
        state.windowType = c.window;
        state.levelUnit = c.unit;
        state.yMax = c.yMax;
        state.yMin = c.yMin;
        state.xMax = c.xMax;
        state.xMin = c.xMin;
        // Set to a mode other than the expected one, so the check below proves that the entry
        // itself selects continuous running.
        state.runMode = 0;
        // The Enter helper is not used, because it clicks a run mode afterwards and would hide the
        // mode the entry chose.
        analyzer->SpectrumTabEnter();
        EXPECT_EQ(state.fftPoints, c.expectedSize);
        EXPECT_EQ(panel.shownSize, c.expectedSize);
        EXPECT_EQ(state.windowType, c.expectedWindow);
        EXPECT_EQ(panel.shownWindow, c.expectedWindow);
        EXPECT_EQ(state.levelUnit, c.expectedUnit);
        EXPECT_EQ(panel.checkedUnit, c.expectedUnit);
        EXPECT_EQ(diagram.leftCaption, QString::fromLatin1(captions[c.expectedUnit]));
        EXPECT_EQ(state.runMode, 1);
        EXPECT_EQ(panel.shownMode, 1);
        ASSERT_FALSE(diagram.initCalls.empty());
        const RecordingDiagram::Init& init = diagram.initCalls.back();
        EXPECT_EQ(init.n, c.expectedSize / 2);
        EXPECT_EQ(init.yMax, c.expectedYMax);
        EXPECT_EQ(init.yMin, c.expectedYMin);
        EXPECT_EQ(init.xMax, c.expectedXMax);
        EXPECT_EQ(init.xMin, c.expectedXMin);
        EXPECT_EQ(diagram.xCaption, QStringLiteral("Frequency [Hz]"));
        EXPECT_TRUE(diagram.visible);
        EXPECT_EQ(host.helpContext, 6);
        EXPECT_TRUE(state.tabActive);
        // The buffers have one fixed size whatever transform size is chosen; the four rows differ
        // in size and all expect 65536.
        EXPECT_EQ(state.specLeft.size(), 65536u);
        // Leaving copies the diagram's ranges back into the state. That does not disturb the next
        // row, which sets every range again before it enters.
        analyzer->SpectrumTabLeave();
    }
}

TEST_F(AnalyzerTest, TabLeaveKeepsTheDiagramRangesStopsAndFreesTheBuffers)
{
    PlayBinCentreSine(0.5);
    Enter(1);
    Start(1);
    // Changed after START and to values unlike the recorder's defaults, so they can reach the
    // state only by being read back from the diagram on leaving.
    diagram.xMin = 50;
    diagram.xMax = 5000;
    diagram.yMin = -80.0f;
    diagram.yMax = -10.0f;
    analyzer->SpectrumTabLeave();
    EXPECT_FALSE(state.running);
    EXPECT_FALSE(state.tabActive);
    EXPECT_EQ(diagram.resets, 1);
    EXPECT_FALSE(diagram.visible);
    EXPECT_TRUE(state.specRight.empty() && state.specLeft.empty() && state.accRight.empty() && state.accLeft.empty());
    EXPECT_EQ(state.xMin, 50);
    EXPECT_EQ(state.xMax, 5000);
    EXPECT_EQ(state.yMin, -80.0f);
    EXPECT_EQ(state.yMax, -10.0f);
    // Stopping from another tab (a sound-system reset) keeps the spectrum's own comment.
    state.diagramComment = "spectrum remark";
    // The diagram now shows another tab's remark. A stop must not store it as the spectrum's
    // comment while the spectrum tab is inactive.
    diagram.comment = QStringLiteral("sweep remark");
    analyzer->StopButtonClick();
    EXPECT_EQ(state.diagramComment, "spectrum remark");
    // The block that was in flight has come and gone during the leave, unseen.
    ASSERT_TRUE(WaitFor([this] { return audio.fetches == 1; }));
    EXPECT_EQ(diagram.stores, 0);
}

TEST_F(AnalyzerTest, StartDoesNothingWithoutAnInputDeviceOrOutsideTheTab)
{
    analyzer->StartButtonClick();  // the tab was never entered
    EXPECT_FALSE(state.running);
    Enter(1);
    // Makes the link report an unusable input while the card itself keeps working, so only the
    // analyzer's own check can prevent the run.
    audio.usable = false;
    Start(1);
    EXPECT_FALSE(state.running);
    DelayMs(50);
    EXPECT_EQ(audio.fetches, 0);
    EXPECT_TRUE(diagram.initCalls.size() == 1u);  // only the tab entry's
    EXPECT_TRUE(host.messages.empty());
}

// ---- failures --------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    // The virtual card's setting that makes one driver call fail; the code below is the error that
    // call then returns.
    const char* key;
    int code;
    bool midRun;   // set after the first block; else before START
    char language;
    const char* prefix;
    const char* text;  // nullptr: the driver's text of the code
};
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}


class CaptureFailure : public AnalyzerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CaptureFailure, StopsTheRunWithTheMessageAndNoHang)
{
    const FailureCase& c = GetParam();
    analyzer->SetLanguage(c.language);
    PlayBinCentreSine(0.5);
    Enter(1);
    // In the mid-run cases requests are held back after the first block, so the fault is in place
    // before the second one is recorded. In the others it must be set before START, which already
    // opens the device.
    if (c.midRun) {
        host.autoPost = false;
        Start(4);
        ASSERT_TRUE(WaitFor([this] { return audio.fetches == 1; }));
        CardKey(c.key, std::to_string(c.code));
        analyzer->SpectrumNext();
    } else {
        CardKey(c.key, std::to_string(c.code));
        Start(4);
    }
    // A plain expectation, not an assertion, so that after a hang the next line still runs and
    // takes the fault off the card.
    EXPECT_TRUE(WaitUntilStopped(5000)) << "the run hangs";
    // Cleared before the assertions, which leave the function when they fail; the clean-up would
    // otherwise meet a card that still refuses calls.
    CardKey(c.key, "0");
    ASSERT_EQ(host.messages.size(), 1u);
    const QString text = c.text ? QString::fromUtf8(c.text) : QString::fromStdString(SoundErrorText(c.code));
    // The prefix ends with the opening bracket and the closing one is added here, as in "Problems
    // while Open Sampling (input device could not be closed)".
    EXPECT_EQ(host.messages[0].text, QString::fromUtf8(c.prefix) + text + QStringLiteral(")"));
    EXPECT_EQ(host.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(host.messages[0].helpContext, 17);
    EXPECT_FALSE(panel.locked);
    EXPECT_EQ(diagram.stores, 0);
}

// The wording depends on when the failure occurs, not on which call failed: a failed start and a
// failed close in mid-run share one prefix, while a refused open has a different one at START. The
// close failure brings its own text instead of the driver's.
INSTANTIATE_TEST_SUITE_P(
    Faults, CaptureFailure,
    ::testing::Values(
        FailureCase{"OpenRefusedAtStart", "FailOpen", 4, false, 'E', "Problems while Start Sampling (", nullptr},
        FailureCase{"OpenRefusedAtStartGerman", "FailOpen", 4, false, 'D', "Probleme beim Sample (", nullptr},
        FailureCase{"StartFailsMidRun", "FailStart", 6, true, 'E', "Problems while Open Sampling (", nullptr},
        FailureCase{"OpenFailsMidRunGerman", "FailOpen", 4, true, 'D', "Probleme beim Beginn Samplen (", nullptr},
        FailureCase{"CloseFailsMidRun", "FailClose", 1, true, 'E', "Problems while Open Sampling (",
                    "input device could not be closed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnalyzerTest, DiagramFailuresStopTheRunWithTheirWarnings)
{
    // With a failed initialization nothing is captured at all. With a failed store the points
    // before it stay, the diagram is still repainted once, and no second block follows although
    // the mode is continuous.
    struct Case {
        bool failInit;
        int failStoreAt;
        const char* warning;
        int stores, repaints, fetches;
    } cases[] = {
        {true, -1, "Diagram Error", 0, 0, 0},
        {false, 100, "Diagram error", 100, 1, 1},
    };
    PlayBinCentreSine(0.5);
    for (const Case& c : cases) {
        // Assigned in place, not replaced by another object: the analyzer was built with this
        // diagram and goes on using it.
        diagram = RecordingDiagram();
        audio.fetches = 0;
        host.messages.clear();
        diagram.failInit = c.failInit;
        // The recorder refuses once its count has reached this number. Points 0 to 99 are
        // accepted, the call after them returns 1 and is not counted, so the count stays at 100.
        diagram.failSetPointAt = c.failStoreAt;
        Enter(1);
        diagram.failInit = c.failInit;
        Start(1);
        EXPECT_TRUE(WaitUntilStopped());
        DelayMs(50);
        ASSERT_EQ(host.messages.size(), 1u) << c.warning;
        // The two warnings differ only in the capital E, so the exact comparison also tells which
        // of the two failures was reported.
        EXPECT_EQ(host.messages[0].text, QString::fromLatin1(c.warning));
        EXPECT_EQ(host.messages[0].kind, MessageKind::Warning);
        EXPECT_EQ(diagram.stores, c.stores);
        EXPECT_EQ(diagram.repaints, c.repaints);
        EXPECT_EQ(audio.fetches, c.fetches);
        EXPECT_FALSE(panel.locked);
        analyzer->SpectrumTabLeave();
    }
}

}  // namespace
