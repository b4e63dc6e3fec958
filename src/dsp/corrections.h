// The two program-wide correction curves: the input correction is taken off every measured
// level, the output correction evens out the generator. Both are empty and inactive at start.
#pragma once

#include "dsp/response_curve.h"

extern ResponseCurve inputCorrection;
extern ResponseCurve outputCorrection;
