// Draws a log sweep's result into the sweep's diagram: the response (level on the left scale,
// phase or the left channel's level on the right, as the stepped sweep draws them), the impulse
// response over time, H2 and H3 over frequency, or the level with its noise floor below it.
#pragma once

#include "sweep/log_sweep.h"
#include "sweep/sweep_interfaces.h"

#include <functional>

enum class LogSweepDisplay { Response = 0, Impulse = 1, Harmonics = 2, NoiseFloor = 3 };

struct LogSweepDrawing {
    LogSweepDisplay display = LogSweepDisplay::Response;
    QString comment;
    float levelMin = -45.0f, levelMax = 5.0f;   // the response's level scale
    float phaseMin = -90.0f, phaseMax = 90.0f;  // its phase scale (reference mode)
    bool showPhase = true;                      // reference mode: the phase as curve 2
    bool german = false;
    // Switches the diagram's x axis between logarithmic (frequency) and linear (time).
    std::function<void(bool logarithmic)> setLogX;
};

// The number of points drawn; 0 when the result holds nothing to draw.
int DrawLogSweep(const LogSweepResult& result, const LogSweepDrawing& how, SweepDiagram& diagram);
