// Section ANALYSE of the configuration file: the analysis settings read when the analysis dialog
// is created and written each time it closes and when it is destroyed.
#pragma once

#include <cstddef>
#include <string>

// The analysis dialog's read buffer.
constexpr std::size_t AnalysisReadBuffer = 200;

// Reads THDMESS, NOISEMESS, FUNDAUTO, FUNDAMENTAL, FVON, FBIS, FUNDLOW and FILTER into
// Analysis() and selects the weighting by the stored name; HARMONICS (the harmonic breakdown
// beside the THD+N readout, FALSE when missing) too.
void LoadAnalysisSettings(const std::string& file);
// Writes the eight keys in that order, in one replacement of the file, and then HARMONICS when
// the breakdown is on or the section holds the key already: a configuration of a user who never
// switched it on stays as it was.
void SaveAnalysisSettings(const std::string& file);
