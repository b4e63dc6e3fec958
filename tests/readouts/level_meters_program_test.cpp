// The level meters on the main window of the whole program on the virtual card: the strip on
// every tab below the designed client area, fed by a running spectrum's blocks, switched off and
// on from the options menu (kept in section METERS), its help in both languages.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/audio_fixture.h"
#include "audio/sound_system.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "readouts/level_meters_widget.h"
#include "spectrum/radio_group.h"

#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "readouts_program_fixture.h"
#include "test_files.h"

namespace {

struct Audio : AudioLayerTest {
    using AudioLayerTest::Sine;
    using AudioLayerTest::WaitFor;
};

class LevelMetersProgramTest : public ReadoutsProgramTest {
protected:
    void Start(const std::string& settings)
    {
        WriteSettings("[VIRTUALCARD]\nNoiseFloor=-192\nHum=-192\n" + settings);
        Open();
    }
    QToolBar* Bar() { return form->findChild<QToolBar*>(QStringLiteral("MeterBar")); }
    TLevelMeters* Meters() { return form->findChild<TLevelMeters*>(QStringLiteral("LevelMeters")); }
};

TEST_F(LevelMetersProgramTest, TheStripStandsOnEveryTabAndASpectrumsBlocksFeedIt)
{
    // Without its own capture, only the spectrum's blocks reach the meters.
    Start("[FFT]\nWIN=8\nSAMPLES=16384\nAVERAGE=1\n[METERS]\nIDLE=FALSE\n");
    ASSERT_NE(Bar(), nullptr);
    ASSERT_NE(Meters(), nullptr);
    EXPECT_EQ(form->centralWidget()->size(), QSize(399, 263));
    for (int tab = 2; tab >= 0; --tab) {
        form->PageControl1()->setCurrentIndex(tab);
        EXPECT_TRUE(Meters()->isVisible()) << tab;
        EXPECT_GE(Bar()->geometry().top(), form->centralWidget()->geometry().bottom()) << tab;
    }
    EXPECT_FALSE(Meters()->Engine().EverFed());

    player.Play(Audio::Sine(1000.0, 44100, 0.5, 1000), 44100);
    form->TabSheet(1)->findChild<TRadioGroup*>(QStringLiteral("RunningGroup"))->Item(0)->click();
    form->TabSheet(1)->findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
    ASSERT_TRUE(Audio::WaitFor([&] { return !form->Settings().spectrum.running; }));
    ASSERT_TRUE(Meters()->Engine().EverFed());
    // The sine's peak of 0.5 and its level (a sine's RMS reads its peak's level), in the 16-bit
    // capture's steps.
    for (int c = 0; c < 2; ++c) {
        const MeterReading r = Meters()->Engine().Reading(c, timeGetTime());
        EXPECT_NEAR(r.peakDb, 20.0 * std::log10(0.5), 0.01) << c;
        EXPECT_NEAR(r.rmsDb, 20.0 * std::log10(0.5), 0.01) << c;
        EXPECT_FALSE(r.clipped);
    }
    // The unit of the spectrum with the calibration's full scale: dBV beside dBFS.
    form->MenuItem(QStringLiteral("dbV1"))->trigger();
    form->TabSheet(1)->findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
    ASSERT_TRUE(Audio::WaitFor([&] { return !form->Settings().spectrum.running; }));
    const double dbv = 20.0 * std::log10(0.5) + 20.0 * std::log10(form->Settings().calibration.InputFullScaleMv / 1000.0);
    EXPECT_TRUE(Meters()->ChannelText(0).endsWith(QStringLiteral("%1 dbV").arg(dbv, 0, 'f', 1)))
        << Meters()->ChannelText(0).toStdString();
}

TEST_F(LevelMetersProgramTest, SwitchedOffAndOnFromTheOptionsMenuWithItsHelp)
{
    Start("");
    QAction* on = form->MenuItem(QStringLiteral("LevelMeters1"));
    QAction* idle = form->MenuItem(QStringLiteral("MeterIdle1"));
    ASSERT_NE(on, nullptr);
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(on->isChecked());
    EXPECT_TRUE(idle->isChecked());
    const int height = form->height();
    const int strip = Bar()->height();
    idle->trigger();
    EXPECT_FALSE(idle->isChecked());
    on->trigger();
    EXPECT_FALSE(Bar()->isVisible());
    EXPECT_EQ(form->height(), height - strip);
    EXPECT_EQ(form->centralWidget()->size(), QSize(399, 263));
    EXPECT_FALSE(idle->isEnabled());
    form->deutschEnglish1Click();
    EXPECT_EQ(on->text(), QStringLiteral("&Level meters"));
    Close();
    ForgetCachedProfiles();
    EXPECT_EQ(GetPrivateProfileString("METERS", "ON", "", 40, file), "FALSE");
    EXPECT_EQ(GetPrivateProfileString("METERS", "IDLE", "", 40, file), "FALSE");

    Start("[METERS]\nON=FALSE\n");
    EXPECT_FALSE(Bar()->isVisible());
    form->MenuItem(QStringLiteral("LevelMeters1"))->trigger();
    EXPECT_TRUE(Bar()->isVisible());
    EXPECT_EQ(form->centralWidget()->size(), QSize(399, 263));
    for (char letter : {'E', 'D'}) {
        form->SetLanguage(letter);
        Meters()->findChild<QToolButton*>(QStringLiteral("MeterHelpButton"))->click();
        EXPECT_TRUE(TheHelpViewer()->CurrentPage().endsWith(
            QString::fromLatin1(letter == 'D' ? "de/LevelMeters.html" : "en/LevelMeters.html")))
            << TheHelpViewer()->CurrentPage().toStdString();
    }
}

}  // namespace
