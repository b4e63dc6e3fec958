// Intermodulation products and single-tone levels from the main lobes of a magnitude spectrum.
#include "analysis/imd.h"

#include "analysis/thdn.h"
#include "dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kNoSignalDb = -192.0;

struct Bins {
    int32_t count = 0;      // N/2
    double width = 0.0;     // Hz per bin
    int32_t halfWidth = 0;  // bins of a tone's lobe to each side of its nearest bin
};

Bins SpectrumBins()
{
    const AnalysisSettings& s = Analysis();
    Bins b;
    if (s.analysisFftSize < 16 || s.analysisFftSize > kMaxFftSize || !(s.analysisSampleRate > 0.0))
        return b;
    b.count = s.analysisFftSize / 2;
    b.width = s.analysisSampleRate / s.analysisFftSize;
    // A tone between two bins spreads one bin further than one on a bin.
    b.halfWidth = WindowLobeBins(s.analysisWindowType) + 1;
    return b;
}

// The summed squared magnitudes of the lobe round f; negative when f lies outside.
double LobePower(const float* spectrum, const Bins& b, double f)
{
    if (b.count == 0 || !(f > 0.0))
        return -1.0;
    const auto centre = static_cast<int32_t>(std::nearbyint(f / b.width));
    if (centre - b.halfWidth < 1 || centre + b.halfWidth >= b.count)
        return -1.0;
    double sum = 0.0;
    for (int32_t i = centre - b.halfWidth; i <= centre + b.halfWidth; ++i)
        sum += double{spectrum[i]} * spectrum[i];
    return std::isfinite(sum) ? sum : -1.0;
}

}  // namespace

double ToneLevelDb(const float* spectrum, double f)
{
    const Bins b = SpectrumBins();
    const double p = spectrum ? LobePower(spectrum, b, f) : -1.0;
    if (!(p > 0.0))
        return kNoSignalDb;
    return 10.0 * std::log10(p) + BandLevelOffsetDb(Analysis().analysisWindowType);
}

ImdResult ComputeImd(const float* spectrum, ImdStandard standard, double f1, double f2)
{
    ImdResult r;
    const Bins b = SpectrumBins();
    if (!spectrum || b.count == 0 || !(f1 > 0.0) || !(f2 > f1))
        return r;
    const double p1 = LobePower(spectrum, b, f1);
    const double p2 = LobePower(spectrum, b, f2);
    if (!(p1 > 0.0) || !(p2 > 0.0))
        return r;
    std::vector<double> products;
    if (standard == ImdStandard::Smpte) {
        for (int n = 1; n <= 3; ++n) {
            products.push_back(f2 - n * f1);
            products.push_back(f2 + n * f1);
        }
    } else {
        products = {f2 - f1, 2.0 * f1 - f2, 2.0 * f2 - f1};
    }
    const AnalysisSettings& s = Analysis();
    // Two lobes that overlap would count a tone's power as a product.
    const double apart = (2 * b.halfWidth + 1) * b.width;
    double sum = 0.0;
    for (double f : products) {
        if (f < s.lowFrequency || f > s.highFrequency || std::fabs(f - f1) < apart || std::fabs(f - f2) < apart)
            continue;
        const double p = LobePower(spectrum, b, f);
        if (p < 0.0)
            continue;
        sum += p;
        ++r.products;
    }
    if (r.products == 0)
        return r;
    const double reference = standard == ImdStandard::Smpte ? std::sqrt(p2) : std::sqrt(p1) + std::sqrt(p2);
    const double ratio = std::sqrt(sum) / reference;
    r.valid = true;
    r.percent = 100.0 * ratio;
    r.db = ratio > 0.0 ? std::max(kNoSignalDb, 20.0 * std::log10(ratio)) : kNoSignalDb;
    return r;
}
