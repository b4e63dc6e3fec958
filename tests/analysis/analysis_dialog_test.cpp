// The analysis dialog: its texts in both languages, filling from the settings, the refusals of
// OK in their order, what OK and cancel take and write, and the user curve through the file
// dialog.
#include "analysis/analysis_dialog.h"
#include "analysis/thdn.h"
#include "platform/message_box.h"
#include "platform/profile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "dialog_answers.h"

#include "test_files.h"

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The width a control's caption needs: the text, and a check box's indicator or a button's
// margins.
int NeededWidth(const QWidget* w)
{
    const QStyle* style = w->style();
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return l->fontMetrics().horizontalAdvance(l->text());
    if (const auto* b = qobject_cast<const QCheckBox*>(w))
        return b->fontMetrics().horizontalAdvance(b->text()) + style->pixelMetric(QStyle::PM_IndicatorWidth) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    // The ampersand marks the shortcut letter and is not drawn, so "&Hilfe" is measured as
    // "Hilfe".
    if (const auto* b = qobject_cast<const QPushButton*>(w))
        return b->fontMetrics().horizontalAdvance(QString(b->text()).remove(QLatin1Char('&'))) +
               2 * style->pixelMetric(QStyle::PM_ButtonMargin);
    // A widget of another type counts as needing no width, so a width check on it passes whatever
    // it shows. A new kind of captioned control needs its own branch above.
    return 0;
}

// Each test drives a real dialog over a configuration file in its own temporary directory. The
// settings are global, so they are reset before and after each test, and message boxes and curve
// warnings are collected in vectors instead of being shown.
class AnalysisDialog : public ::testing::Test {
protected:
    // Must stay declared before file, whose initialiser asks for this directory's path; members
    // are initialised in the order of their declaration.
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    std::unique_ptr<TAnaly> dialog;
    std::vector<QString> boxes;
    std::vector<std::string> curveWarnings;

    void SetUp() override
    {
        ForgetCachedProfiles();
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
        // The hook captures the fixture, so TearDown has to remove it before the fixture goes.
        // Only the text is recorded, which is enough to tell which refusal came.
        SetMessageBoxHook([this](MessageKind, const QString&, const QString& text, int) { boxes.push_back(text); });
        SetCurveWarningReceiver([this](const std::string& text) { curveWarnings.push_back(text); });
        dialog = std::make_unique<TAnaly>(file);
        // Qt's own file dialog is a widget tree that AnswerFileDialog can search for its name
        // field; a native one would offer no such child.
        dialog->OpenDialog1()->setOption(QFileDialog::DontUseNativeDialog, true);
    }
    void TearDown() override
    {
        // The dialog goes first, while the hooks and the settings it works with are still in
        // place.
        dialog.reset();
        SetMessageBoxHook(nullptr);
        SetCurveWarningReceiver(nullptr);
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
        SetReadoutLanguage('D');
    }

    template <typename T>
    T* Control(const char* name) const
    {
        // A missing control is reported by name with EXPECT, because gtest's ASSERT cannot be used
        // in a function that returns a value. The test goes on, so the caller may receive null.
        T* c = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QLineEdit* Edit(const char* name) const { return Control<QLineEdit>(name); }
    QComboBox* Filter() const { return Control<QComboBox>("ComboBox1"); }
    void Click(const char* name) { Control<QPushButton>(name)->click(); }

    // Opens the dialog filled from the settings, without waiting for it.
    void Open()
    {
        dialog->FillFromSettings();
        // show() returns at once, unlike exec(), so the test can go on to type and click. Handling
        // the pending events then lets the window really appear before its state is checked.
        dialog->show();
        QApplication::processEvents();
    }
    // Sets the raw text, so invalid entries reach the checks of OK. Setting text in code works on
    // a disabled field as well, which lets a test enter a fundamental while automatic mode is on.
    void Type(const char* low, const char* high, const char* fundamental, const char* threshold)
    {
        Edit("Edit1")->setText(QString::fromUtf8(low));
        Edit("Edit2")->setText(QString::fromUtf8(high));
        Edit("Edit3")->setText(QString::fromUtf8(fundamental));
        Edit("Edit4")->setText(QString::fromUtf8(threshold));
    }
    // Picks an entry of the filter list as a user does.
    void Pick(const QString& name)
    {
        const int index = Filter()->findText(name);
        // A failed ASSERT leaves only this helper, not the calling test, which then continues
        // without the pick.
        ASSERT_GE(index, 0) << name.toStdString();
        Filter()->setCurrentIndex(index);
        // Changing the index in code does not emit activated, which Qt reserves for a choice by
        // the user. It is emitted by hand so that the dialog's reaction to a pick runs, such as
        // opening the file dialog for "USER".
        emit Filter()->activated(index);
    }
    // The file dialog that "USER" opens: choose path, or cancel with an empty path.
    void AnswerFileDialog(const QString& path)
    {
        // Arrange the answer before picking "USER": the tests check its outcome directly after the
        // pick returns. The path is captured by value because the answer runs after this helper
        // has returned.
        WhenShown<QFileDialog>([path](QFileDialog* d) {
            if (path.isEmpty()) {
                d->reject();
                return;
            }
            d->selectFile(path);
            // The full path is also written into the name field, so the choice does not depend on
            // the file list having already loaded and selected the entry.
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (edit)
                edit->setText(path);
            // accept() is protected in QFileDialog but is a slot, so it can be called by name.
            QMetaObject::invokeMethod(d, "accept");
        });
    }
    std::string Cor(const char* name, const char* text)
    {
        const std::string path = QDir(dir.path()).filePath(QString::fromLatin1(name)).toStdString();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed out.
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(AnalysisDialog, TextsInBothLanguages)
{
    struct Row {
        const char* control;
        const char* german;
        const char* english;
    } rows[] = {
        {"Label1", "Frequenz low", "Frequency low"},
        {"Label2", "Frequenz high", "Frequency high"},
        {"Label3", "Filter", "Filter"},
        {"Label5", "Hz", "Hz"},
        {"Label6", "Hz", "Hz"},
        {"CheckBox1", "Grundwelle automatisch", "Fundamental automatic"},
        {"Label7", "Hz manuell", "Hz manually"},
        {"CheckBox2", "Oberwellen", "Harmonics"},
        {"Label4", "dB Schwellwert Automatik", "dB treshhold automatic"},
        {"BitBtn1", "OK", "OK"},
        {"BitBtn2", "Abbruch", "Abbruch"},
        {"BitBtn3", "&Hilfe", "&Help"},
    };
    // Looks the control up as a plain widget, since the table mixes labels, check boxes and push
    // buttons; the last two share QAbstractButton. A control of another kind gives "<missing>",
    // which matches no row.
    auto text = [this](const char* name) {
        QWidget* w = dialog->findChild<QWidget*>(QString::fromLatin1(name));
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            return b->text();
        return QStringLiteral("<missing>");
    };
    // The order matters: 'X' has to follow 'D', because an unknown letter is expected to leave the
    // German texts standing. After 'E' the same letter would leave English ones.
    for (char letter : {'E', 'D', 'X'}) {
        SCOPED_TRACE(letter);
        dialog->SetLanguage(letter);
        // Another letter keeps what the last one set (German here).
        const bool english = letter == 'E';
        EXPECT_EQ(dialog->windowTitle(), english ? "Analyze Dialog" : "Analyse Dialog");
        for (const Row& r : rows) {
            EXPECT_EQ(text(r.control), QString::fromUtf8(english ? r.english : r.german)) << r.control;
            // Every caption fits its designed width.
            const QWidget* w = dialog->findChild<QWidget*>(QString::fromLatin1(r.control));
            EXPECT_LE(NeededWidth(w), w->width()) << r.control;
        }
    }
    EXPECT_EQ(TAnaly::FilterNames(),
              QStringList({"none", "A Weighting", "C Message", "CCITT-Filter", "CCIR wtd", "CCIR ARM",
                           "RUMBLE wtd", "RUMBLE unw", "IEC Tuner IEC 315", "DEEM 50/15", "DEEMPH 50",
                           "DEEMPH 75", "DEEMPH J.17", "USER"}));
    EXPECT_EQ(Filter()->count(), 14);
}

TEST_F(AnalysisDialog, FixedSizeModalAndCentredOnTheScreen)
{
    Open();
    EXPECT_EQ(dialog->size(), QSize(249, 206));
    EXPECT_TRUE(dialog->isModal());
    const QPoint centre = dialog->screen()->availableGeometry().center();
    // The frame's centre is compared, title bar included. Two pixels of combined x and y distance
    // allow for rounding: a width of 249, for example, has no whole-pixel middle.
    EXPECT_LE((dialog->frameGeometry().center() - centre).manhattanLength(), 2);
}

TEST_F(AnalysisDialog, FillingShowsTheSettings)
{
    AnalysisSettings& s = Analysis();
    s.lowFrequency = 20;
    s.highFrequency = 15000;
    s.fundamental = 440;
    s.fundamentalThreshold = 0.001;
    s.fundamentalAuto = false;
    SelectWeighting("A Weighting");
    // The threshold is stored as an amplitude but shown in dB: 20 * log10(0.001) gives "-60.0".
    dialog->FillFromSettings();
    EXPECT_EQ(Edit("Edit1")->text(), "20");
    EXPECT_EQ(Edit("Edit2")->text(), "15000");
    EXPECT_EQ(Edit("Edit3")->text(), "440");
    EXPECT_EQ(Edit("Edit4")->text(), "-60.0");
    EXPECT_EQ(Filter()->currentText(), "A Weighting");
    EXPECT_FALSE(Control<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_TRUE(Edit("Edit3")->isEnabled());
    EXPECT_TRUE(Control<QLabel>("Label7")->isEnabled());

    // The same dialog is filled a second time with the switches reversed, so a field or enabled
    // state left over from the first filling would show. 0.0316227766 is 10 to the power -1.5,
    // hence "-30.0".
    s.fundamentalAuto = true;
    s.fundamental = 1001;
    s.fundamentalThreshold = 0.0316227766;
    s.harmonicBreakdownOn = true;
    dialog->FillFromSettings();
    EXPECT_TRUE(Control<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_EQ(Edit("Edit3")->text(), "1001");
    EXPECT_EQ(Edit("Edit4")->text(), "-30.0");
    EXPECT_TRUE(Control<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_FALSE(Edit("Edit3")->isEnabled());
    EXPECT_FALSE(Control<QLabel>("Label7")->isEnabled());
}

TEST_F(AnalysisDialog, OkRefusesTheFirstBadEntryAndStaysOpen)
{
    // The fields are checked in the order low, high, high above low, fundamental, threshold. Rows
    // with several bad entries prove it: "abc", "2k", "x", "+3" must report low, and once low is
    // "100" the same row must report high. The range comes before the fundamental, as "20000",
    // "100", "x" shows. Equal edges are refused too, and so is a threshold above 0 dB.
    struct Case {
        const char *low, *high, *fundamental, *threshold;
        const char *german, *english;
    } cases[] = {
        {"abc", "2k", "x", "+3", "Frequenz low nicht korrekt", "Frequency low not correct"},
        {"", "20000", "1000", "-60", "Frequenz low nicht korrekt", "Frequency low not correct"},
        // The configuration reads 0 and negative edges back as others.
        {"0", "20000", "1000", "-60", "Frequenz low nicht korrekt", "Frequency low not correct"},
        {"-100", "20000", "1000", "-60", "Frequenz low nicht korrekt", "Frequency low not correct"},
        {"100", "2k", "x", "+3", "Frequenz high nicht korrekt", "Frequency high not correct"},
        {"100", "20000.5", "1000", "-60", "Frequenz high nicht korrekt", "Frequency high not correct"},
        {"20000", "100", "x", "+3", "Frequenz high sollte gr\xC3\xB6\xC3\x9F" "er low sein",
         "Frequency high must be greater then low value"},
        {"100", "100", "1000", "-60", "Frequenz high sollte gr\xC3\xB6\xC3\x9F" "er low sein",
         "Frequency high must be greater then low value"},
        // The fundamental is checked even while automatic mode disables its field.
        {"100", "20000", "1k", "+3", "Grundfrequenz nicht korrekt", "Fundamental not correct"},
        {"100", "20000", "-1000", "-60", "Grundfrequenz nicht korrekt", "Fundamental not correct"},
        {"100", "20000", "1000", "+3", "Pegel Schwellwert nicht korrekt", "Treshhold Value not correct"},
        {"100", "20000", "1000", "0.1", "Pegel Schwellwert nicht korrekt", "Treshhold Value not correct"},
        {"100", "20000", "1000", "-3,5", "Pegel Schwellwert nicht korrekt", "Treshhold Value not correct"},
        {"100", "20000", "1000", "dB", "Pegel Schwellwert nicht korrekt", "Treshhold Value not correct"},
    };
    // Opening once is enough: a refusal leaves the dialog open, and each case overwrites all four
    // fields.
    Open();
    for (char letter : {'D', 'E'}) {
        dialog->SetLanguage(letter);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << letter << " " << c.low << " " << c.high << " "
                                            << c.fundamental << " " << c.threshold);
            boxes.clear();
            Type(c.low, c.high, c.fundamental, c.threshold);
            Click("BitBtn1");
            // Exactly one box: a second would mean that checking went on after the first bad
            // entry. ASSERT also guards the access to boxes[0] below.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], QString::fromUtf8(letter == 'E' ? c.english : c.german));
            EXPECT_TRUE(dialog->isVisible());
            // Nothing was taken: the values read from the (absent) section stay.
            EXPECT_EQ(Analysis().lowFrequency, 100);
            EXPECT_EQ(Analysis().highFrequency, 20000);
            EXPECT_EQ(Analysis().fundamental, 1000.0);
            EXPECT_EQ(Analysis().fundamentalThreshold, 0.001);
        }
    }
}

TEST_F(AnalysisDialog, OkTakesEveryValueSelectsTheFilterAndWritesTheSection)
{
    Open();
    // The leading blank is deliberate: " 20" has to be accepted as 20. The threshold goes the
    // other way from the filling, -20 dB becoming 10^(-20/20) = 0.1.
    Type(" 20", "15000", "440", "-20");
    Control<QCheckBox>("CheckBox1")->click();  // off: manual fundamental
    Pick(QStringLiteral("C Message"));
    Click("BitBtn1");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // A reference to the global settings, not a copy, so the checks in the loop below see what
    // each later OK has taken.
    const AnalysisSettings& s = Analysis();
    EXPECT_EQ(s.lowFrequency, 20);
    EXPECT_EQ(s.highFrequency, 15000);
    EXPECT_EQ(s.fundamental, 440.0);
    EXPECT_DOUBLE_EQ(s.fundamentalThreshold, 0.1);
    EXPECT_FALSE(s.fundamentalAuto);
    EXPECT_EQ(s.filterName, "C Message");
    EXPECT_TRUE(s.weightingCurve.active);
    EXPECT_EQ(s.weightingCurve.pointCount, 11);
    const std::string saved = ReadAll(file);
    // Searching for the six lines as one string checks their order and forms as well as their
    // values; the threshold is written as an amplitude with seven decimals.
    EXPECT_NE(saved.find("FUNDAUTO=FALSE\nFUNDAMENTAL=440\nFVON=20\nFBIS=15000\nFUNDLOW=0.1000000\nFILTER=C Message\n"),
              std::string::npos)
        << saved;

    // Automatic mode takes the typed fundamental too; a typed name that is no entry keeps the
    // current points and makes them active under that name; "none" switches the weighting off.
    struct Case {
        const char* name;
        bool active;
        int points;
    } cases[] = {{"my mic", true, 11}, {"none", false, 3}};
    // The cases build on each other. "my mic" must come first, while the 11 points of "C Message"
    // are still loaded; after "none" it would find 3 points instead.
    for (const Case& c : cases) {
        Open();
        // The OK above left manual mode on, so the first pass has to click. By the second pass the
        // settings are automatic again, and a blind click would switch that off.
        if (!Control<QCheckBox>("CheckBox1")->isChecked())
            Control<QCheckBox>("CheckBox1")->click();  // on again
        Edit("Edit3")->setText(QStringLiteral("997"));
        // Writes into the list's edit field without choosing an entry, so no activated signal is
        // sent and OK has to work from the text alone.
        Filter()->setEditText(QString::fromLatin1(c.name));
        Click("BitBtn1");
        EXPECT_TRUE(s.fundamentalAuto);
        EXPECT_EQ(s.fundamental, 997.0);
        EXPECT_EQ(s.filterName, c.name);
        EXPECT_EQ(s.weightingCurve.active, c.active);
        EXPECT_EQ(s.weightingCurve.pointCount, c.points);
    }
}

TEST_F(AnalysisDialog, AutomaticSwitchActsAtOnceAndCancelTakesNothingElse)
{
    Open();
    ASSERT_TRUE(Analysis().fundamentalAuto);
    EXPECT_FALSE(Edit("Edit3")->isEnabled());
    Control<QCheckBox>("CheckBox1")->click();
    // Checked before any button is pressed: this switch writes straight to the settings, so the
    // cancel below does not undo it, while the typed numbers and the picked filter are dropped.
    EXPECT_FALSE(Analysis().fundamentalAuto);
    EXPECT_TRUE(Edit("Edit3")->isEnabled());
    EXPECT_TRUE(Control<QLabel>("Label7")->isEnabled());
    Type("50", "10000", "440", "-20");
    Pick(QStringLiteral("A Weighting"));
    Click("BitBtn2");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    const AnalysisSettings& s = Analysis();
    EXPECT_FALSE(s.fundamentalAuto);
    EXPECT_EQ(s.lowFrequency, 100);
    EXPECT_EQ(s.highFrequency, 20000);
    EXPECT_EQ(s.fundamental, 1000.0);
    EXPECT_EQ(s.filterName, "none");
    EXPECT_FALSE(s.weightingCurve.active);
    // The section is written at every close.
    EXPECT_NE(ReadAll(file).find("FUNDAUTO=FALSE\nFUNDAMENTAL=1000\nFVON=100\nFBIS=20000\n"), std::string::npos);
}

TEST_F(AnalysisDialog, HarmonicBreakdownIsTakenWithOkAndWritten)
{
    // Cancel leaves it off (and the section without its key); OK switches it on and writes it;
    // the next opening shows it and OK with the box cleared switches it off again.
    struct Step {
        bool click;
        const char* button;
        bool on;
        const char* written;  // nullptr: the key is not in the file
    } steps[] = {
        {true, "BitBtn2", false, nullptr},
        {true, "BitBtn1", true, "HARMONICS=TRUE\n"},
        {false, "BitBtn1", true, "HARMONICS=TRUE\n"},
        {true, "BitBtn1", false, "HARMONICS=FALSE\n"},
    };
    // Each step starts from the settings and file left by the one before, so their order is part
    // of the test. The third step clicks nothing and must keep the breakdown on; the fourth clears
    // it, and the key must then stay in the file as FALSE rather than vanish.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button);
        Open();
        // The box must show the outcome of the previous step before it is clicked, which covers
        // the filling as well.
        EXPECT_EQ(Control<QCheckBox>("CheckBox2")->isChecked(), Analysis().harmonicBreakdownOn);
        if (s.click)
            Control<QCheckBox>("CheckBox2")->click();
        Click(s.button);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(Analysis().harmonicBreakdownOn, s.on);
        const std::string saved = ReadAll(file);
        if (s.written)
            EXPECT_NE(saved.find(std::string("FILTER=none\n") + s.written), std::string::npos) << saved;
        else
            EXPECT_EQ(saved.find("HARMONICS"), std::string::npos) << saved;
    }
    EXPECT_TRUE(boxes.empty());
}

// ---- the user curve -------------------------------------------------------------------------

TEST_F(AnalysisDialog, UserCurveChosenAndConfirmedIsApplied)
{
    // The peak lies at 1000 Hz with -6 dB on both sides, so the level computed below can tell this
    // curve from a flat one.
    const std::string path = Cor("mic.cor", "100 -6\n1000 6\n10000 -6\n");
    Open();
    AnswerFileDialog(QString::fromStdString(path));
    Pick(QStringLiteral("USER"));
    EXPECT_EQ(dialog->OpenDialog1()->nameFilters(), QStringList({"Filter File (*.cor)"}));
    // Read, but not applied before OK.
    EXPECT_EQ(Analysis().weightingCurve.pointCount, 3);
    // The file name is what proves the reading here: the flat "none" table has 3 points too, so
    // the count alone would also fit a curve that was never replaced.
    EXPECT_EQ(Analysis().weightingCurve.fileName, path);
    EXPECT_FALSE(Analysis().weightingCurve.active);
    Click("BitBtn1");
    EXPECT_TRUE(Analysis().weightingCurve.active);
    EXPECT_EQ(Analysis().filterName, "USER");

    // A bin at 1000 Hz (10 Hz per bin) carries the curve's +6 dB.
    Analysis().analysisSampleRate = 40960;
    // 40960 / 4096 gives 10 Hz per bin, so bin 100 is 1000 Hz, inside the default band of 100 to
    // 20000 Hz. The spectrum holds half as many bins as the transform has points.
    Analysis().analysisFftSize = 4096;
    std::vector<float> spectrum(2048, 0.0f);
    spectrum[100] = 0.1f;
    // With a single bin filled, the band level is that bin's: about -20 dB for 0.1, plus 6 from
    // the curve and the constant 8.17, so about -5.83. The expected value starts from the same
    // float 0.1f, so both sides share its rounding.
    EXPECT_NEAR(ComputeBandLevel(spectrum.data(), 0.0, kLnToDb), 20 * std::log10(double(0.1f)) + 6 + 8.17, 1e-6);
    SetReadoutLanguage('E');
    EXPECT_TRUE(FormatLevelReadout(spectrum.data(), spectrum.data(), "dbFS", 0).ends_with(" | Filter: USER"));
    // Not kept in the configuration: only the name is.
    EXPECT_EQ(ReadAll(file).find("mic.cor"), std::string::npos);
}

TEST_F(AnalysisDialog, CancelAfterReadingAUserCurveKeepsTheFilterInUse)
{
    // The readouts go on naming "A Weighting"; they go on applying it too.
    SelectWeighting("A Weighting");
    const std::string path = Cor("mic.cor", "100 -6\n1000 6\n10000 -6\n");
    Open();
    AnswerFileDialog(QString::fromStdString(path));
    Pick(QStringLiteral("USER"));
    // Makes sure the user curve really has replaced the table before the cancel. Without this, the
    // checks below would pass even if the file had never been read.
    ASSERT_EQ(Analysis().weightingCurve.fileName, path);
    Click("BitBtn2");
    const ResponseCurve& curve = Analysis().weightingCurve;
    EXPECT_EQ(Analysis().filterName, "A Weighting");
    EXPECT_TRUE(curve.active);
    EXPECT_EQ(curve.pointCount, 15);
    EXPECT_TRUE(curve.fileName.empty());
    // The value tells the two curves apart: "A Weighting" gives -18 dB at 100 Hz, where the user
    // file has -6. The points themselves must be back, not just the name.
    EXPECT_NEAR(EvaluateCurve(curve, 100), -18, 1e-9);
}

TEST_F(AnalysisDialog, UserCurveThatCannotBeReadOrIsNotChosen)
{
    struct Case {
        const char* what;
        const char* content;  // nullptr: the file dialog is cancelled
        std::vector<std::string> warnings;
        int pointsAfterOk;    // the weighting under "USER"
    } cases[] = {
        // The reader's message; the curve is left empty, so nothing is weighted.
        {"a line with a unit", "100 -6 dB\n1000 0\n", {"Zeilenfehler in Zeile 1"}, 0},
        {"no lines", "\n  \n", {"Keine Zeilen in Datei"}, 0},
        // Without a new file the current points become active under the name.
        {"file dialog cancelled", nullptr, {}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        curveWarnings.clear();
        // Starting from a table with 11 points makes the outcomes distinct: 0 means the failed
        // reading emptied the curve, 11 means the cancelled file dialog left it alone.
        SelectWeighting("CCIR ARM");
        Open();
        AnswerFileDialog(c.content ? QString::fromStdString(Cor("bad.cor", c.content)) : QString());
        Pick(QStringLiteral("USER"));
        // The whole list is compared, so an extra warning fails too, and the cancelled case must
        // give none. In the first file, the valid second line does not rescue the curve: OK still
        // finds 0 points.
        EXPECT_EQ(curveWarnings, c.warnings);
        Click("BitBtn1");
        EXPECT_EQ(Analysis().filterName, "USER");
        EXPECT_TRUE(Analysis().weightingCurve.active);
        EXPECT_EQ(Analysis().weightingCurve.pointCount, c.pointsAfterOk);
        // The reader's messages arrive through the warning receiver, and OK accepts "USER" even
        // with an empty curve, so no message box may appear.
        EXPECT_TRUE(boxes.empty());
    }
}

}  // namespace
