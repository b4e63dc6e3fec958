// Level and THD+N of magnitude spectra: the analysis settings, the weighting curves chosen by
// name, the fundamental search, the two computations and the readout texts of the status line.
#pragma once

#include "dsp/response_curve.h"

#include <cstdint>
#include <string>

// The one instance of the program run (Analysis()). The spectrum engine sets analysisSampleRate
// and analysisFftSize before it asks for a readout; a spectrum is N/2 linear magnitudes in the
// FFT's scaling, bin i at i·binWidth.
struct AnalysisSettings {
    bool thdMeasurementOn = false;    // THD+N readout on
    bool levelMeasurementOn = false;  // level readout on
    bool fundamentalAuto = true;      // find the fundamental in each spectrum
    double analysisSampleRate = 44100.0;  // Hz
    int32_t analysisFftSize = 4096;       // N
    std::string filterName = "none";      // shown in the readouts, at most 255 characters
    int32_t lowFrequency = 100;           // Hz, lower edge of the band (inclusive)
    int32_t highFrequency = 20000;        // Hz, upper edge of the band (inclusive)
    double fundamentalThreshold = 0.01;   // linear amplitude a fundamental bin must exceed
    double binWidth = 0.0;                // Hz, analysisSampleRate / analysisFftSize
    double fundamental = 1234.0;          // Hz, the manual value or the last one found
    ResponseCurve weightingCurve;         // applied (added) when active
    // The harmonic breakdown (harmonic_breakdown.h) shown after the THD+N readout; off keeps
    // that readout as it always was.
    bool harmonicBreakdownOn = false;
};

// Starts with the "none" table loaded and active.
AnalysisSettings& Analysis();

// The weighting of that name: a built-in table is loaded and made active, "none" is loaded and
// left inactive, any other name ("USER") keeps the current points and makes them active. The
// name becomes filterName.
void SelectWeighting(const std::string& name);

// Frequency of the strongest bin above fundamentalThreshold (raw magnitudes, the lower bin on a
// tie), 0 when there is none or it is bin 0.
double FindFundamental(const float* spectrum);

// THD+N in dB: the weighted in-band power outside the ±12-bin notch around the fundamental,
// relative to the weighted power of all bins; without a fundamental the absolute in-band level.
// In automatic mode the fundamental found here (to whole Hz) replaces fundamental. factor turns
// a natural logarithm into dB (20/ln 10). -192 when a sum is 0 or cannot be formed.
double ComputeThdN(const float* spectrum, double factor);

// The weighted in-band power in dB, plus 8.17 dB and offsetDb; -192 when it is 0 or cannot be
// formed.
double ComputeBandLevel(const float* spectrum, double offsetDb, double factor);

// 20/ln 10, the factor every caller passes.
inline constexpr double kLnToDb = 8.685889638065036;

// A bin's magnitude at f through the weighting curve when it is active (as both computations
// weight it), the magnitude itself when it is not.
double WeightedBinMagnitude(float magnitude, double f);

// "Level: " with both channels' band levels (two decimals, unitText right after the number) and
// the filter name; at most 255 characters.
std::string FormatLevelReadout(const float* left, const float* right, const std::string& unitText,
                               double offsetDb);
// "THD+N: " with both channels' fundamental and THD+N, or the no-fundamental text, and the
// filter name; at most 255 characters. The unit text and offset of the level readout do not
// enter it.
std::string FormatThdReadout(const float* left, const float* right);

// 'D' German or 'E' English channel labels and no-fundamental text; other letters change
// nothing. They start out German.
void SetReadoutLanguage(char letter);
// The letter of the readouts' language now ('D' or 'E').
char ReadoutLanguage();
