// The oscilloscope's work per block and its processor share while it runs.
//   (a) One block at 1 ms/div (fetch, trigger search, the 512 points into the oscilloscope window
//       and the repaint of its 640 x 480 client area) as a share of the block's own duration: counter "block_share" (1024 frames at
//       22050 Hz = 46.4 ms, at 44100 Hz = 23.2 ms). Goal: at most 0.10.
//   (b) The running loop at 1 ms/div, triggered on a played 1 kHz sine, on the virtual card with
//       its real clock for about five seconds: user + system time over wall time, printed as
//       "cpu share scope 1ms/div = <percent of one core>". Goal: at most 5 %.
//   scope_bench [benchmark options] [--seconds=N]
#include "audio/sound_system.h"
#include "generator/output.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/wave_driver.h"
#include "scope/scope_adapters.h"
#include "scope/scope_display.h"
#include "scope/scope_engine.h"
#include "scope/scope_settings.h"
#include "scope/scope_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The display the figures are measured with: the program's oscilloscope window, 640 x 480, made
// in main() before the benchmarks and registered with SetScopeDisplay as the program's is.
ScopeDisplay* BenchDisplay() { return TheScopeDisplay(); }

// Draws what the block put into the window now, as the event loop would after the block.
void PaintNow()
{
    if (auto* w = dynamic_cast<QWidget*>(TheScopeDisplay())) {
        w->repaint();
    }
}

// One prepared block of a 1 kHz sine at rate, handed out for every capture.
class PreparedAudio : public ScopeAudio {
public:
    explicit PreparedAudio(int32_t rate) : rate_(rate)
    {
        block_.resize(2048);
        for (std::size_t i = 0; i < 1024; ++i)
            block_[2 * i] = block_[2 * i + 1] =
                static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / rate + 1.0));
    }
    bool InputUsable() override { return true; }
    bool RateSupported(int32_t rate) override { return rate <= rate_; }
    void SetInputRate(int32_t) override {}
    int StartCapture(int32_t, int32_t, std::function<void()>) override { return 0; }
    const float* FetchBlock(int32_t& count, int32_t& overloads, int32_t&) override
    {
        count = static_cast<int32_t>(block_.size());
        overloads = 0;
        return block_.data();
    }

private:
    int32_t rate_;
    std::vector<float> block_;
};

class NoPanel : public ScopePanel {
public:
    void ShowSettings(const TScopeSettings&) override {}
    void ShowTimeBase(int32_t) override {}
    void ShowVoltsDiv(int, int32_t) override {}
    void ShowSampleRate(int32_t) override {}
    void ShowSampleError(int) override {}
    void ShowOverload(int32_t) override {}
    void ShowRunning(bool) override {}
};

class Receiver : public QObject {
public:
    ScopeEngine* engine = nullptr;
    int blocks = 0;

protected:
    void customEvent(QEvent* e) override
    {
        if (ProgramMessageEvent* m = AsProgramMessage(e); m && m->message == UM_SCOPENEXT && engine) {
            ++blocks;
            engine->ScopeNext();
        }
    }
};

class QueueHost : public ScopeHost {
public:
    explicit QueueHost(QObject* target, bool post) : target_(target), post_(post) {}
    void SetHelpContext(int) override {}
    void PostScopeNext() override
    {
        if (post_)
            postMessage(target_, UM_SCOPENEXT);
    }
    void LockMenusForScope(bool) override {}
    QRect MainFrameGeometry() override { return QRect(400, 100, 407, 330); }
    void MoveMainWindow(int) override {}

private:
    QObject* target_;
    bool post_;
};

void BM_ScopeBlockAt1msPerDiv(benchmark::State& state)
{
    const auto rate = static_cast<int32_t>(state.range(0));
    TScopeSettings settings;
    settings.TimeBaseIndex = 6;
    settings.VoltsDivIndex1 = settings.VoltsDivIndex2 = 11;
    settings.ScopeWindowWidth = 640;  // the tab places the window at its stored size
    settings.ScopeWindowHeight = 480;
    settings.Position1 = 4.0f;
    float fullScale = 497.0f;
    PreparedAudio audio(rate);
    NoPanel panel;
    QObject sink;
    QueueHost host(&sink, false);
    ScopeEngine engine(settings, fullScale, audio, panel, host, [] { return BenchDisplay(); });
    engine.ScopeTabEnter();
    engine.ApplyTimeBase();
    // The window shown by the tab is exposed (and so paints) once the event loop has run.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (settings.ScopeRate != rate || settings.ScopeBlockFrames != 1024) {
        state.SkipWithError("unexpected rate choice");
        return;
    }
    QElapsedTimer t;
    t.start();
    for (auto _ : state) {
        engine.ScopeBlock();
        PaintNow();
    }
    const double elapsed = double(t.nsecsElapsed()) / 1e9;
    // The work of one block over the time the block takes to record.
    const double blockSeconds = 1024.0 / rate;
    state.counters["block_share"] = elapsed / (double(state.iterations()) * blockSeconds);
    engine.ScopeTabLeave();
}
BENCHMARK(BM_ScopeBlockAt1msPerDiv)->Arg(22050)->Arg(44100)->Unit(benchmark::kMicrosecond);

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The loop on the virtual card's real clock; false when the card could not be started.
bool MeasureLoop(double seconds)
{
    unsetenv("ZORVATONE_VIRTUAL_CLOCK");
    QTemporaryDir dir;
    const std::string file = QDir(dir.path()).filePath(QStringLiteral("zvt14a.cfg")).toStdString();
    WritePrivateProfileString("VIRTUALCARD", "NoiseFloor", "-100", file);
    SetSoundConfigFile(file);
    SurveyDevices();
    if (StartSoundSystem() != 0)
        return false;
    SelectInputDevice(static_cast<int>(VirtualCardInputId()));
    SelectOutputDevice(static_cast<int>(VirtualCardOutputId()));
    SetRates(44100, 44100);
    SetBits(16, 16);
    JoinOutputToAudioLayer();
    TGeneratorParams p = GeneratorParams();
    p.LevelL = p.LevelR = -6;
    p.Waveform = 0;
    if (StartOutput(p, 1000.0f) != 0) {
        StopSoundSystem();
        return false;
    }

    TScopeSettings settings;
    settings.TimeBaseIndex = 6;
    settings.VoltsDivIndex1 = settings.VoltsDivIndex2 = 11;
    settings.ScopeWindowWidth = 640;  // the tab places the window at its stored size
    settings.ScopeWindowHeight = 480;
    settings.Position1 = 4.0f;
    float fullScale = 497.0f;
    SoundSystemScopeLink audio;
    NoPanel panel;
    Receiver receiver;
    QueueHost host(&receiver, true);
    ScopeEngine engine(settings, fullScale, audio, panel, host, [] { return BenchDisplay(); });
    receiver.engine = &engine;

    // The event loop sleeps between blocks as the program's does (a processEvents loop would
    // spin and measure itself).
    const auto run = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    engine.ScopeTabEnter();
    run(500);  // the first blocks open the stream
    const double cpu0 = CpuSeconds();
    const int blocks0 = receiver.blocks;
    QElapsedTimer t;
    t.start();
    run(static_cast<int>(seconds * 1000.0));
    const double wall = double(t.nsecsElapsed()) / 1e9;
    const double cpu = CpuSeconds() - cpu0;
    const int blocks = receiver.blocks - blocks0;
    engine.ScopeTabLeave();
    run(200);  // the block in flight arrives
    StopOutput();
    StopSoundSystem();
    std::printf("blocks per second scope 1ms/div = %.2f (%d in %.2f s at %u Hz, expected %.2f)\n", blocks / wall,
                blocks, wall, static_cast<unsigned>(settings.ScopeRate), settings.ScopeRate / 1024.0);
    std::printf("cpu share scope 1ms/div = %.2f %%\n", 100.0 * cpu / wall);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    double seconds = 5.0;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::atof(argv[i] + 10);
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    QApplication app(n, args.data());
    TOszidia window;
    window.resize(640, 480);
    window.show();
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (seconds > 0 && !MeasureLoop(seconds))
        std::printf("cpu share scope 1ms/div: the virtual card did not start\n");
    return 0;
}
