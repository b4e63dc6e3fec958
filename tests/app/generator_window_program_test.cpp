// The generator window in the whole program: docked over the second tab's generator group, on
// top while that tab is active, following the main window, brought back by "zurück", the tab's
// "Out-Para", Stop from "&Reset Soundsystem", its help topic in both books, and a picture of it
// docked in both languages.
#include "program_fixture.h"

#include "app/wiring.h"
#include "generator/generator_window.h"
#include "generator/output.h"

#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

class GeneratorWindowProgramTest : public StartedProgramTest {
protected:
    QPoint DockPoint() const
    {
        const QGroupBox* g = form->Generator();
        return g->mapToGlobal(g->contentsRect().topLeft());
    }
    void EnterGeneratorTab()
    {
        form->PageControl1()->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }
};

TEST_F(GeneratorWindowProgramTest, DocksOnTheSecondTabAboveTheMainWindowAndHidesElsewhere)
{
    TWavegen* w = Wavegen();
    ASSERT_NE(w, nullptr);
    form->FormActivate();  // the first activation docks it by force
    EnterGeneratorTab();
    EXPECT_TRUE(w->isVisible());
    // Kept above the main window as its own window, not above every window (the main window's
    // dialogs, the sweep's Setup among them, come above it).
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->parentWidget(), form.get());
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w->frameGeometry().topLeft(), DockPoint());

    // The main window moves a little: the docked window follows.
    form->move(form->pos() + QPoint(15, 10));
    form->WMMove();
    EXPECT_EQ(w->frameGeometry().topLeft(), DockPoint());
    // Another tab hides the docked window.
    form->PageControl1()->setCurrentIndex(2);
    EXPECT_FALSE(w->isVisible());
    // Hidden, it follows the main window however far that moves, and is docked on the tab again.
    form->move(form->pos() + QPoint(500, 300));
    form->WMMove();
    EnterGeneratorTab();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->frameGeometry().topLeft(), DockPoint());

    // Dragged far away it stays, also visible on the other tabs; "zurück" brings it back.
    w->move(DockPoint() + QPoint(600, 400));
    form->WMMove();
    EXPECT_EQ(w->frameGeometry().topLeft(), DockPoint() + QPoint(600, 400));
    EXPECT_FALSE(w->Docked());
    form->PageControl1()->setCurrentIndex(0);
    EXPECT_TRUE(w->isVisible());
    EnterGeneratorTab();
    form->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_EQ(w->frameGeometry().topLeft(), DockPoint());
    form->PageControl1()->setCurrentIndex(0);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(GeneratorWindowProgramTest, FollowsTheMainWindowMovedBeforeTheSecondTabIsFirstOpened)
{
    TWavegen* w = Wavegen();
    ASSERT_NE(w, nullptr);
    form->FormActivate();
    ASSERT_FALSE(w->isVisible());
    form->move(form->pos() + QPoint(700, 450));
    form->WMMove();
    EnterGeneratorTab();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->frameGeometry().topLeft(), DockPoint());
}

TEST_F(GeneratorWindowProgramTest, OutParaOpensTheOutputFormatOnlyWhileNothingPlays)
{
    int opened = 0;
    Extensions().AudioOutParameter1Click = [&opened](TMainForm&) { ++opened; };
    auto* outPara = form->findChild<QPushButton*>(QStringLiteral("Button2"));
    ASSERT_NE(outPara, nullptr);
    EXPECT_EQ(outPara->text(), QStringLiteral("Out-Para"));
    outPara->click();
    EXPECT_EQ(opened, 1);
    Wavegen()->findChild<QPushButton*>(QStringLiteral("Gstart"))->click();
    ASSERT_TRUE(IsOutputPlaying());
    outPara->click();
    Wavegen()->findChild<QPushButton*>(QStringLiteral("WOoptBut"))->click();
    EXPECT_EQ(opened, 1);
    // "&Reset Soundsystem" stops the generator through its Stop.
    form->Reset1Click();
    EXPECT_FALSE(IsOutputPlaying());
    outPara->click();
    EXPECT_EQ(opened, 2);
}

TEST_F(GeneratorWindowProgramTest, HelpButtonAndF1OpenTheGeneratorTopicInBothBooks)
{
    TWavegen* w = Wavegen();
    EnterGeneratorTab();
    for (char letter : {'D', 'E'}) {
        SCOPED_TRACE(letter);
        form->SetLanguage(letter);
        w->findChild<QPushButton*>(QStringLiteral("wghelp"))->click();
        const QString page = TheHelpViewer()->CurrentPage();
        EXPECT_TRUE(page.endsWith(QStringLiteral("Generator.html"))) << page.toStdString();
        EXPECT_TRUE(page.contains(letter == 'E' ? QStringLiteral("/en") : QStringLiteral("/de"))) << page.toStdString();
        TheHelpViewer()->hide();
        QTest::keyClick(w, Qt::Key_F1);
        EXPECT_TRUE(TheHelpViewer()->isVisible());
        TheHelpViewer()->hide();
    }
}

// The main window with the generator window painted where it docks, in both languages.
TEST_F(GeneratorWindowProgramTest, PictureOfTheDockedWindow)
{
    TWavegen* w = Wavegen();
    form->FormActivate();
    EnterGeneratorTab();
    for (char letter : {'D', 'E'}) {
        form->SetLanguage(letter);
        QImage picture = form->grab().toImage();
        QPainter painter(&picture);
        const QPoint at = form->mapFromGlobal(w->mapToGlobal(QPoint(0, 0)));
        painter.drawPixmap(at, w->grab());
        painter.end();
        const QString name = QStringLiteral("generator_docked_%1.png").arg(letter == 'E' ? "en" : "de");
        const QString path = QStringLiteral(ZV_BINARY_DIR "/") + name;
        EXPECT_TRUE(picture.save(path));
        EXPECT_EQ(picture.size(), form->size());
    }
}

}  // namespace
