// The sweep settings dialog in the started program: created with the main window, following its
// language, editing the record the main window keeps in section WOB, gone with the main window.
#include "program_fixture.h"

#include "sweep/sweep_settings_dialog.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using SweepSettingsProgramTest = StartedProgramTest;

TEST_F(SweepSettingsProgramTest, EditsTheMainWindowsRecordWhichIsSaved)
{
    Twobbeldlg* dialog = Wobbeldlg();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), form.get());
    for (char letter : {'E', 'D'}) {
        form->SetLanguage(letter);
        EXPECT_EQ(dialog->windowTitle(), letter == 'D' ? "Wobbel Dialog" : "Wobbel dialog");
    }

    int32_t inRate = 0, outRate = 0, inBits = 0, outBits = 0;
    GetRates(inRate, outRate);
    GetBits(inBits, outBits);
    QString shownTime;
    QTimer::singleShot(0, [&] {
        shownTime = dialog->findChild<QLabel*>(QStringLiteral("messzeit"))->text();
        dialog->findChild<QLineEdit*>(QStringLiteral("Esteps"))->setText(QStringLiteral("1000"));
        dialog->findChild<QLineEdit*>(QStringLiteral("Efrom"))->setText(QStringLiteral("123"));
        dialog->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    });
    ASSERT_TRUE(ShowSweepSettings(form.get()));
    EXPECT_EQ(shownTime, QString::number(LongestMeasuringTimeMs(outBits, outRate, inRate)) + "ms");
    EXPECT_EQ(form->Settings().sweep.steps, 511);
    EXPECT_EQ(form->Settings().sweep.fromHz, 123);

    form->close();
    EndProgram(std::move(form));
    EXPECT_EQ(Wobbeldlg(), nullptr);
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString saved = QString::fromLatin1(f.readAll());
    EXPECT_TRUE(saved.contains(QStringLiteral("STEPS=511"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("FROM=123"))) << saved.toStdString();
}

// The "Setup" button of the second tab's "Wobbeln" group opens this dialog, and OK there takes
// the typed steps into the main window's record.
TEST_F(SweepSettingsProgramTest, TheWobbelnGroupsSetupOpensTheDialog)
{
    Twobbeldlg* dialog = Wobbeldlg();
    ASSERT_NE(dialog, nullptr);
    auto* setup = form->TabSheet(2)->findChild<QPushButton*>(QStringLiteral("WobDialogBut"));
    ASSERT_NE(setup, nullptr);
    bool shown = false;
    QTimer::singleShot(0, [&] {
        shown = dialog->isVisible();
        dialog->findChild<QLineEdit*>(QStringLiteral("Esteps"))->setText(QStringLiteral("77"));
        dialog->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    });
    setup->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(form->Settings().sweep.steps, 77);
}

}  // namespace
