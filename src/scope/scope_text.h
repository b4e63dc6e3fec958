// The oscilloscope's text export: one line per stored point, time in milliseconds and both
// channels in millivolts, fixed-point with 3 decimals, columns joined by the diagram's separator.
#pragma once

#include <span>
#include <string>
#include <string_view>

// A number with 3 decimals, "." whatever the locale, no padding; a value that rounds to zero is
// written "0.000" without a sign.
std::string ScopeFixed3(double value);

// The stored traces (values in divisions, x in seconds) and the scale context of the last point.
struct ScopeTextColumns {
    std::span<const float> x, trace1, trace2;  // of equal length
    float voltsDiv1 = 0.0f, voltsDiv2 = 0.0f;  // volts per division
    float position1 = 0.0f, position2 = 0.0f;  // divisions above the bottom edge
};

// All lines, each ended by CR LF; no header. separator is the setting, translated as the
// diagram's export does (TextSeparator: "\t" a TAB, "\n" CR LF). The file is written with
// WriteDiagramTextFile.
std::string FormatScopeTextRows(const ScopeTextColumns& columns, std::string_view separator);
