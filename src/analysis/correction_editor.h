// The correction file editor: a plain text window for one correction file. "Save &Test" writes
// the text back, reads it again into its curve, switches the curve on and draws the test curves.
#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>
#include <string>

class QAction;
class QPlainTextEdit;
struct ResponseCurve;

class TKorEdit : public QMainWindow {
    Q_OBJECT
public:
    explicit TKorEdit(QWidget* parent = nullptr);
    ~TKorEdit() override;

    // Makes curve the target and loads the file at path into the text. Unsaved changes of the
    // text shown so far are asked about first (Cancel keeps them: false). A file that cannot be
    // read gives the reader's read-failure message and leaves the editor as it was (false).
    bool LoadCurveText(ResponseCurve& curve, const std::string& path);

    ResponseCurve* targetCurve() const { return targetCurve_; }
    // The file the text came from; it is the only file the editor ever writes.
    const std::string& FileName() const { return fileName_; }
    // The text differs from what was loaded or last saved.
    bool modified() const;

    // "Save &Test": writes the text to FileName(), reads it into the target curve, switches the
    // curve on and runs AfterSave. False when nothing was written (no file loaded, or the write
    // failed: then a message names the file and the curve is not read again).
    bool testClick();

    // Closing: with unsaved changes the save question (Yes saves as testClick does, No discards,
    // Cancel keeps the window). True when the window may close.
    bool FormCloseQuery();

    void SetLanguage(char letter);  // 'D' or 'E'; anything else changes nothing

    // Run after every successful save: the main window's check marks, label and test drawing.
    std::function<void()> AfterSave;

    QPlainTextEdit* Memo1() const { return Memo1_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void FormActivate();
    void ShowCaption();
    // Yes, No or Cancel as QMessageBox::StandardButton.
    int AskSaveQuestion();

    QPlainTextEdit* Memo1_ = nullptr;
    QAction* test_ = nullptr;
    QAction* help_ = nullptr;
    ResponseCurve* targetCurve_ = nullptr;
    std::string fileName_;
    bool crlf_ = false;  // the file's lines ended in CR LF, and so they are written again
    char letter_ = 'D';
    QString caption_;       // window caption while no file is loaded
    QString saveQuestion_;  // asked on closing with unsaved changes
    QString saveFailure_;   // followed by the file name and the system's reason
};

// The program's one editor (null before it is created and after it is gone).
TKorEdit* KorEdit();
void SetKorEdit(TKorEdit* editor);

// Name of the editor's help topic in both help books.
inline constexpr const char* CorrectionEditorHelpTopic = "CorrectionEditor";
