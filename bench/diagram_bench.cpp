// Speed of a full diagram redraw: three curves of 8193 points (the 16384-point spectrum) on a
// logarithmic axis at 1024 x 768, as the spectrum redraws after every block.
#include <benchmark/benchmark.h>

#include "diagram/diagram_window.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <random>

namespace {

void FillSpectrum(TDiagramm& d, int points)
{
    // The fixed seed gives the same ragged curves on every run, so timings stay comparable.
    std::mt19937 generator(7);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    // 48000 / 16384 is about 2.93 Hz, so the last point, i = 8192, lands exactly on the 24000
    // passed to InitDiagram.
    const double binWidth = 48000.0 / 16384.0;
    for (int i = 0; i < points; ++i) {
        const double f = i * binWidth;
        const float base = -90.0f + 10.0f * std::sin(float(i) * 0.01f);
        const float pair[2] = {base + noise(generator), base - 12.0f + noise(generator)};
        d.SetPoint(pair, 2, float(f), i);
    }
}

// The points are filled in either way and only the options differ, so the gap between the two
// benchmarks is the cost of drawing the curves.
void RenderWith(benchmark::State& state, bool curves)
{
    QTemporaryDir dir;
    auto diagram = std::make_unique<TDiagramm>(dir.filePath("zvt14a.cfg").toStdString());
    diagram->resize(1024, 768);
    TDiagramOptions o = diagram->Options();
    o.ShowCurve1 = curves;
    o.ShowCurve2 = curves;
    o.PeakK1 = curves;
    diagram->ApplyOptions(o);
    float ymax = 0.0f, ymin = -120.0f;
    // The last index, not a count: FillSpectrum gets n + 1 and writes points 0 to 8192.
    constexpr int n = 8192;  // PointCount 8193
    diagram->ResetRanges();
    diagram->InitDiagram(QStringLiteral("bench"), n, ymax, ymin, 24000, 20);
    FillSpectrum(*diagram, n + 1);
    DiagramBitmap& bitmap = diagram->ScreenBitmap();
    for (auto _ : state) {
        diagram->RenderDiagram(bitmap, false);
        // constBits reads the pixels without detaching the image; bits could add a deep copy to
        // the timing.
        benchmark::DoNotOptimize(bitmap.image.constBits());
    }
    state.SetLabel(curves ? "1024x768, 3 curves x 8193 points" : "1024x768, axes only");
}

void BM_RenderDiagram(benchmark::State& state)
{
    RenderWith(state, true);
}
BENCHMARK(BM_RenderDiagram)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same picture without curves: what the frame, grid, labels and watermark cost.
void BM_RenderDiagramAxesOnly(benchmark::State& state)
{
    RenderWith(state, false);
}
BENCHMARK(BM_RenderDiagramAxesOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must come first; a
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
