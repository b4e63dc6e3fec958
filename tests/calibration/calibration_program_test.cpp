// The calibration in the whole program on the virtual card: the menu item that stops the
// measurements and opens the filled dialog, the take-over into the settings file at once, Cancel,
// the oscilloscope's restart after every take-over, the dBV readings of the spectrum analyzer
// after a calibration, and the dialog's captions in both languages (with a picture of each).
#include "calibration_fixture.h"

#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "app/wiring.h"
#include "platform/help_viewer.h"
#include "spectrum/analyzer_fixture.h"

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>

#include "test_files.h"

#include <cmath>

namespace {

// The audio tests' helpers.
struct Audio : CalibrationDialogTest {
    using AudioLayerTest::Sine;
    using AudioLayerTest::WaitFor;
    using CalibrationDialogTest::CalibrationSine;
};

class CalibrationProgramTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    std::vector<QString> boxes;
    std::vector<std::string> calls;
    VirtualCardLoop player;
    std::unique_ptr<TMainForm> form;

    void SetUp() override
    {
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file);
        SetMessageBoxHook([this](MessageKind, const QString&, const QString& text, int) { boxes.push_back(text); });
    }
    void TearDown() override
    {
        player.Stop();
        if (form) {
            if (TEichDlg* d = EichDlg())
                d->hide();
            Audio::WaitFor([] { return false; }, 50);
            form->close();
            EndProgram(std::move(form));
        }
        TheHelpViewer()->hide();
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
    }

    // Starts the program on the virtual card with these extra settings; the stops and the
    // oscilloscope's restart are logged (and still do what they did).
    void Start(std::string settings = "", const std::string& cardKeys = "")
    {
        // The program sets the card's master and recording volumes to its own: at 100 % the
        // played sine reaches the input at its own level.
        const std::string volumes = "FGVOLUME=100\nFGINVOLUME=100\n";
        if (const size_t at = settings.find("[VOLUME]\n"); at != std::string::npos)
            settings.insert(at + 9, volumes);
        else
            settings += "[VOLUME]\n" + volumes;
        WriteAll(file, "[MAIN]\nINDEV=" + std::to_string(VirtualCardInputId()) +
                           "\nOUTDEV=" + std::to_string(VirtualCardOutputId()) + "\nSPRACHE=E\n" + settings +
                           "[VIRTUALCARD]\nNoiseFloor=-192\nHum=-192\n" + cardKeys);
        form = StartProgram(file);
        ASSERT_TRUE(form);
        form->show();
        // The activation chooses the card's line input as the recording source.
        form->FormActivate();
        TheHelpViewer()->hide();
        MainFormExtensions& e = Extensions();
        auto log = [this](auto& point, const char* name) {
            point = [this, name, before = point.fn] {
                calls.emplace_back(name);
                if (before)
                    before();
            };
        };
        log(e.STOPbutClick, "STOPbutClick");
        log(e.StopButtonClick, "StopButtonClick");
        log(e.StopOrun, "StopOrun");
        log(e.StartOrun, "StartOrun");
        SetRates(44100, 44100);
    }

    TEichDlg& Dialog()
    {
        TEichDlg* d = EichDlg();
        EXPECT_NE(d, nullptr);
        return *d;
    }
    template <typename W>
    W* Control(const char* name)
    {
        W* w = Dialog().findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void OpenDialog() { form->MenuItem(QStringLiteral("Eichen1"))->trigger(); }
    // "Begin", one block measured, "End".
    void MeasureOneBlock()
    {
        Control<QPushButton>("Button1")->click();
        ASSERT_TRUE(Audio::WaitFor([this] { return Dialog().Loop().Measured(); }));
        Control<QPushButton>("Button2")->click();
    }
    void Enter(const char* voltage, const char* factor, const char* offset)
    {
        Control<QLineEdit>("EichmV")->setText(QString::fromLatin1(voltage));
        Control<QLineEdit>("Edit2")->setText(QString::fromLatin1(factor));
        Control<QLineEdit>("Edit3")->setText(QString::fromLatin1(offset));
    }
    int Count(const char* name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }
};

TEST_F(CalibrationProgramTest, MenuItemStopsTheMeasurementsAndOpensTheDialogWithTheStoredValues)
{
    Start("[EICH]\nINPUT=1000.0\n[VOLUME]\nPEGFAK=8.685889\nPEGOFS=-3.5\n");
    for (const char* entry : {"Eichen1Click", "AcceptCalibration"})
        EXPECT_FALSE(EmptyExtensionPoints().contains(QString::fromLatin1(entry))) << entry;
    EXPECT_FALSE(Dialog().isVisible());
    // A main window that stays on top would hide the dialog: it becomes a normal window.
    form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    form->show();
    OpenDialog();
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(calls, (std::vector<std::string>{"STOPbutClick", "StopButtonClick", "StopOrun"}));
    EXPECT_TRUE(Dialog().isVisible());
    EXPECT_FALSE(Dialog().isModal());
    EXPECT_EQ(Control<QLineEdit>("EichmV")->text(), QStringLiteral("1000.0"));
    EXPECT_EQ(Control<QLineEdit>("Edit2")->text(), QStringLiteral("8.68589"));
    EXPECT_EQ(Control<QLineEdit>("Edit3")->text(), QStringLiteral("-3.50000"));
    EXPECT_FALSE(Control<QLineEdit>("EichmV")->isEnabled());
    EXPECT_EQ(Control<QLabel>("Label3")->text(), QStringLiteral("under"));

    // "Begin" stops the other measurements through the main window, every time.
    calls.clear();
    Control<QPushButton>("Button1")->click();
    Control<QPushButton>("Button1")->click();
    EXPECT_EQ(Count("StopOrun"), 2);
    EXPECT_EQ(Count("STOPbutClick"), 2);
    EXPECT_EQ(Count("StopButtonClick"), 2);
    Control<QPushButton>("Button2")->click();
}

TEST_F(CalibrationProgramTest, WithoutAnUsableInputTheMenuItemDoesNothing)
{
    // The only card offers no format the survey asks about.
    Start("", "Bits=24\n");
    ASSERT_EQ(InputFormats(), 0u);
    OpenDialog();
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_TRUE(calls.empty());
}

TEST_F(CalibrationProgramTest, AnAcceptedCalibrationIsInTheSettingsFileAtOnceAndScalesTheVoltUnits)
{
    // Calibrated and measured at the input volume of 100 %, which the mixer applies at every
    // activation; the calibration keeps it as InLev4Cal.
    Start();
    OpenDialog();
    // Raised until the indicator shows the overload: then the voltmeter reads 1228.5 mV.
    player.Play(Audio::CalibrationSine(1.001), 44100);
    Control<QPushButton>("Button1")->click();
    EXPECT_TRUE(Audio::WaitFor([this] { return Control<QLabel>("Label3")->text().startsWith(QLatin1String("over ")); }))
        << Control<QLabel>("Label3")->text().toStdString();
    Control<QPushButton>("Button2")->click();
    // The factor that makes one unit of ln one neper in dB, and the offset that makes a
    // full-scale sine read 0 dBFS with the "None" window (its bin holds a quarter).
    const double offset = 20.0 * std::log10(4.0);
    Enter("1228.5", "8.685889", QByteArray::number(offset, 'f', 4).constData());
    calls.clear();
    Control<QPushButton>("OKBtn")->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_EQ(calls, (std::vector<std::string>{"StartOrun"}));

    const TMainSettings& s = form->Settings();
    EXPECT_FLOAT_EQ(s.calibration.InputFullScaleMv, 1228.5f);
    EXPECT_FLOAT_EQ(s.calibration.OutputFullScaleMv, 1228.5f);
    EXPECT_EQ(s.calibration.InLev4Cal, 100);
    const std::string saved = ReadAll(file);
    for (const char* line : {"[EICH]\nINPUT=1228.5\nOUTPUT=1228.5\nInLev4Cal=100\n", "PEGFAK=8.6859\n", "PEGOFS=12.0412\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;

    // dBV readings stand 20 log10(1.2285) above dBFS readings.
    const LevelScale dbfs = LevelScaling(0, s.spectrum.calScale, s.spectrum.calOffset, s.calibration.InputFullScaleMv);
    const LevelScale dbv = LevelScaling(1, s.spectrum.calScale, s.spectrum.calOffset, s.calibration.InputFullScaleMv);
    EXPECT_NEAR(dbv.offset - dbfs.offset, 1.79, 0.005);

    // The analyzer measures a sine of half full scale: its dBV reading is the level of the
    // voltage that sine is at this full scale.
    TSpectrumState state;
    state.fftPoints = 2048;
    state.windowType = 0;
    state.levelUnit = 1;
    state.calScale = s.spectrum.calScale;
    state.calOffset = s.spectrum.calOffset;
    ResponseCurve noCorrection;
    RecordingDiagram diagram;
    CountingAudio audio;
    PeakReadouts readouts;
    RecordingPanel panel;
    RecordingHost host;
    SpectrumAnalyzer analyzer(state, s.calibration.InputFullScaleMv, noCorrection, diagram, audio, readouts, panel, host);
    host.receiver.analyzer = &analyzer;
    analyzer.SetLanguage('E');
    constexpr int bin = 64;
    constexpr double amplitude = 0.5;
    player.Play(Audio::Sine(bin * 44100.0 / 2048, 44100, amplitude, bin), 44100);
    analyzer.SpectrumTabEnter();
    analyzer.RunningGroupClick(0);
    panel.averagesField = 1;
    // The first run only clears the way: its block still holds the calibration's sine, which
    // the capture stream recorded before the signal changed.
    for (int run = 0; run < 2; ++run) {
        analyzer.StartButtonClick();
        ASSERT_TRUE(Audio::WaitFor([&state] { return !state.running; }));
    }
    analyzer.SpectrumTabLeave();
    const double expectedDbv = 20.0 * std::log10(amplitude * 1228.5 / 1000.0);
    EXPECT_NEAR(diagram.curve1[bin], expectedDbv, 0.05);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(CalibrationProgramTest, CancelAndClosingTakeNothing)
{
    Start();
    for (auto leave : {+[](TEichDlg& d) { d.findChild<QPushButton*>("CancelBtn")->click(); },
                       +[](TEichDlg& d) { d.close(); }}) {
        OpenDialog();
        player.Play(Audio::CalibrationSine(0.5), 44100);
        MeasureOneBlock();
        Enter("1228.5", "1.0", "2.0");
        calls.clear();
        leave(Dialog());
        EXPECT_FALSE(Dialog().isVisible());
        EXPECT_TRUE(calls.empty());
        EXPECT_FLOAT_EQ(form->Settings().calibration.InputFullScaleMv, 497.0f);
        EXPECT_FLOAT_EQ(form->Settings().spectrum.calScale, 8.722f);
        EXPECT_EQ(ReadAll(file).find("1228.5"), std::string::npos);
    }
    // Opened again, the dialog shows what the main window holds.
    OpenDialog();
    EXPECT_EQ(Control<QLineEdit>("EichmV")->text(), QStringLiteral("497.0"));
    EXPECT_FALSE(Dialog().Loop().Measured());
}

TEST_F(CalibrationProgramTest, EveryTakeOverRestartsTheOscilloscope)
{
    Start();
    OpenDialog();
    struct Case {
        const char* voltage;
        bool taken;
    } cases[] = {{"775.0", true}, {"0", false}, {"none", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voltage);
        Enter(c.voltage, "8.685889", "3.5");
        calls.clear();
        sendMessage(form.get(), UM_CALIBRATED);
        EXPECT_EQ(calls, (std::vector<std::string>{"StartOrun"}));
    }
    EXPECT_FLOAT_EQ(form->Settings().calibration.InputFullScaleMv, 775.0f);
    EXPECT_NE(ReadAll(file).find("INPUT=775.0\n"), std::string::npos);
}

TEST_F(CalibrationProgramTest, TheDialogSpeaksTheInterfaceLanguageAndItsCaptionsFit)
{
    Start();
    OpenDialog();
    struct Case {
        char letter;
        const char* title;
        const char* group1;
        const char* factor;
        const char* help;
        const char* menu;
    } cases[] = {{'D', "Kalibrierung", "Oszilloskop", "Faktor", "&Hilfe", "&Kalibrierung"},
                 {'E', "Calibration", "Oszilloscope", "Factor", "&Help", "&Calibration"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        form->SetLanguage(c.letter);
        EXPECT_EQ(Dialog().windowTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(Control<QGroupBox>("GroupBox1")->title(), QString::fromLatin1(c.group1));
        EXPECT_EQ(Control<QLabel>("Label4")->text(), QString::fromLatin1(c.factor));
        EXPECT_EQ(Control<QPushButton>("HelpBtn")->text(), QString::fromLatin1(c.help));
        EXPECT_EQ(form->MenuItem(QStringLiteral("Eichen1"))->text(), QString::fromLatin1(c.menu));
        for (const char* same : {"Button1", "Button2", "CancelBtn", "OKBtn"})
            EXPECT_FALSE(Control<QPushButton>(same)->text().isEmpty()) << same;
        EXPECT_EQ(Control<QPushButton>("CancelBtn")->text(), QStringLiteral("Abbruch"));

        // Every caption shows whole in its place: one line in its width, the instruction in its
        // word-wrapped box.
        for (QLabel* l : Dialog().findChildren<QLabel*>()) {
            if (l->wordWrap())
                EXPECT_LE(l->heightForWidth(l->width()), l->height()) << l->objectName().toStdString();
            else
                EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width())
                    << l->objectName().toStdString() << " " << l->text().toStdString();
        }
        const QString picture = QStringLiteral(ZV_BINARY_DIR "/calibration-%1.png")
                                    .arg(c.letter == 'D' ? QStringLiteral("de") : QStringLiteral("en"));
        EXPECT_TRUE(Dialog().grab().save(picture));
    }
    EXPECT_EQ(Dialog().size(), QSize(344, 236));
}

TEST_F(CalibrationProgramTest, HelpButtonOpensTheCalibrationTopic)
{
    Start();
    OpenDialog();
    Control<QPushButton>("HelpBtn")->click();
    EXPECT_TRUE(TheHelpViewer()->isVisible());
    EXPECT_TRUE(TheHelpViewer()->CurrentPage().endsWith(QLatin1String("context-3.html")))
        << TheHelpViewer()->CurrentPage().toStdString();
}

}  // namespace
