// The FFT, the window builder and the windowed magnitude spectrum.
//
// Every stored value is the one the plain algorithm gives: bit-reversal walk, then for each stage
// one cos and one sin (of π/half, in extended precision) and the twiddle recurrence in double,
// butterflies in double rounded to single when stored, then 1/n scaling. Speed comes only from
// arrangement: the twiddles a stage's recurrence produces depend on the stage alone, so they are
// produced once by that very recurrence and read from a table; butterflies of one stage touch
// disjoint pairs, so they can run block by block with the twiddle index innermost, several lanes
// at a time, and two stages can share one pass over the data as long as every intermediate is
// rounded to single where the stage-by-stage order stores it. The permutation, the first two
// stages (and for the magnitude spectrum the window) share the first pass; the 1/n scaling is
// applied as the last stage stores.
#include "dsp/fft.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// Bit-reversal partners of whole groups of four: output group g (entries 4g .. 4g+3) starts with
// input entry r = rev(g) over log2(n) - 2 bits and continues with r + n/2, r + n/4, r + 3n/4.
// The reversal is its own inverse, so one table serves both directions.
struct GroupReversal {
    // tables[b][r] = rev(r) for n = 2^b, 16 <= n <= kMaxFftSize.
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

// √(re² + im²) with the sum of squares in extended precision, stored as a single.
inline float MagnitudeExtended(float re, float im)
{
    const long double r = re;
    const long double i = im;
    return static_cast<float>(std::sqrt(r * r + i * i));
}

#if defined(__x86_64__) || defined(__i386__)

// Baseline SSE2: two doubles per register.
namespace sse2 {
using VD = __m128d;
constexpr int32_t kLanes = 2;

inline VD LoadWide(const float* p)
{
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
}
// The products p[i]·w[i] rounded to single, widened.
inline VD LoadWideProduct(const float* p, const float* w)
{
    const __m128 a = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
    const __m128 b = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(w)));
    return _mm_cvtps_pd(_mm_mul_ps(a, b));
}
inline VD LoadDouble(const double* p) { return _mm_loadu_pd(p); }
inline VD Splat(double v) { return _mm_set1_pd(v); }
inline __m128 Narrow(VD v) { return _mm_cvtpd_ps(v); }
inline VD RoundToSingle(VD v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
inline void StoreNarrow(float* p, VD v) { _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(_mm_cvtpd_ps(v))); }
// Stores v rounded to single, multiplied by the single s when kScaled.
template <bool kScaled>
inline void Put(float* p, VD v, __m128 s)
{
    const __m128 narrow = kScaled ? _mm_mul_ps(_mm_cvtpd_ps(v), s) : _mm_cvtpd_ps(v);
    _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(narrow));
}
inline VD Sqrt(VD v) { return _mm_sqrt_pd(v); }
inline bool SameLanes(VD a, VD b) { return _mm_movemask_pd(_mm_cmpeq_pd(a, b)) == 3; }
// Lane j of o0 .. o3 (two valid lanes each) forms output group group[j].
inline void StoreGroups(float* out, const uint16_t* group, __m128 o0, __m128 o1, __m128 o2, __m128 o3)
{
    const __m128 low = _mm_unpacklo_ps(o0, o1);   // o0[0] o1[0] o0[1] o1[1]
    const __m128 high = _mm_unpacklo_ps(o2, o3);  // o2[0] o3[0] o2[1] o3[1]
    _mm_storeu_ps(out + 4 * group[0], _mm_movelh_ps(low, high));
    _mm_storeu_ps(out + 4 * group[1], _mm_movehl_ps(high, low));
}

#include "dsp/fft_kernels.inc"
}  // namespace sse2

// Every function of the AVX2 kernels is compiled for AVX2; the rest of the file is not, so the
// program still runs on processors without it. GCC takes a target pragma, clang an attribute
// applied to each function of the region.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
// AVX2: four doubles per register; chosen at run time where the processor has it.
namespace avx2 {
using VD = __m256d;
constexpr int32_t kLanes = 4;

inline VD LoadWide(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline VD LoadWideProduct(const float* p, const float* w)
{
    return _mm256_cvtps_pd(_mm_mul_ps(_mm_loadu_ps(p), _mm_loadu_ps(w)));
}
inline VD LoadDouble(const double* p) { return _mm256_loadu_pd(p); }
inline VD Splat(double v) { return _mm256_set1_pd(v); }
inline __m128 Narrow(VD v) { return _mm256_cvtpd_ps(v); }
inline VD RoundToSingle(VD v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
inline void StoreNarrow(float* p, VD v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
template <bool kScaled>
inline void Put(float* p, VD v, __m128 s)
{
    const __m128 narrow = kScaled ? _mm_mul_ps(_mm256_cvtpd_ps(v), s) : _mm256_cvtpd_ps(v);
    _mm_storeu_ps(p, narrow);
}
inline VD Sqrt(VD v) { return _mm256_sqrt_pd(v); }
inline bool SameLanes(VD a, VD b) { return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_EQ_OQ)) == 15; }
inline void StoreGroups(float* out, const uint16_t* group, __m128 o0, __m128 o1, __m128 o2, __m128 o3)
{
    _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
    _mm_storeu_ps(out + 4 * group[0], o0);
    _mm_storeu_ps(out + 4 * group[1], o1);
    _mm_storeu_ps(out + 4 * group[2], o2);
    _mm_storeu_ps(out + 4 * group[3], o3);
}

#include "dsp/fft_kernels.inc"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

struct Kernels {
    void (*stage)(float*, float*, int32_t, int32_t, float);
    void (*twoStages)(const float*, const float*, float*, float*, int32_t, int32_t, float);
    void (*reversedFirstTwo)(const float*, const float*, const float*, float*, float*, int32_t);
    void (*magnitudes)(float*, const float*, int32_t);
};

const Kernels kAvx2Kernels{avx2::StageFromTable, avx2::TwoStagesFromTable, avx2::ReversedFirstTwoStages,
                           avx2::Magnitudes};
const Kernels kSse2Kernels{sse2::StageFromTable, sse2::TwoStagesFromTable, sse2::ReversedFirstTwoStages,
                           sse2::Magnitudes};

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

const Kernels* selectedKernels = nullptr;

const Kernels& SelectedKernels()
{
    if (selectedKernels == nullptr)
        selectedKernels = HasAvx2() ? &kAvx2Kernels : &kSse2Kernels;
    return *selectedKernels;
}

const char* SelectKernels(bool baselineOnly)
{
    selectedKernels = !baselineOnly && HasAvx2() ? &kAvx2Kernels : &kSse2Kernels;
    return selectedKernels == &kAvx2Kernels ? "avx2" : "sse2";
}

constexpr bool kVectorKernels = true;

#else

// Without the x86 kernels every stage runs the scalar butterflies.
struct Kernels {
    void (*stage)(float*, float*, int32_t, int32_t, float);
    void (*twoStages)(const float*, const float*, float*, float*, int32_t, int32_t, float);
    void (*reversedFirstTwo)(const float*, const float*, const float*, float*, float*, int32_t);
    void (*magnitudes)(float*, const float*, int32_t);
};

void ScalarStage(float* re, float* im, int32_t n, int32_t h, float /*scale*/)
{
    for (int32_t p = 0; p < n; p += 2 * h)
        for (int32_t m = 0; m < h; ++m)
            Butterfly(re, im, p + m, p + m + h, Twiddles().wr[h - 1 + m], Twiddles().wi[h - 1 + m]);
}

void ScalarMagnitudes(float* x, const float* im, int32_t bins)
{
    for (int32_t k = 0; k < bins; ++k)
        x[k] = MagnitudeExtended(x[k], im[k]);
}

const Kernels& SelectedKernels()
{
    static const Kernels kernels{ScalarStage, nullptr, nullptr, ScalarMagnitudes};
    return kernels;
}

const char* SelectKernels(bool /*baselineOnly*/)
{
    return "scalar";
}

constexpr bool kVectorKernels = false;

#endif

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

// Whether the transform of n points runs the vector kernels, which permute on the way.
bool VectorPath(int32_t n)
{
    return kVectorKernels && n >= 16 && n <= kMaxFftSize;
}

// With zeroImaginary the imaginary parts are taken as +0.0 on entry whatever im holds; with a
// window the real parts are multiplied by it first (both only on the vector path).
bool Transform(float* re, float* im, int32_t n, bool stopOnFault, bool zeroImaginary = false,
               const float* window = nullptr)
{
    const Kernels& kernels = SelectedKernels();
    // Division by a power of two equals multiplication by its exact reciprocal, also for
    // results in the subnormal range (both are rounded once from the exact quotient). The vector
    // kernels apply it as they store the last stage; otherwise a last loop does.
    const float scale = 1.0f / static_cast<float>(n);
    bool scaled = false;
    int32_t half = 1;
    if (VectorPath(n)) {
        // Permutation and stages 1 and 2 into the scratch arrays, stages 4 and 8 back.
        kernels.reversedFirstTwo(re, zeroImaginary ? nullptr : im, window, scratchRe.data(), scratchIm.data(), n);
        scaled = n == 16;
        kernels.twoStages(scratchRe.data(), scratchIm.data(), re, im, n, 4, scaled ? scale : 1.0f);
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
        if (kVectorKernels && 2 * half < n && 2 * half <= kTabledHalf) {
            scaled = 4 * half == n;
            kernels.twoStages(re, im, re, im, n, half, scaled ? scale : 1.0f);
            half *= 4;
        } else {
            if (half < 4) {
                for (int32_t p = 0; p < n; p += 2 * half)
                    for (int32_t m = 0; m < half; ++m)
                        Butterfly(re, im, p + m, p + m + half, Twiddles().wr[half - 1 + m],
                                  Twiddles().wi[half - 1 + m]);
            } else if (half <= kTabledHalf) {
                scaled = kVectorKernels && 2 * half == n;
                kernels.stage(re, im, n, half, scaled ? scale : 1.0f);
            } else {
                StageWithRecurrence(re, im, n, half);
            }
            half *= 2;
        }
        if (stopOnFault && std::fetestexcept(kFaultFlags))
            return false;
    }
    if (!scaled) {
        for (int32_t k = 0; k < n; ++k) {
            re[k] *= scale;
            im[k] *= scale;
        }
    }
    return !(stopOnFault && std::fetestexcept(kFaultFlags));
}

// The window table and the imaginary buffer live for the whole run.
std::array<float, kMaxFftSize> windowTable{};
std::atomic<uint32_t> windowTableBuilds{0};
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
    } else {
        const WindowDefinition& window = kWindows[windowType];
        CosineSumWindow(windowTable.data(), n, window.coefficients, window.gainDb);
    }
    // Counted once the table is written: a reader that saw the new table under the old count
    // looks again at the next.
    ++windowTableBuilds;
}

uint32_t WindowTableBuilds()
{
    return windowTableBuilds.load();
}

const float* WindowTable()
{
    return windowTable.data();
}

const char* SelectFftKernels(bool baselineOnly)
{
    return SelectKernels(baselineOnly);
}

double WindowPowerGain(int32_t windowType)
{
    if (windowType < 0 || windowType >= kWindowTypeCount)
        return 0.0;
    if (windowType == 0)
        return 0.25;
    const WindowDefinition& w = kWindows[windowType];
    const double g = std::pow(10.0, static_cast<double>(w.gainDb) / 20.0);
    double sum = 2.0 * w.coefficients[0] * w.coefficients[0];
    for (int k = 1; k < 5; ++k)
        sum += w.coefficients[k] * w.coefficients[k];
    return g * g * sum / 2.0;
}

int32_t WindowLobeBins(int32_t windowType)
{
    if (windowType <= 0 || windowType >= kWindowTypeCount)
        return 0;
    int32_t terms = 0;
    for (int k = 1; k < 5; ++k)
        if (kWindows[windowType].coefficients[k] != 0.0)
            terms = k;
    return terms;
}

namespace {

// power[i] = |Σ_t g_t·v[i + shift_t]|² over T terms (T known to the compiler, so the bins go
// through vector registers with the sums in them).
template <int T>
__attribute__((optimize("tree-vectorize"))) void BinPowersOf(double* __restrict power, const double* __restrict v,
                                                            const int32_t* shift, const double* gr,
                                                            const double* gi, int32_t n)
{
    const double* at[T];
    double r[T], m[T];
    for (int t = 0; t < T; ++t) {
        at[t] = v + shift[t];
        r[t] = gr[t];
        m[t] = gi[t];
    }
    for (int32_t i = 0; i < n; ++i) {
        double sr = 0.0, si = 0.0;
#pragma GCC unroll 9
        for (int t = 0; t < T; ++t) {
            sr += r[t] * at[t][i];
            si += m[t] * at[t][i];
        }
        power[i] = sr * sr + si * si;
    }
}

void BinPowers(int terms, double* power, const double* v, const int32_t* shift, const double* gr, const double* gi,
               int32_t n)
{
    switch (terms) {
    case 1: return BinPowersOf<1>(power, v, shift, gr, gi, n);
    case 2: return BinPowersOf<2>(power, v, shift, gr, gi, n);
    case 3: return BinPowersOf<3>(power, v, shift, gr, gi, n);
    case 4: return BinPowersOf<4>(power, v, shift, gr, gi, n);
    case 5: return BinPowersOf<5>(power, v, shift, gr, gi, n);
    case 6: return BinPowersOf<6>(power, v, shift, gr, gi, n);
    case 7: return BinPowersOf<7>(power, v, shift, gr, gi, n);
    case 8: return BinPowersOf<8>(power, v, shift, gr, gi, n);
    case 9: return BinPowersOf<9>(power, v, shift, gr, gi, n);
    default: std::fill_n(power, n, 0.0);
    }
}

// out[i] = 1 / (s[i]·cd - c[i]·sd).
__attribute__((optimize("tree-vectorize"))) void InverseShiftedSines(double* __restrict out,
                                                                    const double* __restrict s,
                                                                    const double* __restrict c, double cd,
                                                                    double sd, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = 1.0 / (s[i] * cd - c[i] * sd);
}

double LeakageShare(const std::array<double, 9>& c, int32_t n, double offset, int32_t lo, int32_t hi);

// The window as a sum of complex exponentials: c[k + 4] = c_k for k = -4 .. 4, c_0 = a0 and
// c_±k = a_k/2 (the constant window: c_0 = 1).
std::array<double, 9> WindowExponentials(int32_t windowType)
{
    std::array<double, 9> c{};
    const double* a = kWindows[windowType].coefficients;
    if (windowType == 0) {
        c[4] = 1.0;
    } else {
        c[4] = a[0];
        for (int k = 1; k < 5; ++k)
            c[static_cast<std::size_t>(4 + k)] = c[static_cast<std::size_t>(4 - k)] = a[k] / 2.0;
    }
    return c;
}

}  // namespace

double WindowLeakageOutside(int32_t windowType, int32_t n, double offset, int32_t lo, int32_t hi)
{
    if (windowType < 0 || windowType >= kWindowTypeCount || !IsPowerOfTwo(n) || n < 64 || n > kMaxFftSize ||
        !(offset >= 0.0 && offset < 1.0))
        return 0.0;
    // The window as a sum of complex exponentials, w[m] = Σ c_k·e^{2πi·k·m/n} with c_0 = a0 and
    // c_±k = a_k/2, has the transform W(ν) = Σ c_k·D(ν - k) with the Dirichlet kernel
    // D(x) = e^{-iπx(n-1)/n}·sin(πx)/sin(πx/n). A complex tone at offset puts W(j - offset) into
    // bin j; the bins outside are summed one by one (a difference of the total and the inside
    // would lose the small leakage of the better windows in rounding).
    const std::array<double, 9> c = WindowExponentials(windowType);  // c[k + 4] for k = -4 .. 4
    // The readouts ask the same question twice for one spectrum (the status line, then the
    // readout panel): the last answers are kept.
    struct Asked {
        int32_t windowType, n;
        double offset;
        int32_t lo, hi;
        double share;
    };
    thread_local std::array<Asked, 4> asked{};
    thread_local std::size_t nextAsked = 0;
    for (const Asked& q : asked)
        if (q.n == n && q.windowType == windowType && q.offset == offset && q.lo == lo && q.hi == hi)
            return q.share;
    const double share = LeakageShare(c, n, offset, lo, hi);
    asked[nextAsked] = Asked{windowType, n, offset, lo, hi, share};
    nextAsked = (nextAsked + 1) % asked.size();
    return share;
}

namespace {

double LeakageShare(const std::array<double, 9>& c, int32_t n, double offset, int32_t lo, int32_t hi)
{
    const double pi = std::acos(-1.0);
    // sin(π(j - offset - k)) is -(-1)^(j-k)·sin(π·offset) for every term, and the phase splits
    // into a part common to all terms and e^{iπk(n-1)/n}: so |W(j - offset)|² is sin²(π·offset)
    // times |Σ g_k / sin(π(j - k - offset)/n)|² with g_k = c_k·(-1)^k·e^{iπk(n-1)/n}, and the
    // common factor cancels in the share. The sines of the denominators are one per bin,
    // shared by the nine terms (this runs after every spectrum the readouts see).
    double inside = 0.0, outside = 0.0;
    if (std::sin(pi * offset) == 0.0) {
        // On a bin the kernel is n at 0 and 0 at every other bin: bin k holds n·c_k.
        for (int k = -4; k <= 4; ++k) {
            const double ck = c[static_cast<std::size_t>(k + 4)];
            (lo <= k && k <= hi ? inside : outside) += ck * ck;
        }
        const double total = inside + outside;
        return total > 0.0 ? outside / total : 0.0;
    }
    std::array<double, 9> gRe{}, gIm{};
    for (int k = -4; k <= 4; ++k) {
        const double ck = c[static_cast<std::size_t>(k + 4)] * (k % 2 == 0 ? 1.0 : -1.0);
        const double phase = pi * k * (n - 1) / n;
        gRe[static_cast<std::size_t>(k + 4)] = ck * std::cos(phase);
        gIm[static_cast<std::size_t>(k + 4)] = ck * std::sin(phase);
    }
    // 1/sin(π(m - offset)/n) for m = -n/2 - 4 .. n/2 + 3, at index m + n/2 + 4.
    // sin(π(m - offset)/n) = sin(πm/n)·cos(π·offset/n) - cos(πm/n)·sin(π·offset/n), with the
    // sines and cosines of πm/n kept for the size last used; within 32 bins of the tone, where
    // the difference would lose digits, the sine is taken directly.
    thread_local std::vector<double> inverse, re, sinTable, cosTable;
    thread_local int32_t tableSize = 0;
    const std::size_t count = static_cast<std::size_t>(n) + 8;
    if (tableSize != n) {
        sinTable.resize(count);
        cosTable.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double angle = pi * (static_cast<double>(i) - n / 2 - 4) / n;
            sinTable[i] = std::sin(angle);
            cosTable[i] = std::cos(angle);
        }
        tableSize = n;
    }
    inverse.resize(count);
    InverseShiftedSines(inverse.data(), sinTable.data(), cosTable.data(), std::cos(pi * offset / n),
                        std::sin(pi * offset / n), count);
    for (int32_t m = -32; m <= 32; ++m)
        inverse[static_cast<std::size_t>(m + n / 2 + 4)] = 1.0 / std::sin(pi * (m - offset) / n);
    // The window's terms in one pass per stretch of bins, the sums in registers (the same
    // additions in the same order as term by term), then the bins' powers: bin j at index j + n/2.
    std::array<double, 9> termRe{}, termIm{};
    std::array<int32_t, 9> shift{};
    int terms = 0;
    for (int k = -4; k <= 4; ++k) {
        const double gr = gRe[static_cast<std::size_t>(k + 4)], gi = gIm[static_cast<std::size_t>(k + 4)];
        if (gr == 0.0 && gi == 0.0)
            continue;
        termRe[static_cast<std::size_t>(terms)] = gr;
        termIm[static_cast<std::size_t>(terms)] = gi;
        shift[static_cast<std::size_t>(terms)] = 4 - k;
        ++terms;
    }
    constexpr int32_t kStretch = 512;
    re.resize(kStretch);
    for (int32_t from = 0; from < n; from += kStretch) {
        const int32_t length = std::min(kStretch, n - from);
        BinPowers(terms, re.data(), inverse.data() + from, shift.data(), termRe.data(), termIm.data(), length);
        for (int32_t i = 0; i < length; ++i) {
            const int32_t j = from + i - n / 2;
            (lo <= j && j <= hi ? inside : outside) += re[static_cast<std::size_t>(i)];
        }
    }
    const double total = inside + outside;
    return total > 0.0 ? outside / total : 0.0;
}

}  // namespace

double WindowResponse(int32_t windowType, int32_t n, double nu)
{
    if (windowType < 0 || windowType >= kWindowTypeCount || !IsPowerOfTwo(n) || n < 64 || n > kMaxFftSize ||
        !std::isfinite(nu))
        return 0.0;
    const double pi = std::acos(-1.0);
    const std::array<double, 9> c = WindowExponentials(windowType);
    // W(ν) = Σ c_k·D(ν - k), D(x) = e^{-iπx(n-1)/n}·sin(πx)/sin(πx/n), D(0) = n.
    auto transform = [&](double v) {
        double re = 0.0, im = 0.0;
        for (int k = -4; k <= 4; ++k) {
            const double ck = c[static_cast<std::size_t>(k + 4)];
            if (ck == 0.0)
                continue;
            const double x = v - k;
            const double below = std::sin(pi * x / n);
            const double magnitude = std::fabs(x) < 1e-12 ? n : std::sin(pi * x) / below;
            const double phase = -pi * x * (n - 1) / n;
            re += ck * magnitude * std::cos(phase);
            im += ck * magnitude * std::sin(phase);
        }
        return std::hypot(re, im);
    };
    const double at0 = transform(0.0);
    return at0 > 0.0 ? transform(nu) / at0 : 0.0;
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
    const float* window = windowTable.data();
    if (VectorPath(n)) {
        // The first pass of the transform multiplies by the window as it reads the block and
        // takes the zero imaginary part as constants; it writes every entry of both arrays. A
        // fault in the windowing is seen after that pass, with the block itself still unchanged.
        if (Transform(x, im, n, true, true, window))
            SelectedKernels().magnitudes(x, im, n / 2);
    } else {
        std::memset(im, 0, sizeof(float) * static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            x[i] = x[i] * window[i];
        if (!std::fetestexcept(kFaultFlags) && Transform(x, im, n, true))
            SelectedKernels().magnitudes(x, im, n / 2);
    }

    std::fesetexceptflag(&callerFlags, FE_ALL_EXCEPT);
}
