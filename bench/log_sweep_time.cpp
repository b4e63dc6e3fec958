// The log sweep's speed, as ratios to its goals: a whole 2 s measurement from START to the drawn
// diagram against the sweep's length + 0.5 s (on the virtual card with its real clock, and on
// the ALSA default devices when PULSE_SERVER names a sound server, scripts/pulse-rig), and the
// deconvolution and reading of a 10 s sweep at 96 kHz (both channels) against 0.2 s. A ratio up
// to 1 meets the goal. Prints lines "<what> = <ratio> (<seconds> s for <goal> s)".
//   log_sweep_time [repeats] [deconvolution]   (repeats default 3; the best of them counts, as the
//   machine is shared; "deconvolution": that part alone, e.g. for a profiler)
#include "audio/sound_system.h"
#include "diagram/diagram_window.h"
#include "platform/virtual_card.h"
#include "platform/wave_driver.h"
#include "sweep/log_sweep_draw.h"
#include "sweep/log_sweep_run.h"
#include "sweep/sweep_adapters.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

int Named(char kind, const std::string& name)
{
    const int count = static_cast<int>(kind == 'I' ? waveInGetNumDevs() : waveOutGetNumDevs());
    for (int i = 0; i < count; ++i)
        if (DeviceName(kind, i) == name)
            return i;
    return -1;
}

// START to the drawn response: the run, the analysis and the diagram's repaint.
double WholeMeasurement(int in, int out, double seconds)
{
    SelectInputDevice(in);
    SelectOutputDevice(out);
    SetRates(48000, 48000);
    SetBits(16, 16);
    LogSweepRunSettings s;
    s.asked = {20.0, 20000.0, seconds, -6.0};
    s.options.harmonics = true;
    LogSweepRun run;
    DiagramWindowSweepLink diagram;
    bool drawn = false;
    QElapsedTimer clock;
    clock.start();
    const int e = run.Start(s, [&](const LogSweepOutcome& o) {
        if (o.error == 0 && !o.result.curves.empty()) {
            LogSweepDrawing how;
            DrawLogSweep(o.result, how, diagram);
        }
        drawn = true;
    });
    if (e != 0)
        return -1.0;
    while (!drawn && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();  // the repaint
    return clock.nsecsElapsed() / 1e9;
}

// A 10 s sweep at 96 kHz through the card's model (band-pass, distortion, noise) and its
// analysis from the transforms on: the inverse filter's spectrum, both channels' deconvolution
// and the response's reading; harmonics too when asked. Prepared: the inverse filter and the
// harmonics' calibration made beforehand, as a measurement has them made while its sweep plays
// (what is left after the recording's end).
double Deconvolution(bool harmonics, bool prepared)
{
    constexpr int32_t rate = 96000;
    const LogSweepPlan plan = MakeLogSweepPlan({20.0, 20000.0, 10.0, -6.0}, rate, rate);
    const std::vector<double> x = LogSweepSignal(plan, rate);
    VirtualCardSettings card;
    card.lowCut = 100;
    card.highCut = 5000;
    VirtualCardModel model(card, rate);
    const auto frames = static_cast<int32_t>(x.size()) + static_cast<int32_t>(kLogSweepTailSeconds * rate);
    LogSweepRecording rec(2 * static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        double l = i < static_cast<int32_t>(x.size()) ? x[static_cast<size_t>(i)] : 0.0, r = l;
        model.Process(l, r);
        rec[2 * static_cast<size_t>(i)] = static_cast<float>(r);
        rec[2 * static_cast<size_t>(i) + 1] = static_cast<float>(l);
    }
    std::shared_ptr<LogSweepDeconvolver> ready;
    if (prepared) {
        ready = SharedLogSweepDeconvolver(plan, rate, frames);
        ready->Prepare(harmonics);
    }
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<LogSweepDeconvolver> fresh;
    if (!prepared)
        fresh = std::make_unique<LogSweepDeconvolver>(plan, rate, frames);
    LogSweepOptions o;
    o.harmonics = harmonics;
    const LogSweepResult r = AnalyseLogSweep(plan, prepared ? *ready : *fresh, {rec}, o);
    const double seconds = clock.nsecsElapsed() / 1e9;
    return r.curves.empty() ? -1.0 : seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("ZORVATONE_VIRTUAL_CLOCK");  // the virtual card on its real clock
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool onlyDeconvolution = argc > 2 && std::string(argv[2]) == "deconvolution";
    const char* server = std::getenv("PULSE_SERVER");
    const bool rig = server && *server;
    if (!rig)
        UseOnlyVirtualCard(true);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const std::string config = QDir(dir.path()).filePath(QStringLiteral("zvt14a.cfg")).toStdString();
    SetSoundConfigFile(config);
    SurveyDevices();
    if (StartSoundSystem() != 0) {
        std::fprintf(stderr, "log_sweep_time: the sound system did not start\n");
        return 1;
    }
    TDiagramm diagramWindow(config);
    diagramWindow.resize(800, 500);
    diagramWindow.show();
    SetDiagramm(&diagramWindow);

    auto best = [repeats](auto measure) {
        double b = -1.0;
        for (int i = 0; i < repeats; ++i) {
            const double t = measure();
            if (t >= 0.0 && (b < 0.0 || t < b))
                b = t;
        }
        return b;
    };
    constexpr double length = 2.0;
    const double goal = length + 0.5;
    if (!onlyDeconvolution) {
        const double virtualCard = best([] {
            return WholeMeasurement(static_cast<int>(VirtualCardInputId()), static_cast<int>(VirtualCardOutputId()), length);
        });
        std::printf("log sweep 2 s virtual = %.3f   (%.3f s for %.1f s)\n", virtualCard / goal, virtualCard, goal);
        const int in = Named('I', "ALSA default In"), out = Named('O', "ALSA default Out");
        if (!rig) {
            std::printf("log sweep 2 s alsa-default: not measured (PULSE_SERVER is not set)\n");
        } else if (in < 0 || out < 0) {
            std::printf("log sweep 2 s alsa-default: not measured (no ALSA default devices listed)\n");
        } else {
            const double alsa = best([in, out] { return WholeMeasurement(in, out, length); });
            std::printf("log sweep 2 s alsa-default = %.3f   (%.3f s for %.1f s)\n", alsa / goal, alsa, goal);
        }
    }
    for (bool prepared : {false, true})
        for (bool harmonics : {false, true}) {
            const double t = best([harmonics, prepared] { return Deconvolution(harmonics, prepared); });
            std::printf("deconvolution 10 s at 96 kHz%s%s = %.3f   (%.3f s for 0.2 s)\n", harmonics ? " with H2..H5" : "",
                        prepared ? ", inverse filter made while the sweep plays" : ", all after the recording", t / 0.2, t);
        }
    std::fflush(stdout);
    SetDiagramm(nullptr);
    StopSoundSystem();
    return 0;
}
