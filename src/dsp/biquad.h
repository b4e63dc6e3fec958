// Second-order IIR sections designed from analog prototypes by the bilinear transform with
// pre-warping, the stereo block filter and the pink-noise shaping cascade.
#pragma once

#include <cstdint>

// y[n] = b0·x[n] + b1·x[n-1] + b2·x[n-2] + a1·y[n-1] + a2·y[n-2]; a1 and a2 are stored with the
// sign that is added.
struct BiquadCoefficients {
    double b0, b1, b2, a1, a2;
};

struct BiquadHistory {
    double x0, x1, x2, y0, y1, y2;
};

// The kinds as the callers pass them (a byte); FilterKind::BandPass converts to uint8_t.
struct FilterKind {
    enum : uint8_t {
        Bypass = 0,
        LowShelf = 1,
        HighShelf = 2,
        Peaking = 3,
        LowPass = 4,
        HighPass = 5,
        BandPass = 6,
        Notch = 7,
        AllPass = 8,
    };
};

inline constexpr int32_t kPinkNoiseSlots = 13;

// The pink-noise cascade: octave-spaced peaking sections closed by one high shelf.
struct PinkNoiseShaper {
    int32_t stageCount = 0;
    uint8_t kind[kPinkNoiseSlots] = {};
    int32_t frequency[kPinkNoiseSlots] = {};
    double q[kPinkNoiseSlots] = {};
    double gainDb[kPinkNoiseSlots] = {};
    BiquadHistory histories[kPinkNoiseSlots] = {};
};

// Stores the rate for the following designs and derives T = 1/rate and T².
void SetFilterSampleRate(int32_t rate);
int32_t FilterSampleRate();

// (fs/π)·tan(π·f/fs) for the current rate.
double PrewarpFrequency(double f);

// Fills the record for kinds 0 to 8 and returns 0; any other kind leaves it unchanged. A design
// at or above half the sample rate is made at the highest whole frequency below it; a design
// that cannot be made (no sample rate, a frequency or Q of zero where the kind needs them)
// gives the Bypass record, so the record never holds NaN or infinity.
int DesignBiquad(uint8_t kind, int32_t frequency, BiquadCoefficients& coefficients, double q, double gainDb);

// Filters `frames` interleaved stereo frames in place, each channel from rest. Outputs of the
// second value of a frame above +1.0 are held at +1.0. Returns 0.
int FilterStereoBlock(const BiquadCoefficients& coefficients, int32_t frames, float* samples);

// The module's shaper (band table, stage count and histories).
PinkNoiseShaper& PinkShaper();

// Loads the default band table, designs the cascade for the current rate into coefficients and
// clears the histories. At most 12 peaking bands are used, so that the closing shelf always has
// a slot (rates of 163842 Hz and above).
void SetupPinkNoiseShaper(BiquadCoefficients coefficients[kPinkNoiseSlots]);

// Passes value through the shaper's stageCount sections in series. Returns 0.
int FilterPinkNoiseSample(const BiquadCoefficients coefficients[kPinkNoiseSlots],
                          BiquadHistory histories[kPinkNoiseSlots], double& value);
