// The audio format dialog: sample rate and bit depth of the current input or output device from
// a grid of rates by depths plus one user rate, and the device's channel-swap flag. Only the
// formats the device accepts can be chosen. Any ALSA device can be chosen by its name
// ("plughw:1,0", "sysdefault:CARD=PCH"): it joins the device list when it opens.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TIOdialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int RateRows = 6;
    static constexpr int DepthColumns = 3;
    static constexpr std::array<int32_t, RateRows> Rates{8000, 11025, 22050, 32000, 44100, 48000};
    static constexpr std::array<int32_t, DepthColumns> Depths{8, 16, 24};

    explicit TIOdialog(QWidget* parent = nullptr);

    bool inputMode = true;  // set by the caller before the dialog opens

    void SetLanguage(char letter);
    void FormCreate();
    void FormActivate();
    void Edit1Change();
    void BitBtn1Click();
    // Chooses the ALSA device typed into AlsaNameEdit (with or without "alsa:") for the dialog's
    // direction; one that does not open is refused with ALSA's own text of why.
    void AlsaNameButtonClick();

    // Called with the direction and number of a device chosen by name, so that the device menus
    // take it; the dialog then shows that device's formats.
    std::function<void(bool input, int number)> DeviceChosen;

    // The grid's button of a rate row (0..5) or the user row (6) and a depth column (0..2).
    QRadioButton* Button(int row, int column) const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void UncheckUserRow();

    int32_t rate = 0, bits = 0, userRate = 0;
    std::string deviceName;
    bool inSwap = false, outSwap = false;
    char language = 'D';

    QLabel *Label1, *Label2, *Label12, *Label13;
    std::array<QLabel*, DepthColumns> depthLabels{};
    std::array<QLabel*, RateRows> rateLabels{};
    QLineEdit* Edit1;
    std::array<std::array<QRadioButton*, DepthColumns>, RateRows + 1> buttons{};
    QButtonGroup* group;
    QCheckBox *CheckBox1, *CheckBox2;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3;
    QLabel* AlsaNameLabel;
    QLineEdit* AlsaNameEdit;
    QPushButton* AlsaNameButton;
};
