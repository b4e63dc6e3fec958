// The sweep settings dialog: the limits OK applies, the spin arithmetic, refused typing, the
// display of the working copy, the measurement mode, OK and Cancel on the record, the longest
// measuring time, both languages and its help.
#include "sweep/sweep_settings_dialog.h"

#include "diagram/spin_button.h"
#include "platform/help_viewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Drives the sweep settings dialog through its widgets and follows a value through three places:
// the field text, the dialog's working copy and the record. FillSweepDialog loads settings into
// the working copy and the fields, clicks and typing change only the dialog, and AcceptSweepDialog
// limits what the fields hold and writes it to the settings passed in. OK, the spin buttons and
// typing have different limits, so each of these paths has its own table of cases, and those
// tables refill the dialog before each case so that no value carries over.
class SweepDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        record.fromHz = 20;
        record.toHz = 20000;
        // The source hands out the address of the fixture's record, not a copy, so a test can
        // change the record later and see what ShowSweepSettings wrote to it.
        dialog.SetRecordSource([this] { return &record; });
        dialog.FillSweepDialog(record);
    }
    // Matches both the object name and the widget type, so the names in the tables must be the
    // ones the dialog gives its widgets. EXPECT is used because a gtest ASSERT cannot stand in a
    // function that returns a value.
    template <class T = QWidget>
    T* Find(const char* name)
    {
        T* w = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString Text(const char* edit) { return Find<QLineEdit>(edit)->text(); }
    // Types as the user does: the field is cleared and the keys go in one by one.
    void Type(const char* edit, const QString& text)
    {
        // Real key events make the line edit emit textEdited after each key, so "600" arrives as
        // "6", "60" and "600".
        QLineEdit* e = Find<QLineEdit>(edit);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    // A whole value arriving at once (pasted), so that no shorter prefix is taken on the way.
    void Paste(const char* edit, const QString& text)
    {
        QLineEdit* e = Find<QLineEdit>(edit);
        // setText alone does not emit textEdited, which Qt keeps for changes made by the user, so
        // the signal is sent by hand.
        e->setText(text);
        emit e->textEdited(text);
    }
    // Clicks one half of the spin button as often as asked. Each click is a step of its own, so a
    // limit can be reached part of the way through and must hold for the rest.
    void Spin(const char* name, bool up, int times = 1)
    {
        auto* s = Find<TSpinButton>(name);
        for (int i = 0; i < times; ++i)
            (up ? s->UpButton() : s->DownButton())->click();
    }
    // Loads a record into the dialog, then fills the fields as listed and presses OK.
    TSweepSettings Accepted(const std::vector<std::pair<const char*, const char*>>& fields)
    {
        dialog.FillSweepDialog(record);
        // Without textEdited the checks made during typing stay out of the way, and OK meets the
        // raw text, even a value that typing would refuse.
        for (const auto& [name, text] : fields)
            Find<QLineEdit>(name)->setText(QString::fromUtf8(text));
        // The target starts as a copy of the record, so a field that OK cannot read is expected to
        // come back with the record's value.
        TSweepSettings out = record;
        dialog.AcceptSweepDialog(out);
        return out;
    }

    // Declared before the dialog and so destroyed after it, because the dialog's record source
    // points here.
    TSweepSettings record;
    Twobbeldlg dialog;
};

// OK does not refuse bad input: it moves numbers into range and leaves a value alone when its text
// cannot be read.
TEST_F(SweepDialogTest, OkLimitsTheFields)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> fields;
        std::function<void(const TSweepSettings&)> check;
    };
    // When two limits clash, one side wins. A start of 30000 stays and pushes the end to 30000 +
    // 100 = 30100, while for the phase the maximum stays and the minimum drops to one below it, 10
    // - 1 = 9. The order of the steps shows in the equal phase case: -180 is already inside the
    // range, then the minimum becomes -180 - 1 = -181 and is not limited again.
    const std::vector<Case> cases = {
        {"start above end puts the end 100 above", {{"Efrom", "30000"}, {"Eto", "20000"}},
         [](const TSweepSettings& r) { EXPECT_EQ(r.fromHz, 30000); EXPECT_EQ(r.toHz, 30100); }},
        {"end above the top", {{"Eto", "60000"}}, [](const TSweepSettings& r) { EXPECT_EQ(r.toHz, 55200); }},
        {"start of 0 becomes 1", {{"Efrom", "0"}}, [](const TSweepSettings& r) { EXPECT_EQ(r.fromHz, 1); }},
        {"negative start becomes 1", {{"Efrom", "-50"}}, [](const TSweepSettings& r) { EXPECT_EQ(r.fromHz, 1); }},
        {"start sine time above the top", {{"Sstart", "200000"}},
         [](const TSweepSettings& r) { EXPECT_EQ(r.startSineMs, 100000); }},
        {"negative start sine time", {{"Sstart", "-5"}}, [](const TSweepSettings& r) { EXPECT_EQ(r.startSineMs, 0); }},
        {"no steps becomes one", {{"Esteps", "0"}}, [](const TSweepSettings& r) { EXPECT_EQ(r.steps, 1); }},
        {"steps beyond the capture tag", {{"Esteps", "600"}}, [](const TSweepSettings& r) { EXPECT_EQ(r.steps, 511); }},
        {"512 steps", {{"Esteps", "512"}}, [](const TSweepSettings& r) { EXPECT_EQ(r.steps, 511); }},
        {"511 steps stay", {{"Esteps", "511"}}, [](const TSweepSettings& r) { EXPECT_EQ(r.steps, 511); }},
        {"phase beyond half a turn", {{"EPmin", "-200"}, {"EPmax", "200"}},
         [](const TSweepSettings& r) { EXPECT_EQ(r.phaseMin, -180.0f); EXPECT_EQ(r.phaseMax, 180.0f); }},
        {"phase minimum above maximum", {{"EPmin", "50"}, {"EPmax", "10"}},
         [](const TSweepSettings& r) { EXPECT_EQ(r.phaseMin, 9.0f); EXPECT_EQ(r.phaseMax, 10.0f); }},
        {"equal phase ends at the bottom", {{"EPmin", "-180"}, {"EPmax", "-180"}},
         [](const TSweepSettings& r) { EXPECT_EQ(r.phaseMin, -181.0f); EXPECT_EQ(r.phaseMax, -180.0f); }},
        {"level above 0", {{"digPeg", "5"}}, [](const TSweepSettings& r) { EXPECT_EQ(r.digitalLevel, 0.0f); }},
        {"level below -200", {{"digPeg", "-300"}}, [](const TSweepSettings& r) { EXPECT_EQ(r.digitalLevel, -200.0f); }},
        {"level typed as a real", {{"digPeg", "-12.5"}}, [](const TSweepSettings& r) { EXPECT_EQ(r.digitalLevel, -12.5f); }},
        {"unparsable fields keep the values",
         {{"Efrom", "abc"}, {"Eto", ""}, {"Esteps", "1e3"}, {"digPeg", "Off"}, {"Sstart", "9999999999"}, {"EPmin", "1e99"}},
         [](const TSweepSettings& r) {
             // The start and end come from SetUp, the rest from a fresh TSweepSettings. "1e3" does
             // not count as a whole number, and 9999999999 does not fit in 32 bits.
             EXPECT_EQ(r.fromHz, 20); EXPECT_EQ(r.toHz, 20000); EXPECT_EQ(r.steps, 50);
             EXPECT_EQ(r.digitalLevel, 0.0f); EXPECT_EQ(r.startSineMs, 100); EXPECT_EQ(r.phaseMin, -90.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(Accepted(c.fields));
    }
}

// Spin steps start from the working copy and are read back from the field, so this covers both the
// arithmetic and the display.
TEST_F(SweepDialogTest, SpinButtonsStepTheWorkingCopy)
{
    struct Case {
        const char* what;
        std::function<void(TSweepSettings&)> start;
        const char* spin;
        bool up;
        int times;
        const char* field;
        const char* shown;
    };
    // The start moves by 10 and rounds only on the way up: 25 + 10 = 35 becomes 30, but 25 - 10 =
    // 15 stays. A step that would break the distance between start and end is dropped, not
    // shortened: 19995 + 10 would round to 20000, which is not below the end, so 19995 stays. At a
    // fixed limit the value stops on the limit instead, as 55150 + 100 does at 55200. The thousand
    // tenths from 0 must land on exactly -100, because a value just beside it is shown as a number
    // and not as Off.
    const std::vector<Case> cases = {
        {"start up from 25 rounds down to 30", [](TSweepSettings& r) { r.fromHz = 25; }, "SpinButton1", true, 1, "Efrom", "30"},
        {"start down from 25", [](TSweepSettings& r) { r.fromHz = 25; }, "SpinButton1", false, 1, "Efrom", "15"},
        {"start down stops at 1", [](TSweepSettings& r) { r.fromHz = 5; }, "SpinButton1", false, 1, "Efrom", "1"},
        {"start up stays below the end", [](TSweepSettings& r) { r.fromHz = 19995; }, "SpinButton1", true, 1, "Efrom", "19995"},
        {"end up", [](TSweepSettings&) {}, "SpinButton2", true, 1, "Eto", "20100"},
        {"end up stops at the top", [](TSweepSettings& r) { r.toHz = 55150; }, "SpinButton2", true, 2, "Eto", "55200"},
        {"end down", [](TSweepSettings&) {}, "SpinButton2", false, 1, "Eto", "19900"},
        {"end down keeps 100 above the start", [](TSweepSettings& r) { r.fromHz = 19900; }, "SpinButton2", false, 1, "Eto", "20000"},
        {"steps up", [](TSweepSettings&) {}, "SpinButton3", true, 1, "Esteps", "51"},
        {"steps up stops at 511", [](TSweepSettings& r) { r.steps = 510; }, "SpinButton3", true, 3, "Esteps", "511"},
        {"steps down stops at 1", [](TSweepSettings& r) { r.steps = 2; }, "SpinButton3", false, 3, "Esteps", "1"},
        {"phase minimum up stops at 0", [](TSweepSettings& r) { r.phaseMin = -1; }, "SpinBpmin", true, 3, "EPmin", "0"},
        {"phase minimum down stops at -180", [](TSweepSettings& r) { r.phaseMin = -179; }, "SpinBpmin", false, 3, "EPmin", "-180"},
        {"phase maximum up stops at 180", [](TSweepSettings& r) { r.phaseMax = 179; }, "SpinBpmax", true, 3, "EPmax", "180"},
        {"phase maximum down stops at 0", [](TSweepSettings& r) { r.phaseMax = 1; }, "SpinBpmax", false, 3, "EPmax", "0"},
        {"level up stops at 0", [](TSweepSettings& r) { r.digitalLevel = -0.1f; }, "SpinButton4", true, 3, "digPeg", "0.0"},
        {"level down by tenths", [](TSweepSettings&) {}, "SpinButton4", false, 3, "digPeg", "-0.3"},
        {"level down to Off", [](TSweepSettings& r) { r.digitalLevel = -99.9f; }, "SpinButton4", false, 3, "digPeg", "Off"},
        {"level from 0 all the way to Off", [](TSweepSettings&) {}, "SpinButton4", false, 1000, "digPeg", "Off"},
        {"start sine time down stops at 0", [](TSweepSettings& r) { r.startSineMs = 1; }, "SpinButton5", false, 2, "Sstart", "0"},
        {"start sine time up stops at the top", [](TSweepSettings& r) { r.startSineMs = 99999; }, "SpinButton5", true, 2, "Sstart", "100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy is prepared for each case, so the record keeps its own values for the check after
        // the loop.
        TSweepSettings r = record;
        c.start(r);
        dialog.FillSweepDialog(r);
        Spin(c.spin, c.up, c.times);
        EXPECT_EQ(Text(c.field), QString::fromLatin1(c.shown));
    }
    // This is the value left by the last row of the table, 99999 spun up twice, so a row added
    // after it changes what is expected here.
    EXPECT_EQ(dialog.WorkingCopy().startSineMs, 100000);
    EXPECT_EQ(record.startSineMs, 100) << "spinning leaves the record";
}

// Typing is checked against the other values in the working copy, and a refused entry leaves the
// old value there.
TEST_F(SweepDialogTest, TypedValuesAreTakenOnlyWhenAllowed)
{
    struct Case {
        const char* field;
        const char* typed;
        // Every result is compared as an int. The level is multiplied by ten first, so -3.5 is
        // checked as -35 and its tenth is not lost.
        std::function<int(const TSweepSettings&)> value;
        int expected;
    };
    // Typing allows more than OK does: a phase down to -360 and an end of 60000 are taken here,
    // and OK later brings them to -180 and 55200.
    const std::vector<Case> cases = {
        {"Efrom", "30000", [](const TSweepSettings& r) { return r.fromHz; }, 20},  // not below the end
        {"Efrom", "0", [](const TSweepSettings& r) { return r.fromHz; }, 20},
        {"Efrom", "100", [](const TSweepSettings& r) { return r.fromHz; }, 100},
        {"Eto", "10", [](const TSweepSettings& r) { return r.toHz; }, 20000},  // not above the start
        {"Eto", "60000", [](const TSweepSettings& r) { return r.toHz; }, 60000},  // OK limits it
        {"Esteps", "512", [](const TSweepSettings& r) { return r.steps; }, 50},
        {"Esteps", "511", [](const TSweepSettings& r) { return r.steps; }, 511},
        {"Esteps", "0", [](const TSweepSettings& r) { return r.steps; }, 50},
        {"EPmin", "-361", [](const TSweepSettings& r) { return int(r.phaseMin); }, -90},
        {"EPmin", "95", [](const TSweepSettings& r) { return int(r.phaseMin); }, -90},  // not below the maximum
        {"EPmin", "-360", [](const TSweepSettings& r) { return int(r.phaseMin); }, -360},
        {"EPmax", "361", [](const TSweepSettings& r) { return int(r.phaseMax); }, 90},
        {"EPmax", "-95", [](const TSweepSettings& r) { return int(r.phaseMax); }, 90},
        {"EPmax", "12.5", [](const TSweepSettings& r) { return int(r.phaseMax); }, 90},  // integers only
        {"digPeg", "Off", [](const TSweepSettings& r) { return int(r.digitalLevel * 10); }, 0},
        {"digPeg", "-3.5", [](const TSweepSettings& r) { return int(r.digitalLevel * 10); }, -35},
        {"Sstart", "x", [](const TSweepSettings& r) { return r.startSineMs; }, 100},
        {"Sstart", "250", [](const TSweepSettings& r) { return r.startSineMs; }, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        dialog.FillSweepDialog(record);
        // Typed key by key, "30000" would pass through 3, 30, 300 and 3000, all below the end, and
        // the start would no longer be 20 when the full number is refused.
        Paste(c.field, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.value(dialog.WorkingCopy()), c.expected);
    }
}

TEST_F(SweepDialogTest, ShowsTheWorkingCopy)
{
    // The halves tell the rounding rules apart: rounding away from zero would turn -44.5 into -45,
    // and cutting off the fraction would turn 45.5 into 45.
    struct Case {
        float level, phaseMin, phaseMax;
        const char *shownLevel, *shownMin, *shownMax;
    } cases[] = {
        {-100.0f, -90.0f, 90.0f, "Off", "-90", "90"},
        {-12.34f, -44.5f, 45.5f, "-12.3", "-44", "46"},  // halves go to the even neighbour
        {-100.04f, -0.4f, 0.6f, "-100.0", "0", "1"},  // no "-0"    // only exactly -100 is off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownLevel);
        TSweepSettings r = record;
        r.digitalLevel = c.level;
        r.phaseMin = c.phaseMin;
        r.phaseMax = c.phaseMax;
        dialog.FillSweepDialog(r);
        EXPECT_EQ(Text("digPeg"), QString::fromLatin1(c.shownLevel));
        EXPECT_EQ(Text("EPmin"), QString::fromLatin1(c.shownMin));
        EXPECT_EQ(Text("EPmax"), QString::fromLatin1(c.shownMax));
    }
    for (bool linear : {false, true}) {
        TSweepSettings r = record;
        r.linearSteps = linear;
        dialog.FillSweepDialog(r);
        EXPECT_EQ(Find<QRadioButton>("linearbut")->isChecked(), linear);
        EXPECT_EQ(Find<QRadioButton>("logbutton")->isChecked(), !linear);
        // A fresh target, so the spacing set in r can get here only through the dialog.
        TSweepSettings out;
        dialog.AcceptSweepDialog(out);
        EXPECT_EQ(out.linearSteps, linear);
    }
}

// The phase needs the reference channel, so choosing stereo both clears the check box and locks
// the phase fields, and OK then returns measurePhase as false.
TEST_F(SweepDialogTest, StereoClearsAndDisablesThePhase)
{
    record.measurePhase = true;
    dialog.FillSweepDialog(record);
    auto* phase = Find<QCheckBox>("PhaseBut");
    EXPECT_TRUE(phase->isChecked());
    EXPECT_TRUE(phase->isEnabled());

    Find<QRadioButton>("MessungRb1")->click();
    EXPECT_FALSE(phase->isChecked());
    for (const char* name : {"PhaseBut", "SpinBpmin", "SpinBpmax", "EPmin", "EPmax"})
        EXPECT_FALSE(Find(name)->isEnabled()) << name;
    // Qt ignores click() on a disabled button, so the handler is called directly to show that it
    // holds the rule itself.
    dialog.PhaseButClick();  // a click that reaches the box all the same
    EXPECT_FALSE(phase->isChecked());
    TSweepSettings out;
    dialog.AcceptSweepDialog(out);
    EXPECT_FALSE(out.monoWithReference);
    EXPECT_FALSE(out.measurePhase);

    Find<QRadioButton>("MessungRb0")->click();
    EXPECT_TRUE(phase->isEnabled());
    // One click turns the box on, which also shows that going back to mono enabled it without
    // restoring the earlier check.
    phase->click();
    dialog.AcceptSweepDialog(out);
    EXPECT_TRUE(out.monoWithReference);
    EXPECT_TRUE(out.measurePhase);
}

TEST_F(SweepDialogTest, DefaultLoadsTheBasicValuesButTheSpacing)
{
    // Drops the 20 and 20000 of SetUp. The values that follow differ from those the default button
    // loads, so a field it missed would show up; the linear spacing is set because it has to
    // survive.
    record = {};
    record.fromHz = 77;
    record.toHz = 777;
    record.steps = 7;
    record.measurePhase = true;
    record.phaseMin = -7;
    record.phaseMax = 7;
    record.digitalLevel = -7;
    record.startSineMs = 7;
    record.monoWithReference = false;
    record.linearSteps = true;
    dialog.FillSweepDialog(record);
    Find<QPushButton>("default")->click();
    TSweepSettings out;
    dialog.AcceptSweepDialog(out);
    // The basic start is 10, not the 20 that SetUp uses for the other tests.
    EXPECT_EQ(out.fromHz, 10);
    EXPECT_EQ(out.toHz, 20000);
    EXPECT_EQ(out.steps, 50);
    EXPECT_FALSE(out.measurePhase);
    EXPECT_EQ(out.phaseMin, -90.0f);
    EXPECT_EQ(out.phaseMax, 90.0f);
    EXPECT_EQ(out.digitalLevel, 0.0f);
    EXPECT_EQ(out.startSineMs, 100);
    EXPECT_TRUE(out.monoWithReference);
    // Still the record's value: the default button leaves the choice between linear and
    // logarithmic as it was.
    EXPECT_TRUE(out.linearSteps);
}

TEST_F(SweepDialogTest, OkTakesAndCancelLeavesTheRecord)
{
    // ShowSweepSettings gets no dialog as an argument, so the one it finds must be the fixture's.
    // Otherwise the click below would go to a dialog that is not on show, and the modal call would
    // not return.
    ASSERT_EQ(Wobbeldlg(), &dialog);
    struct Case {
        const char* button;
        bool running;
        bool result;
        int32_t steps;
    } cases[] = {{"OKBtn", false, true, 511}, {"CancelBtn", false, false, 50}, {"OKBtn", true, false, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Set again for each case, since the first one writes 511 into the record.
        record.steps = 50;
        record.running = c.running;
        bool shown = false;
        // ShowSweepSettings blocks while the dialog is open, so the input is queued beforehand and
        // runs inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            shown = dialog.isVisible();
            // Typing takes 6 and 60 and refuses 600, but the field still reads 600, and OK limits
            // that to 511. Cancel drops all of it and the record stays at 50.
            Type("Esteps", QStringLiteral("600"));
            Find<QPushButton>(c.button)->click();
        });
        EXPECT_EQ(ShowSweepSettings(nullptr), c.result);
        // The queued lambda holds references to shown and c, so it must run before this round
        // ends. Its click on OK also comes before the last check, which shows that the record
        // stays untouched during a sweep.
        if (c.running)
            QApplication::processEvents();  // the timer fires without a dialog shown
        else
            EXPECT_TRUE(shown);
        EXPECT_EQ(record.steps, c.steps);
    }
}

TEST_F(SweepDialogTest, LongestMeasuringTime)
{
    // The shorter of the two sides decides, and fractions of a millisecond are dropped. At 16 bits
    // the input side fits 32768 frames: 32768 / 44100 s is 743.04 ms, giving 743. The 8 bit row
    // has the same frame limit at 48000, 682.67 ms, giving 682. With both rates unknown there is
    // no side left to measure, and the answer is -1.
    struct Case {
        int32_t bits, outRate, inRate, ms;
    } cases[] = {
        {16, 44100, 44100, 743},   // the input side is shorter
        {32, 48000, 8000, 910},    // 24/32 bits count as 3 bytes
        {24, 48000, 8000, 910},
        {8, 8000, 48000, 682},
        {16, 0, 44100, 743},       // an unknown side is left out
        {0, 0, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LongestMeasuringTimeMs(c.bits, c.outRate, c.inRate), c.ms) << c.bits << " " << c.outRate;

    // Only the correction files are set, so the audio format is the context's default, which gives
    // the same 743 ms as the first row above.
    dialog.SetContextSource([] {
        SweepDialogContext c;
        c.inputCorrectionFile = QStringLiteral("/data/mic.cor");
        c.inputCorrectionActive = true;
        c.outputCorrectionFile = QStringLiteral("/data/amp.cor");
        return c;
    });
    // SetUp filled the dialog before this context source existed, so it is filled again to bring
    // the new names into the labels.
    dialog.FillSweepDialog(record);
    EXPECT_EQ(Find<QLabel>("messzeit")->text(), QStringLiteral("743ms"));
    EXPECT_EQ(Find<QLabel>("Label4")->text(), QStringLiteral("mic.cor"));
    // The label shows the file name without its directory, and its enabled state tells whether the
    // correction is active. The output side was not switched on, so its name appears greyed.
    EXPECT_TRUE(Find<QLabel>("Label4")->isEnabled());
    EXPECT_EQ(Find<QLabel>("Label5")->text(), QStringLiteral("amp.cor"));
    EXPECT_FALSE(Find<QLabel>("Label5")->isEnabled());
}

TEST_F(SweepDialogTest, TextsInBothLanguages)
{
    // These strings are compared exactly, including the run of spaces in label1 that leaves room
    // for the start field. Some are the same in both languages, as "Abbruch" is.
    struct Case {
        const char* name;
        const char *german, *english;
    } cases[] = {
        {"label1", "Frequenz von                 bis", "Frequency from                to"},
        {"Label2", "Anzahl Steps", "Step count"},
        {"GroupBox1", "Frequenzerzeugung", "Frequencygenerating"},
        {"linearbut", "linear", "linear"},
        {"logbutton", "logarithmisch", "logarithm"},
        {"GroupBox2", "Phase", "Phase"},
        {"PhaseBut", "Messung", "measurement"},
        {"MessungRb", "Messung", "Measurement"},
        {"MessungRb0", "Mono, links Ref.", "Mono, left ref."},
        {"MessungRb1", "Stereo, keine Ref.", "Stereo, no ref."},
        {"GroupBox3", "Korrektur Dateien", "Correction files"},
        {"Label6", "Eingang:", "Input:"},
        {"Label7", "Ausgang:", "Output:"},
        {"Label8", "Pegel dig.", "Level dig."},
        {"Label11", "max. Messzeit", "max. Meas. Time"},
        {"default", "default", "default"},
        {"CancelBtn", "Abbruch", "Abbruch"},
        {"HelpBtn", "&Hilfe", "&Help"},
    };
    // A group box keeps its caption in title(), not text(). QAbstractButton covers push buttons,
    // radio buttons and check boxes alike.
    auto textOf = [this](const char* name) {
        QWidget* w = Find(name);
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        if (auto* g = qobject_cast<QGroupBox*>(w))
            return g->title();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        return QString();
    };
    // German goes first, so the English round has to replace texts that are already set.
    for (char letter : {'D', 'E', 'X'}) {  // an unknown letter keeps the English texts
        dialog.SetLanguage(letter);
        EXPECT_EQ(dialog.windowTitle(), letter == 'D' ? "Wobbel Dialog" : "Wobbel dialog");
        for (const Case& c : cases)
            EXPECT_EQ(textOf(c.name), QString::fromUtf8(letter == 'D' ? c.german : c.english)) << letter << " " << c.name;
    }
}

TEST_F(SweepDialogTest, HelpButtonAndF1OpenTheTopic)
{
    // The book name is tied to the help pages in the source tree, so the test needs no installed
    // help.
    RegisterHelpBook(QStringLiteral("zvt14ae.hlp"), QStringLiteral(ZV_SOURCE_DIR "/help/en"));
    SetHelpFile(QStringLiteral("zvt14ae.hlp"));
    dialog.show();
    dialog.activateWindow();
    // show() returns before the window is active, and the F1 key press needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    for (const char* how : {"button", "F1"}) {
        SCOPED_TRACE(how);
        // The viewer stays open between rounds, so it is moved to another page first. Otherwise
        // the topic opened by the button would still be there and the F1 round would pass without
        // doing anything.
        if (HelpViewer* v = TheHelpViewer())
            v->ShowPage(QStringLiteral("index.html"));
        if (QLatin1String(how) == QLatin1String("button"))
            Find<QPushButton>("HelpBtn")->click();
        else
            QTest::keyClick(&dialog, Qt::Key_F1);
        ASSERT_NE(TheHelpViewer(), nullptr);
        // Only the end of the path is compared, because the part before it depends on where the
        // source tree lies.
        EXPECT_TRUE(TheHelpViewer()->CurrentPage().endsWith(QStringLiteral("/help/en/context-9.html")))
            << TheHelpViewer()->CurrentPage().toStdString();
    }
    dialog.hide();
}

}  // namespace
