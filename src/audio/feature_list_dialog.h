// The feature list: what the sound hardware reported at start-up and the capture errors since,
// with a save to "featlist.txt" in the current directory that names the file it wrote.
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
    // Writes every line to "featlist.txt" and tells the user the file's full path, or why it
    // could not be written; the dialog stays open either way.
    void Button1Click();

private:
    QListWidget* SrcList;
    // Message texts, filled by SetLanguage: %1 is the file's full path, %2 the reason.
    QString savedText_, notSavedText_;
    QPushButton *OKBtn, *HelpBtn, *Button1;
};
