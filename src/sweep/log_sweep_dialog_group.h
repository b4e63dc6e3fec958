// The sweep settings dialog's "Methode" group: stepped or log sweep, and the log sweep's length,
// averages, smoothing, the noise floor's silent run and what the diagram shows. It edits the dialog's working copy.
#pragma once

#include "sweep/log_sweep_settings.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

class TLogSweepGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TLogSweepGroup(QWidget* parent);

    void Fill(const TLogSweepSettings& s);
    // The controls' values into s, limited (a length that does not parse keeps s's).
    void Accept(TLogSweepSettings& s) const;
    void SetLanguage(char letter);

    // The group's height in the dialog.
    static constexpr int Height = 126;

private:
    void EnableLogControls();

    QRadioButton *SteppedBut, *LogSweepBut;
    QLabel *LengthLabel, *AveragesLabel, *SmoothingLabel, *DisplayLabel;
    QLineEdit* LogLength;
    QSpinBox* LogAverages;
    QComboBox *LogSmoothing, *LogDisplay;
    QCheckBox* LogNoise;
};
