// Text export rows and the file write.
#include "diagram/diagram_output_text.h"

#include <QFile>

#include <cerrno>
#include <charconv>
#include <cstdio>

// Builds the export as one string and writes a finished string to disk. The row builder translates
// the separator once, drops points outside the x range and appends the numbers as text. Line ends
// are already CR LF in that text, so the file is opened in binary mode to keep them unchanged.
std::string TextSeparator(std::string_view setting)
{
    if (setting == "\\t")
        return "\t";
    if (setting == "\\n")
        return "\r\n";
    return std::string(setting);
}

std::string FormatTextNumber(float value)
{
    // The largest float needs 39 digits, a point, two decimals and a sign, so it fits.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, double(value),
                                   std::chars_format::fixed, 2);
    if (ec != std::errc())
        return "0.00";
    return std::string(buffer, end);
}

std::string FormatDiagramTextRows(const DiagramTextColumns& c, std::string_view separator)
{
    const std::string sep = TextSeparator(separator);
    std::string out;
    for (int i = 0; i < c.pointCount; ++i) {
        // A NaN x fails both comparisons below, and the negated test then drops its row.
        const float x = c.x[i];
        // The x range is integral; compare in double so no value near a limit is rounded past it.
        if (!(double(x) >= double(c.xMin) && double(x) <= double(c.xMax)))
            continue;
        out += FormatTextNumber(x);
        if (c.showCurve1) {
            out += sep;
            out += FormatTextNumber(c.curve1[i]);
        }
        if (c.showCurve2) {
            out += sep;
            out += FormatTextNumber(c.curve2[i]);
        }
        if (c.showCurve3) {
            out += sep;
            out += FormatTextNumber(c.curve3[i]);
        }
        out += "\r\n";
    }
    return out;
}

int WriteDiagramTextFile(const std::string& fileName, std::string_view content)
{
    const QByteArray path = QFile::encodeName(QString::fromStdString(fileName));
    errno = 0;
    std::FILE* f = std::fopen(path.constData(), "wb");
    if (!f)
        return errno ? errno : EIO;
    int result = 0;
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size())
        result = errno ? errno : EIO;
    // Cleared again so that a failing close reports its own code; an earlier write error still
    // takes precedence.
    errno = 0;
    if (std::fclose(f) != 0 && result == 0)
        result = errno ? errno : EIO;
    return result;
}
