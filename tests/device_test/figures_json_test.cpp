// The figures' JSON: the noise levels in dBV and dBu from the calibration's full-scale voltage,
// ratios in percent beside dB, what was not measured left out or null, and an earlier run's file
// read back as it was written (what --compare puts beside a new run).
#include "device_test/device_test_json.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <cmath>

namespace {

DeviceTestFigures Measured()
{
    DeviceTestFigures f;
    f.noise = f.thd = f.imd = f.crosstalk = f.balance = f.response = true;
    f.noiseLevel = {-97.25, -96.5};
    f.noiseLevelA = {-99.0, std::nullopt};  // the right input gave nothing
    f.thdn = {-40.0, -60.0};
    f.thdDb = {-20.0, -80.0};
    f.imdSmpte = {60.0, 7000.0, 4.0, {-66.0, -46.0}};
    f.imdCcif = {19000.0, 20000.0, 1.0, {-100.0, -86.0}};
    f.crosstalkFigures = {{100.0, -70.0, -120.5}, {1000.0, -70.25, -121.0}, {10000.0, -69.75, -119.0}};
    f.balanceDb = -3.0;
    f.phaseDegrees = -37.5;
    f.responseFigures.points = {{20.0, -1.0, -13.0}, {1000.0, -1.0, -1.1}, {20000.0, -1.0, -7.0}};
    f.responseFigures.right.low3 = 101.5;
    f.responseFigures.right.high05 = 4321.0;
    f.responseFigures.right.ripple = 0.42;
    return f;
}

double Number(const QJsonObject& o, std::initializer_list<const char*> path)
{
    QJsonValue v = o;
    for (const char* key : path)
        v = v.toObject().value(QLatin1String(key));
    EXPECT_TRUE(v.isDouble());
    return v.toDouble();
}

}  // namespace

TEST(FiguresJson, NoiseInVoltsFromTheFullScaleAndRatiosInPercent)
{
    const struct {
        double fullScaleMv;
        const char* unit;
        double reference;  // volts of 0 dB in that unit
    } cases[] = {{1000.0, "dBV", 1.0}, {775.0, "dBu", 0.775}, {497.0, "dBV", 1.0}, {2450.0, "dBu", 0.775}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fullScaleMv);
        const QJsonObject o = FiguresToJson(Measured(), c.fullScaleMv);
        // L dBFS of a full scale of V volts is L + 20·log10(V / reference) in the unit.
        const double shift = 20.0 * std::log10(c.fullScaleMv / 1000.0 / c.reference);
        EXPECT_NEAR(Number(o, {"noiseLevel", c.unit, "left"}), -97.25 + shift, 1e-3);
        EXPECT_NEAR(Number(o, {"noiseLevel", c.unit, "right"}), -96.5 + shift, 1e-3);
        EXPECT_NEAR(Number(o, {"noiseLevelA", c.unit, "left"}), -99.0 + shift, 1e-3);
        EXPECT_TRUE(o[QStringLiteral("noiseLevelA")][QLatin1String(c.unit)][QStringLiteral("right")].isNull());
        EXPECT_EQ(o[QStringLiteral("noiseLevel")][QLatin1String(c.unit)][QStringLiteral("unit")].toString(),
                  QLatin1String(c.unit));
    }
    // No calibration: dBFS only.
    for (double none : {0.0, -5.0, std::nan("")}) {
        const QJsonObject o = FiguresToJson(Measured(), none);
        EXPECT_FALSE(o[QStringLiteral("noiseLevel")].toObject().contains(QStringLiteral("dBV")));
        EXPECT_NEAR(Number(o, {"noiseLevel", "left"}), -97.25, 1e-9);
    }
    const QJsonObject o = FiguresToJson(Measured(), 0.0);
    // -40 dB is 1 %, -60 dB 0.1 %, -20 dB 10 %.
    EXPECT_NEAR(Number(o, {"thdn", "percent", "left"}), 1.0, 1e-6);
    EXPECT_NEAR(Number(o, {"thdn", "percent", "right"}), 0.1, 1e-6);
    EXPECT_NEAR(Number(o, {"thd", "percent", "left"}), 10.0, 1e-6);
    EXPECT_NEAR(Number(o, {"imdSmpte", "percent", "right"}), 100.0 * std::pow(10.0, -46.0 / 20.0), 1e-6);
    EXPECT_NEAR(Number(o, {"imdCcif", "percent", "right"}), 100.0 * std::pow(10.0, -86.0 / 20.0), 1e-6);
    // Figures that were not measured are left out.
    EXPECT_FALSE(o.contains(QStringLiteral("dynamicRange")));
    EXPECT_FALSE(o.contains(QStringLiteral("thdnOverLevel")));
}

TEST(FiguresJson, AnEarlierRunsFileReadsBackAsItWasWritten)
{
    const DeviceTestFigures written = Measured();
    DeviceTestFigures read;
    ASSERT_TRUE(FiguresFromJson(FiguresToJson(written, 497.0), read));
    EXPECT_TRUE(read.noise && read.thd && read.imd && read.crosstalk && read.balance && read.response);
    EXPECT_FALSE(read.dynamicRange || read.curves);
    EXPECT_EQ(read.noiseLevel.left, written.noiseLevel.left);
    EXPECT_FALSE(read.noiseLevelA.right.has_value());
    EXPECT_EQ(read.thdDb.right, written.thdDb.right);
    EXPECT_EQ(read.imdSmpte.first, 60.0);
    EXPECT_EQ(read.imdSmpte.ratio, 4.0);
    EXPECT_EQ(read.imdCcif.db.right, -86.0);
    ASSERT_EQ(read.crosstalkFigures.size(), 3u);
    EXPECT_EQ(read.crosstalkFigures[1].frequency, 1000.0);
    EXPECT_EQ(read.crosstalkFigures[1].leftToRight, -70.25);
    EXPECT_EQ(read.crosstalkFigures[2].rightToLeft, -119.0);
    EXPECT_EQ(read.balanceDb, -3.0);
    EXPECT_EQ(read.phaseDegrees, -37.5);
    ASSERT_EQ(read.responseFigures.points.size(), 3u);
    EXPECT_EQ(read.responseFigures.points[2].right, -7.0);
    EXPECT_EQ(read.responseFigures.right.low3, 101.5);
    EXPECT_FALSE(read.responseFigures.right.high3.has_value());
    EXPECT_NEAR(read.responseFigures.right.ripple, 0.42, 1e-9);

    // An object with no figure gives nothing to compare; a figure of the wrong shape reads as
    // not measured.
    DeviceTestFigures none;
    EXPECT_FALSE(FiguresFromJson(QJsonObject{}, none));
    FiguresFromJson(QJsonObject{{QStringLiteral("thdn"), QStringLiteral("-80")}}, none);
    EXPECT_FALSE(none.thdn.left.has_value());
}
