// Help viewer over QTextBrowser with the books in the program's resources.
#include "platform/help_viewer.h"

#include <QFile>
#include <QHash>
#include <QPushButton>
#include <QHBoxLayout>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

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
    setWindowTitle(QStringLiteral("Zorvatone Help"));
    resize(640, 520);
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    auto* contents = new QPushButton(QStringLiteral("&Index"), this);
    auto* back = new QPushButton(QStringLiteral("<<"), this);
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addStretch();
    layout->addLayout(buttons);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenExternalLinks(false);
    layout->addWidget(browser_);
    connect(contents, &QPushButton::clicked, this, [] { ShowHelpContents(); });
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(browser_, &QTextBrowser::sourceChanged, this,
            [this](const QUrl& url) { current_ = url.toString(); });
}

void HelpViewer::ShowPage(const QString& path)
{
    const QUrl url(QStringLiteral("qrc") + path);
    browser_->setSource(url);
    current_ = url.toString();
}

HelpViewer* TheHelpViewer()
{
    if (Viewer() == nullptr)
        Viewer() = new HelpViewer();
    return Viewer();
}
