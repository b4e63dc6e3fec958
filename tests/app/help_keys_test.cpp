// F1 in the oscilloscope window and in the picture export dialog opens the help topic that
// describes them, in the language of the interface.
#include "dialog_answers.h"
#include "program_fixture.h"

#include "diagram/picture_export_dialog.h"
#include "platform/help_viewer.h"
#include "scope/scope_window.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Pressing F1 in a window and then reading the shared help viewer's state is the whole check here.
// The viewer is reached through a global accessor, so TearDown hides it before the base class ends
// the program.
class HelpKeysTest : public StartedProgramTest {
protected:
    void TearDown() override
    {
        TheHelpViewer()->hide();
        StartedProgramTest::TearDown();
    }
    static bool Shows(const char* book, const char* page)
    {
        // The page path alone could be left over from an earlier key press, so the viewer must
        // also be visible. Only the end of the path is compared, which leaves the resource prefix
        // open.
        return TheHelpViewer()->isVisible() &&
               TheHelpViewer()->CurrentPage().endsWith(QString::fromLatin1(book) + QString::fromLatin1(page));
    }
    static void PressF1(QWidget* w)
    {
        w->activateWindow();
        QApplication::setActiveWindow(w);
        QTest::keyClick(w, Qt::Key_F1);
    }
};

TEST_F(HelpKeysTest, F1InTheOscilloscopeWindowOpensTheOscilloscopeTopic)
{
    TOszidia* scope = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<TOszidia*>(w))
            scope = s;
    ASSERT_NE(scope, nullptr);
    for (char letter : {'D', 'E'}) {
        form->SetLanguage(letter);
        // Hidden in each round, so the German round's open viewer cannot satisfy the English
        // check.
        TheHelpViewer()->hide();
        form->PageControl1()->setCurrentIndex(2);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(scope));
        PressF1(scope);
        EXPECT_TRUE(Shows(letter == 'D' ? "/help/de/" : "/help/en/", "context-10.html"))
            << TheHelpViewer()->CurrentPage().toStdString();
        // Back to the first tab, so that the next round's switch to index 2 is a real tab change.
        form->PageControl1()->setCurrentIndex(0);
    }
}

TEST_F(HelpKeysTest, F1InThePictureExportDialogOpensTheTopicThatDescribesIt)
{
    bool shown = false;
    // Installed before the menu item is triggered. The result is taken while the dialog is still
    // open, and reject() then closes it.
    WhenShown<TPictureExportDialog>([&shown](TPictureExportDialog* d) {
        PressF1(d);
        shown = Shows("/help/en/", "context-2.html");
        d->reject();
    });
    form->SetLanguage('E');
    form->MenuItem(QStringLiteral("ExportPicture1"))->trigger();
    EXPECT_TRUE(shown) << TheHelpViewer()->CurrentPage().toStdString();
}

}  // namespace
