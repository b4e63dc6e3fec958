// The oscilloscope's work per block and its processor share while it runs.
//   (a) One block at 1 ms/div (fetch, trigger search, the 512 points into the display and its
//       repaint) as a share of the block's own duration: counter "block_share" (1024 frames at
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

// Stands in for the oscilloscope window until it is built into this program: it keeps the points
// and draws grid and both traces into an off-screen picture of the window's default size, as the
// window does on every repaint.
class DrawingDisplay : public ScopeDisplay {
public:
    DrawingDisplay() : image_(260, 330, QImage::Format_RGB32) {}
    int InitScope(const std::string&, int n, float xMin, float xMax) override
    {
        trace1_.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
        trace2_ = x_ = trace1_;
        xMin_ = xMin;
        xMax_ = xMax;
        return 0;
    }
    int SetScopePoint(int i, bool, float v1, float v2, float x, float, float, float, float) override
    {
        if (i < 0 || i >= static_cast<int>(x_.size()))
            return 1;
        trace1_[static_cast<std::size_t>(i)] = v1;
        trace2_[static_cast<std::size_t>(i)] = v2;
        x_[static_cast<std::size_t>(i)] = x;
        return 0;
    }
    void RepaintScope() override
    {
        QPainter p(&image_);
        const QRectF plot(0, 30, image_.width(), image_.height() - 30);
        p.fillRect(plot, QColor(0x00, 0x80, 0x80));
        p.setPen(Qt::yellow);
        for (int i = 0; i <= 10; ++i)
            p.drawLine(QPointF(plot.left() + i * plot.width() / 10, plot.top()), QPointF(plot.left() + i * plot.width() / 10, plot.bottom()));
        for (int i = 0; i <= 8; ++i)
            p.drawLine(QPointF(plot.left(), plot.top() + i * plot.height() / 8), QPointF(plot.right(), plot.top() + i * plot.height() / 8));
        const double xScale = xMax_ != xMin_ ? plot.width() / (xMax_ - xMin_) : 0.0, yScale = plot.height() / 8.0;
        for (const auto* trace : {&trace1_, &trace2_}) {
            QPolygonF line;
            line.reserve(static_cast<int>(x_.size()));
            for (std::size_t k = 0; k < x_.size(); ++k)
                line << QPointF(std::clamp(plot.left() + (x_[k] - xMin_) * xScale, plot.left(), plot.right()),
                                std::clamp(plot.bottom() - (*trace)[k] * yScale, plot.top() - 3, plot.bottom() + 3));
            p.setPen(trace == &trace1_ ? Qt::red : Qt::blue);
            p.drawPolyline(line);
        }
    }
    void ShowScope() override {}
    void HideScope() override {}
    QRect ScopeFrameGeometry() const override { return QRect(0, 0, image_.width(), image_.height()); }
    void PlaceScope(int, int, int, int) override {}
    int SaveScopeText(const std::string&, const std::string&) override { return 0; }
    void PaintPicture(QPainter& p, QSize) override { p.drawImage(0, 0, image_); }
    QSize PictureSize() const override { return image_.size(); }

private:
    QImage image_;
    std::vector<float> trace1_, trace2_, x_;
    float xMin_ = 0, xMax_ = 0;
};

// The display the figures are measured with: the program's oscilloscope window when one is
// registered (the window's creator, run before the benchmarks, registers it with
// SetScopeDisplay), else the drawing stand-in above. This is the one place to plug it in.
ScopeDisplay* BenchDisplay()
{
    if (ScopeDisplay* d = TheScopeDisplay())
        return d;
    static DrawingDisplay standIn;
    return &standIn;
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
    settings.Position1 = 4.0f;
    float fullScale = 497.0f;
    PreparedAudio audio(rate);
    NoPanel panel;
    QObject sink;
    QueueHost host(&sink, false);
    ScopeEngine engine(settings, fullScale, audio, panel, host, [] { return BenchDisplay(); });
    engine.ScopeTabEnter();
    engine.ApplyTimeBase();
    if (settings.ScopeRate != rate || settings.ScopeBlockFrames != 1024) {
        state.SkipWithError("unexpected rate choice");
        return;
    }
    QElapsedTimer t;
    t.start();
    for (auto _ : state)
        engine.ScopeBlock();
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
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (seconds > 0 && !MeasureLoop(seconds))
        std::printf("cpu share scope 1ms/div: the virtual card did not start\n");
    return 0;
}
