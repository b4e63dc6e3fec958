// The feature list: what the sound hardware reported at start-up and the capture errors since,
// with a save to "featlist.txt" in the current directory.
#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

class TFeatDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFeatDlg(QWidget* parent = nullptr);

    void FormCreate();
    void SetLanguage(char letter);
    // Replaces the list's lines (the feature log).
    void ShowLines(const QStringList& lines);
    // Writes every line to "featlist.txt"; a failure is ignored (the dialog stays open).
    void Button1Click();

private:
    QListWidget* SrcList;
    QPushButton *OKBtn, *HelpBtn, *Button1;
};
