// Qt's own texts (standard buttons, file dialog, the page set-up made here when no printer
// exists) in the interface language: German after a switch to German, English after English.
#include "program_fixture.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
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
    QString cancel, fileName, portrait, setupTitle, colourTitle, colourLabel;
};

// What the user reads now: a new button box, the main window's long-lived save dialog, the
// colour dialog of the diagram options, and the page set-up of the "Printer Setup" item (when
// it is the one made here).
Texts Shown(TMainForm& form)
{
    QApplication::processEvents();  // Qt hands the language change to existing windows later
    Texts t;
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    t.cancel = box.button(QDialogButtonBox::Cancel)->text();
    if (auto* save = form.findChild<QFileDialog*>(QStringLiteral("SaveDialog")))
        if (auto* label = save->findChild<QLabel*>(QStringLiteral("fileNameLabel")))
            t.fileName = label->text();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("diadlg")) {
            QTimer::singleShot(0, [&t] {
                auto* colours = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
                if (colours == nullptr)
                    return;
                t.colourTitle = colours->windowTitle();
                // The first label of Qt's colour dialog: "&Basic colors".
                if (auto* label = colours->findChild<QLabel*>())
                    t.colourLabel = label->text();
                colours->reject();
            });
            w->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        }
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
        const char* colourTitle;
        const char* colourLabel;
    } cases[] = {
        {'D', "Abbrechen", "Datei&name:", "Hochformat", "Druckereinrichtung", "Farbauswahl", "Grundfar&ben"},
        {'E', "Cancel", "File &name:", "Portrait", "Printer Setup", "Select Color", "&Basic colors"},
        {'D', "Abbrechen", "Datei&name:", "Hochformat", "Druckereinrichtung", "Farbauswahl", "Grundfar&ben"},
        // An unknown letter changes nothing.
        {'?', "Abbrechen", "Datei&name:", "Hochformat", "Druckereinrichtung", "Farbauswahl", "Grundfar&ben"},
        {'E', "Cancel", "File &name:", "Portrait", "Printer Setup", "Select Color", "&Basic colors"},
    };
    for (const Case& c : cases) {
        form->SetLanguage(c.letter);
        const Texts t = Shown(*form);
        EXPECT_EQ(t.cancel.toStdString(), c.cancel) << c.letter;
        EXPECT_EQ(t.fileName.toStdString(), c.fileName) << c.letter;
        EXPECT_EQ(t.colourTitle.toStdString(), c.colourTitle) << c.letter;
        EXPECT_EQ(t.colourLabel.toStdString(), c.colourLabel) << c.letter;
        if (madeHere) {
            EXPECT_EQ(t.portrait.toStdString(), c.portrait) << c.letter;
            EXPECT_EQ(t.setupTitle.toStdString(), c.setupTitle) << c.letter;
        }
    }
}

}  // namespace
