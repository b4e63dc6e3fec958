// Lines of the oscilloscope's text export and the file write.
#include "scope/scope_text.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

std::string ScopeFixed3(double value)
{
    if (!std::isfinite(value))
        value = 0.0;
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (ec != std::errc())
        return "0.000";
    std::string text(buffer, end);
    if (text == "-0.000")
        text.erase(0, 1);
    return text;
}

std::string ScopeTextSeparator(std::string_view setting)
{
    if (setting == "\\t")
        return "\t";
    if (setting == "\\n")
        return "\r\n";
    return std::string(setting);
}

std::string FormatScopeTextRows(const ScopeTextColumns& c, std::string_view separator)
{
    const std::string sep = ScopeTextSeparator(separator);
    const size_t n = std::min({c.x.size(), c.trace1.size(), c.trace2.size()});
    std::string out;
    out.reserve(n * 32);
    for (size_t i = 0; i < n; ++i) {
        out += ScopeFixed3(double(c.x[i]) * 1000.0);
        out += sep;
        out += ScopeFixed3((double(c.trace1[i]) - double(c.position1)) * double(c.voltsDiv1) * 1000.0);
        out += sep;
        out += ScopeFixed3((double(c.trace2[i]) - double(c.position2)) * double(c.voltsDiv2) * 1000.0);
        out += "\r\n";
    }
    return out;
}

int WriteScopeTextFile(const std::string& fileName, std::string_view content)
{
    const QByteArray path = QFile::encodeName(QString::fromStdString(fileName));
    errno = 0;
    std::FILE* f = std::fopen(path.constData(), "wb");
    if (!f)
        return errno ? errno : EIO;
    int result = 0;
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size())
        result = errno ? errno : EIO;
    errno = 0;
    if (std::fclose(f) != 0 && result == 0)
        result = errno ? errno : EIO;
    return result;
}
