// The oscilloscope's persisted settings, one record held by the main window.
#pragma once

#include <cstdint>

struct TScopeSettings {
    uint16_t ScopeRate = 44100;
    int32_t ScopeWindowHeight = -1, ScopeWindowWidth = -1, ScopeWindowLeft = -1, ScopeWindowTop = -1;
    int32_t ScopeBlockFrames = 1024;
    int32_t VoltsDivIndex1 = 10, VoltsDivIndex2 = 10;
    int32_t TimeBaseIndex = 5;
    float Position1 = 0.0f, Position2 = 0.0f;
    bool TriggerRising = true;
    bool TriggerOnCh1 = true;
    bool Ground1 = false, Ground2 = false;
};
