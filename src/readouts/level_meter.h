// The live level meters' engine: peak and RMS of each input channel per captured block, a peak
// hold that falls back after two seconds and a clip mark that stays until cleared. Time comes
// from the caller (milliseconds of a steady clock), so the engine is tested without waiting.
#pragma once

#include <cstdint>

// The level no signal reads.
inline constexpr double kMeterFloorDb = -192.0;

struct MeterReading {
    double peakDb = kMeterFloorDb;  // largest |sample| of the last block, dB of full scale
    // RMS of the last block in dB of full scale with a full-scale sine at 0 dB (the spectrum's
    // level convention): 20·log10(√2·rms).
    double rmsDb = kMeterFloorDb;
    double holdDb = kMeterFloorDb;  // the largest peak of the last two seconds
    bool clipped = false;           // a sample reached the converter's end since the last clear
};

class LevelMeterEngine {
public:
    static constexpr uint32_t kHoldMs = 2000;
    // A channel counts as clipped when the block had overloads and its peak lies this close
    // to full scale (the DC compensation may have moved the overloaded sample a little).
    static constexpr double kClipPeak = 0.98;

    // One converted block: sampleCount floats, pairs in the program's order (first element the
    // right channel, second the left); overloads as the conversion counted them.
    void Feed(const float* samples, int32_t sampleCount, int32_t overloads, uint32_t nowMs);
    // channel 0 left, 1 right, as it reads at nowMs.
    MeterReading Reading(int channel, uint32_t nowMs) const;
    // When the hold of either channel falls back next (0: no hold pending).
    uint32_t NextHoldChangeMs() const;
    void ClearClip();
    void Reset();
    uint32_t LastFeedMs() const { return lastFeedMs_; }
    bool EverFed() const { return fed_; }

private:
    struct Channel {
        double peak = 0.0, rms = 0.0;
        double hold = 0.0;
        uint32_t holdSinceMs = 0;
        bool clipped = false;
    };
    Channel channels_[2];
    uint32_t lastFeedMs_ = 0;
    bool fed_ = false;
};

// 20·log10(x) for x > 0, kMeterFloorDb otherwise.
double MeterDb(double x);
