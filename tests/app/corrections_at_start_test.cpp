// The stored correction files are loaded when the main window starts and written back at close.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "app/wiring.h"
#include "dsp/corrections.h"
#include "platform/message_box.h"
#include "platform/profile.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_files.h"

#include <fstream>

namespace {

// Builds the main window directly on a settings file in a temporary directory, without the whole
// program start, and checks what becomes of the correction files named in it. Loading fills the
// two global curves before the checks begin; closing writes names and flags back and empties the
// curves. The saved file is therefore read only after the window is gone, and TearDown clears the
// curves for tests that do not close it.
class CorrectionsAtStart : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    std::string mic = QDir(dir.path()).filePath("mic.cor").toStdString();
    std::string missing = QDir(dir.path()).filePath("new.cor").toStdString();
    // Stays empty in these tests: even creating a missing file must not raise a message.
    std::vector<QString> warnings;

    void SetUp() override
    {
        PrepareApplication();
        Extensions() = MainFormExtensions();
        WireDsp();
        SetMessageBoxHook([this](MessageKind, const QString&, const QString& text, int) { warnings.push_back(text); });
        ForgetCachedProfiles();
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before a window reads it.
        std::ofstream(mic) << "20 -3\n1000 0\n20000 2\n";
    }
    void TearDown() override
    {
        // The hook holds this fixture's address and must not outlive it.
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
        ClearCurve(inputCorrection);
        ClearCurve(outputCorrection);
    }
};

TEST_F(CorrectionsAtStart, NamedFilesAreReadFlagsFollowTheStoredOnesAndGoBackAtClose)
{
    std::ofstream(file) << "[MAIN]\nINCONAME=" << mic << "\nINCOAKT=TRUE\nOUTCONAME=" << missing
                        << "\nOUTCOAKT=FALSE\n";
    {
        // The block ends the window's life before the settings are read back.
        TMainForm form(file);
        form.show();
        EXPECT_EQ(inputCorrection.pointCount, 3);
        EXPECT_TRUE(inputCorrection.active);
        EXPECT_FALSE(outputCorrection.active);
        EXPECT_TRUE(form.MenuItem(QStringLiteral("Eingangskorrekturaktiv1"))->isChecked());
        EXPECT_FALSE(form.MenuItem(QStringLiteral("Ausgangskorrekturaktiv1"))->isChecked());
        // A missing file is created holding one neutral point.
        EXPECT_TRUE(QFile::exists(QString::fromStdString(missing)));
        // The file is loaded although its flag is FALSE: the name decides about reading, the flag
        // only about applying the curve.
        EXPECT_EQ(outputCorrection.pointCount, 1);
        EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("coract"))->text(), QStringLiteral("Korrektur aktiv"));
        form.deutschEnglish1Click();
        EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("coract"))->text(), QStringLiteral("Correction active"));
        // Changed behind the menu's back, so finding TRUE in the file shows that closing stores
        // the curve's present flag and not the FALSE read at the start.
        outputCorrection.active = true;
        form.close();
        // Closing releases the curves.
        EXPECT_EQ(inputCorrection.pointCount, 0);
    }
    const std::string saved = ReadAll(file);
    EXPECT_NE(saved.find("INCONAME=" + mic + "\n"), std::string::npos);
    EXPECT_NE(saved.find("OUTCOAKT=TRUE\n"), std::string::npos);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(CorrectionsAtStart, NoNamesLoadNothingAndTheLabelShowsADot)
{
    // No settings file has been written here, so this is also the very first start of a new user.
    TMainForm form(file);
    form.show();
    EXPECT_EQ(inputCorrection.pointCount, 0);
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("coract"))->text(), QStringLiteral("."));
}

// A path longer than the section's read buffer is read whole: the user's curve is loaded and no
// file appears at a cut path.
TEST_F(CorrectionsAtStart, ALongPathIsReadWholeAndNothingIsCreatedBesideIt)
{
    // Three folder names of 60 letters and the file name add 209 characters to the temporary path.
    // That passes 200 on any machine, while each single name stays short enough for usual file
    // systems.
    const QString deep = QDir(dir.path()).filePath(QString(60, 'd') + "/" + QString(60, 'e') + "/" + QString(60, 'f'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const std::string longPath = QDir(deep).filePath("microphone-correction.cor").toStdString();
    ASSERT_GT(longPath.size(), 200u);
    std::ofstream(longPath) << "20 -3\n1000 0\n20000 2\n";
    std::ofstream(file) << "[MAIN]\nINCONAME=" << longPath << "\nINCOAKT=TRUE\n";
    {
        TMainForm form(file);
        form.show();
        EXPECT_EQ(inputCorrection.pointCount, 3);
        EXPECT_EQ(inputCorrection.fileName, longPath);
        form.close();
    }
    QStringList everything;
    // Searches the subfolders as well, because a path cut short could create its file at any
    // depth.
    for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        everything << it.next();
    // The settings, the fixture's own curve and the long one: nothing else.
    EXPECT_EQ(everything.size(), 3) << everything.join(' ').toStdString();
    EXPECT_NE(ReadAll(file).find("INCONAME=" + longPath + "\n"), std::string::npos);
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
