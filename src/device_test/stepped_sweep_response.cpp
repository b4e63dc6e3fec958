// The device test's response through the sweep tab's stepped sweep: SweepEngine in its stereo
// mode with stand-ins for its diagram and host, run until its last point or a cancel.
#include "device_test/response_source.h"

#include "dsp/response_curve.h"
#include "platform/messages.h"
#include "sweep/sweep_adapters.h"
#include "sweep/sweep_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Keeps the points; draws nothing.
class PointsDiagram : public SweepDiagram {
public:
    bool InitDiagram(const QString&, int, float&, float&, int, int) override { return false; }
    int SetPoint(const float values[2], int, float x, int index) override
    {
        // Stereo mode: curve 1 is the right input, curve 2 the left.
        points[index] = ResponsePoint{double(x), double(values[1]), double(values[0])};
        return 0;
    }
    void ShowCurves(bool, bool) override {}
    void ShowAxes(bool, bool) override {}
    void GetYRange(float&, float&) override {}
    void SetYRange(float, float) override {}
    void SetY2Range(float, float) override {}
    void SetXRange(int32_t, int32_t) override {}
    void ResetRanges() override {}
    void ClearCurves() override { points.clear(); }
    QString GetComment() override { return {}; }
    void SetStatusText(const QString&) override {}
    void SetLeftCaption(const QString&) override {}
    void SetRightCaption(const QString&) override {}
    void SetXCaption(const QString&) override {}
    void Repaint() override {}
    void Show() override {}
    void Hide() override {}

    // Keyed by the engine's point index: a point set twice replaces the first, so the size counts
    // distinct points, and Measure takes that size as its progress and its end condition.
    std::map<int, ResponsePoint> points;
};

class QuietHost : public SweepHost {
public:
    void SetHelpContext(int) override {}
    // Posted, not called: the next SweepStep runs from the event loop that Measure pumps instead
    // of nesting inside the step that asked for it.
    void PostSweepNext() override { postMessage(&receiver, UM_SWEEPNEXT); }
    // No dialog opens. Any non-empty text, whatever its kind, ends the wait in Measure and becomes
    // its error.
    void ShowMessage(MessageKind, const QString& text, int) override { error = text; }
    void Delay(uint32_t ms) override { DelayMs(ms); }
    void ShowFrequency(const QString&) override {}
    void ShowLevel(const QString&, bool) override {}
    void LockWhileRunning(bool) override {}
    void EnableAnalyseMenu(bool) override {}
    void ShowGeneratorWindow(bool) override {}
    bool German() override { return false; }

    // Has no handler at first, because the engine it must call is built from this host; Measure
    // sets it before the sweep starts.
    MessageHandler receiver{UM_SWEEPNEXT, nullptr};
    QString error;
};

}  // namespace

bool SteppedSweepResponse::Measure(const ResponseRequest& request, std::vector<ResponsePoint>& points,
                                   QString& error)
{
    points.clear();
    // At least both ends of the band; the engine counts the intervals between points, so 50 points
    // make 49 steps.
    const int count = std::max(2, request.points);
    TSweepSettings s;
    s.fromHz = static_cast<int32_t>(std::lround(request.fromHz));
    s.toHz = static_cast<int32_t>(std::lround(request.toHz));
    s.steps = count - 1;
    s.linearSteps = false;
    s.monoWithReference = false;
    s.measurePhase = false;
    s.startSineMs = settleMs_;
    // The level is rounded to whole decibels: -1.0 stays -1, -1.4 also becomes -1.
    s.digitalLevel = static_cast<float>(std::nearbyint(request.levelDb));
    const ResponseCurve noCorrection;
    PointsDiagram diagram;
    SoundSystemSweepLink audio;
    QuietHost host;
    // Declared after everything passed to it, so it is destroyed first. The loop below reads the
    // sweep's state back from s.
    SweepEngine engine(s, noCorrection, noCorrection, diagram, audio, host);
    host.receiver.SetHandler([&engine] { engine.SweepStep(); });
    if (audio.IsOutputPlaying())
        audio.StopOutput();
    engine.EnterSweepTab();
    engine.wobbelnButClick();
    QElapsedTimer t;
    t.start();
    const auto expected = static_cast<std::size_t>(count);
    // Fifty periods of the lowest frequency per point at most, and the settle delay.
    const qint64 limitMs = 30000 + int64_t{count} * (settleMs_ + 2000 + static_cast<int64_t>(50000.0 / request.fromHz));
    std::size_t reported = 0;
    bool cancelled = false;
    // The last condition keeps the loop going when the engine has stopped with one point
    // outstanding: of 50 points, 49 are enough to go on waiting. A stop with fewer ends it at
    // once. The time limit for 50 points from 20 Hz is 30 s plus 50 times 4.5 s and the settle
    // delay.
    while (diagram.points.size() < expected && host.error.isEmpty() && t.elapsed() < limitMs &&
           (s.running || s.startRequested || diagram.points.size() + 1 >= expected)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (diagram.points.size() != reported) {
            reported = diagram.points.size();
            if (request.progress)
                request.progress(static_cast<int>(reported), count);
        }
        if (request.cancelled && request.cancelled()) {
            cancelled = true;
            engine.STOPbutClick();
            break;
        }
    }
    engine.LeaveSweepTab();
    // Delivers a step still posted while the engine and host exist, since its handler refers to
    // both.
    QCoreApplication::processEvents();
    audio.StopOutput();
    if (cancelled) {
        error = QStringLiteral("cancelled");
        return false;
    }
    // A message from the engine fails the measurement even when every point has arrived.
    if (!host.error.isEmpty() || diagram.points.size() < expected) {
        error = !host.error.isEmpty() ? host.error : QStringLiteral("the sweep did not finish");
        return false;
    }
    // The map yields the points by index, whatever order they were set in; on failure the caller's
    // list stays empty.
    for (const auto& [index, p] : diagram.points)
        points.push_back(p);
    return true;
}
