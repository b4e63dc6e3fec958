// The harmonic breakdown of a magnitude spectrum: each harmonic's power summed over its window's
// main lobe, THD, THD+N and the noise relative to the fundamental's lobe, and the readout line.
#include "analysis/harmonic_breakdown.h"

#include "analysis/thdn.h"
#include "dsp/fft.h"
#include "platform/profile_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kNoSignalDb = -192.0;
// The readout's notch around the fundamental reaches this many bin widths to each side: the
// fundamental's side lobes inside it are not taken for noise.
constexpr double kNotchBins = 12.0;
// Spectra come from buffers of 65 536 singles.
constexpr int32_t kMaxSpectrumBins = 65536;
constexpr int kFirstHarmonic = 2;
constexpr int kLastHarmonic = 9;

// A window of K + 1 cosine terms has its main lobe over ±(K + 1) bins. The constant window
// ("None") has the narrowest lobe but the widest leakage: three bins either side keep most of an
// off-bin tone's power together.
constexpr int kConstantWindowHalfWidth = 3;
// Where the window table does not read as a cosine sum of at most five terms (no window built
// yet, or one of another kind), the widest lobe of the nine windows.
constexpr int kUnknownWindowHalfWidth = 5;

struct WindowShape {
    int halfWidth = kUnknownWindowHalfWidth;  // bins of the main lobe to each side
    double meanSquare = 0.25;                 // mean of w² over the N entries
    int dcLobe = kUnknownWindowHalfWidth - 1;  // bins 0 .. dcLobe hold an offset's main lobe
};

// The shape of the window the spectrum was made with: FftMagnitude always multiplies by the
// shared window table, built for this FFT size. Its cosine coefficients a0 .. a4 follow from the
// five entries at θ = 0, π/4 .. π (an exact inverse cosine transform); a sixth entry at π/8
// confirms that the table is such a sum.
WindowShape ReadShapeOfWindow(int32_t n)
{
    WindowShape shape;
    if (n < 16 || n > kMaxFftSize || n % 16 != 0)
        return shape;
    const float* w = WindowTable();
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i)
        sum += double{w[i]} * w[i];
    if (!(sum > 0.0) || !std::isfinite(sum))
        return shape;
    shape.meanSquare = sum / n;

    double x[5];
    for (int j = 0; j < 5; ++j)
        x[j] = w[j * n / 8];
    const double pi = std::acos(-1.0);
    double a[5];
    for (int k = 0; k < 5; ++k) {
        double y = 0.5 * (x[0] + (k % 2 == 0 ? x[4] : -x[4]));
        for (int j = 1; j < 4; ++j)
            y += x[j] * std::cos(pi * j * k / 4.0);
        a[k] = (k == 0 || k == 4) ? y / 4.0 : y / 2.0;
    }
    double check = 0.0;
    for (int k = 0; k < 5; ++k)
        check += a[k] * std::cos(pi * k / 8.0);
    const double scale = std::max({std::fabs(x[0]), std::fabs(x[2]), std::fabs(x[4])});
    if (!(std::fabs(a[0]) > 0.0) || std::fabs(check - w[n / 16]) > 1e-4 * scale)
        return shape;
    int terms = 0;
    for (int k = 1; k < 5; ++k)
        if (std::fabs(a[k]) > 1e-4 * std::fabs(a[0]))
            terms = k;
    shape.halfWidth = terms == 0 ? kConstantWindowHalfWidth : terms + 1;
    // An offset lies on bin 0, where a sum of K cosine terms spreads it over bins 0 .. K.
    shape.dcLobe = terms;
    return shape;
}

// The shape is read again only when the table was built anew or another size is asked (each
// spectrum's readouts ask for it, and the mean square is a pass over the whole table).
WindowShape ShapeOfWindow(int32_t n)
{
    thread_local struct {
        bool valid = false;
        uint32_t builds = 0;
        int32_t n = 0;
        WindowShape shape;
    } last;
    const uint32_t builds = WindowTableBuilds();
    if (!last.valid || last.builds != builds || last.n != n)
        last = {true, builds, n, ReadShapeOfWindow(n)};
    return last.shape;
}

double Db(double ratio)
{
    return ratio > 0.0 && std::isfinite(ratio) ? 10.0 * std::log10(ratio) : kNoSignalDb;
}

double Percent(double ratio)
{
    return ratio > 0.0 && std::isfinite(ratio) ? 100.0 * std::sqrt(ratio) : 0.0;
}

// Bins lo .. hi (inclusive); empty when hi < lo.
struct BinRange {
    int32_t lo = 0, hi = -1;
    bool Holds(int32_t i) const { return lo <= i && i <= hi; }
};

// The bins within halfWidth + ½ of a lobe centred at c (in bins): the whole lobe even when the
// centre is half a bin off, clipped to the spectrum.
BinRange LobeRange(double c, int halfWidth, int32_t bins)
{
    BinRange r;
    r.lo = std::max<int32_t>(0, static_cast<int32_t>(std::ceil(c - halfWidth - 0.5)));
    r.hi = std::min<int32_t>(bins - 1, static_cast<int32_t>(std::floor(c + halfWidth + 0.5)));
    return r;
}

}  // namespace

HarmonicBreakdown ComputeHarmonicBreakdown(const float* spectrum)
{
    HarmonicBreakdown b;
    b.harmonicDb.fill(kNoSignalDb);
    b.counted.fill(false);
    const AnalysisSettings& s = Analysis();
    const int32_t n = s.analysisFftSize;
    if (!spectrum || n < 2 || n / 2 > kMaxSpectrumBins || !std::isfinite(s.analysisSampleRate) ||
        s.analysisSampleRate <= 0.0)
        return b;
    const int32_t bins = n / 2;
    const double binWidth = s.analysisSampleRate / n;
    const WindowShape window = ShapeOfWindow(n);
    const int h = window.halfWidth;

    // The fundamental's bin: the automatic search of the THD+N readout, or the strongest bin
    // inside the notch around the manual frequency.
    int32_t peak = 0;
    if (s.fundamentalAuto) {
        peak = static_cast<int32_t>(std::lround(FindFundamental(spectrum) / binWidth));
    } else if (s.fundamental > 0.0 && std::isfinite(s.fundamental)) {
        const double centre = s.fundamental / binWidth;
        const int32_t from = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(centre - kNotchBins)));
        const int32_t to = static_cast<int32_t>(std::min<double>(bins - 1, std::floor(centre + kNotchBins)));
        float largest = 0.0f;
        for (int32_t i = from; i <= to; ++i)
            if (spectrum[i] > largest) {
                largest = spectrum[i];
                peak = i;
            }
    }
    if (peak <= 0 || peak >= bins)
        return b;

    // The tone's frequency between the bins: the power centroid of its main lobe, which for the
    // cosine-sum windows lies within a few thousandths of a bin of the tone (Hamming 0.003, the
    // others less; the constant window only for a tone on a bin). Harmonic n is looked for at n
    // times it, where a whole bin's error at H9 would cut off a lobe's edge.
    double centroidSum = 0.0, centroidWeight = 0.0;
    for (int32_t i = std::max<int32_t>(0, peak - h); i <= std::min<int32_t>(bins - 1, peak + h); ++i) {
        const double p = double{spectrum[i]} * spectrum[i];
        centroidSum += i * p;
        centroidWeight += p;
    }
    if (!(centroidWeight > 0.0) || !std::isfinite(centroidSum))
        return b;
    const double c = centroidSum / centroidWeight;

    // Without a weighting curve a bin's weighted magnitude is its magnitude.
    const bool weighted = s.weightingCurve.active;
    auto power = [&](int32_t i) {
        const double w = weighted ? WeightedBinMagnitude(spectrum[i], i * binWidth) : double{spectrum[i]};
        return w * w;
    };
    auto inBand = [&](int32_t i) {
        const double f = i * binWidth;
        return s.lowFrequency <= f && f <= s.highFrequency;
    };

    // Each bin belongs to one lobe at most: a lobe that would reach into the one below starts
    // after it (fundamentals of a few bins only).
    const BinRange fundamental = LobeRange(c, h, bins);
    std::array<BinRange, 8> harmonic{};
    int32_t below = fundamental.hi;
    for (int k = kFirstHarmonic; k <= kLastHarmonic; ++k) {
        const double f = k * c * binWidth;
        // Above half the sample rate a harmonic is folded back to somewhere else: what lies
        // there is left to the noise. Beyond the band's upper edge it is not measured either.
        if (f >= s.analysisSampleRate / 2.0 || f > s.highFrequency || f < s.lowFrequency)
            continue;
        BinRange r = LobeRange(k * c, h, bins);
        r.lo = std::max(r.lo, below + 1);
        if (r.hi < r.lo)
            continue;
        harmonic[static_cast<std::size_t>(k - kFirstHarmonic)] = r;
        b.counted[static_cast<std::size_t>(k - kFirstHarmonic)] = true;
        below = r.hi;
    }
    // The notch of the THD+N readout, but never into the second harmonic's lobe.
    BinRange notch;
    notch.lo = std::min(fundamental.lo, static_cast<int32_t>(std::ceil(c - kNotchBins)));
    notch.hi = std::max(fundamental.hi, static_cast<int32_t>(std::floor(c + kNotchBins)));
    for (std::size_t k = 0; k < harmonic.size(); ++k)
        if (b.counted[k]) {
            notch.hi = std::max(fundamental.hi, std::min(notch.hi, harmonic[k].lo - 1));
            break;
        }

    double fundamentalPower = 0.0;
    for (int32_t i = fundamental.lo; i <= fundamental.hi; ++i)
        fundamentalPower += power(i);
    std::array<double, 8> harmonicPower{};
    double residual = 0.0, noise = 0.0;
    // The counted lobes rise and do not overlap: the next one ahead is all a bin is checked with.
    std::array<std::size_t, 8> order{};
    std::size_t lobes = 0;
    for (std::size_t k = 0; k < harmonic.size(); ++k)
        if (b.counted[k])
            order[lobes++] = k;
    std::size_t next = 0;
    for (int32_t i = 0; i < bins; ++i) {
        const double p = power(i);
        while (next < lobes && harmonic[order[next]].hi < i)
            ++next;
        const bool inHarmonic = next < lobes && harmonic[order[next]].Holds(i);
        if (inHarmonic)
            harmonicPower[order[next]] += p;
        // An offset is neither distortion nor noise.
        if (!inBand(i) || notch.Holds(i) || i <= window.dcLobe)
            continue;
        residual += p;
        if (!inHarmonic)
            noise += p;
    }
    // A spectrum holding infinities or NaNs (a faulty block) gives no reading.
    if (!(fundamentalPower > 0.0) || !std::isfinite(fundamentalPower) || !std::isfinite(residual))
        return b;

    b.valid = true;
    b.fundamentalHz = c * binWidth;
    // A sine of amplitude A puts (A/2)²·mean(w²) into its lobe (Parseval with the FFT's 1/N):
    // a full-scale sine is 0 dB.
    b.fundamentalDb = Db(fundamentalPower / (0.25 * window.meanSquare));
    double harmonics = 0.0;
    for (std::size_t k = 0; k < harmonic.size(); ++k) {
        if (!b.counted[k])
            continue;
        b.harmonicDb[k] = Db(harmonicPower[k] / fundamentalPower);
        harmonics += harmonicPower[k];
    }
    b.thdDb = Db(harmonics / fundamentalPower);
    b.thdPercent = Percent(harmonics / fundamentalPower);
    b.thdnDb = Db(residual / fundamentalPower);
    b.thdnPercent = Percent(residual / fundamentalPower);
    b.noiseDb = Db(noise / fundamentalPower);
    return b;
}

std::string FormatHarmonicReadout(const HarmonicBreakdown& breakdown, char language)
{
    const bool german = language == 'D';
    if (!breakdown.valid)
        return german ? "keine Grundwelle" : "no fundamental wave";
    std::string text;
    for (std::size_t k = 0; k < breakdown.harmonicDb.size(); ++k) {
        if (!breakdown.counted[k])
            continue;
        text += "H" + std::to_string(k + kFirstHarmonic) + " " + FormatProfileDecimal(breakdown.harmonicDb[k], 1) + " ";
    }
    text += "THD " + FormatProfileDecimal(breakdown.thdDb, 1) + " dB " +
            FormatProfileDecimal(breakdown.thdPercent, 4) + " % ";
    text += german ? "Rauschen " : "noise ";
    text += FormatProfileDecimal(breakdown.noiseDb, 1) + " dB";
    return text;
}
