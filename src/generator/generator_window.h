// The generator window: frequency, level and phase per channel, waveform and analog volume of the
// test signal; it edits GeneratorParams and starts and stops the output or, for a user wave file,
// the sound player.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class TRadioGroup;
class TSpinButton;
struct TGeneratorParams;

// The frequency field of two tones, "60+7000 4:1": both frequencies in Hz and the first's
// amplitude ratio to the second. The parse takes that form (the ratio may be left out and is
// then kept); false leaves the values as they were.
QString TwoToneText(const TGeneratorParams& p);
bool ParseTwoToneText(const QString& text, float& first, float& second, float& ratio);

class TWavegen : public QWidget {
    Q_OBJECT
public:
    // configFile: the configuration file whose section GEN the window reads now and writes when
    // it closes and when it is destroyed.
    explicit TWavegen(std::string configFile, QWidget* parent = nullptr);
    ~TWavegen() override;

    // What the window asks of the rest of the program (filled by its wiring; unset: nothing).
    std::function<void()> OpenOutputFormat;          // the format dialog in its output mode
    std::function<void(int percent)> OutputVolumeChanged;  // the analog bar moved to percent

    int ApplyGenerator(bool force);
    void ShowGeneratorFrequency();
    void SetFrequency(float value);
    float GetFrequency() const;
    void FollowDockPosition(QPoint screen, bool force);
    // True while the window sits at (near) the last dock point or, hidden, was there when it was
    // hidden: the user has not dragged it away.
    bool Docked() const { return docked_; }
    void SetStayOnTop(bool on);
    void SetLanguage(char letter);
    void LoadGeneratorSettings(const std::string& path);
    void SaveGeneratorSettings(const std::string& path);
    // The analog bar and its readout at percent, without telling anyone (the mixer's own moves).
    void ShowOutputVolume(int percent);

    // Handlers of the design.
    void FormCreate();
    void FormClose();
    void GfreqTextChange();
    void GrobSpinUpClick();
    void GrobSpinDownClick();
    void FeinSpinUpClick();
    void FeinSpinDownClick();
    void ScrollBar4Scroll();
    void ScrollBar1Scroll();
    void ScrollBar2Scroll();
    void phLChange();
    void phRChange();
    void RadioGroup1Click();
    void GstartClick();
    void GstopClick();
    void WOoptButClick();
    void UserButClick();
    void wghelpClick();

    const QString& ErrorPrefix() const { return errorPrefix_; }
    // While the window's output or file plays: a device lost meanwhile (a sound server that died
    // or froze) stops it, shows it stopped and tells why. Called by a timer every quarter second.
    void WatchOutput();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void BuildControls();
    void SetPlayingLook(bool playing);
    void EnableLevelControls(bool on);
    static QString LevelText(int level);

    std::string configFile_;
    QString errorPrefix_;
    char language_ = 'E';
    class QTimer* outputWatch_ = nullptr;
    bool NearDockPoint() const;
    QPoint dockPoint_;
    bool dockKnown_ = false;
    bool docked_ = true;
    bool docking_ = false;

    QFrame* Panel1 = nullptr;
    QLineEdit* GfreqText = nullptr;
    TSpinButton* GrobSpin = nullptr;
    TSpinButton* FeinSpin = nullptr;
    QScrollBar* ScrollBar4 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QScrollBar* ScrollBar2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* phL = nullptr;
    QLineEdit* phR = nullptr;
    TRadioGroup* RadioGroup1 = nullptr;
    QPushButton* Gstart = nullptr;
    QPushButton* Gstop = nullptr;
    QPushButton* WOoptBut = nullptr;
    QPushButton* UserBut = nullptr;
    QPushButton* wghelp = nullptr;
    QLabel* PrecOut = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
};
