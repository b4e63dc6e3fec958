// Cost of one spectrum block as the analyzer handles it: two windowed FFTs of N points, N/2
// logarithms per channel, one store per bin into a diagram window, the whole diagram drawn
// again into a 1024 x 768 bitmap and the THD+N readout, for N = 2048 .. 16384. The block comes
// from memory. The counter "block_over_work" is the block's duration ((N + N/8) frames at
// 44.1 kHz) over that work; the goal, work at most 2 % of the duration, is a value of 50 or more.
#include <benchmark/benchmark.h>

#include "analysis/thdn.h"
#include "diagram/diagram_window.h"
#include "dsp/response_curve.h"
#include "spectrum/spectrum_analyzer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// A recorded block handed out again and again.
class MemoryAudio : public SpectrumAudio {
public:
    explicit MemoryAudio(int32_t frames) : block_(2 * static_cast<std::size_t>(frames))
    {
        std::mt19937 generator(11);
        std::normal_distribution<float> noise(0.0f, 1e-4f);
        for (int32_t i = 0; i < frames; ++i) {
            const float s = 0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * float(i) / 44100.0f);
            block_[2 * static_cast<std::size_t>(i)] = s + noise(generator);
            block_[2 * static_cast<std::size_t>(i) + 1] = s + noise(generator);
        }
    }
    bool InputUsable() override { return true; }
    int32_t InputRate() override { return 44100; }
    int StartCapture(int32_t, int32_t, std::function<void()>) override { return 0; }
    const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) override
    {
        sampleCount = static_cast<int32_t>(block_.size());
        overloads = 0;
        userValue = 0;
        return block_.data();
    }
    int SoundStatus() override { return 0; }
    std::string SoundErrorText(int) override { return std::string(); }

private:
    std::vector<float> block_;
};

// The stores go into a real diagram window; its repaint is left out.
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
    // What a repaint of the window costs: the whole diagram laid out and drawn at 1024 x 768.
    void Repaint() override { benchmark::DoNotOptimize(d_.RenderToImage(QSize(1024, 768), DiagramFontSize, false)); }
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

void BM_SpectrumBlock(benchmark::State& bench)
{
    const auto n = static_cast<int32_t>(bench.range(0));
    QTemporaryDir dir;
    TDiagramm window(dir.filePath("zvt14a.cfg").toStdString());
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
    bench.SetLabel("two channels, Rife-Vinc3, continuous, THD+N, redraw at 1024 x 768");
    const double blockSeconds = (n + n / 8) / 44100.0;
    // Seconds of audio handled per second of work: the block's duration over its cost.
    bench.counters["block_over_work"] =
        benchmark::Counter(blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SpectrumBlock)->RangeMultiplier(2)->Range(2048, 16384)->Unit(benchmark::kMicrosecond);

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
