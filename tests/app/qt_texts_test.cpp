// Qt's own texts (standard buttons, file dialog, the page set-up made here when no printer
// exists) in the interface language: German after a switch to German, English after English.
#include "program_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using QtTextsTest = StartedProgramTest;

struct Texts {
    QString cancel, fileName, portrait, setupTitle;
};

// What the user reads now: a new button box, the main window's long-lived save dialog, and
// the page set-up of the "Printer Setup" item (when it is the one made here).
Texts Shown(TMainForm& form)
{
    QApplication::processEvents();  // Qt hands the language change to existing windows later
    Texts t;
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    t.cancel = box.button(QDialogButtonBox::Cancel)->text();
    if (auto* save = form.findChild<QFileDialog*>(QStringLiteral("SaveDialog")))
        if (auto* label = save->findChild<QLabel*>(QStringLiteral("fileNameLabel")))
            t.fileName = label->text();
    if (form.Printer().outputFormat() != QPrinter::NativeFormat) {
        QTimer::singleShot(0, [&t] {
            auto* setup = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (setup == nullptr)
                return;
            t.setupTitle = setup->windowTitle();
            if (auto* portrait = setup->findChild<QRadioButton*>(QStringLiteral("Portrait")))
                t.portrait = portrait->text();
            setup->reject();
        });
        form.MenuItem(QStringLiteral("FilePrintSetupItem"))->trigger();
    }
    return t;
}

TEST_F(QtTextsTest, QtTextsFollowTheInterfaceLanguage)
{
    const bool madeHere = form->Printer().outputFormat() != QPrinter::NativeFormat;
    struct Case {
        char letter;
        const char* cancel;
        const char* fileName;
        const char* portrait;
        const char* setupTitle;
    } cases[] = {
        {'D', "Abbrechen", "Datei&name:", "Hochformat", "Druckereinrichtung"},
        {'E', "Cancel", "File &name:", "Portrait", "Printer Setup"},
        {'D', "Abbrechen", "Datei&name:", "Hochformat", "Druckereinrichtung"},
        {'?', "Abbrechen", "Datei&name:", "Hochformat", "Druckereinrichtung"},  // changes nothing
        {'E', "Cancel", "File &name:", "Portrait", "Printer Setup"},
        {'E', "Cancel", "File &name:", "Portrait", "Printer Setup"},
    };
    for (const Case& c : cases) {
        form->SetLanguage(c.letter);
        const Texts t = Shown(*form);
        EXPECT_EQ(t.cancel, QString::fromUtf8(c.cancel)) << c.letter;
        EXPECT_EQ(t.fileName, QString::fromUtf8(c.fileName)) << c.letter;
        if (madeHere) {
            EXPECT_EQ(t.portrait, QString::fromUtf8(c.portrait)) << c.letter;
            EXPECT_EQ(t.setupTitle, QString::fromUtf8(c.setupTitle)) << c.letter;
        }
    }
}

}  // namespace
