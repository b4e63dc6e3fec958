// The log sweep's three pictures in the sweep's diagram.
#include "sweep/log_sweep_draw.h"

#include <algorithm>
#include <cmath>

namespace {

QString Pick(bool german, const char* de, const char* en)
{
    return QString::fromUtf8(german ? de : en);
}

}  // namespace

int DrawLogSweep(const LogSweepResult& result, const LogSweepDrawing& how, SweepDiagram& d)
{
    if (result.curves.empty() || result.curves[0].points.empty())
        return 0;
    const LogSweepCurve& first = result.curves[0];
    const bool stereo = !result.reference && result.curves.size() > 1;
    d.ClearCurves();
    int drawn = 0;
    switch (how.display) {
    case LogSweepDisplay::Response: {
        if (how.setLogX)
            how.setLogX(true);
        const auto n = static_cast<int>(first.points.size());
        float yMax = how.levelMax, yMin = how.levelMin;
        d.InitDiagram(how.comment, n, yMax, yMin, static_cast<int>(std::lround(first.points.back().frequency)),
                      static_cast<int>(std::floor(first.points.front().frequency)));
        d.SetYRange(how.levelMin, how.levelMax);
        // Reference: the phase on the right scale; stereo: the left channel's level on the level
        // scale, as the stepped sweep draws it.
        if (stereo)
            d.SetY2Range(how.levelMin, how.levelMax);
        else
            d.SetY2Range(how.phaseMin, how.phaseMax);
        d.SetLeftCaption(QStringLiteral("Level [dB]"));
        d.SetRightCaption(QStringLiteral("Phase [°]"));
        d.SetXCaption(QStringLiteral("Frequency [Hz]"));
        d.ShowCurves(true, true);
        d.ShowAxes(true, !stereo);
        for (int i = 0; i < n; ++i) {
            const LogSweepPoint& p = first.points[static_cast<size_t>(i)];
            const float values[2] = {static_cast<float>(p.level),
                                     static_cast<float>(stereo ? result.curves[1].points[static_cast<size_t>(i)].level : p.phase)};
            if (d.SetPoint(values, 2, static_cast<float>(p.frequency), i) == 0)
                ++drawn;
        }
        break;
    }
    case LogSweepDisplay::Impulse: {
        if (how.setLogX)
            how.setLogX(false);
        const auto n = static_cast<int>(first.impulse.size());
        if (n == 0)
            return 0;
        double peak = 0.0;
        for (const LogSweepCurve& c : result.curves)
            for (double v : c.impulse)
                peak = std::max(peak, std::fabs(v));
        const auto top = static_cast<float>(peak > 0.0 ? 1.1 * peak : 1.0);
        float yMax = top, yMin = -top;
        const double start = first.impulseStartMs;
        const double end = start + (n - 1) * first.impulseStepMs;
        d.InitDiagram(how.comment, n, yMax, yMin, static_cast<int>(std::ceil(end)), static_cast<int>(std::floor(start)));
        d.SetXRange(static_cast<int32_t>(std::floor(start)), static_cast<int32_t>(std::ceil(end)));
        d.SetYRange(-top, top);
        d.SetY2Range(-top, top);
        d.SetLeftCaption(QStringLiteral("Amplitude"));
        d.SetRightCaption(QString());
        d.SetXCaption(Pick(how.german, "Zeit [ms]", "Time [ms]"));
        d.ShowCurves(true, stereo);
        d.ShowAxes(true, false);
        // Stereo: the left channel's impulse beside the right's, on its own time axis (both are
        // 5 ms before their peaks on): the left one is drawn at the right one's times.
        for (int i = 0; i < n; ++i) {
            const float values[2] = {static_cast<float>(first.impulse[static_cast<size_t>(i)]),
                                     stereo && static_cast<size_t>(i) < result.curves[1].impulse.size()
                                         ? static_cast<float>(result.curves[1].impulse[static_cast<size_t>(i)])
                                         : 0.0f};
            if (d.SetPoint(values, 2, static_cast<float>(start + i * first.impulseStepMs), i) == 0)
                ++drawn;
        }
        break;
    }
    case LogSweepDisplay::Harmonics: {
        if (how.setLogX)
            how.setLogX(true);
        // Up to a third of the top, where both H2 and H3 lie in the band.
        int n = 0;
        while (n < static_cast<int>(first.points.size()) && !std::isnan(first.points[static_cast<size_t>(n)].harmonic[1]))
            ++n;
        if (n == 0)
            return 0;
        float yMax = 0.0f, yMin = -120.0f;
        d.InitDiagram(how.comment, n, yMax, yMin, static_cast<int>(std::lround(first.points[static_cast<size_t>(n - 1)].frequency)),
                      static_cast<int>(std::floor(first.points.front().frequency)));
        d.SetYRange(-120.0f, 0.0f);
        d.SetY2Range(-120.0f, 0.0f);
        d.SetLeftCaption(Pick(how.german, "H2, H3 [dB]", "H2, H3 [dB]"));
        d.SetRightCaption(QString());
        d.SetXCaption(QStringLiteral("Frequency [Hz]"));
        d.ShowCurves(true, true);
        d.ShowAxes(true, false);
        for (int i = 0; i < n; ++i) {
            const LogSweepPoint& p = first.points[static_cast<size_t>(i)];
            const float values[2] = {static_cast<float>(p.harmonic[0]), static_cast<float>(p.harmonic[1])};
            if (d.SetPoint(values, 2, static_cast<float>(p.frequency), i) == 0)
                ++drawn;
        }
        break;
    }
    }
    d.Repaint();
    return drawn;
}
