// Per-channel readings of a finished spectrum from the status line's own readout functions.
#include "readouts/readings.h"

#include "analysis/harmonic_breakdown.h"
#include "analysis/thdn.h"

#include <QStringList>

#include <cmath>

namespace {

// Turns a finished spectrum into per-channel figures and these into text. ReadChannel runs the
// band level, THD+N and harmonic functions against the shared Analysis() settings and puts back
// the two fields it saved beforehand. The Format functions look only at the flags in
// ChannelReadings to choose between a figure and "-", and ReadingsText joins their results into a
// table.
constexpr double kNoSignalDb = -192.0;

QString Fixed(double value, int decimals)
{
    // QString::number formats in the C locale whatever the user's locale is.
    return QString::number(value, 'f', decimals);
}

QString Dash()
{
    return QStringLiteral("-");
}

}  // namespace

ChannelReadings ReadChannel(const float* spectrum, double unitOffsetDb)
{
    // The defaults have every flag false, so a null spectrum shows as "-" in each row.
    ChannelReadings c;
    if (!spectrum)
        return c;
    // A reference to the shared settings, so the two values to be restored have to be copied
    // before the first computation.
    AnalysisSettings& s = Analysis();
    // What the status line left behind: the search of the automatic mode writes the fundamental
    // and the leakage flag, and the next readout must start from the same.
    const double fundamental = s.fundamental;
    const bool leakage = s.thdnLimitedByLeakage;

    c.measured = true;
    c.levelDb = ComputeBandLevel(spectrum, unitOffsetDb, kLnToDb);
    const double thdn = ComputeThdN(spectrum, kLnToDb);
    // Has to be read after ComputeThdN, whose search may have written it, and before the old value
    // is put back; 0 means no fundamental was found.
    const double found = s.fundamental;
    c.fundamentalFound = found != 0.0;
    c.leakage = s.thdnLimitedByLeakage;
    const HarmonicBreakdown b = ComputeHarmonicBreakdown(spectrum);
    // Restored only after the breakdown, which thus still runs with the settings ComputeThdN left.
    s.fundamental = fundamental;
    s.thdnLimitedByLeakage = leakage;

    if (c.fundamentalFound) {
        c.thdnDb = thdn;
        // An amplitude ratio: -60 dB gives 0.1 %. At or below the no-signal level the figure is
        // exactly 0.
        c.thdnPercent = thdn > kNoSignalDb ? 100.0 * std::pow(10.0, thdn / 20.0) : 0.0;
        c.sinadDb = -thdn;
        // The lobe's centre of power is the measured frequency; without a breakdown the bin the
        // search found stands in.
        c.fundamentalHz = b.valid ? b.fundamentalHz : found;
    }
    // Kept apart from fundamentalFound, since THD and the harmonics depend on the breakdown alone.
    c.breakdownValid = b.valid;
    if (b.valid) {
        c.thdDb = b.thdDb;
        c.thdPercent = b.thdPercent;
        for (std::size_t k = 0; k < c.harmonicDb.size(); ++k) {
            c.counted[k] = b.counted[k];
            c.harmonicDb[k] = b.harmonicDb[k];
        }
    }
    return c;
}

SpectrumReadings ReadSpectrum(const float* left, const float* right, bool leftOn, bool rightOn,
                              const QString& unitText, double unitOffsetDb)
{
    SpectrumReadings r;
    r.unitText = unitText;
    // The status line reads left first, then right; so does the panel.
    if (leftOn)
        r.left = ReadChannel(left, unitOffsetDb);
    if (rightOn)
        r.right = ReadChannel(right, unitOffsetDb);
    return r;
}

QString FormatLevel(const ChannelReadings& c, const QString& unitText)
{
    if (!c.measured)
        return Dash();
    return Fixed(c.levelDb, 2) + QLatin1Char(' ') + unitText;
}

QString FormatFrequency(const ChannelReadings& c)
{
    if (!c.fundamentalFound)
        return Dash();
    return Fixed(c.fundamentalHz, 2) + QStringLiteral(" Hz");
}

QString FormatThdn(const ChannelReadings& c, char language)
{
    if (!c.fundamentalFound)
        return Dash();
    // With leakage the text replaces the figures, although thdnDb and thdnPercent are filled in.
    if (c.leakage)
        return language == 'D' ? QStringLiteral("Fensterleckage") : QStringLiteral("window leakage");
    return Fixed(c.thdnDb, 1) + QStringLiteral(" dB  ") + Fixed(c.thdnPercent, 4) + QStringLiteral(" %");
}

QString FormatThd(const ChannelReadings& c)
{
    if (!c.breakdownValid)
        return Dash();
    return Fixed(c.thdDb, 1) + QStringLiteral(" dB  ") + Fixed(c.thdPercent, 4) + QStringLiteral(" %");
}

QString FormatSinad(const ChannelReadings& c)
{
    // SINAD is the negated THD+N, so it is withheld when leakage decides that value.
    if (!c.fundamentalFound || c.leakage)
        return Dash();
    return Fixed(c.sinadDb, 1) + QStringLiteral(" dB");
}

QString FormatHarmonic(const ChannelReadings& c, int order)
{
    // Order 2 is entry 0 and order 5 entry 3. Orders 1 and 6 fall outside and give "-"; the range
    // tests must stay ahead of the array access.
    const int k = order - 2;
    if (!c.breakdownValid || k < 0 || k >= static_cast<int>(c.counted.size()) || !c.counted[static_cast<std::size_t>(k)])
        return Dash();
    return Fixed(c.harmonicDb[static_cast<std::size_t>(k)], 1) + QStringLiteral(" dB");
}

// Any language letter other than 'D' gives English.
QString ReadingsText(const SpectrumReadings& r, char language)
{
    const bool german = language == 'D';
    QStringList lines;
    lines << (german ? QStringLiteral("Messwert\tLinks\tRechts") : QStringLiteral("Reading\tLeft\tRight"));
    // Each row has exactly two tabs, as the header does, so the columns line up when pasted into a
    // table.
    auto row = [&](const QString& name, const QString& l, const QString& rr) { lines << name + '\t' + l + '\t' + rr; };
    row(german ? QStringLiteral("Pegel") : QStringLiteral("Level"), FormatLevel(r.left, r.unitText),
        FormatLevel(r.right, r.unitText));
    row(german ? QStringLiteral("Grundwelle") : QStringLiteral("Fundamental"), FormatFrequency(r.left),
        FormatFrequency(r.right));
    row(QStringLiteral("THD+N"), FormatThdn(r.left, language), FormatThdn(r.right, language));
    row(QStringLiteral("THD"), FormatThd(r.left), FormatThd(r.right));
    row(QStringLiteral("SINAD"), FormatSinad(r.left), FormatSinad(r.right));
    // The bounds match the four entries of harmonicDb; a harmonic that was not counted keeps its
    // row and shows "-".
    for (int order = 2; order <= 5; ++order)
        row(QStringLiteral("H%1").arg(order), FormatHarmonic(r.left, order), FormatHarmonic(r.right, order));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
