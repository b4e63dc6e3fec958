// The whole quick device test on a real sound server: played through a PulseAudio filter sink
// (the LADSPA SDK's one-pole low-pass) into the rig's null sink and recorded from its monitor
// through ALSA's default devices; the response matches the filter's.
#include "cli_fixture.h"

#include "platform/second_sound_server.h"

#include <QFileInfo>
#include <QJsonArray>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>

namespace {

constexpr double kCutoffHz = 2000.0;
constexpr double kRate = 48000.0;

// The SDK's low-pass: y = (1 - c)·x + c·y[n-1] with c from the cutoff as its source computes it.
double LowPassDb(double f)
{
    const double comp = 2.0 - std::cos(2.0 * std::numbers::pi * kCutoffHz / kRate);
    const double c = comp - std::sqrt(comp * comp - 1.0);
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / kRate);
    return 20.0 * std::log10((1.0 - c) / std::abs(1.0 - c * z));
}

}  // namespace

TEST_F(CliTest, QuickDeviceTestOnTheSoundServerFollowsTheFilterSink)
{
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server)
        GTEST_SKIP() << "PULSE_SERVER is not set: start scripts/pulse-rig first";
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/ladspa/filter.so")))
        GTEST_SKIP() << "the LADSPA SDK's filter plugins (ladspa-sdk) are not installed";
    // A server of its own: the filter sink is not left on the shared one.
    wavetest::SecondSoundServer own;
    if (!own.Running())
        GTEST_SKIP() << "a second server could not be started";
    QProcessEnvironment env = Environment(false);
    env.insert(QStringLiteral("PULSE_SERVER"), own.Address());
    QProcess load;
    load.setProcessEnvironment(env);
    load.start(QStringLiteral("pactl"), {"load-module", "module-ladspa-sink", "sink_name=zvfilter", "sink_master=zvnull",
                                        "plugin=filter", "label=lpf", QStringLiteral("control=%1").arg(kCutoffHz)});
    ASSERT_TRUE(load.waitForFinished(15000));
    if (load.exitCode() != 0)
        GTEST_SKIP() << "the server has no LADSPA sink: " << load.readAllStandardError().toStdString();
    env.insert(QStringLiteral("PULSE_SINK"), QStringLiteral("zvfilter"));
    env.insert(QStringLiteral("PULSE_SOURCE"), QStringLiteral("zvnull.monitor"));
    WriteSettings("[MAIN]\nINDEVNAME=ALSA default In\nOUTDEVNAME=ALSA default Out\n");
    const CliRun r = Finish(RunProgram(BuiltProgram(),
                                       {"test", "--quick", "--device", "ALSA default In", "--output", "ALSA default Out",
                                        "--rate", "48000", "--bits", "16"},
                                       env));
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    const QJsonObject f = r.json[QStringLiteral("figures")].toObject();
    for (const char* name : {"response", "noiseLevel", "dynamicRange", "thdn", "imdSmpte", "imdCcif", "crosstalk", "balance"})
        EXPECT_TRUE(f.contains(QLatin1String(name))) << name;
    const QJsonArray points = f[QStringLiteral("response")][QStringLiteral("points")].toArray();
    ASSERT_GE(points.size(), 10);
    // Relative to the point nearest 1 kHz: the server's volumes and the level played drop out.
    QJsonObject reference = points[0].toObject();
    for (const QJsonValue& p : points)
        if (std::fabs(std::log(p[QStringLiteral("frequency")].toDouble() / 1000.0)) <
            std::fabs(std::log(reference[QStringLiteral("frequency")].toDouble() / 1000.0)))
            reference = p.toObject();
    const double f0 = reference[QStringLiteral("frequency")].toDouble();
    for (const QJsonValue& p : points) {
        const double hz = p[QStringLiteral("frequency")].toDouble();
        SCOPED_TRACE(hz);
        for (const char* side : {"left", "right"})
            EXPECT_NEAR(p[QLatin1String(side)].toDouble() - reference[QLatin1String(side)].toDouble(),
                        LowPassDb(hz) - LowPassDb(f0), 0.5);
    }
    // The upper -3 dB point where the filter has fallen by 3 dB from the reference point.
    for (const char* side : {"left", "right"}) {
        SCOPED_TRACE(side);
        const QJsonValue high3 = f[QStringLiteral("response")][QStringLiteral("corners")][QLatin1String(side)][QStringLiteral("high3")];
        ASSERT_TRUE(high3.isDouble());
        EXPECT_NEAR(LowPassDb(high3.toDouble()) - LowPassDb(f0), -3.0, 0.3);
    }
}
