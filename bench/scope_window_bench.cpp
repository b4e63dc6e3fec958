// Speed of one oscilloscope redraw at 640 x 480: grid and both traces into the window's bitmap,
// as after every block. The block lasts 23 ms at 1024 frames and 44100 Hz (512 points) and
// 111 ms at 2448 frames and 11025 Hz (1224 points); a redraw should take well under a tenth.
#include <benchmark/benchmark.h>

#include "scope/scope_window.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

void Redraw(benchmark::State& state, int points, bool xy, qreal dpr)
{
    TOszidia w;
    w.resize(640, 480);
    const double rate = points == 512 ? 44100.0 : 11025.0;
    if (xy)
        w.InitScope(std::string(), points, 0.0f, -10.0f);
    else
        w.InitScope(std::string(), points, 0.0f, float(points / rate));
    for (int k = 0; k < points; ++k) {
        const double phase = 2.0 * 3.14159265358979 * 3000.0 * k / rate;  // a busy trace
        const float y1 = float(4.0 + 3.5 * std::sin(phase));
        const float y2 = float(4.0 + 3.5 * std::cos(phase * 1.01));
        if (xy)
            w.SetScopePoint(k, true, y1, 0.0f, 1.0f - y2, 0.1f, 0.1f, 4.0f, 4.0f);
        else
            w.SetScopePoint(k, true, y1, y2, float(k / rate), 0.1f, 0.1f, 4.0f, 4.0f);
    }
    const QSize size = w.PictureSize();
    QImage bitmap(QSize(int(size.width() * dpr), int(size.height() * dpr)), QImage::Format_RGB32);
    bitmap.setDevicePixelRatio(dpr);
    for (auto _ : state) {
        QPainter p(&bitmap);
        w.PaintPicture(p, size);
        p.end();
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    state.SetLabel(QStringLiteral("640x480 at %1, %2 points%3")
                       .arg(dpr)
                       .arg(points)
                       .arg(xy ? QStringLiteral(", X-Y") : QString())
                       .toStdString());
}

void BM_ScopeRedraw512(benchmark::State& state) { Redraw(state, 512, false, 1.0); }
void BM_ScopeRedraw1224(benchmark::State& state) { Redraw(state, 1224, false, 1.0); }
void BM_ScopeRedrawXy(benchmark::State& state) { Redraw(state, 512, true, 1.0); }
// A screen at 120 dpi: the bitmap has 1.25 device pixels per logical pixel.
void BM_ScopeRedraw512Scaled(benchmark::State& state) { Redraw(state, 512, false, 1.25); }
BENCHMARK(BM_ScopeRedraw512)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ScopeRedraw1224)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ScopeRedrawXy)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ScopeRedraw512Scaled)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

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
