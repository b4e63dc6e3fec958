// Response curves: spline preparation and evaluation, the correction-file reader, log steps.
#include "dsp/response_curve.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

namespace {

// Texts the program keeps are at most 255 characters; a longer one is cut there.
constexpr size_t kMaxLineLength = 255;
constexpr size_t kMaxMessageLength = 255;

const CurveFileTexts kGermanTexts{"Kann Datei nicht erzeugen", "Zeilenfehler", "Keine Zeilen in Datei",
                                  "Fehler beim Lesen von "};
const CurveFileTexts kEnglishTexts{"Unable to create file", "Line error", "No lines in file",
                                   "Error at reading of "};

// Starts as a copy of the German texts, so it must stay below them here: objects in one source
// file are initialised in the order they are defined.
CurveFileTexts currentTexts = kGermanTexts;
CurveWarningReceiver warningReceiver;

// Cuts a UTF-8 text to at most limit bytes without splitting a character.
std::string CutText(std::string text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text[end] is the first byte that would be dropped. While it is a UTF-8 continuation byte the
    // cut moves back to the character's lead byte. A two-byte character at positions 254 and 255
    // with limit 255 gives end = 254, so both its bytes go.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// Without a receiver the warning is dropped. Messages can contain a whole path, hence the cut
// before they are handed on.
void Warn(const std::string& text)
{
    if (warningReceiver)
        warningReceiver(CutText(text, kMaxMessageLength));
}

bool IsBlankOrControl(char c)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass the <= 0x20 test, so
    // Trim would eat UTF-8 letters. The unsigned value prevents that.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
}

// A decimal real: optional sign, digits with an optional point (at least one digit in all),
// optional exponent with optional sign and at least one digit. Nothing else.
bool ParseNumber(std::string_view text, double& value)
{
    size_t i = 0;
    const size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t bodyStart = i;
    // Counts digits on both sides of the point together, so "5." and ".5" are accepted while "."
    // and a lone sign are refused.
    size_t digits = 0;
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
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    // The whole text has to be used up: "3,5" stops at the comma and is refused instead of being
    // read as 3.
    if (i != n)
        return false;

    // from_chars takes no '+' and reads in the "C" format whatever the locale.
    std::string body(text.substr(bodyStart));
    if (body.front() == '.')
        body.insert(body.begin(), '0');
    double parsed = 0.0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), parsed);
    // The error code alone does not tell too small from too large, so the text is read again in
    // long double. Where that type has the wider range, 1e-400 comes back tiny and is narrowed to
    // a double, while 1e400 exceeds 1 and is refused. A number outside long double's range as well
    // is refused either way.
    if (result.ec == std::errc::result_out_of_range) {
        // Too small for a double is (nearly) zero; too large has no finite value and is refused.
        long double wide = 0.0L;
        const auto again = std::from_chars(body.data(), body.data() + body.size(), wide);
        if (again.ec != std::errc() || wide > 1.0L)
            return false;
        parsed = static_cast<double>(wide);
    } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
        return false;
    }
    if (!std::isfinite(parsed))
        return false;
    // The sign was left out of body and is applied here. value is written only on success, so a
    // refused text leaves the caller's variable alone.
    value = negative ? -parsed : parsed;
    return true;
}

// Reads a file line by line; each line is cut to 255 characters. Lines end at LF, CR or CRLF.
// Returns false on a read error.
template <typename LineHandler>
bool ReadLines(std::FILE* file, LineHandler&& handleLine)
{
    // line and pendingLine outlive each buffer fill, so a line that straddles two reads is still
    // joined. The view given to the handler is valid only during the call, because line is cleared
    // and reused.
    std::string line;
    line.reserve(kMaxLineLength);
    char buffer[65536];
    bool pendingLine = false;
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file);
        for (size_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            // CRLF ends a line twice, the second time with an empty one. The handlers in
            // LoadCurveFile skip blank lines, and any new handler has to cope with them too.
            if (c == '\n' || c == '\r') {
                handleLine(std::string_view(line));
                line.clear();
                pendingLine = false;
            } else {
                if (line.size() < kMaxLineLength)
                    line.push_back(c);
                pendingLine = true;
            }
        }
        // A short read means end of file or an error, and ferror tells which. After an error the
        // unfinished last line is not handed on.
        if (got < sizeof buffer)
            break;
    }
    if (std::ferror(file))
        return false;
    // Delivers a last line that has no line end.
    if (pendingLine)
        handleLine(std::string_view(line));
    return true;
}

std::string_view Trim(std::string_view text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && IsBlankOrControl(text[start]))
        ++start;
    while (end > start && IsBlankOrControl(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f != nullptr)
            std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A new file holds the one neutral point "1000 0". An existing file is never overwritten ("x"),
// even when it could not be opened for reading.
bool CreateDefaultFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wx");
    if (file == nullptr)
        return false;
    const char text[] = "1000 0\n";
    const bool written = std::fwrite(text, 1, sizeof text - 1, file) == sizeof text - 1;
    // fclose writes out what is still buffered, so a full disk may show up only here. It is called
    // on its own line so that the file is closed even after a failed write.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

// Natural cubic spline over linear frequency. Points out of order are sorted first; of several
// points at one frequency the last in the file counts. So every interval is positive and no
// division by zero can occur.
void PrepareSpline(ResponseCurve& curve)
{
    std::vector<CurvePoint>& p = curve.points;
    bool increasing = true;
    // The negated test also catches equal frequencies, which would give an interval of width zero.
    for (size_t i = 1; i < p.size(); ++i)
        if (!(p[i].frequency > p[i - 1].frequency))
            increasing = false;
    if (!increasing) {
        // The sort must be stable: points at one frequency keep their file order, so the last one
        // overwrites the others below. The points (1000, 0), (100, -3), (1000, 2) become (100,
        // -3), (1000, 2).
        std::stable_sort(p.begin(), p.end(),
                         [](const CurvePoint& a, const CurvePoint& b) { return a.frequency < b.frequency; });
        std::vector<CurvePoint> unique;
        unique.reserve(p.size());
        for (const CurvePoint& point : p) {
            if (!unique.empty() && unique.back().frequency == point.frequency)
                unique.back() = point;
            else
                unique.push_back(point);
        }
        p = std::move(unique);
    }
    const int32_t n = static_cast<int32_t>(p.size());
    curve.pointCount = n;
    // These zeros are also results: the two end points keep a second derivative of 0, which makes
    // the spline natural, and a curve of one or two points returns below with nothing more to
    // solve.
    for (CurvePoint& point : p) {
        point.secondDerivative = 0.0;
        point.lambda = point.mu = point.rhs = point.diagonal = 0.0;
    }
    if (n == 0)
        return;
    p[0].intervalWidth = 0.0;
    for (int32_t i = 1; i < n; ++i)
        p[i].intervalWidth = p[i].frequency - p[i - 1].frequency;
    if (n < 3)
        return;
    // Sets up one equation per inner point for the second derivatives M: mu·M[i-1] + 2·M[i] +
    // lambda·M[i+1] = rhs. For (100, 0), (200, 6), (400, 0) the widths are 100 and 200, so lambda
    // = 2/3, mu = 1/3 and rhs = 6·(-0.03 - 0.06)/300 = -0.0018, which gives M[1] = -0.0009.
    for (int32_t i = 1; i <= n - 2; ++i) {
        const double h = p[i].intervalWidth;
        const double hNext = p[i + 1].intervalWidth;
        p[i].lambda = hNext / (h + hNext);
        p[i].mu = 1.0 - p[i].lambda;
        p[i].rhs = 6.0 * ((p[i + 1].gainDb - p[i].gainDb) / hNext - (p[i].gainDb - p[i - 1].gainDb) / h) / (h + hNext);
    }
    // Forward elimination of the tridiagonal system; each row uses the already reduced row before
    // it, so the order must stay ascending. As lambda and mu lie between 0 and 1, the diagonal
    // stays above 1 and can be divided by.
    p[1].diagonal = 2.0;
    for (int32_t i = 2; i <= n - 2; ++i) {
        p[i].diagonal = 2.0 - p[i - 1].lambda * p[i].mu / p[i - 1].diagonal;
        p[i].rhs = p[i].rhs - p[i - 1].rhs * p[i].mu / p[i - 1].diagonal;
    }
    // Back substitution from the last inner point down. With three points the loop does not run,
    // since this line already gives the only unknown.
    p[n - 2].secondDerivative = p[n - 2].rhs / p[n - 2].diagonal;
    for (int32_t i = n - 3; i >= 1; --i)
        p[i].secondDerivative = (p[i].rhs - p[i].lambda * p[i + 1].secondDerivative) / p[i].diagonal;
    // Gains or spacings so extreme that the solve overflows fall back to straight lines.
    bool finite = true;
    for (const CurvePoint& point : p)
        finite = finite && std::isfinite(point.secondDerivative);
    if (!finite)
        for (CurvePoint& point : p)
            point.secondDerivative = 0.0;
}

// Variadic because the preprocessor splits {10, 0} at its comma; __VA_ARGS__ puts the pieces
// together again.
#define ZV_TABLE(name, ...) const CurveTablePoint name[] = {__VA_ARGS__}

ZV_TABLE(kNone, {10, 0}, {1000, 0}, {24000, 0});
ZV_TABLE(kAWeighting, {10, -55}, {20, -45}, {90, -20}, {100, -18}, {132, -15}, {200, -10}, {400, -5}, {500, -3},
         {1000, 0}, {1300, 0.5}, {2000, 1}, {3000, 1}, {5000, 0}, {10000, -5}, {20000, -17});
ZV_TABLE(kCMessage, {20, -77}, {50, -57}, {100, -41}, {200, -25}, {400, -11}, {1000, 0}, {2000, -1}, {2500, -0.5},
         {4000, -15}, {9000, -50}, {20000, -72});
ZV_TABLE(kCcittFilter, {30, -80}, {50, -60}, {100, -39}, {200, -20}, {400, -6}, {1000, 0}, {2000, -3}, {3000, -6},
         {5000, -35}, {6000, -53}, {10000, -90});
ZV_TABLE(kCcirWeighted, {20, -32}, {50, -25}, {100, -20}, {200, -14}, {300, -10}, {400, -7.5}, {600, -4.5},
         {1050, 0}, {2000, 5}, {4000, 10}, {6000, 12}, {10000, 8}, {20000, -30});
ZV_TABLE(kCcirArm, {20, -38}, {50, -31}, {100, -25}, {200, -20}, {500, -12}, {1000, -6}, {2000, 0}, {5000, 6},
         {10000, 2}, {20000, -35}, {24000, -45});
ZV_TABLE(kRumbleWeighted, {5, -55}, {20, -39}, {50, -25.5}, {70, -19.5}, {100, -14.5}, {200, -2.7}, {300, 0},
         {1000, -15}, {2000, -27.5}, {3000, -35}, {5000, -43}, {10000, -55}, {20000, -70});
ZV_TABLE(kRumbleUnweighted, {5, -2.5}, {20, 0}, {50, 0}, {100, 0}, {200, 0}, {300, 0}, {1000, -15}, {2000, -27.5},
         {3000, -35}, {5000, -43}, {10000, -55}, {24000, -76});
ZV_TABLE(kIecTuner, {20, -60}, {30, -60}, {50, -45}, {100, -20}, {200, -1}, {250, 0}, {400, 0}, {1000, 0},
         {5000, 0}, {8000, 0}, {10000, 0}, {20000, -80});
ZV_TABLE(kDeem5015, {20, 0}, {100, 0}, {500, 0}, {600, 0}, {1000, -0.5}, {2000, -1.5}, {5000, -4.5}, {10000, -8},
         {20000, -9.5}, {24000, -10});
ZV_TABLE(kDeemph50, {20, 0}, {100, 0}, {400, 0}, {1000, -1}, {2000, -3}, {3000, -5}, {6500, -10}, {10000, -13},
         {20000, -17}, {24000, -18});
ZV_TABLE(kDeemph75, {20, 0}, {100, 0}, {400, 0}, {1000, -1}, {2000, -3}, {3000, -5}, {10000, -13}, {20000, -17},
         {24000, -17.5});
ZV_TABLE(kDeemphJ17, {20, 18}, {80, 18}, {500, 16}, {1000, 12}, {3000, 4.2}, {4000, 3}, {6000, 1.5}, {10000, 0.7},
         {20000, 0}, {24000, 0});

#undef ZV_TABLE

// The names are the keys FindWeighting compares, so changing one changes what callers have to ask
// for.
const WeightingTable kWeightings[] = {
    {"none", kNone},
    {"A Weighting", kAWeighting},
    {"C Message", kCMessage},
    {"CCITT-Filter", kCcittFilter},
    {"CCIR wtd", kCcirWeighted},
    {"CCIR ARM", kCcirArm},
    {"RUMBLE wtd", kRumbleWeighted},
    {"RUMBLE unw", kRumbleUnweighted},
    {"IEC Tuner IEC 315", kIecTuner},
    {"DEEM 50/15", kDeem5015},
    {"DEEMPH 50", kDeemph50},
    {"DEEMPH 75", kDeemph75},
    {"DEEMPH J.17", kDeemphJ17},
};

}  // namespace

void SetCurveWarningReceiver(CurveWarningReceiver receiver)
{
    warningReceiver = std::move(receiver);
}

// Any other letter, lower case included, keeps the current language.
void SetCurveFileLanguage(char letter)
{
    if (letter == 'D')
        currentTexts = kGermanTexts;
    else if (letter == 'E')
        currentTexts = kEnglishTexts;
}

// The reference is to the live texts, so what it shows changes with the next SetCurveFileLanguage.
const CurveFileTexts& CurrentCurveFileTexts()
{
    return currentTexts;
}

bool ParseCurveLine(std::string_view line, double& frequency, double& gainDb)
{
    const std::string_view text = Trim(line);
    // Only a space separates the two numbers; "1000 followed by a tab and 0" is refused although
    // Trim strips tabs at the ends. Text after the second number is refused too, because
    // ParseNumber must use up all of rest.
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return false;
    std::string_view rest = text.substr(blank + 1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    double f = 0.0;
    double g = 0.0;
    if (!ParseNumber(text.substr(0, blank), f) || !ParseNumber(rest, g))
        return false;
    frequency = f;
    gainDb = g;
    return true;
}

// Reads the file twice: the first pass checks and counts the lines, the second stores the points.
// An empty path or a failed creation leaves the curve as it was; every later failure leaves it
// empty. A single bad line rejects the whole file.
bool LoadCurveFile(ResponseCurve& curve, const std::string& path)
{
    if (path.empty())
        return false;
    // Only regular files are read: a directory, a pipe or a device (one that never ends, or
    // blocks on opening) would otherwise fail late, hang or never finish.
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::status(path, ignored);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        ClearCurve(curve);
        Warn(currentTexts.readFailure + ": " + path);
        return false;
    }
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // Only a file that does not exist is created; one that exists but may not be opened ends
        // in the warning. errno has to be tested before another library call can change it.
        if (errno != ENOENT || !CreateDefaultFile(path)) {
            Warn(currentTexts.createFailure);
            return false;
        }
        file.reset(std::fopen(path.c_str(), "rb"));
    }
    // path is still used after this, so a caller must not pass curve.fileName itself, which is
    // emptied here.
    ClearCurve(curve);
    const std::string readFailure = currentTexts.readFailure + ": " + path;
    if (!file) {
        Warn(readFailure);
        return false;
    }

    int64_t good = 0;
    int64_t bad = 0;
    const bool readOk = ReadLines(file.get(), [&](std::string_view line) {
        if (Trim(line).empty())
            return;
        double f;
        double g;
        if (ParseCurveLine(line, f, g))
            ++good;
        else
            ++bad;
    });
    file.reset();
    if (!readOk) {
        Warn(readFailure);
        return false;
    }
    if (bad > 0) {
        Warn(currentTexts.lineError);
        return false;
    }
    if (good == 0) {
        Warn(currentTexts.noLines);
        return false;
    }

    file.reset(std::fopen(path.c_str(), "rb"));
    if (!file) {
        Warn(readFailure);
        return false;
    }
    std::vector<CurvePoint> points;
    points.reserve(static_cast<size_t>(good));
    bool changed = false;
    const bool secondReadOk = ReadLines(file.get(), [&](std::string_view line) {
        if (Trim(line).empty())
            return;
        CurvePoint point;
        // A good line beyond the counted number also marks the file as changed; too few lines are
        // caught by the size check after the pass.
        if (!ParseCurveLine(line, point.frequency, point.gainDb) ||
            static_cast<int64_t>(points.size()) == good) {
            changed = true;
            return;
        }
        points.push_back(point);
    });
    // A file that changed between the two passes is treated as unreadable.
    if (!secondReadOk || changed || static_cast<int64_t>(points.size()) != good) {
        Warn(readFailure);
        return false;
    }
    curve.points = std::move(points);
    curve.fileName = path;
    // A freshly loaded curve is switched off: ApplyResponseCurve returns values unchanged until
    // active is set.
    curve.active = false;
    PrepareSpline(curve);
    return true;
}

// A null table or a count of zero or less gives an empty curve. The points go through the same
// PrepareSpline as those from a file, so a table need not be sorted.
void LoadCurvePoints(ResponseCurve& curve, const CurveTablePoint* table, int32_t count)
{
    curve.points.clear();
    if (table != nullptr && count > 0) {
        curve.points.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            curve.points[i].frequency = table[i].frequency;
            curve.points[i].gainDb = table[i].gainDb;
        }
    }
    curve.fileName.clear();
    curve.active = false;
    PrepareSpline(curve);
}

void ClearCurve(ResponseCurve& curve)
{
    curve.points.clear();
    curve.points.shrink_to_fit();
    curve.pointCount = 0;
    curve.fileName.clear();
    curve.active = false;
}

double EvaluateCurve(const ResponseCurve& curve, double frequency)
{
    // Takes the smaller of the two counts so that a pointCount out of step with points cannot lead
    // to a read past the end.
    const int32_t n = std::min<int32_t>(curve.pointCount, static_cast<int32_t>(curve.points.size()));
    if (n <= 0)
        return 0.0;
    const CurvePoint* p = curve.points.data();
    if (n == 1)
        return p[0].gainDb;
    // Finds the interval lo, lo + 1 around the frequency. Below the first point lo stays 0 and
    // above the last it ends at n - 2, so outside the points the cubic of the end interval is
    // carried on.
    int32_t lo = 0;
    int32_t hi = n - 1;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (p[mid].frequency > frequency)
            hi = mid;
        else
            lo = mid;
    }
    const double h = p[lo + 1].frequency - p[lo].frequency;
    const double t = frequency - p[lo].frequency;
    const double m0 = p[lo].secondDerivative;
    const double m1 = p[lo + 1].secondDerivative;
    // s is the cubic's slope at point lo; with both second derivatives 0 the result is the
    // straight line. For (100, 0), (200, 6), (400, 0) at 150: s = 0.06 + 0.015 = 0.075 and t = 50,
    // so 3.75 - 0.1875 = 3.5625 dB, where a straight line gives 3.
    const double s = (p[lo + 1].gainDb - p[lo].gainDb) / h - (2.0 * m0 + m1) * h / 6.0;
    const double result = p[lo].gainDb + s * t + (m0 / 2.0) * t * t + ((m1 - m0) / (6.0 * h)) * t * t * t;
    if (std::isfinite(result))
        return result;
    // Far outside the points (or at a frequency that is not a number) the cubic overflows: the
    // nearer end's gain stands in.
    return frequency < p[0].frequency ? p[0].gainDb : p[n - 1].gainDb;
}

double ApplyResponseCurve(const ResponseCurve& curve, int32_t sign, double frequency, double value)
{
    if (curve.pointCount <= 0 || !curve.active)
        return value;
    // Sign 1 takes the curve's gain off and -1 adds it: with a gain of 2, a value of -30 becomes
    // -32 or -28.
    return value - sign * EvaluateCurve(curve, frequency);
}

float LogStepFrequency(int32_t from, int32_t to, int32_t steps, int32_t index)
{
    // Keeps the division by steps and both logarithms defined; such input gets the fixed 333.
    if (steps == 0 || from <= 0 || to <= 0)
        return 333.0f;
    const double lnFrom = std::log(static_cast<double>(from));
    const double lnRatio = std::log(static_cast<double>(to) / from);
    // Equal index steps multiply the frequency by equal factors: from 20 to 20000 in 3 steps gives
    // 20, 200, 2000 and 20000, up to rounding. index is not limited, so values outside 0..steps
    // continue the series.
    return static_cast<float>(std::exp(lnFrom + index * lnRatio / steps));
}

std::span<const WeightingTable> BuiltInWeightings()
{
    return kWeightings;
}

const WeightingTable* FindWeighting(std::string_view name)
{
    // The match is exact, including case. The pointer refers to the static table, so it stays
    // valid for the whole run and must not be freed; an unknown name gives null, whereas "none"
    // finds the flat table.
    for (const WeightingTable& table : kWeightings)
        if (name == table.name)
            return &table;
    return nullptr;
}
