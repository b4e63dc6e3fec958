// Pictures for a person to look at (saved in the build directory): the "Wave In Channel" menu
// open over the main window, and the volume bars of both tabs with the generator window docked,
// in German and English.
#include "app/program_fixture.h"
#include "generator/generator_window.h"
#include "platform/virtual_card.h"
#include "test_files.h"
#include "mixer_activation.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTabWidget>

// Grabs widgets into images and saves them as PNG files, while a few checks guard what the
// pictures should show. The fixture resets the virtual card and writes the settings before the
// program starts, then activates the form once so that the mixer's state is on screen. Each test
// runs through both languages and composes its picture by hand, because grabbing the form leaves
// out separate windows such as menus and the generator window.
TWavegen* Wavegen();

namespace {

class MixerPicturesTest : public StartedProgramTest {
protected:
    void SetUp() override
    {
        ResetVirtualMixer();
        WriteAll(file, "[MAIN]\nINDEVNAME=Zorvatone virtual loopback In\nOUTDEVNAME=Zorvatone virtual loopback Out\n"
                       "[VOLUME]\nFGVOLUME=30\nFGINVOLUME=80\n");
        // The base class starts the program, so the card's state and the settings file have to be
        // in place before this call.
        StartedProgramTest::SetUp();
        ActivateOnce(*form);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The program ends before the card is reset, so that anything its end writes to the mixer
        // does not reach the next test.
        StartedProgramTest::TearDown();
        ResetVirtualMixer();
    }
    static QString PathOf(const char* what, char letter)
    {
        // PathOf("menu", 'D') ends in mixer-menu-de.png; any letter but 'E' gives "de".
        return QStringLiteral(ZV_BINARY_DIR "/mixer-%1-%2.png").arg(QLatin1String(what), letter == 'E' ? "en" : "de");
    }
};

TEST_F(MixerPicturesTest, TheSourceMenuOpen)
{
    QMenu* options = form->Menu(QStringLiteral("MEinstellung"));
    QMenu* channels = form->Menu(QStringLiteral("WaveInChannel1"));
    ASSERT_TRUE(options && channels);
    for (char letter : {'D', 'E'}) {
        form->SetLanguage(letter);
        const QRect item = form->menuBar()->actionGeometry(options->menuAction());
        const QPoint optionsAt = item.bottomLeft() + QPoint(0, 1);
        options->popup(form->mapToGlobal(optionsAt));
        options->setActiveAction(channels->menuAction());
        const QRect row = options->actionGeometry(channels->menuAction());
        // The submenu is laid over the right edge of its parent by 2 pixels, level with the row
        // that opens it.
        const QPoint channelsAt = optionsAt + QPoint(options->width() - 2, row.top());
        channels->popup(form->mapToGlobal(channelsAt));
        QApplication::processEvents();
        const QPixmap main = form->grab(), o = options->grab(), c = channels->grab();
        // The image reaches to the farthest right and bottom edge of the three parts, since a menu
        // can extend past the form.
        QImage picture(std::max({main.width(), optionsAt.x() + o.width(), channelsAt.x() + c.width()}),
                       std::max({main.height(), optionsAt.y() + o.height(), channelsAt.y() + c.height()}),
                       QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, main);
        painter.drawPixmap(optionsAt, o);
        painter.drawPixmap(channelsAt, c);
        painter.end();
        channels->hide();
        options->hide();
        EXPECT_TRUE(picture.save(PathOf("menu", letter)));
        // The menu lists the card's sources, the chosen one checked.
        QStringList shown;
        for (QAction* a : channels->actions())
            if (a->isVisible())
                shown << a->text() + (a->isChecked() ? "*" : "");
        EXPECT_EQ(shown, (QStringList{"Microphone", "Line In*"}));
    }
}

TEST_F(MixerPicturesTest, TheBarsOfBothTabs)
{
    TWavegen* w = Wavegen();
    ASSERT_NE(w, nullptr);
    for (char letter : {'D', 'E'}) {
        form->SetLanguage(letter);
        form->PageControl1()->setCurrentIndex(0);
        QApplication::processEvents();
        EXPECT_TRUE(form->grab().save(PathOf("bars-spectrum", letter)));
        form->PageControl1()->setCurrentIndex(1);
        QApplication::processEvents();
        QImage picture = form->grab().toImage();
        QPainter painter(&picture);
        // The window's top left corner goes through screen coordinates into the form's, which puts
        // the grab where the window stands over the form.
        painter.drawPixmap(form->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->grab());
        painter.end();
        EXPECT_TRUE(picture.save(PathOf("bars-generator", letter)));
    }
    form->PageControl1()->setCurrentIndex(0);
}

}  // namespace
