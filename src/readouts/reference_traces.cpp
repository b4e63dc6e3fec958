// The reference traces' files and their store.
#include "readouts/reference_traces.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

// Written and compared as the whole first line, so a file with any other head is refused by
// ParseTraceFile.
constexpr const char* kHead = "ZORVATONE REFERENCE 1";
constexpr int kMaxNameLength = 120;
// A diagram holds at most this many points.
constexpr std::size_t kMaxPoints = 16384;
// A level that is no number or infinite is kept as this (or its opposite): beyond any scale.
constexpr float kFarBelow = -1.0e6f;

// A line break inside a name would split the NAME line, and the rest would be parsed as a line of
// its own: a name "a\nPOINTS" would end the head early. Trimming comes before the cut, so leading
// blanks don't use up the 120 characters.
QString OneLine(QString name)
{
    name.replace(QLatin1Char('\r'), QLatin1Char(' '));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return name.trimmed().left(kMaxNameLength);
}

// The text may spell out a NaN or an infinity, hence the isfinite test; the bound lies below the
// largest float, so the cast cannot overflow.
std::optional<float> Number(const QByteArray& field)
{
    bool ok = false;
    const double v = field.toDouble(&ok);  // "." whatever the locale
    if (!ok || !std::isfinite(v) || std::fabs(v) > 3.0e38)
        return std::nullopt;
    return static_cast<float>(v);
}

}  // namespace

// Each curve that isn't empty is indexed along x and must be at least as long; Store brings them
// to one length before writing.
QByteArray FormatTraceFile(const ReferenceTrace& t)
{
    QByteArray out;
    out += kHead;
    out += "\nNAME=" + OneLine(t.name).toUtf8();
    out += "\nDATE=" + t.stored.toString(Qt::ISODate).toUtf8();
    out += QByteArray("\nVISIBLE=") + (t.visible ? "1" : "0");
    // Tells the parser which columns follow the frequency: curve 2 alone gives "CURVES=2" and two
    // fields a line, both give "12" and three.
    out += QByteArray("\nCURVES=") + (t.curve1.empty() ? "" : "1") + (t.curve2.empty() ? "" : "2");
    out += "\nPOINTS\n";
    for (std::size_t i = 0; i < t.x.size(); ++i) {
        out += QByteArray::number(t.x[i], 'g', 9);
        if (!t.curve1.empty())
            out += '\t' + QByteArray::number(t.curve1[i], 'g', 9);
        if (!t.curve2.empty())
            out += '\t' + QByteArray::number(t.curve2[i], 'g', 9);
        out += '\n';
    }
    return out;
}

std::optional<ReferenceTrace> ParseTraceFile(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines[0].trimmed() != kHead)
        return std::nullopt;
    ReferenceTrace t;
    bool has1 = false, has2 = false, points = false;
    int i = 1;
    // Keys may come in any order, unknown ones are skipped and absent ones leave the defaults. The
    // increment still runs after POINTS is found, so i then stands on the first point line.
    for (; i < lines.size() && !points; ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line == "POINTS") {
            points = true;
        } else if (line.startsWith("NAME=")) {
            t.name = OneLine(QString::fromUtf8(line.mid(5)));
        } else if (line.startsWith("DATE=")) {
            t.stored = QDateTime::fromString(QString::fromUtf8(line.mid(5)), Qt::ISODate);
        } else if (line.startsWith("VISIBLE=")) {
            t.visible = line.mid(8) != "0";
        } else if (line.startsWith("CURVES=")) {
            has1 = line.contains('1');
            has2 = line.contains('2');
        }
    }
    if (!points || (!has1 && !has2))
        return std::nullopt;
    const int columns = 1 + int(has1) + int(has2);
    for (; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        // Too many points refuse the whole file instead of being cut off.
        if (fields.size() != columns || t.x.size() >= kMaxPoints)
            return std::nullopt;
        std::optional<float> values[3];
        for (int c = 0; c < columns; ++c)
            if (!(values[c] = Number(fields[c])))
                return std::nullopt;
        // Equal frequencies are refused as well: TraceLevelAt searches x by halving and divides by
        // the distance between neighbours.
        if (!t.x.empty() && *values[0] <= t.x.back())
            return std::nullopt;
        t.x.push_back(*values[0]);
        int c = 1;
        if (has1)
            t.curve1.push_back(*values[c++]);
        // With both curves c is 2 here, with curve 2 alone it is still 1.
        if (has2)
            t.curve2.push_back(*values[c]);
    }
    if (t.x.empty())
        return std::nullopt;
    return t;
}

// Needs x strictly rising. With x 100, 200 and levels -20, -40, f = 150 gives j = 1 and t = 0.5,
// so -30.
std::optional<float> TraceLevelAt(const std::vector<float>& x, const std::vector<float>& curve, float f)
{
    // Written as a negation so that a NaN f, which fails both comparisons, gives nullopt too. Past
    // this test f is at most the last point, so the search below always finds an element.
    if (x.empty() || curve.size() != x.size() || !(f >= x.front() && f <= x.back()))
        return std::nullopt;
    const auto upper = std::lower_bound(x.begin(), x.end(), f);
    const std::size_t j = static_cast<std::size_t>(upper - x.begin());
    if (x[j] == f || j == 0)
        return curve[j];
    const double t = (double(f) - x[j - 1]) / (double(x[j]) - x[j - 1]);
    return static_cast<float>(curve[j - 1] + t * (double(curve[j]) - curve[j - 1]));
}

ReferenceStore::ReferenceStore(QString directory) : directory_(std::move(directory)) {}

QString ReferenceStore::FileOf(int slot) const
{
    return QDir(directory_).filePath(QStringLiteral("zvref%1.txt").arg(slot + 1));
}

// Each place is cleared first, so a repeated call shows just what the files hold now. A file that
// cannot be opened goes the same way as one that does not parse.
QStringList ReferenceStore::Load()
{
    QStringList damaged;
    for (int s = 0; s < kMaxTraces; ++s) {
        const std::size_t i = static_cast<std::size_t>(s);
        traces_[i].reset();
        blocked_[i] = false;
        const QString path = FileOf(s);
        if (!QFile::exists(path))
            continue;
        QFile f(path);
        // A trace file is a few hundred kilobytes at most; anything far larger is no trace.
        if (f.open(QIODevice::ReadOnly) && f.size() <= 8 * 1024 * 1024)
            traces_[i] = ParseTraceFile(f.readAll());
        // Closed before the rename below, since Windows does not rename a file that is held open.
        f.close();
        if (traces_[i])
            continue;
        damaged << path;
        // Moved aside, so the place is free and what was in the file is kept.
        const QString aside = path.left(path.size() - 4) + QStringLiteral(".bad");
        // QFile::rename does not overwrite, so an older file of that name has to go first.
        QFile::remove(aside);
        if (!QFile::rename(path, aside))
            blocked_[i] = true;
    }
    return damaged;
}

bool ReferenceStore::Blocked(int slot) const
{
    return slot >= 0 && slot < kMaxTraces && blocked_[static_cast<std::size_t>(slot)];
}

// QSaveFile writes to a temporary file and replaces the real one in commit, so a failure before
// that leaves the old file untouched.
bool ReferenceStore::Write(int slot, const ReferenceTrace& trace) const
{
    QSaveFile f(FileOf(slot));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = FormatTraceFile(trace);
    if (f.write(text) != text.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

int ReferenceStore::Store(ReferenceTrace trace)
{
    trace.name = OneLine(trace.name);
    // What the file cannot hold is made so: the points up to the first frequency that is not
    // finite or does not rise, curves of that length, levels of no number at the far ends.
    std::size_t keep = 0;
    // Frequencies 20, 40, 40, 80 keep two points. The limit is the parser's own, so a stored trace
    // can be loaded again.
    while (keep < trace.x.size() && keep < kMaxPoints && std::isfinite(trace.x[keep]) &&
           (keep == 0 || trace.x[keep] > trace.x[keep - 1]))
        ++keep;
    trace.x.resize(keep);
    for (std::vector<float>* curve : {&trace.curve1, &trace.curve2}) {
        // An empty curve means "not shown"; filling it up would turn it into a curve.
        if (curve->empty())
            continue;
        curve->resize(keep, kFarBelow);
        // NaN is sorted out first because clamp cannot order it.
        for (float& v : *curve)
            v = std::isnan(v) ? kFarBelow : std::clamp(v, kFarBelow, -kFarBelow);
    }
    if (keep == 0 || (trace.curve1.empty() && trace.curve2.empty()))
        return -1;
    // The return type is spelled out to hand back a reference; a deduced one would copy the trace
    // with its points at each call.
    auto taken = [this](int s) -> const std::optional<ReferenceTrace>& { return traces_[static_cast<std::size_t>(s)]; };
    int slot = -1;
    // The first free place; when none is free, the oldest trace's.
    for (int s = 0; s < kMaxTraces && slot < 0; ++s)
        if (!taken(s) && !blocked_[static_cast<std::size_t>(s)])
            slot = s;
    // Age goes by the trace's own stored time; of equally old ones the lowest place is taken.
    if (slot < 0)
        for (int s = 0; s < kMaxTraces; ++s)
            if (taken(s) && (slot < 0 || taken(s)->stored < taken(slot)->stored))
                slot = s;
    if (slot < 0 || !Write(slot, trace))
        return -1;
    // Memory changes only once the file is written, so a failed write leaves the previous trace in
    // its place.
    traces_[static_cast<std::size_t>(slot)] = std::move(trace);
    return slot;
}

bool ReferenceStore::Remove(int slot)
{
    if (slot < 0 || slot >= kMaxTraces || !traces_[static_cast<std::size_t>(slot)])
        return false;
    // The file goes first: if it stays, the trace stays too, or it would return with the next
    // Load. A file already gone counts as removed.
    if (QFile::exists(FileOf(slot)) && !QFile::remove(FileOf(slot)))
        return false;
    traces_[static_cast<std::size_t>(slot)].reset();
    return true;
}

bool ReferenceStore::SetVisible(int slot, bool visible)
{
    if (slot < 0 || slot >= kMaxTraces || !traces_[static_cast<std::size_t>(slot)])
        return false;
    ReferenceTrace& t = *traces_[static_cast<std::size_t>(slot)];
    // No change, so the file with all its points isn't written again.
    if (t.visible == visible)
        return true;
    t.visible = visible;
    return Write(slot, t);
}

// The reference is to the place itself, so a later Store, Remove or Load changes what it shows; a
// place out of range gives a lasting empty one.
const std::optional<ReferenceTrace>& ReferenceStore::Trace(int slot) const
{
    static const std::optional<ReferenceTrace> none;
    if (slot < 0 || slot >= kMaxTraces)
        return none;
    return traces_[static_cast<std::size_t>(slot)];
}

// Blocked places hold no trace and are not counted.
int ReferenceStore::Count() const
{
    return static_cast<int>(std::count_if(traces_.begin(), traces_.end(), [](const auto& t) { return t.has_value(); }));
}

bool ReferenceStore::AnyVisible() const
{
    return std::any_of(traces_.begin(), traces_.end(), [](const auto& t) { return t && t->visible; });
}
