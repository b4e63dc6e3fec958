// The whole program started headless: every folder wired, the windows in start-up order, a
// start/close cycle on the virtual card and what it leaves in the configuration file.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/wiring.h"
#include "app/program.h"
#include "audio/sound_system.h"
#include "diagram/diagram_window.h"
#include "platform/message_box.h"
#include "platform/profile.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QTabWidget>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <gtest/gtest.h>

#include "test_files.h"

#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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
        OverrideDeviceNames(std::nullopt);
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
        EXPECT_EQ(in0, "Zorvatone virtual loopback In");
    EXPECT_TRUE(form->MenuItem(QStringLiteral("N11"))->isChecked());
    ASSERT_NE(Diagramm(), nullptr);
    EXPECT_EQ(Diagramm()->width(), 450);
    EXPECT_EQ(Diagramm()->height(), 320);
    // The folders built so far have filled their entries.
    const QStringList empty = EmptyExtensionPoints();
    for (const char* filled : {"StartSoundSystem", "FillDeviceMenus", "ApplyDiagramGeometry",
                               "CurrentDiagramGeometry", "SpeichernalsText1Click", "LoadCorrectionFiles",
                               "StopOutput", "IsOutputPlaying", "ExportPicture1Click"})
        EXPECT_FALSE(empty.contains(QString::fromLatin1(filled))) << filled;
    form->close();
    EndProgram(std::move(form));
    const std::string saved = ReadAll(file);
    for (const char* section : {"[SDSOUND]", "[MAIN]", "[EICH]", "[VOLUME]", "[FFT]", "[WOB]",
                                "[OSZI]", "[DIAGRAMM]", "[DIAGPRIV]"})
        EXPECT_NE(saved.find(section), std::string::npos) << section;
    EXPECT_NE(saved.find("PEGFAK=8.7220\n"), std::string::npos);
    EXPECT_NE(saved.find("Zorvatone_virtual_loopback_Indb="), std::string::npos);
    EXPECT_NE(saved.find("Zorvatone_virtual_loopback_Outdb="), std::string::npos);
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
    // The frame's place is kept on the screen: a window wider than the room right of x = 30
    // moves left, at most to the screen's left edge.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int left = std::clamp(30, area.left(), std::max(area.left(), area.right() + 1 - 1024));
    EXPECT_NE(saved.find("[DIAGRAMM]\nWIDTH=1024\nHEIGHT=140\nLEFT=" + std::to_string(left) + "\nTOP=40\n"),
              std::string::npos)
        << saved;
    // A stored device number beyond the devices present selects device 0.
    const bool third = !DeviceName('I', 2).empty();
    EXPECT_NE(saved.find(third ? "INDEV=2\n" : "INDEV=0\n"), std::string::npos);
    EXPECT_NE(saved.find("SPRACHE=E\n"), std::string::npos);
}

// A stored correction file that cannot be read is told at every start, once the main window is
// on the screen, in the stored language of the interface.
TEST_F(ProgramTest, AnUnreadableCorrectionFileIsToldAtEveryStartInTheInterfacesLanguage)
{
    const std::string folder = QDir(dir.path()).filePath("curve.txt").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));  // a folder: no file to read
    struct Case {
        char language;
        QString text;
    } cases[] = {
        {'E', QStringLiteral("Error at reading of : ") + QString::fromStdString(folder)},
        {'D', QStringLiteral("Fehler beim Lesen von : ") + QString::fromStdString(folder)},
    };
    for (const Case& c : cases) {
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(testing::Message() << c.language << " start " << start);
            Write(std::string("[MAIN]\nSPRACHE=") + c.language + "\nINCONAME=" + folder + "\nINCOAKT=TRUE\n");
            std::vector<QString> boxes;
            TMainForm* shown = nullptr;
            bool visibleAtBox = false;
            SetMessageBoxHook([&](MessageKind kind, const QString&, const QString& text, int) {
                EXPECT_EQ(kind, MessageKind::Warning);
                boxes.push_back(text);
                visibleAtBox = shown && shown->isVisible();
            });
            std::unique_ptr<TMainForm> form = StartProgram(file);
            ASSERT_TRUE(form);
            EXPECT_TRUE(boxes.empty()) << "told before the window is there";
            shown = form.get();
            form->show();
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].toStdString(), c.text.toStdString());
            EXPECT_TRUE(visibleAtBox);
            form->close();
            EndProgram(std::move(form));
        }
    }
}

// Settings files whose every number is the largest or the smallest of its type (the sanitizer
// build runs this too: an overflow there fails it). The program starts, shows every tab and
// closes; every stored size, position and level comes back within its range.
TEST_F(ProgramTest, ExtremeStoredValuesAreClampedWhenRead)
{
    struct Case {
        const char* fixture;
        int diagramWidth, diagramHeight, percent;
    } cases[] = {
        {"extreme_settings_max.cfg", 1024, 768, 100},
        {"extreme_settings_min.cfg", 180, 140, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Write(ReadAll(std::string(ZV_SOURCE_DIR "/tests/data/") + c.fixture));
        std::unique_ptr<TMainForm> form = StartProgram(file);
        ASSERT_TRUE(form);
        form->show();
        for (int tab = 0; tab < form->PageControl1()->count(); ++tab) {
            form->PageControl1()->setCurrentIndex(tab);
            QCoreApplication::processEvents();
        }
        form->PageControl1()->setCurrentIndex(0);
        EXPECT_EQ(Diagramm()->width(), c.diagramWidth);
        EXPECT_EQ(Diagramm()->height(), c.diagramHeight);
        form->close();
        EndProgram(std::move(form));
        ForgetCachedProfiles();
        const auto number = [&](const char* section, const char* key) {
            return std::stod(GetPrivateProfileString(section, key, "nan", 64, file));
        };
        EXPECT_EQ(number("DIAGRAMM", "WIDTH"), c.diagramWidth);
        EXPECT_EQ(number("DIAGRAMM", "HEIGHT"), c.diagramHeight);
        EXPECT_EQ(number("VOLUME", "FGVOLUME"), c.percent);
        EXPECT_EQ(number("VOLUME", "FGINVOLUME"), c.percent);
        for (const auto& [section, key] : {std::pair{"MAIN", "LEFT"}, {"MAIN", "TOP"}, {"DIAGRAMM", "LEFT"},
                                           {"DIAGRAMM", "TOP"}, {"OSZI", "LEFT"}, {"OSZI", "TOP"}})
            EXPECT_LE(std::abs(number(section, key)), 32767) << section << " " << key;
        for (const auto& [section, key] : {std::pair{"OSZI", "WIDTH"}, {"OSZI", "HEIGHT"}})
            EXPECT_LE(number(section, key), 8192) << section << " " << key;
        for (const auto& [section, key] :
             {std::pair{"FFT", "DIAYMIN"}, {"FFT", "DIAYMAX"}, {"WOB", "DIAYMIN"}, {"WOB", "DIAYMAX"}, {"WOB", "PEGDIG"}})
            EXPECT_LE(std::abs(number(section, key)), 400.0) << section << " " << key;
    }
}

// One user's runs while a sound server comes and goes: the device numbers shift, the stored
// names keep the chosen devices; a device that is away keeps its name for its return.
TEST_F(ProgramTest, StoredDeviceNamesKeepTheChosenDevicesWhenTheNumbersShift)
{
    const std::string serverIn = "ALSA default In", serverOut = "ALSA default Out";
    const std::string cardIn = "Zorvatone virtual loopback In", cardOut = "Zorvatone virtual loopback Out";
    struct Run {
        const char* what;
        DeviceNameList devices;
        int in, out;                   // selected at start
        const char* click;             // a menu item the user chooses, or nullptr
        std::string storedIn, storedOut;  // names in the file after closing
    } runs[] = {
        {"file without names", {{serverIn, cardIn}, {serverOut, cardOut}}, 1, 0, nullptr, cardIn, serverOut},
        {"server gone", {{cardIn}, {cardOut}}, 0, 0, nullptr, cardIn, serverOut},
        {"server back", {{serverIn, cardIn}, {serverOut, cardOut}}, 1, 0, "N11", serverIn, serverOut},
        {"a card before the server", {{"hw:1 USB In", serverIn, cardIn}, {"hw:1 USB Out", serverOut, cardOut}},
         1, 1, nullptr, serverIn, serverOut},
    };
    Write("[MAIN]\nINDEV=1\nOUTDEV=0\n");
    for (const Run& run : runs) {
        OverrideDeviceNames(run.devices);
        std::unique_ptr<TMainForm> form = StartProgram(file);
        ASSERT_TRUE(form) << run.what;
        form->show();
        EXPECT_EQ(InputDevice(), run.in) << run.what;
        EXPECT_EQ(OutputDevice(), run.out) << run.what;
        QAction* inItem = form->MenuItem(QStringLiteral("N%1").arg(run.in + 1) + QLatin1Char('1'));
        QAction* outItem = form->MenuItem(QStringLiteral("N%1").arg(run.out + 1) + QLatin1Char('2'));
        ASSERT_TRUE(inItem && outItem) << run.what;
        EXPECT_TRUE(inItem->isChecked()) << run.what;
        EXPECT_TRUE(outItem->isChecked()) << run.what;
        if (run.click)
            form->MenuItem(QString::fromLatin1(run.click))->trigger();
        form->close();
        EndProgram(std::move(form));
        ForgetCachedProfiles();
        EXPECT_EQ(GetPrivateProfileString("MAIN", "INDEVNAME", "<absent>", 154, file), run.storedIn) << run.what;
        EXPECT_EQ(GetPrivateProfileString("MAIN", "OUTDEVNAME", "<absent>", 154, file), run.storedOut) << run.what;
    }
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

// A close whose saves all fail (a directory stands where the settings file should be) tells the
// user once, with the path and the reason, in the interface language; the program still ends.
TEST_F(ProgramTest, ASettingsSaveThatFailsIsToldOnce)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("zvt14a.cfg")));
    QStringList told;
    SetMessageBoxHook([&](MessageKind kind, const QString&, const QString& text, int) {
        EXPECT_EQ(kind, MessageKind::Warning);
        told << text;
    });
    std::unique_ptr<TMainForm> form = StartProgram(file);
    ASSERT_TRUE(form);
    form->show();
    form->close();
    EndProgram(std::move(form));
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].contains(QString::fromStdString(file)));
    EXPECT_TRUE(told[0].contains(QStringLiteral("directory")));
    EXPECT_EQ(SaveFailureText('D', "/x/zvt14a.cfg", "No space left on device"),
              QStringLiteral("Die Einstellungen konnten nicht in /x/zvt14a.cfg gespeichert werden (No space left on device)."));
    EXPECT_EQ(SaveFailureText('E', "/x/zvt14a.cfg", "Read-only file system"),
              QStringLiteral("The settings could not be saved to /x/zvt14a.cfg (Read-only file system)."));
}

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
