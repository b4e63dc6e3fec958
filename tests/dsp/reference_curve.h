// An independent monotone cubic Hermite through points over ln(frequency), for tests: the tangents
// of Fritsch and Butland (as in Moler's pchip) and the Hermite polynomial in its power form about
// the left point; beyond the ends a straight line with the end tangent, at or below 0 Hz the first
// gain.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace reference_curve {

struct Knot {
    double frequency, gainDb;
};

inline double Sign(double v)
{
    return (v > 0) - (v < 0);
}

inline double Evaluate(const std::vector<Knot>& k, double frequency)
{
    const size_t n = k.size();
    if (n == 0)
        return 0.0;
    if (n == 1 || frequency <= 0.0)
        return k[0].gainDb;
    std::vector<double> x(n), y(n), d(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        x[i] = std::log(k[i].frequency);
        y[i] = k[i].gainDb;
    }
    std::vector<double> h(n - 1), del(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        h[i] = x[i + 1] - x[i];
        del[i] = (y[i + 1] - y[i]) / h[i];
    }
    if (n == 2) {
        d[0] = d[1] = del[0];
    } else {
        for (size_t i = 1; i + 1 < n; ++i)
            if (Sign(del[i - 1]) * Sign(del[i]) > 0) {
                const double w1 = 2 * h[i] + h[i - 1], w2 = h[i] + 2 * h[i - 1];
                d[i] = (w1 + w2) / (w1 / del[i - 1] + w2 / del[i]);
            }
        auto end = [](double h1, double h2, double del1, double del2) {
            double e = ((2 * h1 + h2) * del1 - h1 * del2) / (h1 + h2);
            if (Sign(e) != Sign(del1))
                e = 0;
            else if (Sign(del1) != Sign(del2) && std::fabs(e) > std::fabs(3 * del1))
                e = 3 * del1;
            return e;
        };
        d[0] = end(h[0], h[1], del[0], del[1]);
        d[n - 1] = end(h[n - 2], h[n - 3], del[n - 2], del[n - 3]);
    }
    const double u = std::log(frequency);
    if (u <= x[0])
        return y[0] + d[0] * (u - x[0]);
    if (u >= x[n - 1])
        return y[n - 1] + d[n - 1] * (u - x[n - 1]);
    size_t i = 0;
    while (u > x[i + 1])
        ++i;
    // y = y_i + d_i s + c s^2 + b s^3 with s = u - x_i.
    const double s = u - x[i];
    const double c = (3 * del[i] - 2 * d[i] - d[i + 1]) / h[i];
    const double b = (d[i] - 2 * del[i] + d[i + 1]) / (h[i] * h[i]);
    return y[i] + s * (d[i] + s * (c + s * b));
}

}  // namespace reference_curve
