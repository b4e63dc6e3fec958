// The "figures" object of the device test's JSON: written with units, read back leniently.
#include "device_test/device_test_json.h"

#include <QJsonArray>

#ifndef ZV_VERSION
// Stands in when the build defines no version. Whatever the build passes has to be a quoted string
// literal, since DeviceTestDocument hands the macro to QStringLiteral.
#define ZV_VERSION "unknown"
#endif

#include <cmath>

namespace {

// Rounds by scaling: with 3 decimals -3.01029 becomes -3010.29, then -3010, then -3.01. An empty,
// infinite or NaN value becomes JSON null, which Read turns back into an empty optional, so "not
// measured" survives the round trip. Plain doubles convert to a filled optional and may be passed
// as they are.
QJsonValue Number(const std::optional<double>& v, int decimals = 3)
{
    // JSON has no notation for NaN or infinity, so these share null with the empty value.
    if (!v || !std::isfinite(*v))
        return QJsonValue::Null;
    const double f = std::pow(10.0, decimals);
    return std::nearbyint(*v * f) / f;
}

// Adds an offset in dB, which changes the reference of a level; an unmeasured channel stays
// unmeasured.
std::optional<double> Shifted(const std::optional<double>& v, double by)
{
    return v ? std::optional<double>(*v + by) : std::nullopt;
}

// The empty check comes first because DbToPercent takes a plain number: a channel without a
// reading must give null, not 0 %.
std::optional<double> Percent(const std::optional<double>& v)
{
    return v ? std::optional<double>(DbToPercent(*v)) : std::nullopt;
}

// The common shape of a figure: its unit with both channels beside it. Both channel keys are
// always present, null for a channel without a reading. ReadChannels relies on the names "left"
// and "right".
QJsonObject Channels(const ChannelFigure& f, const char* unit, int decimals = 3)
{
    return QJsonObject{{QStringLiteral("unit"), QString::fromLatin1(unit)},
                       {QStringLiteral("left"), Number(f.left, decimals)},
                       {QStringLiteral("right"), Number(f.right, decimals)}};
}

// A ratio in dB with its percent beside it.
QJsonObject Ratio(const ChannelFigure& f)
{
    QJsonObject o = Channels(f, "dB");
    // Percent gets six decimals because small ratios would vanish with three: -100 dB is 0.001 %,
    // and -120 dB is 0.0001 %, which three decimals would round to 0. The object is nested under
    // its own key so that the outer "left" and "right" stay in dB, the values ReadChannels takes.
    o[QStringLiteral("percent")] = Channels({Percent(f.left), Percent(f.right)}, "%", 6);
    return o;
}

// A null corner means that the level did not fall that far within the measured range. The ripple
// sits in an object of its own since its unit is dB while the corners are in Hz; ReadCorners has
// to look one level deeper for it.
QJsonObject Corners(const ResponseCorners& c)
{
    return QJsonObject{{QStringLiteral("unit"), QStringLiteral("Hz")},
                       {QStringLiteral("low3"), Number(c.low3, 1)},
                       {QStringLiteral("high3"), Number(c.high3, 1)},
                       {QStringLiteral("low05"), Number(c.low05, 1)},
                       {QStringLiteral("high05"), Number(c.high05, 1)},
                       {QStringLiteral("ripple"), QJsonObject{{QStringLiteral("unit"), QStringLiteral("dB")},
                                                              {QStringLiteral("value"), Number(c.ripple)}}}};
}

// xName serves twice: as the key of x in each point and, with "Unit" added, as the key of the axis
// unit. "level" thus gives "level" and "levelUnit". ReadCurve must be called with the same name,
// or it finds no x and drops the points.
QJsonObject Curve(const std::vector<FigureCurvePoint>& points, const char* xName, const char* xUnit)
{
    QJsonArray a;
    for (const FigureCurvePoint& p : points)
        a.append(QJsonObject{{QString::fromLatin1(xName), Number(p.x)},
                             {QStringLiteral("left"), Number(p.value.left)},
                             {QStringLiteral("right"), Number(p.value.right)}});
    return QJsonObject{{QStringLiteral("unit"), QStringLiteral("dB")},
                       {QString::fromLatin1(xName) + QStringLiteral("Unit"), QString::fromLatin1(xUnit)},
                       {QStringLiteral("points"), a}};
}

// The channels lie at the top level as in Ratio, so ReadImd can pass the same object to
// ReadChannels; the pair of tones goes beside them.
QJsonObject Imd(const ImdFigure& f)
{
    QJsonObject o = Ratio(f.db);
    o[QStringLiteral("tones")] = QJsonObject{{QStringLiteral("unit"), QStringLiteral("Hz")},
                                             {QStringLiteral("first"), f.first},
                                             {QStringLiteral("second"), f.second},
                                             {QStringLiteral("ratio"), f.ratio}};
    return o;
}

// ---- reading back ---------------------------------------------------------------------------

std::optional<double> Read(const QJsonValue& v)
{
    // A missing key yields an undefined value, which is no double, so absent, null and wrongly
    // typed entries end alike as an empty optional.
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

// toObject() gives an empty object for anything that is not one, so a malformed figure reads as
// two unmeasured channels. Callers may also pass an object with further keys, such as a curve
// point; these are ignored.
ChannelFigure ReadChannels(const QJsonValue& v)
{
    const QJsonObject o = v.toObject();
    return {Read(o.value(QStringLiteral("left"))), Read(o.value(QStringLiteral("right")))};
}

ResponseCorners ReadCorners(const QJsonValue& v)
{
    const QJsonObject o = v.toObject();
    ResponseCorners c;
    c.low3 = Read(o.value(QStringLiteral("low3")));
    c.high3 = Read(o.value(QStringLiteral("high3")));
    c.low05 = Read(o.value(QStringLiteral("low05")));
    c.high05 = Read(o.value(QStringLiteral("high05")));
    // The ripple is a plain number without an empty state, so a missing one reads as 0.
    c.ripple = Read(o.value(QStringLiteral("ripple")).toObject().value(QStringLiteral("value"))).value_or(0.0);
    return c;
}

// Rebuilds the points in file order. A point needs a readable x to be kept; null channels are kept
// as empty values, so a gap in the measurement stays a gap.
std::vector<FigureCurvePoint> ReadCurve(const QJsonValue& v, const char* xName)
{
    std::vector<FigureCurvePoint> points;
    for (const QJsonValue& p : v.toObject().value(QStringLiteral("points")).toArray()) {
        const QJsonObject o = p.toObject();
        const auto x = Read(o.value(QString::fromLatin1(xName)));
        if (x)
            points.push_back({*x, ReadChannels(o)});
    }
    return points;
}

// Missing tones fall back to the defaults of ImdFigure: 0 Hz for both and a ratio of 1.
ImdFigure ReadImd(const QJsonValue& v)
{
    const QJsonObject o = v.toObject();
    const QJsonObject t = o.value(QStringLiteral("tones")).toObject();
    ImdFigure f;
    f.first = t.value(QStringLiteral("first")).toDouble();
    f.second = t.value(QStringLiteral("second")).toDouble();
    f.ratio = t.value(QStringLiteral("ratio")).toDouble(1.0);
    f.db = ReadChannels(o);
    return f;
}

}  // namespace

// Writes a group when its flag is set and leaves its keys out otherwise. FiguresFromJson restores
// the flags from the presence of these keys, so renaming a key here has to be matched there, or
// earlier files lose that group.
QJsonObject FiguresToJson(const DeviceTestFigures& f, double fullScaleMv)
{
    QJsonObject o;
    if (f.response) {
        const ResponseFigures& r = f.responseFigures;
        // Levels pass through Number, so a non-finite one becomes null and is read back as the
        // -192 dB floor.
        QJsonArray points;
        for (const ResponsePoint& p : r.points)
            points.append(QJsonObject{{QStringLiteral("frequency"), Number(p.frequency)},
                                      {QStringLiteral("left"), Number(p.left)},
                                      {QStringLiteral("right"), Number(p.right)}});
        o[QStringLiteral("response")] =
            QJsonObject{{QStringLiteral("unit"), QStringLiteral("dBFS")},
                        {QStringLiteral("frequencyUnit"), QStringLiteral("Hz")},
                        {QStringLiteral("referenceFrequency"), r.referenceHz},
                        {QStringLiteral("points"), points},
                        {QStringLiteral("corners"), QJsonObject{{QStringLiteral("left"), Corners(r.left)},
                                                                {QStringLiteral("right"), Corners(r.right)}}}};
    }
    if (f.noise) {
        // dBV and dBu as the analyzer's units take them: L dBFS is L + 20·log10(fullScaleMv / 1000)
        // dBV and L + 20·log10(fullScaleMv / 775) dBu.
        const bool volts = std::isfinite(fullScaleMv) && fullScaleMv > 0.0;
        // With a full scale of 1000 mV the offsets are 0 dB and 20·log10(1000 / 775) = 2.214 dB,
        // so -100 dBFS reads -100 dBV and -97.786 dBu. The volts check keeps the logarithm away
        // from zero and negative calibrations.
        const double toDbv = volts ? 20.0 * std::log10(fullScaleMv / 1000.0) : 0.0;
        const double toDbu = volts ? 20.0 * std::log10(fullScaleMv / 775.0) : 0.0;
        // Deducing std::pair turns both names into const char*, so the two pairs share one type
        // although the literals differ in length; the initializer list needs that.
        for (const auto& [name, figure] : {std::pair{"noiseLevel", &f.noiseLevel}, std::pair{"noiseLevelA", &f.noiseLevelA}}) {
            QJsonObject n = Channels(*figure, "dBFS");
            // Without a usable calibration the absolute units are left out altogether rather than
            // written with an offset of 0, which would pass dBFS off as volts.
            if (volts) {
                n[QStringLiteral("dBV")] = Channels({Shifted(figure->left, toDbv), Shifted(figure->right, toDbv)}, "dBV");
                n[QStringLiteral("dBu")] = Channels({Shifted(figure->left, toDbu), Shifted(figure->right, toDbu)}, "dBu");
                n[QStringLiteral("fullScale")] = QJsonObject{{QStringLiteral("unit"), QStringLiteral("mV")},
                                                             {QStringLiteral("value"), fullScaleMv}};
            }
            // The pointer tells the two figures apart: it equals the address of noiseLevelA just
            // for the weighted one.
            n[QStringLiteral("weighting")] = QString::fromLatin1(figure == &f.noiseLevelA ? "A" : "none");
            o[QString::fromLatin1(name)] = n;
        }
    }
    if (f.dynamicRange)
        o[QStringLiteral("dynamicRange")] = Channels(f.dynamicRangeDb, "dB");
    if (f.thd) {
        o[QStringLiteral("thdn")] = Ratio(f.thdn);
        o[QStringLiteral("thd")] = Ratio(f.thdDb);
    }
    if (f.curves) {
        o[QStringLiteral("thdnOverLevel")] = Curve(f.thdnOverLevel, "level", "dBFS");
        o[QStringLiteral("thdnOverFrequency")] = Curve(f.thdnOverFrequency, "frequency", "Hz");
    }
    if (f.imd) {
        o[QStringLiteral("imdSmpte")] = Imd(f.imdSmpte);
        o[QStringLiteral("imdCcif")] = Imd(f.imdCcif);
    }
    // The units are written even when there are no points, so the object is not empty and
    // FiguresFromJson still recognises the group as measured.
    if (f.crosstalk) {
        QJsonArray points;
        for (const CrosstalkFigure& c : f.crosstalkFigures)
            points.append(QJsonObject{{QStringLiteral("frequency"), c.frequency},
                                      {QStringLiteral("leftToRight"), Number(c.leftToRight)},
                                      {QStringLiteral("rightToLeft"), Number(c.rightToLeft)}});
        o[QStringLiteral("crosstalk")] = QJsonObject{{QStringLiteral("unit"), QStringLiteral("dB")},
                                                     {QStringLiteral("frequencyUnit"), QStringLiteral("Hz")},
                                                     {QStringLiteral("points"), points}};
    }
    // One flag covers two keys, balance and phase; on reading, the presence of "balance" alone
    // restores it.
    if (f.balance) {
        o[QStringLiteral("balance")] = QJsonObject{{QStringLiteral("unit"), QStringLiteral("dB")},
                                                   {QStringLiteral("frequency"), 1000.0},
                                                   {QStringLiteral("rightMinusLeft"), Number(f.balanceDb)}};
        o[QStringLiteral("phase")] = QJsonObject{{QStringLiteral("unit"), QStringLiteral("degrees")},
                                                 {QStringLiteral("frequency"), 1000.0},
                                                 {QStringLiteral("rightMinusLeft"), Number(f.phaseDegrees, 2)}};
    }
    // Stands outside the groups and is written whatever was measured; FiguresFromJson does not
    // count it as a figure.
    o[QStringLiteral("overloadedBlocks")] = f.overloads;
    return o;
}

// Recognises each group by one key: "thdn" stands for both distortion figures, "thdnOverLevel" for
// both curves and "imdSmpte" for both intermodulation figures. The companion key may be missing;
// its values then stay empty or at their defaults.
bool FiguresFromJson(const QJsonObject& o, DeviceTestFigures& f)
{
    // Clears what the caller's object held, so that groups absent from the file do not keep old
    // values.
    f = DeviceTestFigures{};
    if (const QJsonObject r = o.value(QStringLiteral("response")).toObject(); !r.isEmpty()) {
        f.response = true;
        f.responseFigures.referenceHz = r.value(QStringLiteral("referenceFrequency")).toDouble(1000.0);
        // A response point holds plain levels, so a null level is replaced by -192 dB, the floor
        // that the report's Column treats as no reading. A point without a frequency is dropped.
        for (const QJsonValue& v : r.value(QStringLiteral("points")).toArray()) {
            const QJsonObject p = v.toObject();
            const auto x = Read(p.value(QStringLiteral("frequency")));
            if (x)
                f.responseFigures.points.push_back({*x, Read(p.value(QStringLiteral("left"))).value_or(-192.0),
                                                    Read(p.value(QStringLiteral("right"))).value_or(-192.0)});
        }
        const QJsonObject c = r.value(QStringLiteral("corners")).toObject();
        f.responseFigures.left = ReadCorners(c.value(QStringLiteral("left")));
        f.responseFigures.right = ReadCorners(c.value(QStringLiteral("right")));
    }
    // The key alone sets the flag. If its value cannot be read, the group counts as present with
    // empty channels.
    if (o.contains(QStringLiteral("noiseLevel"))) {
        f.noise = true;
        f.noiseLevel = ReadChannels(o.value(QStringLiteral("noiseLevel")));
        f.noiseLevelA = ReadChannels(o.value(QStringLiteral("noiseLevelA")));
    }
    if (o.contains(QStringLiteral("dynamicRange"))) {
        f.dynamicRange = true;
        f.dynamicRangeDb = ReadChannels(o.value(QStringLiteral("dynamicRange")));
    }
    if (o.contains(QStringLiteral("thdn"))) {
        f.thd = true;
        f.thdn = ReadChannels(o.value(QStringLiteral("thdn")));
        f.thdDb = ReadChannels(o.value(QStringLiteral("thd")));
    }
    if (o.contains(QStringLiteral("thdnOverLevel"))) {
        f.curves = true;
        f.thdnOverLevel = ReadCurve(o.value(QStringLiteral("thdnOverLevel")), "level");
        f.thdnOverFrequency = ReadCurve(o.value(QStringLiteral("thdnOverFrequency")), "frequency");
    }
    if (o.contains(QStringLiteral("imdSmpte"))) {
        f.imd = true;
        f.imdSmpte = ReadImd(o.value(QStringLiteral("imdSmpte")));
        f.imdCcif = ReadImd(o.value(QStringLiteral("imdCcif")));
    }
    if (const QJsonObject c = o.value(QStringLiteral("crosstalk")).toObject(); !c.isEmpty()) {
        f.crosstalk = true;
        for (const QJsonValue& v : c.value(QStringLiteral("points")).toArray()) {
            const QJsonObject p = v.toObject();
            // Unlike the response, a crosstalk point without a readable frequency is kept, with 0
            // Hz.
            f.crosstalkFigures.push_back({p.value(QStringLiteral("frequency")).toDouble(),
                                          Read(p.value(QStringLiteral("leftToRight"))),
                                          Read(p.value(QStringLiteral("rightToLeft")))});
        }
    }
    if (o.contains(QStringLiteral("balance"))) {
        f.balance = true;
        f.balanceDb = Read(o.value(QStringLiteral("balance")).toObject().value(QStringLiteral("rightMinusLeft")));
        f.phaseDegrees = Read(o.value(QStringLiteral("phase")).toObject().value(QStringLiteral("rightMinusLeft")));
    }
    return f.response || f.noise || f.dynamicRange || f.thd || f.curves || f.imd || f.crosstalk || f.balance;
}

// The index is the position in DeviceTestOptions::chosen, so the order of the names has to follow
// that of the groups. An index outside the range gives an empty string, never a null pointer.
const char* DeviceTestGroupName(int group)
{
    static const char* const names[kDeviceTestGroupCount] = {"response", "noise",  "dynamic",   "thd",
                                                             "curves",   "imd",    "crosstalk", "balance"};
    return group >= 0 && group < kDeviceTestGroupCount ? names[group] : "";
}

QJsonObject DeviceTestDocument(const DeviceTestFigures& figures, const DeviceTestOptions& options, int settleMs,
                               const QString& date, const QJsonObject& devices, const QJsonObject& format,
                               double fullScaleMv)
{
    // The chosen groups are what was asked for, listed by name; the flags in the figures tell what
    // was measured, and the two may differ.
    QJsonArray chosen;
    for (int i = 0; i < kDeviceTestGroupCount; ++i)
        if (options.chosen[static_cast<std::size_t>(i)])
            chosen.append(QString::fromLatin1(DeviceTestGroupName(i)));
    return QJsonObject{
        {QStringLiteral("program"), QStringLiteral("Zorvatone")},
        {QStringLiteral("version"), QStringLiteral(ZV_VERSION)},
        {QStringLiteral("command"), QStringLiteral("test")},
        {QStringLiteral("date"), date},
        {QStringLiteral("settings"),
         QJsonObject{{QStringLiteral("quick"), options.quick},
                     {QStringLiteral("figures"), chosen},
                     {QStringLiteral("settle"), settleMs},
                     {QStringLiteral("tone"), kTestToneHz},
                     {QStringLiteral("level"), kTestLevelDb},
                     {QStringLiteral("band"), QJsonArray{kBandLowHz, kBandHighHz}},
                     {QStringLiteral("fft"), kDeviceTestFftSize}}},
        {QStringLiteral("device"), devices},
        {QStringLiteral("format"), format},
        {QStringLiteral("results"), QJsonObject{}},
        {QStringLiteral("figures"), FiguresToJson(figures, fullScaleMv)},
    };
}
