// The figures of the standard device test and their records: each figure per channel, with the
// response's corner points, the curves of THD+N over level and frequency, intermodulation,
// crosstalk per direction and frequency, balance and phase.
#pragma once

#include "device_test/response_source.h"

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

// A figure of both channels; an empty side was not measured (no signal, no fundamental).
struct ChannelFigure {
    std::optional<double> left, right;
};

// One point of a curve over level or frequency.
struct FigureCurvePoint {
    double x = 0.0;
    ChannelFigure value;
};

// The response of one channel relative to its level at 1 kHz: where it has fallen by 0.5 dB and
// by 3 dB below and above 1 kHz (empty: not within the measured range) and the ripple, the span
// of its level between the two -0.5 dB points (or the ends of the range).
struct ResponseCorners {
    std::optional<double> low3, high3, low05, high05;
    double ripple = 0.0;
};

struct ResponseFigures {
    std::vector<ResponsePoint> points;  // absolute levels, dB of full scale
    double referenceHz = 1000.0;        // the point the relative levels start from
    ResponseCorners left, right;
};

struct CrosstalkFigure {
    double frequency = 0.0;
    // dB of the undriven channel's level below the driven one's (negative; empty: not measured).
    std::optional<double> leftToRight, rightToLeft;
};

struct ImdFigure {
    double first = 0.0, second = 0.0, ratio = 1.0;  // the pair played
    ChannelFigure db;
};

struct DeviceTestFigures {
    bool response = false, noise = false, dynamicRange = false, thd = false, curves = false, imd = false,
         crosstalk = false, balance = false;  // which were measured
    ResponseFigures responseFigures;
    ChannelFigure noiseLevel, noiseLevelA;  // dB of full scale (a full-scale sine reads 0 dB)
    ChannelFigure dynamicRangeDb;           // dB
    ChannelFigure thdn, thdDb;              // dB relative to the signal
    std::vector<FigureCurvePoint> thdnOverLevel;      // x: level played, dB of full scale
    std::vector<FigureCurvePoint> thdnOverFrequency;  // x: Hz
    ImdFigure imdSmpte, imdCcif;
    std::vector<CrosstalkFigure> crosstalkFigures;
    std::optional<double> balanceDb;     // right minus left at 1 kHz, dB
    std::optional<double> phaseDegrees;  // right against left at 1 kHz, -180 .. 180
    int32_t overloads = 0;               // blocks that clipped on the input
};

// The corner points and ripple of one channel's levels over rising frequencies, relative to the
// point nearest referenceHz; the crossings are interpolated over the logarithm of frequency.
ResponseCorners ResponseCornersOf(const std::vector<double>& frequencies, const std::vector<double>& levels,
                                  double referenceHz);

// The intervals between neighbouring frequencies (rising) that hold a corner point of any of
// the given channels' corners, each interval once, in rising order.
std::vector<std::pair<double, double>> CornerIntervals(const std::vector<double>& frequencies,
                                                       std::initializer_list<const ResponseCorners*> corners);

// A ratio in dB as percent (-192 dB and below: 0).
double DbToPercent(double db);
