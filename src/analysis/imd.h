// Intermodulation of two tones read from a magnitude spectrum, and the level of one tone: each
// tone's and product's power is the sum over its window's main lobe, as the harmonic breakdown
// takes it.
#pragma once

// SMPTE / DIN: a low tone f1 modulating a high tone f2 (60 Hz and 7 kHz at 4 : 1); the products
// are the side bands f2 ± n·f1 (n = 1, 2, 3), relative to the high tone.
// CCIF (difference frequency): two high tones of equal amplitude (19 and 20 kHz); the products
// are the second-order difference f2 − f1 and the third-order 2·f1 − f2 and 2·f2 − f1, relative
// to the sum of the two tones' amplitudes (the peak of the pair).
enum class ImdStandard { Smpte, Ccif };

struct ImdResult {
    bool valid = false;    // both tones found above the spectrum's floor and a product in band
    double db = -192.0;    // the products' rms sum relative to the reference, dB
    double percent = 0.0;
    int products = 0;      // products counted (inside the band and below half the rate)
};

// spectrum: N/2 linear magnitudes with the sample rate, FFT size and window of Analysis()
// (thdn.h). Products outside Analysis()'s band (lowFrequency .. highFrequency), above half the
// rate or within a lobe of a tone are not counted. No weighting enters.
ImdResult ComputeImd(const float* spectrum, ImdStandard standard, double f1, double f2);

// The level of the tone at f in dB of full scale (a full-scale sine reads 0 dB, as the band
// level reads it): the power of its main lobe around the bin nearest f. -192 when the lobe holds
// nothing or f lies outside the spectrum.
double ToneLevelDb(const float* spectrum, double f);
