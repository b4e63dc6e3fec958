// Section ANALYSE of the configuration file: the analysis settings read when the analysis dialog
// is created and written each time it closes and when it is destroyed.
#pragma once

#include <cstddef>
#include <string>

// The analysis dialog's read buffer.
constexpr std::size_t AnalysisReadBuffer = 200;

// Reads THDMESS, NOISEMESS, FUNDAUTO, FUNDAMENTAL, FVON, FBIS, FUNDLOW and FILTER into
// Analysis() and selects the weighting by the stored name.
void LoadAnalysisSettings(const std::string& file);
// Writes the eight keys in that order, in one replacement of the file.
void SaveAnalysisSettings(const std::string& file);
