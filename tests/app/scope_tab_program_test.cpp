// The third tab in the whole program on the virtual card: entering locks the menu items and sets
// the help context, the loop draws into the oscilloscope display, the controls' changes are kept
// in section OSZI, and leaving (or closing while it runs) stops it and unlocks the items.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/audio_fixture.h"
#include "audio/sound_system.h"
#include "diagram/spin_button.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/wave_driver.h"
#include "scope/scope_display.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include "test_files.h"

namespace {

struct Audio : AudioLayerTest {
    using AudioLayerTest::WaitFor;
};

// Counts what the acquisition hands the display.
class CountingDisplay : public ScopeDisplay {
public:
    int InitScope(const std::string&, int n, float, float xMax) override
    {
        // Kept from the latest call, so a change of time base shows up here once the loop sets up
        // the next trace.
        points = n;
        lastXMax = xMax;
        return 0;
    }
    int SetScopePoint(int, bool, float, float, float, float, float, float, float) override { return 0; }
    void RepaintScope() override { ++repaints; }
    void ShowScope() override { shown = true; }
    void HideScope() override { shown = false; }
    QRect ScopeFrameGeometry() const override { return frame; }
    // Stored so that ScopeFrameGeometry reports exactly the frame that was last placed.
    void PlaceScope(int l, int t, int w, int h) override { frame = QRect(l, t, w, h); }
    int SaveScopeText(const std::string&, const std::string&) override { return 0; }
    void PaintPicture(QPainter&, QSize) override {}
    QSize PictureSize() const override { return frame.size(); }
    int points = 0, repaints = 0;
    float lastXMax = 0;
    bool shown = false;
    QRect frame;
};

class ScopeTabProgramTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir because its initializer uses the directory's path; members are
    // initialized in declaration order.
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    std::vector<QString> boxes;
    std::unique_ptr<TMainForm> form;
    CountingDisplay display;
    ScopeDisplay* previous = nullptr;

    void SetUp() override
    {
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file);
        SetMessageBoxHook([this](MessageKind, const QString&, const QString& text, int context) {
            // The help context is appended to the text, so context 17 ends the entry with " #17".
            boxes.push_back(text + QStringLiteral(" #%1").arg(context));
        });
    }
    void TearDown() override
    {
        // A test may already have closed the program through Close, which gives up ownership of
        // the form.
        if (form)
            Close();
        SetScopeDisplay(previous);
        // The hook captures this fixture and must not outlive it.
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
    }
    void Start(const std::string& settings)
    {
        const std::string devices = "[MAIN]\nINDEV=" + std::to_string(VirtualCardInputId()) +
                                    "\nOUTDEV=" + std::to_string(VirtualCardOutputId()) + "\n";
        // The settings are pasted between two sections, so they need their own section header and
        // a final line break; otherwise the VIRTUALCARD header would run into their last line.
        WriteAll(file, devices + settings + "[VIRTUALCARD]\nNoiseFloor=-192\nHum=-192\n");
        form = StartProgram(file);
        ASSERT_TRUE(form);
        // The test's display stands in for the program's oscilloscope window.
        previous = TheScopeDisplay();
        SetScopeDisplay(&display);
        form->show();
    }
    void Close()
    {
        form->close();
        EndProgram(std::move(form));
    }
    template <typename W>
    W* Control(const char* name)
    {
        // TabSheet counts from 1 while setCurrentIndex counts from 0: sheet 3 is index 2.
        W* w = form->TabSheet(3)->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    bool Enabled(const char* item) { return form->MenuItem(QString::fromLatin1(item))->isEnabled(); }
};

constexpr const char* LockedItems[] = {"Eichen1", "AudioInDevice1", "AudioOutDevice1", "AudioInParameter1",
                                       "AudioOutParameter1", "MAnalyse", "FilePrintItem"};

TEST_F(ScopeTabProgramTest, TheTabRunsTheLoopLocksTheMenusAndKeepsItsSettings)
{
    Start("[OSZI]\nTB=6\nDIV1=11\nyposCh1=4.0\n");
    for (const char* entry : {"ScopeTabEnter", "ScopeTabLeave", "StopOrun", "StartOrun", "ScopeNext"})
        EXPECT_FALSE(EmptyExtensionPoints().contains(QString::fromLatin1(entry))) << entry;
    // The file already holds DIV1=11, yet the label reads 200mV only after the tab is entered.
    EXPECT_EQ(Control<QLabel>("VperDiv1")->text(), QStringLiteral("100mV")) << "nothing shown before the tab";

    form->PageControl1()->setCurrentIndex(2);
    EXPECT_EQ(form->property("helpContext").toInt(), 10);
    EXPECT_EQ(form->TabSheet(3)->property("helpContext").toInt(), 10);
    for (const char* item : LockedItems)
        EXPECT_FALSE(Enabled(item)) << item;
    EXPECT_TRUE(display.shown);
    EXPECT_EQ(Control<QLabel>("VperDiv1")->text(), QStringLiteral("200mV"));
    ASSERT_TRUE(Audio::WaitFor([this] { return display.repaints >= 3; }));
    EXPECT_EQ(Control<QLabel>("Label12")->text(), QStringLiteral("44100Hz"));
    EXPECT_EQ(display.points, 512);
    EXPECT_TRUE(boxes.empty());
    // A picture of the tab as the user sees it, for a person to look at.
    form->grab().save(QDir(QStringLiteral(ZV_BINARY_DIR)).filePath(QStringLiteral("scope_tab_program.png")));

    // 1 ms/div -> 2 ms/div: 22050 Hz from the next block on.
    Control<TSpinButton>("SpinButton3")->UpButton()->click();
    ASSERT_TRUE(Audio::WaitFor([this] { return Control<QLabel>("Label12")->text() == QStringLiteral("22050Hz"); }));
    // Ten divisions of 2 ms make 20 ms, given to the display in seconds.
    EXPECT_FLOAT_EQ(display.lastXMax, 0.02f);

    form->PageControl1()->setCurrentIndex(0);
    EXPECT_FALSE(display.shown);
    for (const char* item : LockedItems)
        EXPECT_TRUE(Enabled(item)) << item << " (the spectrum tab enables the analysis menu)";
    const int repaints = display.repaints;
    // Gives a loop that is still running the chance to draw again, so the count below means
    // something.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_LE(display.repaints, repaints + 1) << "the loop ends with the block in flight";

    // Closing on the running oscilloscope keeps its settings.
    form->PageControl1()->setCurrentIndex(2);
    // One late repaint from the first visit is allowed above, so only a count beyond that proves
    // the loop restarted.
    ASSERT_TRUE(Audio::WaitFor([this, repaints] { return display.repaints > repaints + 1; }));
    Close();
    const std::string saved = ReadAll(file);
    // The click on the spin button moved TB from 6 to 7; DIV1 was not touched and must come back
    // as loaded.
    EXPECT_NE(saved.find("TB=7\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("SAMPLEF=22050\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("DIV1=11\n"), std::string::npos) << saved;
}

}  // namespace
