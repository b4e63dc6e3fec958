// The FFT, the window builder and the windowed magnitude spectrum.
//
// Every stored value is the one the plain algorithm gives: bit-reversal walk, then for each stage
// one cos and one sin (of π/half, in extended precision) and the twiddle recurrence in double,
// butterflies in double rounded to single when stored, then 1/n scaling. Speed comes only from
// arrangement: the twiddles a stage's recurrence produces depend on the stage alone, so they are
// produced once by that very recurrence and read from a table; butterflies of one stage touch
// disjoint pairs, so they can run block by block with the twiddle index innermost.
#include "dsp/fft.h"

#include <array>
#include <bit>
#include <utility>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr long double kPiExtended = 3.141592653589793238462643383279502884L;

// Stages with half <= kTabledHalf read their twiddles from the table; larger stages (transforms
// above the module's 16384 points) run the recurrence inline.
constexpr int32_t kTabledHalf = kMaxFftSize / 2;

struct TwiddleTable {
    // Stage half h occupies entries h-1 .. 2h-2: the h twiddles of m = 0 .. h-1.
    std::vector<double> wr;
    std::vector<double> wi;

    TwiddleTable() : wr(2 * kTabledHalf - 1), wi(2 * kTabledHalf - 1)
    {
        for (int32_t half = 1; half <= kTabledHalf; half *= 2) {
            const long double theta = kPiExtended / half;
            const double c = static_cast<double>(std::cos(theta));
            const double s = static_cast<double>(std::sin(theta));
            double r = 1.0;
            double i = 0.0;
            double* outR = wr.data() + (half - 1);
            double* outI = wi.data() + (half - 1);
            for (int32_t m = 0; m < half; ++m) {
                outR[m] = r;
                outI[m] = i;
                const double t = r * c - i * s;
                i = i * c + r * s;
                r = t;
            }
        }
    }
};

const TwiddleTable& Twiddles()
{
    static const TwiddleTable table;
    return table;
}

bool IsPowerOfTwo(int32_t n)
{
    return n > 0 && std::has_single_bit(static_cast<uint32_t>(n));
}

// The running reversed index j walks through the bit-reversed values of 1 .. n-1.
void BitReverse(float* re, float* im, int32_t n)
{
    int32_t j = 0;
    for (int32_t i = 1; i < n; ++i) {
        int32_t e = n / 2;
        while (e + j > n - 1)
            e /= 2;
        j = (j & (e - 1)) + e;  // j mod e, e being a power of two
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
}

inline void Butterfly(float* re, float* im, int32_t p, int32_t q, double wr, double wi)
{
    const double tr = wr * re[q] - wi * im[q];
    const double ti = wr * im[q] + wi * re[q];
    const double rp = re[p];
    const double ip = im[p];
    re[q] = static_cast<float>(rp - tr);
    im[q] = static_cast<float>(ip - ti);
    re[p] = static_cast<float>(rp + tr);
    im[p] = static_cast<float>(ip + ti);
}

// Four lanes of m at a time. GCC's generic vectors map to AVX registers in the AVX clone and to
// pairs of SSE2 registers otherwise; each lane performs exactly the scalar operations (IEEE
// double arithmetic, conversions rounding to nearest), and no multiply-add is fused.
typedef float Float4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

inline Double4 LoadWide(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, Double4);
}

inline Double4 LoadDouble(const double* p)
{
    Double4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Rounds to single as a store would, and widens again for further use.
inline Double4 RoundToSingle(Double4 v)
{
    return __builtin_convertvector(__builtin_convertvector(v, Float4), Double4);
}

inline void StoreNarrow(float* p, Double4 v)
{
    const Float4 narrow = __builtin_convertvector(v, Float4);
    std::memcpy(p, &narrow, sizeof narrow);
}

// Row `row` of the transposed 4 x 4 matrix whose rows are a, b, c, d: (a[row], b[row], c[row], d[row]).
inline Float4 Transpose4(Float4 a, Float4 b, Float4 c, Float4 d, int row)
{
    typedef int32_t Int4 __attribute__((vector_size(16)));
    const Float4 low = row < 2 ? __builtin_shuffle(a, b, Int4{0, 4, 1, 5}) : __builtin_shuffle(a, b, Int4{2, 6, 3, 7});
    const Float4 high = row < 2 ? __builtin_shuffle(c, d, Int4{0, 4, 1, 5}) : __builtin_shuffle(c, d, Int4{2, 6, 3, 7});
    return (row & 1) == 0 ? __builtin_shuffle(low, high, Int4{0, 1, 4, 5}) : __builtin_shuffle(low, high, Int4{2, 3, 6, 7});
}

// One stage h (a multiple of 4) with twiddles from the table.
__attribute__((target_clones("avx", "default")))
void StageFromTable(float* re, float* im, int32_t n, int32_t h)
{
    const double* twr = Twiddles().wr.data() + (h - 1);
    const double* twi = Twiddles().wi.data() + (h - 1);
    for (int32_t base = 0; base < n; base += 2 * h) {
        float* r0 = re + base;
        float* i0 = im + base;
        float* r1 = re + base + h;
        float* i1 = im + base + h;
        for (int32_t m = 0; m < h; m += 4) {
            const Double4 wr = LoadDouble(twr + m);
            const Double4 wi = LoadDouble(twi + m);
            const Double4 xr = LoadWide(r1 + m);
            const Double4 xi = LoadWide(i1 + m);
            const Double4 tr = wr * xr - wi * xi;
            const Double4 ti = wr * xi + wi * xr;
            const Double4 pr = LoadWide(r0 + m);
            const Double4 pi = LoadWide(i0 + m);
            StoreNarrow(r1 + m, pr - tr);
            StoreNarrow(i1 + m, pi - ti);
            StoreNarrow(r0 + m, pr + tr);
            StoreNarrow(i0 + m, pi + ti);
        }
    }
}

// Two stages in one pass: stage h on the pairs (a, b) and (c, d), then stage 2h on (a, c) and
// (b, d), with a = base + m, b = a + h, c = a + 2h, d = a + 3h. Every intermediate is rounded to
// single exactly where the stage-by-stage order stores it, so the results are the same; the data
// only travels through memory once for the two stages. h is a multiple of 4. The source may be
// the destination itself: each group is read completely before it is written.
__attribute__((target_clones("avx", "default")))
void TwoStagesFromTable(const float* srcRe, const float* srcIm, float* re, float* im, int32_t n, int32_t h)
{
    const double* w1r = Twiddles().wr.data() + (h - 1);
    const double* w1i = Twiddles().wi.data() + (h - 1);
    const double* w2r = Twiddles().wr.data() + (2 * h - 1);
    const double* w2i = Twiddles().wi.data() + (2 * h - 1);
    for (int32_t base = 0; base < n; base += 4 * h) {
        const float* sa = srcRe + base;
        const float* ta = srcIm + base;
        float* ra = re + base;
        float* ia = im + base;
        float* rb = re + base + h;
        float* ib = im + base + h;
        float* rc = re + base + 2 * h;
        float* ic = im + base + 2 * h;
        float* rd = re + base + 3 * h;
        float* id = im + base + 3 * h;
        for (int32_t m = 0; m < h; m += 4) {
            // Stage h.
            const Double4 wr = LoadDouble(w1r + m);
            const Double4 wi = LoadDouble(w1i + m);
            const Double4 xrA = LoadWide(sa + m), xiA = LoadWide(ta + m);
            const Double4 xrB = LoadWide(sa + h + m), xiB = LoadWide(ta + h + m);
            const Double4 xrC = LoadWide(sa + 2 * h + m), xiC = LoadWide(ta + 2 * h + m);
            const Double4 xrD = LoadWide(sa + 3 * h + m), xiD = LoadWide(ta + 3 * h + m);
            const Double4 trAB = wr * xrB - wi * xiB;
            const Double4 tiAB = wr * xiB + wi * xrB;
            const Double4 trCD = wr * xrD - wi * xiD;
            const Double4 tiCD = wr * xiD + wi * xrD;
            const Double4 ar = RoundToSingle(xrA + trAB);
            const Double4 ai = RoundToSingle(xiA + tiAB);
            const Double4 br = RoundToSingle(xrA - trAB);
            const Double4 bi = RoundToSingle(xiA - tiAB);
            const Double4 cr = RoundToSingle(xrC + trCD);
            const Double4 ci = RoundToSingle(xiC + tiCD);
            const Double4 dr = RoundToSingle(xrC - trCD);
            const Double4 di = RoundToSingle(xiC - tiCD);
            // Stage 2h: (a, c) takes twiddle m, (b, d) twiddle m + h.
            const Double4 vr = LoadDouble(w2r + m);
            const Double4 vi = LoadDouble(w2i + m);
            const Double4 ur = LoadDouble(w2r + m + h);
            const Double4 ui = LoadDouble(w2i + m + h);
            const Double4 trAC = vr * cr - vi * ci;
            const Double4 tiAC = vr * ci + vi * cr;
            const Double4 trBD = ur * dr - ui * di;
            const Double4 tiBD = ur * di + ui * dr;
            StoreNarrow(ra + m, ar + trAC);
            StoreNarrow(ia + m, ai + tiAC);
            StoreNarrow(rc + m, ar - trAC);
            StoreNarrow(ic + m, ai - tiAC);
            StoreNarrow(rb + m, br + trBD);
            StoreNarrow(ib + m, bi + tiBD);
            StoreNarrow(rd + m, br - trBD);
            StoreNarrow(id + m, bi - tiBD);
        }
    }
}

// Bit-reversal partners of whole groups of four: output group g (entries 4g .. 4g+3) starts with
// input entry r = rev(g) over log2(n) - 2 bits and continues with r + n/2, r + n/4, r + 3n/4.
struct GroupReversal {
    // tables[b] for n = 2^b, 16 <= n <= kMaxFftSize.
    std::vector<uint16_t> tables[15];

    GroupReversal()
    {
        for (int b = 4; (1 << b) <= kMaxFftSize; ++b) {
            const int32_t groups = (1 << b) / 4;
            std::vector<uint16_t>& table = tables[b];
            table.resize(static_cast<size_t>(groups));
            for (int32_t g = 0; g < groups; ++g) {
                uint32_t reversed = 0;
                for (int bit = 0; bit < b - 2; ++bit)
                    if (g & (1 << bit))
                        reversed |= 1u << (b - 3 - bit);
                table[static_cast<size_t>(g)] = static_cast<uint16_t>(reversed);
            }
        }
    }
};

const GroupReversal& GroupReversals()
{
    static const GroupReversal reversal;
    return reversal;
}

// The bit-reversal permutation and the first two stages in one pass from (re, im) into the
// destination arrays: the four inputs of the groups of input entries r .. r+3 are read from
// the four quarters, the two stages run with the same twiddles and roundings as stage by stage,
// and the results are written to their groups. n is a power of two, 16 .. kMaxFftSize.
__attribute__((target_clones("avx", "default")))
void ReversedFirstTwoStages(const float* re, const float* im, float* outRe, float* outIm, int32_t n)
{
    const int b = std::countr_zero(static_cast<uint32_t>(n));
    const uint16_t* group = GroupReversals().tables[b].data();
    const int32_t quarter = n / 4;
    const double w1r = Twiddles().wr[0];
    const double w1i = Twiddles().wi[0];
    const double w2r0 = Twiddles().wr[1];
    const double w2i0 = Twiddles().wi[1];
    const double w2r1 = Twiddles().wr[2];
    const double w2i1 = Twiddles().wi[2];
    for (int32_t r = 0; r < quarter; r += 4) {
        // Entries 4g, 4g+1, 4g+2, 4g+3 of the permuted block.
        const Double4 xr0 = LoadWide(re + r), xi0 = LoadWide(im + r);
        const Double4 xr1 = LoadWide(re + r + 2 * quarter), xi1 = LoadWide(im + r + 2 * quarter);
        const Double4 xr2 = LoadWide(re + r + quarter), xi2 = LoadWide(im + r + quarter);
        const Double4 xr3 = LoadWide(re + r + 3 * quarter), xi3 = LoadWide(im + r + 3 * quarter);
        // Stage 1: (0, 1) and (2, 3).
        const Double4 tr01 = w1r * xr1 - w1i * xi1;
        const Double4 ti01 = w1r * xi1 + w1i * xr1;
        const Double4 tr23 = w1r * xr3 - w1i * xi3;
        const Double4 ti23 = w1r * xi3 + w1i * xr3;
        const Double4 ar = RoundToSingle(xr0 + tr01);
        const Double4 ai = RoundToSingle(xi0 + ti01);
        const Double4 br = RoundToSingle(xr0 - tr01);
        const Double4 bi = RoundToSingle(xi0 - ti01);
        const Double4 cr = RoundToSingle(xr2 + tr23);
        const Double4 ci = RoundToSingle(xi2 + ti23);
        const Double4 dr = RoundToSingle(xr2 - tr23);
        const Double4 di = RoundToSingle(xi2 - ti23);
        // Stage 2: (0, 2) with the first twiddle, (1, 3) with the second.
        const Double4 trAC = w2r0 * cr - w2i0 * ci;
        const Double4 tiAC = w2r0 * ci + w2i0 * cr;
        const Double4 trBD = w2r1 * dr - w2i1 * di;
        const Double4 tiBD = w2r1 * di + w2i1 * dr;
        const Float4 out0r = __builtin_convertvector(ar + trAC, Float4);
        const Float4 out0i = __builtin_convertvector(ai + tiAC, Float4);
        const Float4 out2r = __builtin_convertvector(ar - trAC, Float4);
        const Float4 out2i = __builtin_convertvector(ai - tiAC, Float4);
        const Float4 out1r = __builtin_convertvector(br + trBD, Float4);
        const Float4 out1i = __builtin_convertvector(bi + tiBD, Float4);
        const Float4 out3r = __builtin_convertvector(br - trBD, Float4);
        const Float4 out3i = __builtin_convertvector(bi - tiBD, Float4);
        // Transposed, lane j holds the four entries of its output group.
        const Float4 rowsRe[4] = {Transpose4(out0r, out1r, out2r, out3r, 0), Transpose4(out0r, out1r, out2r, out3r, 1),
                                  Transpose4(out0r, out1r, out2r, out3r, 2), Transpose4(out0r, out1r, out2r, out3r, 3)};
        const Float4 rowsIm[4] = {Transpose4(out0i, out1i, out2i, out3i, 0), Transpose4(out0i, out1i, out2i, out3i, 1),
                                  Transpose4(out0i, out1i, out2i, out3i, 2), Transpose4(out0i, out1i, out2i, out3i, 3)};
        for (int lane = 0; lane < 4; ++lane) {
            const int32_t g = 4 * group[r + lane];
            std::memcpy(outRe + g, &rowsRe[lane], sizeof(Float4));
            std::memcpy(outIm + g, &rowsIm[lane], sizeof(Float4));
        }
    }
}

// The first two stages have one and two twiddles; the loop runs over groups of four directly.
void FirstTwoStages(float* re, float* im, int32_t n)
{
    const double w1r = Twiddles().wr[0];
    const double w1i = Twiddles().wi[0];
    const double w2r0 = Twiddles().wr[1];
    const double w2i0 = Twiddles().wi[1];
    const double w2r1 = Twiddles().wr[2];
    const double w2i1 = Twiddles().wi[2];
    for (int32_t p = 0; p < n; p += 4) {
        Butterfly(re, im, p, p + 1, w1r, w1i);
        Butterfly(re, im, p + 2, p + 3, w1r, w1i);
        Butterfly(re, im, p, p + 2, w2r0, w2i0);
        Butterfly(re, im, p + 1, p + 3, w2r1, w2i1);
    }
}

// Stages beyond the table run the recurrence as it stands.
void StageWithRecurrence(float* re, float* im, int32_t n, int32_t half)
{
    const long double theta = kPiExtended / half;
    const double c = static_cast<double>(std::cos(theta));
    const double s = static_cast<double>(std::sin(theta));
    double wr = 1.0;
    double wi = 0.0;
    for (int32_t m = 0; m < half; ++m) {
        for (int32_t p = m; p < n; p += 2 * half)
            Butterfly(re, im, p, p + half, wr, wi);
        const double t = wr * c - wi * s;
        wi = wi * c + wr * s;
        wr = t;
    }
}

constexpr int kFaultFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The transform proper; with stopOnFault it ends after the first stage that raised a fault and
// reports false.
// Where the permuted first two stages go before the next pass brings them back.
std::array<float, kMaxFftSize> scratchRe{};
std::array<float, kMaxFftSize> scratchIm{};

bool Transform(float* re, float* im, int32_t n, bool stopOnFault)
{
    int32_t half = 1;
    if (n >= 16 && n <= kMaxFftSize) {
        // Permutation and stages 1 and 2 into the scratch arrays, stages 4 and 8 back.
        ReversedFirstTwoStages(re, im, scratchRe.data(), scratchIm.data(), n);
        TwoStagesFromTable(scratchRe.data(), scratchIm.data(), re, im, n, 4);
        half = 16;
    } else {
        BitReverse(re, im, n);
        if (n >= 4) {
            FirstTwoStages(re, im, n);
            half = 4;
        }
    }
    if (stopOnFault && std::fetestexcept(kFaultFlags))
        return false;
    while (half < n) {
        if (2 * half < n && 2 * half <= kTabledHalf) {
            TwoStagesFromTable(re, im, re, im, n, half);
            half *= 4;
        } else {
            if (half < 4)
                for (int32_t p = 0; p < n; p += 2 * half)
                    for (int32_t m = 0; m < half; ++m)
                        Butterfly(re, im, p + m, p + m + half, Twiddles().wr[half - 1 + m],
                                  Twiddles().wi[half - 1 + m]);
            else if (half <= kTabledHalf)
                StageFromTable(re, im, n, half);
            else
                StageWithRecurrence(re, im, n, half);
            half *= 2;
        }
        if (stopOnFault && std::fetestexcept(kFaultFlags))
            return false;
    }
    // Division by a power of two equals multiplication by its exact reciprocal, also for
    // results in the subnormal range (both are rounded once from the exact quotient).
    const float scale = 1.0f / static_cast<float>(n);
    for (int32_t k = 0; k < n; ++k) {
        re[k] *= scale;
        im[k] *= scale;
    }
    return !(stopOnFault && std::fetestexcept(kFaultFlags));
}

// The window table and the imaginary buffer live for the whole run.
std::array<float, kMaxFftSize> windowTable{};
std::array<float, kMaxFftSize> fftImag{};

struct WindowDefinition {
    const char* caption;
    double coefficients[5];
    float gainDb;
};

const WindowDefinition kWindows[kWindowTypeCount] = {
    {"None", {0, 0, 0, 0, 0}, 0.0f},
    {"Hamming", {0.54, -0.46, 0, 0, 0}, -0.8f},
    {"van Hann", {0.5, -0.5, 0, 0, 0}, 0.0f},
    {"Blackman", {0.42, -0.5, 0.08, 0, 0}, 1.5f},
    {"Bla/Harris", {0.35875, -0.48829, 0.14128, -0.01168, 0}, 2.7f},
    {"Flat-Top", {0.1881, -0.36923, 0.28702, -0.13077, 0.02488}, 8.3f},
    {"Rife-Vinc1", {0.375, -0.5, 0.125, 0, 0}, 2.2f},
    {"Rife-Vinc2", {0.3125, -0.46875, 0.1875, -0.03125, 0}, 4.0f},
    {"Rife-Vinc3", {0.2734375, -0.4375, 0.21875, -0.0625, 0.0078125}, 5.0f},
};

// √(re² + im²) with the sum of squares in extended precision, stored as a single.
inline float MagnitudeExtended(float re, float im)
{
    const long double r = re;
    const long double i = im;
    return static_cast<float>(std::sqrt(r * r + i * i));
}

// The same magnitudes through double arithmetic. Squares of singles are exact in double; the
// double root lies within about one double ulp of the exact root, so its rounding to single is
// the exact root's rounding (and so the extended result) unless it sits next to a midpoint
// between two singles, or the result is zero-adjacent, subnormal or not finite. Those rare
// values are recomputed in extended precision.
__attribute__((target_clones("avx", "default")))
void Magnitudes(float* x, const float* im, int32_t bins)
{
    typedef int64_t Long4 __attribute__((vector_size(32)));
    const Long4 belowSingleMask = Long4{} + ((int64_t{1} << 29) - 1);
    const Long4 midpoint = Long4{} + (int64_t{1} << 28);
    const Double4 smallest = Double4{} + static_cast<double>(FLT_MIN);
    const Double4 largest = Double4{} + static_cast<double>(FLT_MAX);
    int32_t k = 0;
    for (; k + 4 <= bins; k += 4) {
        const Double4 r = LoadWide(x + k);
        const Double4 i = LoadWide(im + k);
        const Double4 sum = r * r + i * i;
        Double4 root;
        for (int lane = 0; lane < 4; ++lane)
            root[lane] = __builtin_sqrt(sum[lane]);
        Long4 bits;
        std::memcpy(&bits, &root, sizeof bits);
        // The 29 mantissa bits a single drops, measured from the midpoint pattern 1 << 28.
        const Long4 fromMidpoint = (bits & belowSingleMask) - midpoint;
        const Long4 safe = ((fromMidpoint > 4) | (fromMidpoint < -4)) & (root >= smallest) & (root <= largest);
        const Long4 zero = root == Double4{};
        if ((safe | zero)[0] && (safe | zero)[1] && (safe | zero)[2] && (safe | zero)[3]) {
            StoreNarrow(x + k, root);
        } else {
            for (int lane = 0; lane < 4; ++lane)
                x[k + lane] = (safe[lane] || zero[lane]) ? static_cast<float>(root[lane])
                                                        : MagnitudeExtended(x[k + lane], im[k + lane]);
        }
    }
    for (; k < bins; ++k)
        x[k] = MagnitudeExtended(x[k], im[k]);
}

}  // namespace

void FftInPlace(float* re, float* im, int32_t n)
{
    if (re == nullptr || im == nullptr || !IsPowerOfTwo(n))
        return;
    Transform(re, im, n, false);
}

void CosineSumWindow(float* table, int32_t n, const double coefficients[5], float gainDb)
{
    if (table == nullptr || coefficients == nullptr || n <= 0)
        return;
    const float g = static_cast<float>(std::pow(10.0L, static_cast<long double>(gainDb) / 20.0L));
    for (int32_t i = 0; i < n; ++i) {
        const double theta = static_cast<double>(2.0L * kPiExtended * i / n);
        const double sum = coefficients[0] + coefficients[1] * std::cos(theta) +
                           coefficients[2] * std::cos(2.0 * theta) + coefficients[3] * std::cos(3.0 * theta) +
                           coefficients[4] * std::cos(4.0 * theta);
        table[i] = static_cast<float>(g * sum);
    }
}

void MakeWindow(int32_t windowType, int32_t n)
{
    if (windowType < 0 || windowType >= kWindowTypeCount || n <= 0 || n > kMaxFftSize)
        return;
    if (windowType == 0) {
        for (int32_t i = 0; i < n; ++i)
            windowTable[i] = 0.5f;
        return;
    }
    const WindowDefinition& window = kWindows[windowType];
    CosineSumWindow(windowTable.data(), n, window.coefficients, window.gainDb);
}

const float* WindowTable()
{
    return windowTable.data();
}

const char* WindowCaption(int32_t windowType)
{
    if (windowType < 0 || windowType >= kWindowTypeCount)
        return "";
    return kWindows[windowType].caption;
}

void FftMagnitude(float* x, int32_t n, int32_t /*windowType*/)
{
    if (x == nullptr || !IsPowerOfTwo(n) || n > kMaxFftSize)
        return;
    // Faults are detected through the exception flags; the caller's flags are put back at the end
    // so that nothing of a fault in here is visible outside.
    std::fexcept_t callerFlags;
    std::fegetexceptflag(&callerFlags, FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);

    float* im = fftImag.data();
    std::memset(im, 0, sizeof(float) * static_cast<size_t>(n));
    const float* window = windowTable.data();
    for (int32_t i = 0; i < n; ++i)
        x[i] = x[i] * window[i];
    if (!std::fetestexcept(kFaultFlags) && Transform(x, im, n, true))
        Magnitudes(x, im, n / 2);

    std::fesetexceptflag(&callerFlags, FE_ALL_EXCEPT);
}
