// Reference traces: the diagram's curves kept under a name ("Kurve merken" / "Store curve"), up
// to four, each in a file of its own beside the configuration file, so they outlast the run. A
// trace holds the shown curves (1, 2 or both) over their frequencies, its name, the time it was
// stored and whether it is shown.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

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
// stored curves, TAB-separated, "." as decimal point, nine significant digits (a float comes back
// as it was).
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

    // Reads the four files; a missing one leaves its place empty. A damaged one (or one far too
    // large to be a trace) is not read: it is renamed to "zvrefN.bad" (its content kept for the
    // user, an older ".bad" replaced) and its place is free; when it cannot be renamed, its place
    // stays blocked so that no later trace overwrites it. Returns the damaged files' paths.
    QStringList Load();
    // Keeps trace in the first empty place, or in place of the oldest one when all four are
    // taken (a blocked place is never used; with all four blocked nothing is stored); levels
    // that are no number or infinite are kept as -1e6 or 1e6 dB, the points end at the first
    // frequency that is not finite or does not rise; a trace without points or curves is not
    // stored; writes its file (atomically). The place, or -1 when the file could not be written
    // (the store is then as before).
    int Store(ReferenceTrace trace);
    // Whether a place holds a damaged file that could not be moved aside.
    bool Blocked(int slot) const;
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
    std::array<bool, kMaxTraces> blocked_{};
};
