// Help viewer over QTextBrowser with the books in the program's resources.
#include "platform/help_viewer.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace {
QHash<QString, QString>& Books()
{
    static QHash<QString, QString> books;
    return books;
}
QString& CurrentHelpFile()
{
    static QString file;
    return file;
}
// The viewer is created on first use, possibly after a language switch: it takes this letter.
char& HelpLanguage()
{
    static char letter = 'D';
    return letter;
}
HelpViewer*& Viewer()
{
    static HelpViewer* viewer = nullptr;
    return viewer;
}

QString BookFolder()
{
    return Books().value(CurrentHelpFile().toLower());
}

void Open(const QString& page)
{
    const QString folder = BookFolder();
    if (folder.isEmpty())
        return;
    QString path = folder + "/" + page;
    if (!QFile::exists(path))
        path = folder + "/index.html";
    HelpViewer* viewer = TheHelpViewer();
    viewer->ShowPage(path);
    // Help asked for from a modal dialog must answer while that dialog stays open.
    viewer->HangOn(QApplication::activeModalWidget());
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}
}  // namespace

void RegisterHelpBook(const QString& helpFileName, const QString& resourceFolder)
{
    Books().insert(helpFileName.toLower(), resourceFolder);
}

void SetHelpFile(const QString& helpFileName)
{
    CurrentHelpFile() = helpFileName;
}

QString HelpFile()
{
    return CurrentHelpFile();
}

void SetHelpLanguage(char letter)
{
    if (letter != 'D' && letter != 'E')
        return;
    HelpLanguage() = letter;
    if (Viewer() == nullptr)
        return;
    Viewer()->SetLanguage(letter);
    // A page open in the other book turns to the same page of the book now in force (shown or
    // not, the viewer stays as it is).
    const QString folder = BookFolder();
    const QString current = Viewer()->CurrentPage();
    if (folder.isEmpty() || current.isEmpty())
        return;
    const QString prefix = QStringLiteral("qrc") + folder + QLatin1Char('/');
    if (current.startsWith(prefix))
        return;
    QString page = QUrl(current).fileName();
    const QString fragment = QUrl(current).fragment();
    if (page.isEmpty() || !QFile::exists(folder + QLatin1Char('/') + page))
        page = QStringLiteral("index.html");
    Viewer()->ShowPage(folder + QLatin1Char('/') + page + (fragment.isEmpty() ? QString() : QLatin1Char('#') + fragment));
}

void ShowHelpContents()
{
    Open(QStringLiteral("index.html"));
}

void ShowHelpContext(int context)
{
    Open(QStringLiteral("context-%1.html").arg(context));
}

void ShowHelpTopic(const QString& topic)
{
    Open(topic + QStringLiteral(".html"));
}

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    resize(640, 520);
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    contents_ = new QPushButton(this);
    contents_->setObjectName(QStringLiteral("ContentsButton"));
    back_ = new QPushButton(QStringLiteral("<<"), this);
    back_->setObjectName(QStringLiteral("BackButton"));
    buttons->addWidget(contents_);
    buttons->addWidget(back_);
    buttons->addStretch();
    layout->addLayout(buttons);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenExternalLinks(false);
    layout->addWidget(browser_);
    connect(contents_, &QPushButton::clicked, this, [] { ShowHelpContents(); });
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(browser_, &QTextBrowser::sourceChanged, this,
            [this](const QUrl& url) { current_ = url.toString(); });
    // Escape closes the viewer, whichever of its controls has the focus.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    SetLanguage('D');
    SetLanguage(HelpLanguage());
}

void HelpViewer::SetLanguage(char letter)
{
    if (letter == 'D') {
        setWindowTitle(QStringLiteral("Zorvatone Hilfe"));
        contents_->setText(QStringLiteral("&Inhalt"));
        back_->setToolTip(QStringLiteral("Zurück"));
    } else if (letter == 'E') {
        setWindowTitle(QStringLiteral("Zorvatone Help"));
        contents_->setText(QStringLiteral("&Contents"));
        back_->setToolTip(QStringLiteral("Back"));
    }
}

void HelpViewer::ShowPage(const QString& path)
{
    const QUrl url(QStringLiteral("qrc") + path);
    browser_->setSource(url);
    current_ = url.toString();
}

void HelpViewer::HangOn(QWidget* modal)
{
    if (modal != nullptr)
        modal = modal->window();
    if (modal == this)
        modal = nullptr;
    if (owner_ != nullptr && owner_ != modal)
        owner_->removeEventFilter(this);
    owner_ = modal;
    if (modal != nullptr)
        modal->installEventFilter(this);
    QWindow* own = windowHandle();
    if (own == nullptr) {
        create();
        own = windowHandle();
    }
    QWindow* transientParent = modal != nullptr ? modal->windowHandle() : nullptr;
    if (own == nullptr || own->transientParent() == transientParent)
        return;
    // A window manager reads the transient hint when a window is mapped: a shown viewer is
    // mapped anew, at the same place.
    const bool shown = isVisible();
    const QRect place = geometry();
    if (shown)
        hide();
    own->setTransientParent(transientParent);
    if (shown) {
        setGeometry(place);
        show();
    }
}

bool HelpViewer::eventFilter(QObject* watched, QEvent* event)
{
    // The dialog the viewer hangs on closes (and may be destroyed right after): the viewer
    // goes over to the modal window then in force, or stands on its own. A minimized dialog
    // (a hide from the window system) stays modal and keeps the viewer.
    if (watched == owner_ && event->type() == QEvent::Hide && !event->spontaneous()) {
        owner_->removeEventFilter(this);
        owner_ = nullptr;
        if (QWindow* own = windowHandle())
            own->setTransientParent(nullptr);
        QMetaObject::invokeMethod(
            this, [this] { HangOn(QApplication::activeModalWidget()); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

HelpViewer* TheHelpViewer()
{
    if (Viewer() == nullptr)
        Viewer() = new HelpViewer();
    return Viewer();
}
