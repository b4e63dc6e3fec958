// The reference traces' files and their store.
#include "readouts/reference_traces.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kHead = "ZORVATONE REFERENCE 1";
constexpr int kMaxNameLength = 120;
// A diagram holds at most this many points.
constexpr std::size_t kMaxPoints = 16384;

QString OneLine(QString name)
{
    name.replace(QLatin1Char('\r'), QLatin1Char(' '));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return name.trimmed().left(kMaxNameLength);
}

std::optional<float> Number(const QByteArray& field)
{
    bool ok = false;
    const double v = field.toDouble(&ok);  // "." whatever the locale
    if (!ok || !std::isfinite(v) || std::fabs(v) > 3.0e38)
        return std::nullopt;
    return static_cast<float>(v);
}

}  // namespace

QByteArray FormatTraceFile(const ReferenceTrace& t)
{
    QByteArray out;
    out += kHead;
    out += "\nNAME=" + OneLine(t.name).toUtf8();
    out += "\nDATE=" + t.stored.toString(Qt::ISODate).toUtf8();
    out += QByteArray("\nVISIBLE=") + (t.visible ? "1" : "0");
    out += QByteArray("\nCURVES=") + (t.curve1.empty() ? "" : "1") + (t.curve2.empty() ? "" : "2");
    out += "\nPOINTS\n";
    for (std::size_t i = 0; i < t.x.size(); ++i) {
        out += QByteArray::number(t.x[i], 'f', 3);
        if (!t.curve1.empty())
            out += '\t' + QByteArray::number(t.curve1[i], 'f', 3);
        if (!t.curve2.empty())
            out += '\t' + QByteArray::number(t.curve2[i], 'f', 3);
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
        if (fields.size() != columns || t.x.size() >= kMaxPoints)
            return std::nullopt;
        std::optional<float> values[3];
        for (int c = 0; c < columns; ++c)
            if (!(values[c] = Number(fields[c])))
                return std::nullopt;
        if (!t.x.empty() && *values[0] <= t.x.back())
            return std::nullopt;
        t.x.push_back(*values[0]);
        int c = 1;
        if (has1)
            t.curve1.push_back(*values[c++]);
        if (has2)
            t.curve2.push_back(*values[c]);
    }
    if (t.x.empty())
        return std::nullopt;
    return t;
}

std::optional<float> TraceLevelAt(const std::vector<float>& x, const std::vector<float>& curve, float f)
{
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

void ReferenceStore::Load()
{
    for (int s = 0; s < kMaxTraces; ++s) {
        traces_[static_cast<std::size_t>(s)].reset();
        QFile f(FileOf(s));
        // A trace file is a few hundred kilobytes at most; anything far larger is no trace.
        if (!f.open(QIODevice::ReadOnly) || f.size() > 8 * 1024 * 1024)
            continue;
        traces_[static_cast<std::size_t>(s)] = ParseTraceFile(f.readAll());
    }
}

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
    int slot = -1;
    for (int s = 0; s < kMaxTraces && slot < 0; ++s)
        if (!traces_[static_cast<std::size_t>(s)])
            slot = s;
    if (slot < 0) {
        slot = 0;
        for (int s = 1; s < kMaxTraces; ++s)
            if (traces_[static_cast<std::size_t>(s)]->stored < traces_[static_cast<std::size_t>(slot)]->stored)
                slot = s;
    }
    if (!Write(slot, trace))
        return -1;
    traces_[static_cast<std::size_t>(slot)] = std::move(trace);
    return slot;
}

bool ReferenceStore::Remove(int slot)
{
    if (slot < 0 || slot >= kMaxTraces || !traces_[static_cast<std::size_t>(slot)])
        return false;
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
    if (t.visible == visible)
        return true;
    t.visible = visible;
    return Write(slot, t);
}

const std::optional<ReferenceTrace>& ReferenceStore::Trace(int slot) const
{
    static const std::optional<ReferenceTrace> none;
    if (slot < 0 || slot >= kMaxTraces)
        return none;
    return traces_[static_cast<std::size_t>(slot)];
}

int ReferenceStore::Count() const
{
    return static_cast<int>(std::count_if(traces_.begin(), traces_.end(), [](const auto& t) { return t.has_value(); }));
}

bool ReferenceStore::AnyVisible() const
{
    return std::any_of(traces_.begin(), traces_.end(), [](const auto& t) { return t && t->visible; });
}
