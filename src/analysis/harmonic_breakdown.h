// The harmonic breakdown of a magnitude spectrum: the levels of the harmonics H2 .. H9 relative
// to the fundamental, THD (harmonics only), THD+N and the noise level, found at the harmonic bins
// of the fundamental. A harmonic above half the sample rate is not counted (its folded image is
// left to the noise).
#pragma once

#include <array>
#include <string>

struct HarmonicBreakdown {
    bool valid = false;           // a fundamental was found
    double fundamentalHz = 0.0;   // Hz
    double fundamentalDb = -192;  // the fundamental's level, dB of full scale (rms)
    // harmonicDb[n - 2] for Hn, dB relative to the fundamental; counted[n - 2] false when Hn
    // lies above half the sample rate (its level is then -192 and it enters no sum).
    std::array<double, 8> harmonicDb{};
    std::array<bool, 8> counted{};
    double thdDb = -192, thdPercent = 0.0;    // harmonics only, relative to the fundamental
    double thdnDb = -192, thdnPercent = 0.0;  // all in-band power but the fundamental's
    double noiseDb = -192;  // in-band power outside the fundamental and harmonics, rel. to it
};

// spectrum: N/2 linear magnitudes in the FFT's scaling as the analysis readouts take them, with
// the sample rate, FFT size, band and fundamental settings of Analysis() (thdn.h).
// Each tone's power is summed over its main lobe, whose width follows the window table the
// spectrum was made with (dsp/fft.h); every bin passes the weighting as in the THD+N readout.
// Harmonics beyond the band's upper edge are not counted either. THD+N and the noise take the
// in-band bins outside the readout's ±12-bin notch (so the fundamental's side lobes stay out).
// A full-scale sine is 0 dB. Analysis() is not changed (the manual fundamental stays).
HarmonicBreakdown ComputeHarmonicBreakdown(const float* spectrum);

// One line for the readout beside THD+N ('D' or 'E'), e.g. "H2 -60.0 H3 -70.1 ... THD -59.6 dB".
std::string FormatHarmonicReadout(const HarmonicBreakdown& breakdown, char language);
