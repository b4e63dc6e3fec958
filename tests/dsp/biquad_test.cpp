// Biquad design against the analog prototypes through the bilinear transform, the worked values
// of the sweep band-pass and the shelves, the stereo block filter and the pink-noise shaper.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/biquad.h"

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// |H(e^{jω})| of a section; a1 and a2 are stored with the sign that is added.
double DigitalGain(const BiquadCoefficients& c, double f, double fs)
{
    // One-sample delay e^{-jω}; it is 1 at 0 Hz and -1 at half the rate, so the tests can read
    // both ends of a response without a special case.
    const Complex z1 = std::polar(1.0, -2 * kPi * f / fs);
    const Complex z2 = z1 * z1;
    // The recursion adds a1·y1 and a2·y2, so moving them to the output's side gives the
    // denominator 1 - a1·z1 - a2·z2. With the textbook sign convention both signs here would flip.
    return std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 - c.a1 * z1 - c.a2 * z2));
}

double Db(double gain)
{
    // A gain of exactly 0 gives minus infinity, so callers have to sort out deep notches before
    // comparing.
    return 20 * std::log10(gain);
}

// Coefficients of (n2·s² + n1·s + n0) / (d2·s² + d1·s + d0), highest power first.
struct Prototype {
    double n2, n1, n0, d2, d1, d0;
};

// The analog prototypes, written out from the filter definitions with ω the warped centre.
Prototype AnalogPrototype(int kind, double f0, double q, double g, double fs)
{
    // The bilinear transform squeezes the analog axis by a tangent; warping the centre the same
    // way puts the prototype's centre on f0 after the mapping.
    const double w0 = 2 * fs * std::tan(kPi * f0 / fs);  // 2π·fw(f0)
    const double w2 = w0 * w0;
    // v and w come from the size of the gain alone and are never below 1; its sign later picks the
    // branch that swaps numerator and denominator. For 6 dB, v is 1.995 and w is about 1.63.
    const double v = std::pow(10.0, std::fabs(g) / 20);
    const double w = std::pow(10.0, std::fabs(g) / 20 / std::sqrt(2.0));
    // Bandwidth factor from the geometrically symmetric lower band edge, pre-warped.
    const double f1 = std::sqrt(f0 * f0 + std::pow(f0 / (2 * q), 2)) - f0 / (2 * q);
    // c is the warped centre in Hz, w0/2π, and d the warped lower edge. For f0 = 1000 and q = 1
    // the unwarped edge f1 is 618 Hz, which pairs with 1618 Hz above, a width of f0/q = 1000 Hz.
    const double c = fs / kPi * std::tan(kPi * f0 / fs);
    const double d = fs / kPi * std::tan(kPi * f1 / fs);
    // The upper edge is c²/d because the edges are symmetric about c on a ratio scale; b is the
    // distance between the edges relative to the centre.
    const double b = (c * c / d - d) / c;
    // At 0 dB v and w are both 1 and the quotient would be 0/0. The value put in its place does
    // not affect the response, since v = 1 makes the peaking numerator and denominator equal.
    const double k = g == 0 ? std::sqrt(2.0) : std::sqrt((w * w - 1) / (v * v - w * w));
    const double r2 = std::sqrt(2.0);
    switch (kind) {
    case 1:
        // At s = 0 the boost leaves v·w2/w2 = v, and for large s it tends to 1. The cut is the
        // exact reciprocal, so a boost and a cut of the same size cancel.
        return g >= 0 ? Prototype{1, 2 * std::sqrt(v) * w0, v * w2, 1, (v + 1) * w0 / w, w2}
                      : Prototype{1, (v + 1) * w0 / w, w2, 1, 2 * std::sqrt(v) * w0, v * w2};
    case 2:
        // The mirror of the low shelf: v sits on the s² term, so the gain is 1 at 0 Hz and v
        // towards half the rate.
        return g >= 0 ? Prototype{v, 2 * std::sqrt(v) * w0, w2, 1, (v + 1) * w0 / w, w2}
                      : Prototype{1, (v + 1) * w0 / w, w2, v, 2 * std::sqrt(v) * w0, w2};
    case 3:
        // At the centre s² + w2 vanishes and only the middle terms remain, whose ratio is v for a
        // boost and 1/v for a cut.
        return g > 0 ? Prototype{1, k * v * b * w0, w2, 1, k * b * w0, w2}
                     : Prototype{1, k * b * w0, w2, 1, k * v * b * w0, w2};
    // The low-pass and the high-pass take a fixed √2 damping, so q has no influence on these two.
    case 4: return {0, 0, w2, 1, r2 * w0, w2};
    case 5: return {1, 0, 0, 1, r2 * w0, w2};
    case 6: return {0, b * w0, 0, 1, b * w0, w2};
    case 7: return {1, 0, w2, 1, b * w0, w2};
    // The numerator is the denominator with its middle sign turned, so the magnitude is 1 at every
    // frequency and only the phase changes.
    case 8: return {1, -2 * w0, w2, 1, 2 * w0, w2};
    default: return {1, 0, 0, 1, 0, 0};
    }
}

// The digital frequency f maps to the analog frequency 2π·fw(f) under the bilinear transform.
double AnalogGain(const Prototype& p, double f, double fs)
{
    // A digital frequency is looked up at its warped analog place, which makes the two gains equal
    // up to rounding instead of merely close. f must stay below half the rate, where the tangent
    // has its pole.
    const Complex s(0.0, 2 * fs * std::tan(kPi * f / fs));
    return std::abs((p.n2 * s * s + p.n1 * s + p.n0) / (p.d2 * s * s + p.d1 * s + p.d0));
}

struct DesignCase {
    int kind;
    int32_t f0;
    double q;
    double gainDb;
    int32_t fs;
};

class BilinearTest : public ::testing::TestWithParam<DesignCase> {};

TEST_P(BilinearTest, MagnitudeMatchesTheAnalogPrototypeAtManyFrequencies)
{
    const DesignCase& c = GetParam();
    // The rate is state held by the filter module, not an argument of the design, so it must be
    // set before DesignBiquad.
    SetFilterSampleRate(c.fs);
    BiquadCoefficients coefficients{};
    EXPECT_EQ(DesignBiquad(static_cast<uint8_t>(c.kind), c.f0, coefficients, c.q, c.gainDb), 0);
    const Prototype p = AnalogPrototype(c.kind, c.f0, c.q, c.gainDb, c.fs);
    for (int i = 1; i < 400; ++i) {
        // Logarithmic spread from 2 Hz to just below half the rate.
        const double f = 2.0 * std::pow(c.fs / 2.0 * 0.999 / 2.0, i / 400.0);
        const double analog = AnalogGain(p, f, c.fs);
        const double digital = DigitalGain(coefficients, f, c.fs);
        // Deep notches and stop bands are compared in dB down to -120 dB.
        if (analog < 1e-6 && digital < 1e-6)
            continue;
        // The tolerance is 1e-6 dB near 0 dB and grows with the level, to 6e-5 dB at -60 dB,
        // because rounding weighs more where terms nearly cancel.
        ASSERT_NEAR(Db(digital), Db(analog), 1e-6 * std::max(1.0, std::fabs(Db(analog))))
            << "kind " << c.kind << " at " << f << " Hz";
    }
    // Poles inside the unit circle: |a2| < 1 and |a1| < 1 - a2 (stored with the added sign).
    EXPECT_LT(std::fabs(coefficients.a2), 1.0);
    EXPECT_LT(std::fabs(coefficients.a1), 1.0 - coefficients.a2);
}

// Kinds 1 to 3 appear with boost and cut because each sign has its own branch in the prototype;
// the peaking case at 0 dB covers the replaced k. The -30 dB shelf at 18375 Hz is the one the
// pink-noise shaper ends with at 44100 Hz.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, BilinearTest,
    ::testing::Values(DesignCase{1, 200, 1.0, 6.0, 48000}, DesignCase{1, 200, 1.0, -6.0, 48000},
                      DesignCase{2, 5000, 1.0, 9.0, 44100}, DesignCase{2, 18375, 1.0, -30.0, 44100},
                      DesignCase{3, 1000, 1.0, 4.0, 48000}, DesignCase{3, 1000, 2.5, -8.0, 48000},
                      DesignCase{3, 80, 1.0, 0.0, 8000}, DesignCase{4, 3000, 0.7, 0.0, 48000},
                      DesignCase{5, 300, 0.7, 0.0, 22050}, DesignCase{6, 1000, 80.0, 0.0, 48000},
                      DesignCase{6, 15000, 80.0, 0.0, 44100}, DesignCase{7, 1000, 5.0, 0.0, 48000},
                      DesignCase{8, 2000, 1.0, 0.0, 48000}));

TEST(Biquad, SweepBandPassAtOneKilohertz)
{
    SetFilterSampleRate(48000);
    BiquadCoefficients c{};
    DesignBiquad(FilterKind::BandPass, 1000, c, 80.0, 0.0);
    EXPECT_NEAR(DigitalGain(c, 1000, 48000), 1.0, 1e-9);
    // With q = 80 the band is 1000/80 = 12.5 Hz wide. Its edges are 993.77 and 1006.27 Hz,
    // slightly off the round values probed here, which the tolerance of 0.03 dB allows for.
    EXPECT_NEAR(Db(DigitalGain(c, 993.75, 48000)), -3.01, 0.03);
    EXPECT_NEAR(Db(DigitalGain(c, 1006.25, 48000)), -3.01, 0.03);
    EXPECT_NEAR(Db(DigitalGain(c, 900, 48000)), -24.6, 0.1);
}

TEST(Biquad, ShelvesPeakingAndCutsAsInverses)
{
    SetFilterSampleRate(48000);
    BiquadCoefficients boost{};
    BiquadCoefficients cut{};
    // 6 dB is a factor of 10^(6/20) = 1.99526. A shelf reaches it only at its own end of the
    // spectrum, so the checks use 0 Hz and half the rate.
    DesignBiquad(FilterKind::LowShelf, 300, boost, 1.0, 6.0);
    DesignBiquad(FilterKind::LowShelf, 300, cut, 1.0, -6.0);
    EXPECT_NEAR(DigitalGain(boost, 0, 48000), 1.995, 0.001);
    EXPECT_NEAR(DigitalGain(boost, 24000, 48000), 1.0, 1e-9);
    EXPECT_NEAR(DigitalGain(cut, 0, 48000), 1 / 1.99526, 1e-4);
    DesignBiquad(FilterKind::HighShelf, 3000, boost, 1.0, 6.0);
    DesignBiquad(FilterKind::HighShelf, 3000, cut, 1.0, -6.0);
    EXPECT_NEAR(DigitalGain(boost, 0, 48000), 1.0, 1e-9);
    EXPECT_NEAR(DigitalGain(boost, 24000, 48000), 1.99526, 1e-4);
    for (double f : {50.0, 1000.0, 3000.0, 12000.0})
        EXPECT_NEAR(DigitalGain(boost, f, 48000) * DigitalGain(cut, f, 48000), 1.0, 1e-9) << f;

    BiquadCoefficients flat{};
    DesignBiquad(FilterKind::Peaking, 1000, flat, 1.0, 0.0);
    for (double f : {20.0, 500.0, 1000.0, 5000.0, 20000.0})
        EXPECT_NEAR(DigitalGain(flat, f, 48000), 1.0, 1e-12) << f;
    BiquadCoefficients peak{};
    DesignBiquad(FilterKind::Peaking, 1000, peak, 1.0, 12.0);
    EXPECT_NEAR(Db(DigitalGain(peak, 1000, 48000)), 12.0, 1e-6);
    // A gain too small to separate V from W is as flat as 0 dB and holds no NaN.
    DesignBiquad(FilterKind::Peaking, 1000, peak, 1.0, 1e-300);
    EXPECT_NEAR(DigitalGain(peak, 1000, 48000), 1.0, 1e-12);
}

TEST(Biquad, BypassAndUnknownKinds)
{
    SetFilterSampleRate(44100);
    // Non-zero start values show that bypass really writes all five coefficients.
    BiquadCoefficients c{0.1, 0.2, 0.3, 0.4, 0.5};
    EXPECT_EQ(DesignBiquad(FilterKind::Bypass, 1000, c, 1.0, 3.0), 0);
    EXPECT_EQ(c.b0, 1.0);
    EXPECT_EQ(c.b1, 0.0);
    EXPECT_EQ(c.b2, 0.0);
    EXPECT_EQ(c.a1, 0.0);
    EXPECT_EQ(c.a2, 0.0);
    for (uint8_t kind : {uint8_t{9}, uint8_t{100}, uint8_t{255}}) {
        // An unknown kind also returns 0 but leaves the record as it was, so the caller's earlier
        // coefficients stay in force.
        BiquadCoefficients kept{0.1, 0.2, 0.3, 0.4, 0.5};
        EXPECT_EQ(DesignBiquad(kind, 1000, kept, 1.0, 3.0), 0);
        EXPECT_EQ(kept.b0, 0.1);
        EXPECT_EQ(kept.a2, 0.5);
    }
}

bool AllFinite(const BiquadCoefficients& c)
{
    return std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a1) &&
           std::isfinite(c.a2);
}

TEST(Biquad, DesignsAtOrAboveHalfTheRateUseTheHighestFrequencyBelowIt)
{
    SetFilterSampleRate(48000);
    for (uint8_t kind = 0; kind <= 8; ++kind) {
        BiquadCoefficients below{};
        // Frequencies are whole numbers, so 23999 is the highest below 24000. Requests above it
        // are designed from the same input, which is why the results can be compared exactly.
        DesignBiquad(kind, 23999, below, 80.0, 6.0);
        for (int32_t f : {24000, 24001, 30000, 48000, 1000000}) {
            BiquadCoefficients c{};
            DesignBiquad(kind, f, c, 80.0, 6.0);
            ASSERT_TRUE(AllFinite(c)) << int(kind) << " " << f;
            EXPECT_EQ(c.b0, below.b0);
            EXPECT_EQ(c.a1, below.a1);
            EXPECT_EQ(c.a2, below.a2);
        }
    }
    // Odd rates: half of 11025 is 5512.5, so 5513 and above are made at 5512.
    SetFilterSampleRate(11025);
    BiquadCoefficients a{};
    BiquadCoefficients b{};
    DesignBiquad(FilterKind::HighPass, 5512, a, 1.0, 0.0);
    DesignBiquad(FilterKind::HighPass, 5513, b, 1.0, 0.0);
    EXPECT_EQ(a.b0, b.b0);
}

TEST(Biquad, DesignsThatCannotBeMadeGiveTheBypassRecordNeverNaN)
{
    struct Odd {
        int32_t fs;
        int32_t f;
        double q;
        double g;
    };
    // Each row breaks one step of the design: no rate, a division by q = 0, a zero or negative
    // frequency, a gain of 10^50000 that overflows, a rate of 1 with no positive whole frequency
    // below its half, and a negative rate or q.
    const Odd cases[] = {{0, 1000, 1.0, 0.0},     {48000, 1000, 0.0, 3.0}, {48000, 0, 1.0, 3.0},
                         {48000, -500, 1.0, 3.0}, {48000, 1000, 1.0, 1e6}, {1, 1, 1.0, 0.0},
                         {-44100, 1000, 1.0, 0.0}, {48000, 1000, -3.0, 6.0}};
    for (const Odd& o : cases) {
        SetFilterSampleRate(o.fs);
        for (uint8_t kind = 0; kind <= 8; ++kind) {
            BiquadCoefficients c{};
            DesignBiquad(kind, o.f, c, o.q, o.g);
            EXPECT_TRUE(AllFinite(c)) << "fs " << o.fs << " f " << o.f << " q " << o.q << " kind " << int(kind);
        }
    }
    // Set again so that the last check does not depend on the row the table ends with.
    SetFilterSampleRate(48000);
    BiquadCoefficients c{};
    DesignBiquad(FilterKind::BandPass, 1000, c, 0.0, 0.0);
    EXPECT_EQ(c.b0, 1.0);
    EXPECT_EQ(c.a1, 0.0);
}

TEST(Biquad, PrewarpFrequency)
{
    SetFilterSampleRate(48000);
    EXPECT_NEAR(PrewarpFrequency(1000), 48000 / kPi * std::tan(kPi * 1000 / 48000), 1e-9);
    // The tangent exceeds its argument, so warping always raises a frequency, and steeply near
    // half the rate: 20000 Hz becomes about 57000 Hz.
    EXPECT_GT(PrewarpFrequency(20000), 20000);
    EXPECT_EQ(FilterSampleRate(), 48000);
}

// One channel through the difference equation, as a reference.
std::vector<float> Reference(const BiquadCoefficients& c, const std::vector<float>& x, bool limit)
{
    std::vector<float> y(x.size());
    // The history starts at zero and stays in double; only the stored output is rounded to single.
    // Feeding the rounded value back would break the exact comparisons.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double out = c.b0 * x[i] + c.b1 * x1 + c.b2 * x2 + c.a1 * y1 + c.a2 * y2;
        // The limit is one-sided and comes before the history update, so y1 takes the held value
        // and later outputs follow from it.
        if (limit && out > 1.0)
            out = 1.0;
        // The older value moves first; the other way round x2 would receive the current sample.
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = out;
        y[i] = static_cast<float>(out);
    }
    return y;
}

TEST(FilterStereoBlock, BothChannelsOverAllFramesFromRest)
{
    SetFilterSampleRate(48000);
    BiquadCoefficients c{};
    DesignBiquad(FilterKind::LowPass, 4000, c, 1.0, 0.0);
    const std::vector<float> first = {0.5f, -0.25f, 0.125f, 0.75f, -0.5f};
    const std::vector<float> second = {-0.3f, 0.1f, 0.2f, -0.4f, 0.05f};
    std::vector<float> block;
    // Frames are interleaved: first-channel samples land on even indices and second-channel
    // samples on odd ones.
    for (size_t i = 0; i < first.size(); ++i) {
        block.push_back(first[i]);
        block.push_back(second[i]);
    }
    // The filter works in place, so the unfiltered block is copied before the first run.
    std::vector<float> again = block;
    EXPECT_EQ(FilterStereoBlock(c, 5, block.data()), 0);
    const std::vector<float> a = Reference(c, first, false);
    // Only the second channel is held at +1, so its reference runs with the limit and the first
    // one without.
    const std::vector<float> b = Reference(c, second, true);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(block[2 * i], a[i]) << i;
        EXPECT_EQ(block[2 * i + 1], b[i]) << i;
    }
    // Nothing is carried over: the same block filtered again gives the same result.
    FilterStereoBlock(c, 5, again.data());
    EXPECT_EQ(again, block);
    // No frames, no samples: nothing happens.
    EXPECT_EQ(FilterStereoBlock(c, 0, block.data()), 0);
    EXPECT_EQ(FilterStereoBlock(c, -3, block.data()), 0);
    EXPECT_EQ(FilterStereoBlock(c, 5, nullptr), 0);
}

TEST(FilterStereoBlock, SecondValueHeldAtPlusOneOthersPass)
{
    SetFilterSampleRate(48000);
    BiquadCoefficients c{};
    // A resonant low-pass overshoots on a full-scale step in both directions.
    DesignBiquad(FilterKind::Peaking, 2000, c, 4.0, 12.0);
    std::vector<float> step;
    // The square wave flips every 50 frames, giving four full periods with steps both up and down.
    for (int i = 0; i < 400; ++i) {
        const float v = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
        step.push_back(v);
        step.push_back(v);
    }
    std::vector<float> block = step;
    FilterStereoBlock(c, 400, block.data());
    // The start values lie outside the expected output, so the first frame replaces them.
    float firstMax = -10, secondMax = -10, secondMin = 10;
    for (int i = 0; i < 400; ++i) {
        firstMax = std::max(firstMax, block[2 * i]);
        secondMax = std::max(secondMax, block[2 * i + 1]);
        secondMin = std::min(secondMin, block[2 * i + 1]);
    }
    EXPECT_GT(firstMax, 1.0f);
    EXPECT_EQ(secondMax, 1.0f);
    EXPECT_LT(secondMin, -1.0f);
    // The held value is what the history continues with.
    std::vector<float> second;
    for (int i = 0; i < 400; ++i)
        second.push_back(step[2 * i + 1]);
    const std::vector<float> expected = Reference(c, second, true);
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(block[2 * i + 1], expected[i]) << i;

    BiquadCoefficients bypass{};
    DesignBiquad(FilterKind::Bypass, 0, bypass, 1.0, 0.0);
    // Bypass passes samples unchanged, which isolates the hold: 1.5 becomes 1.0 in the second
    // channel only, and -2.0 passes in both.
    std::vector<float> loud = {1.5f, 1.5f, -2.0f, -2.0f, 0.25f, 0.25f};
    FilterStereoBlock(bypass, 3, loud.data());
    EXPECT_EQ(loud, (std::vector<float>{1.5f, 1.0f, -2.0f, -2.0f, 0.25f, 0.25f}));
}

// The section count includes the closing shelf, so there are sections - 1 peaking bands.
struct ShaperCase {
    int32_t rate;
    int32_t sections;
    int32_t shelfFrequency;
};

class PinkShaperTest : public ::testing::TestWithParam<ShaperCase> {};

TEST_P(PinkShaperTest, SectionCountAndShelf)
{
    const ShaperCase& c = GetParam();
    SetFilterSampleRate(c.rate);
    BiquadCoefficients coefficients[kPinkNoiseSlots]{};
    // Besides filling the coefficients this rewrites the shared record returned by PinkShaper(),
    // using the rate set just before.
    SetupPinkNoiseShaper(coefficients);
    const PinkNoiseShaper& shaper = PinkShaper();
    ASSERT_EQ(shaper.stageCount, c.sections);
    // Bands double from 20 Hz while they stay below half the rate, each 1 dB lower than the one
    // before. At 8000 Hz that gives 20 to 2560 Hz, 8 bands, and the shelf makes 9.
    for (int32_t i = 0; i + 1 < c.sections; ++i) {
        EXPECT_EQ(shaper.kind[i], FilterKind::Peaking);
        EXPECT_EQ(shaper.frequency[i], 20 << i);
        EXPECT_EQ(shaper.gainDb[i], 2.0 - i);
        EXPECT_LT(shaper.frequency[i], c.rate / 2);
    }
    const int32_t last = c.sections - 1;
    EXPECT_EQ(shaper.kind[last], FilterKind::HighShelf);
    EXPECT_EQ(shaper.frequency[last], c.shelfFrequency);
    EXPECT_EQ(shaper.gainDb[last], -30.0);
    for (int32_t i = 0; i < c.sections; ++i)
        EXPECT_TRUE(AllFinite(coefficients[i])) << i;
}

// The shelf sits at 5/12 of the rate, rounded: 8000 gives 3333 and 22050 gives 9188. At a rate of
// 40 the 20 Hz band is not below half the rate, so only the shelf remains.
INSTANTIATE_TEST_SUITE_P(Rates, PinkShaperTest,
                         ::testing::Values(ShaperCase{44100, 12, 18375}, ShaperCase{48000, 12, 20000},
                                           ShaperCase{8000, 9, 3333}, ShaperCase{22050, 11, 9188},
                                           // From 163842 Hz every band lies below half the rate;
                                           // 12 peaking bands leave the last slot to the shelf.
                                           ShaperCase{163842, 13, 68268}, ShaperCase{192000, 13, 80000},
                                           ShaperCase{40, 1, 17}));

// Sections in series multiply their gains, which is the same as adding their dB values.
double CascadeDb(const BiquadCoefficients* c, int32_t sections, double f, double fs)
{
    double gain = 1.0;
    for (int32_t i = 0; i < sections; ++i)
        gain *= DigitalGain(c[i], f, fs);
    return Db(gain);
}

TEST(PinkShaper, SummedResponseFallsAboutThreeDbPerOctave)
{
    for (int32_t rate : {44100, 48000}) {
        SetFilterSampleRate(rate);
        BiquadCoefficients c[kPinkNoiseSlots]{};
        SetupPinkNoiseShaper(c);
        const int32_t n = PinkShaper().stageCount;
        // Neighbouring bands overlap, so the sum differs from a single band's setting: 2.5 dB at
        // 20 Hz although that band is set to 2. From 100 to 1000 Hz the fall is 8.2 dB over 3.32
        // octaves, about 2.5 dB each.
        EXPECT_NEAR(CascadeDb(c, n, 20, rate), 2.5, 0.3) << rate;
        EXPECT_NEAR(CascadeDb(c, n, 100, rate), -0.9, 0.3) << rate;
        EXPECT_NEAR(CascadeDb(c, n, 1000, rate), -9.1, 0.3) << rate;
        const double at10k = CascadeDb(c, n, 10000, rate);
        EXPECT_GT(at10k, -22.3) << rate;
        EXPECT_LT(at10k, -20.7) << rate;
    }
}

TEST(PinkShaper, SampleCascadeRunsTheSectionsInSeries)
{
    SetFilterSampleRate(44100);
    BiquadCoefficients c[kPinkNoiseSlots]{};
    SetupPinkNoiseShaper(c);
    const int32_t n = PinkShaper().stageCount;
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> input(2000);
    for (double& v : input)
        v = uniform(generator);
    // Reference: each section over the whole sequence, one after the other.
    std::vector<double> expected = input;
    // A section depends only on its input and its own history, so running whole sections in turn
    // gives the same values as passing each sample through all of them. Exact equality also needs
    // the same order of additions.
    for (int32_t s = 0; s < n; ++s) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : expected) {
            const double y = c[s].b0 * v + c[s].b1 * x1 + c[s].b2 * x2 + c[s].a1 * y1 + c[s].a2 * y2;
            x2 = x1;
            // The input has to be saved before v is overwritten with the output that feeds the
            // next section.
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    for (size_t i = 0; i < input.size(); ++i) {
        double v = input[i];
        // The sample is replaced in place, and the histories in the shared record carry over
        // between calls, so the samples must be passed in order.
        EXPECT_EQ(FilterPinkNoiseSample(c, PinkShaper().histories, v), 0);
        ASSERT_EQ(v, expected[i]) << i;
    }
    // A new set-up restarts from rest.
    SetupPinkNoiseShaper(c);
    // expected[0] was computed from zero history, so anything left over from the 2000 samples
    // above would show here.
    double v = input[0];
    FilterPinkNoiseSample(c, PinkShaper().histories, v);
    EXPECT_EQ(v, expected[0]);
}

}  // namespace
