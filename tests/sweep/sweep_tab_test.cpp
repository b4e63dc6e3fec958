// The "Wobbeln" group: Setup opens the settings dialog only when no sweep runs, a run locks START
// and Setup, and the level readout turns red on overloads.
#include "sweep_fixture.h"

#include "sweep/sweep_tab.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

TEST_F(SweepTest, WobbelnGroupOpensSetupOnlyWhenIdle)
{
    QWidget sheet;
    sheet.resize(480, 220);
    TSweepTab tab(&sheet, nullptr);
    tab.Attach(engine);
    int opened = 0;
    SweepSettingsDialog() = [&opened](QWidget*) {
        ++opened;
        return true;
    };
    auto* setup = sheet.findChild<QPushButton*>(QStringLiteral("WobDialogBut"));
    auto* start = sheet.findChild<QPushButton*>(QStringLiteral("wobbelnBut"));
    ASSERT_TRUE(setup && start && sheet.findChild<QPushButton*>(QStringLiteral("STOPbut")));
    ASSERT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("FreqText")));
    auto* level = sheet.findChild<QLabel*>(QStringLiteral("Label7"));
    ASSERT_TRUE(level);

    setup->click();
    EXPECT_EQ(opened, 1);
    settings.running = true;
    setup->click();
    EXPECT_EQ(opened, 1) << "Setup is refused while a sweep runs";
    settings.running = false;

    tab.LockWhileRunning(true);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(setup->isEnabled());
    tab.LockWhileRunning(false);
    EXPECT_TRUE(start->isEnabled() && setup->isEnabled());

    // The refusal of START while the generator plays fits the label in both languages.
    for (const char* text : {"Generator läuft", "Generator playing"})
        EXPECT_LE(level->fontMetrics().horizontalAdvance(QString::fromUtf8(text)), level->width()) << text;
    tab.ShowLevel(QStringLiteral("Over 3"), true);
    EXPECT_TRUE(level->styleSheet().contains(QStringLiteral("red")));
    tab.ShowFrequency(QStringLiteral("1000.0"));
    if (const QByteArray dir = qgetenv("ZV_PICTURE_DIR"); !dir.isEmpty())
        sheet.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("sweep_group.png")));
    SweepSettingsDialog() = nullptr;
}
