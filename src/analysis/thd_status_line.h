// The status line of the THD+N readout: the readout, and when the analysis dialog's option asks
// for it the harmonic breakdown of both channels beside it.
#pragma once

#include <string>

// FormatThdReadout(left, right) as it stands while harmonicBreakdownOn is off; with it on, " || "
// and each channel's label and FormatHarmonicReadout follow, in the readouts' language.
std::string FormatThdStatusLine(const float* left, const float* right);
