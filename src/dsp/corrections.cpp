// The two program-wide correction curves.
#include "dsp/corrections.h"

ResponseCurve inputCorrection;
ResponseCurve outputCorrection;
