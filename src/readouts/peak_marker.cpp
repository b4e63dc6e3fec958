// Peak search and the tone between the bins.
#include "readouts/peak_marker.h"

#include "dsp/fft.h"

#include <algorithm>
#include <cmath>

// Finds the highest point of a curve and turns it into a reading. PeakIn passes the index from
// HighestPoint to ReadPeak, which refines a spectrum's local maximum between its bins and
// otherwise returns the plain point. An index of -1 travels through as an invalid reading, and on
// equal levels the lowest index wins.
int HighestPoint(const float* level, int count, int from, int to, float floor)
{
    if (!level || count <= 0)
        return -1;
    from = std::max(from, 0);
    to = std::min(to, count - 1);
    int best = -1;
    for (int i = from; i <= to; ++i) {
        const float v = level[i];
        if (!std::isfinite(v) || v <= floor)
            continue;
        if (best < 0 || v > level[best])
            best = i;
    }
    return best;
}

PeakReading ReadPeak(const float* x, const float* level, int count, int index, const SpectrumShape& shape)
{
    PeakReading r;
    if (!x || !level || index < 0 || index >= count || !std::isfinite(level[index]))
        return r;
    r.valid = true;
    r.index = index;
    r.frequency = x[index];
    r.level = level[index];
    // The end points lack a neighbour on one side, so they stay unrefined; the negated comparison
    // also turns away a NaN scale.
    if (!shape.isSpectrum || count < 3 || index == 0 || index == count - 1 || !(shape.dbPerNeper > 0.0))
        return r;
    const double binWidth = x[1] - x[0];
    const float left = level[index - 1], right = level[index + 1];
    if (!(binWidth > 0.0) || !std::isfinite(left) || !std::isfinite(right) || left > level[index] ||
        right > level[index])
        return r;  // not a local maximum: the point as it is
    const int side = right >= left ? 1 : -1;
    const double ratio = std::exp((level[index] - (side > 0 ? right : left)) / shape.dbPerNeper);
    // |W(δ)|/|W(1-δ)| falls from its value on the bin (δ = 0) to 1 half way (δ = ½).
    auto ratioAt = [&](double d) {
        const double far = WindowResponse(shape.windowType, shape.fftSize, 1.0 - d);
        return far > 0.0 ? WindowResponse(shape.windowType, shape.fftSize, d) / far : 1e300;
    };
    double lo = 0.0, hi = 0.5;
    // With both neighbours lower the tone lies at most half a bin off. Equal neighbours give ratio
    // 1 and δ = 0.5: a peak at 1000 Hz with 10 Hz bins reads 1005 Hz.
    if (ratio >= ratioAt(1e-9)) {
        hi = 0.0;
    } else if (ratio <= 1.0) {
        lo = 0.5;
    } else {
        for (int i = 0; i < 60 && hi - lo > 1e-12; ++i) {
            // The ratio falls as δ grows, so a ratio at mid that is still too large moves the
            // lower end up.
            const double mid = 0.5 * (lo + hi);
            (ratioAt(mid) > ratio ? lo : hi) = mid;
        }
    }
    const double delta = 0.5 * (lo + hi);
    const double response = WindowResponse(shape.windowType, shape.fftSize, delta);
    r.frequency = x[index] + side * delta * binWidth;
    if (response > 0.0)
        r.level = level[index] - shape.dbPerNeper * std::log(response);
    return r;
}

PeakReading PeakIn(const float* x, const float* level, int count, int from, int to, const SpectrumShape& shape)
{
    // -192 dB is no signal: silence has no peak.
    return ReadPeak(x, level, count, HighestPoint(level, count, from, to, -192.0f), shape);
}
