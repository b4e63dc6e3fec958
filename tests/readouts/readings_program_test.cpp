// The readout panel in the whole program on the virtual card: opened from the Analyse menu, its
// help by button and F1, both languages, and a measured sine whose readings are the status line's.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/audio_fixture.h"
#include "audio/sound_system.h"
#include "diagram/diagram_window.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "readouts/readings_panel.h"
#include "spectrum/radio_group.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include "readouts_program_fixture.h"
#include "test_files.h"

namespace {

struct Audio : AudioLayerTest {
    using AudioLayerTest::Sine;
    using AudioLayerTest::WaitFor;
};

class ReadingsProgramTest : public ReadoutsProgramTest {
protected:
    void Start(const std::string& settings)
    {
        WriteSettings("[VIRTUALCARD]\nNoiseFloor=-192\nHum=-192\nHarmonic2=-50\nHarmonic3=-40\n" + settings);
        Open();
    }
    TReadings* Panel() { return form->findChild<TReadings*>(QStringLiteral("Readings")); }
};

TEST_F(ReadingsProgramTest, TheAnalyseMenuOpensThePanelWithItsHelpInBothLanguages)
{
    Start("");
    QAction* item = form->MenuItem(QStringLiteral("Readings1"));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(Panel(), nullptr);
    EXPECT_TRUE(form->Menu(QStringLiteral("MAnalyse"))->actions().contains(item));
    EXPECT_FALSE(Panel()->isVisible());
    item->trigger();
    EXPECT_TRUE(Panel()->isVisible());
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(Panel()->windowTitle(), QStringLiteral("Messwerte"));
    EXPECT_EQ(item->text(), QStringLiteral("&Messwerte"));
    form->deutschEnglish1Click();
    EXPECT_EQ(Panel()->windowTitle(), QStringLiteral("Readings"));
    EXPECT_EQ(item->text(), QStringLiteral("&Readings"));

    Panel()->findChild<QPushButton*>(QStringLiteral("HelpButton"))->click();
    EXPECT_TRUE(TheHelpViewer()->CurrentPage().endsWith(QStringLiteral("en/Readings.html")))
        << TheHelpViewer()->CurrentPage().toStdString();
    TheHelpViewer()->hide();
    form->deutschEnglish1Click();
    QTest::keyClick(Panel(), Qt::Key_F1);
    EXPECT_TRUE(TheHelpViewer()->CurrentPage().endsWith(QStringLiteral("de/Readings.html")))
        << TheHelpViewer()->CurrentPage().toStdString();

    // Closed by its close box, the item's check follows; shown at the end, it comes back.
    Panel()->close();
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    form->close();
    EndProgram(std::move(form));
    ForgetCachedProfiles();
    EXPECT_EQ(GetPrivateProfileString("READINGS", "VISIBLE", "", 40, file), "TRUE");
}

// A sine of amplitude 0.5 through the card's device under test (right input: H2 and H3 added):
// the panel's level, THD+N and harmonics are the figures of the status line's readouts.
TEST_F(ReadingsProgramTest, AMeasuredSineReadsOnThePanelAsInTheStatusLine)
{
    Start("[FFT]\nWIN=8\nSAMPLES=16384\nAVERAGE=1\n[ANALYSE]\nTHDMESS=FALSE\nNOISEMESS=TRUE\n");
    const double f = 1000.0 * 44100.0 / 44100.0;
    player.Play(Audio::Sine(f, 44100, 0.5, 1000), 44100);
    form->MenuItem(QStringLiteral("Readings1"))->trigger();
    auto* running = form->TabSheet(1)->findChild<TRadioGroup*>(QStringLiteral("RunningGroup"));
    running->Item(0)->click();
    auto run = [&] {
        form->TabSheet(1)->findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
        return Audio::WaitFor([&] { return !form->Settings().spectrum.running; });
    };
    ASSERT_TRUE(run());
    const QString level = Diagramm()->StatusText();
    const QRegularExpression levels(QStringLiteral("LI (-?\\d+\\.\\d\\d)dbFS \\|  RE (-?\\d+\\.\\d\\d)dbFS"));
    const QRegularExpressionMatch m = levels.match(level);
    ASSERT_TRUE(m.hasMatch()) << level.toStdString();
    EXPECT_EQ(Panel()->ValueText(0, 0), m.captured(1) + QStringLiteral(" dbFS"));
    EXPECT_EQ(Panel()->ValueText(0, 1), m.captured(2) + QStringLiteral(" dbFS"));
    // The sine's own level, and the card's harmonics for it (Harmonic2 + 20·log10 0.5,
    // Harmonic3 + 40·log10 0.5) on the right channel.
    EXPECT_NEAR(Panel()->Shown().left.levelDb, 20.0 * std::log10(0.5), 0.15);
    EXPECT_NEAR(Panel()->Shown().left.fundamentalHz, f, 0.01);
    EXPECT_NEAR(Panel()->Shown().right.harmonicDb[0], -50.0 + 20.0 * std::log10(0.5), 0.2);
    EXPECT_NEAR(Panel()->Shown().right.harmonicDb[1], -40.0 + 40.0 * std::log10(0.5), 0.2);

    form->MenuItem(QStringLiteral("THDN1"))->trigger();
    ASSERT_TRUE(run());
    const QString thd = Diagramm()->StatusText();
    const QRegularExpression right(QStringLiteral("RE (\\d+)Hz (-?\\d+\\.\\d)dB"));
    const QRegularExpressionMatch r = right.match(thd);
    ASSERT_TRUE(r.hasMatch()) << thd.toStdString();
    EXPECT_TRUE(Panel()->ValueText(2, 1).startsWith(r.captured(2) + QStringLiteral(" dB")))
        << Panel()->ValueText(2, 1).toStdString();
}

}  // namespace
