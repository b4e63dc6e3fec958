// Reader and writer of section ANALYSE.
#include "analysis/analysis_settings_file.h"

#include "analysis/thdn.h"
#include "platform/profile.h"
#include "platform/profile_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr const char* kSection = "ANALYSE";
constexpr const char* kHarmonicsKey = "HARMONICS";

// A stored integer as its magnitude; fallback when it does not parse or is 0. The magnitude of
// the most negative integer does not fit: it is taken as the largest one.
int32_t Magnitude(const ProfileReader& r, const char* key, const char* defaultValue, int32_t fallback)
{
    const std::optional<int32_t> v = r.Integer(key, defaultValue);
    if (!v || *v == 0)
        return fallback;
    const int64_t m = std::llabs(int64_t{*v});
    return static_cast<int32_t>(std::min<int64_t>(m, std::numeric_limits<int32_t>::max()));
}

// The fundamental to whole Hz (halves to even) as the integer the key holds.
int64_t WholeHertz(double f)
{
    if (!std::isfinite(f))
        return 0;
    const double limit = std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(std::nearbyint(std::clamp(f, -limit, limit)));
}

}  // namespace

void LoadAnalysisSettings(const std::string& file)
{
    AnalysisSettings& s = Analysis();
    const ProfileReader r(file, kSection, AnalysisReadBuffer);
    s.thdMeasurementOn = r.Flag("THDMESS", "FALSE");
    s.levelMeasurementOn = r.Flag("NOISEMESS", "FALSE");
    s.fundamentalAuto = r.Flag("FUNDAUTO", "TRUE");
    s.fundamental = Magnitude(r, "FUNDAMENTAL", "1000", 1000);
    s.lowFrequency = Magnitude(r, "FVON", "100", 100);
    s.highFrequency = Magnitude(r, "FBIS", "20000", 20000);
    // A threshold is a positive amplitude: a negative one would make every bin count, and the
    // dialog could not show it in dB.
    const std::optional<double> threshold = r.Decimal("FUNDLOW", "0.001");
    s.fundamentalThreshold = threshold && *threshold > 0.0 ? *threshold : 0.001;
    SelectWeighting(r.Text("FILTER", "none"));
    s.harmonicBreakdownOn = r.Flag(kHarmonicsKey, "FALSE");
}

void SaveAnalysisSettings(const std::string& file)
{
    const AnalysisSettings& s = Analysis();
    ProfileWriteBatch batch(file);
    const ProfileWriter w(file, kSection);
    w.Flag("THDMESS", s.thdMeasurementOn);
    w.Flag("NOISEMESS", s.levelMeasurementOn);
    w.Flag("FUNDAUTO", s.fundamentalAuto);
    w.Integer("FUNDAMENTAL", WholeHertz(s.fundamental));
    w.Integer("FVON", s.lowFrequency);
    w.Integer("FBIS", s.highFrequency);
    w.Decimal("FUNDLOW", s.fundamentalThreshold, 7);
    w.Text("FILTER", s.filterName);
    if (s.harmonicBreakdownOn || !ProfileReader(file, kSection, AnalysisReadBuffer).Text(kHarmonicsKey, "").empty())
        w.Flag(kHarmonicsKey, s.harmonicBreakdownOn);
}
