// The help viewer: a window that shows one of the program's help books (HTML pages compiled in
// as resources), opened at its contents, at a context number or at a named topic.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

// Books are registered under their help-file name; each is a resource folder holding
// "index.html" (the contents), "context-<n>.html" per context number and "<topic>.html".
void RegisterHelpBook(const QString& helpFileName, const QString& resourceFolder);

// The help file the next request opens (set by the interface language).
void SetHelpFile(const QString& helpFileName);
QString HelpFile();

// Open the viewer at the contents, at a context number, or at a named topic ("DCMOffset").
// A context or topic without a page shows the contents.
void ShowHelpContents();
void ShowHelpContext(int context);
void ShowHelpTopic(const QString& topic);

// The viewer window, created on first use (tests look at what it shows).
class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);
    void ShowPage(const QString& url);
    QString CurrentPage() const { return current_; }
    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
    QString current_;
};

HelpViewer* TheHelpViewer();
