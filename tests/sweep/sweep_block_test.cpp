// The sweep's block evaluation on blocks made here: the tone's peak and phase in both channels
// from its quadrature components (DC, harmonics, hum and the mirror image near half the rate
// aside), the start-up in the first eighth never counted, and a block without the tone for part
// of its length told; then the engine on scripted blocks: such a step measured again, or the
// sweep stopped with a message.
#include "sweep_fixture.h"

#include <QTimer>

#include <cmath>
#include <deque>
#include <functional>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

double Db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

double WrapDegrees(double d)
{
    while (d > 180.0)
        d -= 360.0;
    while (d <= -180.0)
        d += 360.0;
    return d;
}

// One channel's signal at frame n.
using Signal = std::function<double(int32_t n)>;

Signal Tone(double amplitude, double frequency, int32_t rate, double phaseDegrees)
{
    return [=](int32_t n) { return amplitude * std::cos(2.0 * kPi * frequency * n / rate + phaseDegrees * kPi / 180.0); };
}

// A block of frames pairs, right first, as the audio layer hands it over.
std::vector<float> Block(int32_t frames, const Signal& right, const Signal& left)
{
    std::vector<float> b(2 * static_cast<size_t>(frames));
    for (int32_t n = 0; n < frames; ++n) {
        b[2 * static_cast<size_t>(n)] = static_cast<float>(right(n));
        b[2 * static_cast<size_t>(n) + 1] = static_cast<float>(left(n));
    }
    return b;
}

// The block length the sweep asks for at f (16-bit input).
int32_t FramesAt(int32_t rate, float f)
{
    return static_cast<int32_t>(int64_t{rate} * SweepBlockMs(rate, 2, f) / 1000);
}

}  // namespace

// Right and left tones of their own amplitude and phase, with a DC offset, second and third
// harmonics and mains hum beside them where asked, from 20 Hz to just below half the rate.
TEST(SweepBlockEvaluation, ReadsEachChannelsToneAndThePhaseBetweenThem)
{
    struct Case {
        int32_t rate;
        float frequency;
        bool extras;  // DC, harmonics (only where they stay below half the rate) and hum
    } cases[] = {
        {44100, 20.0f, true},     {44100, 997.0f, true},    {48000, 3150.5f, true},
        {48000, 10000.0f, false}, {44100, 20000.0f, false}, {96000, 20000.0f, true},
        {48000, 23900.0f, false},  // 100 Hz below half the rate: the mirror image lies close by
        {8000, 3990.0f, false},
    };
    const double right = 0.3, rightPhase = -75.0, left = 0.9, leftPhase = 10.0;
    for (const Case& c : cases) {
        const int32_t frames = FramesAt(c.rate, c.frequency);
        Signal r = Tone(right, c.frequency, c.rate, rightPhase);
        Signal l = Tone(left, c.frequency, c.rate, leftPhase);
        if (c.extras) {
            const Signal tr = r, tl = l;
            const Signal h2 = Tone(0.01, 2.0 * c.frequency, c.rate, 33.0), h3 = Tone(0.003, 3.0 * c.frequency, c.rate, -60.0);
            const Signal hum = Tone(0.001, 50.0, c.rate, 0.0);
            r = [=](int32_t n) { return tr(n) + 0.02 + h2(n) + h3(n) + hum(n); };
            l = [=](int32_t n) { return tl(n) - 0.01 + hum(n); };
        }
        const std::vector<float> b = Block(frames, r, l);
        const SweepBlockResult res = EvaluateSweepBlock(b.data(), frames, c.rate, c.frequency);
        const double dbTolerance = c.extras ? 0.002 : 1e-4, degreeTolerance = c.extras ? 0.02 : 1e-3;
        EXPECT_NEAR(Db(res.peakRight / right), 0.0, dbTolerance) << c.frequency << " Hz at " << c.rate;
        EXPECT_NEAR(Db(res.peakLeft / left), 0.0, dbTolerance) << c.frequency << " Hz at " << c.rate;
        EXPECT_NEAR(WrapDegrees(res.phase - (rightPhase - leftPhase)), 0.0, degreeTolerance)
            << c.frequency << " Hz at " << c.rate;
        EXPECT_FALSE(res.signalMissing) << c.frequency << " Hz at " << c.rate;
    }
}

// The first eighth of the block is the device under test's start-up: a louder, shifted tone
// with a decaying step on it there changes nothing of the reading. Counted from frame 0 it would
// move the level by about 0.7 dB and the phase by several degrees.
TEST(SweepBlockEvaluation, TheFirstEighthIsNeverEvaluated)
{
    struct Case {
        int32_t rate;
        float frequency;
    } cases[] = {{44100, 20.0f}, {44100, 1000.0f}, {48000, 15000.0f}};
    for (const Case& c : cases) {
        const int32_t frames = FramesAt(c.rate, c.frequency);
        const int32_t settled = frames / 8;
        const Signal steadyR = Tone(0.25, c.frequency, c.rate, 40.0), steadyL = Tone(0.5, c.frequency, c.rate, 0.0);
        const Signal startR = Tone(0.6, c.frequency, c.rate, -50.0);
        const Signal r = [=](int32_t n) { return n < settled ? startR(n) + 0.3 * std::exp(-n / 40.0) : steadyR(n); };
        const Signal l = [=](int32_t n) { return n < settled ? 0.0 : steadyL(n); };
        const std::vector<float> b = Block(frames, r, l);
        const SweepBlockResult res = EvaluateSweepBlock(b.data(), frames, c.rate, c.frequency);
        EXPECT_NEAR(Db(res.peakRight / 0.25), 0.0, 1e-4) << c.frequency << " Hz";
        EXPECT_NEAR(Db(res.peakLeft / 0.5), 0.0, 1e-4) << c.frequency << " Hz";
        EXPECT_NEAR(WrapDegrees(res.phase - 40.0), 0.0, 1e-3) << c.frequency << " Hz";
        EXPECT_FALSE(res.signalMissing) << "the silent start of the left channel lies in the first eighth";
    }
}

// A stretch in which both channels stand still for longer than half a period holds no tone: the
// tone began late, ended early or never came. Quiet tones, a silent channel beside a live one
// and silence inside the first eighth are no such stretch.
TEST(SweepBlockEvaluation, TellsABlockWithoutTheToneForPartOfItsLength)
{
    const int32_t rate = 44100;
    struct Case {
        const char* name;
        float frequency;
        std::function<double(int32_t n, int32_t frames, double tone)> right, left;
        bool missing;
    };
    const auto quantised = [](double x) { return std::nearbyint(x * 32768.0) / 32768.0; };
    const Case cases[] = {
        {"digital silence", 1000.0f, [](int32_t, int32_t, double) { return 0.0; },
         [](int32_t, int32_t, double) { return 0.0; }, true},
        {"the tone arrives after 40 % of the block", 1000.0f,
         [](int32_t n, int32_t frames, double t) { return n < frames * 2 / 5 ? 0.0 : 0.5 * t; },
         [](int32_t n, int32_t frames, double t) { return n < frames * 2 / 5 ? 0.0 : t; }, true},
        {"the tone ends before the block does", 200.0f,
         [](int32_t n, int32_t frames, double t) { return n > frames * 9 / 10 ? 0.0 : t; },
         [](int32_t n, int32_t frames, double t) { return n > frames * 9 / 10 ? 0.0 : t; }, true},
        {"silence moved by a DC compensation", 5000.0f,
         [](int32_t n, int32_t frames, double t) { return n < frames / 2 ? -0.003 : t; },
         [](int32_t n, int32_t frames, double t) { return n < frames / 2 ? 0.001 : t; }, true},
        {"silence within the first eighth only", 1000.0f,
         [](int32_t n, int32_t frames, double t) { return n < frames / 8 ? 0.0 : t; },
         [](int32_t n, int32_t frames, double t) { return n < frames / 8 ? 0.0 : t; }, false},
        {"a tone of two least steps, 16 bits", 20.0f,
         [=](int32_t, int32_t, double t) { return quantised(2.0 / 32768.0 * t); },
         [=](int32_t, int32_t, double t) { return quantised(2.0 / 32768.0 * t); }, false},
        {"the right channel silent, the left one live", 1000.0f, [](int32_t, int32_t, double) { return 0.0; },
         [](int32_t, int32_t, double t) { return t; }, false},
    };
    for (const Case& c : cases) {
        const int32_t frames = FramesAt(rate, c.frequency);
        const Signal tone = Tone(1.0, c.frequency, rate, 0.0);
        const std::vector<float> b = Block(
            frames, [&](int32_t n) { return c.right(n, frames, tone(n)); }, [&](int32_t n) { return c.left(n, frames, tone(n)); });
        EXPECT_EQ(EvaluateSweepBlock(b.data(), frames, rate, c.frequency).signalMissing, c.missing) << c.name;
    }
}

// ---- The engine on scripted blocks ----------------------------------------------------------------

namespace {

// The audio layer as a script: every capture completes at once with the block the script makes
// for it (by the capture's number, from 0), at 48000 Hz; the tone's starts are recorded.
class ScriptedSweepAudio : public SweepAudio {
public:
    using Script = std::function<std::vector<float>(int capture, int32_t frames, float frequency)>;

    bool InputUsable() override { return true; }
    void GetRates(int32_t& in, int32_t& out) override { in = out = 48000; }
    void GetBits(int32_t& in, int32_t& out) override { in = out = 16; }
    int StartCapture(int32_t frames, int32_t, std::function<void()> handler) override
    {
        block = script(captures++, frames, tones.empty() ? 0.0f : tones.back());
        QTimer::singleShot(0, [handler = std::move(handler)] { handler(); });
        return 0;
    }
    const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) override
    {
        sampleCount = static_cast<int32_t>(block.size());
        overloads = userValue = 0;
        return block.data();
    }
    std::string SoundErrorText(int) override { return "none"; }
    int StartTone(float frequency, int32_t levelDb) override
    {
        tones.push_back(frequency);
        levels.push_back(levelDb);
        playing = true;
        return 0;
    }
    void StopOutput() override { playing = held = false; }
    void HoldOutput() override
    {
        held = playing || held;
        playing = false;
    }
    bool IsOutputPlaying() override { return playing; }
    bool LoopMode() override { return true; }

    Script script;
    std::vector<float> block;
    std::vector<float> tones;
    std::vector<int32_t> levels;
    int captures = 0;
    bool playing = false;
    bool held = false;  // silent, its device kept open
};

class ScriptedSweepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.linearSteps = true;
        settings.fromHz = 1000;
        settings.toHz = 2000;
        settings.steps = 2;  // 1000, 1500, 2000 Hz
        settings.startSineMs = 0;
        settings.monoWithReference = false;
        host.receiver.engine = &engine;
        engine.EnterSweepTab();
    }

    void Run()
    {
        engine.wobbelnButClick();
        QElapsedTimer t;
        t.start();
        // The scripted blocks complete at once: the sweep is over when no message is left.
        while (t.elapsed() < 10000 && (settings.running || settings.startRequested || pending()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    std::function<bool()> pending = [] { return false; };

    // The right channel at half the left's amplitude and 30 degrees behind it.
    static std::vector<float> ToneBlock(int32_t frames, float f, int32_t fromFrame = 0)
    {
        const Signal r = Tone(0.25, f, 48000, -30.0), l = Tone(0.5, f, 48000, 0.0);
        return Block(
            frames, [&](int32_t n) { return n < fromFrame ? 0.0 : r(n); }, [&](int32_t n) { return n < fromFrame ? 0.0 : l(n); });
    }

    TSweepSettings settings;
    ResponseCurve noCorrection;
    RecordingSweepDiagram diagram;
    ScriptedSweepAudio audio;
    RecordingSweepHost host;
    SweepEngine engine{settings, noCorrection, noCorrection, diagram, audio, host};
};

}  // namespace

// A step whose block came without its tone (none at all, or one that arrived late) is measured
// again, tone and all, and its point is the tone's; the other steps go on as before.
TEST_F(ScriptedSweepTest, AStepWithoutItsToneIsMeasuredAgain)
{
    struct Case {
        const char* name;
        int silentCaptures;  // of step 1, before its tone comes
        bool lateOnly;       // the tone arrives in the middle of the block instead of never
    } cases[] = {{"silence once", 1, false}, {"a late tone twice", 2, true}};
    for (const Case& c : cases) {
        audio.tones.clear();
        audio.captures = 0;
        host.messages.clear();
        audio.script = [&c](int capture, int32_t frames, float f) {
            if (capture >= 1 && capture <= c.silentCaptures)
                return c.lateOnly ? ToneBlock(frames, f, frames / 2) : std::vector<float>(2 * static_cast<size_t>(frames), 0.0f);
            return ToneBlock(frames, f);
        };
        Run();
        EXPECT_EQ(diagram.order, (std::vector<int>{0, 1, 2})) << c.name;
        std::vector<float> expectedTones{1000.0f};
        for (int i = 0; i <= c.silentCaptures; ++i)
            expectedTones.push_back(1500.0f);
        expectedTones.push_back(2000.0f);
        EXPECT_EQ(audio.tones, expectedTones) << c.name;
        for (const auto& [index, p] : diagram.points) {
            EXPECT_NEAR(p.curve1, Db(0.25), 1e-3) << c.name << ", step " << index;
            EXPECT_NEAR(p.curve2, Db(0.5), 1e-3) << c.name << ", step " << index;
        }
        EXPECT_TRUE(host.messages.empty()) << c.name;
        EXPECT_FALSE(settings.running) << c.name;
        EXPECT_FALSE(host.locked) << c.name;
    }
}

// A step that stays without its tone ends the sweep with a message in the interface language:
// no point is drawn for it (silence is no 0 dB reading), and nothing plays on.
TEST_F(ScriptedSweepTest, AStepThatStaysSilentStopsTheSweepWithAMessage)
{
    struct Case {
        bool german;
        QString text;
    } cases[] = {
        {true, QStringLiteral("Kein Signal am Eingang bei 1500.0 Hz ! Wobbeln stoppt ")},
        {false, QStringLiteral("No signal at the input at 1500.0 Hz ! Stop Sweeping ")},
    };
    for (const Case& c : cases) {
        host.german = c.german;
        host.messages.clear();
        audio.tones.clear();
        audio.captures = 0;
        audio.script = [](int capture, int32_t frames, float f) {
            return capture == 0 ? ToneBlock(frames, f) : std::vector<float>(2 * static_cast<size_t>(frames), 0.0f);
        };
        Run();
        EXPECT_EQ(diagram.order, (std::vector<int>{0})) << c.text.toStdString();
        EXPECT_EQ(audio.captures, 1 + 1 + kSilentStepRetries);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].first, MessageKind::Warning);
        EXPECT_EQ(host.messages[0].second, c.text);
        EXPECT_FALSE(settings.running);
        EXPECT_FALSE(host.locked);
        EXPECT_FALSE(audio.playing);
        EXPECT_FALSE(audio.held) << "the device is closed at the end";
    }
}

// Stereo levels through the engine come from the settled part of each block: a start-up in the
// first eighth (silence on the left, a louder tone on the right) leaves them as they are.
TEST_F(ScriptedSweepTest, StereoLevelsSkipTheStartUpOfEachBlock)
{
    audio.script = [](int, int32_t frames, float f) {
        std::vector<float> b = ToneBlock(frames, f);
        for (int32_t n = 0; n < frames / 8; ++n) {
            b[2 * static_cast<size_t>(n)] *= 3.0f;
            b[2 * static_cast<size_t>(n) + 1] = 0.0f;
        }
        return b;
    };
    Run();
    ASSERT_EQ(diagram.order, (std::vector<int>{0, 1, 2}));
    for (const auto& [index, p] : diagram.points) {
        EXPECT_NEAR(p.curve1, Db(0.25), 1e-3) << "step " << index;
        EXPECT_NEAR(p.curve2, Db(0.5), 1e-3) << "step " << index;
    }
    ASSERT_FALSE(host.levels.empty());
    EXPECT_EQ(host.levels.back().first, QStringLiteral("0.50FS 0.25FS"));
}
