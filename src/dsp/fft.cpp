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
        j = (j % e) + e;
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

void StageFromTable(float* re, float* im, int32_t n, int32_t half)
{
    const double* twr = Twiddles().wr.data() + (half - 1);
    const double* twi = Twiddles().wi.data() + (half - 1);
    for (int32_t base = 0; base < n; base += 2 * half) {
        float* __restrict r0 = re + base;
        float* __restrict i0 = im + base;
        float* __restrict r1 = re + base + half;
        float* __restrict i1 = im + base + half;
        for (int32_t m = 0; m < half; ++m) {
            const double wr = twr[m];
            const double wi = twi[m];
            const double tr = wr * r1[m] - wi * i1[m];
            const double ti = wr * i1[m] + wi * r1[m];
            const double rp = r0[m];
            const double ip = i0[m];
            r1[m] = static_cast<float>(rp - tr);
            i1[m] = static_cast<float>(ip - ti);
            r0[m] = static_cast<float>(rp + tr);
            i0[m] = static_cast<float>(ip + ti);
        }
    }
}

// The first stage has a single twiddle (1, 0); the loop runs over the pairs directly.
void FirstStage(float* re, float* im, int32_t n)
{
    const double wr = Twiddles().wr[0];
    const double wi = Twiddles().wi[0];
    for (int32_t p = 0; p < n; p += 2)
        Butterfly(re, im, p, p + 1, wr, wi);
}

// The second stage has two twiddles; unrolled over them for the same reason.
void SecondStage(float* re, float* im, int32_t n)
{
    const double wr0 = Twiddles().wr[1];
    const double wi0 = Twiddles().wi[1];
    const double wr1 = Twiddles().wr[2];
    const double wi1 = Twiddles().wi[2];
    for (int32_t p = 0; p < n; p += 4) {
        Butterfly(re, im, p, p + 2, wr0, wi0);
        Butterfly(re, im, p + 1, p + 3, wr1, wi1);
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
bool Transform(float* re, float* im, int32_t n, bool stopOnFault)
{
    BitReverse(re, im, n);
    for (int32_t half = 1; half < n; half *= 2) {
        if (half == 1)
            FirstStage(re, im, n);
        else if (half == 2)
            SecondStage(re, im, n);
        else if (half <= kTabledHalf)
            StageFromTable(re, im, n, half);
        else
            StageWithRecurrence(re, im, n, half);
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
void Magnitudes(float* x, const float* im, int32_t bins)
{
    constexpr int32_t kChunk = 64;
    double roots[kChunk];
    for (int32_t start = 0; start < bins; start += kChunk) {
        const int32_t count = bins - start < kChunk ? bins - start : kChunk;
        const float* xr = x + start;
        const float* xi = im + start;
        for (int32_t k = 0; k < count; ++k) {
            const double r = xr[k];
            const double i = xi[k];
            roots[k] = std::sqrt(r * r + i * i);
        }
        for (int32_t k = 0; k < count; ++k) {
            const double root = roots[k];
            uint64_t bits;
            std::memcpy(&bits, &root, sizeof bits);
            // The 29 mantissa bits a single drops; 1 << 28 marks an exact midpoint.
            const int64_t belowSingle = static_cast<int64_t>(bits & ((uint64_t{1} << 29) - 1));
            const int64_t fromMidpoint = belowSingle - (int64_t{1} << 28);
            const bool safe = root >= static_cast<double>(FLT_MIN) && root <= static_cast<double>(FLT_MAX) &&
                              (fromMidpoint > 4 || fromMidpoint < -4);
            if (safe || root == 0.0)
                x[start + k] = static_cast<float>(root);
            else
                x[start + k] = MagnitudeExtended(x[start + k], im[start + k]);
        }
    }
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
