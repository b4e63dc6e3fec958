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
    // The floor needs the silent run: without it the response is drawn.
    LogSweepDisplay display = how.display;
    if (display == LogSweepDisplay::NoiseFloor && std::isnan(first.points.front().noise))
        display = LogSweepDisplay::Response;
    switch (display) {
    case LogSweepDisplay::Response: {
        if (how.setLogX)
            how.setLogX(true);
        d.SetStatusText(QString());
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
        d.ShowCurves(true, stereo || how.showPhase);
        d.ShowAxes(true, !stereo && how.showPhase);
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
        // A scale of whole steps (the diagram labels its grid from the bottom of the range up).
        double top = peak > 0.0 ? 1.1 * peak : 1.0;
        const double step = std::pow(10.0, std::floor(std::log10(top)));
        top = std::ceil(top / step) * step;
        float yMax = static_cast<float>(top), yMin = static_cast<float>(-top);
        // The diagram's x axis holds positive whole numbers only (it is a frequency axis at
        // heart): the impulse runs over its samples, 1 .. n, and the status line tells where
        // they lie in time.
        d.InitDiagram(how.comment, n, yMax, yMin, n, 1);
        d.SetXRange(1, n);
        d.SetYRange(yMin, yMax);
        d.SetY2Range(yMin, yMax);
        d.SetLeftCaption(QStringLiteral("Amplitude"));
        d.SetRightCaption(QString());
        d.SetXCaption(Pick(how.german, "Abtastwerte", "Samples"));
        d.ShowCurves(true, stereo);
        d.ShowAxes(true, false);
        // Stereo: the left channel's impulse beside the right's, each from 5 ms before its own
        // peak.
        int peakIndex = 0;
        for (int i = 0; i < n; ++i) {
            const double v = first.impulse[static_cast<size_t>(i)];
            if (std::fabs(v) > std::fabs(first.impulse[static_cast<size_t>(peakIndex)]))
                peakIndex = i;
            const float values[2] = {static_cast<float>(v),
                                     stereo && static_cast<size_t>(i) < result.curves[1].impulse.size()
                                         ? static_cast<float>(result.curves[1].impulse[static_cast<size_t>(i)])
                                         : 0.0f};
            if (d.SetPoint(values, 2, static_cast<float>(i + 1), i) == 0)
                ++drawn;
        }
        const double peakMs = first.impulseStartMs + peakIndex * first.impulseStepMs;
        d.SetStatusText(Pick(how.german, "Spitze bei %1 ms = Abtastwert %2, %3 ms je Abtastwert",
                             "Peak at %1 ms = sample %2, %3 ms per sample")
                            .arg(peakMs, 0, 'f', 3)
                            .arg(peakIndex + 1)
                            .arg(first.impulseStepMs, 0, 'f', 4));
        break;
    }
    case LogSweepDisplay::NoiseFloor: {
        if (how.setLogX)
            how.setLogX(true);
        d.SetStatusText(Pick(how.german, "Kurve 1: Pegel, Kurve 2: Rauschteppich (stiller Lauf)",
                             "Curve 1: level, curve 2: noise floor (silent run)"));
        const auto n = static_cast<int>(first.points.size());
        // The floor lies far below the response: the scale reaches 100 dB under its top.
        const float top = how.levelMax, bottom = std::min(how.levelMin, how.levelMax - 100.0f);
        float yMax = top, yMin = bottom;  // InitDiagram hands back the diagram's own range
        d.InitDiagram(how.comment, n, yMax, yMin, static_cast<int>(std::lround(first.points.back().frequency)),
                      static_cast<int>(std::floor(first.points.front().frequency)));
        d.SetYRange(bottom, top);
        d.SetY2Range(bottom, top);
        d.SetLeftCaption(QStringLiteral("Level [dB]"));
        d.SetRightCaption(QString());
        d.SetXCaption(QStringLiteral("Frequency [Hz]"));
        d.ShowCurves(true, true);
        d.ShowAxes(true, false);
        for (int i = 0; i < n; ++i) {
            const LogSweepPoint& p = first.points[static_cast<size_t>(i)];
            const float values[2] = {static_cast<float>(p.level), static_cast<float>(p.noise)};
            if (d.SetPoint(values, 2, static_cast<float>(p.frequency), i) == 0)
                ++drawn;
        }
        break;
    }
    case LogSweepDisplay::Harmonics: {
        if (how.setLogX)
            how.setLogX(true);
        d.SetStatusText(QString());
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
