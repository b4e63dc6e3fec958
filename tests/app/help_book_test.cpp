// The help books against the dialogs they describe: every text a help topic quotes is one that
// its dialog shows in the same language, so the user finds the control the help names.
#include "program_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// A caption as the user reads it: without the accelerator marks ("&&" stays one "&").
QString Readable(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

QSet<QString> ShownTexts(QWidget* window)
{
    QSet<QString> texts{Readable(window->windowTitle())};
    for (QLabel* l : window->findChildren<QLabel*>())
        texts.insert(Readable(l->text()));
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        texts.insert(Readable(b->text()));
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        texts.insert(Readable(g->title()));
    for (QAction* a : window->findChildren<QAction*>())
        texts.insert(Readable(a->text()));
    for (QComboBox* c : window->findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i)
            texts.insert(c->itemText(i));
    return texts;
}

// The texts a help page puts in double quotes, read as the viewer shows the page.
QStringList QuotedTexts(const QString& resource)
{
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing page %1>").arg(resource)};
    QTextDocument page;
    page.setHtml(QString::fromUtf8(f.readAll()));
    QStringList quoted;
    static const QRegularExpression quotes(QStringLiteral("\"([^\"]+)\""));
    for (auto m = quotes.globalMatch(page.toPlainText()); m.hasNext();)
        quoted << m.next().captured(1);
    return quoted;
}

using HelpBookTest = StartedProgramTest;

TEST_F(HelpBookTest, TopicsQuoteTheTextsTheirDialogsShow)
{
    // Texts the first tab shows only while a run or a calibration is in a given state (the
    // overload count, the trigger line, the calibration and correction labels).
    const QStringList runStates = {"act. level", "trigg level", "Over", "Pegel kalibriert", "Pegel unkalibriert",
                                   "Korrektur aktiv", "Level calibrated", "Levle uncalibrated", "Correction active"};
    struct Case {
        const char* page;
        const char* window;  // design name of the dialog the topic describes
        const char* also = nullptr;  // a second window whose texts the topic quotes
    } cases[] = {
        {"context-14.html", "IOdialog"},
        {"context-11.html", "FeatDlg"},
        {"DCMOffset.html", "DCOffset"},
        {"context-16.html", "diadlg"},
        {"Generator.html", "MainForm", "Wavegen"},  // the generator window and its place on the tab
        {"context-6.html", "MainForm"},   // the first tab, the spectrum analyzer
        {"context-17.html", "MainForm"},  // the menu item that restarts the sound system
        {"context-9.html", "wobbeldlg"},  // the sweep settings dialog
        {"context-3.html", "EichDlg"},    // the calibration dialog
        {"context-10.html", "Oszidia", "MainForm"},  // the oscilloscope window and its tab
        {"Readings.html", "Readings"},               // the readout panel
        {"LevelMeters.html", "MainForm"},            // the level meters and their options items
    };
    for (char letter : {'D', 'E'}) {
        form->SetLanguage(letter);
        const QString book = letter == 'D' ? QStringLiteral(":/help/de/") : QStringLiteral(":/help/en/");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(1, letter) + " " + c.page);
            QWidget* window = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String(c.window))
                    window = w;
            ASSERT_NE(window, nullptr) << c.window;
            QSet<QString> shown = ShownTexts(window);
            if (c.also) {
                QWidget* second = nullptr;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String(c.also))
                        second = w;
                ASSERT_NE(second, nullptr) << c.also;
                shown.unite(ShownTexts(second));
            }
            if (QLatin1String(c.page) == QLatin1String("context-6.html"))
                for (const QString& t : runStates)
                    shown.insert(t);
            const QStringList quoted = QuotedTexts(book + QLatin1String(c.page));
            EXPECT_FALSE(quoted.isEmpty()) << "the topic names none of the dialog's controls";
            for (const QString& q : quoted)
                EXPECT_TRUE(shown.contains(q)) << "the dialog shows no \"" << q.toStdString() << "\"";
        }
    }
}

}  // namespace
