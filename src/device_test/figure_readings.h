// The device test's readings of one recorded block: the block's spectra (the analyzer's
// transform and default window) and each figure read from them by the analysis readouts (band
// level, THD+N, the harmonic breakdown, intermodulation, a tone's level), with the band, the
// weighting and the fundamental each figure's definition asks for. The analysis settings of the
// interface are given back as they were after every reading.
#pragma once

#include "analysis/imd.h"
#include "device_test/device_test_io.h"

#include <optional>
#include <vector>

struct BlockSpectra {
    int32_t rate = 0;
    std::vector<float> left, right;        // N/2 magnitudes
    std::vector<float> rawLeft, rawRight;  // the N frames transformed
};

// The last N frames of the block (after its lead-in), transformed; false when the block is short.
bool MakeBlockSpectra(const CapturedBlock& block, int32_t rate, int32_t n, BlockSpectra& spectra);

// The in-band level (20 Hz .. 20 kHz), unweighted or A-weighted, dB of full scale; empty when the
// band holds nothing.
std::optional<double> BandNoiseLevel(const std::vector<float>& spectrum, int32_t rate, bool aWeighted);
// THD+N of the tone at f (its fundamental fixed there), in band, dB relative to the signal;
// empty when the tone is not there (below minToneDb) or the window's leakage decides it.
std::optional<double> ThdnAt(const std::vector<float>& spectrum, int32_t rate, double f, bool aWeighted,
                             double minToneDb);
// THD (harmonics 2 .. 9 inside the band) of the tone at f, dB relative to it.
std::optional<double> ThdAt(const std::vector<float>& spectrum, int32_t rate, double f, double minToneDb);
ImdResult ImdOf(const std::vector<float>& spectrum, int32_t rate, ImdStandard standard, double f1, double f2);
// The level of the tone at f, dB of full scale.
double ToneLevelAt(const std::vector<float>& spectrum, int32_t rate, double f);
// Right against left at f from the raw frames, degrees -180 .. 180.
double PhaseAt(const BlockSpectra& spectra, double f);
