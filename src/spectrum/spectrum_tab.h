// The first tab's controls: window, size and mode selectors, START and STOP, the channel boxes,
// the averages field, the overload, input-level and calibration labels. They are built onto the
// main window's first tab sheet, forward their events to the analyzer and show what it reports.
#pragma once

#include "spectrum/analyzer_interfaces.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QWidget;
class SpectrumAnalyzer;
class TRadioGroup;

// What the tab needs of the main window beyond its sheet.
struct SpectrumTabLinks {
    // Menu items a run disables: calibration, input and output device, their parameters.
    std::vector<QAction*> lockedItems;
    std::array<QAction*, 4> unitItems{};  // dbFS1, dbV1, dbu1, dbm1
    QAction* thdItem = nullptr;           // "&THD+Noise"
    QAction* levelItem = nullptr;         // "&Level"
    QAction* analyseMenu = nullptr;       // "&Analyse"
    // True when the input volume now is the one the level calibration was made at.
    std::function<bool()> levelCalibrated;
};

class TSpectrumTab : public QObject, public SpectrumPanel {
    Q_OBJECT
public:
    // Builds the controls onto sheet (the main window's TabSheet1).
    TSpectrumTab(QWidget* sheet, SpectrumTabLinks links, QObject* parent = nullptr);

    // Joins the controls' events to the analyzer (once, before the first event).
    void Attach(SpectrumAnalyzer& analyzer);

    // The four items of the size selector.
    void SetFftSizeItems();
    // Captions and message texts for 'D' German or 'E' English; other letters change nothing.
    void SetLanguage(char letter);

    // SpectrumPanel
    int32_t AveragesValue() override;
    void ShowAverages(int32_t count) override;
    void ShowOverload(int32_t overloads) override;
    void LockWhileRunning(bool running) override;
    void ShowTabState(const TSpectrumState& state, bool thdOn, bool levelOn) override;
    void CheckLevelUnit(int unit) override;
    void RefreshCalibrationLabel() override;

    // The controls by design name.
    QPushButton* StartButton() const { return StartButton_; }
    QPushButton* StopButton() const { return StopButton_; }
    TRadioGroup* FFTwinGroup() const { return FFTwinGroup_; }
    TRadioGroup* FFTpointsgroup() const { return FFTpointsgroup_; }
    TRadioGroup* RunningGroup() const { return RunningGroup_; }
    QCheckBox* MeasureLeft() const { return MeasureLeft_; }
    QCheckBox* MeasureRight() const { return MeasureRight_; }
    QSpinBox* AverVal() const { return AverVal_; }
    QLabel* Label2() const { return Label2_; }
    QLabel* Label15() const { return Label15_; }

private:
    // The input-format controls are the audio layer's; they join the same sheet.
    QPushButton* Binpopt() const;
    void ShowInputFormat();

    QPointer<QWidget> sheet_;
    SpectrumTabLinks links_;
    SpectrumAnalyzer* analyzer_ = nullptr;
    QString calibratedText_, uncalibratedText_;

    QPushButton* StartButton_ = nullptr;
    QPushButton* StopButton_ = nullptr;
    TRadioGroup* FFTwinGroup_ = nullptr;
    TRadioGroup* FFTpointsgroup_ = nullptr;
    TRadioGroup* RunningGroup_ = nullptr;
    QGroupBox* GroupBox1_ = nullptr;
    QLabel* Label2_ = nullptr;
    QLabel* Label3_ = nullptr;
    QScrollBar* ScrollBar3_ = nullptr;
    QLabel* Label15_ = nullptr;
    QCheckBox* MeasureLeft_ = nullptr;
    QCheckBox* MeasureRight_ = nullptr;
    QSpinBox* AverVal_ = nullptr;
    QLabel* Label6_ = nullptr;
    QSpinBox* UpDown1_ = nullptr;
    QLabel* Label14_ = nullptr;
};
