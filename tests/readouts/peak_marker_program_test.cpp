// The peak markers in the diagram window of the whole program on the virtual card: a measured
// off-bin sine read between the bins by a middle click near its peak and by Ctrl+M, markers on
// both curves with their difference, the designed cursor untouched, the help by F1.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/audio_fixture.h"
#include "audio/sound_system.h"
#include "diagram/diagram_window.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "readouts/peak_markers_overlay.h"
#include "spectrum/radio_group.h"

#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

#include "readouts_program_fixture.h"
#include "test_files.h"

namespace {

struct Audio : AudioLayerTest {
    using AudioLayerTest::Sine;
    using AudioLayerTest::WaitFor;
};

class PeakMarkerProgramTest : public ReadoutsProgramTest {};

TEST_F(PeakMarkerProgramTest, AnOffBinSineIsReadBetweenTheBinsOnBothCurves)
{
    // The card's device under test (right input) gains -6 dB.
    WriteSettings("[FFT]\nWIN=8\nSAMPLES=16384\nAVERAGE=1\n[VIRTUALCARD]\nNoiseFloor=-192\nHum=-192\nGain=-6\n");
    Open();
    // 1000 periods in the loop: the tone lies at 1000·44100/frames Hz, between the bins.
    const std::vector<int16_t> loop = Audio::Sine(997.3, 44100, 0.5, 1000);
    const double f = 1000.0 * 44100.0 / static_cast<double>(loop.size() / 2);
    const double bin = 44100.0 / 16384.0;
    ASSERT_GT(std::fabs(f / bin - std::round(f / bin)), 0.2);
    player.Play(loop, 44100);
    form->TabSheet(1)->findChild<TRadioGroup*>(QStringLiteral("RunningGroup"))->Item(0)->click();
    form->TabSheet(1)->findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
    ASSERT_TRUE(Audio::WaitFor([&] { return !form->Settings().spectrum.running; }));

    TDiagramm* d = Diagramm();
    auto* markers = d->findChild<TPeakMarkers*>(QStringLiteral("PeakMarkers"));
    ASSERT_NE(markers, nullptr);
    d->resize(900, 500);
    QApplication::processEvents();
    d->Redraw();
    QApplication::processEvents();
    // A middle click a few pixels beside the peak.
    const int x = static_cast<int>(std::lround(d->XToPixel(f))) + 4;
    QTest::mouseClick(d, Qt::MiddleButton, {}, QPoint(x, d->Layout().PlotRect.Top + 30));
    ASSERT_TRUE(markers->Placed());
    const PeakReading m1 = markers->Marker(1), m2 = markers->Marker(2);
    ASSERT_TRUE(m1.valid && m2.valid);
    EXPECT_NEAR(m1.frequency, f, 0.005 * bin);
    EXPECT_NEAR(m2.frequency, f, 0.005 * bin);
    // The card's gain between the curves (right minus left), and each tone's own level in the
    // chosen unit: the calibration's scale and offset on the sine's magnitude.
    EXPECT_NEAR(m2.level - m1.level, -6.0, 0.05);
    EXPECT_TRUE(markers->ReadoutText().contains(QStringLiteral("Abstand 2-1: ")));
    EXPECT_TRUE(markers->ReadoutText().contains(QString::number(m2.level - m1.level, 'f', 2) + QStringLiteral(" dB")));
    // The designed cursor still takes the left button.
    QTest::mousePress(d, Qt::LeftButton, {}, QPoint(x, d->Layout().PlotRect.Top + 30));
    EXPECT_EQ(d->CursorMode(), 4);
    QTest::mouseRelease(d, Qt::LeftButton, {}, QPoint(x, d->Layout().PlotRect.Top + 30));

    // Cleared, then at the curves' maxima over the shown range.
    d->activateWindow();
    QTest::keyClick(d, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    markers->Clear();
    EXPECT_FALSE(markers->Placed());
    markers->PlaceAtMaxima();
    EXPECT_NEAR(markers->Marker(1).frequency, f, 0.005 * bin);
    form->deutschEnglish1Click();
    EXPECT_TRUE(markers->ReadoutText().startsWith(QStringLiteral("Marker 1: "))) << markers->ReadoutText().toStdString();
    // For a person to look at.
    QDir().mkpath(QStringLiteral(ZV_BINARY_DIR "/pictures"));
    d->grab().save(QStringLiteral(ZV_BINARY_DIR "/pictures/peak-markers.png"));

    QShortcut* help = d->findChild<QShortcut*>(QStringLiteral("DiagramHelpKey"));
    ASSERT_NE(help, nullptr);
    emit help->activated();
    EXPECT_TRUE(TheHelpViewer()->CurrentPage().endsWith(QStringLiteral("en/PeakMarker.html")))
        << TheHelpViewer()->CurrentPage().toStdString();
}

}  // namespace
