// Small numeric helpers shared by the measurements.
#pragma once

#include <cmath>

inline double Log10(double x)
{
    return std::log(x) / std::log(10.0);
}

inline double Pow10(double x)
{
    return std::pow(10.0, x);
}
