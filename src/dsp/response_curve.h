// Response curves: a gain in dB over frequency given by points and interpolated by a monotone
// piecewise cubic (Fritsch-Butland / PCHIP tangents) over log frequency; the correction-file reader,
// the built-in weighting tables and the log frequency steps.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CurvePoint {
    double frequency = 0.0;
    double gainDb = 0.0;
    // Where the point lies on the interpolation axis: ln(frequency), or the frequency itself on a
    // curve with a point at or below 0 Hz.
    double position = 0.0;
    // The curve's slope at the point, dB per unit of position.
    double slope = 0.0;
};

struct ResponseCurve {
    int32_t pointCount = 0;
    std::string fileName;
    bool active = false;
    // True when every point lies above 0 Hz and the curve is interpolated over ln(frequency).
    bool logAxis = true;
    std::vector<CurvePoint> points;
};

// One (frequency, gain) pair of a table.
struct CurveTablePoint {
    double frequency;
    double gainDb;
};

// The reader's warnings go to this receiver (the window code shows them as warning boxes). With
// none installed they are dropped.
using CurveWarningReceiver = std::function<void(const std::string& text)>;
void SetCurveWarningReceiver(CurveWarningReceiver receiver);

// 'D' German or 'E' English texts for the reader's messages; other letters change nothing. The
// texts start out German.
void SetCurveFileLanguage(char letter);

// The reader's message texts in the current language.
struct CurveFileTexts {
    std::string createFailure;
    std::string lineError;  // followed by inLine and the number of the first bad line
    std::string inLine;
    std::string noLines;
    std::string readFailure;  // followed by ": " and the path
};
const CurveFileTexts& CurrentCurveFileTexts();

// Reads a correction file (one "frequency gain" pair per line). On success the curve holds the
// points, fileName = path and active is false. A missing file is created holding "1000 0".
bool LoadCurveFile(ResponseCurve& curve, const std::string& path);

// Replaces the points by the table, clears fileName and active, prepares the interpolation.
void LoadCurvePoints(ResponseCurve& curve, const CurveTablePoint* table, int32_t count);

void ClearCurve(ResponseCurve& curve);

// The curve's gain at frequency (0 for an empty curve; the gain of the only point of a one-point
// curve). Between two points the value stays within their two gains; beyond the ends the curve
// goes on as a straight line (over ln f) with its end slope; at or below 0 Hz on a log-axis curve
// (the DC bin) the first point's gain stands.
double EvaluateCurve(const ResponseCurve& curve, double frequency);

// value − sign·EvaluateCurve(curve, frequency) when the curve has points and is active, else value.
double ApplyResponseCurve(const ResponseCurve& curve, int32_t sign, double frequency, double value);

// from·(to/from)^(index/steps); 333 when steps is 0 or from or to is not positive.
float LogStepFrequency(int32_t from, int32_t to, int32_t steps, int32_t index);

// The built-in weighting and de-emphasis tables, in the order of the analysis dialog's list.
struct WeightingTable {
    const char* name;
    std::span<const CurveTablePoint> points;
};
std::span<const WeightingTable> BuiltInWeightings();
// The table of that exact (case-sensitive) name, or nullptr.
const WeightingTable* FindWeighting(std::string_view name);

// Checks one line of a correction file; on success stores the two numbers.
bool ParseCurveLine(std::string_view line, double& frequency, double& gainDb);
