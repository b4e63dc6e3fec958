// Value forms of the configuration file.
#include "platform/profile_values.h"

#include "platform/profile.h"

#include <charconv>
#include <cmath>
#include <limits>

// Converts stored strings to numbers and flags and back, and ties these conversions to one section
// of a profile file. A typed read fetches the string or the default through ProfileReader::Text
// and hands it to the matching parser, so a default obeys the same rules as a stored value. The
// numeric parsers report failure as nullopt, which the Or methods turn into the caller's fallback.
// A typed write formats first and then passes through ProfileWriter::Text, where line breaks are
// replaced and quotes added before the file is written.
std::optional<int32_t> ParseProfileInteger(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty text or a lone sign stops here; otherwise the loop would not run and the result would
    // be 0.
    if (i == text.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // The limit is one past the largest int32 because the sign is applied later: "-2147483648"
        // must get through, while "2147483648" is refused by the range check below. Leaving at
        // once also keeps value from overflowing on long digit strings.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// The form is checked by hand before the conversion, since from_chars alone would also take "inf"
// and "nan".
std::optional<double> ParseProfileDecimal(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    // "5." and ".5" pass, "." and "-" do not.
    if (digits == 0)
        return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    // from_chars does not take a leading '+'.
    std::string_view body = text;
    // At most one sign was accepted above, so "+-5" has already failed and cannot slip through as
    // -5.
    if (!body.empty() && body.front() == '+')
        body.remove_prefix(1);
    double value = 0.0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    if (result.ec != std::errc() || result.ptr != body.data() + body.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<float> ParseProfileSingle(std::string_view text)
{
    const std::optional<double> value = ParseProfileDecimal(text);
    // Compared as double, before narrowing: 1e39 is refused, while 1e-50 passes and becomes 0.
    if (!value || std::fabs(*value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(*value);
}

bool ParseProfileFlag(std::string_view text)
{
    // The comparison heeds case, so "false", "0" and an empty string all read as true.
    return text != "FALSE";
}

std::string FormatProfileInteger(int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatProfileDecimal(double value, int places)
{
    // The parser refuses "nan" and "inf", so such a value is stored as zero to stay readable.
    if (!std::isfinite(value))
        value = 0.0;
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
    std::string text(buffer, result.ptr);
    // A value that rounds to zero is written without a sign.
    if (!text.empty() && text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string FormatProfileFlag(bool value)
{
    return value ? "TRUE" : "FALSE";
}

std::string CutText(std::string_view text, std::size_t n)
{
    if (text.size() <= n)
        return std::string(text);
    // n counts bytes, and text[cut] is the first byte dropped. With "é" at bytes 1 and 2 and n =
    // 2, byte 2 is a continuation, so the cut moves back to 1.
    std::size_t cut = n;
    // Step back over continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut));
}

ProfileReader::ProfileReader(std::string file, std::string section, std::size_t bufferSize)
    : file_(std::move(file)), section_(std::move(section)), bufferSize_(bufferSize)
{
}

std::string ProfileReader::Text(std::string_view key, std::string_view defaultValue) const
{
    return GetPrivateProfileString(section_, key, defaultValue, bufferSize_, file_);
}

std::optional<int32_t> ProfileReader::Integer(std::string_view key, std::string_view defaultValue) const
{
    return ParseProfileInteger(Text(key, defaultValue));
}

std::optional<double> ProfileReader::Decimal(std::string_view key, std::string_view defaultValue) const
{
    return ParseProfileDecimal(Text(key, defaultValue));
}

std::optional<float> ProfileReader::Single(std::string_view key, std::string_view defaultValue) const
{
    return ParseProfileSingle(Text(key, defaultValue));
}

bool ProfileReader::Flag(std::string_view key, std::string_view defaultValue) const
{
    return ParseProfileFlag(Text(key, defaultValue));
}

int32_t ProfileReader::IntegerOr(std::string_view key, std::string_view defaultValue, int32_t fallback) const
{
    // An absent key yields defaultValue parsed; fallback applies only when the resulting string
    // does not parse.
    return Integer(key, defaultValue).value_or(fallback);
}

double ProfileReader::DecimalOr(std::string_view key, std::string_view defaultValue, double fallback) const
{
    return Decimal(key, defaultValue).value_or(fallback);
}

float ProfileReader::SingleOr(std::string_view key, std::string_view defaultValue, float fallback) const
{
    return Single(key, defaultValue).value_or(fallback);
}

ProfileWriter::ProfileWriter(std::string file, std::string section)
    : file_(std::move(file)), section_(std::move(section))
{
}

void ProfileWriter::Text(std::string_view key, std::string_view value) const
{
    // A line break inside a value would end the line and let the rest read as keys of its own.
    std::string oneLine(value);
    for (char& c : oneLine)
        if (c == '\n' || c == '\r')
            c = ' ';
    // Quoting comes after the replacement, so a trailing line break, by now a blank, is protected
    // too.
    WritePrivateProfileString(section_, key, ProtectedProfileValue(oneLine), file_);
}

void ProfileWriter::Integer(std::string_view key, int64_t value) const
{
    // A value beyond 32 bits is written in full, but ProfileReader::Integer returns nullopt for
    // it.
    Text(key, FormatProfileInteger(value));
}

void ProfileWriter::Decimal(std::string_view key, double value, int places) const
{
    // Digits past places are lost: 1.26 with one place reads back as 1.3.
    Text(key, FormatProfileDecimal(value, places));
}

void ProfileWriter::Flag(std::string_view key, bool value) const
{
    Text(key, FormatProfileFlag(value));
}
