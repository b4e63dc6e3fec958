// The level calibration's values: full-scale voltages and the input volume they were made at.
#pragma once

#include <cstdint>

struct TCalibrationValues {
    float InputFullScaleMv = 497.0f;   // millivolts of a full-scale input sample
    float OutputFullScaleMv = 123.0f;  // millivolts of a full-scale output sample
    int32_t InLev4Cal = -1;            // input volume in percent at calibration; -1 none
};
