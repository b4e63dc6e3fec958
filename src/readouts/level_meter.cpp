// Peak, RMS, peak hold and clip of the input channels.
#include "readouts/level_meter.h"

#include <algorithm>
#include <cmath>

double MeterDb(double x)
{
    return x > 0.0 && std::isfinite(x) ? std::max(kMeterFloorDb, 20.0 * std::log10(x)) : kMeterFloorDb;
}

void LevelMeterEngine::Feed(const float* samples, int32_t sampleCount, int32_t overloads, uint32_t nowMs)
{
    const int32_t frames = samples ? sampleCount / 2 : 0;
    if (frames <= 0)
        return;
    double peak[2] = {0.0, 0.0}, sum[2] = {0.0, 0.0};
    for (int32_t i = 0; i < frames; ++i) {
        // Element 1 of a pair is the left channel, element 0 the right.
        const double l = samples[2 * i + 1], r = samples[2 * i];
        sum[0] += l * l;
        sum[1] += r * r;
        peak[0] = std::max(peak[0], std::fabs(l));
        peak[1] = std::max(peak[1], std::fabs(r));
    }
    bool anyNearFullScale = false;
    for (double p : peak)
        anyNearFullScale = anyNearFullScale || p >= kClipPeak;
    for (int c = 0; c < 2; ++c) {
        Channel& ch = channels_[c];
        ch.peak = std::isfinite(peak[c]) ? peak[c] : 0.0;
        ch.rms = std::sqrt(sum[c] / frames);
        if (!std::isfinite(ch.rms))
            ch.rms = 0.0;
        // A hold older than two seconds falls back to the block's peak.
        if (ch.peak >= ch.hold || nowMs - ch.holdSinceMs >= kHoldMs) {
            ch.hold = ch.peak;
            ch.holdSinceMs = nowMs;
        }
        // Overloads the DC compensation moved away from full scale on both channels are still
        // overloads: then both are marked.
        if (overloads > 0 && (ch.peak >= kClipPeak || !anyNearFullScale))
            ch.clipped = true;
    }
    lastFeedMs_ = nowMs;
    fed_ = true;
}

MeterReading LevelMeterEngine::Reading(int channel, uint32_t nowMs) const
{
    MeterReading r;
    if (channel < 0 || channel > 1 || !fed_)
        return r;
    const Channel& ch = channels_[channel];
    r.peakDb = MeterDb(ch.peak);
    r.rmsDb = MeterDb(std::sqrt(2.0) * ch.rms);
    r.holdDb = nowMs - ch.holdSinceMs >= kHoldMs ? r.peakDb : MeterDb(ch.hold);
    r.clipped = ch.clipped;
    return r;
}

uint32_t LevelMeterEngine::NextHoldChangeMs() const
{
    uint32_t next = 0;
    for (const Channel& ch : channels_)
        if (ch.hold > ch.peak) {
            const uint32_t at = ch.holdSinceMs + kHoldMs;
            if (next == 0 || static_cast<int32_t>(at - next) < 0)
                next = at;
        }
    return next;
}

void LevelMeterEngine::ClearClip()
{
    for (Channel& ch : channels_)
        ch.clipped = false;
}

void LevelMeterEngine::Reset()
{
    *this = LevelMeterEngine();
}
