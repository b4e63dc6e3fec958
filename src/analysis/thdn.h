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
    // The window the spectra were made with (0..8), set with the two above; the band level takes
    // its power gain and the DC's lobe, THD+N its leakage. The default window is the analyzer's.
    int32_t analysisWindowType = 8;
    std::string filterName = "none";      // shown in the readouts, at most 255 characters
    int32_t lowFrequency = 100;           // Hz, lower edge of the band (inclusive)
    int32_t highFrequency = 20000;        // Hz, upper edge of the band (inclusive)
    double fundamentalThreshold = 0.01;   // linear amplitude a fundamental bin must exceed
    double binWidth = 0.0;                // Hz, analysisSampleRate / analysisFftSize
    double fundamental = 1234.0;          // Hz, the manual value or the last one found
    // Left by the last THD+N computation: its residual lay less than 10 dB above what the window
    // leaks of the fundamental past the notch, so the value is the window's, not the signal's.
    bool thdnLimitedByLeakage = false;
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
// tie), 0 when there is none. Bins of the DC's main lobe (0 .. WindowLobeBins of the window)
// are not searched: an offset is no fundamental.
double FindFundamental(const float* spectrum);

// THD+N in dB: the weighted in-band power outside the ±12-bin notch around the fundamental,
// relative to the weighted power of all bins; without a fundamental the absolute in-band level.
// The DC's main lobe enters neither sum. In automatic mode the fundamental found here (to whole
// Hz) replaces fundamental; thdnLimitedByLeakage tells whether the window's leakage past the
// notch decides the value. factor turns a natural logarithm into dB (20/ln 10). -192 when a sum
// is 0 or cannot be formed.
double ComputeThdN(const float* spectrum, double factor);

// The weighted in-band power in dB, plus BandLevelOffsetDb() and offsetDb; -192 when it is 0 or
// cannot be formed. The DC's main lobe is not part of the band.
double ComputeBandLevel(const float* spectrum, double offsetDb, double factor);

// The constant that brings the summed bin powers of a spectrum made with window windowType to
// the signal's level: 8.17 dB for the default window (Rife-Vinc3), and for every other window
// 8.17 dB plus the default window's power gain over its own, so that each reads the same level.
double BandLevelOffsetDb(int32_t windowType);

// The first bin above the DC's main lobe for the window of the current spectra.
int32_t FirstBinAboveDc();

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
