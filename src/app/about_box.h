// The about box: program icon, name, version label and an OK button.
#pragma once

#include <QDialog>

class QLabel;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    void SetLanguage(char letter);

private:
    QLabel* ProductName_;
    QLabel* Version_;
};
