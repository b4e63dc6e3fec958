// The value forms of the configuration file, read and written key by key: integer, decimal(N),
// flag and text. Every owner of a section uses these, so that "absent" (the default string is
// parsed instead) and "unparsable" (the owner's fallback) mean the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Parsers of the stored strings; nullopt when the string is not of the form.
// integer: optional sign and decimal digits, within 32 bits.
std::optional<int32_t> ParseProfileInteger(std::string_view text);
// decimal: sign, digits, optional "." and fraction, optional exponent (at least one digit).
std::optional<double> ParseProfileDecimal(std::string_view text);
// decimal(N) kept in a single: as ParseProfileDecimal, and nullopt beyond the range of a float,
// where the conversion would give infinity (written back as 0).
std::optional<float> ParseProfileSingle(std::string_view text);
// flag: every value other than exactly "FALSE" is true.
bool ParseProfileFlag(std::string_view text);

// Writers of the forms: integers without padding, decimal(N) with exactly N places and a "."
// whatever the locale, flags as "TRUE" / "FALSE".
std::string FormatProfileInteger(int64_t value);
std::string FormatProfileDecimal(double value, int places);
std::string FormatProfileFlag(bool value);

// Reads one section's keys through a read buffer of a fixed size (the owner's).
class ProfileReader {
public:
    ProfileReader(std::string file, std::string section, std::size_t bufferSize);

    void SetSection(std::string section) { section_ = std::move(section); }

    // The raw string: the stored value, or the default when the key is absent, cut to the
    // buffer less one character.
    std::string Text(std::string_view key, std::string_view defaultValue) const;
    // Parsed forms of that string; nullopt when it does not parse.
    std::optional<int32_t> Integer(std::string_view key, std::string_view defaultValue) const;
    std::optional<double> Decimal(std::string_view key, std::string_view defaultValue) const;
    std::optional<float> Single(std::string_view key, std::string_view defaultValue) const;
    bool Flag(std::string_view key, std::string_view defaultValue) const;

    // Shorthands for the usual "fallback when unparsable" rule.
    int32_t IntegerOr(std::string_view key, std::string_view defaultValue, int32_t fallback) const;
    double DecimalOr(std::string_view key, std::string_view defaultValue, double fallback) const;
    float SingleOr(std::string_view key, std::string_view defaultValue, float fallback) const;

private:
    std::string file_;
    std::string section_;
    std::size_t bufferSize_;
};

// Writes one section's keys. A text that the read would not give back as it stands (blanks
// around it, enclosing quotes) is written in double quotes, which the read takes off again.
class ProfileWriter {
public:
    ProfileWriter(std::string file, std::string section);

    void SetSection(std::string section) { section_ = std::move(section); }

    void Text(std::string_view key, std::string_view value) const;
    void Integer(std::string_view key, int64_t value) const;
    void Decimal(std::string_view key, double value, int places) const;
    void Flag(std::string_view key, bool value) const;

private:
    std::string file_;
    std::string section_;
};

// Cuts text to at most n characters (UTF-8 aware: a multi-byte character is never split).
std::string CutText(std::string_view text, std::size_t n);
