// The sweep settings dialog Twobbeldlg: it edits a working copy of the sweep settings record and
// writes it back, limited, on OK.
#pragma once

#include "sweep/sweep_settings.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TSpinButton;
class TLogSweepGroup;

// What the dialog shows besides the record: the correction files and the device formats the
// longest measuring time follows from.
struct SweepDialogContext {
    QString inputCorrectionFile, outputCorrectionFile;
    bool inputCorrectionActive = false, outputCorrectionActive = false;
    int32_t outputBits = 16;  // as set in the format; 32 stands for the 24/32-bit setting
    int32_t outputRate = 44100;
    int32_t inputRate = 44100;
};

// The longest measuring time in ms for these formats; -1 when no rate or width is known.
int32_t LongestMeasuringTimeMs(int32_t outputBits, int32_t outputRate, int32_t inputRate);

// The steps are at most this many: the capture tag holds the step index in 9 bits, and the sweep
// visits the indexes 0 ... steps.
inline constexpr int32_t MaxSweepSteps = 511;
inline constexpr int32_t MaxSweepToHz = 55200;
inline constexpr int32_t MaxStartSineMs = 100000;
// The level that stands for "Off".
inline constexpr float SweepLevelOff = -100.0f;

class Twobbeldlg : public QDialog {
    Q_OBJECT
public:
    explicit Twobbeldlg(QWidget* parent = nullptr);
    ~Twobbeldlg() override;

    // Where the record and the context come from (the program's wiring sets them).
    void SetRecordSource(std::function<TSweepSettings*()> source) { record_ = std::move(source); }
    void SetContextSource(std::function<SweepDialogContext()> source) { context_ = std::move(source); }
    TSweepSettings* Record() const { return record_ ? record_() : nullptr; }

    void FillSweepDialog(const TSweepSettings& record);
    void AcceptSweepDialog(TSweepSettings& record);
    void ShowSweepSettings();
    void SetLanguage(char letter);

    // The handlers of the controls.
    void SpinButton1UpClick();
    void SpinButton1DownClick();
    void SpinButton2UpClick();
    void SpinButton2DownClick();
    void SpinButton3UpClick();
    void SpinButton3DownClick();
    void SpinBpminUpClick();
    void SpinBpminDownClick();
    void SpinBpmaxUpClick();
    void SpinBpmaxDownClick();
    void SpinButton4UpClick();
    void SpinButton4DownClick();
    void SpinButton5UpClick();
    void SpinButton5DownClick();
    void EfromChange();
    void EtoChange();
    void EstepsChange();
    void EPminChange();
    void EPmaxChange();
    void digPegChange();
    void SstartChange();
    void linearbutClick();
    void MessungRbClick();
    void PhaseButClick();
    void defaultClick();
    void OKBtnClick();

    const TSweepSettings& WorkingCopy() const { return work_; }

private:
    void EnablePhase();

    std::function<TSweepSettings*()> record_;
    std::function<SweepDialogContext()> context_;
    TSweepSettings work_;

    QLabel *label1, *Label2, *Label8, *Label11, *messzeit, *Label4, *Label5, *Label6, *Label7;
    QLabel* phaseCaption;
    QLineEdit *Efrom, *Eto, *Esteps, *EPmin, *EPmax, *digPeg, *Sstart;
    TSpinButton *SpinButton1, *SpinButton2, *SpinButton3, *SpinBpmin, *SpinBpmax, *SpinButton4,
        *SpinButton5;
    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *MessungRb;
    QRadioButton *linearbut, *logbutton, *MessungRb0, *MessungRb1;
    QCheckBox* PhaseBut;
    QPushButton *defaultBtn, *OKBtn, *CancelBtn, *HelpBtn;
    TLogSweepGroup* MethodGroup;  // stepped or log sweep, with the log sweep's settings
};

// The dialog once the program has created it, else null.
Twobbeldlg* Wobbeldlg();

// Shows the dialog modally over parent with the program's record; true when OK took the values.
// False without a dialog or record, and while a sweep runs.
bool ShowSweepSettings(QWidget* parent);

// The dialog's help context.
inline constexpr int SweepSettingsHelpContext = 9;
