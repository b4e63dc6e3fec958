// The log sweep on the virtual card through the audio layer: the sweep played once while the
// input's blocks join into one recording; the response, delay and harmonics read against the
// card's model computed here, averaging, stopping and a failing output.
#include "audio/audio_fixture.h"

#include "sweep/log_sweep_run.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// The card's Butterworth sections by the bilinear transform with pre-warping: the analog
// prototype at tan(πf/fs)/tan(πfc/fs).
std::complex<double> Section(bool highPass, double f, double fc, double fs)
{
    const double u = std::tan(kPi * f / fs) / std::tan(kPi * fc / fs);
    const std::complex<double> s(0.0, u);
    return (highPass ? s * s : std::complex<double>(1.0)) / (s * s + std::numbers::sqrt2 * s + 1.0);
}

double WrapDegrees(double d)
{
    d = std::remainder(d, 360.0);
    return d <= -180.0 ? d + 360.0 : d;
}

class LogSweepRunTest : public AudioLayerTest {
protected:
    std::vector<std::pair<std::string, std::string>> CardSettings() override { return keys; }

    LogSweepOutcome Run(const LogSweepRunSettings& s)
    {
        LogSweepOutcome out;
        bool done = false;
        const int e = run.Start(s, [&](const LogSweepOutcome& o) {
            out = o;
            done = true;
        });
        EXPECT_EQ(e, 0);
        if (e == 0)
            EXPECT_TRUE(WaitFor([&] { return done; }, 60000));
        out.error = out.error ? out.error : e;
        return out;
    }

    std::vector<std::pair<std::string, std::string>> keys{{"LowCut", "100"}, {"HighCut", "5000"}};
    LogSweepRun run;
};

}  // namespace

// Right against left through LowCut=100, HighCut=5000: the sections' level within 0.05 dB and
// phase within 0.5° from 20 Hz to 20 kHz, at both rates and both bit depths.
TEST_F(LogSweepRunTest, ReferenceResponseMatchesTheCardsBandPass)
{
    for (int32_t rate : {44100, 48000}) {
        for (int32_t bits : {16, 24}) {
            SetRates(rate, rate);
            SetBits(bits, bits);
            LogSweepRunSettings s;
            s.asked = {20.0, 20000.0, 2.0, -1.0};
            s.options.pointsPerOctave = 12;
            const LogSweepOutcome out = Run(s);
            ASSERT_EQ(out.error, 0);
            ASSERT_EQ(out.result.curves.size(), 1u);
            EXPECT_EQ(out.overloads, 0);
            const LogSweepCurve& c = out.result.curves[0];
            for (const LogSweepPoint& p : c.points) {
                const std::complex<double> h = Section(true, p.frequency, 100, rate) * Section(false, p.frequency, 5000, rate);
                // The phase is read with the impulse peak's lag (the sections' own) taken out.
                const double deg = std::arg(h) * 180.0 / kPi + 360.0 * p.frequency * c.delayFrames / rate;
                EXPECT_NEAR(p.level, 20.0 * std::log10(std::abs(h)), 0.05) << p.frequency << " Hz " << rate << "/" << bits;
                EXPECT_NEAR(WrapDegrees(p.phase - deg), 0.0, 0.5) << p.frequency << " Hz " << rate << "/" << bits;
            }
        }
    }
}

// Delay=48 at 48 kHz without the band-pass: 48 frames, 1 ms, against the left channel; against
// the played sweep the fast clock's own latency is none, so the right channel shows the same.
TEST_F(LogSweepRunTest, DelayOf48FramesIsFoundInBothModes)
{
    CardKey("LowCut", "0");
    CardKey("HighCut", "0");
    CardKey("Delay", "48");
    SetRates(48000, 48000);
    SetBits(16, 16);
    for (bool reference : {true, false}) {
        LogSweepRunSettings s;
        s.asked = {20.0, 20000.0, 1.0, -1.0};
        s.options.reference = reference;
        s.options.harmonics = false;
        const LogSweepOutcome out = Run(s);
        ASSERT_EQ(out.error, 0);
        ASSERT_FALSE(out.result.curves.empty());
        EXPECT_EQ(out.result.curves[0].delayFrames, 48) << reference;
        if (!reference)
            EXPECT_EQ(out.result.curves[1].delayFrames, 0);
        // Taken out, the delay leaves a flat phase (the card has no filter here).
        for (const LogSweepPoint& p : out.result.curves[0].points)
            EXPECT_NEAR(WrapDegrees(p.phase), 0.0, 0.5) << p.frequency;
    }
}

// Harmonic2=-60, Harmonic3=-70 without the band-pass: H2 and H3 at the model's levels for the
// sweep's amplitude A (Harmonic2 + 20·log10 A and Harmonic3 + 40·log10 A below the fundamental,
// which grows by 1 + 3·10^(Harmonic3/20)·A²), averaged over two runs.
TEST_F(LogSweepRunTest, HarmonicsAtTheModelsLevels)
{
    CardKey("LowCut", "0");
    CardKey("HighCut", "0");
    CardKey("Harmonic2", "-60");
    CardKey("Harmonic3", "-70");
    SetRates(48000, 48000);
    SetBits(24, 24);
    LogSweepRunSettings s;
    s.asked = {20.0, 20000.0, 2.0, -2.0};
    s.averages = 2;
    s.options.pointsPerOctave = 6;
    const LogSweepOutcome out = Run(s);
    ASSERT_EQ(out.error, 0);
    const double a = std::pow(10.0, -2.0 / 20.0);
    const double growth = 20.0 * std::log10(1.0 + 3.0 * std::pow(10.0, -70.0 / 20.0) * a * a);
    int read = 0;
    for (const LogSweepPoint& p : out.result.curves[0].points) {
        if (p.frequency > 20000.0 / 3.0)
            continue;
        EXPECT_NEAR(p.harmonic[0], -60.0 + 20.0 * std::log10(a) - growth, 1.0) << p.frequency;
        EXPECT_NEAR(p.harmonic[1], -70.0 + 40.0 * std::log10(a) - growth, 1.0) << p.frequency;
        ++read;
    }
    EXPECT_GT(read, 40);
}

// STOP ends the measurement at its next block without a result; the output is silent after.
TEST_F(LogSweepRunTest, StopEndsWithoutAResult)
{
    SetRates(44100, 44100);
    LogSweepRunSettings s;
    s.asked = {20.0, 20000.0, 5.0, -1.0};
    bool done = false;
    LogSweepOutcome out;
    ASSERT_EQ(run.Start(s, [&](const LogSweepOutcome& o) {
        out = o;
        done = true;
    }), 0);
    EXPECT_TRUE(run.Running());
    run.Stop();
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.error, 0);
    EXPECT_TRUE(out.result.curves.empty());
    EXPECT_FALSE(run.Running());
}

// An output that cannot be opened: the start reports the driver's code and names the output.
TEST_F(LogSweepRunTest, FailingOutputIsReported)
{
    CardKey("FailOutOpen", "4");
    SetRates(44100, 44100);
    LogSweepRunSettings s;
    const int e = run.Start(s, [](const LogSweepOutcome&) { ADD_FAILURE() << "no measurement ran"; });
    EXPECT_EQ(e, 4);
    EXPECT_EQ(run.FailedSide(), 'O');
    EXPECT_FALSE(run.Running());
}

// The output and the input at different rates (the card interpolates the played frames at the
// input's rate): against the left channel the interpolation, the same on both, cancels, and the
// response reads the sections at the input's rate; the swept band stays below 0.49 of the lower
// rate.
TEST_F(LogSweepRunTest, OutputAndInputAtDifferentRates)
{
    struct Case {
        int32_t in, out;
    } cases[] = {{48000, 44100}, {44100, 48000}, {96000, 48000}};
    SetBits(24, 24);
    for (const Case& c : cases) {
        SetRates(c.in, c.out);
        LogSweepRunSettings s;
        s.asked = {20.0, 20000.0, 1.0, -1.0};
        s.options.pointsPerOctave = 6;
        s.options.harmonics = false;
        const LogSweepOutcome out = Run(s);
        ASSERT_EQ(out.error, 0);
        ASSERT_EQ(out.result.curves.size(), 1u);
        EXPECT_EQ(out.inputRate, c.in);
        EXPECT_EQ(out.outputRate, c.out);
        EXPECT_LE(out.plan.f2, 0.49 * std::min(c.in, c.out) + 1e-9);
        const LogSweepCurve& curve = out.result.curves[0];
        for (const LogSweepPoint& p : curve.points) {
            const std::complex<double> h = Section(true, p.frequency, 100, c.in) * Section(false, p.frequency, 5000, c.in);
            const double deg = std::arg(h) * 180.0 / kPi + 360.0 * p.frequency * curve.delayFrames / c.in;
            EXPECT_NEAR(p.level, 20.0 * std::log10(std::abs(h)), 0.05) << p.frequency << " Hz " << c.in << "/" << c.out;
            EXPECT_NEAR(WrapDegrees(p.phase - deg), 0.0, 0.5) << p.frequency << " Hz " << c.in << "/" << c.out;
        }
    }
}

// The noise floor asked for: one more run of the same length with the output silent. With the
// card's NoiseFloor=-60 and no band-pass the floor lies far below the flat 0 dB response (a run
// that played the sweep again would read 0 dB) and 20 dB above NoiseFloor=-80's; without the
// silent run no point has a floor.
TEST_F(LogSweepRunTest, NoiseFloorFromASilentRun)
{
    CardKey("LowCut", "0");
    CardKey("HighCut", "0");
    CardKey("Hum", "-200");
    SetRates(48000, 48000);
    SetBits(24, 24);
    auto measure = [&](const char* noise, bool floor) {
        CardKey("NoiseFloor", noise);
        LogSweepRunSettings s;
        s.asked = {20.0, 20000.0, 1.0, -1.0};
        s.options.pointsPerOctave = 3;
        s.options.smoothing = 3;
        s.options.harmonics = false;
        s.averages = 2;
        s.noiseFloor = floor;
        return Run(s);
    };
    const LogSweepOutcome loud = measure("-60", true), quiet = measure("-80", true), none = measure("-60", false);
    ASSERT_EQ(loud.error, 0);
    ASSERT_EQ(quiet.error, 0);
    ASSERT_EQ(none.error, 0);
    const auto& a = loud.result.curves[0].points;
    const auto& b = quiet.result.curves[0].points;
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].level, 0.0, 0.2) << a[i].frequency;
        EXPECT_LT(a[i].noise, -40.0) << a[i].frequency;
        EXPECT_NEAR(a[i].noise - b[i].noise, 20.0, 1.5) << a[i].frequency;
    }
    for (const LogSweepPoint& p : none.result.curves[0].points)
        EXPECT_TRUE(std::isnan(p.noise));
}
