// The log sweep's keys in section WOB.
#include "sweep/log_sweep_settings.h"

#include "platform/profile_values.h"

#include <algorithm>
#include <cmath>

namespace {

// Loads and stores the log sweep's choices in one profile section. Reading fills the caller's
// record key by key and then passes it whole through the limiter, while writing stores the record
// just as it is given.
constexpr const char* kSection = "WOB";
constexpr std::size_t kBuffer = 256;

}  // namespace

TLogSweepSettings LimitedLogSweepSettings(TLogSweepSettings s)
{
    // A NaN would pass through clamp unchanged, so it is tested first: NaN or infinity gives 2,
    // 0.2 gives 0.5 and 30 gives 20.
    s.seconds = std::isfinite(s.seconds) ? std::clamp(s.seconds, 0.5f, 20.0f) : 2.0f;
    s.averages = std::clamp(s.averages, 1, 64);
    // A value off the list, such as 10, turns smoothing off instead of moving to the nearest
    // choice.
    if (s.smoothing != 0 && s.smoothing != 48 && s.smoothing != 24 && s.smoothing != 12 && s.smoothing != 6 &&
        s.smoothing != 3)
        s.smoothing = 0;
    if (s.display < 0 || s.display > 3)
        s.display = 0;
    return s;
}

void ReadLogSweepSettings(const std::string& file, TLogSweepSettings& s)
{
    const ProfileReader r(file, kSection, kBuffer);
    s.chosen = r.Flag("LOGSWEEP", "FALSE");
    s.seconds = r.SingleOr("LOGLENGTH", "2", 2.0f);
    s.averages = r.IntegerOr("LOGAVERAGES", "1", 1);
    s.smoothing = r.IntegerOr("LOGSMOOTHING", "0", 0);
    s.display = r.IntegerOr("LOGSHOW", "0", 0);
    s.noiseFloor = r.Flag("LOGNOISE", "FALSE");
    s = LimitedLogSweepSettings(s);
}

void WriteLogSweepSettings(const std::string& file, const TLogSweepSettings& s)
{
    const ProfileWriter w(file, kSection);
    w.Flag("LOGSWEEP", s.chosen);
    w.Decimal("LOGLENGTH", s.seconds, 1);
    w.Integer("LOGAVERAGES", s.averages);
    w.Integer("LOGSMOOTHING", s.smoothing);
    w.Integer("LOGSHOW", s.display);
    w.Flag("LOGNOISE", s.noiseFloor);
}
