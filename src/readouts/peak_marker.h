// The diagram's peak markers: the highest point of a curve near a place or over the whole shown
// range, and a tone's frequency and level between the bins from the analysis window's shape.
#pragma once

#include <cstdint>

// How the curve's points came about, when they are a spectrum's bins (point i at i bin widths).
struct SpectrumShape {
    bool isSpectrum = false;
    int32_t windowType = 8;
    int32_t fftSize = 4096;
    double dbPerNeper = 8.685889638065036;  // the level scale: dB per unit of natural logarithm
};

struct PeakReading {
    bool valid = false;
    int index = -1;          // the highest point
    double frequency = 0.0;  // Hz; between the bins for a spectrum
    double level = 0.0;      // the curve's unit; the tone's level for a spectrum
};

// The index of the largest finite level in from .. to (clipped to 0 .. count - 1), -1 when none;
// levels at or below floor (an empty entry) do not count.
int HighestPoint(const float* level, int count, int from, int to, float floor = -1.0e6f);

// The point at index, and for a spectrum's local maximum the tone between the bins: the ratio of
// the peak to its larger neighbour is the window's |W(δ)|/|W(1-δ)| for the tone δ bins off,
// solved for δ; the level gains what the window loses at δ. x holds the points' frequencies.
PeakReading ReadPeak(const float* x, const float* level, int count, int index, const SpectrumShape& shape);

// ReadPeak at the highest point of from .. to above -192 (no signal).
PeakReading PeakIn(const float* x, const float* level, int count, int from, int to, const SpectrumShape& shape);
