// The frequency response from the command line: the log sweep (LogSweepRun) on the audio layer
// the interface uses, its results as JSON and CSV, the picture as the sweep tab draws it.
#include "cli/cli_measurements.h"
#include "cli/cli_text.h"
#include "cli/picture_diagram.h"

#include "audio/sound_system.h"
#include "sweep/log_sweep_draw.h"
#include "sweep/log_sweep_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>

#include <cmath>

namespace {

// A scale of 1e3 keeps three decimals: 1.23456 becomes 1234.56, then 1235, then 1.235. NaN stays
// NaN, so callers test for it first where a value may be missing.
double Round(double v, double scale)
{
    return std::nearbyint(v * scale) / scale;
}

// The frames become milliseconds through the rate, which must not be zero: 480 frames at 48000
// give 10 ms.
QJsonObject DelayJson(const LogSweepCurve& c, int32_t rate)
{
    return QJsonObject{{QStringLiteral("frames"), c.delayFrames},
                       {QStringLiteral("ms"), Round(c.delayFrames * 1000.0 / rate, 1e4)},
                       {QStringLiteral("removedFrames"), c.removedDelay}};
}

// Value i lies at startMs + i * stepMs. The step keeps nine decimals because a reader multiplies
// its rounding error by the index.
QJsonObject ImpulseJson(const LogSweepCurve& c)
{
    QJsonArray values;
    for (double v : c.impulse)
        values.append(Round(v, 1e7));
    return QJsonObject{{QStringLiteral("startMs"), Round(c.impulseStartMs, 1e6)},
                       {QStringLiteral("stepMs"), Round(c.impulseStepMs, 1e9)},
                       {QStringLiteral("values"), values}};
}

}  // namespace

// Blocks until the sweep has ended or its time limit has passed, then fills settings, results,
// checked values and CSV rows from the same curves. A failure returns early with only the failure
// set. The picture may be null.
CliOutcome MeasureResponse(CliSession& session, const CliRequest& r, TDiagramm* picture)
{
    CliOutcome out;
    const char language = session.Language();
    std::vector<std::array<double, 3>> mask;
    int32_t inRate = 0, outRate = 0;
    out.failure = PrepareSweep(session, r, mask, inRate, outRate);
    if (out.failure.failed())
        return out;

    LogSweepRunSettings s;
    s.asked = {double(r.fromHz), double(r.toHz), r.lengthSeconds, double(r.levelDb)};
    s.averages = r.averages;
    s.options.reference = r.reference;
    s.options.smoothing = r.smoothing;
    // -1 stands for no given delay, so a request for 0 frames stays distinct from no request.
    s.options.givenDelay = r.delayFrames.value_or(-1);
    s.options.harmonics = r.harmonics;
    s.noiseFloor = r.noiseFloor;
    LogSweepRun run;
    LogSweepOutcome result;
    bool done = false;
    // The callback writes to locals of this function, and the loop below reads done as a plain
    // flag without a lock.
    int error = run.Start(s, [&](const LogSweepOutcome& o) {
        result = o;
        done = true;
    });
    // Read straight after Start, so that a failed start can name its device; an error during the
    // run replaces it below.
    char side = run.FailedSide();
    if (error == 0) {
        QElapsedTimer t;
        t.start();
        // 30 s of reserve plus the sweep length and 5 s for each average: four averages of 2 s
        // give 30000 + 4 * 7000 = 58000 ms. A silent run adds another 7000 ms in the loop
        // condition.
        const qint64 limitMs = 30000 + int64_t{r.averages} * static_cast<qint64>((r.lengthSeconds + 5.0) * 1000.0);
        int shownRun = 0;
        const int runs = r.averages + (r.noiseFloor ? 1 : 0);
        while (!done && t.elapsed() < limitMs + (r.noiseFloor ? static_cast<qint64>((r.lengthSeconds + 5.0) * 1000.0) : 0)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // Starting from 0, each new run number is shown once. With three averages and the
            // noise floor, runs is 4: "run 1/4" to "run 3/4", then number 4 exceeds the averages
            // and shows as the silent run.
            if (run.CurrentRun() != shownRun && run.Running()) {
                shownRun = run.CurrentRun();
                ShowProgress(shownRun > r.averages
                                 ? Pick(language, "stiller Lauf", "silent run")
                                 : QStringLiteral("%1 %2/%3").arg(Pick(language, "Durchlauf", "run")).arg(shownRun).arg(runs));
            }
        }
        // On timeout the run is stopped, and -1 marks an error of this function's own, apart from
        // the positive codes that have a sound error text.
        if (!done) {
            run.Stop();
            error = -1;
        } else if (result.error != 0) {
            error = result.error;
            side = result.failedSide;
        }
    }
    // A run without an error but also without curves counts as failed too; the code below relies
    // on this when it takes curves[0]. Both that case and the timeout get the "did not finish"
    // text.
    if (error != 0 || result.result.curves.empty()) {
        const QString device = QString::fromStdString(side == 'O' ? DeviceName('O', session.OutputNumber())
                                                                  : DeviceName('I', session.InputNumber()));
        const QString text = error > 0 ? QString::fromStdString(SoundErrorText(error))
                                       : Pick(language, "der gleitende Sweep endete nicht", "the log sweep did not finish");
        out.failure = {kCliDeviceError, session.DeviceFailureText(device, text)};
        return out;
    }

    const LogSweepResult& res = result.result;
    out.settings = QJsonObject{
        {QStringLiteral("from"), r.fromHz},
        {QStringLiteral("to"), r.toHz},
        {QStringLiteral("length"), r.lengthSeconds},
        {QStringLiteral("averages"), r.averages},
        {QStringLiteral("mode"), r.reference ? QStringLiteral("reference") : QStringLiteral("stereo")},
        {QStringLiteral("level"), r.levelDb},
        {QStringLiteral("smoothing"), r.smoothing > 0 ? QStringLiteral("1/%1").arg(r.smoothing) : QStringLiteral("none")},
        {QStringLiteral("sweptFrom"), Round(result.plan.f1, 1e3)},
        {QStringLiteral("sweptTo"), Round(result.plan.f2, 1e3)},
    };
    // Tests the optional, not its value, so a given delay of 0 is reported as well.
    if (r.delayFrames)
        out.settings[QStringLiteral("delay")] = *r.delayFrames;
    if (r.noiseFloor)
        out.settings[QStringLiteral("noiseFloor")] = true;
    if (!r.maskFile.isEmpty())
        out.settings[QStringLiteral("mask")] = r.maskFile;

    // Index k is harmonic k + 2. The CSV header further down spells out the same four names, so a
    // change of kLogSweepHarmonics has to be carried through both.
    static const char* const harmonicNames[kLogSweepHarmonics] = {"h2", "h3", "h4", "h5"};
    int failedMask = 0;
    // One curve's points as JSON, and its checks for limits and mask (mask on the first curve).
    auto points = [&](const LogSweepCurve& c, const QString& channel, bool withMask) {
        QJsonArray list;
        for (const LogSweepPoint& p : c.points) {
            QJsonObject o{{QStringLiteral("frequency"), Round(p.frequency, 1e3)},
                          {QStringLiteral("level"), Round(p.level, 1e3)},
                          {QStringLiteral("phase"), Round(p.phase, 1e3)},
                          {QStringLiteral("groupDelay"), Round(p.groupDelayMs, 1e4)}};
            // The checks get the unrounded values: a level of -0.0004 dB prints as zero but still
            // meets "level<0".
            CliChecked check;
            check.frequency = p.frequency;
            check.where = (channel.isEmpty() ? QString() : channel + QLatin1Char(' ')) +
                          QStringLiteral("%1 Hz").arg(p.frequency, 0, 'f', 1);
            check.values.push_back({QStringLiteral("level"), p.level});
            // Without a noise value the key is left out and no noise value is handed to the
            // checks, unlike a missing harmonic, which is written as null.
            if (r.noiseFloor && !std::isnan(p.noise)) {
                o[QStringLiteral("noise")] = Round(p.noise, 1e3);
                check.values.push_back({QStringLiteral("noise"), p.noise});
            }
            if (r.harmonics)
                for (int k = 0; k < kLogSweepHarmonics; ++k) {
                    const QString name = QString::fromLatin1(harmonicNames[k]);
                    // Above the band a point gives no such harmonic, and its limits do not
                    // look at it.
                    if (std::isnan(p.harmonic[k])) {
                        o[name] = QJsonValue::Null;
                    } else {
                        o[name] = Round(p.harmonic[k], 1e3);
                        check.values.push_back({name, p.harmonic[k]});
                    }
                }
            double low = 0.0, high = 0.0;
            // A frequency for which SweepMaskBounds returns false gets no mask entry and cannot
            // fail. Both bounds belong to the passing range.
            if (withMask && !mask.empty() && SweepMaskBounds(mask, p.frequency, low, high)) {
                const bool inside = p.level >= low && p.level <= high;
                o[QStringLiteral("mask")] = QJsonObject{
                    {QStringLiteral("low"), low}, {QStringLiteral("high"), high}, {QStringLiteral("passed"), inside}};
                failedMask += inside ? 0 : 1;
            }
            list.append(o);
            out.checked.push_back(std::move(check));
        }
        return list;
    };

    const LogSweepCurve& first = res.curves[0];
    // Guards every access to curves[1]. In stereo, curve 0 is the right channel and curve 1 the
    // left.
    const bool stereo = !r.reference && res.curves.size() > 1;
    out.results[QStringLiteral("mode")] = r.reference ? QStringLiteral("reference") : QStringLiteral("stereo");
    out.results[QStringLiteral("delay")] = DelayJson(first, res.rate);
    // The call also appends to out.checked and counts mask failures, so the right channel's checks
    // come before the left's.
    out.results[QStringLiteral("points")] = points(first, stereo ? QStringLiteral("right") : QString(), true);
    if (r.impulse)
        out.results[QStringLiteral("impulse")] = ImpulseJson(first);
    if (stereo) {
        const LogSweepCurve& left = res.curves[1];
        QJsonObject l{{QStringLiteral("delay"), DelayJson(left, res.rate)},
                      {QStringLiteral("points"), points(left, QStringLiteral("left"), false)}};
        if (r.impulse)
            l[QStringLiteral("impulse")] = ImpulseJson(left);
        out.results[QStringLiteral("left")] = l;
    }
    out.results[QStringLiteral("overloads")] = result.overloads;
    // Written even when it is 0, so a passed mask can be told from a run without one.
    if (!mask.empty())
        out.results[QStringLiteral("maskFailures")] = failedMask;

    // The optional columns are added in the order harmonics, noise, left channel; the rows below
    // must keep the same order.
    QStringList header{QStringLiteral("frequency"), QStringLiteral("level"), QStringLiteral("phase"),
                       QStringLiteral("groupDelay")};
    if (r.harmonics)
        header << QStringLiteral("h2") << QStringLiteral("h3") << QStringLiteral("h4") << QStringLiteral("h5");
    if (r.noiseFloor)
        header << QStringLiteral("noise");
    if (stereo)
        header << QStringLiteral("leftLevel") << QStringLiteral("leftPhase") << QStringLiteral("leftGroupDelay");
    out.csv << header.join(QLatin1Char(','));
    for (size_t i = 0; i < first.points.size(); ++i) {
        const LogSweepPoint& p = first.points[i];
        QStringList row{QString::number(p.frequency, 'f', 3), QString::number(p.level, 'f', 3),
                        QString::number(p.phase, 'f', 3), QString::number(p.groupDelayMs, 'f', 4)};
        // A missing value becomes an empty cell, which keeps the later columns under their
        // headings.
        if (r.harmonics)
            for (double h : p.harmonic)
                row << (std::isnan(h) ? QString() : QString::number(h, 'f', 3));
        if (r.noiseFloor)
            row << (std::isnan(p.noise) ? QString() : QString::number(p.noise, 'f', 3));
        if (stereo) {
            // Pairs the channels by index, so the left curve must have a point for each one of the
            // right.
            const LogSweepPoint& q = res.curves[1].points[i];
            row << QString::number(q.level, 'f', 3) << QString::number(q.phase, 'f', 3)
                << QString::number(q.groupDelayMs, 'f', 4);
        }
        out.csv << row.join(QLatin1Char(','));
    }

    // Comment and level range come from the stored sweep settings, while the phase axis is fixed
    // at -180 to 180 degrees.
    if (picture) {
        PictureSweepDiagram diagram(picture);
        const TSweepSettings& stored = session.StoredSweep();
        LogSweepDrawing how;
        how.comment = QString::fromStdString(stored.comment);
        how.levelMin = stored.levelMin;
        how.levelMax = stored.levelMax;
        how.phaseMin = -180.0f;
        how.phaseMax = 180.0f;
        how.german = language == 'D';
        DrawLogSweep(res, how, diagram);
    }
    return out;
}
