// The device test's dialog: its texts in both languages, the choice of figures, a run on the
// virtual card with its progress, step names, report and JSON, "Open report" handing the file to
// the browser, and Cancel in the middle of a run.
#include "device_test/device_test_dialog.h"

#include "../audio/audio_fixture.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

namespace {

// Drives the dialog through its child widgets, found by object name, and through the hooks it
// offers: MakeIo supplies the device of a run, OpenUrl takes the report's address, BeforeRun and
// AfterRun frame the run. Runs go to the virtual card that the base fixture sets up, or to a
// scripted device. StartButtonClick returns when the run is over, so the tests read labels,
// progress bar and files straight after it, and a cancel has to come from inside the run: from the
// device's Capture or from a signal of the progress bar.
class DeviceTestDialogTest : public AudioLayerTest {
protected:
    std::vector<std::pair<std::string, std::string>> CardSettings() override
    {
        return {{"NoiseFloor", "-100"}, {"Hum", "-96"}};
    }
    template <typename T>
    T* Child(const char* name)
    {
        T* c = dialog.findChild<T*>(QString::fromLatin1(name));
        // ASSERT_NE needs a function returning void, so a missing widget is only recorded here.
        // Callers use the pointer unchecked, and the name in the message tells which one was not
        // found.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Clears every box whose object name starts with "Figure", then ticks the named ones, so the
    // result does not depend on the dialog's defaults. QuickRun and CompareEarlier lack the prefix
    // and keep their state; an empty list leaves no figure chosen.
    void ChooseOnly(std::initializer_list<const char*> names)
    {
        for (QCheckBox* c : dialog.findChildren<QCheckBox*>())
            if (c->objectName().startsWith(QLatin1String("Figure")))
                c->setChecked(false);
        for (const char* n : names)
            Child<QCheckBox>(n)->setChecked(true);
    }
    QString Report(const char* name) const { return QDir(dir_.path()).filePath(QString::fromLatin1(name)); }

    // Built before SetUp and destroyed after TearDown, anew for each test. The hooks capture
    // locals of the test body by reference, so no run may start after that body has returned.
    TDeviceTestDialog dialog;
};

// A device that asks for a cancel while its third block is recorded.
class CancellingIo : public DeviceTestIo {
public:
    CancellingIo(TDeviceTestDialog& d, int& captures, bool& runningSeen)
        : captures(captures), runningSeen(runningSeen), d_(d) {}
    int32_t Rate() override { return 48000; }
    bool Play(const TGeneratorParams&, QString&) override { return true; }
    void Stop() override {}
    bool Capture(int32_t frames, CapturedBlock& block, QString&) override
    {
        // The click arrives in the middle of a run, on the call stack of StartButtonClick. The
        // block is still filled and true returned, so the run ends through the cancel and not
        // through a device error.
        if (++captures == 3)
            d_.CancelButtonClick();
        block.left.assign(static_cast<std::size_t>(frames), 0.0f);
        block.right.assign(static_cast<std::size_t>(frames), 0.0f);
        // Sticky: one capture that finds the dialog running is enough, whatever Running() says
        // once the cancel has been asked for.
        runningSeen = runningSeen || d_.Running();
        return true;
    }
    // Kept by the test: the dialog lets go of its device after the run.
    int& captures;
    bool& runningSeen;

private:
    TDeviceTestDialog& d_;
};

}  // namespace

TEST_F(DeviceTestDialogTest, TextsFollowTheLanguageAndStartNeedsAFigure)
{
    const struct {
        char letter;
        const char *title, *start, *cancel, *open, *noise;
    } cases[] = {
        {'D', "Gerätetest", "Start", "Abbrechen", "Bericht öffnen", "Rauschpegel (unbewertet und A)"},
        {'E', "Device test", "Start", "Cancel", "Open report", "Noise level (unweighted and A)"},
    };
    for (const auto& c : cases) {
        dialog.SetLanguage(c.letter);
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(Child<QPushButton>("StartButton")->text(), QString::fromUtf8(c.start));
        EXPECT_EQ(Child<QPushButton>("CancelButton")->text(), QString::fromUtf8(c.cancel));
        EXPECT_EQ(Child<QPushButton>("OpenReportButton")->text(), QString::fromUtf8(c.open));
        EXPECT_EQ(Child<QCheckBox>("FigureNoise")->text(), QString::fromUtf8(c.noise));
    }
    dialog.SetLanguage('X');  // no language: nothing changes
    // The loop ended with 'E', so the English title is the one that has to survive.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Device test"));
    EXPECT_TRUE(Child<QPushButton>("StartButton")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("CancelButton")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("OpenReportButton")->isEnabled());
    ChooseOnly({});
    EXPECT_FALSE(Child<QPushButton>("StartButton")->isEnabled());
    EXPECT_EQ(Child<QLabel>("StepLabel")->text(), QStringLiteral("No figure chosen."));
}

TEST_F(DeviceTestDialogTest, RunWritesTheReportAndItsJsonAndOpensTheReport)
{
    SetRates(48000, 48000);
    SetBits(24, 24);
    dialog.SetLanguage('E');
    ChooseOnly({"FigureNoise", "FigureBalance"});
    Child<QCheckBox>("QuickRun")->setChecked(true);
    const QString report = Report("test.html");
    Child<QLineEdit>("ReportFile")->setText(report);
    int before = 0, after = 0;
    dialog.BeforeRun = [&] { ++before; };
    dialog.AfterRun = [&] { ++after; };
    QStringList steps;
    // The predicate is passed on to SoundSystemTestIo, so this device can still learn of a cancel
    // as the plain one would.
    dialog.MakeIo = [&](std::function<bool()> cancelled) {
        // The audio layer's device, noting each step's name as the dialog shows it.
        class Noting : public SoundSystemTestIo {
        public:
            Noting(std::function<bool()> c, QLabel* label, QStringList& steps)
                : SoundSystemTestIo(20, std::move(c)), label_(label), steps_(steps) {}
            bool Capture(int32_t frames, CapturedBlock& block, QString& error) override
            {
                // Read before the block is recorded, when the label must already name the step.
                // One entry is added per block, so names may repeat and the test below looks with
                // contains.
                steps_ << label_->text();
                return SoundSystemTestIo::Capture(frames, block, error);
            }

        private:
            QLabel* label_;
            QStringList& steps_;
        };
        return std::make_unique<Noting>(std::move(cancelled), Child<QLabel>("StepLabel"), steps);
    };
    QUrl opened;
    // Stands in for the browser: keeps the address and reports success.
    dialog.OpenUrl = [&](const QUrl& url) {
        opened = url;
        return true;
    };
    dialog.StartButtonClick();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(dialog.Running());
    EXPECT_EQ(Child<QProgressBar>("Progress")->value(), 1000);
    EXPECT_TRUE(steps.contains(QStringLiteral("1/2: Noise level (digital silence)"))) << steps.join('|').toStdString();
    EXPECT_TRUE(steps.contains(QStringLiteral("2/2: Balance and phase (1 kHz)"))) << steps.join('|').toStdString();
    EXPECT_EQ(Child<QLabel>("StepLabel")->text(), QStringLiteral("Done. Report: ") + report);
    ASSERT_TRUE(QFile::exists(report));
    // The JSON lies beside the report under the same base name: test.html gives test.json.
    QFile json(Report("test.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(doc[QStringLiteral("command")].toString(), QStringLiteral("test"));
    // isDouble is false for a missing key as well as for null, so a figure without a reading fails
    // here.
    EXPECT_TRUE(doc[QStringLiteral("figures")][QStringLiteral("noiseLevelA")][QStringLiteral("left")].isDouble());
    EXPECT_TRUE(doc[QStringLiteral("figures")][QStringLiteral("balance")][QStringLiteral("rightMinusLeft")].isDouble());
    ASSERT_TRUE(Child<QPushButton>("OpenReportButton")->isEnabled());
    Child<QPushButton>("OpenReportButton")->click();
    EXPECT_EQ(opened, QUrl::fromLocalFile(report));

    // Again with the previous run beside it: the report shows the earlier columns.
    Child<QCheckBox>("CompareEarlier")->setChecked(true);
    dialog.StartButtonClick();
    QFile html(report);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(html.readAll()).contains(QStringLiteral("Left (earlier)")));
}

TEST_F(DeviceTestDialogTest, CancelStopsTheRunAndWritesNothing)
{
    dialog.SetLanguage('D');
    // The curves need more than three blocks, which puts the cancel at the third in mid-run.
    ChooseOnly({"FigureCurves"});
    const QString report = Report("cancelled.html");
    Child<QLineEdit>("ReportFile")->setText(report);
    int captures = 0;
    bool runningSeen = false;
    // The predicate is left unused: this device never cuts a block short, so the run itself has to
    // notice the cancel between two captures.
    dialog.MakeIo = [&](std::function<bool()>) { return std::make_unique<CancellingIo>(dialog, captures, runningSeen); };
    dialog.StartButtonClick();
    EXPECT_TRUE(runningSeen);
    EXPECT_EQ(captures, 3);  // the step under way ends, no further one starts
    EXPECT_FALSE(dialog.Running());
    EXPECT_EQ(Child<QLabel>("StepLabel")->text(), QStringLiteral("Abgebrochen."));
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_FALSE(Child<QPushButton>("OpenReportButton")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("StartButton")->isEnabled());
    EXPECT_LT(Child<QProgressBar>("Progress")->value(), 1000);
}

// The dialog's own response source is the log sweep: the JSON holds its grid of 24 points per
// octave over 20 Hz .. 20 kHz, and Cancel while the sweep records ends the run there.
TEST_F(DeviceTestDialogTest, TheResponseIsTheLogSweepsAndCancelEndsItWhileItRecords)
{
    SetRates(48000, 48000);
    SetBits(24, 24);
    dialog.SetLanguage('E');
    ChooseOnly({"FigureResponse"});
    Child<QCheckBox>("QuickRun")->setChecked(true);
    const QString report = Report("response.html");
    Child<QLineEdit>("ReportFile")->setText(report);
    dialog.StartButtonClick();
    EXPECT_EQ(Child<QProgressBar>("Progress")->value(), 1000);
    QFile json(Report("response.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(json.readAll()).object();
    const QJsonArray points = doc[QStringLiteral("figures")][QStringLiteral("response")][QStringLiteral("points")].toArray();
    // 20 Hz to 20 kHz is log2(1000) = 9.97 octaves, times 24 gives 239.2, rounded up to 240
    // intervals and so 241 points. The spacing is a trifle finer than 1/24 octave, and both ends
    // lie on the grid.
    ASSERT_EQ(points.size(), 241);
    EXPECT_DOUBLE_EQ(points.first()[QStringLiteral("frequency")].toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(points.last()[QStringLiteral("frequency")].toDouble(), 20000.0);

    // Cancel once the sweep's progress shows inside the step.
    const QString again = Report("cancelled.html");
    // A new name, as response.html from the first run would defeat the check that no report was
    // written.
    Child<QLineEdit>("ReportFile")->setText(again);
    QProgressBar* bar = Child<QProgressBar>("Progress");
    bool inside = false;
    QObject::connect(bar, &QProgressBar::valueChanged, &dialog, [&](int value) {
        // A reset to 0 and the final 1000 do not count as inside the step. The flag is set before
        // the click, so a further change of the bar during the cancel does not click again.
        if (value > 0 && value < 1000 && !inside) {
            inside = true;
            dialog.CancelButtonClick();
        }
    });
    dialog.StartButtonClick();
    EXPECT_TRUE(inside);
    EXPECT_FALSE(dialog.Running());
    EXPECT_EQ(Child<QLabel>("StepLabel")->text(), QStringLiteral("Cancelled."));
    EXPECT_FALSE(QFile::exists(again));
    // The layer is free again: the next block arrives.
    const Block b = Capture(4096);
    EXPECT_TRUE(b.fetched);
}
