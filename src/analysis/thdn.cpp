// Level and THD+N of magnitude spectra, the weighting selection and the readout texts.
#include "analysis/thdn.h"

#include "dsp/fft.h"
#include "platform/profile_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// No signal, in dB.
constexpr double kNoSignalDb = -192.0;
// The notch around the fundamental reaches this many bin widths to each side.
constexpr double kNotchBins = 12.0;
// The band level's constant for the default window (Rife-Vinc3): with the FFT's 1/N scaling and
// that window's power gain it brings the summed bin powers to the level of the signal. Stored
// readings and the calibration rely on it; other windows add their power gain's difference.
constexpr double kBandLevelOffsetDb = 8.17;
constexpr int32_t kDefaultWindowType = 8;
// A THD+N residual less than this many times what the window leaks past the notch is the
// window's rather than the signal's (10 dB: the leakage would add 0.4 dB or more).
constexpr double kLeakageMargin = 10.0;
// Spectra come from buffers of 65 536 singles: N/2 bins never reach beyond them.
constexpr int32_t kMaxSpectrumBins = 65536;
// Texts the program keeps are at most 255 characters.
constexpr std::size_t kMaxReadoutLength = 255;

struct ReadoutTexts {
    const char* left;
    const char* right;
    const char* noFundamental;
    // In place of a THD+N that the window's leakage decides.
    const char* leakage;
};
constexpr ReadoutTexts kGermanReadout{" LI ", " RE ", " keine Grundwelle ", "Fensterleckage"};
constexpr ReadoutTexts kEnglishReadout{" le ", " ri ", " no fundamental wave", "window leakage"};
ReadoutTexts readoutTexts = kGermanReadout;
char readoutLanguage = 'D';

AnalysisSettings MakeInitialSettings()
{
    AnalysisSettings s;
    if (const WeightingTable* none = FindWeighting("none"))
        LoadCurvePoints(s.weightingCurve, none->points.data(), static_cast<int32_t>(none->points.size()));
    s.weightingCurve.active = true;
    return s;
}

// The number of bins of the current spectra, after setting binWidth; 0 when the sample rate or
// the FFT size cannot describe a spectrum (nothing is then read from it).
int32_t PrepareBins(AnalysisSettings& s)
{
    const int32_t n = s.analysisFftSize;
    if (n < 2 || n / 2 > kMaxSpectrumBins || !std::isfinite(s.analysisSampleRate) ||
        s.analysisSampleRate <= 0.0) {
        s.binWidth = 0.0;
        return 0;
    }
    s.binWidth = s.analysisSampleRate / n;
    return n / 2;
}

// A bin's magnitude through the weighting: its level plus the curve's gain at f, turned back
// into a magnitude. A bin of magnitude 0 counts as -192 dB under an active curve.
double WeightedMagnitude(const AnalysisSettings& s, float magnitude, double f, double k)
{
    const double a = magnitude;
    if (!s.weightingCurve.active)
        return a;
    const double d = a == 0.0 ? kNoSignalDb : ApplyResponseCurve(s.weightingCurve, -1, f, k * std::log(a));
    return std::exp(d / k);
}

// The weighting of each bin i (at i·binWidth) as a factor on its magnitude, exp(G(f)/factor):
// the same as WeightedMagnitude for every magnitude above 0, without a logarithm and an
// exponential per bin and block. Kept while the curve's points, the bins and the factor stay.
class BinWeights {
public:
    // nullptr when the curve is not active (the magnitudes stand as they are).
    const double* For(const AnalysisSettings& s, int32_t bins, double factor)
    {
        const ResponseCurve& c = s.weightingCurve;
        if (!c.active)
            return nullptr;
        if (!SameCurve(c) || bins != bins_ || s.binWidth != binWidth_ || factor != factor_) {
            weights_.resize(static_cast<size_t>(std::max(bins, 0)));
            for (int32_t i = 0; i < bins; ++i)
                weights_[static_cast<size_t>(i)] = std::exp(EvaluateCurve(c, i * s.binWidth) / factor);
            points_.assign(c.points.begin(), c.points.begin() + CountOf(c));
            logAxis_ = c.logAxis;
            bins_ = bins;
            binWidth_ = s.binWidth;
            factor_ = factor;
        }
        return weights_.data();
    }

private:
    static size_t CountOf(const ResponseCurve& c)
    {
        return static_cast<size_t>(std::clamp<int32_t>(c.pointCount, 0, static_cast<int32_t>(c.points.size())));
    }
    // Whether the curve's values are those the weights were made from.
    bool SameCurve(const ResponseCurve& c) const
    {
        if (c.logAxis != logAxis_ || CountOf(c) != points_.size())
            return false;
        return std::equal(points_.begin(), points_.end(), c.points.begin(), [](const CurvePoint& a, const CurvePoint& b) {
            return a.frequency == b.frequency && a.gainDb == b.gainDb && a.position == b.position && a.slope == b.slope;
        });
    }

    std::vector<CurvePoint> points_;
    bool logAxis_ = true;
    int32_t bins_ = -1;
    double binWidth_ = 0.0;
    double factor_ = 0.0;
    std::vector<double> weights_;
};

// Bin i's magnitude through the weighting, from the bin's weight (weights from BinWeights::For).
double WeightedBin(const AnalysisSettings& s, const double* weights, float magnitude, int32_t i, double factor)
{
    if (!weights)
        return magnitude;
    if (magnitude > 0.0f && std::isfinite(magnitude))
        return magnitude * weights[i];
    return WeightedMagnitude(s, magnitude, i * s.binWidth, factor);  // 0, NaN, infinity as they always came out
}

thread_local BinWeights binWeights;

// The DC's main lobe: bins 0 .. WindowLobeBins of the spectra's window.
int32_t DcLobeEnd(const AnalysisSettings& s)
{
    return WindowLobeBins(s.analysisWindowType);
}

// Whether the residual of a THD+N computation (notch notchLow .. notchHigh in Hz) is no more
// than kLeakageMargin times what the window itself leaks past the notch of the tone inside it.
// The tone's centre between the bins is the power centroid of its main lobe round the strongest
// bin in the notch; the constant window's centroid says little, so it takes the worst case, a
// tone half a bin off.
bool LimitedByLeakage(const AnalysisSettings& s, const float* spectrum, int32_t bins, double notchLow,
                      double notchHigh, double residual)
{
    const double bw = s.binWidth;
    const int32_t lo = std::max<int32_t>(0, static_cast<int32_t>(std::ceil(notchLow / bw)));
    const int32_t hi = std::min<int32_t>(bins - 1, static_cast<int32_t>(std::floor(notchHigh / bw)));
    if (hi < lo)
        return false;
    int32_t peak = lo;
    double tone = 0.0;
    for (int32_t i = lo; i <= hi; ++i) {
        tone += double{spectrum[i]} * spectrum[i];
        if (spectrum[i] > spectrum[peak])
            peak = i;
    }
    if (!(tone > 0.0) || !std::isfinite(tone))
        return false;
    double centre = peak + 0.5;
    if (s.analysisWindowType != 0) {
        const int32_t lobe = WindowLobeBins(s.analysisWindowType) + 1;
        double sum = 0.0, weight = 0.0;
        for (int32_t i = std::max<int32_t>(0, peak - lobe); i <= std::min<int32_t>(bins - 1, peak + lobe); ++i) {
            const double p = double{spectrum[i]} * spectrum[i];
            sum += i * p;
            weight += p;
        }
        if (weight > 0.0 && std::isfinite(sum))
            centre = sum / weight;
    }
    const double below = std::floor(centre);
    const auto base = static_cast<int32_t>(below);
    const double leak = WindowLeakageOutside(s.analysisWindowType, s.analysisFftSize, centre - below, lo - base,
                                             hi - base);
    return residual <= kLeakageMargin * leak * tone;
}

bool UsableFactor(double k)
{
    return std::isfinite(k) && k != 0.0;
}

bool InBand(const AnalysisSettings& s, double f)
{
    return s.lowFrequency <= f && f <= s.highFrequency;
}

std::string Decimals(double value, int places)
{
    return FormatProfileDecimal(value, places);
}

}  // namespace

AnalysisSettings& Analysis()
{
    static AnalysisSettings settings = MakeInitialSettings();
    return settings;
}

void SelectWeighting(const std::string& name)
{
    AnalysisSettings& s = Analysis();
    if (name != "none")
        if (const WeightingTable* table = FindWeighting(name))
            LoadCurvePoints(s.weightingCurve, table->points.data(), static_cast<int32_t>(table->points.size()));
    s.weightingCurve.active = true;
    if (name == "none") {
        const WeightingTable* none = FindWeighting("none");
        LoadCurvePoints(s.weightingCurve, none->points.data(), static_cast<int32_t>(none->points.size()));
        s.weightingCurve.active = false;
    }
    s.filterName = CutText(name, kMaxReadoutLength);
}

double WeightedBinMagnitude(float magnitude, double f)
{
    return WeightedMagnitude(Analysis(), magnitude, f, kLnToDb);
}

double FindFundamental(const float* spectrum)
{
    AnalysisSettings& s = Analysis();
    const int32_t bins = spectrum ? PrepareBins(s) : 0;
    int32_t best = 0;
    double largest = 0.0;
    for (int32_t i = DcLobeEnd(s) + 1; i < bins; ++i) {
        const double a = spectrum[i];
        if (a > s.fundamentalThreshold && a > largest) {
            best = i;
            largest = a;
        }
    }
    return best == 0 ? 0.0 : best * s.binWidth;
}

double ComputeThdN(const float* spectrum, double factor)
{
    AnalysisSettings& s = Analysis();
    // A spectrum that cannot be read has no fundamental either.
    const int32_t bins = spectrum ? PrepareBins(s) : 0;
    if (s.fundamentalAuto)
        s.fundamental = std::nearbyint(FindFundamental(spectrum));
    if (bins == 0 || !UsableFactor(factor))
        return kNoSignalDb;
    s.thdnLimitedByLeakage = false;
    const double notchLow = s.fundamental - kNotchBins * s.binWidth;
    const double notchHigh = s.fundamental + kNotchBins * s.binWidth;
    double total = 0.0;
    double residual = 0.0;
    const double* weights = binWeights.For(s, bins, factor);
    // An offset is neither signal nor distortion: the window spreads it over the DC's lobe.
    for (int32_t i = DcLobeEnd(s) + 1; i < bins; ++i) {
        const double f = i * s.binWidth;
        const double w = WeightedBin(s, weights, spectrum[i], i, factor);
        const double power = w * w;
        total += power;
        if (InBand(s, f) && (s.fundamental == 0.0 || f < notchLow || f > notchHigh))
            residual += power;
    }
    // A spectrum holding infinities or NaNs (a faulty block) gives no reading.
    if (!std::isfinite(total) || !std::isfinite(residual) || total == 0.0 || residual == 0.0)
        return kNoSignalDb;
    if (s.fundamental != 0.0) {
        s.thdnLimitedByLeakage = LimitedByLeakage(s, spectrum, bins, notchLow, notchHigh, residual);
        return factor * std::log(std::sqrt(residual / total));
    }
    return factor * std::log(std::sqrt(residual));
}

double ComputeBandLevel(const float* spectrum, double offsetDb, double factor)
{
    AnalysisSettings& s = Analysis();
    const int32_t bins = spectrum ? PrepareBins(s) : 0;
    if (bins == 0 || !UsableFactor(factor))
        return kNoSignalDb;
    double sum = 0.0;
    const double* weights = binWeights.For(s, bins, factor);
    for (int32_t i = DcLobeEnd(s) + 1; i < bins; ++i) {
        const double f = i * s.binWidth;
        if (!InBand(s, f))
            continue;
        const double w = WeightedBin(s, weights, spectrum[i], i, factor);
        sum += w * w;
    }
    if (!std::isfinite(sum) || sum == 0.0)
        return kNoSignalDb;
    return factor * std::log(std::sqrt(sum)) + BandLevelOffsetDb(s.analysisWindowType) + offsetDb;
}

double BandLevelOffsetDb(int32_t windowType)
{
    const double gain = WindowPowerGain(windowType);
    if (windowType == kDefaultWindowType || !(gain > 0.0))
        return kBandLevelOffsetDb;
    return kBandLevelOffsetDb + 10.0 * std::log10(WindowPowerGain(kDefaultWindowType) / gain);
}

int32_t FirstBinAboveDc()
{
    return DcLobeEnd(Analysis()) + 1;
}

std::string FormatLevelReadout(const float* left, const float* right, const std::string& unitText,
                               double offsetDb)
{
    const double l = ComputeBandLevel(left, offsetDb, kLnToDb);
    const double r = ComputeBandLevel(right, offsetDb, kLnToDb);
    std::string text = "Level: ";
    text += readoutTexts.left + Decimals(l, 2) + unitText;
    text += " | ";
    text += readoutTexts.right + Decimals(r, 2) + unitText;
    text += " | Filter: " + Analysis().filterName;
    return CutText(text, kMaxReadoutLength);
}

std::string FormatThdReadout(const float* left, const float* right)
{
    auto channel = [](const float* spectrum) {
        const double thd = ComputeThdN(spectrum, kLnToDb);
        const double fundamental = Analysis().fundamental;
        if (fundamental == 0.0)
            return std::string(readoutTexts.noFundamental);
        if (Analysis().thdnLimitedByLeakage)
            return Decimals(fundamental, 0) + "Hz " + readoutTexts.leakage;
        return Decimals(fundamental, 0) + "Hz " + (thd == 0.0 ? std::string("-192") : Decimals(thd, 1)) + "dB";
    };
    std::string text = "THD+N: ";
    text += readoutTexts.left + channel(left);
    text += " | ";
    text += readoutTexts.right + channel(right);
    text += " |   Filter: " + Analysis().filterName;
    return CutText(text, kMaxReadoutLength);
}

void SetReadoutLanguage(char letter)
{
    if (letter == 'D')
        readoutTexts = kGermanReadout;
    else if (letter == 'E')
        readoutTexts = kEnglishReadout;
    else
        return;
    readoutLanguage = letter;
}

char ReadoutLanguage()
{
    return readoutLanguage;
}
