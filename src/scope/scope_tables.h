// The oscilloscope's two step tables: the time base (index 1 is the X-Y mode) and the volts per
// division, each with its label in the Latin-1 character set ("\xB5" is the micro sign).
#pragma once

#include <QString>

#include <cstdint>

inline constexpr int32_t kTimeBaseCount = 17;   // indices 1 .. 17
inline constexpr int32_t kTimeBaseSpinMax = 9;  // the spin button reaches 1 .. 9 only
inline constexpr int32_t kVoltsDivCount = 14;   // indices 1 .. 14
// The time-base value that stands for the X-Y mode.
inline constexpr double kXYTimeBase = -1.0;

// An index of a stored setting brought into its table (the nearest end when outside).
int32_t ClampTimeBaseIndex(int32_t index);
int32_t ClampVoltsDivIndex(int32_t index);

// Seconds per division (-1 for X-Y) and the label as stored, Latin-1 bytes; the index is
// clamped into the table.
double TimeBaseSeconds(int32_t index);
const char* TimeBaseLabelLatin1(int32_t index);
QString TimeBaseLabel(int32_t index);

// Volts per division and its Latin-1 label; the index is clamped into the table.
float VoltsPerDivision(int32_t index);
const char* VoltsDivLabelLatin1(int32_t index);
QString VoltsDivLabel(int32_t index);
