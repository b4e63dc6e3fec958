// One test drives both: the started program's spectrum tab (THD+N readout) and sweep tab on the
// virtual card, and the command line with the same settings, which must give the same numbers.
#include "cli_fixture.h"

#include "analysis/thdn.h"
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/audio_fixture.h"
#include "audio/sound_system.h"
#include "diagram/diagram_window.h"
#include "generator/output.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "spectrum/radio_group.h"

#include <QJsonArray>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>

namespace {

struct Wait : AudioLayerTest {
    using AudioLayerTest::WaitFor;
};

class InterfaceAgreementTest : public CliTest {
protected:
    void TearDown() override
    {
        StopOutput();
        if (form) {
            form->close();
            EndProgram(std::move(form));
        }
        SetMessageBoxHook(nullptr);
        Extensions() = MainFormExtensions();
    }

    // Starts the program on the settings file the command line is given too.
    void StartInterface()
    {
        PrepareApplication();
        Extensions() = MainFormExtensions();
        ForgetCachedProfiles();
        SetSoundConfigFile(file);
        SetMessageBoxHook([this](MessageKind, const QString&, const QString& text, int) { boxes << text; });
        form = StartProgram(file);
        ASSERT_TRUE(form);
        form->show();
        TheHelpViewer()->hide();
        // The command line leaves the card's mixer as it finds it; the interface sets it to its
        // own volumes at every activation. At 100 % with the line input (the first start's
        // choice) both measure the same loop.
        form->Settings().volumes.FGVOLUME = 100;
        form->Settings().volumes.FGINVOLUME = 100;
        form->FormActivate();
    }

    std::unique_ptr<TMainForm> form;
    QStringList boxes;
};

// "THD+N:  LI 1001Hz -92.7dB |  RE 1001Hz -65.9dB | ..." -> the right channel's frequency and dB.
bool RightOfReadout(const QString& text, double& hz, double& db)
{
    static const QRegularExpression right(QStringLiteral("(?:RE|R) +([0-9]+)Hz +(-?[0-9.]+)dB"));
    const QRegularExpressionMatch m = right.match(text);
    if (!m.hasMatch())
        return false;
    hz = m.captured(1).toDouble();
    db = m.captured(2).toDouble();
    return true;
}

TEST_F(InterfaceAgreementTest, ThdnOfTheCommandLineIsWhatTheSpectrumTabShows)
{
    WriteSettings(QuietCard("Harmonic2=-60\nHarmonic3=-70\n") + "[FFT]\nWIN=8\nSAMPLES=4096\nAVERAGE=1\n");
    StartInterface();
    AnalysisSettings& a = Analysis();
    a.thdMeasurementOn = true;
    a.levelMeasurementOn = false;
    a.lowFrequency = 20;
    a.highFrequency = 20000;
    a.fundamentalAuto = true;
    a.harmonicBreakdownOn = true;
    SelectWeighting("none");
    TGeneratorParams& p = GeneratorParams();
    p.Frequency = 1000.0f;
    p.LevelL = p.LevelR = -6;
    p.PhaseL = p.PhaseR = 0;
    p.Waveform = 0;
    ASSERT_EQ(StartOutput(p, 1000.0f), 0);
    DelayMs(100);
    QWidget* tab = form->TabSheet(1);
    tab->findChild<TRadioGroup*>(QStringLiteral("RunningGroup"))->Item(0)->click();
    tab->findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
    ASSERT_TRUE(Wait::WaitFor([this] { return !form->Settings().spectrum.running; }));
    const QString shown = Diagramm()->StatusText();
    double shownHz = 0.0, shownDb = 0.0;
    ASSERT_TRUE(RightOfReadout(shown, shownHz, shownDb)) << shown.toStdString();
    // The breakdown beside the readout: " || LI H2 ... | RE H2 -66.0 H3 -82.3 ... THD -65.9 dB ...".
    const QString rightBreakdown = shown.section(QStringLiteral(" || "), 1).section(QStringLiteral(" | "), 1);
    auto shownValue = [&](const QString& name) {
        const QRegularExpression value(QStringLiteral("\\b%1 (-?[0-9]+\\.[0-9])").arg(name));
        const QRegularExpressionMatch m = value.match(rightBreakdown);
        EXPECT_TRUE(m.hasMatch()) << name.toStdString() << " in " << shown.toStdString();
        return m.captured(1).toDouble();
    };
    const double shownH2 = shownValue(QStringLiteral("H2")), shownH3 = shownValue(QStringLiteral("H3")),
                 shownThd = shownValue(QStringLiteral("THD"));
    StopOutput();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(' ').toStdString();
    form->close();
    EndProgram(std::move(form));
    // The program writes its settings at its end; the command line gets the same file.
    const CliRun r = Run({"measure", "thdn", "--tone", "1000", "--level", "-6", "--fft", "4096", "--window", "8",
                          "--band", "20:20000"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    const QJsonObject right =
        r.json[QStringLiteral("results")][QStringLiteral("channels")][QStringLiteral("right")].toObject();
    // The readout shows the strongest bin to whole hertz; the command line the tone's measured
    // frequency, which lies within half a bin of it.
    EXPECT_NEAR(right[QStringLiteral("fundamental")].toDouble(), shownHz, 44100.0 / 4096 / 2 + 0.5);
    EXPECT_NEAR(right[QStringLiteral("fundamental")].toDouble(), 1000.0, 0.05);
    // The readout shows one decimal.
    EXPECT_NEAR(right[QStringLiteral("thdn")].toDouble(), shownDb, 0.051) << shown.toStdString();
    const QJsonObject h = right[QStringLiteral("harmonics")].toObject();
    const QJsonArray orders = h[QStringLiteral("orders")].toArray();
    ASSERT_EQ(orders.size(), 8);
    EXPECT_NEAR(orders[0][QStringLiteral("level")].toDouble(), shownH2, 0.051) << shown.toStdString();
    EXPECT_NEAR(orders[1][QStringLiteral("level")].toDouble(), shownH3, 0.051) << shown.toStdString();
    EXPECT_NEAR(h[QStringLiteral("thd")].toDouble(), shownThd, 0.051) << shown.toStdString();
}

TEST_F(InterfaceAgreementTest, SweepOfTheCommandLineHasThePointsOfTheSweepTab)
{
    // The device under test: a band-pass from 100 Hz to 5 kHz.
    WriteSettings(QuietCard("LowCut=100\nHighCut=5000\n") +
                  "[WOB]\nFROM=50\nTO=15000\nSTEPS=8\nMETHODE=LOG\nREFMESS=Refmess\nPEGDIG=-6\nSTARTMESS=0\n");
    StartInterface();
    form->PageControl1()->setCurrentIndex(1);
    form->TabSheet(2)->findChild<QPushButton*>(QStringLiteral("wobbelnBut"))->click();
    TSweepSettings& s = form->Settings().sweep;
    ASSERT_TRUE(Wait::WaitFor([&] { return !s.running && !s.startRequested && Diagramm()->PointCount() >= 9; }));
    Wait::WaitFor([] { return false; }, 200);  // the last block's point
    TDiagramm* d = Diagramm();
    ASSERT_GE(d->PointCount(), 9);
    std::vector<std::array<float, 3>> shown;
    for (int i = 0; i < 9; ++i)
        shown.push_back({d->XValues()[i], d->Curve1()[i], d->Curve2()[i]});
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(' ').toStdString();
    form->close();
    EndProgram(std::move(form));

    const CliRun r = Run({"measure", "sweep", "--reference", "--from", "50", "--to", "15000", "--steps", "8", "--log",
                          "--level", "-6", "--settle", "0"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    const QJsonArray points = r.json[QStringLiteral("results")][QStringLiteral("points")].toArray();
    ASSERT_EQ(points.size(), 9);
    for (int i = 0; i < 9; ++i) {
        const QJsonObject p = points[i].toObject();
        EXPECT_NEAR(p[QStringLiteral("frequency")].toDouble(), shown[i][0], 0.01) << i;
        EXPECT_NEAR(p[QStringLiteral("level")].toDouble(), shown[i][1], 0.01) << i;
        EXPECT_NEAR(p[QStringLiteral("phase")].toDouble(), shown[i][2], 0.1) << i;
    }
    // The band-pass shows: the ends lie well below the middle.
    EXPECT_LT(points[0][QStringLiteral("level")].toDouble(), -3.0);
    EXPECT_LT(points[8][QStringLiteral("level")].toDouble(), -3.0);
    EXPECT_NEAR(points[4][QStringLiteral("level")].toDouble(), 0.0, 0.5);
}

}  // namespace
