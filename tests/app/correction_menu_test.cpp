// The correction menu of the whole program: opening files through the open dialog (with its
// create prompt), the active switches with their check marks and the label coract, the editor
// reached from the menu, the test drawing against an independently computed monotone curve, the stored
// files at start and at close, and the editor's help topic.
#include "analysis/correction_editor.h"
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/sound_system.h"
#include "diagram/diagram_window.h"
#include "dsp/corrections.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/profile.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>
#include <gtest/gtest.h>

#include "dialog_answers.h"
#include "dsp/reference_curve.h"
#include "test_files.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// x is a frequency in Hz and y a gain in dB, in the order of a line in a correction file: "1000 6"
// is {1000, 6}.
struct Point {
    double x, y;
};

// The correction curve through points: an independent monotone cubic Hermite over log frequency.
double ReferenceCurve(const std::vector<Point>& p, double x)
{
    // The points are copied into the knot type of the reference code, so the expected values do
    // not come from the correction code under test.
    std::vector<reference_curve::Knot> knots;
    for (const Point& point : p)
        knots.push_back({point.x, point.y});
    return reference_curve::Evaluate(knots, x);
}

// Runs the whole program on a temporary directory. A test arms the answer to a dialog first, then
// triggers the menu item; the trigger returns once the dialog has closed. The results are read
// from the global curves, the menu marks, the label and the files.
class CorrectionMenu : public ::testing::Test {
protected:
    // Must stay the first member: the initialisers of file, mic and spk below call Path, which
    // reads dir.
    QTemporaryDir dir;
    std::string file = Path("zvt14a.cfg");
    std::string mic = Path("mic.cor");  // three points with 6 dB at 1 kHz
    std::string spk = Path("spk.cor");  // two points: a straight line
    // The same numbers as the text SetUp writes to mic.cor. Change both together, or the reference
    // curve no longer belongs to the file.
    const std::vector<Point> micPoints{{100, 0}, {1000, 6}, {10000, 0}};
    // Matches spk.cor. Over log frequency this is 3 dB in three decades, 1 dB per decade: -1 dB at
    // 200 Hz, 0 dB at 2 kHz.
    const std::vector<Point> spkPoints{{20, -2}, {20000, 1}};
    std::unique_ptr<TMainForm> form;
    std::vector<QString> warnings;

    std::string Path(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }

    // The extensions are set afresh and cached profiles forgotten, so that settings from an
    // earlier test do not reach this one. Message texts are collected in warnings, which lets a
    // test compare them as a list or require that there were none.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file);
        SetMessageBoxHook([this](MessageKind, const QString&, const QString& text, int) { warnings.push_back(text); });
        WriteAll(mic, "100 0\n1000 6\n10000 0\n");
        WriteAll(spk, "20 -2\n20000 1\n");
    }
    // The program stops while the hook is still set, so messages at the close are collected too.
    // The hook holds a pointer to this fixture and has to go before the fixture does.
    void TearDown() override
    {
        Stop();
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
    }
    void Start(const std::string& config = std::string())
    {
        // Written even when config is empty, so a second Start in one test does not inherit what
        // the previous run stored at its close.
        WriteAll(file, config);
        form = StartProgram(file);
        ASSERT_TRUE(form);
        form->show();
        QApplication::processEvents();
    }
    // Ends the program as a user closing the window would. With form empty there is nothing to
    // close, so TearDown can call it whether or not the program is running.
    void Stop()
    {
        if (!form)
            return;
        // An editor with changed text asks whether to save when it closes, and no handler would be
        // waiting to answer. The last test leaves the text changed after its Cancel, so the mark
        // is cleared here first.
        if (KorEdit())
            KorEdit()->Memo1()->document()->setModified(false);
        form->close();
        EndProgram(std::move(form));
    }
    QAction* Item(const char* name) const { return form->MenuItem(QString::fromLatin1(name)); }
    // The text of the label coract: a single "." while no correction is active, otherwise the
    // notice in the language of the program.
    QString Coract() const { return form->findChild<QLabel*>(QStringLiteral("coract"))->text(); }
    // The open dialog will be answered with this name.
    static void Choose(const std::string& name)
    {
        // Call this before the menu item is triggered, since the trigger does not return while the
        // dialog is open. The name is captured by value because the handler runs after Choose has
        // returned.
        WhenShown<QFileDialog>([name](QFileDialog* d) { TypeFileName(d, QString::fromStdString(name)); });
    }
    // Folders are listed as well as files, because one of the stored "files" below is really a
    // directory.
    QStringList FilesInDir() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
};

// The menu items, curve and configuration keys of one correction, so that one loop can put input
// and output through the same steps.
struct CorrectionItems {
    const char* name;
    const char* open;
    const char* active;
    const char* edit;
    // Points at the program's own global curve, so a test sees at once what a menu item changed.
    ResponseCurve* curve;
    // Both keys carry their "=", so key plus value plus newline is a whole line of the
    // configuration, as in "INCOAKT=" + "TRUE\n".
    const char* nameKey;
    const char* activeKey;
};
const CorrectionItems BothCorrections[] = {
    {"input", "LadeEingangskorrekturdatei1", "Eingangskorrekturaktiv1", "EditEingangskorrekturdatei1",
     &inputCorrection, "INCONAME=", "INCOAKT="},
    {"output", "LadeAusgangskorrekturdatei1", "Ausgangskorrekturaktiv1", "EditAusgangskorrekturdatei1",
     &outputCorrection, "OUTCONAME=", "OUTCOAKT="},
};

TEST_F(CorrectionMenu, OpeningAFileSwitchesItOnTheSwitchNeedsAFileAndTheChoiceIsStored)
{
    for (const CorrectionItems& c : BothCorrections) {
        SCOPED_TRACE(c.name);
        Start();
        ResponseCurve& curve = *c.curve;
        // Without a file the switch stays off.
        Item(c.active)->trigger();
        // Triggering a checkable action flips its mark before the handler runs. An unchecked item
        // here means the program took the mark back.
        EXPECT_FALSE(curve.active);
        EXPECT_FALSE(Item(c.active)->isChecked());
        EXPECT_EQ(Coract(), QStringLiteral("."));

        Choose(mic);
        Item(c.open)->trigger();
        // The dialog object outlives its closing and keeps its settings, so they can be checked
        // after the trigger has returned.
        QFileDialog* dialog = form->OpenDialog();
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("cor"));
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Correction File (*.cor)")});
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(curve.pointCount, 3);
        EXPECT_EQ(curve.fileName, mic);
        EXPECT_TRUE(curve.active);
        EXPECT_TRUE(Item(c.active)->isChecked());
        // Both items are compared with their own curve, whichever one this round loads, so a
        // mix-up of input and output would show.
        EXPECT_EQ(Item("Eingangskorrekturaktiv1")->isChecked(), inputCorrection.active);
        EXPECT_EQ(Item("Ausgangskorrekturaktiv1")->isChecked(), outputCorrection.active);
        EXPECT_EQ(Coract(), QStringLiteral("Korrektur aktiv"));

        // Off and on again without a dialog: switching off keeps the loaded points, so the curve
        // can come back without its file being chosen again.
        Item(c.active)->trigger();
        EXPECT_FALSE(curve.active);
        EXPECT_FALSE(Item(c.active)->isChecked());
        EXPECT_EQ(Coract(), QStringLiteral("."));
        Item(c.active)->trigger();
        EXPECT_TRUE(curve.active);
        EXPECT_TRUE(Item(c.active)->isChecked());
        // The label changes with the language at once, without another switch of the correction.
        // The next round starts from an empty configuration and so expects German again.
        form->deutschEnglish1Click();
        EXPECT_EQ(Coract(), QStringLiteral("Correction active"));

        // A cancelled dialog changes nothing.
        WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
        Item(c.open)->trigger();
        EXPECT_EQ(curve.pointCount, 3);
        EXPECT_TRUE(Item(c.active)->isChecked());

        // The program has to end before the file is read, because the choice is looked for in what
        // is stored at the close.
        Stop();
        const std::string saved = ReadAll(file);
        // The newline in the search text makes sure the stored path ends there and is not merely
        // the beginning of a longer one.
        EXPECT_NE(saved.find(c.nameKey + mic + "\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find(std::string(c.activeKey) + "TRUE\n"), std::string::npos) << saved;
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(CorrectionMenu, ANewNameIsCreatedOnlyWhenTheUserSaysSo)
{
    Start();
    const std::string typed = Path("new");  // the dialog adds ".cor"
    const std::string created = typed + ".cor";
    QString prompt;
    // No: back in the dialog, which is then cancelled.
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        // Armed before the name is typed: accepting a name that does not exist brings up the
        // prompt while the file dialog's handler is still running. The captured locals stay valid,
        // since the trigger below returns only after the dialogs are done.
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            prompt = box->text();
            EXPECT_EQ(box->objectName(), QStringLiteral("CreatePrompt"));
            // Armed before No is pressed, because that answer leads back to the file dialog, which
            // would otherwise wait for input.
            WhenShown<QFileDialog>([](QFileDialog* again) { again->reject(); });
            Press(box, QMessageBox::No);
        });
        TypeFileName(d, QString::fromStdString(typed));
    });
    Item("LadeEingangskorrekturdatei1")->trigger();
    // The prompt names the file with its suffix, "new.cor" for the typed "new", so the user sees
    // the name that would be created.
    EXPECT_EQ(prompt, QString::fromStdString(created) + QStringLiteral("\nDiese Datei existiert nicht.\nSoll sie erstellt werden?"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(created)));
    EXPECT_EQ(inputCorrection.pointCount, 0);
    EXPECT_FALSE(Item("Eingangskorrekturaktiv1")->isChecked());

    // Yes: the file starts as one neutral point.
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        WhenShown<QMessageBox>([](QMessageBox* box) { Press(box, QMessageBox::Yes); });
        TypeFileName(d, QString::fromStdString(typed));
    });
    Item("LadeEingangskorrekturdatei1")->trigger();
    EXPECT_EQ(ReadAll(created), "1000 0\n");
    EXPECT_EQ(inputCorrection.fileName, created);
    // One point is enough to count as a loaded file, so the correction is switched on, unlike the
    // state after No with its 0 points.
    EXPECT_EQ(inputCorrection.pointCount, 1);
    EXPECT_TRUE(Item("Eingangskorrekturaktiv1")->isChecked());
    EXPECT_TRUE(warnings.empty());
}

TEST_F(CorrectionMenu, AFileTheReaderRejectsLeavesTheCorrectionOffAndUnchecked)
{
    Start();
    // A good file comes first, so that the rejected one has something to clear: the point count
    // must fall from 3 to 0.
    Choose(mic);
    Item("LadeEingangskorrekturdatei1")->trigger();
    ASSERT_TRUE(Item("Eingangskorrekturaktiv1")->isChecked());
    const struct {
        const char* name;
        std::string text;
        QString message;
    } cases[] = {
        {"a unit after the gain", "100 0\n1000 6 dB\n", "Zeilenfehler in Zeile 2"},
        {"a comma as decimal point", "1000 0,5\n", "Zeilenfehler in Zeile 1"},
        {"only empty lines", "\n  \n", "Keine Zeilen in Datei"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad = Path("bad.cor");
        WriteAll(bad, c.text);
        // Cleared before the bad file is opened, so the comparison below demands exactly one
        // message from this case.
        warnings.clear();
        Choose(bad);
        Item("LadeEingangskorrekturdatei1")->trigger();
        EXPECT_EQ(warnings, std::vector<QString>{c.message});
        EXPECT_EQ(inputCorrection.pointCount, 0);
        EXPECT_FALSE(inputCorrection.active);
        EXPECT_FALSE(Item("Eingangskorrekturaktiv1")->isChecked());
        EXPECT_EQ(Coract(), QStringLiteral("."));
        EXPECT_EQ(ReadAll(bad), c.text);
        // Back to a good file for the next case.
        Choose(mic);
        // Without this the next case would start with the correction already off, and its checks
        // for "off" would prove nothing.
        Item("LadeEingangskorrekturdatei1")->trigger();
    }
}

TEST_F(CorrectionMenu, EditAsksForAFileWhenThereIsNoneAndSavingDrawsTheNewCurve)
{
    Start();
    // Edit with no file loaded goes through the open dialog first. When that is cancelled the
    // editor stays hidden, although its object exists.
    WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
    Item("EditEingangskorrekturdatei1")->trigger();
    ASSERT_NE(KorEdit(), nullptr);
    EXPECT_FALSE(KorEdit()->isVisible());
    EXPECT_FALSE(Item("Eingangskorrekturaktiv1")->isChecked());

    Choose(mic);
    Item("EditEingangskorrekturdatei1")->trigger();
    TKorEdit* editor = KorEdit();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->targetCurve(), &inputCorrection);
    EXPECT_EQ(editor->Memo1()->toPlainText(), QStringLiteral("100 0\n1000 6\n10000 0\n"));
    EXPECT_TRUE(Item("Eingangskorrekturaktiv1")->isChecked());
    EXPECT_EQ(Coract(), QStringLiteral("Korrektur aktiv"));

    // The gain at 1 kHz becomes 3 dB; the saved file is read back and drawn.
    editor->Memo1()->selectAll();
    // Inserting over the selection replaces the text as typing would and marks the document as
    // modified; setPlainText would clear that mark.
    editor->Memo1()->insertPlainText(QStringLiteral("100 0\n1000 3\n10000 0\n"));
    editor->findChild<QAction*>(QStringLiteral("test"))->trigger();
    EXPECT_EQ(ReadAll(mic), "100 0\n1000 3\n10000 0\n");
    TDiagramm* d = Diagramm();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->StatusText(), QString::fromStdString("Korrektur Kurve von " + mic));
    const std::vector<Point> edited{{100, 0}, {1000, 3}, {10000, 0}};
    // The curve arrays are used from index 1 to 1000. Steps of 37 give 28 samples and hit both
    // ends, as 1 + 27 * 37 = 1000.
    for (int i = 1; i <= 1000; i += 37)
        EXPECT_NEAR(d->Curve1()[i], ReferenceCurve(edited, d->XValues()[i]), 1e-3) << i;

    // The editor switched the curve on: the switch of the other correction is untouched.
    Item("Eingangskorrekturaktiv1")->trigger();
    EXPECT_FALSE(inputCorrection.active);
    // Opening the editor for a correction that is loaded but off switches it on again, without
    // asking for a file.
    Item("EditEingangskorrekturdatei1")->trigger();
    EXPECT_TRUE(inputCorrection.active);
    EXPECT_TRUE(Item("Eingangskorrekturaktiv1")->isChecked());
    EXPECT_FALSE(Item("Ausgangskorrekturaktiv1")->isChecked());
    EXPECT_TRUE(warnings.empty());
}

TEST_F(CorrectionMenu, TestDrawingShowsEachActiveCorrectionAsItsCurve)
{
    Start("[MAIN]\nINCONAME=" + mic + "\nINCOAKT=TRUE\nOUTCONAME=" + spk + "\nOUTCOAKT=TRUE\n");
    TDiagramm* d = Diagramm();
    ASSERT_NE(d, nullptr);
    // The status text lists the files of the active corrections, with " & " placed before the
    // output name. With the output alone nothing stands in front of it, hence the two spaces in
    // the second case.
    const struct {
        const char* name;
        bool input, output;
        std::string status;
    } cases[] = {
        {"both on", true, true, "Korrektur Kurve von " + mic + " & " + spk},
        {"output only", false, true, "Korrektur Kurve von  & " + spk},
        {"input only", true, false, "Korrektur Kurve von " + mic},
        {"neither", false, false, "Korrektur Kurve von "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags are set directly, past the menu, so the drawing has to read them at the moment
        // of the trigger. The label is brought up to date by the same trigger, as the check at the
        // end of the loop shows.
        inputCorrection.active = c.input;
        outputCorrection.active = c.output;
        Item("Testekorrekturdatei1")->trigger();
        EXPECT_EQ(d->StatusText(), QString::fromStdString(c.status));
        EXPECT_EQ(d->GetPointCount(), 1000);
        // Both curves are shown even when a correction is off; that one is then drawn as a flat
        // line at 0 dB.
        EXPECT_TRUE(d->Options().ShowCurve1);
        EXPECT_TRUE(d->Options().ShowCurve2);
        EXPECT_TRUE(d->isVisible());
        float yMin, yMax, y2Min, y2Max;
        d->GetYRange(yMin, yMax);
        d->GetY2Range(y2Min, y2Max);
        // The second axis takes the range of the first, so equal gains of the two curves lie at
        // the same height.
        EXPECT_EQ(y2Min, yMin);
        EXPECT_EQ(y2Max, yMax);
        for (int i = 1; i <= 1000; ++i) {
            const double f = d->XValues()[i];
            // The grid divides 1 Hz to 28 kHz into 1000 equal ratios. Index 1 is already one step
            // above 1 Hz, 28000^(1/1000) = 1.0103, and index 1000 is the upper end.
            ASSERT_EQ(d->XValues()[i], LogStepFrequency(1, 28000, 1000, i)) << i;
            ASSERT_NEAR(d->Curve1()[i], c.input ? ReferenceCurve(micPoints, f) : 0.0, 1e-3) << i << " at " << f;
            ASSERT_NEAR(d->Curve2()[i], c.output ? ReferenceCurve(spkPoints, f) : 0.0, 1e-4) << i << " at " << f;
        }
        EXPECT_NEAR(d->XValues()[1], 1.0103, 1e-4);
        EXPECT_FLOAT_EQ(d->XValues()[1000], 28000.0f);
        EXPECT_EQ(Coract(), c.input || c.output ? QStringLiteral("Korrektur aktiv") : QStringLiteral("."));
    }
    // Past the last point the curve goes on as a straight line over log frequency with its end
    // slope, 12 dB per decade down (the one-sided tangent (3 * 6 - 6) / 2 dB per decade beside the
    // maximum): -12 * log10(2.8) at 28 kHz; it is not held at the last point's 0 dB.
    inputCorrection.active = true;
    // The last case left both corrections off, so the input is switched on again for this drawing
    // while the output stays flat.
    Item("Testekorrekturdatei1")->trigger();
    // About -5.37 dB.
    EXPECT_NEAR(d->Curve1()[1000], -12.0 * std::log10(2.8), 1e-3);
    EXPECT_NEAR(d->Curve1()[1], 12.0 * std::log10(d->XValues()[1] / 100.0), 1e-3);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(CorrectionMenu, TestDrawingKeepsTheDiagramsRangesAndGivesAnUnsetDiagramSome)
{
    Start("[MAIN]\nINCONAME=" + mic + "\nINCOAKT=TRUE\n");
    TDiagramm* d = Diagramm();
    ASSERT_NE(d, nullptr);
    // No measurement has set the diagram up yet.
    int xMin = 0, xMax = 0;
    float yMin = 0, yMax = 0;
    // Puts the diagram in the unset state, in which the test drawing has to choose ranges by
    // itself.
    d->ResetRanges();
    Item("Testekorrekturdatei1")->trigger();
    d->GetXRange(xMin, xMax);
    d->GetYRange(yMin, yMax);
    EXPECT_EQ(xMin, 10);
    EXPECT_EQ(xMax, 28000);
    // The curve runs from 12 * log10(1.01 / 100) = -23.9 dB at 1 Hz (the first point's tangent,
    // 12 dB per decade, going on below 100 Hz) to 6 dB at 1 kHz: the range holds it in 5 dB steps,
    // and at least 10 dB either way.
    EXPECT_EQ(yMin, -25.0f);
    // The peak of 6 dB goes up to the next multiple of 5, which is also the least upper limit of
    // 10 dB.
    EXPECT_EQ(yMax, 10.0f);

    // Ranges a measurement or the user set stay.
    d->SetXRange(20, 20000);
    // An upper limit of 5 dB cuts off the 6 dB peak on purpose: a drawing that fitted the range
    // again would change it and fail here.
    d->SetYRange(-30.0f, 5.0f);
    Item("Testekorrekturdatei1")->trigger();
    d->GetXRange(xMin, xMax);
    d->GetYRange(yMin, yMax);
    EXPECT_EQ(xMin, 20);
    EXPECT_EQ(xMax, 20000);
    EXPECT_EQ(yMin, -30.0f);
    EXPECT_EQ(yMax, 5.0f);
}

TEST_F(CorrectionMenu, StoredFilesThatCannotBeReadKeepTheirSwitchAndAreNotTouched)
{
    const std::string bad = Path("bad.cor");
    const std::string folder = Path("folder.cor");
    // Each case makes its own unreadable entry just before the program starts. bad.cor from the
    // first case is still there in the second, which is why the directory is listed anew each
    // time.
    const struct {
        const char* name;
        std::function<void()> make;
        std::string path;
        QString message;
    } cases[] = {
        {"a bad line", [&] { WriteAll(bad, "1000 0 dB\n"); }, bad, "Zeilenfehler in Zeile 1"},
        {"a folder", [&] { QDir().mkdir(QString::fromStdString(folder)); }, folder,
         QString::fromStdString("Fehler beim Lesen von : " + folder)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        // The configuration has to exist before the listing. Start would otherwise create it
        // afterwards, and the lists before and after would differ for that reason alone.
        WriteAll(file, std::string());
        const QStringList before = FilesInDir();
        warnings.clear();
        Start("[MAIN]\nINCONAME=" + c.path + "\nINCOAKT=TRUE\n");
        EXPECT_EQ(warnings, std::vector<QString>{c.message});
        EXPECT_EQ(inputCorrection.pointCount, 0);
        // The stored switch stands (an empty curve corrects nothing) until the file is mended.
        EXPECT_TRUE(inputCorrection.active);
        EXPECT_TRUE(Item("Eingangskorrekturaktiv1")->isChecked());
        // With no points the level comes back as it went in, -20, although the switch is on.
        EXPECT_EQ(ApplyResponseCurve(inputCorrection, 1, 1000, -20), -20);
        Stop();
        EXPECT_EQ(FilesInDir(), before);
        // The path is still stored after the failed read, so a mended file is found again at the
        // next start.
        EXPECT_NE(ReadAll(file).find("INCONAME=" + c.path + "\n"), std::string::npos);
    }
    EXPECT_EQ(ReadAll(bad), "1000 0 dB\n");
}

TEST_F(CorrectionMenu, EditorSpeaksTheLanguageAndF1OpensItsTopicInThatBook)
{
    Start("[MAIN]\nSPRACHE=E\n");
    TKorEdit* editor = KorEdit();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Editor correction file"));
    Choose(mic);
    Item("EditEingangskorrekturdatei1")->trigger();
    ASSERT_TRUE(editor->isVisible());
    auto* help = editor->findChild<QAction*>(QStringLiteral("HelpItem"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
    // Triggering the action does not depend on which window is active, as a real key press would;
    // the shortcut itself is checked above.
    help->trigger();
    EXPECT_EQ(TheHelpViewer()->CurrentPage(), QStringLiteral("qrc:/help/en/CorrectionEditor.html"));

    // German, and the save question's Help button.
    form->deutschEnglish1Click();
    // This changes the text, so closing the editor below brings up the save question.
    editor->Memo1()->insertPlainText(QStringLiteral("50 1\n"));
    WhenShown<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->text(), QStringLiteral("Korrekturwerte wurden ver\u00e4ndert ! Speichern ?"));
        // Help leaves the question open; it is then answered.
        WhenShown<QMessageBox>([](QMessageBox* again) { Press(again, QMessageBox::Cancel); });
        // The handler for the repeated question is already armed, as Help does not end it. Cancel
        // then keeps the editor open, which is checked after close returns.
        Press(box, QMessageBox::Help);
    });
    editor->close();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(TheHelpViewer()->CurrentPage(), QStringLiteral("qrc:/help/de/CorrectionEditor.html"));
    EXPECT_FALSE(TheHelpViewer()->Browser()->toPlainText().isEmpty());
    TheHelpViewer()->hide();
}

}  // namespace
