// The first tab in the whole program on the virtual card: a measured sine in the diagram window,
// the tab's controls during and after a run, the unit menu and the calibration label in both
// languages, tab changes and closing while a run goes on, and pictures of tab and diagram.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/audio_fixture.h"
#include "audio/sound_system.h"
#include "diagram/diagram_window.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/wave_driver.h"
#include "spectrum/radio_group.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_files.h"

#include <algorithm>
#include <cmath>

namespace {

// The audio tests' signal and waiting helpers.
struct Audio : AudioLayerTest {
    using AudioLayerTest::Sine;
    using AudioLayerTest::WaitFor;
};

class SpectrumTabProgramTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    std::vector<QString> boxes;
    VirtualCardLoop player;
    std::unique_ptr<TMainForm> form;

    void SetUp() override
    {
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file);
        SetMessageBoxHook([this](MessageKind, const QString&, const QString& text, int context) {
            boxes.push_back(text + QStringLiteral(" #%1").arg(context));
        });
    }
    void TearDown() override
    {
        player.Stop();
        if (form)
            Close();
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
    }

    // Starts the program on the virtual card (in and out) with these extra settings (mainKeys
    // join the section MAIN).
    void Start(const std::string& settings, bool quietCard = true, const std::string& mainKeys = "")
    {
        const std::string devices = "[MAIN]\nINDEV=" + std::to_string(VirtualCardInputId()) +
                                    "\nOUTDEV=" + std::to_string(VirtualCardOutputId()) + "\n" + mainKeys;
        // The program sets the card's master volume to its output volume: at 100 % the played
        // sine reaches the input at its own level.
        const std::string volumes = settings.find("[VOLUME]") == std::string::npos ? "[VOLUME]\nFGVOLUME=100\n" : "";
        WriteAll(file, devices + settings + volumes + (quietCard ? "[VIRTUALCARD]\nNoiseFloor=-192\nHum=-192\n" : ""));
        form = StartProgram(file);
        ASSERT_TRUE(form);
        form->show();
        // The activation chooses the card's line input as the recording source; until then the
        // input would hear the card's microphone.
        form->FormActivate();
    }
    void Close()
    {
        form->close();
        EndProgram(std::move(form));
    }

    TSpectrumState& Spectrum() { return form->Settings().spectrum; }
    template <typename W>
    W* Control(const char* name)
    {
        W* w = form->TabSheet(1)->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    TRadioGroup* Group(const char* name) { return Control<TRadioGroup>(name); }
    bool WaitUntilStopped() { return Audio::WaitFor([this] { return !Spectrum().running; }); }

    // A sine of amplitude 0.5 in the centre of bin 64 of 2048 points at 44100 Hz.
    static constexpr int kBin = 64;
    void PlaySine() { player.Play(Audio::Sine(kBin * 44100.0 / 2048, 44100, 0.5, kBin), 44100); }
};

TEST_F(SpectrumTabProgramTest, StartMeasuresTheSineIntoTheDiagramWindowAndTheSettingsAreKept)
{
    Start("[FFT]\nWIN=0\nSAMPLES=1024\nAVERAGE=2\nCOMMENT=amplifier A\n");
    for (const char* entry : {"MarkSpectrumBuffersAbsent", "SpectrumTabEnter", "SpectrumTabLeave", "StopButtonClick",
                              "SetFftSizeItems", "SpectrumNext", "RefreshCalibrationLabel", "LevelUnitClick"})
        EXPECT_FALSE(EmptyExtensionPoints().contains(QString::fromLatin1(entry))) << entry;
    TDiagramm* d = Diagramm();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->LeftCaption(), QStringLiteral("Level [dB FS]"));
    EXPECT_EQ(d->XCaption(), QStringLiteral("Frequency [Hz]"));
    EXPECT_EQ(d->GetComment(), QStringLiteral("amplifier A"));
    // A stored size of 1024 is not offered: 2048 is chosen.
    EXPECT_EQ(Group("FFTpointsgroup")->ItemIndex(), 0);
    EXPECT_EQ(Group("FFTwinGroup")->ItemIndex(), 0);
    EXPECT_EQ(Group("RunningGroup")->ItemIndex(), 1);
    EXPECT_EQ(Control<QSpinBox>("AverVal")->value(), 2);
    EXPECT_EQ(Control<QLabel>("Ldb")->text(), QStringLiteral("16 Bits"));
    EXPECT_EQ(Control<QLabel>("Lsf")->text(), QStringLiteral("44100 Hz"));

    PlaySine();
    Group("RunningGroup")->Item(0)->click();
    d->CommentEdit()->setText(QStringLiteral("amplifier B"));
    Control<QPushButton>("StartButton")->click();
    EXPECT_TRUE(Spectrum().running);
    EXPECT_FALSE(Control<QPushButton>("Binpopt")->isEnabled());
    EXPECT_FALSE(form->MenuItem(QStringLiteral("AudioInDevice1"))->isEnabled());
    ASSERT_TRUE(WaitUntilStopped());
    EXPECT_TRUE(Control<QPushButton>("Binpopt")->isEnabled());
    EXPECT_TRUE(form->MenuItem(QStringLiteral("AudioInDevice1"))->isEnabled());
    EXPECT_EQ(Control<QLabel>("Label2")->text(), QStringLiteral("."));

    // ln(0.5/4) at the stored factor 8.722 plus the offset 12.6; the x value is the bin's frequency.
    EXPECT_EQ(d->PointCount(), 1024);
    EXPECT_NEAR(d->XValues()[kBin], kBin * 44100.0 / 2048, 0.01);
    EXPECT_NEAR(d->Curve1()[kBin], std::log(0.125) * 8.722 + 12.6, 0.01);
    EXPECT_GT(d->Curve2()[kBin], -6.0f);
    EXPECT_EQ(d->Curve1()[kBin + 40], -192.0f);
    EXPECT_TRUE(d->Options().ShowCurve1 && d->Options().ShowCurve2);
    EXPECT_TRUE(boxes.empty());

    Close();
    const std::string saved = ReadAll(file);
    for (const char* kept : {"SAMPLES=2048\n", "AVERAGE=2\n", "WIN=0\n", "COMMENT=amplifier B\n"})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept;
}

TEST_F(SpectrumTabProgramTest, UnitMenuSetsCaptionAndCalibrationLabelInBothLanguages)
{
    Start("[EICH]\nInLev4Cal=100\n[VOLUME]\nFGINVOLUME=100\n");
    QLabel* label = Control<QLabel>("Label15");
    EXPECT_EQ(label->text(), QString(18, QLatin1Char(' ')));
    form->MenuItem(QStringLiteral("dbV1"))->trigger();
    EXPECT_TRUE(form->MenuItem(QStringLiteral("dbV1"))->isChecked());
    EXPECT_FALSE(form->MenuItem(QStringLiteral("dbFS1"))->isChecked());
    EXPECT_EQ(Diagramm()->LeftCaption(), QStringLiteral("Level [dBV]"));
    EXPECT_EQ(label->text(), QStringLiteral("Pegel kalibriert"));
    form->Settings().volumes.FGINVOLUME = 70;
    form->deutschEnglish1Click();
    EXPECT_EQ(label->text(), QStringLiteral("Levle uncalibrated"));
    EXPECT_EQ(Control<QCheckBox>("MeasureLeft")->text(), QStringLiteral("left L1"));
    EXPECT_EQ(Group("RunningGroup")->Item(2)->text(), QStringLiteral("trigger"));
    form->MenuItem(QStringLiteral("dbm1"))->trigger();
    EXPECT_EQ(Diagramm()->LeftCaption(), QStringLiteral("Level [dBm]"));
    form->deutschEnglish1Click();
    EXPECT_EQ(label->text(), QStringLiteral("Pegel unkalibriert"));
    EXPECT_EQ(Group("FFTpointsgroup")->title(), QStringLiteral("FFT-Punkte"));
    Close();
    EXPECT_NE(ReadAll(file).find("DBMODE=3\n"), std::string::npos);
}

TEST_F(SpectrumTabProgramTest, TheTabsHelpTopicNamesItsControlsInBothLanguages)
{
    Start("");
    EXPECT_EQ(form->TabSheet(1)->property("helpContext").toInt(), 6);
    struct Book {
        char letter;
        std::vector<const char*> captions;
    } books[] = {
        {'D', {"Spektrumanalyser", "FFT-Window", "FFT-Punkte", "Betrieb", "einzeln", "fortlaufend", "Trigger",
               "links K1", "rechts K2", "Mittelwerte", "START", "STOP", "In-Para", "Pegel kalibriert", "Level Units"}},
        {'E', {"Spectrumanalyzer", "FFT-Window", "FFT Size", "Mode", "single", "continuous", "trigger", "left L1",
               "right L2", "Averages", "START", "STOP", "In-Para", "Level calibrated", "Level Units"}},
    };
    for (const Book& b : books) {
        form->SetLanguage(b.letter);
        ShowHelpContext(6);
        const QString page = TheHelpViewer()->Browser()->toPlainText();
        EXPECT_TRUE(TheHelpViewer()->CurrentPage().endsWith(QStringLiteral("/context-6.html")));
        for (const char* caption : b.captions)
            EXPECT_TRUE(page.contains(QString::fromUtf8(caption))) << b.letter << " " << caption;
    }
    TheHelpViewer()->hide();
}

TEST_F(SpectrumTabProgramTest, LeavingTheTabStopsTheRunAndHidesTheDiagramAndClosingStopsItToo)
{
    Start("[FFT]\nWIN=0\nSAMPLES=2048\n");
    PlaySine();
    Control<QPushButton>("StartButton")->click();
    ASSERT_TRUE(Audio::WaitFor([] { return Diagramm()->Curve1()[kBin] > -10.0f; }));
    ASSERT_TRUE(Spectrum().running);
    form->PageControl1()->setCurrentIndex(2);
    EXPECT_FALSE(Spectrum().running);
    EXPECT_FALSE(Spectrum().tabActive);
    EXPECT_FALSE(Diagramm()->isVisible());
    form->PageControl1()->setCurrentIndex(0);
    EXPECT_TRUE(Diagramm()->isVisible());
    EXPECT_FALSE(Spectrum().running);

    Control<QPushButton>("StartButton")->click();
    ASSERT_TRUE(Spectrum().running);
    Close();
    EXPECT_FALSE(SoundSystemRunning());
    EXPECT_NE(ReadAll(file).find("[FFT]"), std::string::npos);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SpectrumTabProgramTest, ACorrectionTestDrawnDuringARunLeavesTheNextSpectraWhole)
{
    // "Save & Test" in the correction editor draws the 1001-point test picture into the diagram
    // while a 16384-point spectrum runs; the next spectra need all 8192 bins again.
    Start("[FFT]\nWIN=0\nSAMPLES=16384\n");
    PlaySine();
    TDiagramm* d = Diagramm();
    Control<QPushButton>("StartButton")->click();
    ASSERT_TRUE(Spectrum().running);
    const double binHz = 44100.0 / 16384;
    ASSERT_TRUE(Audio::WaitFor([&] { return d->PointCount() == 8192 && std::fabs(d->XValues()[6000] - 6000 * binHz) < 0.01; }));
    form->MenuItem(QStringLiteral("Testekorrekturdatei1"))->trigger();
    EXPECT_EQ(d->PointCount(), 1001);
    ASSERT_TRUE(Spectrum().running);
    // The next spectrum puts bin 500 (1346 Hz) where the test picture had its 168 Hz step.
    ASSERT_TRUE(Audio::WaitFor([&] { return std::fabs(d->XValues()[500] - 500 * binHz) < 0.01; }));
    EXPECT_EQ(d->PointCount(), 8192);
    EXPECT_NEAR(d->XValues()[8191], 8191 * binHz, 0.05);
    int xMin = 0, xMax = 0;
    d->GetXRange(xMin, xMax);
    EXPECT_GT(xMax, 3000);
    Control<QPushButton>("StopButton")->click();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SpectrumTabProgramTest, ADeviceThatFailsMidRunStopsItWithTheRestartMessage)
{
    Start("", true, "SPRACHE=E\n");
    PlaySine();
    Control<QPushButton>("StartButton")->click();
    ASSERT_TRUE(Audio::WaitFor([] { return Diagramm()->Curve1()[kBin] > -60.0f; }));
    WritePrivateProfileString("VIRTUALCARD", "FailStart", "6", file);
    ASSERT_TRUE(WaitUntilStopped());
    WritePrivateProfileString("VIRTUALCARD", "FailStart", "0", file);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].toStdString(), "Problems while Open Sampling (" + SoundErrorText(6) + ") #17");
    EXPECT_TRUE(Control<QPushButton>("Binpopt")->isEnabled());
}

// Pictures for a person to look at: the tab in both languages and the diagram with a measured
// spectrum of the card's model (its noise floor and mains hum beside the sine).
TEST_F(SpectrumTabProgramTest, PicturesOfTheTabAndTheMeasuredSpectrum)
{
    Start("[FFT]\nWIN=8\nSAMPLES=8192\nAVERAGE=4\nDIAYMIN=-150\nDIAYMAX=0\nCOMMENT=Zorvatone virtual loopback, 1 kHz at -6 dB FS\n"
          "[DIAGRAMM]\nWIDTH=640\nHEIGHT=400\n",
          false);
    const QString folder = QStringLiteral(ZV_BINARY_DIR "/pictures");
    QDir().mkpath(folder);
    player.Play(Audio::Sine(1000.0, 44100, 0.5, 100), 44100);
    Group("RunningGroup")->Item(0)->click();
    Control<QPushButton>("StartButton")->click();
    ASSERT_TRUE(WaitUntilStopped());
    Diagramm()->Redraw();
    EXPECT_TRUE(Diagramm()->grab().save(folder + QStringLiteral("/spectrum_diagram.png")));
    // The sine's bin stands far above the model's noise floor, which shows in the range.
    const float* c1 = Diagramm()->Curve1();
    const int bin = static_cast<int>(std::lround(1000.0 * 8192 / 44100));
    EXPECT_GT(*std::max_element(c1 + bin - 2, c1 + bin + 3), -10.0f);
    EXPECT_LT(c1[3000], -100.0f);
    EXPECT_GT(c1[3000], -150.0f);

    // The tab with a voltage unit chosen, so the calibration label speaks.
    form->MenuItem(QStringLiteral("dbV1"))->trigger();
    for (char letter : {'D', 'E'}) {
        form->SetLanguage(letter);
        const QString name = folder + QStringLiteral("/spectrum_tab_%1.png").arg(QLatin1String(letter == 'D' ? "de" : "en"));
        EXPECT_TRUE(form->grab().save(name)) << name.toStdString();
    }
}

}  // namespace

namespace {

// The analysis menu's readouts reach the diagram's status line after each finished spectrum:
// the level of both channels, or THD+N with the fundamental the analysis found in the sine.
TEST_F(SpectrumTabProgramTest, TheReadoutsOfTheAnalyseMenuReachTheStatusLine)
{
    Start("[FFT]\nWIN=8\nSAMPLES=2048\nAVERAGE=1\n");
    PlaySine();
    Group("RunningGroup")->Item(0)->click();
    const struct {
        const char* item;
        const char* prefix;
    } cases[] = {{"Noise1", "Level: "}, {"THDN1", "THD+N: "}};
    for (const auto& c : cases) {
        form->MenuItem(QString::fromLatin1(c.item))->trigger();
        Control<QPushButton>("StartButton")->click();
        ASSERT_TRUE(WaitUntilStopped()) << c.item;
        const QString status = Diagramm()->StatusText();
        EXPECT_TRUE(status.startsWith(QString::fromLatin1(c.prefix))) << status.toStdString();
        if (QLatin1String(c.item) == QLatin1String("THDN1")) {
            const int hz = static_cast<int>(std::lround(kBin * 44100.0 / 2048));
            EXPECT_TRUE(status.contains(QStringLiteral("%1Hz").arg(hz))) << status.toStdString();
        }
    }
    EXPECT_TRUE(boxes.empty());
}

// With the analysis dialog's harmonic breakdown switched on, the status line shows each channel's
// harmonics beside THD+N: the card's device under test (the right input) turns x into
// x + a2·x² + a3·x³, whose harmonics for the sine of amplitude 0.5 lie at Harmonic2 + 20·log10 0.5
// and Harmonic3 + 40·log10 0.5 relative to it (well above the 16-bit capture's own harmonics
// near -100 dB); the left input is the output as it is.
TEST_F(SpectrumTabProgramTest, HarmonicBreakdownBesideTheThdNReadout)
{
    Start("[FFT]\nWIN=8\nSAMPLES=4096\nAVERAGE=1\n[ANALYSE]\nTHDMESS=TRUE\nHARMONICS=TRUE\n"
          "[VIRTUALCARD]\nNoiseFloor=-192\nHum=-192\nHarmonic2=-50\nHarmonic3=-40\n",
          false, "SPRACHE=E\n");
    PlaySine();
    Group("RunningGroup")->Item(0)->click();
    Control<QPushButton>("StartButton")->click();
    ASSERT_TRUE(WaitUntilStopped());
    const QString status = Diagramm()->StatusText();
    SCOPED_TRACE(status.toStdString());
    ASSERT_TRUE(status.startsWith(QStringLiteral("THD+N: "))) << status.toStdString();
    const int right = status.indexOf(QStringLiteral(" |  ri H2 "));
    ASSERT_GE(right, 0);
    ASSERT_GE(status.indexOf(QStringLiteral(" ||  le H2 ")), 0);
    // "H2 <dB> H3 <dB> ..." of the right channel.
    const QStringList words = status.mid(right + 6).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GE(words.size(), 4);
    EXPECT_EQ(words[0], QStringLiteral("H2"));
    EXPECT_NEAR(words[1].toDouble(), -50 + 20 * std::log10(0.5), 0.2);
    EXPECT_EQ(words[2], QStringLiteral("H3"));
    EXPECT_NEAR(words[3].toDouble(), -40 + 40 * std::log10(0.5), 0.2);
    EXPECT_TRUE(boxes.empty());

    // The whole readout can be read at the diagram's default size (no DIAGRAMM section: 450 x
    // 320): the status field breaks it into lines, each as wide as the field at most, the field
    // lies inside the window below the plot and its x labels, and no character is lost.
    TDiagramm* d = Diagramm();
    d->show();
    d->FormActivate();
    PumpMessages();
    ASSERT_EQ(d->size(), QSize(450, 320));
    auto* field = d->findChild<QLabel*>(QStringLiteral("Edit2"));
    ASSERT_NE(field, nullptr);
    const QFontMetrics fm(field->font());
    const QStringList lines = field->text().split(QLatin1Char('\n'));
    EXPECT_GE(lines.size(), 3);
    QString joined;
    for (const QString& line : lines) {
        EXPECT_LE(fm.horizontalAdvance(line), field->contentsRect().width()) << line.toStdString();
        joined += line;
    }
    QString spaceless = status;
    spaceless.remove(QLatin1Char(' '));
    joined.remove(QLatin1Char(' '));
    EXPECT_EQ(joined, spaceless);
    EXPECT_GE(field->contentsRect().height(), static_cast<int>(lines.size()) * fm.height());
    EXPECT_TRUE(d->rect().contains(field->geometry())) << field->geometry().width() << "x" << field->geometry().height();
    const DiagramLayout& L = d->Layout();
    EXPECT_GT(field->y(), L.PlotRect.Bottom + L.CharHeight * 3 / 2);  // below the x labels
    EXPECT_GT(L.PlotRect.Height(), 100);                              // the plot keeps room
    QDir().mkpath(QStringLiteral(ZV_BINARY_DIR "/pictures"));
    EXPECT_TRUE(d->grab().save(QStringLiteral(ZV_BINARY_DIR "/pictures/harmonic_readout_default_size.png")));
    // A short readout takes one line again and gives the plot its room back.
    const int wrappedBottom = L.PlotRect.Bottom;
    d->SetStatusText(QStringLiteral("THD+N: 1000Hz -60.0dB"));
    EXPECT_EQ(field->text(), QStringLiteral("THD+N: 1000Hz -60.0dB"));
    EXPECT_GT(d->Layout().PlotRect.Bottom, wrappedBottom);
    d->SetStatusText(status);

    // For a person to look at: the diagram window with the long status line, widened.
    Diagramm()->resize(1400, 420);
    QDir().mkpath(QStringLiteral(ZV_BINARY_DIR "/pictures"));
    EXPECT_TRUE(Diagramm()->OutputPicture().save(QStringLiteral(ZV_BINARY_DIR "/pictures/harmonic_readout.png")));
}

}  // namespace
