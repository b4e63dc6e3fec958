// The response's corner points and ripple, and the percent of a ratio.
#include "device_test/device_test_figures.h"

#include <algorithm>
#include <cmath>

double DbToPercent(double db)
{
    return db <= -192.0 ? 0.0 : 100.0 * std::pow(10.0, db / 20.0);
}

ResponseCorners ResponseCornersOf(const std::vector<double>& frequencies, const std::vector<double>& levels,
                                  double referenceHz)
{
    ResponseCorners c;
    const std::size_t n = std::min(frequencies.size(), levels.size());
    if (n == 0)
        return c;
    std::size_t ref = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (std::fabs(std::log(frequencies[i] / referenceHz)) < std::fabs(std::log(frequencies[ref] / referenceHz)))
            ref = i;
    std::vector<double> rel(n);
    for (std::size_t i = 0; i < n; ++i)
        rel[i] = levels[i] - levels[ref];
    // Walks from the reference outwards to the first point below -drop and interpolates the
    // crossing between it and its neighbour nearer the reference; the index of the last point
    // still above is left in inside.
    auto crossing = [&](double drop, int direction, std::size_t& inside) -> std::optional<double> {
        std::size_t i = ref;
        inside = ref;
        while (true) {
            if ((direction < 0 && i == 0) || (direction > 0 && i + 1 >= n))
                return std::nullopt;
            const std::size_t next = direction < 0 ? i - 1 : i + 1;
            if (rel[next] < -drop) {
                // A parabola over log frequency through the two points round the crossing and the
                // one before them follows a filter's bend; a straight line cuts the corner short.
                const double x1 = std::log(frequencies[i]), x2 = std::log(frequencies[next]);
                const double y1 = rel[i], y2 = rel[next];
                const double linear = x1 + (-drop - y1) / (y2 - y1) * (x2 - x1);
                if (i == ref)
                    return std::exp(linear);
                const std::size_t before = direction < 0 ? i + 1 : i - 1;
                const double x0 = std::log(frequencies[before]), y0 = rel[before];
                // y = y1 + b·(x − x1) + c·(x − x1)(x − x2), solved for y = −drop in [x1, x2].
                const double b = (y2 - y1) / (x2 - x1);
                const double c = ((y0 - y1) / (x0 - x1) - b) / (x0 - x2);
                // In u = x − x1: c·u² + (b − c·(x2 − x1))·u + (y1 + drop) = 0.
                const double B = b - c * (x2 - x1);
                double u = linear - x1;
                if (std::fabs(c) > 1e-12) {
                    const double d = B * B - 4.0 * c * (y1 + drop);
                    if (d >= 0.0) {
                        const double r1 = (-B + std::sqrt(d)) / (2.0 * c), r2 = (-B - std::sqrt(d)) / (2.0 * c);
                        const double span = x2 - x1;
                        const auto inside = [&](double v) { return v * (v - span) <= 0.0; };
                        if (inside(r1))
                            u = r1;
                        else if (inside(r2))
                            u = r2;
                    }
                }
                const double x = std::isfinite(u) ? x1 + u : linear;
                return std::exp(x);
            }
            i = next;
            inside = i;
        }
    };
    std::size_t lowInside = 0, highInside = 0, unused = 0;
    c.low05 = crossing(0.5, -1, lowInside);
    c.high05 = crossing(0.5, +1, highInside);
    c.low3 = crossing(3.0, -1, unused);
    c.high3 = crossing(3.0, +1, unused);
    const auto [lo, hi] = std::minmax_element(rel.begin() + static_cast<std::ptrdiff_t>(lowInside),
                                              rel.begin() + static_cast<std::ptrdiff_t>(highInside) + 1);
    c.ripple = *hi - *lo;
    return c;
}

std::vector<std::pair<double, double>> CornerIntervals(const std::vector<double>& frequencies,
                                                       std::initializer_list<const ResponseCorners*> corners)
{
    std::vector<std::size_t> starts;
    for (const ResponseCorners* c : corners)
        for (const std::optional<double>& at : {c->low3, c->high3, c->low05, c->high05}) {
            if (!at)
                continue;
            for (std::size_t i = 0; i + 1 < frequencies.size(); ++i)
                if (frequencies[i] <= *at && *at <= frequencies[i + 1]) {
                    starts.push_back(i);
                    break;
                }
        }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<std::pair<double, double>> intervals;
    for (std::size_t i : starts)
        intervals.emplace_back(frequencies[i], frequencies[i + 1]);
    return intervals;
}
