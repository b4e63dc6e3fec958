// The mixer of the ALSA default device in the whole program, on a sound server of its own
// (scripts/pulse-rig): the program's bars set the server's sink and source volumes, a change
// made with pactl moves the bars at once, and the volumes found at start are back after the
// program's close. Skips without the rig's programs.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/sound_system.h"
#include "platform/profile.h"
#include "platform/second_sound_server.h"
#include "platform/virtual_card.h"
#include "pulse_volume.h"
#include "test_files.h"
#include "mixer_activation.h"

#include <QCoreApplication>
#include <QDir>
#include <QAction>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

using pulsetest::SetVolume;
using pulsetest::VolumeOf;

// Handles window messages until done() holds or timeoutMs have passed; the time it took, or -1.
qint64 WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= timeoutMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return t.elapsed();
}

class MixerOnPulseTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    std::unique_ptr<wavetest::SecondSoundServer> server;
    std::unique_ptr<wavetest::ServerEnvironment> environment;
    std::unique_ptr<TMainForm> form;

    void SetUp() override
    {
        if (!pulsetest::HavePactl())
            GTEST_SKIP() << "pactl is not installed";
        server = std::make_unique<wavetest::SecondSoundServer>();
        if (!server->Running() || !server->Answers())
            GTEST_SKIP() << "no sound server could be started (scripts/pulse-rig)";
        environment = std::make_unique<wavetest::ServerEnvironment>(server->Address());
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file);
    }
    void TearDown() override
    {
        Close();
        Extensions() = MainFormExtensions();
        environment.reset();
        server.reset();
    }
    void Start(const char* devices = "[MAIN]\nINDEVNAME=ALSA default In\nOUTDEVNAME=ALSA default Out\n")
    {
        WriteAll(file, std::string(devices) + "[VOLUME]\nFGVOLUME=35\nFGINVOLUME=65\n");
        form = StartProgram(file);
        ASSERT_TRUE(form);
        form->show();
        ActivateOnce(*form);
    }
    void Close()
    {
        if (!form)
            return;
        form->close();
        EndProgram(std::move(form));
    }
    QScrollBar* Bar(int tab, const char* name) const
    {
        return form->TabSheet(tab)->findChild<QScrollBar*>(QString::fromLatin1(name));
    }
    double Sink() const { return VolumeOf(server->Address(), "sink"); }
    double Source() const { return VolumeOf(server->Address(), "source"); }
};

TEST_F(MixerOnPulseTest, TheBarsReachTheServerAndTheCloseRestoresTheVolumesFoundAtStart)
{
    ASSERT_TRUE(SetVolume(server->Address(), "sink", 90));
    ASSERT_TRUE(SetVolume(server->Address(), "source", 80));
    const double sinkAtStart = Sink(), sourceAtStart = Source();
    ASSERT_NEAR(sinkAtStart, 90.0, 1.0);
    ASSERT_NEAR(sourceAtStart, 80.0, 1.0);

    Start();
    // The activation applies the program's volumes (the writes reach the server from a helper
    // thread: wait for them).
    EXPECT_GE(WaitUntil([&] { return std::abs(Sink() - 35.0) <= 1.0; }, 3000), 0) << Sink();
    EXPECT_GE(WaitUntil([&] { return std::abs(Source() - 65.0) <= 1.0; }, 3000), 0) << Source();
    struct Case {
        int tab;
        const char* bar;
        int position;
        const char* what;  // "sink" or "source"
        double percent;
    } cases[] = {
        {1, "ScrollBar3", 40, "source", 40.0},
        {2, "ScrollBar1", 75, "source", 25.0},
        {2, "ScrollBar2", 50, "sink", 50.0},
        {2, "ScrollBar2", 0, "sink", 100.0},
    };
    for (const Case& c : cases) {
        Bar(c.tab, c.bar)->setValue(c.position);
        EXPECT_GE(WaitUntil([&] { return std::abs(VolumeOf(server->Address(), c.what) - c.percent) <= 1.0; }, 3000), 0)
            << c.bar << " at " << c.position << ": " << VolumeOf(server->Address(), c.what);
    }
    Close();
    EXPECT_NEAR(Sink(), sinkAtStart, 1.0);
    EXPECT_NEAR(Source(), sourceAtStart, 1.0);
}

TEST_F(MixerOnPulseTest, ChangesMadeWithPactlMoveTheBarsAtOnceAndStayAfterTheClose)
{
    Start();
    EXPECT_GE(WaitUntil([&] { return std::abs(Sink() - 35.0) <= 1.0; }, 3000), 0) << Sink();
    EXPECT_GE(WaitUntil([&] { return std::abs(Source() - 65.0) <= 1.0; }, 3000), 0) << Source();
    // Let the change messages of the program's own writes pass first.
    WaitUntil([] { return false; }, 300);

    ASSERT_TRUE(SetVolume(server->Address(), "sink", 70));
    const qint64 sinkMs = WaitUntil([&] { return std::abs(Bar(2, "ScrollBar2")->value() - 30) <= 1; }, 2000);
    EXPECT_GE(sinkMs, 0) << Bar(2, "ScrollBar2")->value();
    EXPECT_LE(sinkMs, 200);
    EXPECT_EQ(form->Settings().volumes.FGVOLUME, 35);  // kept: applied again at the next activation

    ASSERT_TRUE(SetVolume(server->Address(), "source", 20));
    const qint64 sourceMs = WaitUntil([&] { return std::abs(Bar(1, "ScrollBar3")->value() - 20) <= 1; }, 2000);
    EXPECT_GE(sourceMs, 0) << Bar(1, "ScrollBar3")->value();
    EXPECT_LE(sourceMs, 200);
    EXPECT_NEAR(Bar(2, "ScrollBar1")->value(), 80, 1);
    EXPECT_NEAR(form->Settings().volumes.FGINVOLUME, 20, 1);

    // What the user chose in another program while the program ran is left as it is.
    Close();
    EXPECT_NEAR(Sink(), 70.0, 1.0);
    EXPECT_NEAR(Source(), 20.0, 1.0);
}

TEST_F(MixerOnPulseTest, ChoosingOtherDevicesTakesTheirCardsMixer)
{
    ResetVirtualMixer();
    std::map<uint32_t, std::vector<uint32_t>> cardAtStart;  // the virtual card's controls
    for (uint32_t id = 0; id < 64; ++id)
        if (std::vector<uint32_t> v = VirtualMixerValues(id); !v.empty())
            cardAtStart[id] = v;
    ASSERT_TRUE(SetVolume(server->Address(), "sink", 90));
    Start("[MAIN]\nINDEVNAME=Zorvatone virtual loopback In\nOUTDEVNAME=Zorvatone virtual loopback Out\n");
    QCoreApplication::processEvents();
    // On the virtual card's mixer: the server is not touched.
    EXPECT_NEAR(Sink(), 90.0, 1.0);
    QAction* serverIn = nullptr;
    QAction* serverOut = nullptr;
    for (const char* name : {"N11", "N21", "N31"})
        if (QAction* a = form->MenuItem(QString::fromLatin1(name)); a && a->text() == "ALSA default In")
            serverIn = a;
    for (const char* name : {"N12", "N22", "N32"})
        if (QAction* a = form->MenuItem(QString::fromLatin1(name)); a && a->text() == "ALSA default Out")
            serverOut = a;
    if (!serverIn || !serverOut)
        GTEST_SKIP() << "no ALSA default devices in the menus";
    serverIn->trigger();
    serverOut->trigger();
    // The server's mixer takes the program's volumes; the virtual card's gets its own back.
    EXPECT_GE(WaitUntil([&] { return std::abs(Sink() - 35.0) <= 1.0; }, 3000), 0) << Sink();
    EXPECT_GE(WaitUntil([&] { return std::abs(Source() - 65.0) <= 1.0; }, 3000), 0) << Source();
    for (const auto& [id, values] : cardAtStart)
        EXPECT_EQ(VirtualMixerValues(id), values) << "virtual card control " << id;
    Bar(2, "ScrollBar2")->setValue(60);
    EXPECT_GE(WaitUntil([&] { return std::abs(Sink() - 40.0) <= 1.0; }, 3000), 0) << Sink();
    Close();
    EXPECT_NEAR(Sink(), 90.0, 1.0);
    ResetVirtualMixer();
}

}  // namespace
