// The device test's figures on the virtual card against what its documented model puts on the
// inputs: noise and hum through the band and the A weighting, the dynamic range from the noise
// floor, THD+N and THD from the harmonics and the noise, both curves, the intermodulation of the
// x² and x³ terms, crosstalk from the Crosstalk key (and none without it), balance and phase from
// the right path's response, and the response's -3 dB points from LowCut and HighCut.
#include "device_test/device_test_run.h"

#include "../audio/audio_fixture.h"

#include "platform/virtual_card.h"

#include <cmath>
#include <cstdlib>
#include <complex>
#include <numbers>

namespace {

constexpr int32_t kRate = 48000;
constexpr double kTolerance = 0.3;  // dB
constexpr double kBinWidth = double(kRate) / kDeviceTestFftSize;
constexpr double kNotchHz = 12 * kBinWidth;  // THD+N's notch round the fundamental

double Db(double ratio)
{
    return 20.0 * std::log10(ratio);
}
double Power(double db)
{
    return std::pow(10.0, db / 10.0);
}
double Amplitude(double db)
{
    return std::pow(10.0, db / 20.0);
}

// The A weighting of IEC 61672 from its poles, as a power gain.
double AWeightPower(double f)
{
    const double f2 = f * f;
    const double ra = 12194.0 * 12194.0 * f2 * f2 /
                      ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 12194.0 * 12194.0));
    return Power(Db(ra) + 2.0);
}

// The model's right path as its documentation gives it: Gain, then the second-order
// Butterworth high-pass at LowCut and low-pass at HighCut, made by the bilinear transform with
// the corner pre-warped (so the digital corner lies exactly at the key's frequency), then Delay
// frames and Invert. At f, with u = tan(pi f / rate) / tan(pi fc / rate):
//   low-pass 1 / (1 - u² + j·sqrt2·u), high-pass -u² / (1 - u² + j·sqrt2·u).
std::complex<double> ButterworthPath(const VirtualCardSettings& s, double f)
{
    const double pi = std::numbers::pi;
    std::complex<double> h = Amplitude(s.gainDb);
    const auto section = [&](double fc) {
        const double u = std::tan(pi * f / kRate) / std::tan(pi * fc / kRate);
        return std::complex<double>(1.0 - u * u, std::numbers::sqrt2 * u);
    };
    if (s.lowCut > 0 && s.lowCut < kRate / 2) {
        const double u = std::tan(pi * f / kRate) / std::tan(pi * s.lowCut / kRate);
        h *= -u * u / section(s.lowCut);
    }
    if (s.highCut > 0 && s.highCut < 0.49 * kRate)
        h /= section(s.highCut);
    h *= std::polar(1.0, -2.0 * pi * f / kRate * s.delayFrames);
    return s.invert ? -h : h;
}

struct Card {
    VirtualCardSettings s;
    explicit Card(const VirtualCardSettings& settings) : s(settings) {}
    double H(double f) const { return std::abs(ButterworthPath(s, f)); }
    double sigma2() const { return s.noiseFloorDb <= -192 ? 0.0 : Power(s.noiseFloorDb); }
    // Hum as the power of a sine of its peak (a full-scale sine is 1).
    double hum() const { return s.humDb <= -192 ? 0.0 : Power(s.humDb); }
    double a2() const { return 2.0 * Amplitude(s.harmonic2Db); }
    double a3() const { return 4.0 * Amplitude(s.harmonic3Db); }
};

// White noise of variance sigma² reads in lo .. hi (outside the notch round notchAt, if any)
// as a sine of power 2·sigma²·(bandwidth share of half the rate), weighted when asked.
double NoisePower(double sigma2, double lo, double hi, bool aWeighted, double notchAt = 0.0)
{
    double sum = 0.0;
    const double step = 1.0;
    for (double f = lo + step / 2; f < hi; f += step) {
        if (notchAt > 0.0 && std::fabs(f - notchAt) <= kNotchHz)
            continue;
        sum += (aWeighted ? AWeightPower(f) : 1.0) * step;
    }
    return 2.0 * sigma2 * sum / (kRate / 2.0);
}

// The in-band power of the hum outside the notch.
double HumPower(const Card& c, bool aWeighted, double notchAt = 0.0)
{
    const double f = c.s.humFrequency;
    if (f < kBandLowHz || f > kBandHighHz || (notchAt > 0.0 && std::fabs(f - notchAt) <= kNotchHz))
        return 0.0;
    return c.hum() * (aWeighted ? AWeightPower(f) : 1.0);
}

class DeviceTestOnCard : public AudioLayerTest {
protected:
    std::vector<std::pair<std::string, std::string>> CardSettings() override { return keys; }

    void Start(std::vector<std::pair<std::string, std::string>> k)
    {
        keys = std::move(k);
        AudioLayerTest::SetUp();
        SetRates(kRate, kRate);
        SetBits(24, 24);
    }
    void SetUp() override {}
    void TearDown() override
    {
        if (SoundSystemRunning())
            AudioLayerTest::TearDown();
    }

    DeviceTestFigures Run(std::initializer_list<DeviceTestGroup> groups, bool quick = true)
    {
        DeviceTestOptions o;
        o.chosen.fill(false);
        for (DeviceTestGroup g : groups)
            o.chosen[static_cast<std::size_t>(g)] = true;
        o.quick = quick;
        SoundSystemTestIo io(20);
        LogSweepResponse sweep;
        DeviceTest test(io, sweep, o);
        QString error;
        EXPECT_TRUE(test.Run({}, {}, error)) << error.toStdString();
        return test.Figures();
    }
    Card TheCard() { return Card(ReadVirtualCardSettings(config_)); }

    std::vector<std::pair<std::string, std::string>> keys;
};

}  // namespace

TEST_F(DeviceTestOnCard, NoiseLevelsAreTheNoiseFloorAndHumThroughBandAndWeighting)
{
    Start({{"NoiseFloor", "-100"}, {"Hum", "-96"}});
    const Card c = TheCard();
    const DeviceTestFigures f = Run({DeviceTestGroup::Noise}, false);
    ASSERT_TRUE(f.noise);
    const double flat = 10.0 * std::log10(NoisePower(c.sigma2(), 20, 20000, false) + HumPower(c, false));
    const double weighted = 10.0 * std::log10(NoisePower(c.sigma2(), 20, 20000, true) + HumPower(c, true));
    for (const ChannelFigure* fig : {&f.noiseLevel, &f.noiseLevelA})
        ASSERT_TRUE(fig->left && fig->right);
    EXPECT_NEAR(*f.noiseLevel.left, flat, kTolerance);
    EXPECT_NEAR(*f.noiseLevel.right, flat, kTolerance);
    EXPECT_NEAR(*f.noiseLevelA.left, weighted, kTolerance);
    EXPECT_NEAR(*f.noiseLevelA.right, weighted, kTolerance);
}

TEST_F(DeviceTestOnCard, DynamicRangeAndThdAreTheModelsNoiseAndHarmonics)
{
    Start({{"NoiseFloor", "-100"}, {"Hum", "-96"}, {"Harmonic2", "-80"}, {"Harmonic3", "-90"}});
    const Card c = TheCard();
    const DeviceTestFigures f = Run({DeviceTestGroup::DynamicRange, DeviceTestGroup::Thd}, false);
    const double f0 = kTestToneHz;
    // Dynamic range: the A-weighted noise and hum outside the notch against the -60 dBFS tone,
    // plus 60 dB. The right path's harmonics lie 140 dB and more below the tone there.
    const double nA = NoisePower(c.sigma2(), 20, 20000, true, f0) + HumPower(c, true, f0);
    for (const auto& [side, gain] : {std::pair{&f.dynamicRangeDb.left, 1.0}, std::pair{&f.dynamicRangeDb.right, c.H(f0)}}) {
        const double s = Power(-60.0) * gain * gain * AWeightPower(f0);
        ASSERT_TRUE(side->has_value());
        EXPECT_NEAR(**side, 60.0 - 10.0 * std::log10(nA / (s + nA)), kTolerance);
    }
    // THD+N and THD at -1 dBFS: H2 and H3 of the x² and x³ terms through the band-pass, the
    // noise and hum in band outside the notch.
    const double a = Amplitude(-1.0);
    const double h2 = c.a2() * a / 2.0 * c.H(2 * f0) / c.H(f0), h3 = c.a3() * a * a / 4.0 * c.H(3 * f0) / c.H(f0);
    const double n = NoisePower(c.sigma2(), 20, 20000, false, f0) + HumPower(c, false, f0);
    const double sLeft = a * a, sRight = a * a * c.H(f0) * c.H(f0);
    ASSERT_TRUE(f.thdn.left && f.thdn.right && f.thdDb.left && f.thdDb.right);
    EXPECT_NEAR(*f.thdn.left, 10.0 * std::log10(n / (sLeft + n)), kTolerance);
    EXPECT_NEAR(*f.thdn.right, 10.0 * std::log10((h2 * h2 + h3 * h3) + n / sRight), kTolerance);
    EXPECT_NEAR(*f.thdDb.right, 10.0 * std::log10(h2 * h2 + h3 * h3), kTolerance);
    // The reference path has no harmonics: its THD is the noise in the harmonics' lobes.
    EXPECT_LT(*f.thdDb.left, -105.0);
}

TEST_F(DeviceTestOnCard, ThdnCurvesFollowTheHarmonicsAndNoiseAtEachLevelAndFrequency)
{
    Start({{"NoiseFloor", "-100"}, {"Hum", "-96"}, {"Harmonic2", "-70"}, {"Harmonic3", "-80"}});
    const Card c = TheCard();
    const DeviceTestFigures f = Run({DeviceTestGroup::Curves});
    ASSERT_EQ(f.thdnOverLevel.size(), ThdnCurveLevels(true).size());
    ASSERT_EQ(f.thdnOverFrequency.size(), ThdnCurveFrequencies(true, kRate).size());
    // Each component counts when it lies in band and outside the notch round the fundamental.
    auto expected = [&](double f0, double levelDb, bool right) {
        const double a = Amplitude(levelDb);
        double residual = NoisePower(c.sigma2(), 20, 20000, false, f0) + HumPower(c, false, f0);
        const double g0 = right ? c.H(f0) : 1.0;
        double harmonics = 0.0;
        if (right)
            for (int k : {2, 3}) {
                // The model distorts at the sample rate: a harmonic above half of it folds back.
                const double fk = std::fabs(std::remainder(k * f0, double(kRate)));
                if (fk > kBandHighHz || fk < kBandLowHz || std::fabs(fk - f0) <= kNotchHz)
                    continue;
                const double h = (k == 2 ? c.a2() * a / 2.0 : c.a3() * a * a / 4.0) * c.H(fk) / g0;
                harmonics += h * h;
            }
        const double s = a * a * g0 * g0;
        return 10.0 * std::log10(harmonics + residual / s);
    };
    for (const FigureCurvePoint& p : f.thdnOverLevel) {
        SCOPED_TRACE(p.x);
        ASSERT_TRUE(p.value.left && p.value.right);
        // At 0 dBFS the right path's x² and x³ terms carry its peak beyond full scale, where the
        // input clips: the model's harmonics no longer tell its THD+N.
        EXPECT_NEAR(*p.value.left, expected(kTestToneHz, p.x, false), kTolerance);
        if (p.x < 0.0)
            EXPECT_NEAR(*p.value.right, expected(kTestToneHz, p.x, true), kTolerance);
    }
    for (const FigureCurvePoint& p : f.thdnOverFrequency) {
        SCOPED_TRACE(p.x);
        ASSERT_TRUE(p.value.left && p.value.right);
        // Where the hum's lobe (six bins to each side) straddles the notch's edge, part of it
        // counts: the reading lies between the hum left out and the hum counted whole.
        const double edge = std::fabs(std::fabs(c.s.humFrequency - p.x) - kNotchHz);
        if (edge <= 6 * kBinWidth) {
            const double withHum = 10.0 * std::log10(Power(expected(p.x, -1.0, false)) + c.hum() / Power(-2.0));
            EXPECT_GE(*p.value.left, expected(p.x, -1.0, false) - kTolerance);
            EXPECT_LE(*p.value.left, withHum + kTolerance);
            continue;
        }
        EXPECT_NEAR(*p.value.left, expected(p.x, -1.0, false), kTolerance);
        EXPECT_NEAR(*p.value.right, expected(p.x, -1.0, true), kTolerance);
    }
}

TEST_F(DeviceTestOnCard, IntermodulationIsTheModelsSecondAndThirdOrderProducts)
{
    Start({{"NoiseFloor", "-110"}, {"Hum", "-110"}, {"Harmonic2", "-70"}, {"Harmonic3", "-75"}});
    const Card c = TheCard();
    const DeviceTestFigures f = Run({DeviceTestGroup::Imd});
    const double a = Amplitude(-1.0);
    // x = A1 cos w1 + A2 cos w2 through x + a2 x² + a3 x³: a2·A1·A2 at f2 ± f1 and
    // (3/4)·a3·A1²·A2 at f2 ± 2 f1 (and (3/4)·a3·A1·A2² at 2 f2 ± f1), each through the band-pass.
    {
        const TwoTonePair p = SmpteTones();
        const double a1 = a * 4.0 / 5.0, a2 = a / 5.0;
        double sum = 0.0;
        for (int n : {1, -1})
            sum += std::pow(c.a2() * a1 * a2 * c.H(p.second + n * p.first), 2) +
                   std::pow(0.75 * c.a3() * a1 * a1 * a2 * c.H(p.second + 2 * n * p.first), 2);
        const double expected = Db(std::sqrt(sum) / (a2 * c.H(p.second)));
        ASSERT_TRUE(f.imdSmpte.db.right && f.imdSmpte.db.left);
        EXPECT_NEAR(*f.imdSmpte.db.right, expected, kTolerance);
        EXPECT_LT(*f.imdSmpte.db.left, expected - 20.0);
    }
    {
        const TwoTonePair p = CcifTones(kRate);
        const double a1 = a / 2.0, a2 = a / 2.0;
        // 2 f2 - f1 (21 kHz) lies above the band.
        const double sum = std::pow(c.a2() * a1 * a2 * c.H(p.second - p.first), 2) +
                           std::pow(0.75 * c.a3() * a1 * a1 * a2 * c.H(2 * p.first - p.second), 2);
        const double expected = Db(std::sqrt(sum) / (a1 * c.H(p.first) + a2 * c.H(p.second)));
        ASSERT_TRUE(f.imdCcif.db.right && f.imdCcif.db.left);
        EXPECT_NEAR(*f.imdCcif.db.right, expected, kTolerance);
        EXPECT_LT(*f.imdCcif.db.left, expected - 20.0);
    }
}

TEST_F(DeviceTestOnCard, CrosstalkReadsTheKeyOneWayAndTheFloorTheOther)
{
    for (const char* key : {static_cast<const char*>(nullptr), "-40", "-70", "-90"}) {
        SCOPED_TRACE(key ? key : "absent");
        std::vector<std::pair<std::string, std::string>> k{{"NoiseFloor", "-100"}, {"Hum", "-96"}};
        if (key)
            k.push_back({"Crosstalk", key});
        Start(k);
        const DeviceTestFigures f = Run({DeviceTestGroup::Crosstalk});
        ASSERT_EQ(f.crosstalkFigures.size(), 3u);
        for (const CrosstalkFigure& x : f.crosstalkFigures) {
            SCOPED_TRACE(x.frequency);
            ASSERT_TRUE(x.leftToRight && x.rightToLeft);
            if (key)
                EXPECT_NEAR(*x.leftToRight, std::atof(key), kTolerance);
            else
                EXPECT_LT(*x.leftToRight, -115.0);
            // The noise of the tone's lobe, far below any crosstalk worth the name.
            EXPECT_LT(*x.rightToLeft, -115.0);
        }
        AudioLayerTest::TearDown();
    }
}

TEST_F(DeviceTestOnCard, BalanceAndPhaseAreTheRightPathsResponseAt1kHz)
{
    for (const char* invert : {"0", "1"}) {
        SCOPED_TRACE(invert);
        Start({{"NoiseFloor", "-100"}, {"Gain", "-3"}, {"Delay", "5"}, {"HighCut", "5000"}, {"Invert", invert}});
        const Card c = TheCard();
        const DeviceTestFigures f = Run({DeviceTestGroup::Balance});
        ASSERT_TRUE(f.balanceDb && f.phaseDegrees);
        EXPECT_NEAR(*f.balanceDb, Db(c.H(1000.0)), kTolerance);
        // The delay's 5 frames are 37.5 degrees at 1 kHz, the corners' phase and the inversion
        // come on top.
        const double phase = std::arg(ButterworthPath(c.s, 1000.0)) * 180.0 / std::numbers::pi;
        EXPECT_NEAR(std::remainder(*f.phaseDegrees - phase, 360.0), 0.0, 0.1);
        AudioLayerTest::TearDown();
    }
}

// Where the model's level relative to f0 crosses -drop between lo and hi (one crossing there).
double ModelCrossing(const Card& c, double f0, double drop, double lo, double hi)
{
    const auto rel = [&](double f) { return Db(c.H(f) / c.H(f0)) + drop; };
    const bool rising = rel(lo) < 0.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = std::sqrt(lo * hi);
        ((rel(mid) < 0.0) == rising ? lo : hi) = mid;
    }
    return std::sqrt(lo * hi);
}

TEST_F(DeviceTestOnCard, ResponseFollowsTheBandPassAndFindsItsCorners)
{
    // The log sweep's grid over 20 Hz .. 20 kHz, quick (1 s) and full (3 s), on band-passes whose
    // corners lie in mid-band and near the band's ends (where the sweep fades in and out below
    // and above), on a quiet and a louder noise floor.
    const struct {
        const char* name;
        const char *lowCut, *highCut, *noise;
        double pointDb;   // points against the model
        double cornerDb;  // the model's level at a corner against the drop
        double cornerShare;  // a corner's frequency against the model's
    } cases[] = {
        {"mid-band", "100", "10000", "-100", 0.01, 0.01, 0.001},
        {"near the ends", "30", "18000", "-100", 0.01, 0.01, 0.001},
        {"noisy", "100", "10000", "-70", 0.1, 0.05, 0.005},
    };
    for (const auto& k : cases)
        for (const bool quick : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (quick ? " quick" : " full"));
            Start({{"NoiseFloor", k.noise}, {"LowCut", k.lowCut}, {"HighCut", k.highCut}});
            const Card c = TheCard();
            const DeviceTestFigures f = Run({DeviceTestGroup::Response}, quick);
            const ResponseFigures& r = f.responseFigures;
            // A grid from 20 Hz to 20 kHz dense enough that no corner needs more points.
            ASSERT_GE(r.points.size(), std::size_t(ResponsePoints(quick)));
            EXPECT_NEAR(r.points.front().frequency, kBandLowHz, 1e-6);
            EXPECT_NEAR(r.points.back().frequency, kBandHighHz, 1e-6);
            for (std::size_t i = 1; i < r.points.size(); ++i)
                EXPECT_LE(r.points[i].frequency / r.points[i - 1].frequency, kCornerRefineAbove);
            std::size_t ref = 0;
            for (std::size_t i = 0; i < r.points.size(); ++i)
                if (std::fabs(std::log(r.points[i].frequency / 1000.0)) < std::fabs(std::log(r.points[ref].frequency / 1000.0)))
                    ref = i;
            const double f0 = r.points[ref].frequency;
            // Each input's own level against the sweep's: unit gain on the left, the model's on
            // the right.
            EXPECT_NEAR(r.points[ref].left, kTestLevelDb, k.pointDb);
            EXPECT_NEAR(r.points[ref].right, kTestLevelDb + Db(c.H(f0)), k.pointDb);
            // The model's span of level over the points inside its -0.5 dB points.
            double lowest = 0.0, highest = 0.0;
            for (const ResponsePoint& p : r.points) {
                SCOPED_TRACE(p.frequency);
                const double model = Db(c.H(p.frequency) / c.H(f0));
                EXPECT_NEAR(p.right - r.points[ref].right, model, k.pointDb);
                EXPECT_NEAR(p.left - r.points[ref].left, 0.0, k.pointDb);
                if (model >= -0.5) {
                    lowest = std::min(lowest, model);
                    highest = std::max(highest, model);
                }
            }
            ASSERT_TRUE(r.right.low3 && r.right.high3 && r.right.low05 && r.right.high05);
            // Each corner where the model's level relative to the reference point has fallen by
            // 3 dB or 0.5 dB, interpolated on the grid.
            const struct {
                const char* name;
                double reading, drop, lo, hi;
            } corners[] = {
                {"-3 dB low", *r.right.low3, 3.0, 20.0, f0},    {"-3 dB high", *r.right.high3, 3.0, f0, 20000.0},
                {"-0.5 dB low", *r.right.low05, 0.5, 20.0, f0}, {"-0.5 dB high", *r.right.high05, 0.5, f0, 20000.0},
            };
            for (const auto& corner : corners) {
                SCOPED_TRACE(corner.name);
                EXPECT_NEAR(Db(c.H(corner.reading) / c.H(f0)), -corner.drop, k.cornerDb);
                EXPECT_NEAR(corner.reading / ModelCrossing(c, f0, corner.drop, corner.lo, corner.hi), 1.0, k.cornerShare);
            }
            EXPECT_NEAR(r.right.ripple, highest - lowest, k.pointDb);
            // The flat reference path has no corner within 20 Hz .. 20 kHz.
            EXPECT_FALSE(r.left.low3.has_value());
            EXPECT_FALSE(r.left.high3.has_value());
            EXPECT_LT(r.left.ripple, 2 * k.pointDb);
            AudioLayerTest::TearDown();
        }
}
