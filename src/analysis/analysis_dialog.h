// The analysis dialog: band edges, weighting filter (a built-in table or a user curve file),
// automatic or manual fundamental, the threshold of the automatic search and the harmonic
// breakdown beside the THD+N readout.
#pragma once

#include "dsp/response_curve.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

class TAnaly : public QDialog {
    Q_OBJECT
public:
    // Reads section ANALYSE of configFile into the analysis settings.
    explicit TAnaly(std::string configFile, QWidget* parent = nullptr);
    // Writes the settings back.
    ~TAnaly() override;

    void SetLanguage(char letter);

    // Fills the controls from the analysis settings (before the dialog is shown).
    void FillFromSettings();
    // Fills the dialog and shows it modally; the dialog's result.
    int Parameter1Click();

    void CheckBox1Click();
    void ComboBox1Change();
    void BitBtn1Click();

    QFileDialog* OpenDialog1() const { return OpenDialog1_; }

    // Filter list of the drop-down, in its order.
    static QStringList FilterNames();

    static constexpr int HelpContext = 19;

protected:
    void showEvent(QShowEvent* e) override;

public slots:
    void done(int result) override;

private:
    void Refuse(const QString& message);

    std::string configFile_;
    // The weighting as it was when the dialog was filled: a cancelled dialog leaves it so.
    std::optional<ResponseCurve> curveBefore_;

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4;
    QComboBox* ComboBox1;
    QCheckBox* CheckBox1;
    // The harmonic breakdown (H2 .. H9, THD, noise) after the THD+N readout; taken with OK.
    QCheckBox* CheckBox2;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3;
    QFileDialog* OpenDialog1_;

    struct Messages {
        QString lowFrequency, highFrequency, ordering, fundamental, threshold;
    } messages_;
};
