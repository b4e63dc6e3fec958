// How long a 51-step logarithmic sweep 20 Hz .. 20 kHz takes against the sum of its blocks and
// settle delays (the least it can take), on the virtual card with its real clock and on the ALSA
// default devices when PULSE_SERVER names a sound server (scripts/pulse-rig). Prints lines
// "sweep time <device> = <x> (<seconds> s for <least> s)" and the processor time the process took
// meanwhile as a share of the sweep's wall time ("sweep cpu share <device> = <x> %").
//   sweep_time [settle ms]   (default 100)
#include "audio/sound_system.h"
#include "dsp/response_curve.h"
#include "generator/output.h"
#include "platform/messages.h"
#include "platform/wave_driver.h"
#include "sweep/sweep_adapters.h"
#include "sweep/sweep_engine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class NoDiagram : public SweepDiagram {
public:
    bool InitDiagram(const QString&, int, float&, float&, int, int) override { return false; }
    // The count is what MeasureSweep waits on and what it compares with the number of captures.
    int SetPoint(const float*, int, float, int) override { ++points; return 0; }
    void ShowCurves(bool, bool) override {}
    void ShowAxes(bool, bool) override {}
    void GetYRange(float&, float&) override {}
    void SetYRange(float, float) override {}
    void SetY2Range(float, float) override {}
    void SetXRange(int32_t, int32_t) override {}
    void ResetRanges() override {}
    void ClearCurves() override {}
    QString GetComment() override { return QString(); }
    void SetStatusText(const QString&) override {}
    void SetLeftCaption(const QString&) override {}
    void SetRightCaption(const QString&) override {}
    void SetXCaption(const QString&) override {}
    void Repaint() override {}
    void Show() override {}
    void Hide() override {}
    int points = 0;
};

class Receiver : public QObject {
public:
    SweepEngine* engine = nullptr;

protected:
    void customEvent(QEvent* e) override
    {
        // Without an engine the message is dropped, so the pointer has to be set before the sweep
        // starts.
        if (ProgramMessageEvent* m = AsProgramMessage(e); m && m->message == UM_SWEEPNEXT && engine)
            engine->SweepStep();
    }
};

// Adds up the blocks the sweep asks for.
class TimedAudio : public SoundSystemSweepLink {
public:
    int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) override
    {
        int32_t in = 0, out = 0;
        GetRates(in, out);
        // The cast keeps the fraction: 4410 frames at 44100 Hz add 0.1 s, where an integer
        // division would add 0.
        blockSeconds += double(frames) / in;
        ++captures;
        // The tag holds the frequency in hundredths of a hertz in its low 23 bits.
        const double hz = (static_cast<uint32_t>(userValue) & 8388607u) / 100.0;
        // Two captures in a row with the same tag are one step measured twice. Exact comparison
        // works because equal tags give the same integer divided by 100.
        if (!frequencies.empty() && frequencies.back() == hz)
            repeated.push_back(hz);
        frequencies.push_back(hz);
        captureClock.start();
        const double blockMs = 1000.0 * frames / in;
        // The callback keeps a pointer to this object, so the object must live until the last
        // capture has reported. The clock is read before the handler runs, which keeps the
        // handler's own time out of captureExtra.
        return SoundSystemSweepLink::StartCapture(frames, userValue, [this, handler = std::move(handler), blockMs] {
            captureExtra += captureClock.nsecsElapsed() / 1e6 - blockMs;
            ++capturesDone;
            handler();
        });
    }
    int StartTone(float f, int32_t level) override
    {
        QElapsedTimer t;
        t.start();
        const int r = SoundSystemSweepLink::StartTone(f, level);
        toneMs += t.nsecsElapsed() / 1e6;
        return r;
    }
    void StopOutput() override
    {
        QElapsedTimer t;
        t.start();
        SoundSystemSweepLink::StopOutput();
        stopMs += t.nsecsElapsed() / 1e6;
    }
    void HoldOutput() override
    {
        QElapsedTimer t;
        t.start();
        SoundSystemSweepLink::HoldOutput();
        holdMs += t.nsecsElapsed() / 1e6;
    }
    double blockSeconds = 0.0, captureExtra = 0.0, toneMs = 0.0, stopMs = 0.0, holdMs = 0.0;
    int captures = 0, capturesDone = 0;
    std::vector<double> frequencies, repeated;
    QElapsedTimer captureClock;
};

class Host : public SweepHost {
public:
    void SetHelpContext(int) override {}
    // Going through the event queue lets the current step return before Receiver starts the next
    // one.
    void PostSweepNext() override { postMessage(&receiver, UM_SWEEPNEXT); }
    void ShowMessage(MessageKind, const QString& text, int) override
    {
        std::printf("message: %s\n", qPrintable(text));
        // Ends the wait in MeasureSweep early, since a sweep stopped by a message never reaches
        // its full number of points.
        stopped = true;
    }
    bool stopped = false;
    void Delay(uint32_t ms) override
    {
        QElapsedTimer t;
        t.start();
        DelayMs(ms);
        // Only the excess is summed: a 100 ms delay that took 100.3 ms adds 0.3.
        delayExtra += t.nsecsElapsed() / 1e6 - ms;
    }
    double delayExtra = 0.0;
    void ShowFrequency(const QString&) override {}
    void ShowLevel(const QString&, bool) override {}
    void LockWhileRunning(bool) override {}
    void EnableAnalyseMenu(bool) override {}
    void ShowGeneratorWindow(bool) override {}
    bool German() override { return false; }
    Receiver receiver;
};

// User and system time of the whole process, every thread counted.
double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Gives the index of the first device with exactly this name, or -1. Any kind other than 'I'
// searches the outputs.
int Named(char kind, const std::string& name)
{
    const int count = static_cast<int>(kind == 'I' ? waveInGetNumDevs() : waveOutGetNumDevs());
    for (int i = 0; i < count; ++i)
        if (DeviceName(kind, i) == name)
            return i;
    return -1;
}

void MeasureSweep(const char* label, int in, int out, int settleMs)
{
    SelectInputDevice(in);
    SelectOutputDevice(out);
    SetRates(44100, 44100);
    SetBits(16, 16);
    TSweepSettings s;
    s.fromHz = 20;
    s.toHz = 20000;
    // 50 steps have 51 end points, hence the steps + 1 further down.
    s.steps = 50;
    s.startSineMs = settleMs;
    s.digitalLevel = -6.0f;
    s.monoWithReference = false;
    ResponseCurve none;
    NoDiagram diagram;
    TimedAudio audio;
    Host host;
    // Declared before the engine, so these objects are destroyed after it.
    SweepEngine engine(s, none, none, diagram, audio, host);
    host.receiver.engine = &engine;
    engine.EnterSweepTab();
    QElapsedTimer clock;
    clock.start();
    // Both readings are taken before the click, so the start of the sweep is counted too.
    const double cpuBefore = ProcessCpuSeconds();
    engine.wobbelnButClick();
    // Every step drawn, or the sweep stopped with a message, and no block still captured; the
    // wait sleeps in the event loop, so the processor time counted is the sweep's own.
    WaitUntil(
        [&] {
            const bool over = diagram.points >= s.steps + 1 || (host.stopped && !s.running && !s.startRequested);
            // The last point may be drawn while a capture is open; its callback still needs audio,
            // which is a local here.
            return over && audio.capturesDone == audio.captures;
        },
        120000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    // With 100 ms of settling the delays come to 51 * 100 / 1000 = 5.1 s. Blocks of repeated steps
    // are in blockSeconds as well.
    const double least = audio.blockSeconds + (s.steps + 1) * settleMs / 1000.0;
    std::printf("sweep time %s = %.3f   (%.2f s for %.2f s of blocks and settle delays, %d points)\n", label,
                seconds / least, seconds, least, diagram.points);
    // Several busy threads can push the share above 100 %.
    std::printf("sweep cpu share %s = %.2f %%   (%.3f s of processor time, every thread)\n", label,
                100.0 * cpu / seconds, cpu);
    if (audio.captures > diagram.points) {
        std::printf("  %d blocks for %d points: a step that captured no tone was measured again at", audio.captures,
                    diagram.points);
        for (double hz : audio.repeated)
            std::printf(" %.1f Hz", hz);
        std::printf("\n");
    }
    std::printf("  tone starts %.0f ms, holds %.0f ms, stops %.0f ms, captures beyond their blocks %.0f ms, delays beyond %.0f ms\n", audio.toneMs, audio.holdMs, audio.stopMs, audio.captureExtra, host.delayExtra);
    std::fflush(stdout);
    StopOutput();
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when QApplication is constructed, so this has to come first; a
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("ZORVATONE_VIRTUAL_CLOCK");  // the virtual card on its real clock
    // Text that is not a number gives 0, not the default of 100, and negative values become 0.
    const int settleMs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 100;
    const char* server = std::getenv("PULSE_SERVER");
    // An empty variable counts as no server.
    const bool rig = server && *server;
    if (!rig)
        UseOnlyVirtualCard(true);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The settings live in the temporary directory, which is deleted when main returns, so the
    // user's own configuration is not used.
    SetSoundConfigFile(QDir(dir.path()).filePath(QStringLiteral("zvt14a.cfg")).toStdString());
    SurveyDevices();
    if (StartSoundSystem() != 0) {
        std::fprintf(stderr, "sweep_time: the sound system did not start\n");
        return 1;
    }
    MeasureSweep("virtual", static_cast<int>(VirtualCardInputId()), static_cast<int>(VirtualCardOutputId()), settleMs);
    const int in = Named('I', "ALSA default In"), out = Named('O', "ALSA default Out");
    if (!rig)
        std::printf("sweep time alsa-default: not measured (PULSE_SERVER is not set)\n");
    else if (in < 0 || out < 0)
        std::printf("sweep time alsa-default: not measured (no ALSA default devices listed)\n");
    else
        MeasureSweep("alsa-default", in, out, settleMs);
    StopSoundSystem();
    return 0;
}
