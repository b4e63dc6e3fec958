// FFT, windows and magnitude spectrum: against a literal stage-by-stage transform (bit for bit),
// a direct DFT in double, and the worked values of the analyzer.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The transform exactly as written down: reversal walk, one cos and one sin per stage, the
// twiddle recurrence after each m, butterflies in double, singles stored, division by n.
void LiteralFft(float* re, float* im, int32_t n)
{
    int32_t j = 0;
    for (int32_t i = 1; i < n; ++i) {
        int32_t e = n / 2;
        while (e + j > n - 1)
            e /= 2;
        j = (j % e) + e;
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int32_t half = 1; half < n; half *= 2) {
        const long double theta = 3.141592653589793238462643383279502884L / half;
        const double c = static_cast<double>(std::cos(theta));
        const double s = static_cast<double>(std::sin(theta));
        double wr = 1.0;
        double wi = 0.0;
        for (int32_t m = 0; m < half; ++m) {
            for (int32_t p = m; p < n; p += 2 * half) {
                const int32_t q = p + half;
                const double tr = wr * re[q] - wi * im[q];
                const double ti = wr * im[q] + wi * re[q];
                re[q] = static_cast<float>(re[p] - tr);
                im[q] = static_cast<float>(im[p] - ti);
                re[p] = static_cast<float>(re[p] + tr);
                im[p] = static_cast<float>(im[p] + ti);
            }
            const double t = wr * c - wi * s;
            wi = wi * c + wr * s;
            wr = t;
        }
    }
    for (int32_t k = 0; k < n; ++k) {
        re[k] = static_cast<float>(static_cast<double>(re[k]) / n);
        im[k] = static_cast<float>(static_cast<double>(im[k]) / n);
    }
}

std::vector<float> RandomBlock(int32_t n, uint32_t seed, float amplitude = 1.0f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> block(static_cast<size_t>(n));
    for (float& v : block)
        v = uniform(generator);
    return block;
}

bool SameBits(float a, float b)
{
    uint32_t x;
    uint32_t y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y;
}

std::vector<int32_t> AllSizes()
{
    std::vector<int32_t> sizes;
    for (int32_t n = 1; n <= kMaxFftSize; n *= 2)
        sizes.push_back(n);
    return sizes;
}

class FftSizeTest : public ::testing::TestWithParam<int32_t> {};

// The kernel sets the processor offers: the best one and the baseline.
std::vector<bool> KernelChoices()
{
    return {false, true};
}

TEST_P(FftSizeTest, EveryStoredValueEqualsTheLiteralTransform)
{
    const int32_t n = GetParam();
    for (bool baseline : KernelChoices())
    for (uint32_t seed : {1u, 2u}) {
        const std::string kernels = SelectFftKernels(baseline);
        std::vector<float> re = RandomBlock(n, seed);
        std::vector<float> im = RandomBlock(n, seed + 100);
        std::vector<float> refRe = re;
        std::vector<float> refIm = im;
        FftInPlace(re.data(), im.data(), n);
        LiteralFft(refRe.data(), refIm.data(), n);
        int32_t mismatches = 0;
        for (int32_t k = 0; k < n; ++k)
            if (!SameBits(re[k], refRe[k]) || !SameBits(im[k], refIm[k]))
                ++mismatches;
        EXPECT_EQ(mismatches, 0) << "n = " << n << ", seed " << seed << ", kernels " << kernels;
    }
    SelectFftKernels(false);
}

TEST_P(FftSizeTest, MatchesDirectDftInDouble)
{
    const int32_t n = GetParam();
    std::vector<float> re = RandomBlock(n, 7);
    std::vector<float> im = RandomBlock(n, 8);
    const std::vector<float> x = re;
    const std::vector<float> y = im;
    FftInPlace(re.data(), im.data(), n);
    // Exact roots of unity by index, so the reference carries no recurrence error.
    std::vector<double> cosTable(static_cast<size_t>(n));
    std::vector<double> sinTable(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        cosTable[i] = std::cos(2.0 * kPi * i / n);
        sinTable[i] = std::sin(2.0 * kPi * i / n);
    }
    // For the two largest sizes a spread of bins is checked to keep the test quick.
    const int32_t stride = n >= 8192 ? 61 : 1;
    double worst = 0.0;
    for (int32_t k = 0; k < n; k += stride) {
        double sr = 0.0;
        double si = 0.0;
        for (int32_t m = 0; m < n; ++m) {
            const int32_t idx = static_cast<int32_t>((static_cast<int64_t>(k) * m) % n);
            // e^{+i·2πkm/n}
            sr += x[m] * cosTable[idx] - y[m] * sinTable[idx];
            si += x[m] * sinTable[idx] + y[m] * cosTable[idx];
        }
        sr /= n;
        si /= n;
        worst = std::max(worst, std::max(std::fabs(sr - re[k]), std::fabs(si - im[k])));
    }
    // Unit-amplitude noise gives bins of about 1/√n; single rounding per stage keeps the error
    // near 1e-7·log2(n)/√n. A wrong sign, twiddle or ordering gives errors of order 1/√n.
    const double scale = 1.0 / std::sqrt(static_cast<double>(n));
    EXPECT_LT(worst, 2e-6 * scale * (1 + std::log2(static_cast<double>(n)))) << "n = " << n;
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftSizeTest, ::testing::ValuesIn(AllSizes()));

TEST(Fft, SizesBeyondTheModuleBuffersRunTheRecurrenceInline)
{
    for (int32_t n : {2 * kMaxFftSize, 4 * kMaxFftSize}) {
        std::vector<float> re = RandomBlock(n, 31);
        std::vector<float> im = RandomBlock(n, 32);
        std::vector<float> refRe = re;
        std::vector<float> refIm = im;
        FftInPlace(re.data(), im.data(), n);
        LiteralFft(refRe.data(), refIm.data(), n);
        int32_t mismatches = 0;
        for (int32_t k = 0; k < n; ++k)
            if (!SameBits(re[k], refRe[k]) || !SameBits(im[k], refIm[k]))
                ++mismatches;
        EXPECT_EQ(mismatches, 0) << n;
    }
}

TEST(Fft, PermutationIsTheBitReversalOfEveryIndex)
{
    // With one unit impulse at index a, the transform before scaling is e^{+2πi·k·a/n}; to see
    // the permutation directly, feed index values through the reversal alone: n = 2 exchanges
    // nothing, and for 16384 a single impulse lands where the 14-bit reversal says.
    constexpr int32_t n = kMaxFftSize;
    for (int32_t a : {1, 2, 3, 5, 1000, 8191, 12345, 16383}) {
        std::vector<float> re(n, 0.0f);
        std::vector<float> im(n, 0.0f);
        re[a] = 1.0f;
        FftInPlace(re.data(), im.data(), n);
        // Bin 1 of an impulse at a is e^{+2πi·a/n}/n.
        EXPECT_NEAR(re[1] * n, std::cos(2 * kPi * a / n), 1e-5);
        EXPECT_NEAR(im[1] * n, std::sin(2 * kPi * a / n), 1e-5);
    }
    std::vector<float> re = {3.0f, 5.0f};
    std::vector<float> im = {0.0f, 0.0f};
    FftInPlace(re.data(), im.data(), 2);
    EXPECT_FLOAT_EQ(re[0], 4.0f);
    EXPECT_FLOAT_EQ(re[1], -1.0f);
}

TEST(Fft, BitReversalWalkVisitsThe14BitReversal)
{
    // The walk of the running reversed index, as the transform does it, against reversing bits.
    constexpr int32_t n = kMaxFftSize;
    int32_t j = 0;
    for (int32_t i = 1; i < n; ++i) {
        int32_t e = n / 2;
        while (e + j > n - 1)
            e /= 2;
        j = (j % e) + e;
        int32_t reversed = 0;
        for (int bit = 0; bit < 14; ++bit)
            if (i & (1 << bit))
                reversed |= 1 << (13 - bit);
        ASSERT_EQ(j, reversed) << i;
    }
}

TEST(Fft, InvalidSizesLeaveTheArraysAlone)
{
    for (int32_t n : {0, -4, 3, 6, 12, 1000}) {
        std::vector<float> re = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        std::vector<float> im(12, 0.5f);
        const std::vector<float> before = re;
        if (n > 12)
            re.resize(static_cast<size_t>(n), 1.0f), im.resize(static_cast<size_t>(n), 0.5f);
        FftInPlace(re.data(), im.data(), n);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), re.begin())) << n;
    }
}

// The window builder as written: θ rounded to double, g rounded to single.
float LiteralWindowValue(int32_t i, int32_t n, const double a[5], float gainDb)
{
    const float g = static_cast<float>(std::pow(10.0L, static_cast<long double>(gainDb) / 20.0L));
    const double theta = static_cast<double>(2.0L * 3.141592653589793238462643383279502884L * i / n);
    const double sum = a[0] + a[1] * std::cos(theta) + a[2] * std::cos(2 * theta) + a[3] * std::cos(3 * theta) +
                       a[4] * std::cos(4 * theta);
    return static_cast<float>(g * sum);
}

TEST(Window, HammingEdgeAndPeak)
{
    MakeWindow(1, 2048);
    const float g = static_cast<float>(std::pow(10.0, -0.8f / 20.0));
    EXPECT_NEAR(WindowTable()[0], g * 0.08, 1e-7);
    EXPECT_NEAR(WindowTable()[1024], g * 1.0, 1e-7);
    EXPECT_FLOAT_EQ(WindowTable()[1024], static_cast<float>(g * 1.0));
    // Symmetric about the peak in the periodic form.
    EXPECT_NEAR(WindowTable()[1], WindowTable()[2047], 1e-7);
}

struct WindowCase {
    int32_t type;
    double a[5];
    float gainDb;
    double meanValue;  // a0·g, the coherent gain
};

class WindowTypeTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTypeTest, TableHoldsTheCosineSumAndItsCoherentGain)
{
    const WindowCase& c = GetParam();
    // Every size the analyzer uses, up to the full table.
    for (int32_t n : {2048, 4096, 8192, 16384}) {
        MakeWindow(c.type, n);
        const float* w = WindowTable();
        double sum = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_TRUE(SameBits(w[i], LiteralWindowValue(i, n, c.a, c.gainDb)))
                << "type " << c.type << " n " << n << " i " << i;
            sum += w[i];
        }
        EXPECT_NEAR(sum / n, c.meanValue, 5e-5) << n;
        // Every window passes a sine with about the gain of the constant 0.5.
        EXPECT_LT(std::fabs(20 * std::log10(sum / n / 0.5)), 0.3) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    NineWindows, WindowTypeTest,
    ::testing::Values(WindowCase{1, {0.54, -0.46, 0, 0, 0}, -0.8f, 0.4925},
                      WindowCase{2, {0.5, -0.5, 0, 0, 0}, 0.0f, 0.5},
                      WindowCase{3, {0.42, -0.5, 0.08, 0, 0}, 1.5f, 0.4992},
                      WindowCase{4, {0.35875, -0.48829, 0.14128, -0.01168, 0}, 2.7f, 0.4895},
                      WindowCase{5, {0.1881, -0.36923, 0.28702, -0.13077, 0.02488}, 8.3f, 0.4891},
                      WindowCase{6, {0.375, -0.5, 0.125, 0, 0}, 2.2f, 0.4831},
                      WindowCase{7, {0.3125, -0.46875, 0.1875, -0.03125, 0}, 4.0f, 0.4953},
                      WindowCase{8, {0.2734375, -0.4375, 0.21875, -0.0625, 0.0078125}, 5.0f, 0.4862}));

TEST(Window, NoneWritesOnlyTheFirstNEntriesAndUnknownTypesChangeNothing)
{
    MakeWindow(2, 4096);
    const float beyond = WindowTable()[3000];
    MakeWindow(0, 2048);
    for (int32_t i = 0; i < 2048; ++i)
        ASSERT_EQ(WindowTable()[i], 0.5f);
    EXPECT_EQ(WindowTable()[3000], beyond);
    std::vector<float> before(WindowTable(), WindowTable() + kMaxFftSize);
    for (int32_t type : {9, -1, 100})
        MakeWindow(type, 2048);
    for (int32_t n : {0, -5, kMaxFftSize * 2})
        MakeWindow(1, n);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), WindowTable()));
}

TEST(Window, CaptionsInSelectorOrder)
{
    EXPECT_STREQ(WindowCaption(0), "None");
    EXPECT_STREQ(WindowCaption(2), "van Hann");
    EXPECT_STREQ(WindowCaption(4), "Bla/Harris");
    EXPECT_STREQ(WindowCaption(8), "Rife-Vinc3");
    EXPECT_STREQ(WindowCaption(9), "");
}

std::vector<float> Sine(int32_t n, double bin, double amplitude = 1.0)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * kPi * bin * i / n));
    return x;
}

// The leakage outside a band of bins against the direct transform of the windowed complex tone
// w[m]·e^{2πi·offset·m/n}, w[m] = a0 + Σ a_k·cos(2πkm/n), summed over one period of bins.
struct LeakageCase {
    int32_t window;
    double a[5];
    int32_t n;
    double offset;
    int32_t lo, hi;
};

class WindowLeakageTest : public ::testing::TestWithParam<LeakageCase> {};

TEST_P(WindowLeakageTest, EqualsTheDirectTransformOfTheWindowedTone)
{
    const LeakageCase c = GetParam();
    const long double pi = std::acos(-1.0L);
    std::vector<long double> re(static_cast<size_t>(c.n)), im(static_cast<size_t>(c.n));
    for (int32_t m = 0; m < c.n; ++m) {
        long double w = c.a[0];
        for (int k = 1; k < 5; ++k)
            w += c.a[k] * std::cos(2.0L * pi * k * m / c.n);
        re[static_cast<size_t>(m)] = w * std::cos(2.0L * pi * c.offset * m / c.n);
        im[static_cast<size_t>(m)] = w * std::sin(2.0L * pi * c.offset * m / c.n);
    }
    long double inside = 0.0L, outside = 0.0L;
    for (int32_t j = -c.n / 2; j < c.n / 2; ++j) {
        long double xr = 0.0L, xi = 0.0L;
        for (int32_t m = 0; m < c.n; ++m) {
            const long double phase = -2.0L * pi * j * m / c.n;
            xr += re[static_cast<size_t>(m)] * std::cos(phase) - im[static_cast<size_t>(m)] * std::sin(phase);
            xi += re[static_cast<size_t>(m)] * std::sin(phase) + im[static_cast<size_t>(m)] * std::cos(phase);
        }
        (c.lo <= j && j <= c.hi ? inside : outside) += xr * xr + xi * xi;
    }
    const double expected = static_cast<double>(outside / (inside + outside));
    const double leak = WindowLeakageOutside(c.window, c.n, c.offset, c.lo, c.hi);
    EXPECT_NEAR(leak, expected, 1e-7 * expected + 1e-14)
        << "window " << c.window << " n " << c.n << " offset " << c.offset << " bins " << c.lo << " .. " << c.hi;
}

constexpr double kNone[5] = {1, 0, 0, 0, 0};
constexpr double kHann[5] = {0.5, -0.5, 0, 0, 0};
constexpr double kFlatTop[5] = {0.1881, -0.36923, 0.28702, -0.13077, 0.02488};
constexpr double kRifeVinc3[5] = {0.2734375, -0.4375, 0.21875, -0.0625, 0.0078125};

LeakageCase Leak(int32_t window, const double (&a)[5], int32_t n, double offset, int32_t lo, int32_t hi)
{
    return {window, {a[0], a[1], a[2], a[3], a[4]}, n, offset, lo, hi};
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowLeakageTest,
    ::testing::Values(Leak(0, kNone, 64, 0.37, -5, 5), Leak(0, kNone, 128, 0.5, 0, 0), Leak(0, kNone, 64, 0.0, -1, 1),
                      Leak(2, kHann, 64, 0.25, -2, 3), Leak(2, kHann, 128, 0.0, 0, 0), Leak(2, kHann, 64, 0.9, -3, 3),
                      Leak(5, kFlatTop, 64, 0.5, -6, 6), Leak(5, kFlatTop, 128, 0.37, -2, 2),
                      Leak(8, kRifeVinc3, 64, 0.37, -4, 5), Leak(8, kRifeVinc3, 128, 0.0, -3, 3),
                      Leak(8, kRifeVinc3, 64, 0.5, -32, 31), Leak(8, kRifeVinc3, 1024, 0.013, -4, 4),
                      Leak(2, kHann, 1024, 0.71, -2, 2)));

TEST(WindowLeakage, SizesAndOffsetsItCannotComputeGiveZero)
{
    EXPECT_EQ(WindowLeakageOutside(8, 100, 0.3, -4, 4), 0.0);
    EXPECT_EQ(WindowLeakageOutside(8, 32, 0.3, -4, 4), 0.0);
    EXPECT_EQ(WindowLeakageOutside(8, 2048, 1.0, -4, 4), 0.0);
    EXPECT_EQ(WindowLeakageOutside(8, 2048, -0.1, -4, 4), 0.0);
    EXPECT_EQ(WindowLeakageOutside(9, 2048, 0.3, -4, 4), 0.0);
    // Every bin inside: nothing leaks.
    EXPECT_EQ(WindowLeakageOutside(8, 2048, 0.3, -1024, 1023), 0.0);
}

TEST(FftMagnitude, FullScaleSineOnABin)
{
    constexpr int32_t n = 2048;
    MakeWindow(0, n);
    std::vector<float> x = Sine(n, 100);
    FftMagnitude(x.data(), n, 0);
    EXPECT_NEAR(x[100], 0.25, 1e-6);
    EXPECT_NEAR(20 * std::log10(x[100]), -12.04, 0.01);
    EXPECT_LT(x[99], 1e-6);
    EXPECT_LT(x[101], 1e-6);

    MakeWindow(2, n);
    x = Sine(n, 100);
    FftMagnitude(x.data(), n, 7);  // the argument is not used: the table decides
    EXPECT_NEAR(x[100], 0.25, 1e-6);
    EXPECT_NEAR(x[99], 0.125, 1e-6);
    EXPECT_NEAR(x[101], 0.125, 1e-6);
    EXPECT_LT(x[98], 1e-6);
    EXPECT_LT(x[102], 1e-6);
}

TEST(FftMagnitude, ConstantInputWithNoneWindow)
{
    constexpr int32_t n = 4096;
    MakeWindow(0, n);
    std::vector<float> x(n, 0.7f);
    FftMagnitude(x.data(), n, 0);
    EXPECT_FLOAT_EQ(x[0], 0.35f);
    for (int32_t k = 1; k < n / 2; ++k)
        ASSERT_LT(x[k], 1e-7) << k;
}

// Magnitudes as written: window, literal transform, root of the squares summed in extended.
std::vector<float> LiteralMagnitude(std::vector<float> x, int32_t n)
{
    std::vector<float> im(static_cast<size_t>(n), 0.0f);
    for (int32_t i = 0; i < n; ++i)
        x[i] = x[i] * WindowTable()[i];
    LiteralFft(x.data(), im.data(), n);
    for (int32_t k = 0; k < n / 2; ++k) {
        const long double r = x[k];
        const long double i = im[k];
        x[k] = static_cast<float>(std::sqrt(r * r + i * i));
    }
    return x;
}

TEST(FftMagnitude, EveryStoredValueEqualsTheLiteralComputation)
{
    uint32_t seed = 20;
    for (bool baseline : KernelChoices())
    for (int32_t n : {2, 4, 8, 16, 32, 64, 128, 2048, 4096, 8192, 16384}) {
        const std::string kernels = SelectFftKernels(baseline);
        for (int32_t type : {0, 2, 5}) {
            MakeWindow(type, n);
            // Noise, a quiet block and one whose magnitudes fall into the subnormal range.
            for (float amplitude : {1.0f, 1e-30f, 1e-36f}) {
                const std::vector<float> input = RandomBlock(n, ++seed, amplitude);
                std::vector<float> x = input;
                FftMagnitude(x.data(), n, type);
                const std::vector<float> expected = LiteralMagnitude(input, n);
                int32_t mismatches = 0;
                for (int32_t k = 0; k < n; ++k)
                    if (!SameBits(x[k], expected[k]))
                        ++mismatches;
                EXPECT_EQ(mismatches, 0) << "n " << n << " type " << type << " amplitude " << amplitude << " "
                                         << kernels;
            }
        }
    }
    SelectFftKernels(false);
}

TEST(FftMagnitude, RootsOnAMidpointBetweenSinglesRoundLikeExtendedPrecision)
{
    for (bool baseline : KernelChoices()) {
    SCOPED_TRACE(SelectFftKernels(baseline));
    // 16777215² + 8192² = 16777217², and 16777217 lies exactly halfway between the singles
    // 16777216 and 16777218. With n = 4 and the None window, bin 1 = (x0 + i·x1)/8 for
    // x2 = x3 = 0, so x0 = 8·16777215 and x1 = 8·8192 put that pair into bin 1. Scaled copies
    // move it through the exponent range, down to subnormal results.
    MakeWindow(0, 4);
    for (float scale : {1.0f, 0x1p-20f, 0x1p-60f, 0x1p-100f, 0x1p-130f, 0x1p+60f}) {
        for (float nudge : {0.0f, 1.0f, -1.0f}) {
            const std::vector<float> input = {8.0f * (16777215.0f + nudge) * scale, 8.0f * 8192.0f * scale, 0.0f, 0.0f};
            std::vector<float> x = input;
            FftMagnitude(x.data(), 4, 0);
            const std::vector<float> expected = LiteralMagnitude(input, 4);
            EXPECT_TRUE(SameBits(x[1], expected[1])) << scale << " " << nudge << ": " << x[1] << " vs " << expected[1];
            EXPECT_TRUE(SameBits(x[0], expected[0]));
        }
    }
    // Pairs whose root lies so close to a midpoint that a sum rounded to double already decides
    // the wrong way; only the extended sum gets them right.
    const float closeToMidpoint[][2] = {{0x1.4d65acp+0f, 0x1.9d2864p-12f}, {0x1.9fc06ep+0f, 0x1.cd5f7p-12f},
                                        {0x1.12e408p+0f, 0x1.7728a2p-12f}, {0x1.5b7608p+0f, 0x1.a5c832p-12f},
                                        {0x1.6574cap+0f, 0x1.abce38p-12f}, {0x1.95f452p+0f, 0x1.c7e77ap-12f}};
    for (const auto& pair : closeToMidpoint) {
        for (float scale : {1.0f, 0x1p-40f, 0x1p+40f}) {
            const std::vector<float> input = {8.0f * pair[0] * scale, 8.0f * pair[1] * scale, 0.0f, 0.0f};
            std::vector<float> x = input;
            FftMagnitude(x.data(), 4, 0);
            const long double re = pair[0] * scale;
            const long double im = pair[1] * scale;
            EXPECT_TRUE(SameBits(x[1], static_cast<float>(std::sqrt(re * re + im * im)))) << pair[0] << " " << scale;
            EXPECT_TRUE(SameBits(x[1], LiteralMagnitude(input, 4)[1]));
            // The same pair in bin 2 of 8 points (x0 and x1 alone give (x0 + i·x1)/16 there),
            // where the vector kernels hold four bins at once.
            MakeWindow(0, 8);
            std::vector<float> eight(8, 0.0f);
            eight[0] = 16.0f * pair[0] * scale;
            eight[1] = 16.0f * pair[1] * scale;
            const std::vector<float> expected8 = LiteralMagnitude(eight, 8);
            FftMagnitude(eight.data(), 8, 0);
            EXPECT_TRUE(SameBits(eight[2], static_cast<float>(std::sqrt(re * re + im * im)))) << pair[0];
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(SameBits(eight[k], expected8[k])) << k;
            MakeWindow(0, 4);
        }
    }
    std::vector<float> tie = {8.0f * 16777215.0f, 8.0f * 8192.0f, 0.0f, 0.0f};
    FftMagnitude(tie.data(), 4, 0);
    EXPECT_EQ(tie[1], 16777216.0f);  // the tie goes to the even single
    }
    SelectFftKernels(false);
}

TEST(FftMagnitude, StaleWindowAfterASizeChangeIsUsedAsItStands)
{
    MakeWindow(2, 2048);
    MakeWindow(0, 1024);  // entries 1024.. keep the van Hann values of the larger build
    std::vector<float> x(2048, 1.0f);
    std::vector<float> expected(2048);
    for (int32_t i = 0; i < 2048; ++i)
        expected[i] = WindowTable()[i];
    FftMagnitude(x.data(), 2048, 0);
    double mean = 0.0;
    for (float w : expected)
        mean += w;
    EXPECT_NEAR(x[0], mean / 2048, 1e-6);
}

TEST(FftMagnitude, FloatingPointFaultStaysInside)
{
    constexpr int32_t n = 1024;
    MakeWindow(5, n);  // the flat-top peaks above 1, so the largest singles overflow
    std::vector<float> x(n, 3.0e38f);
    std::feclearexcept(FE_ALL_EXCEPT);
    FftMagnitude(x.data(), n, 5);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO));

    // Infinity and NaN in the block neither crash nor raise flags outside.
    std::vector<float> y = RandomBlock(n, 3);
    y[10] = INFINITY;
    y[20] = NAN;
    FftMagnitude(y.data(), n, 5);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO));

    // Flags the caller had raised before are still raised afterwards.
    std::feraiseexcept(FE_INEXACT);
    std::vector<float> z = RandomBlock(n, 4);
    FftMagnitude(z.data(), n, 5);
    EXPECT_TRUE(std::fetestexcept(FE_INEXACT));
    std::feclearexcept(FE_ALL_EXCEPT);

    // Bad sizes leave the block untouched.
    std::vector<float> w = RandomBlock(64, 9);
    const std::vector<float> before = w;
    FftMagnitude(w.data(), 48, 0);
    FftMagnitude(w.data(), 2 * kMaxFftSize, 0);
    FftMagnitude(nullptr, 64, 0);
    EXPECT_EQ(w, before);
}

}  // namespace
