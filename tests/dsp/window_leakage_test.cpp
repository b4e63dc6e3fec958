// The window leakage share against the plain sum of every bin's Dirichlet-kernel terms, over all
// windows, sizes up to the largest and tones on, near and between the bins: the shared sines and
// the term-by-term passes must give the same share as adding each bin's terms with their own
// sines and phases.
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);

// The nine windows' cosine coefficients a0 .. a4 from their formulas (the gain does not enter a
// share); the constant window is a0 alone.
const std::array<double, 5> kCoefficients[9] = {
    {1.0, 0, 0, 0, 0},
    {0.54, -0.46, 0, 0, 0},
    {0.5, -0.5, 0, 0, 0},
    {0.42, -0.5, 0.08, 0, 0},
    {0.35875, -0.48829, 0.14128, -0.01168, 0},
    {0.1881, -0.36923, 0.28702, -0.13077, 0.02488},
    {0.375, -0.5, 0.125, 0, 0},
    {0.3125, -0.46875, 0.1875, -0.03125, 0},
    {0.2734375, -0.4375, 0.21875, -0.0625, 0.0078125},
};

// Every bin's power |Σ_k c_k·D(j - offset - k)|², bin j at index j + n/2.
std::vector<long double> BinPowers(const std::array<double, 5>& a, bool constant, int n, double offset)
{
    std::array<double, 9> c{};
    if (constant) {
        c[4] = 1.0;
    } else {
        c[4] = a[0];
        for (int k = 1; k < 5; ++k)
            c[static_cast<std::size_t>(4 + k)] = c[static_cast<std::size_t>(4 - k)] = a[static_cast<std::size_t>(k)] / 2.0;
    }
    // In long double, and sin(π·x) with x first brought to within half of a whole number, so the
    // sum is exact enough to judge the share of the better windows far below the tone.
    const long double pi = std::acos(-1.0L);
    std::vector<long double> powers;
    for (int j = -n / 2; j < n / 2; ++j) {
        std::complex<long double> sum = 0.0L;
        for (int k = -4; k <= 4; ++k) {
            const long double x = static_cast<long double>(j - k) - offset;
            const long double whole = std::nearbyint(x);
            const long double sinPiX = std::sin(pi * (x - whole)) * (std::fmod(std::fabs(whole), 2.0L) == 1.0L ? -1.0L : 1.0L);
            const long double below = std::sin(pi * x / n);
            const long double magnitude = std::fabs(below) < 1e-300L ? static_cast<long double>(n) : sinPiX / below;
            sum += static_cast<long double>(c[static_cast<std::size_t>(k + 4)]) * magnitude *
                   std::polar(1.0L, -pi * x * (n - 1) / n);
        }
        powers.push_back(std::norm(sum));
    }
    return powers;
}

double Share(const std::vector<long double>& powers, int n, int lo, int hi)
{
    long double inside = 0.0L, outside = 0.0L;
    for (int j = -n / 2; j < n / 2; ++j)
        (lo <= j && j <= hi ? inside : outside) += powers[static_cast<std::size_t>(j + n / 2)];
    return static_cast<double>(outside / (inside + outside));
}

TEST(WindowLeakageShareTest, EqualsThePlainSumOfEveryBinsTerms)
{
    const struct {
        int n;
        std::initializer_list<double> offsets;
    } sizes[] = {{64, {0.0, 1e-9, 0.013, 0.37, 0.5, 0.999999}}, {2048, {0.0, 1e-7, 0.93}}, {16384, {0.37}}};
    for (const auto& size : sizes) {
        for (int type = 0; type < 9; ++type) {
            const std::array<double, 5>& a = kCoefficients[type];
            for (double offset : size.offsets) {
                const std::vector<long double> powers = BinPowers(a, type == 0, size.n, offset);
                for (auto [lo, hi] : {std::pair{-11, 12}, std::pair{0, 1}, std::pair{-3, 4}}) {
                    SCOPED_TRACE("n " + std::to_string(size.n) + " window " + std::to_string(type) + " offset " +
                                 std::to_string(offset) + " bins " + std::to_string(lo) + ".." + std::to_string(hi));
                    const double got = WindowLeakageOutside(type, size.n, offset, lo, hi);
                    const double expected = Share(powers, size.n, lo, hi);
                    if (expected > 1e-22)
                        EXPECT_NEAR(got / expected, 1.0, 1e-6) << got << " vs " << expected;
                    else
                        EXPECT_LT(got, 1e-22) << expected;
                }
            }
        }
    }
}

}  // namespace
