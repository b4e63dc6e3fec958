// The device test's response through the log sweep: one sweep played on both outputs, both
// inputs recorded, each deconvolved against the played sweep and read on a log grid.
#include "device_test/response_source.h"

#include "audio/sound_system.h"
#include "generator/output.h"
#include "sweep/log_sweep_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cmath>

bool LogSweepResponse::Measure(const ResponseRequest& request, std::vector<ResponsePoint>& points, QString& error)
{
    points.clear();
    if (request.cancelled && request.cancelled()) {
        error = QStringLiteral("cancelled");
        return false;
    }
    if (!(request.fromHz > 0.0) || !(request.toHz > request.fromHz)) {
        error = QStringLiteral("the response's band is empty");
        return false;
    }
    // The sweep plays on its own output handle: the looped output of a step before gives way.
    if (::IsOutputPlaying())
        ::StopOutput();

    LogSweepRunSettings s;
    s.asked.fromHz = request.fromHz;
    s.asked.toHz = request.toHz;
    s.asked.seconds = request.sweepSeconds;
    s.asked.levelDb = request.levelDb;
    s.averages = 1;
    s.options.reference = false;
    s.options.smoothing = 0;
    s.options.harmonics = false;
    // The grid holds at least the points asked for.
    const double octaves = std::log2(request.toHz / request.fromHz);
    const int asked = static_cast<int>(std::ceil((std::max(2, request.points) - 1) / std::max(octaves, 1e-3)));
    s.options.pointsPerOctave = std::max({1, pointsPerOctave_, asked});

    LogSweepRun run;
    LogSweepOutcome outcome;
    bool done = false;
    const int started = run.Start(s, [&](const LogSweepOutcome& o) {
        outcome = o;
        done = true;
    });
    if (started != 0) {
        error = QString::fromStdString(SoundErrorText(started));
        if (error.isEmpty())
            error = QStringLiteral("the log sweep did not start");
        return false;
    }
    constexpr int kSteps = 100;
    QElapsedTimer t;
    t.start();
    // The sweep with its lead and tail, and a margin for slow devices.
    const qint64 limitMs = 10000 + static_cast<qint64>((kLogSweepLeadSeconds + kLogSweepFirstBlockSeconds + s.asked.seconds + kLogSweepTailSeconds) * 2000.0);
    bool cancelled = false;
    int reported = -1;
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (done)
            break;
        if (!cancelled && request.cancelled && request.cancelled()) {
            cancelled = true;
            run.Stop();  // ends at the next block
        }
        if (t.elapsed() >= limitMs) {
            // No block came in time: the run is dropped (its destructor closes the output), and
            // the block still on its way is fetched and dropped when it comes, which closes the
            // input; the run's own handler must not see it.
            if (CaptureInFlight())
                ::StartCapture(1, 0, [] {
                    int32_t count = 0, overloads = 0, user = 0;
                    ::FetchBlock(count, overloads, user);
                });
            break;
        }
        const int now = static_cast<int>(run.Progress() * kSteps);
        if (now != reported && request.progress && !cancelled) {
            reported = now;
            request.progress(now, kSteps);
        }
    }
    if (cancelled) {
        error = QStringLiteral("cancelled");
        return false;
    }
    if (!done) {
        error = QStringLiteral("the log sweep did not finish");
        return false;
    }
    if (outcome.error != 0) {
        error = QString::fromStdString(SoundErrorText(outcome.error));
        if (error.isEmpty())
            error = QStringLiteral("the log sweep failed");
        return false;
    }
    if (outcome.result.curves.size() < 2 || outcome.result.curves[0].points.size() != outcome.result.curves[1].points.size()) {
        error = QStringLiteral("the log sweep did not finish");
        return false;
    }
    // Against the played sweep 0 dB is unit gain: the sweep's own level puts the points in dB of
    // full scale, as a sine of that level arrives. Curve 0 is the right input, curve 1 the left.
    const double level = 20.0 * std::log10(outcome.plan.amplitude);
    const LogSweepCurve& right = outcome.result.curves[0];
    const LogSweepCurve& left = outcome.result.curves[1];
    points.reserve(right.points.size());
    for (std::size_t i = 0; i < right.points.size(); ++i) {
        const auto dbfs = [level](double db) { return db <= -192.0 ? -192.0 : db + level; };
        points.push_back({right.points[i].frequency, dbfs(left.points[i].level), dbfs(right.points[i].level)});
    }
    if (request.progress)
        request.progress(kSteps, kSteps);
    return true;
}
