// The help viewer: a window that shows one of the program's help books (HTML pages compiled in
// as resources), opened at its contents, at a context number or at a named topic.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;
class QTextBrowser;

// Books are registered under their help-file name; each is a resource folder holding
// "index.html" (the contents), "context-<n>.html" per context number and "<topic>.html".
void RegisterHelpBook(const QString& helpFileName, const QString& resourceFolder);

// The help file the next request opens (set by the interface language).
void SetHelpFile(const QString& helpFileName);
QString HelpFile();

// The viewer's own texts (title, buttons): 'D' German, 'E' English; other letters change nothing.
void SetHelpLanguage(char letter);

// Open the viewer at the contents, at a context number, or at a named topic ("DCMOffset").
// A context or topic without a page shows the contents. Opened while a modal dialog runs, the
// viewer belongs to that dialog, so the dialog's modality does not block it.
void ShowHelpContents();
void ShowHelpContext(int context);
void ShowHelpTopic(const QString& topic);

// The viewer window, created on first use (tests look at what it shows). Escape closes it.
class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);
    void ShowPage(const QString& url);
    void SetLanguage(char letter);
    // Makes the window a transient of the given modal window (or of none), so that this modal
    // does not block it. The viewer is not that window's child: it outlives it.
    void HangOn(QWidget* modal);
    QString CurrentPage() const { return current_; }
    QTextBrowser* Browser() const { return browser_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTextBrowser* browser_;
    QPushButton* contents_;
    QPushButton* back_;
    QString current_;
    QPointer<QWidget> owner_;
};

HelpViewer* TheHelpViewer();
