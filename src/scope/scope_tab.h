// The third tab's controls: volts per division, position and ground switch of both channels,
// the time base, trigger level, edge and source, the overload and sample-rate labels and the
// Start/Stop button. They are built onto the main window's third tab sheet, forward their events
// to the acquisition and show what it reports. Their texts are the same in both languages.
#pragma once

#include "scope/scope_interfaces.h"

#include <QObject>
#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QWidget;
class ScopeEngine;
class TSpinButton;

class TScopeTab : public QObject, public ScopePanel {
    Q_OBJECT
public:
    // Builds the controls onto sheet (the main window's TabSheet3).
    explicit TScopeTab(QWidget* sheet, QObject* parent = nullptr);

    // Joins the controls' events to the acquisition (once, before the first event).
    void Attach(ScopeEngine& engine);

    // ScopePanel
    void ShowSettings(const TScopeSettings& s) override;
    void ShowTimeBase(int32_t timeBaseIndex) override;
    void ShowVoltsDiv(int channel, int32_t voltsDivIndex) override;
    void ShowSampleRate(int32_t rate) override;
    void ShowSampleError(int code) override;
    void ShowOverload(int32_t overloads) override;
    void ShowRunning(bool running) override;

    // The controls by design name.
    QScrollBar* SCRyposCh1() const { return SCRyposCh1_; }
    QScrollBar* SCRyposch2() const { return SCRyposch2_; }
    QScrollBar* SCRtrig() const { return SCRtrig_; }
    TSpinButton* SpinButton1() const { return SpinButton1_; }
    TSpinButton* SpinButton2() const { return SpinButton2_; }
    TSpinButton* SpinButton3() const { return SpinButton3_; }
    QLabel* VperDiv1() const { return VperDiv1_; }
    QLabel* VperDiv2() const { return VperDiv2_; }
    QLabel* Panel3() const { return Panel3_; }
    QCheckBox* CheckBox1() const { return CheckBox1_; }
    QCheckBox* CheckBox2() const { return CheckBox2_; }
    QCheckBox* CheckBox3() const { return CheckBox3_; }
    QRadioButton* RadioButton1() const { return RadioButton1_; }
    QRadioButton* RadioButton2() const { return RadioButton2_; }
    QLabel* Label5() const { return Label5_; }
    QLabel* label11() const { return label11_; }
    QLabel* Label12() const { return Label12_; }
    QPushButton* OsziStartStop() const { return OsziStartStop_; }

private:
    QPointer<QWidget> sheet_;
    ScopeEngine* engine_ = nullptr;

    QGroupBox* GroupBox4_ = nullptr;
    QScrollBar* SCRyposCh1_ = nullptr;
    TSpinButton* SpinButton2_ = nullptr;
    QLabel* VperDiv1_ = nullptr;
    QCheckBox* CheckBox1_ = nullptr;
    QGroupBox* GroupBox3_ = nullptr;
    QScrollBar* SCRyposch2_ = nullptr;
    TSpinButton* SpinButton1_ = nullptr;
    QLabel* VperDiv2_ = nullptr;
    QCheckBox* CheckBox3_ = nullptr;
    QGroupBox* GroupBox5_ = nullptr;
    QLabel* Panel3_ = nullptr;
    TSpinButton* SpinButton3_ = nullptr;
    QLabel* Label5_ = nullptr;
    QLabel* label11_ = nullptr;
    QLabel* Label12_ = nullptr;
    QLabel* Label13_ = nullptr;
    QScrollBar* SCRtrig_ = nullptr;
    QCheckBox* CheckBox2_ = nullptr;
    QRadioButton* RadioButton1_ = nullptr;
    QRadioButton* RadioButton2_ = nullptr;
    QPushButton* OsziStartStop_ = nullptr;
};
