// Lines of the oscilloscope's text export (the separator and the file write are the diagram's).
#include "scope/scope_text.h"

#include "diagram/diagram_output_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

// Builds the export text from the stored traces, one row per point, with each number written
// through this one formatter; numbers that are not finite come out as "0.000".
std::string ScopeFixed3(double value)
{
    if (!std::isfinite(value))
        value = 0.0;
    // The largest double needs 309 digits before the point, so 400 characters hold it with sign
    // and decimals.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (ec != std::errc())
        return "0.000";
    std::string text(buffer, end);
    if (text == "-0.000")
        text.erase(0, 1);
    return text;
}

std::string FormatScopeTextRows(const ScopeTextColumns& c, std::string_view separator)
{
    const std::string sep = TextSeparator(separator);
    const size_t n = std::min({c.x.size(), c.trace1.size(), c.trace2.size()});
    std::string out;
    out.reserve(n * 32);
    for (size_t i = 0; i < n; ++i) {
        out += ScopeFixed3(double(c.x[i]) * 1000.0);
        out += sep;
        // Trace 6 at position 4 with 0.1 V per division gives 200.000. One scale serves all rows.
        out += ScopeFixed3((double(c.trace1[i]) - double(c.position1)) * double(c.voltsDiv1) * 1000.0);
        out += sep;
        out += ScopeFixed3((double(c.trace2[i]) - double(c.position2)) * double(c.voltsDiv2) * 1000.0);
        out += "\r\n";
    }
    return out;
}
