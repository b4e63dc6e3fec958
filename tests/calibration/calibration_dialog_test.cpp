// The calibration dialog on the virtual card: the indicator of a block (level, "over n"), the
// measuring loop under "Begin", "End", hiding and failed captures, and the checks of OK.
#include "calibration_fixture.h"

#include "platform/virtual_card.h"
#include "platform/wave_driver.h"

#include <QPushButton>

#include <cmath>
#include <numbers>

namespace {

// The calibration tests run on the virtual card alone, whatever sound devices the machine has.
class VirtualCardOnly : public ::testing::Environment {
public:
    // Runs once before the first test of the whole program, so it holds for the tests of other
    // files linked into it as well.
    void SetUp() override { UseOnlyVirtualCard(true); }
};
// The variable exists only to make the registration happen during static initialisation, before
// the tests run. GoogleTest owns the environment and deletes it, so nothing here may.
const auto* const virtualCardOnly = ::testing::AddGlobalTestEnvironment(new VirtualCardOnly);

// ---- the indicator of one block --------------------------------------------------------------

TEST(CalibrationIndicatorTest, ShowsTheMeanLevelOrTheOverloadCount)
{
    // 8000 frames as pairs; the first element of a pair carries the signal.
    auto block = [](auto value) {
        // Two floats a frame, 16000 in all; the second of each pair stays zero, so just one
        // channel counts towards the level.
        std::vector<float> b(2 * kCalibrationFrames, 0.0f);
        for (int32_t i = 0; i < kCalibrationFrames; ++i)
            b[2 * static_cast<std::size_t>(i)] = value(i);
        return b;
    };
    // The indicator is the sum of the absolute values divided by 50. A sine averages 2/pi, about
    // 0.6366, so 8000 frames give about 5093 and 101.9 %.
    const auto fullScaleSine =
        block([](int32_t i) { return static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * i / 44100.0)); });
    const auto silence = block([](int32_t) { return 0.0f; });
    // Negative on purpose: 8000 * 0.002 / 50 = 0.32 shows as 0.3, and a sum that kept the sign
    // would go below zero.
    const auto small = block([](int32_t) { return -0.002f; });
    // The absolute value is 1 in each frame, so 8000 / 50 = 160 and the display is not capped at
    // 100 %.
    const auto fullScaleSquare = block([](int32_t i) { return i % 2 ? 1.0f : -1.0f; });
    struct Case {
        const char* name;
        // Only a reference, so the blocks above have to be named variables that outlive the table.
        const std::vector<float>& samples;
        // Handed in by the caller and not counted from the samples: the same square wave shows
        // 160.0% with 0 and "over 8000" with 8000, and even silence shows "over 1".
        int32_t overloads;
        const char* expected;
    } cases[] = {
        // 8000 * 2/pi / 50 for the sine in one channel.
        {"full-scale sine in one channel", fullScaleSine, 0, "101.9%"},
        {"silence keeps the width of four", silence, 0, " 0.0%"},
        {"a small level, either sign", small, 0, " 0.3%"},
        {"above 100 % in one channel", fullScaleSquare, 0, "160.0%"},
        {"overloads win over the level", fullScaleSquare, 8000, "over 8000"},
        {"one overload", silence, 1, "over 1"},
    };
    // The length passed is the number of floats, 16000, not the number of frames.
    for (const Case& c : cases)
        EXPECT_EQ(CalibrationIndicator(c.samples.data(), static_cast<int32_t>(c.samples.size()), c.overloads),
                  QString::fromLatin1(c.expected))
            << c.name;
}

// ---- the loop on the virtual card ------------------------------------------------------------

TEST_F(CalibrationDialogTest, AFullScaleSineInOneChannelReadsAbout102Percent)
{
    const std::vector<int16_t> loop = CalibrationSine(1.0);
    // 800 values are 400 frames, so a block of 8000 frames covers exactly 20 turns of the loop and
    // its sum does not depend on where the capture begins.
    ASSERT_EQ(loop.size(), 800u);
    Play(loop, kRate);
    EXPECT_EQ(Indicator(), QStringLiteral("under"));
    Control<QPushButton>("Button1")->click();
    ASSERT_TRUE(WaitForFetches(1));

    double sum = 0.0;
    // Takes the first value of each pair, the one channel that carries the sine, scaled to 1.0 as
    // full scale.
    for (std::size_t i = 0; i < loop.size(); i += 2)
        sum += std::abs(loop[i]) / 32768.0;
    const double expected = 20 * sum / 50.0;
    EXPECT_NEAR(expected, 101.9, 0.1);
    const QString text = Indicator();
    // Has to stop the test here, since the next check cuts off the last character and reads the
    // rest as a number.
    ASSERT_TRUE(text.endsWith(QLatin1Char('%'))) << text.toStdString();
    // Rounding to one decimal may be off by 0.05; the extra thousandth leaves room for float
    // error.
    EXPECT_NEAR(text.chopped(1).toDouble(), expected, 0.051) << text.toStdString();
    EXPECT_EQ(audio.framesAsked.front(), kCalibrationFrames);
    EXPECT_TRUE(dialog->Loop().Measured());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(CalibrationDialogTest, ClippedBlocksShowTheirOverloadCountAndTheLoopGoesOn)
{
    // Above full scale the played samples stop at the 16-bit limits; each of them arrives at the
    // left input as the limit and counts as overloaded.
    const std::vector<int16_t> loop = CalibrationSine(1.25);
    Play(loop, kRate);
    int clipped = 0;
    // A sample at either 16-bit limit counts as one overload, matching what the capture is
    // expected to report.
    for (std::size_t i = 0; i < loop.size(); i += 2)
        clipped += loop[i] == 32767 || loop[i] == -32768;
    // Without a clipped sample the expected texts below would say "over 0" and prove nothing.
    ASSERT_GT(clipped, 0);
    Control<QPushButton>("Button1")->click();
    ASSERT_TRUE(WaitForFetches(1));
    // The block holds the loop 20 times, so each clipped sample is counted 20 times.
    EXPECT_EQ(Indicator(), QStringLiteral("over %1").arg(20 * clipped));
    ASSERT_TRUE(WaitForFetches(3)) << "the loop stopped after a clipped block";
    EXPECT_TRUE(dialog->Loop().Calibrating());
    EXPECT_EQ(Indicator(), QStringLiteral("over %1").arg(20 * clipped));
    // The next block is asked for only when the previous one has arrived, also after overloads.
    EXPECT_EQ(audio.maxInFlight, 1);
}

TEST_F(CalibrationDialogTest, BeginTwiceStopsTheOtherMeasurementsTwiceButRunsOneLoop)
{
    Play(CalibrationSine(0.5), kRate);
    auto* begin = Control<QPushButton>("Button1");
    begin->click();
    // The voltage entry is locked while the loop runs and opens again with "End" or a failed
    // capture.
    EXPECT_FALSE(Control<QLineEdit>("EichmV")->isEnabled());
    begin->click();
    // Counts the requests to the main window to stop its measurements, one for each click, even
    // though the second click starts no new loop.
    EXPECT_EQ(mainWindow.stopAll, 2);
    // Four blocks give a second loop, if there were one, the chance to overlap with the first.
    ASSERT_TRUE(WaitForFetches(4));
    EXPECT_EQ(audio.maxInFlight, 1) << "a second loop asked for blocks";
    // With one loop at most a single request is still waiting for its block.
    EXPECT_LE(audio.starts, audio.fetches + 1);
    for (int32_t frames : audio.framesAsked)
        EXPECT_EQ(frames, kCalibrationFrames);
}

// Every way of ending the loop lets the block in flight finish and asks for no next one.
struct EndCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table below cannot capture; they get the
    // dialog as their argument.
    void (*end)(TEichDlg&);
    bool entryOpen;  // EichmV enabled afterwards
    bool visible;
};
// GoogleTest finds this by argument lookup and prints the name for a failing case; otherwise it
// would dump the bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}
class LoopEnd : public CalibrationDialogTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LoopEnd, StopsAskingForBlocks)
{
    const EndCase& c = GetParam();
    Play(CalibrationSine(0.5), kRate);
    Control<QPushButton>("Button1")->click();
    // Two blocks show that the loop renews itself before it is ended.
    ASSERT_TRUE(WaitForFetches(2));
    c.end(*dialog);
    EXPECT_FALSE(dialog->Loop().Calibrating());
    EXPECT_EQ(Control<QLineEdit>("EichmV")->isEnabled(), c.entryOpen);
    EXPECT_EQ(dialog->isVisible(), c.visible);
    // Ending does not cancel the block under way, so the count of starts is settled only after it
    // has come in.
    ASSERT_TRUE(WaitFor([this] { return audio.inFlight == 0; }));
    const int starts = audio.starts;
    // The condition is never met, so this waits out its full limit to let a stray request show up;
    // the result is of no interest.
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(audio.starts, starts) << "a block was asked for after the loop ended";
    EXPECT_EQ(audio.fetches, starts);
    // Ending the loop is not accepting it: only OK reports a calibration to the main window.
    EXPECT_EQ(mainWindow.calibrated, 0);
}

// The names become part of the test names, so they have to be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ways, LoopEnd,
    ::testing::Values(EndCase{"End", [](TEichDlg& d) { d.findChild<QPushButton*>("Button2")->click(); }, true, true},
                      EndCase{"Hide", [](TEichDlg& d) { d.hide(); }, false, false},
                      EndCase{"Close", [](TEichDlg& d) { d.close(); }, false, false},
                      EndCase{"Cancel", [](TEichDlg& d) { d.findChild<QPushButton*>("CancelBtn")->click(); },
                              false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed capture ends the loop with a message, so "Begin" can start it again.
struct FailureCase {
    const char* name;
    // Setting of the virtual card that makes the matching driver call fail with the code below;
    // writing "0" lifts the failure.
    const char* key;
    int code;
    const char* english;  // the text before the driver's
    bool recoverable;     // false: the device stays unusable until the sound system restarts
};
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}
class CaptureFailure : public CalibrationDialogTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CaptureFailure, EndsTheLoopWithAMessageAndBeginStartsAgain)
{
    const FailureCase& c = GetParam();
    Play(CalibrationSine(0.5), kRate);
    CardKey(c.key, std::to_string(c.code));
    Control<QPushButton>("Button1")->click();
    // The failure comes in after the click has returned, so the message has to be waited for.
    ASSERT_TRUE(WaitFor([this] { return !boxes.empty(); })) << "no message";
    // Exactly one message: the loop ended at the first failure and did not run into it again.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(boxes[0].helpContext, 17);
    EXPECT_TRUE(boxes[0].text.startsWith(QLatin1String(c.english))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.endsWith(QLatin1Char(')')));
    EXPECT_FALSE(dialog->Loop().Calibrating());
    EXPECT_EQ(Indicator(), QStringLiteral("under"));
    EXPECT_TRUE(Control<QLineEdit>("EichmV")->isEnabled());
    // A failed capture does not count as a measurement, so it cannot satisfy the check behind OK.
    EXPECT_FALSE(dialog->Loop().Measured());

    CardKey(c.key, "0");
    // A device that could not be closed works again only after a restart of the sound system; the
    // card's input is then selected anew, so that "Begin" captures from it.
    if (!c.recoverable) {
        StopSoundSystem();
        ASSERT_EQ(StartSoundSystem(), 0);
        SelectInputDevice(static_cast<int>(VirtualCardInputId()));
    }
    // The counter runs on over the whole test, so the new block is measured against its present
    // value.
    const int fetches = audio.fetches;
    Control<QPushButton>("Button1")->click();
    EXPECT_TRUE(dialog->Loop().Calibrating());
    ASSERT_TRUE(WaitForFetches(fetches + 1)) << "Begin did not start the loop again";
    EXPECT_TRUE(WaitFor([this] { return Indicator().endsWith(QLatin1Char('%')); }));
    EXPECT_EQ(boxes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CaptureFailure,
    ::testing::Values(FailureCase{"Open", "FailOpen", 4, "Problems while Open Sampling (", true},
                      FailureCase{"Start", "FailStart", 11, "Problems while Open Sampling (", true},
                      FailureCase{"Close", "FailClose", 5, "Problems while Start Sampling (input device could not be closed)",
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- OK ---------------------------------------------------------------------------------------

struct OkCase {
    const char* name;
    // Whether one block is captured and the loop ended before OK is pressed.
    bool measure;
    // The three entries are typed in as text, into EichmV, Edit2 and Edit3, so that unparsable
    // input can be tried too.
    const char* voltage;
    const char* factor;
    const char* offset;
    std::vector<const char*> messages;  // in the order shown
};
void PrintTo(const OkCase& c, std::ostream* os)
{
    *os << c.name;
}
class OkButton : public CalibrationDialogTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(OkButton, TakesAMeasuredValidEntryOrWarnsAndStaysOpen)
{
    const OkCase& c = GetParam();
    if (c.measure) {
        Play(CalibrationSine(0.5), kRate);
        Control<QPushButton>("Button1")->click();
        ASSERT_TRUE(WaitForFetches(1));
        // The measurement stays valid after "End"; OK does not need the loop to be running.
        Control<QPushButton>("Button2")->click();
    }
    Control<QLineEdit>("EichmV")->setText(QString::fromLatin1(c.voltage));
    Control<QLineEdit>("Edit2")->setText(QString::fromLatin1(c.factor));
    Control<QLineEdit>("Edit3")->setText(QString::fromLatin1(c.offset));
    Control<QPushButton>("OKBtn")->click();

    std::vector<QString> expected, shown;
    for (const char* m : c.messages)
        expected.emplace_back(QString::fromLatin1(m));
    for (const Box& b : boxes) {
        EXPECT_EQ(b.kind, MessageKind::Warning);
        shown.push_back(b.text);
    }
    // Compares the whole list, so a missing, extra or reordered warning fails.
    EXPECT_EQ(shown, expected);
    const bool taken = c.messages.empty();
    EXPECT_EQ(mainWindow.calibrated, taken ? 1 : 0);
    // A refused entry leaves the dialog open for correction; only a taken one closes it.
    EXPECT_EQ(dialog->isVisible(), !taken);
    if (taken)
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

const char* const wrong = "Calibration value wrong";
const char* const notStarted = "No Calibration process started";
// Both checks are made even when the first fails, the entry before the measurement, as the last
// case shows. Blanks around a number are accepted, a decimal comma is not. The offset may be
// negative, the voltage must be positive, and 0.04 would be 0.0 at the one decimal the dialog
// shows.
INSTANTIATE_TEST_SUITE_P(
    Entries, OkButton,
    ::testing::Values(OkCase{"MeasuredAndValid", true, "1228.5", "8.685889", "12.0412", {}},
                      OkCase{"BlanksAroundTheNumbers", true, " 1228.5 ", "8.7", "-3", {}},
                      OkCase{"NotMeasured", false, "1228.5", "8.685889", "12.6", {notStarted}},
                      OkCase{"VoltageUnparsable", true, "12,5", "8.685889", "12.6", {wrong}},
                      OkCase{"FactorUnparsable", true, "497.0", "x", "12.6", {wrong}},
                      OkCase{"OffsetEmpty", true, "497.0", "8.685889", "", {wrong}},
                      OkCase{"VoltageZero", true, "0", "8.685889", "12.6", {wrong}},
                      // A negative or a vanishing full scale would read dBV as dBFS.
                      OkCase{"VoltageNegative", true, "-497", "8.685889", "12.6", {wrong}},
                      OkCase{"VoltageBelowWhatTheFileKeeps", true, "0.04", "8.685889", "12.6", {wrong}},
                      OkCase{"BothFaults", false, "abc", "8.685889", "12.6", {wrong, notStarted}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalibrationDialogTest, FillingShowsTheValuesAndForgetsTheLastMeasurement)
{
    Play(CalibrationSine(0.5), kRate);
    Control<QPushButton>("Button1")->click();
    ASSERT_TRUE(WaitForFetches(1));
    dialog->hide();
    // A block arriving after the fill could change the indicator or the measured state again, so
    // the loop has to run dry first.
    ASSERT_TRUE(WaitFor([this] { return audio.inFlight == 0; }));

    dialog->FillCalibrationDialog(&mainWindow, 1228.5f, 8.685889f, -3.25f);
    dialog->show();
    EXPECT_EQ(Control<QLineEdit>("EichmV")->text(), QStringLiteral("1228.5"));
    // Factor and offset show five decimals, so 8.685889 is rounded; the voltage has one decimal
    // and is padded to five characters, as "  5.0" below.
    EXPECT_EQ(Control<QLineEdit>("Edit2")->text(), QStringLiteral("8.68589"));
    EXPECT_EQ(Control<QLineEdit>("Edit3")->text(), QStringLiteral("-3.25000"));
    EXPECT_FALSE(Control<QLineEdit>("EichmV")->isEnabled());
    EXPECT_EQ(Indicator(), QStringLiteral("under"));
    EXPECT_FALSE(dialog->Loop().Measured());
    // A window that the desktop did not activate cannot give its button the focus, so that case is
    // let through.
    EXPECT_TRUE(Control<QPushButton>("OKBtn")->hasFocus() || !dialog->isActiveWindow());
    dialog->FillCalibrationDialog(&mainWindow, 5.0f, 1.0f, 0.0f);
    EXPECT_EQ(Control<QLineEdit>("EichmV")->text(), QStringLiteral("  5.0"));

    // The measurement made before the fill no longer counts, so OK warns although the values are
    // valid.
    Control<QPushButton>("OKBtn")->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromLatin1(notStarted));
}

TEST_F(CalibrationDialogTest, GermanWarningsAndCaptions)
{
    dialog->SetLanguage('D');
    // An unparsable entry and no measurement bring up both warnings with one click.
    Control<QLineEdit>("EichmV")->setText(QStringLiteral("x"));
    Control<QPushButton>("OKBtn")->click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Eichwert falsch"));
    EXPECT_EQ(boxes[1].text, QStringLiteral("Kein Eichvorgang gestartet"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kalibrierung"));
    EXPECT_EQ(Control<QPushButton>("CancelBtn")->text(), QStringLiteral("Abbruch"));
    dialog->SetLanguage('X');  // unknown letters change nothing
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kalibrierung"));
    dialog->SetLanguage('E');
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Calibration"));
    EXPECT_EQ(Control<QPushButton>("CancelBtn")->text(), QStringLiteral("Abbruch"));
}

}  // namespace
