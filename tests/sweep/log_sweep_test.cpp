// The log sweep's signal and analysis: the sweep's frequency law and fades, the deconvolution of
// recordings made through the virtual card's device-under-test model (level, phase and group
// delay against the analytic Butterworth sections, the delay, the harmonics against the model's
// law, smoothing and averaging), each checked against values computed here.
#include "sweep/log_sweep.h"

#include "platform/virtual_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// The virtual card's right path: its second-order Butterworth sections, made by the bilinear
// transform with pre-warping, answer at f as the analog prototype at u = tan(πf/fs)/tan(πfc/fs).
std::complex<double> ButterworthSection(bool highPass, double f, double fc, double fs)
{
    const double u = std::tan(kPi * f / fs) / std::tan(kPi * fc / fs);
    const std::complex<double> s(0.0, u);
    const std::complex<double> den = s * s + std::numbers::sqrt2 * s + 1.0;
    return (highPass ? s * s : std::complex<double>(1.0)) / den;
}

// The card's band-pass as it builds it: a high-pass below half the rate, a low-pass below 0.49
// of it.
std::complex<double> BandPass(double f, int lowCut, int highCut, double fs)
{
    std::complex<double> h = 1.0;
    if (lowCut > 0 && lowCut < fs / 2)
        h *= ButterworthSection(true, f, lowCut, fs);
    if (highCut > 0 && highCut < 0.49 * fs)
        h *= ButterworthSection(false, f, highCut, fs);
    return h;
}

// The lag of the largest sample of the sections' impulse response, from the inverse transform
// of their analytic response (the response decays within far fewer than its 65536 points).
int FilterPeakLag(int lowCut, int highCut, double fs)
{
    constexpr int n = 65536;
    int best = 0;
    double bestValue = -1.0;
    for (int lag = 0; lag < 16; ++lag) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            const double f = fs * k / n;
            const std::complex<double> h = BandPass(std::min(f, fs - f), lowCut, highCut, fs);
            const std::complex<double> hk = f <= fs / 2 ? h : std::conj(h);
            sum += (hk * std::polar(1.0, 2.0 * kPi * k * lag / n)).real();
        }
        if (std::fabs(sum) > bestValue) {
            bestValue = std::fabs(sum);
            best = lag;
        }
    }
    return best;
}

// The card's right path turns a sine of peak A into x + a2·x² + a3·x³: its fundamental grows by
// 1 + 3·10^(Harmonic3/20)·A² (virtual_card.h).
double Growth(double harmonic3Db, double amplitude)
{
    return 1.0 + 3.0 * std::pow(10.0, harmonic3Db / 20.0) * amplitude * amplitude;
}

double WrapDegrees(double d)
{
    d = std::remainder(d, 360.0);
    return d <= -180.0 ? d + 360.0 : d;
}

// A recording of the played sweep through the card's model at rate: the left input as played,
// the right through the device under test, both rounded to `bits` (as the card quantises), with
// `lead` frames of silence before the sweep and `tail` after it.
LogSweepRecording Record(const LogSweepPlan& plan, VirtualCardModel& model, int bits, int lead, int tail)
{
    const std::vector<double> x = LogSweepSignal(plan, model.Rate());
    const double scale = std::ldexp(1.0, bits - 1);
    LogSweepRecording rec;
    const size_t n = x.size() + static_cast<size_t>(lead + tail);
    rec.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        const double played = i >= static_cast<size_t>(lead) && i - lead < x.size() ? x[i - lead] : 0.0;
        double left = played, right = played;
        model.Process(left, right);
        rec.push_back(static_cast<float>(std::clamp(std::nearbyint(right * scale), -scale, scale - 1) / scale));
        rec.push_back(static_cast<float>(std::clamp(std::nearbyint(left * scale), -scale, scale - 1) / scale));
    }
    return rec;
}

VirtualCardSettings Card(int lowCut, int highCut)
{
    VirtualCardSettings s;
    s.lowCut = lowCut;
    s.highCut = highCut;
    return s;
}

LogSweepResult Measure(const LogSweepPlan& plan, const VirtualCardSettings& card, int32_t rate,
                       const LogSweepOptions& o, std::vector<int> leads = {0}, int bits = 24)
{
    const int tail = rate / 4;
    std::vector<LogSweepRecording> recs;
    // One model for all runs: its noise goes on from run to run, as a device's does.
    VirtualCardModel model(card, rate);
    for (int lead : leads)
        recs.push_back(Record(plan, model, bits, lead, tail + 400 - lead));
    LogSweepDeconvolver d(plan, rate, static_cast<int32_t>(recs[0].size() / 2));
    return AnalyseLogSweep(plan, d, recs, o);
}

}  // namespace

TEST(LogSweepSignal, FollowsTheExponentialLawWithFadesInTheMargins)
{
    const LogSweepPlan p = MakeLogSweepPlan({20.0, 20000.0, 2.0, -6.0}, 48000, 48000);
    EXPECT_NEAR(p.f1, 10.0, 1e-9);
    EXPECT_NEAR(p.f2, 0.49 * 48000, 1e-9);  // half an octave would pass 0.49 of the rate
    EXPECT_NEAR(p.rateL, 2.0 / std::log(p.f2 / p.f1), 1e-12);
    EXPECT_NEAR(p.amplitude, std::pow(10.0, -6.0 / 20.0), 1e-12);
    const std::vector<double> x = LogSweepSignal(p, 48000);
    ASSERT_EQ(x.size(), 96000u);
    // Full amplitude between the fades; the zero crossings of the middle follow
    // f(t) = f1·e^(t/L): count them over 10 ms at 1 s.
    double peak = 0.0;
    for (size_t i = 24000; i < 72000; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    EXPECT_NEAR(peak, p.amplitude, 1e-3);
    EXPECT_NEAR(x.front(), 0.0, 1e-12);
    EXPECT_LT(std::fabs(x.back()), 1e-3);
    int crossings = 0;
    for (size_t i = 48000; i < 48480; ++i)
        crossings += (x[i] < 0.0) != (x[i + 1] < 0.0);
    const double f = p.f1 * std::exp(1.0 / p.rateL);
    EXPECT_NEAR(crossings / 2.0 / 0.01, f, 0.06 * f);
    // The band itself is swept at full level: the fade-in ends by the time the sweep passes
    // fromHz.
    const double tFrom = p.rateL * std::log(p.fromHz / p.f1);
    EXPECT_LE(p.fadeInSeconds, tFrom + 1e-12);
}

TEST(LogSweepSignal, BandAndLengthAreBroughtIntoRange)
{
    struct Case {
        LogSweepRequest asked;
        int32_t out, in;
        double from, to, f2max, seconds;
    } cases[] = {
        {{20, 20000, 2, 0}, 44100, 44100, 20, 20000, 0.49 * 44100, 2},
        {{20, 30000, 100, 0}, 48000, 44100, 20, 0.4999 * 44100, 0.4999 * 44100, 20},  // the lower rate
        {{5000, 100, 0.1, 0}, 48000, 48000, 5000, 5050, 0.49 * 48000, 0.5},         // to above from
    };
    for (const Case& c : cases) {
        const LogSweepPlan p = MakeLogSweepPlan(c.asked, c.out, c.in);
        EXPECT_DOUBLE_EQ(p.fromHz, c.from);
        EXPECT_NEAR(p.toHz, c.to, 1e-9);
        EXPECT_LE(p.f2, c.f2max + 1e-9);
        EXPECT_GE(p.f2, p.toHz);
        EXPECT_DOUBLE_EQ(p.seconds, c.seconds);
    }
}

TEST(LogSweepSignal, TransformLengthsAreSmoothAndLongEnough)
{
    for (int64_t n : {1, 2, 97, 1000, 123457, 1920001}) {
        const int64_t m = SmoothTransformLength(n);
        EXPECT_GE(m, n);
        int64_t r = m;
        for (int64_t p : {2, 3, 5, 7})
            while (r % p == 0)
                r /= p;
        EXPECT_EQ(r, 1) << m;
        EXPECT_LT(m, 2 * n + 2);
    }
}

// The reference response: right against left through LowCut=100, HighCut=5000 matches the
// analytic sections from 20 Hz to 20 kHz.
TEST(LogSweepAnalysis, ReferenceResponseMatchesTheBandPass)
{
    for (int32_t rate : {44100, 48000}) {
        const LogSweepPlan plan = MakeLogSweepPlan({20.0, 20000.0, 2.0, -1.0}, rate, rate);
        LogSweepOptions o;
        o.reference = true;
        o.pointsPerOctave = 12;
        const LogSweepResult r = Measure(plan, Card(100, 5000), rate, o);
        ASSERT_EQ(r.curves.size(), 1u);
        const LogSweepCurve& c = r.curves[0];
        // The peak of the sections' own impulse response is the delay that is taken out.
        EXPECT_EQ(c.delayFrames, FilterPeakLag(100, 5000, rate)) << rate;
        const double growth = Growth(VirtualCardSettings{}.harmonic3Db, plan.amplitude);
        for (const LogSweepPoint& p : c.points) {
            const std::complex<double> h = BandPass(p.frequency, 100, 5000, rate);
            const double db = 20.0 * std::log10(std::abs(h) * growth);
            const double deg = std::arg(h) * 180.0 / kPi + 360.0 * p.frequency * c.delayFrames / rate;
            EXPECT_NEAR(p.level, db, 0.05) << p.frequency << " Hz at " << rate;
            EXPECT_NEAR(WrapDegrees(p.phase - deg), 0.0, 0.5) << p.frequency << " Hz at " << rate;
        }
        EXPECT_NEAR(c.points.front().frequency, 20.0, 1e-9);
        EXPECT_NEAR(c.points.back().frequency, 20000.0, 1e-9);
    }
}

// The delay is the peak of the device's impulse response: the card's Delay plus the lag of its
// sections' own peak. Taken out, or a given delay taken out, the phase is the sections' own.
TEST(LogSweepAnalysis, DelayIsTheImpulsePeakAndRemovingItLeavesTheFilterPhase)
{
    struct Case {
        int32_t rate;
        int lowCut, highCut, delay;
        bool reference;
    } cases[] = {
        {48000, 0, 0, 48, true},       // no filter: 48 frames, 1 ms
        {48000, 20, 20000, 48, true},  // the card's default band
        {48000, 100, 5000, 48, true},
        {44100, 100, 5000, 48, false}, // against the played sweep, behind 300 frames of latency
    };
    for (const Case& c : cases) {
        VirtualCardSettings card = Card(c.lowCut, c.highCut);
        card.delayFrames = c.delay;
        const LogSweepPlan plan = MakeLogSweepPlan({20.0, 20000.0, 2.0, -1.0}, c.rate, c.rate);
        const int latency = c.reference ? 0 : 300;
        const int peakLag = FilterPeakLag(c.lowCut, c.highCut, c.rate);
        for (int given : {-1, latency + c.delay}) {
            LogSweepOptions o;
            o.reference = c.reference;
            o.pointsPerOctave = 6;
            o.givenDelay = given;
            o.harmonics = false;
            const LogSweepResult r = Measure(plan, card, c.rate, o, {latency});
            ASSERT_FALSE(r.curves.empty());
            const LogSweepCurve& curve = r.curves[0];
            EXPECT_EQ(curve.delayFrames, latency + c.delay + peakLag) << c.lowCut << "/" << c.highCut;
            EXPECT_EQ(curve.removedDelay, given < 0 ? curve.delayFrames : given);
            if (c.lowCut == 0 && c.reference)
                EXPECT_DOUBLE_EQ(curve.delayFrames * 1000.0 / c.rate, 1.0);
            // The lag still in the phase: the device's delay less what was taken out.
            const int left = latency + c.delay - curve.removedDelay;
            for (const LogSweepPoint& p : curve.points) {
                const double own = std::arg(BandPass(p.frequency, c.lowCut, c.highCut, c.rate)) * 180.0 / kPi;
                const double expected = own - 360.0 * p.frequency * left / c.rate;
                EXPECT_NEAR(WrapDegrees(p.phase - expected), 0.0, 0.5) << p.frequency << " Hz, given " << given;
                // The group delay is the response's as measured: the delay's and the sections'.
                const double df = 0.5;
                const double slope = std::arg(BandPass(p.frequency + df, c.lowCut, c.highCut, c.rate) /
                                              BandPass(p.frequency - df, c.lowCut, c.highCut, c.rate)) / (2 * kPi * 2 * df);
                const double groupMs = (-slope + double(latency + c.delay) / c.rate) * 1000.0;
                // Where the response is no more than 30 dB down; below, the noise shows in it.
                if (std::abs(BandPass(p.frequency, c.lowCut, c.highCut, c.rate)) > 0.03)
                    EXPECT_NEAR(p.groupDelayMs, groupMs, 0.02 + 0.02 * std::fabs(groupMs)) << p.frequency << " Hz";
            }
        }
    }
}

// Without reference each channel is read against the played sweep: the left input (the card's
// plain loop) flat at 0 dB, the right the device under test with its gain.
TEST(LogSweepAnalysis, StereoReadsEachChannelAgainstThePlayedSweep)
{
    VirtualCardSettings card = Card(100, 5000);
    card.gainDb = -6.0;
    const LogSweepPlan plan = MakeLogSweepPlan({20.0, 20000.0, 2.0, -3.0}, 48000, 48000);
    LogSweepOptions o;
    o.reference = false;
    o.pointsPerOctave = 6;
    const LogSweepResult r = Measure(plan, card, 48000, o, {120});
    ASSERT_EQ(r.curves.size(), 2u);
    EXPECT_EQ(r.curves[1].delayFrames, 120);
    const double gain = std::pow(10.0, -6.0 / 20.0);
    const double growth = Growth(card.harmonic3Db, plan.amplitude * gain);
    for (size_t i = 0; i < r.curves[0].points.size(); ++i) {
        const LogSweepPoint& right = r.curves[0].points[i];
        const LogSweepPoint& left = r.curves[1].points[i];
        EXPECT_NEAR(left.level, 0.0, 0.05) << left.frequency << " Hz";
        EXPECT_NEAR(WrapDegrees(left.phase), 0.0, 0.5) << left.frequency;
        const double db = 20.0 * std::log10(std::abs(BandPass(right.frequency, 100, 5000, 48000)) * gain * growth);
        EXPECT_NEAR(right.level, db, 0.05) << right.frequency;
    }
}

// H2 and H3 of the card's x + a2·x² + a3·x³ as virtual_card.h states them for a sine of peak A:
// Harmonic2 + 20·log10(A) and Harmonic3 + 40·log10(A) dB below the fundamental (which itself
// grows by the cubic term), each shaped by the band-pass after the distortion:
// |H(k·f)| / |H(f)|. Read up to a third of the top frequency, where H3 still lies in the band.
TEST(LogSweepAnalysis, HarmonicsReadTheModelsLevels)
{
    struct Case {
        int32_t rate;
        int lowCut, highCut;
        double levelDb;
    } cases[] = {
        {48000, 0, 0, -1.0},
        {44100, 0, 0, -3.0},
        {48000, 20, 20000, -2.0},
    };
    for (const Case& c : cases) {
        VirtualCardSettings card = Card(c.lowCut, c.highCut);
        card.harmonic2Db = -60.0;
        card.harmonic3Db = -70.0;
        const LogSweepPlan plan = MakeLogSweepPlan({20.0, 20000.0, 2.0, c.levelDb}, c.rate, c.rate);
        LogSweepOptions o;
        o.pointsPerOctave = 6;
        const LogSweepResult r = Measure(plan, card, c.rate, o);
        const double a = plan.amplitude;
        const double growthDb = 20.0 * std::log10(Growth(card.harmonic3Db, a));
        int read = 0;
        for (const LogSweepPoint& p : r.curves[0].points) {
            if (p.frequency > plan.toHz / 3.0) {
                EXPECT_TRUE(std::isnan(p.harmonic[3])) << p.frequency;  // H5 above the band
                continue;
            }
            const double f = p.frequency;
            auto shape = [&](int k) {
                return 20.0 * std::log10(std::abs(BandPass(k * f, c.lowCut, c.highCut, c.rate)) /
                                         std::abs(BandPass(f, c.lowCut, c.highCut, c.rate)));
            };
            const double h2 = card.harmonic2Db + 20.0 * std::log10(a) - growthDb + shape(2);
            const double h3 = card.harmonic3Db + 40.0 * std::log10(a) - growthDb + shape(3);
            EXPECT_NEAR(p.harmonic[0], h2, 1.0) << f << " Hz at " << c.rate;
            EXPECT_NEAR(p.harmonic[1], h3, 1.0) << f << " Hz at " << c.rate;
            // The model makes no fourth or fifth harmonic: what is read there is the noise.
            if (!std::isnan(p.harmonic[2]))
                EXPECT_LT(p.harmonic[2], h3 - 10.0) << f;
            ++read;
        }
        EXPECT_GT(read, 40);
    }
}

// Smoothing over 1/N octave is the power mean of the response over that band; no smoothing
// reads the response at the point itself.
TEST(LogSweepAnalysis, SmoothingIsThePowerMeanOverTheBand)
{
    VirtualCardSettings card = Card(200, 2000);
    const LogSweepPlan plan = MakeLogSweepPlan({20.0, 20000.0, 2.0, -1.0}, 48000, 48000);
    for (int n : {3, 6, 48}) {
        LogSweepOptions o;
        o.smoothing = n;
        o.pointsPerOctave = 3;
        o.harmonics = false;
        const LogSweepResult r = Measure(plan, card, 48000, o);
        const double growth = Growth(card.harmonic3Db, plan.amplitude);
        for (const LogSweepPoint& p : r.curves[0].points) {
            if (p.frequency < 40.0)
                continue;  // where the band holds few bins of the dense spectrum
            const double lo = p.frequency * std::pow(2.0, -0.5 / n), hi = p.frequency * std::pow(2.0, 0.5 / n);
            double power = 0.0;
            constexpr int steps = 2000;
            for (int i = 0; i <= steps; ++i)
                power += std::norm(BandPass(lo + (hi - lo) * i / steps, 200, 2000, 48000));
            const double db = 10.0 * std::log10(power / (steps + 1)) + 20.0 * std::log10(growth);
            EXPECT_NEAR(p.level, db, 0.05) << "1/" << n << " at " << p.frequency;
        }
    }
}

// Averaged runs: the noise of the mean falls, and runs of a device whose latency moves from run
// to run are brought onto the first.
TEST(LogSweepAnalysis, AveragingLowersTheNoiseAndAlignsTheRuns)
{
    VirtualCardSettings card = Card(100, 5000);
    card.noiseFloorDb = -60.0;
    const LogSweepPlan plan = MakeLogSweepPlan({20.0, 20000.0, 1.0, -1.0}, 48000, 48000);
    auto rmsError = [&](const LogSweepResult& r, int curve) {
        double sum = 0.0;
        int count = 0;
        for (const LogSweepPoint& p : r.curves[static_cast<size_t>(curve)].points) {
            const double h = curve == 0 ? std::abs(BandPass(p.frequency, 100, 5000, 48000)) : 1.0;
            if (h < 0.1)
                continue;  // deep in the noise a level in dB is no mean of amplitudes
            const double db = 20.0 * std::log10(h);
            sum += (p.level - db) * (p.level - db);
            ++count;
        }
        return std::sqrt(sum / count);
    };
    LogSweepOptions o;
    o.pointsPerOctave = 12;
    o.harmonics = false;
    const double one = rmsError(Measure(plan, card, 48000, o, {0}), 0);
    const double four = rmsError(Measure(plan, card, 48000, o, {0, 0, 0, 0}), 0);
    EXPECT_LT(four, 0.7 * one);

    o.reference = false;
    const LogSweepResult moved = Measure(plan, card, 48000, o, {40, 73, 19, 250});
    EXPECT_EQ(moved.curves[1].delayFrames, 40);
    EXPECT_LT(rmsError(moved, 1), 0.7 * rmsError(Measure(plan, card, 48000, o, {40}), 1));
}

// The impulse response shown: its peak at the time of the delay, its height following the
// device's gain.
TEST(LogSweepAnalysis, ImpulseResponseShowsTheGainAtTheDelay)
{
    const LogSweepPlan plan = MakeLogSweepPlan({20.0, 20000.0, 1.0, -1.0}, 48000, 48000);
    double peaks[2] = {};
    for (int i = 0; i < 2; ++i) {
        VirtualCardSettings card = Card(0, 0);
        card.gainDb = i == 0 ? 0.0 : -6.0;
        card.delayFrames = 96;
        const LogSweepResult r = Measure(plan, card, 48000, LogSweepOptions{});
        const LogSweepCurve& c = r.curves[0];
        ASSERT_FALSE(c.impulse.empty());
        const auto peak = std::max_element(c.impulse.begin(), c.impulse.end(),
                                           [](double a, double b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_NEAR(c.impulseStartMs + (peak - c.impulse.begin()) * c.impulseStepMs, 2.0, 1e-9);
        EXPECT_NEAR(c.impulseStepMs, 1000.0 / 48000, 1e-12);
        peaks[i] = *peak / Growth(card.harmonic3Db, plan.amplitude * std::pow(10.0, card.gainDb / 20.0));
    }
    EXPECT_NEAR(peaks[1] / peaks[0], std::pow(10.0, -6.0 / 20.0), 0.002);
    // A band-limited unit impulse: its height is the share of the band that the sweep covers.
    EXPECT_GT(peaks[0], 0.85);
    EXPECT_LT(peaks[0], 1.0);
}

namespace {

// A silent run through the card's model: the same length as a sweep's recording, nothing played.
LogSweepRecording RecordSilence(VirtualCardModel& model, size_t frames, int bits)
{
    const double scale = std::ldexp(1.0, bits - 1);
    LogSweepRecording rec;
    rec.reserve(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        double left = 0.0, right = 0.0;
        model.Process(left, right);
        rec.push_back(static_cast<float>(std::nearbyint(right * scale) / scale));
        rec.push_back(static_cast<float>(std::nearbyint(left * scale) / scale));
    }
    return rec;
}

}  // namespace

// The noise floor reads a silent run through the measurement's own reference, window and
// smoothing. A "silent" run that holds the sweep's recording again, g times as loud, must read
// the response's level + 20·log10(g) at every point, in both modes; no silent run, no floor.
TEST(LogSweepNoiseFloor, AnEchoOfTheSweepReadsTheResponseScaled)
{
    const LogSweepPlan plan = MakeLogSweepPlan({20.0, 20000.0, 1.0, -3.0}, 48000, 48000);
    for (bool reference : {true, false}) {
        VirtualCardModel model(Card(100, 5000), 48000);
        const LogSweepRecording rec = Record(plan, model, 24, 50, 12000);
        const double g = 0.01;
        LogSweepRecording echo(rec.size());
        for (size_t i = 0; i < rec.size(); ++i)
            echo[i] = static_cast<float>(rec[i] * g);
        LogSweepOptions o;
        o.reference = reference;
        o.pointsPerOctave = 6;
        o.smoothing = reference ? 0 : 6;
        LogSweepDeconvolver d(plan, 48000, static_cast<int32_t>(rec.size() / 2));
        const LogSweepResult r = AnalyseLogSweep(plan, d, {rec}, o, &echo);
        ASSERT_EQ(r.curves.size(), reference ? 1u : 2u);
        for (const LogSweepCurve& c : r.curves)
            for (const LogSweepPoint& p : c.points)
                EXPECT_NEAR(p.noise, p.level - 40.0, 0.01) << p.frequency << " Hz, reference " << reference;
        const LogSweepResult without = AnalyseLogSweep(plan, d, {rec}, o);
        for (const LogSweepPoint& p : without.curves[0].points)
            EXPECT_TRUE(std::isnan(p.noise));
    }
}

// White noise of the card's NoiseFloor: deconvolved against the log sweep, whose power density
// falls as 1/f, its floor rises by 3 dB per octave and moves dB for dB with the card's noise.
// And it tells how far the measured response strays: the left channel (the played sweep plus
// noise, 0 dB exactly) deviates from 0 dB in amplitude by the floor's in-phase half, an rms of
// floor/√2.
TEST(LogSweepNoiseFloor, WhiteNoiseRisesThreeDbPerOctaveAndPredictsTheResponsesScatter)
{
    const LogSweepPlan plan = MakeLogSweepPlan({20.0, 20000.0, 1.0, -1.0}, 48000, 48000);
    LogSweepOptions o;
    o.reference = false;
    o.harmonics = false;
    o.pointsPerOctave = 48;
    auto measure = [&](double noiseDb, int smoothing) {
        VirtualCardSettings card = Card(0, 0);
        card.noiseFloorDb = noiseDb;
        card.humDb = -200.0;
        VirtualCardModel model(card, 48000);
        const LogSweepRecording rec = Record(plan, model, 24, 0, 12400);
        const LogSweepRecording silent = RecordSilence(model, rec.size() / 2, 24);
        LogSweepDeconvolver d(plan, 48000, static_cast<int32_t>(rec.size() / 2));
        o.smoothing = smoothing;
        return AnalyseLogSweep(plan, d, {rec}, o, &silent);
    };
    // The floor's mean power over the octave around f (a single point of noise scatters by dBs).
    auto at = [](const LogSweepCurve& c, double f) {
        double sum = 0.0;
        int count = 0;
        for (const LogSweepPoint& p : c.points)
            if (p.frequency >= f / std::numbers::sqrt2 && p.frequency <= f * std::numbers::sqrt2) {
                sum += std::pow(10.0, p.noise / 10.0);
                ++count;
            }
        return 10.0 * std::log10(sum / count);
    };
    const LogSweepResult loud = measure(-50.0, 3), quiet = measure(-70.0, 3);
    for (const LogSweepCurve* c : {&loud.curves[1], &loud.curves[0]}) {
        const double rise = at(*c, 8000.0) - at(*c, 250.0);
        EXPECT_NEAR(rise, 5 * 10.0 * std::log10(2.0), 1.5);
    }
    for (double f : {250.0, 1000.0, 8000.0})
        EXPECT_NEAR(at(loud.curves[1], f) - at(quiet.curves[1], f), 20.0, 1.0) << f << " Hz";

    const LogSweepResult raw = measure(-50.0, 0);
    double error = 0.0, floor = 0.0;
    int count = 0;
    for (const LogSweepPoint& p : raw.curves[1].points) {
        if (p.frequency < 50.0 || p.frequency > 15000.0)
            continue;
        const double deviation = std::pow(10.0, p.level / 20.0) - 1.0;
        error += deviation * deviation;
        floor += std::pow(10.0, p.noise / 10.0);
        ++count;
    }
    const double ratioDb = 10.0 * std::log10(error / (floor / 2.0));
    EXPECT_NEAR(ratioDb, 0.0, 2.0);
}

// The deconvolver kept between measurements (its inverse filter, band edges and harmonics'
// calibration made once) reads exactly as a fresh one, and one asked for another plan or rate is
// made anew: what it kept from the last plan never reaches the next one's readings.
TEST(LogSweepSharedDeconvolver, ReadsAsAFreshOneAndFollowsThePlanAndRate)
{
    struct Case {
        int32_t rate;
        double seconds, levelDb;
    } cases[] = {{48000, 1.0, -1.0}, {44100, 1.0, -1.0}, {44100, 1.0, -3.0}, {48000, 1.0, -1.0}};
    for (const Case& c : cases) {
        VirtualCardSettings card = Card(100, 5000);
        card.harmonic2Db = -60.0;
        const LogSweepPlan plan = MakeLogSweepPlan({20.0, 20000.0, c.seconds, c.levelDb}, c.rate, c.rate);
        VirtualCardModel model(card, c.rate);
        const std::vector<LogSweepRecording> recs{Record(plan, model, 24, 100, c.rate / 4)};
        const auto frames = static_cast<int32_t>(recs[0].size() / 2);
        LogSweepOptions o;
        o.pointsPerOctave = 6;
        LogSweepDeconvolver fresh(plan, c.rate, frames);
        const LogSweepResult want = AnalyseLogSweep(plan, fresh, recs, o);
        const std::shared_ptr<LogSweepDeconvolver> shared = SharedLogSweepDeconvolver(plan, c.rate, frames);
        EXPECT_EQ(shared->Rate(), c.rate);
        EXPECT_EQ(shared.get(), SharedLogSweepDeconvolver(plan, c.rate, frames).get()) << "kept for the same plan";
        for (int pass = 0; pass < 2; ++pass) {
            const LogSweepResult got = AnalyseLogSweep(plan, *shared, recs, o);
            ASSERT_EQ(got.curves[0].points.size(), want.curves[0].points.size());
            EXPECT_EQ(got.curves[0].delayFrames, want.curves[0].delayFrames);
            for (size_t i = 0; i < want.curves[0].points.size(); ++i) {
                const LogSweepPoint& g = got.curves[0].points[i];
                const LogSweepPoint& w = want.curves[0].points[i];
                EXPECT_DOUBLE_EQ(g.level, w.level) << g.frequency << " Hz at " << c.rate << ", pass " << pass;
                EXPECT_DOUBLE_EQ(g.phase, w.phase) << g.frequency;
                if (!std::isnan(w.harmonic[0]))
                    EXPECT_DOUBLE_EQ(g.harmonic[0], w.harmonic[0]) << g.frequency;
            }
        }
    }
}
