// The log sweep on the sweep tab: START runs it when the settings choose it, the tab's labels show
// its progress and the delay it found, and the result is drawn into the diagram window as the
// settings' display asks (response, impulse response or harmonics); a new choice redraws the last
// result.
#pragma once

#include "sweep/log_sweep_draw.h"
#include "sweep/log_sweep_run.h"
#include "sweep/sweep_interfaces.h"
#include "sweep/sweep_settings.h"

#include <QObject>
#include <QTimer>

#include <optional>

class LogSweepTab : public QObject {
    Q_OBJECT
public:
    LogSweepTab(TSweepSettings& settings, SweepDiagram& diagram, SweepAudio& audio, SweepHost& host,
                QObject* parent = nullptr);
    ~LogSweepTab() override;

    // Whether START belongs to the log sweep now.
    bool Chosen() const { return s_.logSweep.chosen; }
    bool Running() const { return run_.Running(); }
    const std::optional<LogSweepResult>& LastResult() const { return last_; }

    // START: when idle and the output is silent.
    void Start();
    // STOP: the measurement ends at its next block, without a result.
    void Stop();
    // The tab is left (or the program ends): the run stops and the diagram's x axis is as the
    // user set it.
    void Leave();
    // The settings changed (the dialog's OK): the last result is drawn again as they now ask.
    void SettingsChanged();

    // Switches the diagram's x axis for the impulse response; the program joins the diagram
    // window's options here (nothing when unset).
    std::function<void(bool logarithmic)> setLogX;

private:
    void Done(const LogSweepOutcome& outcome);
    void Draw();
    void ShowProgress();

    TSweepSettings& s_;
    SweepDiagram& diagram_;
    SweepAudio& audio_;
    SweepHost& host_;
    LogSweepRun run_;
    QTimer progress_;
    std::optional<LogSweepResult> last_;
};
