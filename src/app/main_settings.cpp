// Reader and writer of the main window's configuration sections.
#include "app/main_settings.h"

#include "audio/device_format.h"
#include "platform/profile.h"
#include "platform/profile_values.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Integers whose parsed value -1 counts as unparsable.
int32_t IntegerMinusOneOr(const ProfileReader& r, std::string_view key, std::string_view def,
                          int32_t fallback)
{
    // Gives the stored number unless it is unreadable or -1; both take the fallback. With key
    // FGVOLUME, default "-1" and fallback 20, a missing key therefore ends as 20. Other negative
    // numbers pass through, so the caller has to limit them.
    const auto v = r.Integer(key, def);
    return (!v || *v == -1) ? fallback : *v;
}

// Integers whose parsed value 0 counts as unparsable.
int32_t IntegerZeroOr(const ProfileReader& r, std::string_view key, std::string_view def,
                      int32_t fallback)
{
    // Same scheme with 0 as the marker, for values where zero is no usable setting. Negative
    // numbers are not caught here: STEPS=0 becomes 50, while STEPS=-3 comes back as -3 and is
    // raised to 1 by the clamp in LoadSweep.
    const auto v = r.Integer(key, def);
    return (!v || *v == 0) ? fallback : *v;
}

// The limit is symmetric because a window may stand left of or above the main screen, where
// coordinates are negative.
int32_t Coordinate(int32_t v)
{
    return std::clamp(v, -MaxStoredCoordinate, MaxStoredCoordinate);
}

int32_t Percent(int32_t v)
{
    return std::clamp(v, 0, 100);
}

float LevelDb(float v)
{
    return std::clamp(v, -MaxStoredLevelDb, MaxStoredLevelDb);
}

int32_t DeviceNumber(const ProfileReader& r, std::string_view key)
{
    // An unreadable or out-of-range number becomes 0, not the nearest valid one, so the result is
    // always in 0 to DeviceRecordCount - 1.
    const auto v = r.Integer(key, "0");
    return (v && *v >= 0 && *v < DeviceRecordCount) ? *v : 0;
}

void LoadMain(const std::string& file, TMainSettings& s)
{
    ProfileReader r(file, "MAIN", MainReadBuffer);
    s.main.INDEV = DeviceNumber(r, "INDEV");
    s.main.OUTDEV = DeviceNumber(r, "OUTDEV");
    // Only the first character counts, so "Deutsch" gives 'D'. The empty test comes before
    // front(), which is undefined on an empty string; empty text becomes '\0', and
    // SaveMainSettings turns that back into empty text.
    const std::string language = r.Text("SPRACHE", "D");
    s.main.SPRACHE = language.empty() ? '\0' : language.front();
    // Paths are read whole: a cut path would name another file, which the curve reader would
    // then create beside the user's.
    const ProfileReader paths(file, "MAIN", PathReadBuffer);
    s.main.INCONAME = paths.Text("INCONAME", "");
    s.main.OUTCONAME = paths.Text("OUTCONAME", "");
    s.main.INCOAKT = r.Flag("INCOAKT", "FALSE");
    s.main.OUTCOAKT = r.Flag("OUTCOAKT", "FALSE");
    s.main.LEFT = Coordinate(r.IntegerOr("LEFT", "200", 200));
    s.main.TOP = Coordinate(r.IntegerOr("TOP", "200", 200));
    // The names accompany INDEV and OUTDEV, since a device's number can change between runs;
    // DeviceChoice::AtStart tries the name before the number.
    s.main.INDEVNAME = r.Text("INDEVNAME", "");
    s.main.OUTDEVNAME = r.Text("OUTDEVNAME", "");
}

void LoadCalibration(const std::string& file, TMainSettings& s)
{
    ProfileReader r(file, "EICH", MainReadBuffer);
    // A stored -1 (the default too) means "no calibration stored": the built-in values stay.
    if (const auto v = r.Single("INPUT", "-1"); v && *v != -1.0f)
        s.calibration.InputFullScaleMv = *v;
    // Same rule as INPUT: an unreadable value or -1 leaves the field as the caller passed it in.
    // The exact comparison works because -1 has an exact float representation.
    if (const auto v = r.Single("OUTPUT", "-1"); v && *v != -1.0f)
        s.calibration.OutputFullScaleMv = *v;
    // The input level of the calibration, -1 for none.
    if (const auto v = r.Integer("InLev4Cal", "-1"))
        s.calibration.InLev4Cal = std::clamp(*v, -1, 100);
}

void LoadVolumes(const std::string& file, TMainSettings& s)
{
    ProfileReader r(file, "VOLUME", MainReadBuffer);
    // The marker is resolved before the limit. A stored -1 becomes 20, whereas limiting first
    // would turn it into 0; -5 does end as 0, and 150 as 100.
    s.volumes.FGVOLUME = Percent(IntegerMinusOneOr(r, "FGVOLUME", "-1", 20));
    s.volumes.FGINVOLUME = Percent(IntegerMinusOneOr(r, "FGINVOLUME", "-1", 100));
    // The default text and the fallback differ: a missing key gives 8.722, an unreadable value
    // 8.685889. These two keys sit in the VOLUME section but fill spectrum fields, which
    // LoadSpectrum leaves alone.
    s.spectrum.calScale = r.SingleOr("PEGFAK", "8.722", 8.685889f);
    s.spectrum.calOffset = r.SingleOr("PEGOFS", "12.6", 12.6f);
    if (const auto v = r.Integer("AUDIOINCHANNEL", "-1"))
        s.volumes.AUDIOINCHANNEL = *v;
}

void LoadSpectrum(const std::string& file, TMainSettings& s)
{
    ProfileReader r(file, "FFT", MainReadBuffer);
    s.spectrum.windowType = IntegerMinusOneOr(r, "WIN", "8", 8);
    s.spectrum.fftPoints = IntegerMinusOneOr(r, "SAMPLES", "1024", 1024);
    // A negative count is taken by its magnitude, so -4 averages 4. A stored -1 gives 1 either
    // way, as fallback or as magnitude.
    const int32_t average = IntegerMinusOneOr(r, "AVERAGE", "1", 1);
    // The magnitude of the most negative integer does not fit: it becomes the largest one.
    s.spectrum.averageCount = average == INT32_MIN ? INT32_MAX : std::abs(average);
    s.spectrum.diagramComment = CutText(r.Text("COMMENT", "remark:"), MaxCommentLength);
    // A missing key gives -110, an unreadable value -100.
    s.spectrum.yMin = LevelDb(r.SingleOr("DIAYMIN", "-110", -100.0f));
    s.spectrum.yMax = LevelDb(r.SingleOr("DIAYMAX", "0", 0.0f));
    {
        // The unit is held in a byte: a number that names no unit would wrap (-1 to 255).
        const int32_t unit = r.IntegerOr("DBMODE", "0", 0);
        s.spectrum.levelUnit = static_cast<uint8_t>(unit >= 0 && unit <= 3 ? unit : 0);
    }
    s.spectrum.xMin = r.IntegerOr("DIAXMIN", "10", 10);
    s.spectrum.xMax = r.IntegerOr("DIAXMAX", "28000", 28000);
}

void LoadSweep(const std::string& file, TMainSettings& s)
{
    ProfileReader r(file, "WOB", MainReadBuffer);
    s.sweep.fromHz = IntegerZeroOr(r, "FROM", "20", 20);
    s.sweep.toHz = IntegerZeroOr(r, "TO", "28000", 28000);
    // A count of points: the diagram holds at most 16384.
    s.sweep.steps = std::clamp(IntegerZeroOr(r, "STEPS", "50", 50), 1, MaxStoredSweepSteps);
    // Only the exact text "LOG" selects logarithmic steps; anything else, "log" in lower case
    // included, means linear.
    s.sweep.linearSteps = r.Text("METHODE", "LOG") != "LOG";
    // The reverse case: only the exact text "Refmess" switches the reference on, and a missing key
    // counts as that text.
    s.sweep.monoWithReference = r.Text("REFMESS", "Refmess") == "Refmess";
    s.sweep.measurePhase = r.Flag("PHASE", "FALSE");
    s.sweep.comment = CutText(r.Text("COMMENT", "remark:"), MaxCommentLength);
    s.sweep.levelMin = LevelDb(r.SingleOr("DIAYMIN", "-45", -45.0f));
    s.sweep.levelMax = LevelDb(r.SingleOr("DIAYMAX", "5", 5.0f));
    s.sweep.phaseMin = r.SingleOr("PMIN", "-90", -90.0f);
    s.sweep.phaseMax = r.SingleOr("PMAX", "90", 90.0f);
    {
        const auto v = r.Single("PEGDIG", "-1");
        s.sweep.digitalLevel = (!v || *v == -1.0f) ? 0.0f : LevelDb(*v);
    }
    s.sweep.startSineMs = IntegerMinusOneOr(r, "STARTMESS", "-1", 100);
    // These settings are read by their own function, which gets the file name and not the reader
    // opened above.
    ReadLogSweepSettings(file, s.sweep.logSweep);
}

void LoadScope(const std::string& file, TMainSettings& s)
{
    ProfileReader r(file, "OSZI", MainReadBuffer);
    s.scope.VoltsDivIndex1 = r.IntegerOr("DIV1", "10", 10);
    s.scope.VoltsDivIndex2 = r.IntegerOr("DIV2", "10", 10);
    s.scope.TimeBaseIndex = r.IntegerOr("TB", "5", 5);
    s.scope.Ground1 = r.Flag("GND1", "FALSE");
    s.scope.Ground2 = r.Flag("GND2", "FALSE");
    s.scope.TriggerRising = r.Flag("TRIPOS", "TRUE");
    s.scope.TriggerOnCh1 = r.Flag("TRICH1", "TRUE");
    // A trace's position in divisions above the bottom edge, as far as its bar reaches.
    if (const auto v = r.Single("yposCh1", "6.02"))
        s.scope.Position1 = std::clamp(*v, ScopeMinTracePosition, ScopeMaxTracePosition);
    if (const auto v = r.Single("yposCh2", "2.0"))
        s.scope.Position2 = std::clamp(*v, ScopeMinTracePosition, ScopeMaxTracePosition);
    {
        // The rate is held in 16 bits; a value that does not fit counts as unparsable.
        const auto v = r.Integer("SAMPLEF", "44100");
        // 48000 fits and is kept. 96000 does not: the bare cast would wrap it to 30464, so the
        // range test has to come before it and 44100 is used.
        s.scope.ScopeRate = (v && *v >= 0 && *v <= 65535) ? static_cast<uint16_t>(*v) : 44100;
    }
    s.scope.ScopeBlockFrames = r.IntegerOr("OMESSW", "1024", 1024);
    // -1 is both the default and the lower limit, so it survives loading, and anything below it
    // becomes -1 too.
    s.scope.ScopeWindowWidth = std::clamp(r.IntegerOr("WIDTH", "-1", -1), -1, MaxStoredWindowExtent);
    s.scope.ScopeWindowHeight = std::clamp(r.IntegerOr("HEIGHT", "-1", -1), -1, MaxStoredWindowExtent);
    s.scope.ScopeWindowLeft = Coordinate(r.IntegerOr("LEFT", "-1", -1));
    s.scope.ScopeWindowTop = Coordinate(r.IntegerOr("TOP", "-1", -1));
}

void LoadDiagramGeometry(const std::string& file, TMainSettings& s)
{
    ProfileReader r(file, "DIAGRAMM", MainReadBuffer);
    s.diagram.WIDTH = std::clamp(r.IntegerOr("WIDTH", "450", 450), DiagramMinWidth, DiagramMaxWidth);
    s.diagram.HEIGHT = std::clamp(r.IntegerOr("HEIGHT", "320", 320), DiagramMinHeight, DiagramMaxHeight);
    s.diagram.LEFT = Coordinate(r.IntegerOr("LEFT", "0", 0));
    s.diagram.TOP = Coordinate(r.IntegerOr("TOP", "0", 0));
}

}  // namespace

// The caller must pass settings that already hold usable values, because some fields are left
// untouched when their entry is unreadable, for example the calibration and the trace positions.
// The loaders fill separate fields, so none depends on the result of another.
void LoadMainSettings(const std::string& file, TMainSettings& s)
{
    LoadMain(file, s);
    LoadCalibration(file, s);
    LoadVolumes(file, s);
    LoadSpectrum(file, s);
    LoadSweep(file, s);
    LoadScope(file, s);
    LoadDiagramGeometry(file, s);
}

void SaveMainSettings(const std::string& file, const TMainSettings& s)
{
    // Declared before the writer, so it is destroyed after it and spans every write below,
    // including the log sweep settings that go to the same file.
    ProfileWriteBatch batch(file);
    ProfileWriter w(file, "MAIN");
    w.Integer("INDEV", s.main.INDEV);
    w.Integer("OUTDEV", s.main.OUTDEV);
    // '\0' needs its own case: std::string(1, '\0') would be a string of one zero character, not
    // an empty one.
    w.Text("SPRACHE", s.main.SPRACHE == '\0' ? std::string() : std::string(1, s.main.SPRACHE));
    w.Text("INCONAME", s.main.INCONAME);
    w.Text("OUTCONAME", s.main.OUTCONAME);
    w.Flag("INCOAKT", s.main.INCOAKT);
    w.Flag("OUTCOAKT", s.main.OUTCOAKT);
    w.Integer("LEFT", s.main.LEFT);
    w.Integer("TOP", s.main.TOP);
    w.Text("INDEVNAME", s.main.INDEVNAME);
    w.Text("OUTDEVNAME", s.main.OUTDEVNAME);

    // The one writer moves from section to section, and keys go to the section set last. Names
    // such as COMMENT, DIAYMIN, WIDTH and LEFT occur in several sections, so a key placed after
    // the wrong SetSection would replace another setting.
    w.SetSection("EICH");
    w.Decimal("INPUT", s.calibration.InputFullScaleMv, 1);
    w.Decimal("OUTPUT", s.calibration.OutputFullScaleMv, 1);
    w.Integer("InLev4Cal", s.calibration.InLev4Cal);

    w.SetSection("VOLUME");
    w.Integer("FGVOLUME", s.volumes.FGVOLUME);
    w.Integer("FGINVOLUME", s.volumes.FGINVOLUME);
    w.Decimal("PEGFAK", s.spectrum.calScale, 4);
    w.Decimal("PEGOFS", s.spectrum.calOffset, 4);
    w.Integer("AUDIOINCHANNEL", s.volumes.AUDIOINCHANNEL);

    w.SetSection("FFT");
    w.Integer("WIN", s.spectrum.windowType);
    w.Integer("SAMPLES", s.spectrum.fftPoints);
    w.Integer("AVERAGE", s.spectrum.averageCount);
    w.Text("COMMENT", s.spectrum.diagramComment);
    w.Decimal("DIAYMIN", s.spectrum.yMin, 0);
    w.Decimal("DIAYMAX", s.spectrum.yMax, 0);
    w.Integer("DBMODE", s.spectrum.levelUnit);
    w.Integer("DIAXMIN", s.spectrum.xMin);
    w.Integer("DIAXMAX", s.spectrum.xMax);

    w.SetSection("WOB");
    w.Integer("FROM", s.sweep.fromHz);
    w.Integer("TO", s.sweep.toHz);
    w.Integer("STEPS", s.sweep.steps);
    // Both texts must match what LoadSweep compares with: "LOG" and "Refmess" are tested exactly,
    // while their counterparts only have to differ.
    w.Text("METHODE", s.sweep.linearSteps ? "LIN" : "LOG");
    w.Text("REFMESS", s.sweep.monoWithReference ? "Refmess" : "norefmess");
    w.Flag("PHASE", s.sweep.measurePhase);
    w.Text("COMMENT", s.sweep.comment);
    w.Decimal("DIAYMIN", s.sweep.levelMin, 0);
    w.Decimal("DIAYMAX", s.sweep.levelMax, 0);
    w.Decimal("PMIN", s.sweep.phaseMin, 0);
    w.Decimal("PMAX", s.sweep.phaseMax, 0);
    w.Decimal("PEGDIG", s.sweep.digitalLevel, 1);
    w.Integer("STARTMESS", s.sweep.startSineMs);
    WriteLogSweepSettings(file, s.sweep.logSweep);

    w.SetSection("OSZI");
    w.Integer("DIV1", s.scope.VoltsDivIndex1);
    w.Integer("DIV2", s.scope.VoltsDivIndex2);
    w.Integer("TB", s.scope.TimeBaseIndex);
    w.Flag("GND1", s.scope.Ground1);
    w.Flag("GND2", s.scope.Ground2);
    w.Flag("TRIPOS", s.scope.TriggerRising);
    w.Flag("TRICH1", s.scope.TriggerOnCh1);
    w.Decimal("yposCh1", s.scope.Position1, 3);
    w.Decimal("yposCh2", s.scope.Position2, 3);
    w.Integer("SAMPLEF", s.scope.ScopeRate);
    w.Integer("OMESSW", s.scope.ScopeBlockFrames);
    w.Integer("WIDTH", s.scope.ScopeWindowWidth);
    w.Integer("HEIGHT", s.scope.ScopeWindowHeight);
    w.Integer("LEFT", s.scope.ScopeWindowLeft);
    w.Integer("TOP", s.scope.ScopeWindowTop);

    w.SetSection("DIAGRAMM");
    w.Integer("WIDTH", s.diagram.WIDTH);
    w.Integer("HEIGHT", s.diagram.HEIGHT);
    w.Integer("LEFT", s.diagram.LEFT);
    w.Integer("TOP", s.diagram.TOP);
}

int DeviceChoice::AtStart(const std::string& storedName, int storedNumber,
                          const std::function<std::string(int)>& nameOf)
{
    // Cleared first, so a name kept by an earlier call cannot outlive a start where the device is
    // found.
    keptName_.clear();
    // An empty name could match a record without a name, and calling an empty std::function
    // throws. In both cases the number is used and no name is kept.
    if (storedName.empty() || !nameOf)
        return storedNumber;
    // The name wins over the number: a device stored as 3 but now listed as 5 gives 5. If two
    // records share the name, the lower number is taken.
    for (int i = 0; i < DeviceRecordCount; ++i)
        if (nameOf(i) == storedName)
            return i;
    // The device is not listed now. Its name is remembered so that NameToStore can write it back
    // instead of the name of the device standing in for it.
    keptName_ = storedName;
    return storedNumber;
}

std::string DeviceChoice::NameToStore(int inUse, const std::string& nameInUse) const
{
    // The kept name holds only while the device in use is still selected_. Once another device is
    // in use, that device's own name is stored. AtStart does not set selected_.
    if (!keptName_.empty() && inUse == selected_)
        return keptName_;
    return nameInUse;
}
