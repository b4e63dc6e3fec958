// The calibration dialog TEichDlg: the running level indicator with "Begin" and "End", the
// full-scale voltage the user enters at the onset of clipping, and the spectrum's level factor
// and offset. Not modal; it talks to the main window by UM_STOPALL and UM_CALIBRATED.
#pragma once

#include "calibration/calibration_loop.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TEichDlg : public QDialog {
    Q_OBJECT
public:
    // audio: the capture cycle the loop uses (the sound system's when null); it must outlive
    // the dialog.
    explicit TEichDlg(QWidget* parent = nullptr, CalibrationAudio* audio = nullptr);
    ~TEichDlg() override;

    static constexpr int HelpContext = 3;

    void SetLanguage(char letter);

    // Stores the main window, forgets any loop and measurement and shows the three values.
    void FillCalibrationDialog(QObject* mainWindow, float voltageMv, float calScale, float calOffset);
    // The three fields as numbers; true when all parse and the voltage is a usable full scale.
    bool AcceptCalibration(float& voltageMv, float& factor, float& offset) const;

    void Button1Click();
    void Button2Click();
    void OKBtnClick();
    void CancelBtnClick();
    void FormHide();

    CalibrationLoop& Loop() { return *loop_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void customEvent(QEvent* e) override;

private:
    void ShowCaptureFailure(const QString& text);

    std::unique_ptr<SoundSystemCalibrationAudio> ownAudio_;
    std::unique_ptr<CalibrationLoop> loop_;
    QPointer<QObject> mainWindow_;

    QGroupBox *GroupBox1, *GroupBox2;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label8, *Label9;
    QFrame* Bevel2;
    QLineEdit *EichmV, *Edit2, *Edit3;
    QPushButton *Button1, *Button2, *OKBtn, *CancelBtn, *HelpBtn;

    QString wrongValueText_, notStartedText_;
};
