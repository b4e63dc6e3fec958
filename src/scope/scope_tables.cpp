// The time-base and volts-per-division tables of the oscilloscope.
#include "scope/scope_tables.h"

#include <algorithm>
#include <array>

namespace {

// Turns a step index counted from 1 into a value and a label, for the time base and for the volts
// per division. Each lookup clamps the index before subtracting 1, so none reads outside its
// array: time base 0 gives the X-Y entry and 20 gives 5s. Labels stay Latin-1 bytes in the tables,
// and the QString forms decode them as such.
struct TimeBaseStep {
    const char* label;
    double seconds;
};

// Index 1 .. 17 at positions 0 .. 16.
constexpr std::array<TimeBaseStep, kTimeBaseCount> TimeBases = {{
    {"X-Y", kXYTimeBase},
    {"50\xB5s", 0.00005},
    {"100\xB5s", 0.0001},
    {"200\xB5s", 0.0002},
    {"500\xB5s", 0.0005},
    {"1ms", 0.001},
    {"2ms", 0.002},
    {"5ms", 0.005},
    {"10ms", 0.01},
    {"20ms", 0.02},
    {"50ms", 0.05},
    {"100ms", 0.1},
    {"200ms", 0.2},
    {"500ms", 0.5},
    {"1s", 1.0},
    {"2s", 2.0},
    {"5s", 5.0},
}};

struct VoltsDivStep {
    const char* label;
    float volts;
};

// An entry's place is its index less one, so inserting a step shifts what stored indices mean.
// With fewer entries than kVoltsDivCount this would still compile, leaving null labels at the end.
constexpr std::array<VoltsDivStep, kVoltsDivCount> VoltsDivs = {{
    {"100\xB5V", 0.0001f},
    {"200\xB5V", 0.0002f},
    {"500\xB5V", 0.0005f},
    {"1mV", 0.001f},
    {"2mV", 0.002f},
    {"5mV", 0.005f},
    {"10mV", 0.01f},
    {"20mV", 0.02f},
    {"50mV", 0.05f},
    {"100mV", 0.1f},
    {"200mV", 0.2f},
    {"500mV", 0.5f},
    {"1V", 1.0f},
    {"2V", 2.0f},
}};

}  // namespace

int32_t ClampTimeBaseIndex(int32_t index) { return std::clamp(index, 1, kTimeBaseCount); }
int32_t ClampVoltsDivIndex(int32_t index) { return std::clamp(index, 1, kVoltsDivCount); }

// Index 1 yields the negative X-Y marker, which is no duration.
double TimeBaseSeconds(int32_t index) { return TimeBases[static_cast<std::size_t>(ClampTimeBaseIndex(index) - 1)].seconds; }
const char* TimeBaseLabelLatin1(int32_t index)
{
    return TimeBases[static_cast<std::size_t>(ClampTimeBaseIndex(index) - 1)].label;
}
QString TimeBaseLabel(int32_t index) { return QString::fromLatin1(TimeBaseLabelLatin1(index)); }

float VoltsPerDivision(int32_t index) { return VoltsDivs[static_cast<std::size_t>(ClampVoltsDivIndex(index) - 1)].volts; }
const char* VoltsDivLabelLatin1(int32_t index)
{
    return VoltsDivs[static_cast<std::size_t>(ClampVoltsDivIndex(index) - 1)].label;
}
QString VoltsDivLabel(int32_t index) { return QString::fromLatin1(VoltsDivLabelLatin1(index)); }
