// The correction file editor window: loading a file into the text, saving it back safely, the
// save question on closing, its texts in both languages.
#include "analysis/correction_editor.h"

#include "dsp/response_curve.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStringDecoder>

namespace {

TKorEdit*& Editor()
{
    static TKorEdit* editor = nullptr;
    return editor;
}

// The caption shown once a file is loaded; the same in both languages.
const QString FileCaptionPrefix = QStringLiteral("Editor Korrekturdatei: ");

// Reads a whole regular file (never a pipe or a device, which could block or never end).
bool ReadTextFile(const QString& path, QByteArray& bytes)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// Correction files are plain ASCII; a file that is not valid UTF-8 is taken byte for byte.
QString DecodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

}  // namespace

TKorEdit* KorEdit()
{
    return Editor();
}

void SetKorEdit(TKorEdit* editor)
{
    Editor() = editor;
}

TKorEdit::TKorEdit(QWidget* parent) : QMainWindow(parent, Qt::Window)
{
    setObjectName(QStringLiteral("KorEdit"));
    Memo1_ = new QPlainTextEdit(this);
    Memo1_->setObjectName(QStringLiteral("Memo1"));
    Memo1_->setTabChangesFocus(false);  // the tab key inserts a tab
    Memo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
    setCentralWidget(Memo1_);

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // "&&" shows one ampersand and gives no accelerator.
    test_ = bar->addAction(QStringLiteral("Save &&Test"));
    test_->setObjectName(QStringLiteral("test"));
    connect(test_, &QAction::triggered, this, [this] { testClick(); });
    help_ = bar->addAction(QStringLiteral("&?"));
    help_->setObjectName(QStringLiteral("HelpItem"));
    help_->setShortcut(QKeySequence(Qt::Key_F1));
    help_->setShortcutContext(Qt::WindowShortcut);
    connect(help_, &QAction::triggered, this,
            [] { ShowHelpTopic(QString::fromLatin1(CorrectionEditorHelpTopic)); });

    resize(447, 533);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    caption_ = QStringLiteral("Editor Korrekturdatei");
    SetLanguage('D');
}

TKorEdit::~TKorEdit()
{
    if (Editor() == this)
        Editor() = nullptr;
}

bool TKorEdit::modified() const
{
    return Memo1_->document()->isModified();
}

bool TKorEdit::LoadCurveText(ResponseCurve& curve, const std::string& path)
{
    // The text shown so far is not dropped unasked.
    if (!fileName_.empty() && modified()) {
        const int answer = AskSaveQuestion();
        if (answer == QMessageBox::Cancel)
            return false;
        if (answer == QMessageBox::Yes && !testClick())
            return false;
    }
    const QString name = QString::fromStdString(path);
    QByteArray bytes;
    if (path.empty() || !ReadTextFile(name, bytes)) {
        ShowMessageBox(this, MessageKind::Warning, QStringLiteral("Zorvatone"),
                       QString::fromStdString(CurrentCurveFileTexts().readFailure + ": " + path));
        return false;
    }
    targetCurve_ = &curve;
    fileName_ = path;
    crlf_ = bytes.contains("\r\n");
    Memo1_->setPlainText(DecodeText(bytes));
    Memo1_->document()->setModified(false);
    ShowCaption();
    return true;
}

bool TKorEdit::testClick()
{
    if (fileName_.empty() || targetCurve_ == nullptr)
        return false;
    // The text's lines, each ended as the file's lines were; a final line break adds no line.
    QString text = Memo1_->toPlainText();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.isEmpty())
        lines.clear();
    QByteArray bytes;
    const QByteArray eol = crlf_ ? QByteArray("\r\n") : QByteArray("\n");
    for (const QString& line : lines)
        bytes += line.toUtf8() + eol;

    // Written beside the file and renamed over it, so a full disk or a crash never leaves half
    // a file; where no file can be made beside it, the file is written in place.
    const QString name = QString::fromStdString(fileName_);
    QSaveFile file(name);
    file.setDirectWriteFallback(true);
    const bool written = !QFileInfo(name).isDir() && file.open(QIODevice::WriteOnly) &&
                         file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        QString text = saveFailure_ + name;
        if (!reason.isEmpty())
            text += QStringLiteral(" (") + reason + QStringLiteral(")");
        ShowMessageBox(this, MessageKind::Warning, QStringLiteral("Zorvatone"), text);
        return false;
    }
    Memo1_->document()->setModified(false);
    // The reader shows its own messages; a curve it rejects stays empty but switched on, and
    // counts as no correction.
    LoadCurveFile(*targetCurve_, fileName_);
    targetCurve_->active = true;
    if (AfterSave)
        AfterSave();
    return true;
}

int TKorEdit::AskSaveQuestion()
{
    QMessageBox box(QMessageBox::Information, caption_, saveQuestion_,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("SaveQuestion"));
    QPushButton* help = box.addButton(QMessageBox::Help);
    // The buttons speak the editor's language.
    const bool english = letter_ == 'E';
    box.button(QMessageBox::Yes)->setText(english ? QStringLiteral("&Yes") : QStringLiteral("&Ja"));
    box.button(QMessageBox::No)->setText(english ? QStringLiteral("&No") : QStringLiteral("&Nein"));
    box.button(QMessageBox::Cancel)->setText(english ? QStringLiteral("Cancel") : QStringLiteral("Abbrechen"));
    help->setText(english ? QStringLiteral("&Help") : QStringLiteral("&Hilfe"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    for (;;) {
        box.exec();
        if (box.clickedButton() == help) {
            ShowHelpTopic(QString::fromLatin1(CorrectionEditorHelpTopic));
            continue;
        }
        break;
    }
    const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
    // A box closed without a button (Escape, the window's close button) keeps the text.
    return answer == QMessageBox::Yes || answer == QMessageBox::No ? answer : QMessageBox::Cancel;
}

bool TKorEdit::FormCloseQuery()
{
    if (!modified() || fileName_.empty())
        return true;
    switch (AskSaveQuestion()) {
    case QMessageBox::Yes:
        // A text that could not be written stays on screen.
        return testClick();
    case QMessageBox::No:
        // Discarded: the next showing loads the file again.
        Memo1_->document()->setModified(false);
        return true;
    default:
        return false;
    }
}

void TKorEdit::closeEvent(QCloseEvent* e)
{
    if (FormCloseQuery())
        e->accept();
    else
        e->ignore();
}

void TKorEdit::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TKorEdit::FormActivate()
{
    ShowCaption();
}

void TKorEdit::ShowCaption()
{
    setWindowTitle(fileName_.empty() ? caption_ : FileCaptionPrefix + QString::fromStdString(fileName_));
}

void TKorEdit::SetLanguage(char letter)
{
    if (letter != 'D' && letter != 'E')
        return;
    letter_ = letter;
    const bool english = letter == 'E';
    caption_ = english ? QStringLiteral("Editor correction file") : QStringLiteral("Editor Korrekturdatei");
    saveQuestion_ = english ? QStringLiteral("Values changed ! Saving ?")
                            : QStringLiteral("Korrekturwerte wurden ver\u00e4ndert ! Speichern ?");
    saveFailure_ = english ? QStringLiteral("Unable to save file: ")
                           : QStringLiteral("Kann Datei nicht speichern: ");
    ShowCaption();
}
