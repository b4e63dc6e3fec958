// The diagram's text export: one line per point inside the x range, the x value and the shown
// curves, every number fixed-point with 2 decimals, columns joined by the options' separator.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The separator as written: the two characters "\t" become a TAB, "\n" becomes CR LF, any other
// text (the default is ",") stands as it is.
std::string TextSeparator(std::string_view setting);

// A number as the export writes it: 2 decimals, "." whatever the locale, a leading "-" when
// negative, no padding.
std::string FormatTextNumber(float value);

// The columns of one export. Every span holds at least pointCount entries.
struct DiagramTextColumns {
    std::span<const float> x, curve1, curve2, curve3;
    int pointCount = 0;
    int xMin = 0, xMax = 0;     // rows whose x lies in xMin .. xMax (inclusive) are written
    bool showCurve1 = true;
    bool showCurve2 = false;
    bool showCurve3 = false;    // a peak hold or a difference mode is active
};

// All rows, each ended by CR LF; no header line. separator is the options' setting (not yet
// translated by TextSeparator).
std::string FormatDiagramTextRows(const DiagramTextColumns& columns, std::string_view separator);

// Writes content to fileName, replacing an existing file. 0 on success, else the system's code
// of the first failure (opening, writing or closing).
int WriteDiagramTextFile(const std::string& fileName, std::string_view content);

// The result when the diagram holds no point arrays.
constexpr int kNoPointArrays = 1000;
