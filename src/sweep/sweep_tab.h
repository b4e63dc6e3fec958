// The second tab's "Wobbeln" group: START, STOP, Setup, the step frequency (FreqText) and the
// level readout (Label7). Built onto the main window's second tab sheet; the buttons call the
// sweep engine.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;
class SweepEngine;
class LogSweepTab;

// The settings dialog as the Setup button opens it: true on OK. Empty until the dialog is
// joined; Setup then does nothing.
std::function<bool(QWidget* parent)>& SweepSettingsDialog();

class TSweepTab : public QObject {
    Q_OBJECT
public:
    TSweepTab(QWidget* sheet, QObject* parent);
    void Attach(SweepEngine& engine);
    // START, STOP and Setup reach the log sweep too: START runs it when the settings choose it.
    void AttachLogSweep(LogSweepTab& logSweep) { logSweep_ = &logSweep; }

    void ShowFrequency(const QString& text);
    void ShowLevel(const QString& text, bool overload);
    // START and Setup are enabled exactly when no sweep runs.
    void LockWhileRunning(bool running);

    QGroupBox* Group() const { return Wobbeln_; }

private:
    QPointer<QGroupBox> Wobbeln_;
    QPointer<QPushButton> wobbelnBut_, STOPbut_, WobDialogBut_;
    QPointer<QLabel> FreqText_, Label7_;
    SweepEngine* engine_ = nullptr;
    LogSweepTab* logSweep_ = nullptr;
};
