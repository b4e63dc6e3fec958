// The main window: start-up, texts in both languages, tab routing, messages, shutdown.
#include "app/extensions.h"
#include "app/language.h"
#include "app/main_form.h"
#include "app/program.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/profile.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include "test_files.h"

#include <fstream>

namespace {

// Replaces the program's extension points with callbacks that log their names in calls, so the
// tests can compare the order in which the main window invokes them. Message boxes are caught by a
// hook and collected in boxes instead of being shown. Extension points, language slots, cached
// profiles and the hook are global state, so SetUp resets them before each test, and every test
// has its own settings file in a temporary directory.
class MainFormTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from dir, so it must be declared after it: members are initialised in declaration
    // order.
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    std::vector<std::string> calls;
    std::vector<QString> boxes;

    void SetUp() override
    {
        PrepareApplication();
        Extensions() = MainFormExtensions();
        // Tests join callbacks that capture their own local variables. Emptying every slot keeps a
        // later form from calling them.
        for (int i = 0; i < static_cast<int>(LanguageSlot::Count); ++i)
            LeaveLanguage(static_cast<LanguageSlot>(i));
        ForgetCachedProfiles();
        // Each box is stored as its text followed by the help context, for example "... #17", so
        // one comparison covers both.
        SetMessageBoxHook([this](MessageKind, const QString&, const QString& text, int context) {
            boxes.push_back(text + QStringLiteral(" #%1").arg(context));
        });
        auto& e = Extensions();
        // The returned callback copies the name pointer and the fixture pointer. It therefore
        // outlives this helper, but needs a name with static lifetime, such as a string literal.
        auto record = [this](const char* name) { return [this, name] { calls.emplace_back(name); }; };
        e.SpectrumTabEnter = record("SpectrumTabEnter");
        e.SpectrumTabLeave = record("SpectrumTabLeave");
        e.EnterSweepTab = record("EnterSweepTab");
        e.LeaveSweepTab = record("LeaveSweepTab");
        e.ScopeTabEnter = record("ScopeTabEnter");
        e.ScopeTabLeave = record("ScopeTabLeave");
        e.STOPbutClick = record("STOPbutClick");
        e.StopButtonClick = record("StopButtonClick");
        e.StopOrun = record("StopOrun");
        e.StartOrun = record("StartOrun");
        e.StopSoundSystem = record("StopSoundSystem");
        e.ClearCorrectionCurves = record("ClearCorrectionCurves");
    }
    void TearDown() override
    {
        // The hook and the callbacks hold a pointer to this fixture, so both are dropped before it
        // is destroyed.
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
    }
    // Tests write the settings before they construct the form that is to read them.
    void Write(const std::string& text) { WriteAll(file, text); }
    QString MenuText(TMainForm& f, const char* name) { return f.MenuItem(QString::fromLatin1(name))->text(); }
};

TEST_F(MainFormTest, StartsGermanWithCaptionTabsAndTheWholeMenu)
{
    TMainForm form(file);
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Zorvatone V 1.4"));
    ASSERT_EQ(form.PageControl1()->count(), 3);
    EXPECT_EQ(form.PageControl1()->tabText(0), QStringLiteral("Spektrumanalyser"));
    EXPECT_EQ(form.PageControl1()->tabText(1), QStringLiteral("Frequenzgenerator"));
    EXPECT_EQ(form.PageControl1()->tabText(2), QStringLiteral("Oszilloskop"));
    EXPECT_EQ(form.PageControl1()->currentIndex(), 0);
    for (const char* name :
         {"SpeichernalsText1", "FilePrintItem", "FilePrintSetupItem", "FileExitItem", "Kommentar1",
          "EditCopyItem", "THDN1", "Noise1", "Parameter1", "dbFS1", "dbV1", "dbu1", "dbm1",
          "LadeEingangskorrekturdatei1", "Eingangskorrekturaktiv1", "EditEingangskorrekturdatei1",
          "LadeAusgangskorrekturdatei1", "Ausgangskorrekturaktiv1", "EditAusgangskorrekturdatei1",
          "Testekorrekturdatei1", "deutschEnglish1", "Eichen1", "ShowFeaturelist1", "N11", "N21", "N31",
          "AudioInParameter1", "DCOffset1", "N12", "N22", "N32", "AudioOutParameter1", "Mix01", "Mix151",
          "Reset1", "HelpContentsItem", "HelpAboutItem"})
        EXPECT_NE(form.MenuItem(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(MenuText(form, "MEinstellung"), QStringLiteral("&Einstellungen"));
    EXPECT_EQ(MenuText(form, "HelpContentsItem"), QStringLiteral("&Inhalt"));
    EXPECT_EQ(form.MenuItem(QStringLiteral("HelpContentsItem"))->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(form.MenuItem(QStringLiteral("EditCopyItem"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
    EXPECT_TRUE(form.MenuItem(QStringLiteral("MKorrektur"))->isVisible());
    EXPECT_TRUE(form.MenuItem(QStringLiteral("deutschEnglish1"))->isVisible());
    EXPECT_EQ(form.MenuItem(QStringLiteral("Mix01"))->text(), QStringLiteral("Mix0"));
    EXPECT_EQ(form.MessageText("HelpFile"), QStringLiteral("zvt14ad.hlp"));
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("coract"))->text(), QStringLiteral("."));
    // Entering the first tab happened on show.
    EXPECT_EQ(calls, (std::vector<std::string>{"ClearCorrectionCurves", "SpectrumTabEnter"}));
    // The form may be enlarged only up to these limits, so its maximum size is checked, not its
    // current one.
    EXPECT_LE(form.maximumWidth(), 700);
    EXPECT_LE(form.maximumHeight(), 309);
}

TEST_F(MainFormTest, StoredEnglishAppliesAndToggleSwitchesEveryTextAtOnce)
{
    Write("[MAIN]\nSPRACHE=E\n");
    std::string order;
    // Each callback appends its own letter and the language it receives. They join in the order W,
    // F, D, but the expected text has F, D, W, so the slot and not the time of joining decides the
    // order.
    JoinLanguage(LanguageSlot::Wavegen, [&order](char l) { order += std::string("W") + l; });
    JoinLanguage(LanguageSlot::FeatDlg, [&order](char l) { order += std::string("F") + l; });
    JoinLanguage(LanguageSlot::Diagramm, [&order](char l) { order += std::string("D") + l; });
    {
        TMainForm form(file);
        form.show();
        // Joining itself calls nothing. Starting the form notifies each slot exactly once with E.
        EXPECT_EQ(order, "FEDEWE");
        EXPECT_EQ(form.PageControl1()->tabText(0), QStringLiteral("Spectrumanalyzer"));
        EXPECT_EQ(MenuText(form, "MDatei"), QStringLiteral("&File"));
        EXPECT_EQ(MenuText(form, "HelpContentsItem"), QStringLiteral("&Contens"));
        EXPECT_EQ(MenuText(form, "Kommentar1"), QStringLiteral("&Remark"));
        EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("Button1"))->text(), QStringLiteral("back"));
        EXPECT_EQ(form.MessageText("NotCreated"), QStringLiteral(" could not created"));
        EXPECT_EQ(form.SaveDialog()->windowTitle(), QStringLiteral("Diagram values as text file"));
        form.MenuItem(QStringLiteral("deutschEnglish1"))->trigger();
        EXPECT_EQ(form.Language(), 'D');
        EXPECT_EQ(form.PageControl1()->tabText(2), QStringLiteral("Oszilloskop"));
        EXPECT_EQ(MenuText(form, "MEinstellung"), QStringLiteral("&Einstellungen"));
        EXPECT_EQ(MenuText(form, "Eichen1"), QStringLiteral("&Kalibrierung"));
        EXPECT_EQ(form.MessageText("HelpFile"), QStringLiteral("zvt14ad.hlp"));
        // The toggle adds FD, DD and WD: each slot is told D once, in the same order as at the
        // start.
        EXPECT_EQ(order, "FEDEWEFDDDWD");
        // Design-only captions stay in both languages.
        EXPECT_EQ(MenuText(form, "Reset1"), QStringLiteral("&Reset Soundsystem"));
        // Closing saves the settings. The form is also destroyed at the end of this block before
        // the file is read.
        form.close();
    }
    EXPECT_NE(ReadAll(file).find("SPRACHE=D\n"), std::string::npos);
}

TEST_F(MainFormTest, LanguageItemShowsItsPictureAfterEverySwitch)
{
    TMainForm form(file);
    form.show();
    QMenu* options = form.Menu(QStringLiteral("MEinstellung"));
    auto pictureShown = [options] {
        // popup() returns at once, unlike exec(), so the open menu can be inspected here after its
        // events are processed.
        options->popup(QPoint(0, 0));
        QApplication::processEvents();
        bool found = false;
        // Only a visible label counts, so one left hidden in the menu by an earlier switch would
        // not pass. The picture is recognised by its size of 50 x 14.
        for (QLabel* label : options->findChildren<QLabel*>())
            if (label->isVisible() && label->pixmap().size() == QSize(50, 14))
                found = true;
        options->hide();
        return found;
    };
    EXPECT_TRUE(pictureShown());
    // From German, three toggles give E, D, E, so the last language is English.
    for (int i = 0; i < 3; ++i) {
        form.MenuItem(QStringLiteral("deutschEnglish1"))->trigger();
        EXPECT_TRUE(pictureShown()) << i;
    }
    EXPECT_EQ(form.Language(), 'E');
}

TEST_F(MainFormTest, UnknownLetterKeepsDesignTextsAndFirstToggleSelectsGerman)
{
    // X is neither D nor E. The letter is kept and the menu stays with its design captions, but
    // the message texts remain empty because no language has filled them.
    Write("[MAIN]\nSPRACHE=X\n");
    TMainForm form(file);
    form.show();
    EXPECT_EQ(form.Language(), 'X');
    EXPECT_EQ(MenuText(form, "MDatei"), QStringLiteral("&Datei"));
    EXPECT_TRUE(form.MessageText("NotCreated").isEmpty());
    // The toggle turns E into D and D into E. From an unknown letter it goes to D, which also
    // fills the message texts.
    form.deutschEnglish1Click();
    EXPECT_EQ(form.Language(), 'D');
    EXPECT_EQ(form.MessageText("NotCreated"), QStringLiteral(" konnte nicht erzeugt werden"));
}

TEST_F(MainFormTest, TabChangeLeavesBeforeItEnters)
{
    TMainForm form(file);
    form.show();
    // Drops the entries made while the form was built and shown, so only the two tab changes
    // remain.
    calls.clear();
    unsigned cursorClears = 0;
    Extensions().ClearCursor = [&cursorClears](bool) { ++cursorClears; };
    // Going from 0 to 2 leaves the spectrum tab and enters the scope tab. Going on to 1 leaves the
    // scope tab and enters the sweep tab. The cursor is cleared once per change.
    form.PageControl1()->setCurrentIndex(2);
    form.PageControl1()->setCurrentIndex(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"SpectrumTabLeave", "ScopeTabEnter", "ScopeTabLeave",
                                               "EnterSweepTab"}));
    EXPECT_EQ(cursorClears, 2u);
}

TEST_F(MainFormTest, StopAllAndCalibratedMessagesAreHandledBeforeTheSenderGoesOn)
{
    TMainForm form(file);
    calls.clear();
    // sendMessage returns after the handler has run, so the calls can be checked without pumping
    // messages.
    EXPECT_TRUE(sendMessage(&form, UM_STOPALL));
    EXPECT_EQ(calls, (std::vector<std::string>{"STOPbutClick", "StopButtonClick", "StopOrun"}));

    calls.clear();
    // With a refused calibration only the restart may happen. No settings file was written
    // beforehand, so its absence afterwards proves that nothing was saved.
    Extensions().AcceptCalibration = [] { return CalibrationResult{false, 0, 0, 0}; };
    sendMessage(&form, UM_CALIBRATED);
    EXPECT_EQ(calls, (std::vector<std::string>{"StartOrun"}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));

    calls.clear();
    // The input volume at the moment of calibration is stored with it: 64 must come back as
    // InLev4Cal.
    form.Settings().volumes.FGINVOLUME = 64;
    // An accepted result sets the input and output full scale from the same value, 775, and is
    // saved at once. The file holds one decimal for INPUT and four for PEGOFS, so 3.5 is written
    // as 3.5000.
    Extensions().AcceptCalibration = [] { return CalibrationResult{true, 775.0f, 8.685889f, 3.5f}; };
    sendMessage(&form, UM_CALIBRATED);
    EXPECT_EQ(calls, (std::vector<std::string>{"StartOrun"}));
    EXPECT_FLOAT_EQ(form.Settings().calibration.InputFullScaleMv, 775.0f);
    EXPECT_FLOAT_EQ(form.Settings().calibration.OutputFullScaleMv, 775.0f);
    EXPECT_EQ(form.Settings().calibration.InLev4Cal, 64);
    const std::string saved = ReadAll(file);
    EXPECT_NE(saved.find("INPUT=775.0\n"), std::string::npos);
    EXPECT_NE(saved.find("InLev4Cal=64\n"), std::string::npos);
    EXPECT_NE(saved.find("PEGOFS=3.5000\n"), std::string::npos);
}

TEST_F(MainFormTest, PostedMeasurementMessagesReachTheirSteps)
{
    TMainForm form(file);
    std::string got;
    Extensions().SpectrumNext = [&got] { got += "S"; };
    Extensions().ScopeNext = [&got] { got += "O"; };
    Extensions().SweepNext = [&got] { got += "W"; };
    postMessage(&form, UM_SPECTRUMNEXT);
    postMessage(&form, UM_SWEEPNEXT);
    postMessage(&form, UM_SCOPENEXT);
    // Posting only queues the messages. Nothing may run until PumpMessages, which then delivers
    // them in the order they were posted: S, W, O.
    EXPECT_EQ(got, "");
    PumpMessages();
    EXPECT_EQ(got, "SWO");
}

TEST_F(MainFormTest, CloseLeavesAllTabsStopsSoundSavesAndReleases)
{
    // A section the program does not own and a key it does. Saving must keep both where they are.
    Write("[Mine]\nkeep=1\n[MAIN]\nINDEV=1\n");
    {
        TMainForm form(file);
        form.show();
        calls.clear();
        form.close();
        // Only the first tab is active, yet all three leave steps run. The sound system stops
        // after them, and the correction curves are cleared last.
        EXPECT_EQ(calls, (std::vector<std::string>{"SpectrumTabLeave", "LeaveSweepTab", "ScopeTabLeave",
                                                   "StopSoundSystem", "ClearCorrectionCurves"}));
    }
    const std::string saved = ReadAll(file);
    // Searching backwards from position 0 can match only at the start, so the file must still
    // begin with exactly the original text. New keys may only follow it.
    EXPECT_EQ(saved.rfind("[Mine]\nkeep=1\n[MAIN]\nINDEV=1\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("PEGFAK=8.7220\n"), std::string::npos);
    EXPECT_NE(saved.find("DIAYMIN=-110\n"), std::string::npos);
}

TEST_F(MainFormTest, SoundStartFailureShowsTheGermanMessageWithHelpAndEnds)
{
    Write("[MAIN]\nSPRACHE=E\n");
    // A result other than 0 stands for a failed start. The form keeps it as StartupError and asks
    // SoundErrorText for the wording in brackets.
    Extensions().StartSoundSystem = [] { return 3; };
    Extensions().SoundErrorText = [](int code) { return "code " + std::to_string(code); };
    TMainForm form(file);
    EXPECT_EQ(form.StartupError(), 3);
    ASSERT_EQ(boxes.size(), 1u);
    // The box appears during construction and in German although the file selects English. The
    // literal is split after \x96 because the following letters ff are hex digits and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(boxes[0], QString::fromUtf8("Problem beim \xC3\x96" "ffnen des Sounddevice ! Programm stopped (code 3) #17"));
}

TEST_F(MainFormTest, StoredDiagramSizeIsClampedWhenShown)
{
    // Width is limited to 180 to 1024 and height to 140 to 768, each on its own: 2000 x 50 becomes
    // 1024 x 140. An empty file gives the default of 450 x 320.
    struct Case {
        const char* file;
        int width, height;
    } cases[] = {
        {"[DIAGRAMM]\nWIDTH=2000\nHEIGHT=50\n", 1024, 140},
        {"[DIAGRAMM]\nWIDTH=100\nHEIGHT=5000\n", 180, 768},
        {"", 450, 320},
    };
    for (const Case& c : cases) {
        Write(c.file);
        int w = 0, h = 0;
        // Set before the form is built. It captures this round's w and h, so each round installs a
        // new one.
        Extensions().ApplyDiagramGeometry = [&w, &h](int width, int height, int, int) {
            w = width;
            h = height;
        };
        TMainForm form(file);
        form.show();
        EXPECT_EQ(w, c.width) << c.file;
        EXPECT_EQ(h, c.height) << c.file;
    }
}

TEST_F(MainFormTest, MovingTheWindowMovesTheGeneratorWindow)
{
    TMainForm form(file);
    form.show();
    std::vector<std::pair<QPoint, bool>> docks;
    // Installed after show(), so the first recorded entry comes from FormActivate and not from
    // showing the window.
    Extensions().FollowDockPosition = [&docks](QPoint p, bool force) { docks.emplace_back(p, force); };
    form.FormActivate();
    form.move(form.pos() + QPoint(30, 10));
    QApplication::processEvents();
    sendMessage(&form, WM_MOVING);
    // The move may produce further entries of its own, so only a minimum is required and the first
    // and last are examined. Activation docks by force; a moving window does not.
    ASSERT_GE(docks.size(), 2u);
    EXPECT_TRUE(docks.front().second);
    EXPECT_FALSE(docks.back().second);
    EXPECT_EQ(docks.back().first, form.Generator()->mapToGlobal(form.Generator()->contentsRect().topLeft()));
}

TEST_F(MainFormTest, ResetStopsEverythingThenRestartsTheSoundSystem)
{
    TMainForm form(file);
    calls.clear();
    Extensions().GstopClick = [this] { calls.emplace_back("GstopClick"); };
    // Set after construction, so only the restart by the menu item is recorded. It returns an
    // error code on purpose of the check below: unlike at start-up, no message box may follow.
    Extensions().StartSoundSystem = [this] {
        calls.emplace_back("StartSoundSystem");
        return 5;
    };
    // Here the scope is stopped first, whereas UM_STOPALL stops it last. The generator must be
    // stopped before the sound system goes down.
    form.MenuItem(QStringLiteral("Reset1"))->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"StopOrun", "STOPbutClick", "StopButtonClick", "GstopClick",
                                               "StopSoundSystem", "StartSoundSystem"}));
    EXPECT_TRUE(boxes.empty());  // the start's result is not shown
}

TEST_F(MainFormTest, HelpOpensTheBookOfTheLanguage)
{
    TMainForm form(file);
    form.show();
    form.MenuItem(QStringLiteral("HelpContentsItem"))->trigger();
    EXPECT_EQ(TheHelpViewer()->CurrentPage(), QStringLiteral("qrc:/help/de/index.html"));
    EXPECT_TRUE(TheHelpViewer()->isVisible());
    EXPECT_FALSE(TheHelpViewer()->Browser()->toPlainText().isEmpty());
    // Switching the language alone is not what is checked here: the contents are requested again
    // and must then come from the English book.
    form.deutschEnglish1Click();
    form.HelpContents();
    EXPECT_EQ(TheHelpViewer()->CurrentPage(), QStringLiteral("qrc:/help/en/index.html"));
    // Each of these contexts must have a page of its own, since a missing one would fall back to
    // the contents page.
    for (int context : {2, 3, 6, 9, 10, 11, 14, 15, 16, 17, 19}) {
        ShowHelpContext(context);
        EXPECT_EQ(TheHelpViewer()->CurrentPage(), QStringLiteral("qrc:/help/en/context-%1.html").arg(context));
    }
    ShowHelpTopic(QStringLiteral("DCMOffset"));
    EXPECT_EQ(TheHelpViewer()->CurrentPage(), QStringLiteral("qrc:/help/en/DCMOffset.html"));
    ShowHelpContext(999);  // no page: the contents
    EXPECT_EQ(TheHelpViewer()->CurrentPage(), QStringLiteral("qrc:/help/en/index.html"));
    TheHelpViewer()->hide();
}

TEST_F(MainFormTest, AboutBoxShowsNameAndVersion)
{
    TMainForm form(file);
    form.show();
    QString version;
    // Scheduled before the item is triggered, because the about box blocks there until it is
    // closed. The timer fires inside the box's event loop, reads the version and accepts the
    // dialog, which lets trigger() return.
    QTimer::singleShot(0, [&version] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("AboutBox") && w->isVisible()) {
                version = w->findChild<QLabel*>(QStringLiteral("Version"))->text();
                static_cast<QDialog*>(w)->accept();
            }
    });
    form.MenuItem(QStringLiteral("HelpAboutItem"))->trigger();
    EXPECT_EQ(version, QStringLiteral("Version 1.4a   2/97 - 4/99"));
}

TEST_F(MainFormTest, EmptyExtensionPointsAreListed)
{
    // SetUp has already filled some points, so all are emptied again first.
    Extensions() = MainFormExtensions();
    const QStringList empty = EmptyExtensionPoints();
    EXPECT_TRUE(empty.contains(QStringLiteral("SpectrumTabEnter")));
    Extensions().SpectrumTabEnter = [] {};
    EXPECT_FALSE(EmptyExtensionPoints().contains(QStringLiteral("SpectrumTabEnter")));
    // An empty point can still be called. This one then answers -1 instead of throwing as an empty
    // std::function would.
    EXPECT_EQ(Extensions().FindLineInSource(), -1);  // the fallback of an empty point
}

}  // namespace
