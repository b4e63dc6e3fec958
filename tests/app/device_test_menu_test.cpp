// The Analyse menu's device test in the running program: the item's text in both languages, the
// dialog it opens in the interface language, F1 and "Help" on the device test's topic, and the
// topic quoting only texts the dialog (or the menu path to it) shows.
#include "dialog_answers.h"
#include "program_fixture.h"

#include "device_test/device_test_dialog.h"
#include "platform/help_viewer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Drops the "&" that marks a keyboard mnemonic in menu and button texts, so they compare equal to
// the plain wording of the help page.
QString Readable(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Collects the phrases a help page puts in double quotes. An unreadable page gives one entry that
// no dialog shows, so the test reports it by name instead of passing on an empty list.
QStringList Quoted(const QString& resource)
{
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing page %1>").arg(resource)};
    QTextDocument page;
    // Going through a document leaves plain text: tags are gone and an entity such as &quot; has
    // become a real quote before the search.
    page.setHtml(QString::fromUtf8(f.readAll()));
    QStringList quoted;
    static const QRegularExpression quotes(QStringLiteral("\"([^\"]+)\""));
    // Matches do not overlap, so quotes pair up in order: "A" and "B" gives A and B, not the text
    // between them.
    for (auto m = quotes.globalMatch(page.toPlainText()); m.hasNext();)
        quoted << m.next().captured(1);
    return quoted;
}

using DeviceTestMenuTest = StartedProgramTest;

}  // namespace

TEST_F(DeviceTestMenuTest, TheItemOpensTheDialogInTheLanguageAndItsHelpTopic)
{
    const struct {
        char letter;
        const char *item, *title, *book;
    } cases[] = {
        {'D', "Gerätetest…", "Gerätetest", "/help/de/"},
        {'E', "Device test…", "Device test", "/help/en/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        form->SetLanguage(c.letter);
        QAction* item = form->MenuItem(QStringLiteral("DeviceTest1"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Readable(item->text()), QString::fromUtf8(c.item));
        // Read after the language was set, since the page quotes the menu path in its own
        // language.
        const QString menu = Readable(form->MenuItem(QStringLiteral("MAnalyse"))->text());
        QString title;
        QStringList missing;
        bool f1Shows = false, buttonShows = false;
        // Armed before the item is triggered, because the trigger returns only once the dialog is
        // closed. The findings go into the locals above and are checked afterwards.
        WhenShown<TDeviceTestDialog>([&](TDeviceTestDialog* d) {
            title = d->windowTitle();
            // The topic quotes what the dialog shows (and the menu path that leads to it).
            QSet<QString> shown{d->windowTitle(), menu + QStringLiteral(" / ") + Readable(item->text())};
            for (QLabel* l : d->findChildren<QLabel*>())
                shown.insert(Readable(l->text()));
            for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
                shown.insert(Readable(b->text()));
            for (QGroupBox* g : d->findChildren<QGroupBox*>())
                shown.insert(g->title());
            // The page is read from the resources, for German as ":/help/de/DeviceTest.html". The
            // viewer reports a URL, so further down only the end of its page name is compared.
            for (const QString& q : Quoted(QStringLiteral(":") + QLatin1String(c.book) + QStringLiteral("DeviceTest.html")))
                if (!shown.contains(q))
                    missing << q;
            // F1 is a shortcut and needs an active window, so the dialog is activated before the
            // key is sent.
            d->activateWindow();
            QApplication::setActiveWindow(d);
            QTest::keyClick(d, Qt::Key_F1);
            f1Shows = TheHelpViewer()->isVisible() &&
                      TheHelpViewer()->CurrentPage().endsWith(QLatin1String(c.book) + QStringLiteral("DeviceTest.html"));
            TheHelpViewer()->hide();
            d->findChild<QPushButton*>(QStringLiteral("HelpButton"))->click();
            buttonShows = TheHelpViewer()->CurrentPage().endsWith(QLatin1String(c.book) + QStringLiteral("DeviceTest.html"));
            // Closes the dialog and so lets the trigger below return.
            d->findChild<QPushButton*>(QStringLiteral("CloseButton"))->click();
        });
        item->trigger();
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(f1Shows) << TheHelpViewer()->CurrentPage().toStdString();
        EXPECT_TRUE(buttonShows) << TheHelpViewer()->CurrentPage().toStdString();
        // The next round checks that F1 makes the viewer visible, so it must not still be open
        // from this one.
        TheHelpViewer()->hide();
    }
}
