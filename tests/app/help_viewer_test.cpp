// The help viewer as a user meets it: opened from the modal dialogs and from a message box's
// Help button, its links and buttons answer while the dialog stays open, Escape closes it, and
// its own texts follow the interface language.
#include "program_fixture.h"

#include "platform/help_viewer.h"
#include "platform/message_box.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Input as the window system delivers it: through the window, so a window that a modal dialog
// blocks drops it (QTest's widget overloads would hand the event to the widget directly).
void ClickAsUser(QWidget* w, QPoint at)
{
    QWidget* top = w->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, at));
    QApplication::processEvents();
}
void ClickAsUser(QWidget* w)
{
    ClickAsUser(w, w->rect().center());
}
void KeyAsUser(QWidget* w, Qt::Key key)
{
    QTest::keyClick(w->window()->windowHandle(), key);
    QApplication::processEvents();
}

QPushButton* ViewerButton(const char* name)
{
    return TheHelpViewer()->findChild<QPushButton*>(QString::fromLatin1(name));
}

// Clicks the link of the shown page whose text is linkText.
void ClickLink(const QString& linkText)
{
    QTextBrowser* browser = TheHelpViewer()->Browser();
    const QTextCursor found = browser->document()->find(linkText);
    ASSERT_FALSE(found.isNull()) << linkText.toStdString();
    QTextCursor inside(browser->document());
    inside.setPosition(found.selectionStart() + 1);
    ClickAsUser(browser->viewport(), browser->cursorRect(inside).center());
}

bool PageIs(const QString& page)
{
    return TheHelpViewer()->CurrentPage().endsWith(QStringLiteral("/help/de/") + page);
}

// Runs body while the modal window that start opens is up, then closes whatever modal is left,
// so a fault fails the test instead of leaving a dialog open for ever.
void WhileModal(const std::function<void()>& start, const std::function<void(QWidget* modal)>& body)
{
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        body(QApplication::activeModalWidget());
        while (QWidget* left = QApplication::activeModalWidget())
            left->close();
    });
    start();
    EXPECT_TRUE(ran);
}

using HelpViewerTest = StartedProgramTest;

TEST_F(HelpViewerTest, HelpFromAModalDialogAnswersWhileTheDialogStaysOpen)
{
    struct Case {
        const char* menuItem;    // opens the modal dialog
        const char* dialog;      // its design name
        const char* helpButton;  // its help button
        const char* page;        // the page the button opens
        const char* link;        // that page's link in the contents
    } cases[] = {
        {"AudioInParameter1", "IOdialog", "BitBtn3", "context-14.html", "Audioformat"},
        {"DCOffset1", "DCOffset", "BitBtn2", "DCMOffset.html", "DC-Offset des Eingangs"},
        {"ShowFeaturelist1", "FeatDlg", "HelpBtn", "context-11.html", "Featureliste"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        WhileModal([&] { form->MenuItem(QString::fromLatin1(c.menuItem))->trigger(); },
                   [&](QWidget* modal) {
                       ASSERT_NE(modal, nullptr);
                       ASSERT_EQ(modal->objectName(), QString::fromLatin1(c.dialog));
                       ClickAsUser(modal->findChild<QPushButton*>(QString::fromLatin1(c.helpButton)));
                       ASSERT_TRUE(TheHelpViewer()->isVisible());
                       EXPECT_TRUE(PageIs(QString::fromLatin1(c.page))) << TheHelpViewer()->CurrentPage().toStdString();
                       ClickAsUser(ViewerButton("ContentsButton"));
                       EXPECT_TRUE(PageIs(QStringLiteral("index.html"))) << "the viewer's buttons do not answer";
                       ClickLink(QString::fromUtf8(c.link));
                       EXPECT_TRUE(PageIs(QString::fromLatin1(c.page))) << "the viewer's links do not answer";
                       ClickAsUser(ViewerButton("BackButton"));
                       EXPECT_TRUE(PageIs(QStringLiteral("index.html")));
                       KeyAsUser(TheHelpViewer(), Qt::Key_Escape);
                       EXPECT_FALSE(TheHelpViewer()->isVisible()) << "Escape does not close the viewer";
                       // The dialog is still the modal window and still open.
                       EXPECT_EQ(QApplication::activeModalWidget(), modal);
                       EXPECT_TRUE(modal->isVisible());
                   });
    }
}

TEST_F(HelpViewerTest, MessageBoxHelpKeepsTheBoxOpenAndTheViewerAnswersAfterIt)
{
    SetMessageBoxHook(nullptr);
    WhileModal([&] { form->MenuItem(QStringLiteral("DCOffset1"))->trigger(); }, [&](QWidget* dialog) {
        ASSERT_NE(dialog, nullptr);
        bool boxChecked = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            boxChecked = true;
            ClickAsUser(box->button(QMessageBox::Help));
            EXPECT_TRUE(box->isVisible()) << "Help closed the box";
            ASSERT_TRUE(TheHelpViewer()->isVisible());
            EXPECT_TRUE(PageIs(QStringLiteral("context-17.html")));
            ClickAsUser(ViewerButton("ContentsButton"));
            EXPECT_TRUE(PageIs(QStringLiteral("index.html"))) << "the box blocks the viewer";
            ClickAsUser(box->button(QMessageBox::Ok));
            EXPECT_FALSE(box->isVisible());
        });
        ShowMessageBox(dialog, MessageKind::Error, QStringLiteral("Zorvatone"), QStringLiteral("device error"), 17);
        EXPECT_TRUE(boxChecked);
        // The box is gone; the dialog it came from is the modal window again, and the viewer
        // still takes input.
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        ASSERT_TRUE(TheHelpViewer()->isVisible());
        ClickLink(QStringLiteral("Fehler des Soundsystems"));
        EXPECT_TRUE(PageIs(QStringLiteral("context-17.html"))) << "the viewer is blocked after the box closed";
        KeyAsUser(TheHelpViewer()->Browser(), Qt::Key_Escape);
        EXPECT_FALSE(TheHelpViewer()->isVisible());
    });
}

TEST_F(HelpViewerTest, HelpFromTheMainWindowStaysUsableWhenADialogOpensLater)
{
    form->MenuItem(QStringLiteral("HelpContentsItem"))->trigger();
    ASSERT_TRUE(TheHelpViewer()->isVisible());
    ClickLink(QStringLiteral("Audioformat"));
    EXPECT_TRUE(PageIs(QStringLiteral("context-14.html")));
    // Help asked for again from the dialog reaches the open viewer.
    WhileModal([&] { form->MenuItem(QStringLiteral("AudioInParameter1"))->trigger(); }, [&](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        ClickAsUser(modal->findChild<QPushButton*>(QStringLiteral("BitBtn3")));
        ClickAsUser(ViewerButton("ContentsButton"));
        EXPECT_TRUE(PageIs(QStringLiteral("index.html")));
    });
    // With the dialog closed the viewer stays open and answers.
    ASSERT_TRUE(TheHelpViewer()->isVisible());
    ClickLink(QStringLiteral("Wobbeln"));
    EXPECT_TRUE(PageIs(QStringLiteral("context-9.html")));
}

TEST_F(HelpViewerTest, OwnTextsFollowTheInterfaceLanguage)
{
    struct Case {
        char letter;
        const char* title;
        const char* contents;
    } cases[] = {
        {'E', "Zorvatone Help", "&Contents"},
        {'D', "Zorvatone Hilfe", "&Inhalt"},
        {'?', "Zorvatone Hilfe", "&Inhalt"},  // an unknown letter changes nothing
        {'E', "Zorvatone Help", "&Contents"},
    };
    ShowHelpContents();
    for (const Case& c : cases) {
        form->SetLanguage(c.letter);
        EXPECT_EQ(TheHelpViewer()->windowTitle(), QString::fromLatin1(c.title)) << c.letter;
        EXPECT_EQ(ViewerButton("ContentsButton")->text(), QString::fromLatin1(c.contents)) << c.letter;
    }
}

TEST_F(HelpViewerTest, AnOpenPageTurnsToTheOtherBookWithTheLanguage)
{
    form->SetLanguage('D');
    ShowHelpTopic(QStringLiteral("Generator"));
    ASSERT_TRUE(TheHelpViewer()->CurrentPage().endsWith(QStringLiteral("/help/de/Generator.html")));
    const struct {
        char letter;
        const char* page;
        const char* heading;
    } cases[] = {
        {'E', "/help/en/Generator.html", "Signal generator"},
        {'D', "/help/de/Generator.html", "Frequenzgenerator"},
    };
    for (const auto& c : cases) {
        form->SetLanguage(c.letter);
        EXPECT_TRUE(TheHelpViewer()->CurrentPage().endsWith(QString::fromLatin1(c.page))) << TheHelpViewer()->CurrentPage().toStdString();
        EXPECT_TRUE(TheHelpViewer()->Browser()->toPlainText().contains(QString::fromUtf8(c.heading))) << c.letter;
    }
    // A hidden viewer stays hidden; its page turns all the same.
    TheHelpViewer()->hide();
    form->SetLanguage('E');
    EXPECT_FALSE(TheHelpViewer()->isVisible());
    EXPECT_TRUE(TheHelpViewer()->CurrentPage().endsWith(QStringLiteral("/help/en/Generator.html")));
}

}  // namespace
