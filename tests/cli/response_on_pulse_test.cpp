// The log sweep on a real sound server: played through a PulseAudio filter sink (the GLAME
// Butterworth low-pass of the swh LADSPA plugins) into the rig's null sink and recorded from its
// monitor through ALSA's default devices; the response matches the filter's own, computed here
// from the plugin's impulse response.
#include "cli_fixture.h"

#include "platform/second_sound_server.h"

#include <QFileInfo>
#include <QJsonArray>

#include <ladspa.h>

#include <dlfcn.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr const char* kPlugin = "/usr/lib/ladspa/butterworth_1902.so";
constexpr float kCutoffHz = 5000.0f;
constexpr float kResonance = 1.4f;  // next to the Butterworth √2 (the server refuses 1.41 as above its bound)
constexpr unsigned long kRate = 48000;

// The plugin's impulse response at the rate, run through the LADSPA interface as the server runs
// it (empty when it cannot be loaded).
std::vector<float> PluginImpulse()
{
    void* library = dlopen(kPlugin, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return {};
    std::vector<float> out;
    auto descriptorOf = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor"));
    const LADSPA_Descriptor* d = nullptr;
    for (unsigned long i = 0; descriptorOf && (d = descriptorOf(i)) != nullptr; ++i)
        if (std::strcmp(d->Label, "buttlow_iir") == 0)
            break;
    if (d && d->PortCount == 4) {
        LADSPA_Handle h = d->instantiate(d, kRate);
        constexpr unsigned long n = 16384;
        std::vector<float> in(n, 0.0f);
        in[0] = 1.0f;
        out.assign(n, 0.0f);
        float cutoff = kCutoffHz, resonance = kResonance;
        d->connect_port(h, 0, &cutoff);
        d->connect_port(h, 1, &resonance);
        d->connect_port(h, 2, in.data());
        d->connect_port(h, 3, out.data());
        if (d->activate)
            d->activate(h);
        d->run(h, n);
        d->cleanup(h);
    }
    dlclose(library);
    return out;
}

double LevelDb(const std::vector<float>& h, double f)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < h.size(); ++i)
        sum += static_cast<double>(h[i]) * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(i) / kRate);
    return 20.0 * std::log10(std::abs(sum));
}

}  // namespace

TEST_F(CliTest, ResponseOnTheSoundServerFollowsTheButterworthSink)
{
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server)
        GTEST_SKIP() << "PULSE_SERVER is not set: start scripts/pulse-rig first";
    if (!QFileInfo::exists(QString::fromLatin1(kPlugin)))
        GTEST_SKIP() << "the swh LADSPA plugins (swh-plugins) are not installed";
    const std::vector<float> filter = PluginImpulse();
    ASSERT_FALSE(filter.empty()) << "the plugin did not load";
    wavetest::SecondSoundServer own;
    if (!own.Running())
        GTEST_SKIP() << "a second server could not be started";
    QProcessEnvironment env = Environment(false);
    env.insert(QStringLiteral("PULSE_SERVER"), own.Address());
    QProcess load;
    load.setProcessEnvironment(env);
    load.start(QStringLiteral("pactl"), {"load-module", "module-ladspa-sink", "sink_name=zvbutter", "sink_master=zvnull",
                                        "plugin=butterworth_1902", "label=buttlow_iir",
                                        QStringLiteral("control=%1,%2").arg(kCutoffHz).arg(kResonance)});
    ASSERT_TRUE(load.waitForFinished(15000));
    if (load.exitCode() != 0)
        GTEST_SKIP() << "the server has no LADSPA sink: " << load.readAllStandardError().toStdString();
    env.insert(QStringLiteral("PULSE_SINK"), QStringLiteral("zvbutter"));
    env.insert(QStringLiteral("PULSE_SOURCE"), QStringLiteral("zvnull.monitor"));
    WriteSettings("[MAIN]\nINDEVNAME=ALSA default In\nOUTDEVNAME=ALSA default Out\n");
    const CliRun r = Finish(RunProgram(BuiltProgram(),
                                       {"measure", "response", "--device", "ALSA default In", "--output", "ALSA default Out",
                                        "--rate", "48000", "--bits", "16", "--stereo", "--length", "2", "--level", "-6",
                                        "--smoothing", "1/24"},
                                       env));
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    const QJsonObject results = r.json[QStringLiteral("results")].toObject();
    for (const QJsonArray& points : {results[QStringLiteral("points")].toArray(),
                                     results[QStringLiteral("left")][QStringLiteral("points")].toArray()}) {
        ASSERT_GT(points.size(), 400);
        // Relative to the point nearest 1 kHz: the server's volumes and the level played drop out.
        QJsonObject reference = points[0].toObject();
        for (const QJsonValue& p : points)
            if (std::fabs(std::log(p[QStringLiteral("frequency")].toDouble() / 1000.0)) <
                std::fabs(std::log(reference[QStringLiteral("frequency")].toDouble() / 1000.0)))
                reference = p.toObject();
        const double f0 = reference[QStringLiteral("frequency")].toDouble();
        const double l0 = reference[QStringLiteral("level")].toDouble();
        for (const QJsonValue& p : points) {
            const double f = p[QStringLiteral("frequency")].toDouble();
            EXPECT_NEAR(p[QStringLiteral("level")].toDouble() - l0, LevelDb(filter, f) - LevelDb(filter, f0), 0.1) << f << " Hz";
        }
    }
}
