// The log sweep's START, STOP, progress and drawing on the sweep tab.
#include "sweep/log_sweep_tab.h"

#include "platform/message_box.h"

#include <cmath>

// Runs a log sweep for the tab and keeps its last result for redrawing. Start turns the limited
// settings into a run and locks the host; a timer then polls the progress until the run's callback
// reaches Done, which unlocks the host, stores the result and draws it. Stop only asks the run to
// end, so the labels and the lock are still reset in Done.
LogSweepTab::LogSweepTab(TSweepSettings& settings, SweepDiagram& diagram, SweepAudio& audio, SweepHost& host,
                         QObject* parent)
    : QObject(parent), s_(settings), diagram_(diagram), audio_(audio), host_(host)
{
    setObjectName(QStringLiteral("LogSweepTab"));
    progress_.setInterval(100);
    connect(&progress_, &QTimer::timeout, this, [this] { ShowProgress(); });
}

LogSweepTab::~LogSweepTab()
{
    run_.Stop();
}

void LogSweepTab::Start()
{
    // The stepped sweep's state counts too, even a start that is only requested, because both
    // methods need the same output and input.
    if (run_.Running() || s_.running || s_.startRequested || audio_.IsOutputPlaying())
        return;
    const TLogSweepSettings l = LimitedLogSweepSettings(s_.logSweep);
    LogSweepRunSettings r;
    r.asked = {double(s_.fromHz), double(s_.toHz), double(l.seconds), double(std::min(0.0f, s_.digitalLevel))};
    r.averages = l.averages;
    r.options.reference = s_.monoWithReference;
    r.options.smoothing = l.smoothing;
    r.options.harmonics = true;
    r.noiseFloor = l.noiseFloor;
    int32_t in = 0, out = 0;
    audio_.GetRates(in, out);
    // The lower of the two rates decides: with 48000 in and 44100 out, 22050 Hz still runs and
    // 22051 Hz is refused.
    if (s_.toHz > std::min(in, out) / 2) {
        host_.ShowMessage(MessageKind::Information,
                          host_.German() ? QStringLiteral("In/Out Freq. > Samplefrequenz/2 ! Wobbeln stoppt ")
                                         : QStringLiteral("In/Out Freq. > Sample-Freq./2 ! Stop Sweeping "),
                          0);
        return;
    }
    host_.LockWhileRunning(true);
    host_.ShowLevel(QString(), false);
    const int e = run_.Start(r, [this](const LogSweepOutcome& o) { Done(o); });
    // A failed start does not call the callback, so the outcome is built here and sent through
    // Done by hand.
    if (e != 0) {
        host_.LockWhileRunning(false);
        LogSweepOutcome failed;
        failed.error = e;
        failed.failedSide = run_.FailedSide();
        Done(failed);
        return;
    }
    ShowProgress();
    progress_.start();
}

void LogSweepTab::Stop()
{
    run_.Stop();
}

void LogSweepTab::Leave()
{
    run_.Stop();
    if (setLogX)
        setLogX(true);
}

void LogSweepTab::SettingsChanged()
{
    // During a run nothing is redrawn; Draw reads the settings afresh, so a result that arrives
    // later follows the new choice anyway.
    if (last_ && !run_.Running())
        Draw();
}

void LogSweepTab::ShowProgress()
{
    if (!run_.Running())
        return;
    const int percent = static_cast<int>(std::lround(run_.Progress() * 100.0));
    QString text = QStringLiteral("%1 %").arg(percent);
    const int averages = LimitedLogSweepSettings(s_.logSweep).averages;
    // With 4 averages, run 3 reads "3/4: 30 %" and run 5 can only be the silent one.
    if (run_.CurrentRun() > averages)  // the noise floor's silent run
        text = (host_.German() ? QStringLiteral("Stille: ") : QStringLiteral("Silence: ")) + text;
    else if (averages > 1)
        text = QStringLiteral("%1/%2: ").arg(run_.CurrentRun()).arg(averages) + text;
    host_.ShowFrequency(text);
}

void LogSweepTab::Done(const LogSweepOutcome& o)
{
    // These resets come before the branches below, so a failed or stopped run also leaves the host
    // unlocked and the progress label empty.
    progress_.stop();
    host_.LockWhileRunning(false);
    host_.ShowFrequency(QString());
    if (o.error != 0) {
        // As the stepped sweep reports a failing device, with the same help.
        const QString what = o.failedSide == 'O' ? QStringLiteral("ERROR at Frequency Output (")
                                                 : QStringLiteral("ERROR at Audio Input (");
        host_.ShowMessage(MessageKind::Error, what + QString::fromStdString(audio_.SoundErrorText(o.error)) + QLatin1Char(')'),
                          17);
        return;
    }
    // An earlier result stays in last_ and can still be redrawn.
    if (o.stopped || o.result.curves.empty())
        return;
    last_ = o.result;
    // Overloads replace the delay in the label, but the result is kept and drawn all the same.
    if (o.overloads > 0) {
        host_.ShowLevel(QStringLiteral("Over %1").arg(o.overloads), true);
    } else {
        const LogSweepCurve& c = o.result.curves[0];
        // Frames become milliseconds: 480 frames at a rate of 48000 show as 10.00 ms.
        host_.ShowLevel(QStringLiteral("%1 %2 ms")
                            .arg(host_.German() ? QStringLiteral("Verz.") : QStringLiteral("Delay"))
                            .arg(c.delayFrames * 1000.0 / o.result.rate, 0, 'f', 2),
                        false);
    }
    Draw();
}

void LogSweepTab::Draw()
{
    if (!last_)
        return;
    LogSweepDrawing how;
    // Limiting first keeps the cast within 0 .. 3, whatever the record holds.
    how.display = static_cast<LogSweepDisplay>(LimitedLogSweepSettings(s_.logSweep).display);
    how.comment = diagram_.GetComment();
    how.levelMin = s_.levelMin;
    how.levelMax = s_.levelMax;
    how.phaseMin = s_.phaseMin;
    how.phaseMax = s_.phaseMax;
    how.showPhase = s_.measurePhase;
    how.german = host_.German();
    how.setLogX = setLogX;
    DrawLogSweep(*last_, how, diagram_);
}
