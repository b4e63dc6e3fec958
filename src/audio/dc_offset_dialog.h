// The DC-offset dialog: fixed offsets of the current input device's two channels, or the
// automatic offset from each block's own mean.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;

class TDCOffset : public QDialog {
    Q_OBJECT
public:
    explicit TDCOffset(QWidget* parent = nullptr);

    void FormActivate();
    void ScrollBar1Change();
    void ScrollBar2Change();
    void AutoDCOffsetClick();
    void BitBtn1Click();
    void BitBtn2Click();

    // The text of an offset label: 6 decimals and " FS".
    static QString OffsetText(float value);

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLabel *Label1, *Label2, *Label3, *Label4;
    QScrollBar *ScrollBar1, *ScrollBar2;
    QCheckBox* AutoDCOffset;
    QPushButton *BitBtn1, *BitBtn2;
};
