// The "&Analyse" menu joined to the main window: check marks from the stored flags, the two
// readout switches, the dialog opened by "&Parameter", its help topic from the Help button and
// F1 in both languages, its texts switched with the main window's, its section written at the
// end, and a picture of it in both languages.
#include "analysis/analysis_dialog.h"
#include "analysis/thdn.h"
#include "app/extensions.h"
#include "app/language.h"
#include "app/main_form.h"
#include "app/program.h"
#include "app/wiring.h"
#include "diagram/diagram_window.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/profile.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include "test_files.h"

#include <memory>

namespace {

class AnalysisMenu : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TDiagramm> diagram;

    void SetUp() override
    {
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetMessageBoxHook([](MessageKind, const QString&, const QString& text, int) {
            ADD_FAILURE() << "unexpected message box: " << text.toStdString();
        });
        Analysis() = AnalysisSettings();
        WireAnalysis();
    }
    void TearDown() override
    {
        Finish();
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
        Analysis() = AnalysisSettings();
        SelectWeighting("none");
        SetReadoutLanguage('D');
    }
    // The main window with a diagram and the analysis dialog, as the program starts them.
    void Start(const std::string& config = std::string())
    {
        if (!config.empty())
            WriteAll(file, config);
        form = std::make_unique<TMainForm>(file);
        diagram = std::make_unique<TDiagramm>(QDir(dir.path()).filePath("diagram.cfg").toStdString());
        SetDiagramm(diagram.get());
        Creators().TAnaly();
        ASSERT_NE(Analy(), nullptr);
    }
    void Finish()
    {
        if (Creators().DestroyTAnaly)
            Creators().DestroyTAnaly();
        SetDiagramm(nullptr);
        diagram.reset();
        form.reset();
    }
    QAction* Item(const char* name) { return form->MenuItem(QString::fromLatin1(name)); }
};

TEST_F(AnalysisMenu, ChecksShowTheStoredFlagsAndTheSwitchesExcludeEachOther)
{
    Start("[ANALYSE]\nTHDMESS=TRUE\nNOISEMESS=FALSE\n");
    EXPECT_TRUE(Item("THDN1")->isCheckable());
    EXPECT_TRUE(Item("THDN1")->isChecked());
    EXPECT_FALSE(Item("Noise1")->isChecked());
    EXPECT_EQ(Item("THDN1")->text(), "&THD+Noise");
    EXPECT_EQ(Item("Noise1")->text(), "&Level");
    EXPECT_EQ(Item("Parameter1")->text(), "&Parameter");

    struct Step {
        const char* item;
        bool thd, level;
    } steps[] = {
        {"Noise1", false, true},   // level on switches THD+N off
        {"THDN1", true, false},    // and the other way round
        {"THDN1", false, false},   // both may be off
        {"Noise1", false, true},
        {"Noise1", false, false},
        {"THDN1", true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.item);
        diagram->SetStatusText(QStringLiteral("THD+N:  LI 1001Hz -60.0dB"));
        Item(s.item)->trigger();
        EXPECT_EQ(Analysis().thdMeasurementOn, s.thd);
        EXPECT_EQ(Analysis().levelMeasurementOn, s.level);
        EXPECT_EQ(Item("THDN1")->isChecked(), s.thd);
        EXPECT_EQ(Item("Noise1")->isChecked(), s.level);
        EXPECT_EQ(diagram->StatusText(), QString());
    }
    // The flags go into the section when the dialog is destroyed at the end.
    Finish();
    EXPECT_EQ(Analy(), nullptr);
    EXPECT_NE(ReadAll(file).find("[ANALYSE]\nTHDMESS=TRUE\nNOISEMESS=FALSE\n"), std::string::npos) << ReadAll(file);
}

TEST_F(AnalysisMenu, ParameterOpensTheFilledDialogWithItsHelpInTheLanguageOfTheProgram)
{
    Start("[ANALYSE]\nFVON=30\nFBIS=12000\nFUNDLOW=0.1\nFILTER=A Weighting\n");
    struct Case {
        char letter;
        const char* title;
        const char* page;
        const char* heading;
    } cases[] = {
        {'D', "Analyse Dialog", "qrc:/help/de/context-19.html", "Pegel und THD+N"},
        {'E', "Analyze Dialog", "qrc:/help/en/context-19.html", "Level and THD+N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        form->SetLanguage(c.letter);
        TheHelpViewer()->hide();
        QString edit1, edit4, pageFromButton, pageFromKey, title;
        QTimer::singleShot(50, [&] {
            TAnaly* d = Analy();
            title = d->windowTitle();
            edit1 = d->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text();
            edit4 = d->findChild<QLineEdit*>(QStringLiteral("Edit4"))->text();
            d->findChild<QPushButton*>(QStringLiteral("BitBtn3"))->click();
            pageFromButton = TheHelpViewer()->CurrentPage();
            ShowHelpContents();
            d->activateWindow();
            // The F1 shortcut acts in the active window only; under a loaded machine (or the
            // sanitizers) the activation may come a moment later.
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            QTest::keyClick(d, Qt::Key_F1);
            pageFromKey = TheHelpViewer()->CurrentPage();
            d->reject();
        });
        Item("Parameter1")->trigger();  // modal until the timer closes it
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(edit1, "30");
        EXPECT_EQ(edit4, "-20.0");
        EXPECT_EQ(pageFromButton, c.page);
        EXPECT_EQ(pageFromKey, c.page);
        EXPECT_TRUE(TheHelpViewer()->Browser()->toPlainText().startsWith(c.heading));
        EXPECT_GT(TheHelpViewer()->Browser()->toPlainText().size(), 1000);
    }
    // The readout labels follow the program's language.
    Analysis().analysisSampleRate = 44100;
    Analysis().analysisFftSize = 4096;
    std::vector<float> spectrum(2048, 0.0f);
    EXPECT_EQ(FormatThdReadout(spectrum.data(), spectrum.data()),
              "THD+N:  le  no fundamental wave |  ri  no fundamental wave |   Filter: A Weighting");
    form->SetLanguage('D');
    EXPECT_EQ(FormatThdReadout(spectrum.data(), spectrum.data()),
              "THD+N:  LI  keine Grundwelle  |  RE  keine Grundwelle  |   Filter: A Weighting");
}

TEST_F(AnalysisMenu, PictureOfTheDialogInBothLanguages)
{
    Start("[ANALYSE]\nFILTER=A Weighting\nFUNDAUTO=FALSE\n");
    const QString folder = QStringLiteral(ZV_BINARY_DIR "/pictures");
    QDir().mkpath(folder);
    for (char letter : {'D', 'E'}) {
        form->SetLanguage(letter);
        TAnaly* d = Analy();
        d->FillFromSettings();
        d->show();
        QApplication::processEvents();
        const QImage picture = d->grab().toImage();
        d->reject();
        EXPECT_EQ(picture.size(), QSize(249, 206) * picture.devicePixelRatio());
        const QString name = folder + QStringLiteral("/analysis_dialog_%1.png").arg(letter == 'D' ? "de" : "en");
        EXPECT_TRUE(picture.save(name)) << name.toStdString();
    }
}

}  // namespace
