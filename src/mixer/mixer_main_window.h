// The main window's mixer operations: the "Wave In Channel" source menu, the input volume bars
// (spectrum tab ScrollBar3, generator tab ScrollBar1), the output volume bars (generator tab
// ScrollBar2 and the generator window's bar), their readouts, the input caption of the spectrum
// tab's group box and of the sweep group, and the handlers of the mixer form's three events.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QGroupBox;
class QMenu;
class QWidget;
class TsrcCtr;
class Tmixu;

// What the operations need of the main window.
struct MainWindowMixerLinks {
    int32_t* FGVOLUME = nullptr;        // output volume, percent
    int32_t* FGINVOLUME = nullptr;      // input volume, percent
    int32_t* AUDIOINCHANNEL = nullptr;  // recording source; -1 not known
    QMenu* WaveInChannel1 = nullptr;    // holds Mix01 .. Mix151
    QGroupBox* GroupBox1 = nullptr;     // spectrum tab: " Input: <source> "
    QScrollBar* ScrollBar3 = nullptr;   // spectrum tab input bar, 0..100 = percent
    QLabel* Label3 = nullptr;           // its readout
    QWidget* generatorTab = nullptr;    // the second tab sheet: its bars are built there
    std::function<void()> RefreshCalibrationLabel;
    // The generator window's output bar and readout at percent (without its own handler).
    std::function<void(int percent)> ShowGeneratorVolume;
};

class TMainWindowMixer : public QObject {
    Q_OBJECT
public:
    // Which bar moved: ShowInputVolume and ShowOutputVolume leave that one as it is.
    enum class Sender { None, ScrollBar1, ScrollBar2, ScrollBar3, Generator };

    TMainWindowMixer(Tmixu& mixer, MainWindowMixerLinks links, QObject* parent = nullptr);

    // Joins the mixer form's three events to the handlers below.
    void ConnectMixer();

    int makeInChannelRadio(QMenu* menu, bool onlyCheck);
    void makeInChannelVolume(TsrcCtr& control);
    void MixVolInchange(TsrcCtr* sender);
    void MixSelInchange();
    void MixMasterVolOutchange();
    void SelectInputChannel(int n);
    void ShowInputVolume(int percent, Sender sender = Sender::None);
    void ShowOutputVolume(int percent, Sender sender = Sender::None);
    void MixClick(int n) { SelectInputChannel(n); }  // Mix01Click .. Mix151Click
    void ScrollBar1Scroll();
    void ScrollBar2Scroll();
    void ScrollBar3Scroll();
    // The generator window's volume bar, moved to percent: as ScrollBar2Scroll.
    void GeneratorVolumeScroll(int percent);

    void SetLanguage(char letter);

    // The controls this object built on the generator tab.
    QScrollBar* ScrollBar1() const { return ScrollBar1_; }
    QScrollBar* ScrollBar2() const { return ScrollBar2_; }
    QLabel* Label1() const { return Label1_; }
    QLabel* Label8() const { return Label8_; }
    QLabel* Wobinptxt() const { return Wobinptxt_; }
    Tmixu* Mixer() const { return mixer_; }

private:
    void BuildGeneratorTabBars(QWidget* sheet);
    void ApplyInputVolume(Sender sender);
    void ApplyOutputVolume(Sender sender);
    // Caption of menu item n as the user reads it (no mnemonic markers).
    QString SourceCaption(int n) const;
    void ShowInputCaption(const QString& source);

    QPointer<Tmixu> mixer_;
    MainWindowMixerLinks links_;
    QStringList sourceNames_;
    // The source the input volume belongs to: AUDIOINCHANNEL, or on a recording line without a
    // selector (a sound server's lone capture) the source chosen all the same.
    int chosenSource_ = -1;
    QPointer<QScrollBar> ScrollBar1_, ScrollBar2_;
    QPointer<QLabel> Label1_, Label8_, Wobinptxt_;
};

// Percent and mixer value: p × 65535 / 100 (integer division) and round(v × 100 / 65535).
uint32_t PercentToMixerValue(int32_t percent);
int32_t MixerValueToPercent(uint32_t value);
