// The frequency sweep's settings and run state, one instance owned by the main window.
#pragma once

#include "sweep/log_sweep_settings.h"

#include <cstdint>
#include <string>

struct TSweepSettings {
    bool monoWithReference = true;
    bool startRequested = false;
    bool stopRequested = false;
    bool running = false;
    bool linearSteps = false;
    bool measurePhase = false;
    int32_t startSineMs = 100;
    int32_t blockFrames = 8000;
    int32_t steps = 50;
    int32_t stepIndex = 0;
    float currentFrequency = 0.0f;
    int32_t fromHz = 20;
    int32_t toHz = 28000;
    std::string comment = "remark:";  // at most 120 characters
    float phaseMin = -90.0f;
    float phaseMax = 90.0f;
    float digitalLevel = 0.0f;  // dB; -100 means off
    float levelMax = 5.0f;
    float levelMin = -45.0f;
    TLogSweepSettings logSweep;  // the log sweep beside the stepped one
};
