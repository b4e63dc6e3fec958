// Sweeps through a sound server's own sinks, each test on a server of its own (scripts/pulse-rig):
// played into one sink and captured from a sink's monitor, the sweep reads that path's own
// response: a second null sink at volumes set per channel, and a LADSPA low-pass filter sink in
// front of a null sink. The expected levels come from the server's documented volume law (a
// software volume v scales by (v / 100 %)^3) and from the filter's difference equation. The
// response is the reading against a reference on the same run (the other channel) or on a flat
// path (the filter's master alone), within 0.05 dB; the sweep's own reading of a flat path lies
// within 0.1 dB (at 10 kHz it reads about 0.05 dB low at 48 kHz). Skips when no server (or, for
// the filter, no LADSPA plugin) is there.
#include "sweep_fixture.h"

#include "platform/second_sound_server.h"

#include <QFileInfo>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <numbers>

namespace {

class ServerSweepTest : public SweepTest {
protected:
    void SetUp() override
    {
        SweepTest::SetUp();
        server = std::make_unique<wavetest::SecondSoundServer>();
        if (!server->Running() || !server->Answers())
            GTEST_SKIP() << "no sound server could be started (scripts/pulse-rig; is pulseaudio installed?)";
        environment = std::make_unique<wavetest::ServerEnvironment>(server->Address());
    }
    void TearDown() override
    {
        SweepTest::TearDown();
        environment.reset();
        server.reset();
    }
    // Surveys the devices again with what the test loaded and chooses the two by name, at 48 kHz
    // (the sinks' own rate: no resampling) and 24 bits; steps + 1 points from 100 Hz to 10 kHz.
    void Choose(const std::string& input, const std::string& output, int steps = 8)
    {
        engine.LeaveSweepTab();
        QCoreApplication::processEvents();
        StopOutput();
        StopSoundSystem();
        ASSERT_TRUE(ResurveyDevices());
        ASSERT_EQ(StartSoundSystem(), 0);
        std::string error;
        const int in = ReachDevice('I', input, error), out = ReachDevice('O', output, error);
        ASSERT_GE(in, 0) << input;
        ASSERT_GE(out, 0) << output;
        SelectInputDevice(in);
        SelectOutputDevice(out);
        SetRates(48000, 48000);
        SetBits(24, 24);
        engine.EnterSweepTab();
        settings.monoWithReference = false;
        settings.digitalLevel = -6.0f;
        // Each step starts a new stream into the server; on a loaded machine its first frames
        // reach the monitor some hundred milliseconds later.
        settings.startSineMs = 400;
        settings.fromHz = 100;
        settings.toHz = 10000;
        settings.steps = steps;
    }

    std::unique_ptr<wavetest::SecondSoundServer> server;
    std::unique_ptr<wavetest::ServerEnvironment> environment;
};

TEST_F(ServerSweepTest, ASecondNullSinkReadsItsOwnVolumesPerChannel)
{
    ASSERT_FALSE(server->Load("null-sink", {"zvvolume", "Volume sink"}).isEmpty());
    // Left at 100 %, right at 50 % of the server's norm (65536).
    ASSERT_FALSE(server->Pactl({"set-sink-volume", "zvvolume", "65536", "32768"}).isNull());
    Choose("Monitor of Volume sink In", "Volume sink Out");
    RunSweep();
    ASSERT_EQ(diagram.order.size(), 9u);
    const double full = -6.0;
    const double ratio = 20.0 * std::log10(std::pow(0.5, 3.0));  // -18.06 dB
    for (const auto& [index, p] : diagram.points) {
        // The curves hold the two channels; which is which the channel order decides.
        const double high = std::max(p.curve1, p.curve2), low = std::min(p.curve1, p.curve2);
        EXPECT_NEAR(low - high, ratio, 0.05) << p.x << " Hz";
        EXPECT_NEAR(high, full, 0.1) << p.x << " Hz";
        EXPECT_NEAR(low, full + ratio, 0.1) << p.x << " Hz";
    }
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ServerSweepTest, ALadspaLowPassSinkReadsItsOwnResponse)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/ladspa/filter.so")))
        GTEST_SKIP() << "the LADSPA example plugins (ladspa-sdk) are not installed";
    ASSERT_FALSE(server->Load("null-sink", {"zvmaster", "Master sink"}).isEmpty());
    const double cutoff = 2000.0, rate = 48000.0;
    ASSERT_FALSE(server->Load("filter-sink", {"zvlowpass", "Low pass", "zvmaster", "filter", "lpf",
                                              QString::number(cutoff)})
                     .isEmpty());
    // The flat path first (into the master itself), then through the filter, both captured where
    // they lead: the master's monitor. Each step takes about a second of real time: the decades'
    // ends and middles (100 Hz .. 10 kHz, the corner between) are enough for the filter's shape.
    Choose("Monitor of Master sink In", "Master sink Out", 4);
    RunSweep();
    ASSERT_EQ(diagram.order.size(), 5u);
    const std::map<int, RecordingSweepDiagram::Point> flat = diagram.points;
    Choose("Monitor of Master sink In", "Low pass Out", 4);
    RunSweep();
    ASSERT_EQ(diagram.order.size(), 5u);
    // The plugin's one-pole low-pass: y[n] = a x[n] + b y[n-1], with c = 2 - cos(2 pi fc / fs),
    // b = c - sqrt(c^2 - 1) and a = 1 - b.
    const double c = 2.0 - std::cos(2.0 * std::numbers::pi * cutoff / rate);
    const double b = c - std::sqrt(c * c - 1.0), a = 1.0 - b;
    for (const auto& [index, p] : diagram.points) {
        const double w = 2.0 * std::numbers::pi * p.x / rate;
        const double response = 20.0 * std::log10(std::abs(a / (1.0 - b * std::polar(1.0, -w))));
        const RecordingSweepDiagram::Point& ref = flat.at(index);
        ASSERT_FLOAT_EQ(ref.x, p.x);
        EXPECT_NEAR(p.curve1 - ref.curve1, response, 0.05) << p.x << " Hz";
        EXPECT_NEAR(p.curve2 - ref.curve2, response, 0.05) << p.x << " Hz";
        EXPECT_NEAR(p.curve1, -6.0 + response, 0.1) << p.x << " Hz";
        EXPECT_NEAR(ref.curve1, -6.0, 0.1) << p.x << " Hz";
    }
    EXPECT_TRUE(host.messages.empty());
}

// Each step plays a new stream; the server would move the stream of a removed sink to its
// default sink and the sweep would go on there. Unloaded during the third step's settle delay,
// the sink stops the sweep with the device's message before it reaches the end.
TEST_F(ServerSweepTest, ASinkUnloadedDuringTheSweepStopsItWithTheDevicesMessage)
{
    const QString module = server->Load("null-sink", {"zvgoing", "Going sink"});
    ASSERT_FALSE(module.isEmpty());
    Choose("Monitor of Going sink In", "Going sink Out");
    bool unloaded = false;
    host.duringDelay = [&](int delay) {
        if (delay == 3 && !unloaded) {
            unloaded = server->Unload(module);
            DelayMs(600);  // the watch's period and the server's answer
        }
    };
    // Not RunSweep: the failed step's capture gives no point to wait for.
    engine.wobbelnButClick();
    ASSERT_TRUE(WaitFor([this] { return !settings.running && !settings.startRequested; }, 60000));
    ASSERT_TRUE(unloaded);
    EXPECT_LT(diagram.order.size(), 9u) << "the sweep went on to its end";
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.front().first, MessageKind::Error);
    EXPECT_TRUE(host.messages.front().second.contains(QString::fromStdString(WaveOutErrorText(MMSYSERR_NODRIVER))) ||
                host.messages.front().second.contains(QString::fromStdString(WaveInErrorText(MMSYSERR_NODRIVER))))
        << host.messages.front().second.toStdString();
}

}  // namespace
