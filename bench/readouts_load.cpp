// Measures what the readout panel and the level meters cost while the spectrum runs at 16384
// points: each one's work for one block (the panel's readings of both channels and its figures,
// the meters' peak and RMS of the 18432-frame block and their bars, both painted on the
// platform's backing store as the program's event loop paints them: what changed, once) in
// processor time of this thread, against the time such a block takes to record at 44100 Hz.
// A measuring program, not a timed test.
//
//   readouts_load [blocks]      (default 400)
//
// Lines:
//   panel us per spectrum = <x>
//   meters us per block = <x>
//   cpu share panel+meters at 16384 = <percent of one core>   (goal: at most 0.2)
#include "analysis/thd_status_line.h"
#include "analysis/thdn.h"
#include "dsp/fft.h"
#include "readouts/level_meters_widget.h"
#include "readouts/readings_panel.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace {

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int blocks = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    constexpr int n = 16384;
    constexpr int frames = n + n / 8;
    constexpr double rate = 44100.0;

    // Blocks as the capture hands them: a sine near 1 kHz with harmonics and noise on both
    // channels, its frequency a little different in each of 16 blocks (so nothing computed for
    // one spectrum is the answer for the next).
    constexpr int kDistinct = 16;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1e-4);
    std::vector<std::vector<float>> blocksOf(kDistinct, std::vector<float>(2 * frames));
    for (int b = 0; b < kDistinct; ++b) {
        const double f = 1000.0 + 0.37 * b;
        for (int i = 0; i < frames; ++i) {
            const double t = 2.0 * std::acos(-1.0) * f * i / rate;
            const double v = 0.5 * std::sin(t) + 0.0005 * std::sin(2 * t) + 0.0002 * std::sin(3 * t) + noise(random);
            blocksOf[b][2 * static_cast<std::size_t>(i)] = static_cast<float>(v * 0.8);
            blocksOf[b][2 * static_cast<std::size_t>(i) + 1] = static_cast<float>(v);
        }
    }
    // The two spectra the analyzer hands over for each (default window).
    MakeWindow(8, n);
    std::vector<std::vector<float>> lefts(kDistinct, std::vector<float>(65536)), rights = lefts;
    for (int b = 0; b < kDistinct; ++b) {
        for (int i = 0; i < n; ++i) {
            rights[b][static_cast<std::size_t>(i)] = blocksOf[b][2 * static_cast<std::size_t>(i)];
            lefts[b][static_cast<std::size_t>(i)] = blocksOf[b][2 * static_cast<std::size_t>(i) + 1];
        }
        FftMagnitude(lefts[b].data(), n, 8);
        FftMagnitude(rights[b].data(), n, 8);
    }
    Analysis().analysisSampleRate = rate;
    Analysis().analysisFftSize = n;
    Analysis().analysisWindowType = 8;
    // The analysis dialog's default: no weighting (a weighting curve adds its spline per bin to
    // the status line's readouts and to the panel's alike). ZV_WEIGHTING names another one.
    SelectWeighting(qEnvironmentVariableIsSet("ZV_WEIGHTING") ? qgetenv("ZV_WEIGHTING").toStdString() : "none");

    QTemporaryDir dir;
    TReadings panel(QDir(dir.path()).filePath("zvt14a.cfg").toStdString());
    panel.show();
    TLevelMeters meters;
    meters.resize(399, meters.sizeHint().height());
    meters.show();
    QApplication::processEvents();

    // The panel's readings and paint per spectrum; with statusLine the status line's THD+N
    // readout has read the same spectrum first (its work is the status line's, not counted).
    auto panelCost = [&](bool statusLine) {
        double spent = 0.0;
        for (int b = 0; b < blocks; ++b) {
            const float* l = lefts[b % kDistinct].data();
            const float* r = rights[b % kDistinct].data();
            if (statusLine)
                (void)FormatThdStatusLine(l, r);
            const double start = ThreadSeconds();
            panel.TakeSpectrum(l, r, true, true, QStringLiteral("dbFS"), 0.0);
            QApplication::processEvents();
            spent += ThreadSeconds() - start;
        }
        return 1e6 * spent / blocks;
    };
    const double panelUs = panelCost(false);
    const double panelAfterStatusUs = panelCost(true);

    const double meterStart = ThreadSeconds();
    for (int b = 0; b < blocks; ++b) {
        meters.TakeBlock(blocksOf[b % kDistinct].data(), 2 * frames, 0);
        QApplication::processEvents();
    }
    const double metersUs = 1e6 * (ThreadSeconds() - meterStart) / blocks;

    const double blockUs = 1e6 * frames / rate;
    std::printf("panel us per spectrum = %.1f\n", panelUs);
    std::printf("panel us per spectrum after the status line's THD+N = %.1f\n", panelAfterStatusUs);
    std::printf("meters us per block = %.1f\n", metersUs);
    std::printf("block time us at %d = %.0f\n", n, blockUs);
    std::printf("cpu share panel at %d = %.4f %%\n", n, 100.0 * panelUs / blockUs);
    std::printf("cpu share meters at %d = %.4f %%\n", n, 100.0 * metersUs / blockUs);
    std::printf("cpu share panel+meters at %d = %.4f %% (goal: at most 0.2)\n", n,
                100.0 * (panelUs + metersUs) / blockUs);
    std::printf("cpu share panel+meters at %d beside the THD+N status line = %.4f %% (goal: at most 0.2)\n", n,
                100.0 * (panelAfterStatusUs + metersUs) / blockUs);
    return 0;
}
