// The readings of one block: the analysis settings set for each figure and given back after it.
#include "device_test/figure_readings.h"

#include "analysis/harmonic_breakdown.h"
#include "analysis/thdn.h"
#include "device_test/device_test_run.h"
#include "dsp/fft.h"
#include "dsp/response_curve.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace {

// The A weighting of IEC 61672 from its four poles, A(f) = 20·log10(R_A(f)) + 2.00 dB, tabulated
// every twelfth of an octave from 10 Hz to 25 kHz for the analysis' spline. (The analysis
// dialog's "A Weighting" table is a coarser curve of its own, 2.5 dB low at 10 kHz and 8 dB at
// 20 kHz: a noise figure by the standard needs the standard's curve.)
const ResponseCurve& IecAWeighting()
{
    static const ResponseCurve curve = [] {
        std::vector<CurveTablePoint> table;
        for (double f = 10.0; f < 25001.0; f *= std::pow(2.0, 1.0 / 12.0)) {
            const double f2 = f * f;
            const double ra = 12194.0 * 12194.0 * f2 * f2 /
                              ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) *
                               (f2 + 12194.0 * 12194.0));
            table.push_back({f, 20.0 * std::log10(ra) + 2.0});
        }
        ResponseCurve c;
        LoadCurvePoints(c, table.data(), static_cast<int32_t>(table.size()));
        return c;
    }();
    return curve;
}

// The analysis settings for one reading: sample rate, FFT size and window of the test's spectra,
// the 20 Hz .. 20 kHz band (the standard 20 kHz low-pass as a band limit), a weighting, a fixed
// fundamental. The settings of the interface come back when it goes.
class AnalysisScope {
public:
    AnalysisScope(int32_t rate, int32_t n, bool aWeighted, double fundamental = 0.0) : saved_(Analysis())
    {
        AnalysisSettings& a = Analysis();
        a.analysisSampleRate = rate;
        a.analysisFftSize = n;
        a.analysisWindowType = kDeviceTestWindow;
        a.binWidth = double(rate) / n;
        a.lowFrequency = static_cast<int32_t>(kBandLowHz);
        a.highFrequency = static_cast<int32_t>(kBandHighHz);
        a.fundamentalAuto = false;
        a.fundamental = fundamental > 0.0 ? fundamental : 1000.0;
        SelectWeighting("none");
        if (aWeighted) {
            a.weightingCurve = IecAWeighting();
            a.weightingCurve.active = true;
            a.filterName = "A (IEC 61672)";
        }
    }
    ~AnalysisScope() { Analysis() = saved_; }
    AnalysisScope(const AnalysisScope&) = delete;
    AnalysisScope& operator=(const AnalysisScope&) = delete;

private:
    AnalysisSettings saved_;
};

int32_t SizeOf(const std::vector<float>& spectrum)
{
    return static_cast<int32_t>(2 * spectrum.size());
}

}  // namespace

bool MakeBlockSpectra(const CapturedBlock& block, int32_t rate, int32_t n, BlockSpectra& s)
{
    if (rate <= 0 || n <= 0 || n > kMaxFftSize || block.left.size() < static_cast<std::size_t>(n) ||
        block.right.size() < static_cast<std::size_t>(n))
        return false;
    s.rate = rate;
    const std::size_t from = block.left.size() - static_cast<std::size_t>(n);
    s.rawLeft.assign(block.left.begin() + static_cast<std::ptrdiff_t>(from), block.left.end());
    s.rawRight.assign(block.right.begin() + static_cast<std::ptrdiff_t>(block.right.size() - n), block.right.end());
    MakeWindow(kDeviceTestWindow, n);
    for (auto [raw, spectrum] : {std::pair{&s.rawLeft, &s.left}, std::pair{&s.rawRight, &s.right}}) {
        *spectrum = *raw;
        FftMagnitude(spectrum->data(), n, kDeviceTestWindow);
        spectrum->resize(static_cast<std::size_t>(n / 2));
    }
    return true;
}

std::optional<double> BandNoiseLevel(const std::vector<float>& spectrum, int32_t rate, bool aWeighted)
{
    const AnalysisScope scope(rate, SizeOf(spectrum), aWeighted);
    const double level = ComputeBandLevel(spectrum.data(), 0.0, kLnToDb);
    if (level <= -192.0)
        return std::nullopt;
    return level;
}

double ToneLevelAt(const std::vector<float>& spectrum, int32_t rate, double f)
{
    const AnalysisScope scope(rate, SizeOf(spectrum), false);
    return ToneLevelDb(spectrum.data(), f);
}

std::optional<double> ThdnAt(const std::vector<float>& spectrum, int32_t rate, double f, bool aWeighted,
                             double minToneDb)
{
    if (ToneLevelAt(spectrum, rate, f) < minToneDb)
        return std::nullopt;
    const AnalysisScope scope(rate, SizeOf(spectrum), aWeighted, f);
    const double thdn = ComputeThdN(spectrum.data(), kLnToDb);
    if (Analysis().thdnLimitedByLeakage || thdn <= -192.0)
        return std::nullopt;
    return thdn;
}

std::optional<double> ThdAt(const std::vector<float>& spectrum, int32_t rate, double f, double minToneDb)
{
    if (ToneLevelAt(spectrum, rate, f) < minToneDb)
        return std::nullopt;
    const AnalysisScope scope(rate, SizeOf(spectrum), false, f);
    const HarmonicBreakdown b = ComputeHarmonicBreakdown(spectrum.data());
    bool anyCounted = false;
    for (bool c : b.counted)
        anyCounted = anyCounted || c;
    if (!b.valid || !anyCounted)
        return std::nullopt;
    return b.thdDb;
}

ImdResult ImdOf(const std::vector<float>& spectrum, int32_t rate, ImdStandard standard, double f1, double f2)
{
    const AnalysisScope scope(rate, SizeOf(spectrum), false);
    return ComputeImd(spectrum.data(), standard, f1, f2);
}

double PhaseAt(const BlockSpectra& s, double f)
{
    // One Hann-windowed Fourier coefficient at f on each channel: the window is the same on both,
    // so their phases differ by the channels' own difference wherever f lies between the bins.
    const std::size_t frames = std::min(s.rawLeft.size(), s.rawRight.size());
    if (frames == 0 || s.rate <= 0)
        return 0.0;
    std::complex<double> l = 0.0, r = 0.0;
    const double w = 2.0 * std::numbers::pi * f / s.rate;
    for (std::size_t k = 0; k < frames; ++k) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(k) / double(frames));
        const std::complex<double> e = std::polar(hann, -w * double(k));
        l += double{s.rawLeft[k]} * e;
        r += double{s.rawRight[k]} * e;
    }
    if (std::abs(l) == 0.0 || std::abs(r) == 0.0)
        return 0.0;
    return std::arg(r / l) * 180.0 / std::numbers::pi;
}
