// The sweep engine: block lengths, the step frequencies, the stops (frequency above half a rate,
// STOP and leaving the tab inside the settle delay), the overload readout, and whole sweeps on the
// virtual card measured against the analytic response of its device under test and against the
// correction curves.
#include "sweep_fixture.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

// The virtual card's right path: the program's second-order Butterworth sections, made by the
// bilinear transform with pre-warping, so the digital response at f is the analog prototype's at
// u = tan(pi f/fs)/tan(pi fc/fs).
std::complex<double> ButterworthSection(bool highPass, double f, double fc, double fs)
{
    const double u = std::tan(std::numbers::pi * f / fs) / std::tan(std::numbers::pi * fc / fs);
    const std::complex<double> s(0.0, u);
    const std::complex<double> den = s * s + std::numbers::sqrt2 * s + 1.0;
    return (highPass ? s * s : std::complex<double>(1.0)) / den;
}

double WrapDegrees(double d)
{
    while (d > 180.0)
        d -= 360.0;
    while (d <= -180.0)
        d += 360.0;
    return d;
}

}  // namespace

TEST(SweepBlockLength, FiftyPeriodsWithinTheBufferLimits)
{
    struct Case {
        float frequency;
        int32_t rate, inBytes, ms, frames;
    } cases[] = {
        {20.0f, 44100, 2, 743, 32766},    // 262144 bytes of floats: 32768 frames at most
        {1000.0f, 44100, 2, 50, 2205},    // fifty periods
        {20000.0f, 44100, 2, 10, 441},    // at least 10 ms
        {20.0f, 96000, 4, 341, 32736},    // raw 32-bit samples: 262144000/(2*4*96000)
    };
    for (const Case& c : cases) {
        const int32_t ms = SweepBlockMs(c.rate, c.inBytes, c.frequency);
        EXPECT_EQ(ms, c.ms) << c.frequency << " Hz at " << c.rate;
        EXPECT_EQ(int64_t{c.rate} * ms / 1000, c.frames) << c.frequency << " Hz at " << c.rate;
    }
}

TEST_F(SweepTest, FirstStepsOfTheLogarithmicSweepCaptureTheirBlocks)
{
    settings.steps = 50;
    settings.toHz = 20000;
    host.duringDelay = [this](int delay) {
        if (delay == 1)
            engine.STOPbutClick();
    };
    RunSweep();
    ASSERT_FALSE(audio.framesAsked.empty());
    EXPECT_EQ(audio.framesAsked[0], 32766);
}

TEST_F(SweepTest, LinearSweepVisitsEveryStepOnce)
{
    settings.linearSteps = true;
    settings.fromHz = 1000;
    settings.toHz = 2000;
    settings.steps = 4;
    RunSweep();
    ASSERT_EQ(diagram.order, (std::vector<int>{0, 1, 2, 3, 4}));
    const float expected[] = {1000.0f, 1250.0f, 1500.0f, 1750.0f, 2000.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(diagram.points[i].x, expected[i]);
    EXPECT_EQ(host.frequencies.back(), QStringLiteral("2000.0"));
    EXPECT_EQ(diagram.initN.back(), 5);
    EXPECT_FALSE(host.locked);
}

TEST_F(SweepTest, StopsWithMessageAboveHalfTheOutputRate)
{
    struct Case {
        bool german;
        QString text;
    } cases[] = {
        {true, QStringLiteral("In/Out Freq. > Samplefrequenz/2 ! Wobbeln stoppt ")},
        {false, QStringLiteral("In/Out Freq. > Sample-Freq./2 ! Stop Sweeping ")},
    };
    for (const Case& c : cases) {
        SetRates(44100, 22050);
        host.german = c.german;
        host.messages.clear();
        audio.captures = 0;
        settings.linearSteps = true;
        settings.fromHz = 9000;
        settings.toHz = 20000;
        settings.steps = 11;  // 9000, 10000, 11000, 12000 ...
        RunSweep();
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].first, MessageKind::Information);
        EXPECT_EQ(host.messages[0].second, c.text);
        EXPECT_EQ(audio.captures, 3);
        EXPECT_EQ(diagram.order, (std::vector<int>{0, 1, 2}));
        EXPECT_FALSE(IsOutputPlaying());
    }
}

// What happens inside the settle delay of the second step: STOP lets that step capture and
// evaluate its block, then ends; leaving the tab ends the sweep at once, without the step's
// capture and without a further step.
TEST_F(SweepTest, StopInsideTheSettleDelay)
{
    struct Case {
        const char* name;
        bool leaveTab;
        int captures;
        std::vector<int> points;
    } cases[] = {
        {"STOP", false, 2, {0, 1}},
        {"tab left", true, 1, {0}},
    };
    for (const Case& c : cases) {
        engine.EnterSweepTab();
        audio.captures = 0;
        host.delays = 0;
        settings.linearSteps = true;
        settings.fromHz = 1000;
        settings.toHz = 2000;
        settings.steps = 10;
        host.duringDelay = [this, &c](int delay) {
            if (delay != 2)
                return;
            if (c.leaveTab)
                engine.LeaveSweepTab();
            else
                engine.STOPbutClick();
        };
        RunSweep();
        WaitFor([] { return false; }, 200);  // any further step would show now
        EXPECT_EQ(audio.captures, c.captures) << c.name;
        EXPECT_EQ(diagram.order, c.points) << c.name;
        EXPECT_FALSE(settings.running) << c.name;
        EXPECT_FALSE(IsOutputPlaying()) << c.name;
    }
}

TEST_F(SweepTest, StartWhileTheGeneratorPlaysSaysWhyInBothLanguages)
{
    ASSERT_EQ(audio.StartTone(1000.0f, -10), 0);
    ASSERT_TRUE(IsOutputPlaying());
    for (const bool german : {true, false}) {
        host.german = german;
        host.levels.clear();
        engine.wobbelnButClick();
        EXPECT_FALSE(settings.startRequested);
        EXPECT_FALSE(settings.running);
        ASSERT_EQ(host.levels.size(), 1u);
        EXPECT_EQ(host.levels[0].first, german ? QStringLiteral("Generator läuft") : QStringLiteral("Generator playing"));
        EXPECT_TRUE(host.levels[0].second);  // in red, as an overload
    }
    // Stopped, START sweeps.
    StopOutput();
    host.levels.clear();
    settings.linearSteps = true;
    settings.fromHz = 1000;
    settings.toHz = 1100;
    settings.steps = 1;
    RunSweep();
    EXPECT_EQ(diagram.order.size(), 2u);
}

TEST_F(SweepTest, LevelLabelShowsPeaksOrOverloads)
{
    struct Case {
        const char* gain;
        bool overload;
        QString text;
    } cases[] = {
        {"-6", false, QStringLiteral("0.89FS 0.45FS")},  // the tone at -1 dB
        {"12", true, QStringLiteral("Over ")},
    };
    for (const Case& c : cases) {
        CardKey("Gain", c.gain);
        CardKey("LowCut", "0");
        CardKey("HighCut", "0");
        host.levels.clear();
        settings.linearSteps = true;
        settings.fromHz = 1000;
        settings.toHz = 1100;
        settings.steps = 1;
        settings.digitalLevel = -1.0f;
        RunSweep();
        ASSERT_FALSE(host.levels.empty()) << c.gain;
        EXPECT_EQ(host.levels[0].second, c.overload) << c.gain;
        EXPECT_TRUE(host.levels[0].first.startsWith(c.text)) << c.gain << ": " << host.levels[0].first.toStdString();
        if (c.overload) {
            EXPECT_GT(host.levels[0].first.mid(5).toInt(), 0);
            EXPECT_EQ(diagram.order.size(), 2u);  // the points are still drawn
        }
    }
}

// Reference mode reads the right path of the card against the left: its second-order
// Butterworth high-pass and low-pass (as the card builds them: the high-pass below half the
// rate, the low-pass below 0.49 of it), and its delay, at every one of 51 logarithmic steps
// from 20 Hz to 20 kHz, with the card's own noise floor, hum and distortion in the blocks; and at
// 51 linear steps from 5 to 20 kHz, where the low-pass's phase falls at every step (a phase
// counted from the samples' signs went up and down there).
TEST_F(SweepTest, ReferenceModeReadsTheAnalyticResponseOfTheCard)
{
    struct Case {
        int32_t rate;
        int lowCut, highCut, delay;
        bool linear = false;  // 5 .. 20 kHz in linear steps
    } cases[] = {
        {44100, 20, 20000, 0},
        {48000, 20, 20000, 0},
        {96000, 20, 20000, 0},
        {44100, 100, 5000, 0},
        {48000, 20, 20000, 7},  // the phase turns by 7 frames' worth: over 1000 degrees at 20 kHz
        {48000, 20, 20000, 0, true},
    };
    for (const Case& c : cases) {
        CardKey("NoiseFloor", "-100");
        CardKey("Hum", "-96");
        CardKey("LowCut", std::to_string(c.lowCut));
        CardKey("HighCut", std::to_string(c.highCut));
        CardKey("Delay", std::to_string(c.delay));
        SetRates(c.rate, c.rate);
        settings.digitalLevel = -6.0f;
        settings.linearSteps = c.linear;
        settings.fromHz = c.linear ? 5000 : 20;
        diagram.points.clear();
        diagram.order.clear();
        audio.captures = 0;
        RunSweep();
        ASSERT_EQ(diagram.order.size(), 51u) << c.rate;
        double worstDb = 0.0, worstDegrees = 0.0, lastPhase = 1e9;
        for (const auto& [index, p] : diagram.points) {
            const float f = c.linear ? 5000.0f + 300.0f * static_cast<float>(index) : LogStepFrequency(20, 20000, 50, index);
            if (c.linear) {
                EXPECT_LT(p.curve2, lastPhase) << f << " Hz: the phase falls with frequency";
                lastPhase = p.curve2;
            }
            std::complex<double> h = 1.0;
            if (c.lowCut > 0 && c.lowCut < c.rate / 2)
                h *= ButterworthSection(true, f, c.lowCut, c.rate);
            if (c.highCut > 0 && c.highCut < 0.49 * c.rate)
                h *= ButterworthSection(false, f, c.highCut, c.rate);
            h *= std::polar(1.0, -2.0 * std::numbers::pi * f * c.delay / c.rate);
            const double db = p.curve1 - 20.0 * std::log10(std::abs(h));
            const double degrees = WrapDegrees(p.curve2 - std::arg(h) * 180.0 / std::numbers::pi);
            EXPECT_NEAR(db, 0.0, 0.05) << f << " Hz at " << c.rate;
            EXPECT_NEAR(degrees, 0.0, 0.5) << f << " Hz at " << c.rate;
            worstDb = std::max(worstDb, std::fabs(db));
            worstDegrees = std::max(worstDegrees, std::fabs(degrees));
        }
        std::printf("%d Hz, cuts %d/%d, delay %d%s: worst %.4f dB, %.4f degrees\n", c.rate, c.lowCut, c.highCut,
                    c.delay, c.linear ? ", linear 5-20 kHz" : "", worstDb, worstDegrees);
    }
}

TEST_F(SweepTest, ReferenceModeIdenticalAndInvertedInputs)
{
    struct Case {
        const char* invert;
        double phase;
    } cases[] = {{"0", 0.0}, {"1", 180.0}};
    for (const Case& c : cases) {
        CardKey("LowCut", "0");
        CardKey("HighCut", "0");
        CardKey("Invert", c.invert);
        settings.steps = 20;
        RunSweep();
        ASSERT_EQ(diagram.order.size(), 21u) << c.invert;
        for (const auto& [index, p] : diagram.points) {
            EXPECT_NEAR(p.curve1, 0.0, 0.05) << p.x << " Hz, invert " << c.invert;
            EXPECT_NEAR(WrapDegrees(p.curve2 - c.phase), 0.0, c.phase == 0.0 ? 1.0 : 2.0)
                << p.x << " Hz, invert " << c.invert;
        }
    }
}

TEST_F(SweepTest, StereoModeReadsTheAbsoluteLevelAtEveryStep)
{
    CardKey("Gain", "-6");
    CardKey("LowCut", "0");
    CardKey("HighCut", "0");
    settings.monoWithReference = false;
    RunSweep();
    ASSERT_EQ(diagram.order.size(), 51u);
    // The tone is played at 0 dB: full scale on the left (the generator's 32767 against the
    // input's 32768), -6 dB on the right.
    const double fullScale = 20.0 * std::log10(32767.0 / 32768.0);
    for (const auto& [index, p] : diagram.points) {
        EXPECT_NEAR(p.curve1, fullScale - 6.0, 0.01) << p.x << " Hz";
        EXPECT_NEAR(p.curve2, fullScale, 0.01) << p.x << " Hz";
    }
}

// The output correction evens out the generator (the tone is played the curve's gain lower, to
// whole dB), the input correction is taken off each measured level: with both curves of two
// points (straight lines over log frequency, which the curves' interpolation reproduces exactly)
// every step reads the card's right and left gain. Either sign turned round moves the readings by twice the curve.
TEST_F(SweepTest, StereoModeTakesTheOutputAndInputCorrections)
{
    CardKey("Gain", "-3");
    CardKey("LowCut", "0");
    CardKey("HighCut", "0");
    const QString out = QDir(dir_.path()).filePath(QStringLiteral("out.cor"));
    const QString in = QDir(dir_.path()).filePath(QStringLiteral("in.cor"));
    for (const auto& [path, text] : {std::pair{out, "100 2.0\n10000 6.0\n"}, std::pair{in, "100 -1.5\n10000 2.5\n"}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write(text);
    }
    ASSERT_TRUE(LoadCurveFile(outputCorrection, out.toStdString()));
    ASSERT_TRUE(LoadCurveFile(inputCorrection, in.toStdString()));
    outputCorrection.active = inputCorrection.active = true;
    settings.monoWithReference = false;
    settings.linearSteps = true;
    settings.fromHz = 100;
    settings.toHz = 10000;
    settings.steps = 4;
    settings.digitalLevel = -6.0f;
    RunSweep();
    ASSERT_EQ(diagram.order.size(), 5u);
    auto line = [](double f, double at100, double at10000) { return at100 + (at10000 - at100) * std::log10(f / 100.0) / 2.0; };
    for (const auto& [index, p] : diagram.points) {
        const double played = std::nearbyint(-6.0 - line(p.x, 2.0, 6.0));
        const double inputGain = line(p.x, -1.5, 2.5);
        EXPECT_NEAR(p.curve1, played - 3.0 - inputGain, 0.05) << p.x << " Hz";
        EXPECT_NEAR(p.curve2, played - inputGain, 0.05) << p.x << " Hz";
    }
}
