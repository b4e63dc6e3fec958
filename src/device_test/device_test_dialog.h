// The dialog "Analyse / Gerätetest…": the choice of figures, a quick run, the report's file, a
// progress bar with the name of the step that runs, Cancel, and "Open report", which hands the
// report to the desktop's browser. The run is the command line's (DeviceTest) on the audio layer.
#pragma once

#include "device_test/device_test_figures.h"
#include "device_test/device_test_io.h"
#include "device_test/device_test_run.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QUrl;

class TDeviceTestDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDeviceTestDialog(QWidget* parent = nullptr);
    ~TDeviceTestDialog() override;

    // 'D' or 'E'; other letters change nothing.
    void SetLanguage(char letter);
    char Language() const { return language_; }

    // What the dialog asks of the program (all may stay empty):
    std::function<void()> BeforeRun;  // stop every measurement and the generator
    std::function<void()> AfterRun;   // give the analyzer back what the run changed
    std::function<double()> FullScaleMv;  // the calibration's voltage of full scale
    std::function<std::string()> ConfigFile;  // the diagram's settings for the pictures
    // The device the run plays and records on (default: the audio layer's), and the response's
    // source (default: the log sweep); cancelled() tells them to give up.
    std::function<std::unique_ptr<DeviceTestIo>(std::function<bool()> cancelled)> MakeIo;
    std::function<std::unique_ptr<FrequencyResponseSource>()> MakeResponse;
    // Opens a file for the user (default: QDesktopServices).
    std::function<bool(const QUrl&)> OpenUrl;

    // The handlers of the controls.
    void StartButtonClick();
    void CancelButtonClick();
    void OpenReportButtonClick();
    void BrowseButtonClick();
    void HelpButtonClick();

    bool Running() const { return running_; }
    const DeviceTestFigures& LastFigures() const { return figures_; }
    QString ReportFile() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildControls();
    void ShowState();

    char language_ = 'D';
    bool running_ = false;
    bool cancelRequested_ = false;
    bool reportWritten_ = false;
    DeviceTestFigures figures_;
    std::array<QCheckBox*, kDeviceTestGroupCount> groups_{};
    QCheckBox* Quick_ = nullptr;
    QCheckBox* CompareEarlier_ = nullptr;
    QLabel* FiguresLabel_ = nullptr;
    QLabel* ReportLabel_ = nullptr;
    QLineEdit* ReportFile_ = nullptr;
    QPushButton* BrowseButton_ = nullptr;
    QProgressBar* Progress_ = nullptr;
    QLabel* StepLabel_ = nullptr;
    QPushButton* StartButton_ = nullptr;
    QPushButton* CancelButton_ = nullptr;
    QPushButton* OpenReportButton_ = nullptr;
    QPushButton* HelpButton_ = nullptr;
    QPushButton* CloseButton_ = nullptr;
    QString doneText_;
};
