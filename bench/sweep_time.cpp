// How long a 51-step logarithmic sweep 20 Hz .. 20 kHz takes against the sum of its blocks and
// settle delays (the least it can take), on the virtual card with its real clock and on the ALSA
// default devices when PULSE_SERVER names a sound server (scripts/pulse-rig). Prints lines
// "sweep time <device> = <x> (<seconds> s for <least> s)".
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

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class NoDiagram : public SweepDiagram {
public:
    bool InitDiagram(const QString&, int, float&, float&, int, int) override { return false; }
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
        blockSeconds += double(frames) / in;
        return SoundSystemSweepLink::StartCapture(frames, userValue, std::move(handler));
    }
    double blockSeconds = 0.0;
};

class Host : public SweepHost {
public:
    void SetHelpContext(int) override {}
    void PostSweepNext() override { postMessage(&receiver, UM_SWEEPNEXT); }
    void ShowMessage(MessageKind, const QString& text, int) override { std::printf("message: %s\n", qPrintable(text)); }
    void Delay(uint32_t ms) override { DelayMs(ms); }
    void ShowFrequency(const QString&) override {}
    void ShowLevel(const QString&, bool) override {}
    void LockWhileRunning(bool) override {}
    void EnableAnalyseMenu(bool) override {}
    void ShowGeneratorWindow(bool) override {}
    bool German() override { return false; }
    Receiver receiver;
};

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
    s.steps = 50;
    s.startSineMs = settleMs;
    s.digitalLevel = -6.0f;
    s.monoWithReference = false;
    ResponseCurve none;
    NoDiagram diagram;
    TimedAudio audio;
    Host host;
    SweepEngine engine(s, none, none, diagram, audio, host);
    host.receiver.engine = &engine;
    engine.EnterSweepTab();
    QElapsedTimer clock;
    clock.start();
    engine.wobbelnButClick();
    WaitUntil([&] { return !(s.running || s.startRequested || diagram.points < s.steps + 1); }, 120000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double least = audio.blockSeconds + (s.steps + 1) * settleMs / 1000.0;
    std::printf("sweep time %s = %.3f   (%.2f s for %.2f s of blocks and settle delays, %d points)\n", label,
                seconds / least, seconds, least, diagram.points);
    std::fflush(stdout);
    StopOutput();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("ZORVATONE_VIRTUAL_CLOCK");  // the virtual card on its real clock
    const int settleMs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 100;
    const char* server = std::getenv("PULSE_SERVER");
    const bool rig = server && *server;
    if (!rig)
        UseOnlyVirtualCard(true);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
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
