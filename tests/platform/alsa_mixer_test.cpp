// The mixer calls over ALSA's simple mixer of the "default" device, which with a sound server's
// plugin is the server's mixer: volumes set through the calls reach a private server, changes
// made with pactl arrive as change messages, and the close puts back what the program changed.
// Every test here skips when PULSE_SERVER is not set (no rig) or no second server starts.
#include "platform/messages.h"
#include "platform/mixer.h"
#include "platform/mixer_backend.h"
#include "platform/wave_backend.h"
#include "platform/wave_driver.h"
#include "mixer_test_support.h"
#include "second_sound_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <time.h>

using namespace mixertest;
using namespace wavetest;

namespace {

// Runs pactl against the server the environment names; its output, or nullopt when it failed.
std::optional<QString> Pactl(const QStringList& args)
{
    QProcess p;
    p.start("pactl", args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The channel volumes pactl shows for a sink or source, as fractions of the server's 100 %.
std::vector<double> ServerVolumes(const char* kind, const char* name)
{
    const std::optional<QString> out = Pactl({QString("get-%1-volume").arg(kind), name});
    std::vector<double> v;
    if (!out)
        return v;
    const QRegularExpression raw(R"(:\s*(\d+)\s*/)");
    for (auto it = raw.globalMatch(*out); it.hasNext();)
        v.push_back(it.next().captured(1).toDouble() / 65536.0);
    return v;
}

bool ServerMute(const char* kind, const char* name)
{
    const std::optional<QString> out = Pactl({QString("get-%1-mute").arg(kind), name});
    return out && out->contains("yes");
}

constexpr const char* kSink = "zvnull";
constexpr const char* kSource = "zvnull.monitor";

// A private server (the shared one keeps its volumes for the other test programs), the wave
// devices of ALSA's "default" chosen, and the server's volumes at known start values.
class AlsaMixerOnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* rig = std::getenv("PULSE_SERVER");
        if (!rig || !*rig)
            GTEST_SKIP() << "PULSE_SERVER is not set: start scripts/pulse-rig first";
        server_ = std::make_unique<SecondSoundServer>();
        if (!server_->Running())
            GTEST_SKIP() << "a second server could not be started";
        env_ = std::make_unique<ServerEnvironment>(server_->Address());
        bool found = false;
        for (uint32_t i = 0; i < waveInGetNumDevs() && !found; ++i) {
            if (WaveDeviceMixer(true, i) == "default") {
                SetMixerWaveDevices(i, i < waveOutGetNumDevs() ? i : 0);
                found = true;
            }
        }
        if (!found)
            GTEST_SKIP() << "the device list has no ALSA default device";
        ASSERT_TRUE(Pactl({"set-sink-volume", kSink, "77%"}));
        ASSERT_TRUE(Pactl({"set-sink-mute", kSink, "0"}));
        ASSERT_TRUE(Pactl({"set-source-volume", kSource, "64%"}));
        ASSERT_EQ(mixerGetNumDevs(), 1u);
        ASSERT_EQ(mixerOpen(&h_, 0, &rx_, 0, CALLBACK_WINDOW), 0u);
        master_ = ControlId(h_, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
        masterMute_ = ControlId(h_, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_MUTE);
        capture_ = ControlId(h_, MIXERLINE_COMPONENTTYPE_SRC_LINE, MIXERCONTROL_CONTROLTYPE_VOLUME);
        ASSERT_NE(master_, 0u);
        ASSERT_NE(masterMute_, 0u);
        ASSERT_NE(capture_, 0u);
    }
    void TearDown() override
    {
        if (h_)
            mixerClose(h_);
        env_.reset();
        server_.reset();
    }
    void Close()
    {
        ASSERT_EQ(mixerClose(h_), 0u);
        h_ = nullptr;
    }
    static void ExpectVolumes(const std::vector<double>& v, double fraction, const char* what)
    {
        ASSERT_FALSE(v.empty()) << what;
        for (double x : v)
            EXPECT_NEAR(x, fraction, 0.01) << what;
    }

    std::unique_ptr<SecondSoundServer> server_;
    std::unique_ptr<ServerEnvironment> env_;
    HMIXER h_ = nullptr;
    ChangeReceiver rx_;
    uint32_t master_ = 0, masterMute_ = 0, capture_ = 0;
};

TEST_F(AlsaMixerOnServer, HasTheServersVolumesAsSpeakersAndRecordingLine)
{
    MIXERCAPSA caps{};
    ASSERT_EQ(mixerGetDevCapsA(0, &caps, sizeof caps), 0u);
    EXPECT_EQ(caps.cDestinations, 2u);
    EXPECT_NEAR(GetValues(h_, master_)[0] / 65535.0, 0.77, 0.01);
    EXPECT_NEAR(GetValues(h_, capture_)[0] / 65535.0, 0.64, 0.01);
    EXPECT_EQ(GetValues(h_, masterMute_)[0], 0u);
    // The recording line's selector has the capture as its one item.
    const uint32_t mux = ControlId(h_, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX);
    ASSERT_NE(mux, 0u);
    const std::vector<MIXERCONTROLDETAILS_LISTTEXTA> texts = ListTexts(h_, mux, 1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].dwParam2, MIXERLINE_COMPONENTTYPE_SRC_LINE);
}

TEST_F(AlsaMixerOnServer, VolumesSetThroughTheCallsReachTheServerAndCloseRestoresThem)
{
    ASSERT_EQ(SetValues(h_, master_, {26214}), 0u);  // 40 %
    ASSERT_EQ(SetValues(h_, capture_, {45875}), 0u); // 70 %
    ASSERT_EQ(SetValues(h_, masterMute_, {1}), 0u);
    ExpectVolumes(ServerVolumes("sink", kSink), 0.40, "master");
    ExpectVolumes(ServerVolumes("source", kSource), 0.70, "capture");
    EXPECT_TRUE(ServerMute("sink", kSink));
    EXPECT_NEAR(GetValues(h_, master_)[0], 26214.0, 0.01 * 65535);

    Close();
    ExpectVolumes(ServerVolumes("sink", kSink), 0.77, "master after close");
    ExpectVolumes(ServerVolumes("source", kSource), 0.64, "capture after close");
    EXPECT_FALSE(ServerMute("sink", kSink));
}

TEST_F(AlsaMixerOnServer, ChangeMadeWithPactlArrivesAndIsKeptAtClose)
{
    ASSERT_EQ(SetValues(h_, master_, {26214}), 0u);
    // The program's own change comes back as a message too.
    EXPECT_GE(rx_.WaitForControl(master_, 2000), 0) << "no message for the program's own change";
    rx_.changes.clear();

    ASSERT_TRUE(Pactl({"set-sink-volume", kSink, "55%"}));
    const qint64 ms = rx_.WaitForControl(master_, 2000);
    ASSERT_GE(ms, 0) << "no message for the change made with pactl";
    EXPECT_LE(ms, 200);
    EXPECT_NEAR(GetValues(h_, master_)[0] / 65535.0, 0.55, 0.01);

    ASSERT_TRUE(Pactl({"set-source-volume", kSource, "30%"}));
    const qint64 captureMs = rx_.WaitForControl(capture_, 2000);
    ASSERT_GE(captureMs, 0) << "no message for the capture volume changed with pactl";
    EXPECT_LE(captureMs, 200);

    // Another program's value stays; a control the program never set is not written either.
    Close();
    ExpectVolumes(ServerVolumes("sink", kSink), 0.55, "master after close");
    ExpectVolumes(ServerVolumes("source", kSource), 0.30, "capture after close");
}

TEST_F(AlsaMixerOnServer, UnbalancedChannelsComeBackAsTheyWere)
{
    ASSERT_TRUE(Pactl({"set-sink-volume", kSink, "50%", "70%"}));
    ASSERT_GE(rx_.WaitForControl(master_, 2000), 0);
    ASSERT_EQ(SetValues(h_, master_, {0}), 0u);
    Close();
    const std::vector<double> v = ServerVolumes("sink", kSink);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(v[0], 0.50, 0.01);
    EXPECT_NEAR(v[1], 0.70, 0.01);
}

// A program that ends through exit() with its handle still open: the values found at start are
// back all the same. The program is this test binary, run again with only the test below.
TEST_F(AlsaMixerOnServer, ProgramEndingWithoutCloseStillRestores)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZV_MIXER_EXITING_PROGRAM", "1");
    // The handle it leaves open on purpose is no leak to report under the sanitizers.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=AlsaMixerExitingProgram.SetsTheServersVolumesAndExits"});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString();
    ASSERT_TRUE(out.contains("volumes set")) << out.toStdString();
    ExpectVolumes(ServerVolumes("sink", kSink), 0.77, "master after the program's end");
    ExpectVolumes(ServerVolumes("source", kSource), 0.64, "capture after the program's end");
    EXPECT_FALSE(ServerMute("sink", kSink));
}

// The program of the test above (skips when run on its own).
TEST(AlsaMixerExitingProgram, SetsTheServersVolumesAndExits)
{
    if (!std::getenv("ZV_MIXER_EXITING_PROGRAM"))
        GTEST_SKIP() << "run by ProgramEndingWithoutCloseStillRestores";
    uint32_t device = ~0u;
    for (uint32_t i = 0; i < waveInGetNumDevs() && device == ~0u; ++i)
        if (WaveDeviceMixer(true, i) == "default")
            device = i;
    ASSERT_NE(device, ~0u);
    SetMixerWaveDevices(device, 0);
    HMIXER h = nullptr;
    ChangeReceiver rx;
    ASSERT_EQ(mixerOpen(&h, 0, &rx, 0, CALLBACK_WINDOW), 0u);
    ASSERT_EQ(SetValues(h, ControlId(h, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME), {6553}), 0u);
    ASSERT_EQ(SetValues(h, ControlId(h, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_MUTE), {1}), 0u);
    ASSERT_EQ(SetValues(h, ControlId(h, MIXERLINE_COMPONENTTYPE_SRC_LINE, MIXERCONTROL_CONTROLTYPE_VOLUME), {6553}), 0u);
    ASSERT_TRUE(ServerMute("sink", kSink));
    std::printf("volumes set\n");
    std::fflush(stdout);
    std::exit(0);
}

// A server that stops answering (frozen) never holds the interface: a set call answers within
// its deadline with the device error, and once the server answers again the calls work.
TEST_F(AlsaMixerOnServer, FrozenServerGetsTheDeviceErrorInTimeAndWorksAgainAfter)
{
    server_->Freeze();
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(SetValues(h_, master_, {13107}), MMSYSERR_NODRIVER);
    EXPECT_LT(t.elapsed(), 2500);
    // Until the waiting write has returned, the calls fail at once instead of waiting again.
    t.restart();
    EXPECT_EQ(SetValues(h_, capture_, {13107}), MMSYSERR_NODRIVER);
    EXPECT_TRUE(GetValues(h_, master_).empty());
    EXPECT_LT(t.elapsed(), 500);
    server_->Thaw();
    ASSERT_TRUE(server_->Answers());
    QElapsedTimer wait;
    wait.start();
    MMRESULT r = MMSYSERR_NODRIVER;
    while ((r = SetValues(h_, capture_, {13107})) != 0 && wait.elapsed() < 5000)
        DelayMs(50);
    EXPECT_EQ(r, 0u);
    ExpectVolumes(ServerVolumes("source", kSource), 0.20, "capture once the server answers");
    Close();
    ExpectVolumes(ServerVolumes("source", kSource), 0.64, "capture after close");
}

// A server that goes away: the calls fail with a code, the event loop does not spin on the dead
// descriptors, and the close returns.
TEST_F(AlsaMixerOnServer, VanishedServerLeavesCodesAndAQuietLoop)
{
    ASSERT_EQ(SetValues(h_, master_, {13107}), 0u);
    server_->Stop();
    // Let the loop see the lost connection, then count what it still does.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const size_t messages = rx_.changes.size();
    // A loop that spins on a readable descriptor burns the thread's time while it waits.
    timespec before{}, after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    QEventLoop idle;
    QTimer::singleShot(300, &idle, &QEventLoop::quit);
    idle.exec();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    const double busyMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_LT(busyMs, 100.0) << "the loop wakes without pause";
    EXPECT_EQ(rx_.changes.size(), messages);
    EXPECT_NE(SetValues(h_, master_, {20000}), 0u);
    t.restart();
    Close();
    EXPECT_LT(t.elapsed(), 2500);
}

// Control devices that do not exist or have nothing to steer give a code, never a backend.
TEST(AlsaMixerOpen, MissingControlDeviceGivesTheNoDriverCode)
{
    for (const char* ctl : {"hw:97", "no_such_control_device"}) {
        MMRESULT code = 0;
        EXPECT_EQ(MakeAlsaMixer(ctl, code), nullptr) << ctl;
        EXPECT_EQ(code, MMSYSERR_NODRIVER) << ctl;
    }
}

}  // namespace
