// The THD+N readout with the harmonic breakdown of both channels beside it.
#include "analysis/thd_status_line.h"

#include "analysis/harmonic_breakdown.h"
#include "analysis/thdn.h"

std::string FormatThdStatusLine(const float* left, const float* right)
{
    std::string text = FormatThdReadout(left, right);
    if (!Analysis().harmonicBreakdownOn)
        return text;
    const char language = ReadoutLanguage();
    const bool german = language == 'D';
    // The channel labels of the THD+N readout, so each breakdown stands under its channel's name.
    text += " || ";
    text += german ? " LI " : " le ";
    text += FormatHarmonicReadout(ComputeHarmonicBreakdown(left), language);
    text += " | ";
    text += german ? " RE " : " ri ";
    text += FormatHarmonicReadout(ComputeHarmonicBreakdown(right), language);
    return text;
}
