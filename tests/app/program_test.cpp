// The whole program started headless: every folder wired, the windows in start-up order, a
// start/close cycle on the virtual card and what it leaves in the configuration file.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/sound_system.h"
#include "diagram/diagram_window.h"
#include "platform/message_box.h"
#include "platform/profile.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "test_files.h"

#include <fstream>

namespace {

class ProgramTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();

    void SetUp() override
    {
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file);
        SetMessageBoxHook([](MessageKind, const QString&, const QString& text, int) {
            ADD_FAILURE() << "unexpected message box: " << text.toStdString();
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
    }
    void Write(const std::string& text) { WriteAll(file, text); }
};

TEST_F(ProgramTest, StartAndCloseOnTheVirtualCardWritesEveryOwnersSection)
{
    std::unique_ptr<TMainForm> form = StartProgram(file);
    ASSERT_TRUE(form);
    form->show();
    // Device 0 is the system's default PCM where a sound server runs, else the virtual card.
    const std::string in0 = DeviceName('I', 0), out0 = DeviceName('O', 0);
    EXPECT_EQ(form->StatusLine()->text(), QString::fromStdString(in0 + " / " + out0));
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
        EXPECT_EQ(in0, "Zorvatone virtual loopback");
    EXPECT_TRUE(form->MenuItem(QStringLiteral("N11"))->isChecked());
    ASSERT_NE(Diagramm(), nullptr);
    EXPECT_EQ(Diagramm()->width(), 450);
    EXPECT_EQ(Diagramm()->height(), 320);
    // The folders built so far have filled their entries.
    const QStringList empty = EmptyExtensionPoints();
    for (const char* filled : {"StartSoundSystem", "FillDeviceMenus", "ApplyDiagramGeometry",
                               "CurrentDiagramGeometry", "SpeichernalsText1Click", "LoadCorrectionFiles"})
        EXPECT_FALSE(empty.contains(QString::fromLatin1(filled))) << filled;
    form->close();
    EndProgram(std::move(form));
    const std::string saved = ReadAll(file);
    for (const char* section : {"[SDSOUND]", "[MAIN]", "[EICH]", "[VOLUME]", "[FFT]", "[WOB]",
                                "[OSZI]", "[DIAGRAMM]", "[DIAGPRIV]"})
        EXPECT_NE(saved.find(section), std::string::npos) << section;
    EXPECT_NE(saved.find("PEGFAK=8.7220\n"), std::string::npos);
    EXPECT_NE(saved.find("Zorvatone_virtual_loopbackdb="), std::string::npos);
    // The sound settings are written before the main window's own sections.
    EXPECT_LT(saved.find("[SDSOUND]"), saved.find("[MAIN]"));
}

TEST_F(ProgramTest, StoredDiagramGeometryIsClampedAppliedAndWrittenBack)
{
    Write("[DIAGRAMM]\nWIDTH=2000\nHEIGHT=50\nLEFT=30\nTOP=40\n[MAIN]\nSPRACHE=E\nINDEV=2\n");
    std::unique_ptr<TMainForm> form = StartProgram(file);
    ASSERT_TRUE(form);
    form->show();
    EXPECT_EQ(Diagramm()->width(), 1024);
    EXPECT_EQ(Diagramm()->height(), 140);
    EXPECT_EQ(form->MenuItem(QStringLiteral("MDatei"))->text(), QStringLiteral("&File"));
    form->close();
    EndProgram(std::move(form));
    const std::string saved = ReadAll(file);
    EXPECT_NE(saved.find("[DIAGRAMM]\nWIDTH=1024\nHEIGHT=140\nLEFT=30\nTOP=40\n"), std::string::npos) << saved;
    // A stored device number beyond the devices present selects device 0.
    const bool third = !DeviceName('I', 2).empty();
    EXPECT_NE(saved.find(third ? "INDEV=2\n" : "INDEV=0\n"), std::string::npos);
    EXPECT_NE(saved.find("SPRACHE=E\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ProgramTest, DamagedConfigurationFilesNeverStopTheProgram)
{
    std::string binary;
    for (int i = 0; i < 20000; ++i)
        binary += static_cast<char>((i * 2654435761u) >> 24);
    struct Case {
        std::string content, kept;
    } cases[] = {
        {binary, binary.substr(0, 100)},
        {"[SDSOUND]\nSINWAVERAM2=99999999999999\nx\n[DIAGPRIV]\nCOLDIA=\n[MAIN]\nSPRACHE=", "\nx\n"},
        {std::string(50 * 1024 * 1024, 'z'), std::string(1000, 'z')},
    };
    for (const auto& [content, kept] : cases) {
        Write(content);
        std::unique_ptr<TMainForm> form = StartProgram(file);
        ASSERT_TRUE(form);
        form->show();
        form->close();
        EndProgram(std::move(form));
        ForgetCachedProfiles();
        // What the program does not know stays in the file.
        EXPECT_NE(ReadAll(file).find(kept), std::string::npos) << ReadAll(file).substr(0, 300);
    }
}

}  // namespace

namespace {

TEST_F(ProgramTest, ACloseRequestFromOutsideClosesAnOpenDialogBeforeTheProgram)
{
    std::unique_ptr<TMainForm> form = StartProgram(file);
    ASSERT_TRUE(form);
    form->show();
    bool dialogReturned = false;
    bool savedBeforeDialogReturned = false;
    QTimer::singleShot(0, form.get(), [&] {
        // OK and Help: a box without an escape button refuses close(), as the program's error
        // boxes do.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Zorvatone"), QStringLiteral("open"),
                        QMessageBox::Ok | QMessageBox::Help, form.get());
        QTimer::singleShot(0, &box, [&] { RequestProgramClose(form.get()); });
        box.exec();
        dialogReturned = true;
        // The dialog's caller finishes before the sound system stops and the settings are saved.
        savedBeforeDialogReturned = ReadAll(file).find("[SDSOUND]") != std::string::npos;
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(1); });
    guard.start(20000);
    // The main window's close ends the event loop as the menu item "Beenden" does.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(dialogReturned);
    EXPECT_FALSE(savedBeforeDialogReturned);
    EXPECT_FALSE(form->isVisible());
    EndProgram(std::move(form));
    EXPECT_NE(ReadAll(file).find("[SDSOUND]"), std::string::npos);
}

}  // namespace
