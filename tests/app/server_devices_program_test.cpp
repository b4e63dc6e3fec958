// The whole program on a sound server's own sinks and monitors, each test on a server of its own
// (scripts/pulse-rig): the stored device name chooses the same sink again when the server lists
// its sinks in another order, a sink unloaded while a measurement runs on it stops the run with
// the device's message, and it is chosen again once it is back and the sound system is reset.
// Skips when no server can be started.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/device_menus.h"
#include "audio/sound_system.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/second_sound_server.h"
#include "platform/wave_driver.h"
#include "spectrum/radio_group.h"
#include "test_files.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class ServerDevicesProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<wavetest::SecondSoundServer>();
        if (!server->Running() || !server->Answers())
            GTEST_SKIP() << "no sound server could be started (scripts/pulse-rig; is pulseaudio installed?)";
        environment = std::make_unique<wavetest::ServerEnvironment>(server->Address());
        PrepareApplication();
        Extensions() = MainFormExtensions();
        SetMessageBoxHook([this](MessageKind kind, const QString&, const QString& text, int) {
            boxes.push_back({kind, text});
        });
    }
    void TearDown() override
    {
        Close();
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
        environment.reset();
        server.reset();
    }
    // A program start as a new process makes it: the devices surveyed afresh, the file read.
    void Start(const std::string& settings)
    {
        if (!settings.empty())
            WriteAll(file, settings);
        ForgetCachedProfiles();
        SetSoundConfigFile(file);
        RefreshWaveDevices();
        form = StartProgram(file);
        ASSERT_TRUE(form);
        form->show();
    }
    void Close()
    {
        if (!form)
            return;
        form->close();
        EndProgram(std::move(form));
    }
    std::string In() const { return DeviceName('I', InputDevice()); }
    std::string Out() const { return DeviceName('O', OutputDevice()); }
    // The texts of the visible items of a device menu.
    std::vector<std::string> MenuNames(bool input) const
    {
        std::vector<std::string> names;
        for (int i = 0; i < DeviceRecordCount; ++i)
            if (QAction* a = form->MenuItem(DeviceItemName(input, i)); a && a->isVisible())
                names.push_back(a->text().toStdString());
        return names;
    }
    static int NumberOf(bool input, const std::string& name)
    {
        for (int i = 0; i < DeviceRecordCount; ++i)
            if (DeviceName(input ? 'I' : 'O', i) == name)
                return i;
        return -1;
    }
    static bool WaitUntil(const std::function<bool()>& done, int limitMs)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    void Reset() { form->MenuItem(QStringLiteral("Reset1"))->trigger(); }

    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    std::unique_ptr<wavetest::SecondSoundServer> server;
    std::unique_ptr<wavetest::ServerEnvironment> environment;
    std::unique_ptr<TMainForm> form;
    std::vector<std::pair<MessageKind, QString>> boxes;
};

TEST_F(ServerDevicesProgram, TheStoredNameChoosesTheSameSinkWhenTheServerListsItsSinksInAnotherOrder)
{
    const QString alpha = server->Load("null-sink", {"zvalpha", "Alpha sink"});
    ASSERT_FALSE(alpha.isEmpty());
    ASSERT_FALSE(server->Load("null-sink", {"zvbeta", "Beta sink"}).isEmpty());
    // The stored numbers point elsewhere: the names decide.
    Start("[MAIN]\nINDEV=0\nOUTDEV=0\nINDEVNAME=Monitor of Beta sink In\nOUTDEVNAME=Beta sink Out\n"
          "[VOLUME]\nFGVOLUME=100\nFGINVOLUME=100\n");
    EXPECT_EQ(Out(), "Beta sink Out");
    EXPECT_EQ(In(), "Monitor of Beta sink In");
    const int before = OutputDevice();
    Close();

    // Alpha loaded again comes after Beta now.
    ASSERT_TRUE(server->Unload(alpha));
    ASSERT_FALSE(server->Load("null-sink", {"zvalpha", "Alpha sink"}).isEmpty());
    Start("");
    EXPECT_EQ(Out(), "Beta sink Out");
    EXPECT_EQ(In(), "Monitor of Beta sink In");
    EXPECT_NE(OutputDevice(), before) << "the server's order did not change: the test proves nothing";
    EXPECT_EQ(OutputDevice(), NumberOf(false, "Beta sink Out"));
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front().second.toStdString());
}

TEST_F(ServerDevicesProgram, ADeviceChosenByItsAlsaNameIsChosenAgainAtTheNextStart)
{
    // "null" opens on every system; the output a server sink, chosen by its name too.
    Start("[MAIN]\nINDEVNAME=alsa:null In\nOUTDEVNAME=Zorvatone_null Out\n");
    EXPECT_EQ(In(), "alsa:null In");
    EXPECT_EQ(DeviceKind('I', InputDevice()), "alsa");
    EXPECT_EQ(Out(), "Zorvatone_null Out");
    const std::vector<std::string> listed = MenuNames(true);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "alsa:null In"), listed.end());
    Close();
    // The close stores the names as they are.
    EXPECT_NE(ReadAll(file).find("INDEVNAME=alsa:null In"), std::string::npos);
    // One that does not open leaves the choice to the stored number, its name kept for later.
    Start("[MAIN]\nINDEV=0\nINDEVNAME=alsa:zorvatone_no_such_pcm In\n");
    EXPECT_EQ(InputDevice(), 0);
    Close();
    EXPECT_NE(ReadAll(file).find("INDEVNAME=alsa:zorvatone_no_such_pcm In"), std::string::npos);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front().second.toStdString());
}

TEST_F(ServerDevicesProgram, ASinkUnloadedWhileMeasuredStopsTheRunAndIsChosenAgainOnceBackAndReset)
{
    const QString module = server->Load("null-sink", {"zvdut", "Device sink"});
    ASSERT_FALSE(module.isEmpty());
    Start("[MAIN]\nINDEVNAME=Monitor of Device sink In\nOUTDEVNAME=Device sink Out\n"
          "[VOLUME]\nFGVOLUME=100\nFGINVOLUME=100\n[FFT]\nSAMPLES=4096\nAVERAGE=1\n");
    ASSERT_EQ(In(), "Monitor of Device sink In");
    ASSERT_EQ(Out(), "Device sink Out");
    const std::vector<std::string> listed = MenuNames(true);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Monitor of Device sink In"), listed.end());

    // A continuous run of spectra.
    QWidget* tab = form->TabSheet(1);
    tab->findChild<TRadioGroup*>(QStringLiteral("RunningGroup"))->Item(1)->click();
    tab->findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
    TSpectrumState& spectrum = form->Settings().spectrum;
    ASSERT_TRUE(spectrum.running);
    DelayMs(500);
    ASSERT_TRUE(spectrum.running);
    ASSERT_TRUE(boxes.empty()) << boxes.front().second.toStdString();

    ASSERT_TRUE(server->Unload(module));
    EXPECT_TRUE(WaitUntil([&] { return !spectrum.running; }, 5000)) << "the run went on";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, MessageKind::Error);
    EXPECT_TRUE(boxes[0].second.contains(QString::fromStdString(WaveInErrorText(MMSYSERR_NODRIVER))))
        << boxes[0].second.toStdString();

    // Gone after the reset, its name kept; back after it is loaded again and the next reset.
    Reset();
    const std::vector<std::string> gone = MenuNames(true);
    EXPECT_EQ(std::find(gone.begin(), gone.end(), "Monitor of Device sink In"), gone.end());
    ASSERT_FALSE(server->Load("null-sink", {"zvdut", "Device sink"}).isEmpty());
    Reset();
    EXPECT_EQ(In(), "Monitor of Device sink In");
    EXPECT_EQ(Out(), "Device sink Out");
    EXPECT_TRUE(form->MenuItem(DeviceItemName(true, InputDevice()))->isChecked());
    EXPECT_EQ(form->StatusLine()->text().toStdString(), "Monitor of Device sink In / Device sink Out");

    // It measures again.
    boxes.clear();
    tab->findChild<TRadioGroup*>(QStringLiteral("RunningGroup"))->Item(0)->click();
    tab->findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
    EXPECT_TRUE(WaitUntil([&] { return !spectrum.running; }, 5000));
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front().second.toStdString());
}

}  // namespace
