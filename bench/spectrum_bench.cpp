// Cost of one spectrum block as the analyzer handles it: two windowed FFTs of N points, N/2
// logarithms per channel, one store per bin into the diagram window, the shown window redrawn as
// the program has it done (its redraw, paint and copy to the screen on the offscreen platform)
// and the THD+N readout, for N = 2048 .. 16384, with the window at its start size of 450 x 320
// (BM_SpectrumBlock) and at 1920 x 1080 (BM_SpectrumBlockFullHD). The blocks come from memory,
// four recordings with different noise in turn. The counter "block_over_work" is the
// block's duration ((N + N/8) frames at 44.1 kHz) over that work: 100 means work of 1 % of the
// duration, 50 of 2 %.
#include <benchmark/benchmark.h>

#include "analysis/thdn.h"
#include "diagram/diagram_window.h"
#include "dsp/response_curve.h"
#include "spectrum/spectrum_analyzer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Recorded blocks handed out in turn: a 1 kHz tone in noise that differs from block to block, so
// that every spectrum is a new picture as in a measurement.
class MemoryAudio : public SpectrumAudio {
public:
    explicit MemoryAudio(int32_t frames)
    {
        std::mt19937 generator(11);
        std::normal_distribution<float> noise(0.0f, 1e-4f);
        for (std::vector<float>& block : blocks_) {
            block.resize(2 * static_cast<std::size_t>(frames));
            for (int32_t i = 0; i < frames; ++i) {
                const float s = 0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * float(i) / 44100.0f);
                block[2 * static_cast<std::size_t>(i)] = s + noise(generator);
                block[2 * static_cast<std::size_t>(i) + 1] = s + noise(generator);
            }
        }
    }
    bool InputUsable() override { return true; }
    int32_t InputRate() override { return 44100; }
    int StartCapture(int32_t, int32_t, std::function<void()>) override { return 0; }
    const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) override
    {
        const std::vector<float>& block = blocks_[next_];
        next_ = (next_ + 1) % blocks_.size();
        sampleCount = static_cast<int32_t>(block.size());
        overloads = 0;
        userValue = 0;
        return block.data();
    }
    int SoundStatus() override { return 0; }
    std::string SoundErrorText(int) override { return std::string(); }

private:
    std::array<std::vector<float>, 4> blocks_;
    std::size_t next_ = 0;
};

// The stores go into a real diagram window, shown on the offscreen platform.
class WindowDiagram : public SpectrumDiagram {
public:
    explicit WindowDiagram(TDiagramm& d) : d_(d) {}
    bool InitDiagram(const QString& c, int n, float& yMax, float& yMin, int xMax, int xMin) override
    {
        return d_.InitDiagram(c, n, yMax, yMin, xMax, xMin);
    }
    int SetPoint(const float values[2], int mode, float x, int index) override
    {
        return d_.SetPoint(values, mode, x, index);
    }
    void ShowCurves(bool a, bool b) override { d_.ShowCurves(a, b); }
    void ShowAxes(bool a, bool b) override { d_.ShowAxes(a, b); }
    void GetXRange(int32_t& lo, int32_t& hi) override { d_.GetXRange(lo, hi); }
    void GetYRange(float& lo, float& hi) override { d_.GetYRange(lo, hi); }
    void SetYRange(float lo, float hi) override { d_.SetYRange(lo, hi); }
    void ResetRanges() override { d_.ResetRanges(); }
    void ClearCurves() override { d_.ClearCurves(); }
    QString GetComment() override { return d_.GetComment(); }
    void SetStatusText(const QString& t) override { d_.SetStatusText(t); }
    void SetLeftCaption(const QString& t) override { d_.SetLeftCaption(t); }
    void SetXCaption(const QString& t) override { d_.SetXCaption(t); }
    // What a repaint of the shown window costs, as the program has it done: the redraw, then the
    // paint of what changed and its copy to the screen when the events are handled.
    void Repaint() override
    {
        d_.Redraw();
        QCoreApplication::processEvents();
    }
    void Show() override {}
    void Hide() override {}

private:
    TDiagramm& d_;
};

// The THD+N readout of the analysis, as the program joins it.
class ThdReadout : public SpectrumReadouts {
public:
    bool ThdMeasurementOn() override { return true; }
    void SetAnalysisInputs(double rate, int32_t n, int32_t windowType) override
    {
        Analysis().analysisSampleRate = rate;
        Analysis().analysisFftSize = n;
        Analysis().analysisWindowType = windowType;
    }
    QString FormatThdReadout(const float* left, const float* right) override
    {
        return QString::fromStdString(::FormatThdReadout(left, right));
    }
};

class QuietPanel : public SpectrumPanel {
public:
    int32_t AveragesValue() override { return 1; }
    void ShowAverages(int32_t) override {}
    void ShowOverload(int32_t) override {}
    void LockWhileRunning(bool) override {}
    void ShowTabState(const TSpectrumState&, bool, bool) override {}
    void CheckLevelUnit(int) override {}
    void RefreshCalibrationLabel() override {}
};

class QuietHost : public SpectrumHost {
public:
    void SetHelpContext(int) override {}
    void PostSpectrumNext() override {}
    void ShowMessage(MessageKind, const QString&, int) override {}
    void CloseMainWindow() override {}
    void Delay(uint32_t) override {}
};

// One block with the diagram window shown at size.
void RunBlock(benchmark::State& bench, QSize size)
{
    const auto n = static_cast<int32_t>(bench.range(0));
    QTemporaryDir dir;
    TDiagramm window(dir.filePath("zvt14a.cfg").toStdString());
    window.resize(size);
    window.show();
    QCoreApplication::processEvents();
    WindowDiagram diagram(window);
    MemoryAudio audio(n + n / 8);
    ThdReadout readouts;
    QuietPanel panel;
    QuietHost host;
    ResponseCurve correction;
    TSpectrumState state;
    state.fftPoints = n;
    state.windowType = 8;
    const float fullScale = 497.0f;
    SpectrumAnalyzer analyzer(state, fullScale, correction, diagram, audio, readouts, panel, host);
    analyzer.SpectrumTabEnter();
    analyzer.StartButtonClick();  // continuous: every block is drawn
    for (auto _ : bench) {
        analyzer.SpectrumBlock();
        benchmark::DoNotOptimize(window.Curve1());
    }
    bench.SetLabel(QStringLiteral("two channels, Rife-Vinc3, continuous, THD+N, window %1 x %2")
                       .arg(window.width())
                       .arg(window.height())
                       .toStdString());
    const double blockSeconds = (n + n / 8) / 44100.0;
    // Seconds of audio handled per second of work: the block's duration over its cost.
    bench.counters["block_over_work"] =
        benchmark::Counter(blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    window.hide();
}

// The diagram window at the size it starts with on fresh settings.
void BM_SpectrumBlock(benchmark::State& bench)
{
    RunBlock(bench, QSize(450, 320));
}
BENCHMARK(BM_SpectrumBlock)->RangeMultiplier(2)->Range(2048, 16384)->Unit(benchmark::kMicrosecond);

// The diagram window enlarged to a whole 1920 x 1080 screen.
void BM_SpectrumBlockFullHD(benchmark::State& bench)
{
    RunBlock(bench, QSize(1920, 1080));
}
BENCHMARK(BM_SpectrumBlockFullHD)->RangeMultiplier(2)->Range(2048, 16384)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
