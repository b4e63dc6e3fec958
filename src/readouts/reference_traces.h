// Reference traces: the diagram's curves kept under a name ("Kurve merken" / "Store curve"), up
// to four, each in a file of its own beside the configuration file, so they outlast the run. A
// trace holds the shown curves (1, 2 or both) over their frequencies, its name, the time it was
// stored and whether it is shown.
#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <vector>

struct ReferenceTrace {
    QString name;  // one line, at most 120 characters
    QDateTime stored;
    bool visible = true;
    std::vector<float> x;           // Hz, rising
    std::vector<float> curve1, curve2;  // empty when that curve was not shown
};

// The file of a trace: a few "KEY=value" lines, then one line per point: frequency and the
// stored curves, TAB-separated, "." as decimal point.
QByteArray FormatTraceFile(const ReferenceTrace& trace);
// nullopt for anything that is not such a file (wrong head, bad numbers, no points, falling
// frequencies, curves of another length): a damaged file is never half read.
std::optional<ReferenceTrace> ParseTraceFile(const QByteArray& text);

// A stored curve's level at frequency f, straight between its points; nullopt outside them.
std::optional<float> TraceLevelAt(const std::vector<float>& x, const std::vector<float>& curve, float f);

class ReferenceStore {
public:
    static constexpr int kMaxTraces = 4;

    // directory: where the configuration file lies; the files are "zvref1.txt" .. "zvref4.txt".
    explicit ReferenceStore(QString directory);

    // Reads the four files; a missing or damaged one leaves its place empty.
    void Load();
    // Keeps trace in the first empty place, or in place of the oldest one when all four are
    // taken; writes its file (atomically). The place, or -1 when the file could not be written
    // (the store is then as before).
    int Store(ReferenceTrace trace);
    // Removes a trace and its file; false when there was none or the file stays.
    bool Remove(int slot);
    // Shows or hides a trace (kept in its file).
    bool SetVisible(int slot, bool visible);

    const std::optional<ReferenceTrace>& Trace(int slot) const;
    int Count() const;
    bool AnyVisible() const;
    QString FileOf(int slot) const;

private:
    bool Write(int slot, const ReferenceTrace& trace) const;

    QString directory_;
    std::array<std::optional<ReferenceTrace>, kMaxTraces> traces_;
};
