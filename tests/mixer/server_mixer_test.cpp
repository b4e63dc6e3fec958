// The mixer of a sound server's own devices in the whole program, on a server of its own
// (scripts/pulse-rig): with a second null sink chosen as the output and its monitor as the
// input, the program's bars set that sink's and that monitor's volumes (the server's default
// devices stay as they are), the recording source menu names the monitor, and the volumes found
// at start, each channel's own, are back after the close. Skips when no server can be started.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/sound_system.h"
#include "platform/profile.h"
#include "platform/second_sound_server.h"
#include "platform/wave_driver.h"
#include "mixer_activation.h"
#include "test_files.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

class ServerMixerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<wavetest::SecondSoundServer>();
        if (!server->Running() || !server->Answers())
            GTEST_SKIP() << "no sound server could be started (scripts/pulse-rig; is pulseaudio installed?)";
        environment = std::make_unique<wavetest::ServerEnvironment>(server->Address());
        ASSERT_FALSE(server->Load("null-sink", {"zvmix", "Mixer sink"}).isEmpty());
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file);
        RefreshWaveDevices();
    }
    void TearDown() override
    {
        Close();
        Extensions() = MainFormExtensions();
        environment.reset();
        server.reset();
    }
    void Start()
    {
        WriteAll(file, "[MAIN]\nINDEVNAME=Monitor of Mixer sink In\nOUTDEVNAME=Mixer sink Out\n"
                       "[VOLUME]\nFGVOLUME=35\nFGINVOLUME=65\n");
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
    // The raw volume of every channel ("get-sink-volume" / "get-source-volume"), in the server's
    // units (65536 = 100 %).
    std::vector<int> Volumes(const char* kind, const char* name) const
    {
        const QString out = server->Pactl({QStringLiteral("get-%1-volume").arg(QLatin1String(kind)), QLatin1String(name)});
        std::vector<int> v;
        QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral(":\\s*(\\d+)\\s*/")).globalMatch(out);
        while (it.hasNext())
            v.push_back(it.next().captured(1).toInt());
        return v;
    }
    double Percent(const char* kind, const char* name) const
    {
        const std::vector<int> v = Volumes(kind, name);
        return v.empty() ? -1.0 : v.front() * 100.0 / 65536.0;
    }
    static bool WaitUntil(const std::function<bool()>& done, int limitMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    QScrollBar* Bar(int tab, const char* name) const
    {
        return form->TabSheet(tab)->findChild<QScrollBar*>(QString::fromLatin1(name));
    }

    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    std::unique_ptr<wavetest::SecondSoundServer> server;
    std::unique_ptr<wavetest::ServerEnvironment> environment;
    std::unique_ptr<TMainForm> form;
};

TEST_F(ServerMixerProgram, TheBarsSetTheChosenSinkAndMonitorAndTheCloseRestoresEachChannel)
{
    // Balances of their own, which one volume value could not keep.
    ASSERT_FALSE(server->Pactl({"set-sink-volume", "zvmix", "58982", "45875"}).isNull());          // 90 %, 70 %
    ASSERT_FALSE(server->Pactl({"set-source-volume", "zvmix.monitor", "52429", "39322"}).isNull());  // 80 %, 60 %
    ASSERT_FALSE(server->Pactl({"set-sink-volume", "zvnull", "32768"}).isNull());
    ASSERT_FALSE(server->Pactl({"set-source-volume", "zvnull.monitor", "32768"}).isNull());
    const std::vector<int> sinkAtStart = Volumes("sink", "zvmix"), sourceAtStart = Volumes("source", "zvmix.monitor");
    ASSERT_EQ(sinkAtStart, (std::vector<int>{58982, 45875}));

    Start();
    ASSERT_EQ(DeviceName('O', OutputDevice()), "Mixer sink Out");
    ASSERT_EQ(DeviceName('I', InputDevice()), "Monitor of Mixer sink In");
    EXPECT_TRUE(WaitUntil([&] { return std::abs(Percent("sink", "zvmix") - 35.0) <= 1.0; })) << Percent("sink", "zvmix");
    EXPECT_TRUE(WaitUntil([&] { return std::abs(Percent("source", "zvmix.monitor") - 65.0) <= 1.0; }))
        << Percent("source", "zvmix.monitor");
    struct Case {
        int tab;
        const char* bar;
        int position;
        const char* kind;
        const char* name;
        double percent;
    } cases[] = {
        {1, "ScrollBar3", 40, "source", "zvmix.monitor", 40.0},
        {2, "ScrollBar2", 50, "sink", "zvmix", 50.0},
        {2, "ScrollBar2", 30, "sink", "zvmix", 70.0},
    };
    for (const Case& c : cases) {
        Bar(c.tab, c.bar)->setValue(c.position);
        EXPECT_TRUE(WaitUntil([&] { return std::abs(Percent(c.kind, c.name) - c.percent) <= 1.0; }))
            << c.bar << " at " << c.position << ": " << Percent(c.kind, c.name);
    }
    // The server's default devices are not the chosen ones and stay as they were.
    EXPECT_NEAR(Percent("sink", "zvnull"), 50.0, 0.5);
    EXPECT_NEAR(Percent("source", "zvnull.monitor"), 50.0, 0.5);
    // The recording source menu names the chosen monitor (as far as a mixer's short names go).
    QStringList shown;
    for (QAction* a : form->Menu(QStringLiteral("WaveInChannel1"))->actions())
        if (a->isVisible())
            shown << a->text();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_GE(shown[0].size(), 15);
    EXPECT_TRUE(QStringLiteral("Monitor of Mixer sink").startsWith(shown[0])) << shown[0].toStdString();

    // The balance stays while the bars move (the loudest channel takes the bar's value).
    const std::vector<int> moved = Volumes("sink", "zvmix");
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_NEAR(double(moved[1]) / moved[0], 45875.0 / 58982.0, 0.002);

    Close();
    // Each channel as it was, within the rounding of the moves between (0.1 % of the norm).
    for (const auto& [now, before] : {std::pair{Volumes("sink", "zvmix"), sinkAtStart},
                                      std::pair{Volumes("source", "zvmix.monitor"), sourceAtStart}}) {
        ASSERT_EQ(now.size(), before.size());
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_NEAR(now[i], before[i], 66) << i;
    }
}

}  // namespace

namespace {

// A server that stops answering (stopped, not dead) holds no call of the interface longer than
// about a second: the first unanswered call gives up at its deadline, the further ones fail at
// once until the server answers again.
TEST_F(ServerMixerProgram, AStoppedServerHoldsTheBarsAndTheActivationNoLongerThanADeadline)
{
    Start();
    ASSERT_EQ(DeviceName('O', OutputDevice()), "Mixer sink Out");
    server->Freeze();
    QElapsedTimer t;
    t.start();
    Bar(2, "ScrollBar2")->setValue(20);
    Bar(1, "ScrollBar3")->setValue(30);
    form->FormActivate();
    QCoreApplication::processEvents();
    EXPECT_LT(t.elapsed(), 2500) << "the bars and the activation on a stopped server";
    t.restart();
    form->MenuItem(QStringLiteral("Reset1"))->trigger();
    EXPECT_LT(t.elapsed(), 5000) << "Reset Soundsystem on a stopped server";
    server->Thaw();
    ASSERT_TRUE(server->Answers());
}

}  // namespace
