// The reference traces in the whole program on the virtual card: a measured spectrum stored under
// a name from the Edit menu, drawn dashed in its colour beside the live curve of a later, quieter
// measurement on the screen and in the picture, its columns in the text export, hidden from the
// menu, and found again after a restart.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/audio_fixture.h"
#include "audio/sound_system.h"
#include "diagram/diagram_output_text.h"
#include "diagram/diagram_window.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "readouts/reference_traces_view.h"
#include "spectrum/radio_group.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "dialog_answers.h"
#include "readouts_program_fixture.h"
#include "test_files.h"

namespace {

struct Audio : AudioLayerTest {
    using AudioLayerTest::Sine;
    using AudioLayerTest::WaitFor;
};

// Pixels of the colour in the image (exactly, as a 1-pixel pen without antialiasing draws it).
int PixelsOf(const QImage& image, QColor colour)
{
    int n = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            n += QColor(rgb.pixel(x, y)).rgb() == colour.rgb();
    return n;
}

class ReferenceTracesProgramTest : public ReadoutsProgramTest {
protected:
    void SetUp() override
    {
        ReadoutsProgramTest::SetUp();
        WriteSettings("[FFT]\nWIN=8\nSAMPLES=4096\nAVERAGE=1\n[VIRTUALCARD]\nNoiseFloor=-192\nHum=-192\n");
    }
    void Start()
    {
        Open();
        form->TabSheet(1)->findChild<TRadioGroup*>(QStringLiteral("RunningGroup"))->Item(0)->click();
    }
    void Measure(double amplitude)
    {
        player.Play(Audio::Sine(1000.0, 44100, amplitude, 1000), 44100);
        form->TabSheet(1)->findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
        ASSERT_TRUE(Audio::WaitFor([&] { return !form->Settings().spectrum.running; }));
    }
};

TEST_F(ReferenceTracesProgramTest, AStoredSpectrumIsDrawnExportedHiddenAndKeptAcrossARestart)
{
    Start();
    Measure(0.5);
    TDiagramm* d = Diagramm();
    const std::vector<float> stored(d->Curve1(), d->Curve1() + d->PointCount());
    WhenShown<QInputDialog>([](QInputDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kurve merken"));
        // F1 shows the help of the stored curves.
        QTest::keyClick(dialog, Qt::Key_F1);
        EXPECT_TRUE(TheHelpViewer()->CurrentPage().endsWith(QStringLiteral("de/ReferenceTraces.html")))
            << TheHelpViewer()->CurrentPage().toStdString();
        dialog->setTextValue(QStringLiteral("Amplifier A"));
        dialog->accept();
    });
    form->MenuItem(QStringLiteral("StoreCurve1"))->trigger();
    EXPECT_TRUE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("zvref1.txt"))));

    // A quieter sine now: the live curve falls by 20 dB, the stored one stays.
    Measure(0.05);
    const QColor colour = ReferenceColour(0);
    d->resize(800, 450);
    QApplication::processEvents();
    EXPECT_GT(PixelsOf(d->grab().toImage(), colour), 50);
    const QImage picture = d->RenderToImage(QSize(800, 450), 8, true);
    EXPECT_GT(PixelsOf(picture, colour), 50);

    // The text export: the diagram's own columns (frequency, left, right), then the stored
    // curves at each row's frequency.
    const QString exported = QDir(dir.path()).filePath(QStringLiteral("export.txt"));
    WhenShown<QFileDialog>([&](QFileDialog* dialog) { TypeFileName(dialog, exported); });
    form->MenuItem(QStringLiteral("SpeichernalsText1"))->trigger();
    const QStringList lines = QString::fromStdString(ReadAll(exported.toStdString())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 100);
    int checked = 0;
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char(','));
        ASSERT_GE(fields.size(), 3) << line.toStdString();
        const int columns = static_cast<int>(d->Options().ShowCurve1) + static_cast<int>(d->Options().ShowCurve2);
        ASSERT_EQ(fields.size(), 1 + columns + columns) << line.toStdString();
        // The row's frequency is a point of the stored spectrum (the same size): its level there.
        const float f = fields[0].toFloat();
        for (int i = 0; i < d->PointCount(); ++i)
            if (FormatTextNumber(d->XValues()[i]) == fields[0].toStdString()) {
                EXPECT_EQ(fields[1 + columns].toStdString(), FormatTextNumber(stored[static_cast<std::size_t>(i)])) << f;
                ++checked;
                break;
            }
    }
    EXPECT_GT(checked, 100);

    // Hidden from the menu: gone from the screen, kept in its file.
    QMenu* shown = form->findChild<QMenu*>(QStringLiteral("StoredCurves1"));
    ASSERT_NE(shown, nullptr);
    emit shown->aboutToShow();
    QAction* item = form->findChild<QAction*>(QStringLiteral("StoredCurve1"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->text().startsWith(QStringLiteral("Amplifier A ("))) << item->text().toStdString();
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    QApplication::processEvents();
    EXPECT_EQ(PixelsOf(d->grab().toImage(), colour), 0);

    // After a restart it is listed again, still hidden; shown, it is drawn again.
    Close();
    Start();
    d = Diagramm();
    shown = form->findChild<QMenu*>(QStringLiteral("StoredCurves1"));
    emit shown->aboutToShow();
    item = form->findChild<QAction*>(QStringLiteral("StoredCurve1"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    Measure(0.05);
    d->resize(800, 450);
    QApplication::processEvents();
    EXPECT_GT(PixelsOf(d->grab().toImage(), colour), 50);
    form->deutschEnglish1Click();
    EXPECT_EQ(form->MenuItem(QStringLiteral("StoreCurve1"))->text(), QStringLiteral("&Store curve..."));
    // For a person to look at.
    QDir().mkpath(QStringLiteral(ZV_BINARY_DIR "/pictures"));
    d->grab().save(QStringLiteral(ZV_BINARY_DIR "/pictures/reference-trace.png"));
    // Deleted from the menu: its file goes too.
    QMenu* remove = form->findChild<QMenu*>(QStringLiteral("DeleteCurves1"));
    emit remove->aboutToShow();
    form->findChild<QAction*>(QStringLiteral("DeleteCurve1"))->trigger();
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("zvref1.txt"))));
}

TEST_F(ReferenceTracesProgramTest, ADamagedFileIsToldAtTheStartAndAnEmptyDiagramStoresNothing)
{
    const QString damaged = QDir(dir.path()).filePath(QStringLiteral("zvref2.txt"));
    WriteAll(damaged.toStdString(), "ZORVATONE REFERENCE 1\nCURVES=1\nPOINTS\n100\t-20\n50\t-30\n");
    std::vector<std::pair<MessageKind, QString>> told;
    SetMessageBoxHook([&](MessageKind kind, const QString&, const QString& text, int) { told.emplace_back(kind, text); });
    Start();
    QApplication::processEvents();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, MessageKind::Warning);
    EXPECT_TRUE(told[0].second.startsWith(QStringLiteral("Beschädigte Datei"))) << told[0].second.toStdString();
    EXPECT_TRUE(told[0].second.contains(QDir::toNativeSeparators(damaged)));
    EXPECT_TRUE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("zvref2.bad"))));

    // Nothing measured yet: told so in the chosen language, no name asked, no file written.
    form->deutschEnglish1Click();
    told.clear();
    QTimer::singleShot(1000, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QInputDialog*>(w); dialog && dialog->isVisible()) {
                ADD_FAILURE() << "asked for a name";
                dialog->reject();
            }
    });
    form->MenuItem(QStringLiteral("StoreCurve1"))->trigger();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].second, QStringLiteral("The diagram shows no curve that could be stored."));
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("zvref%1.txt").arg(n))));
    // The next start finds nothing damaged.
    Close();
    told.clear();
    Start();
    QApplication::processEvents();
    EXPECT_TRUE(told.empty());
}

}  // namespace
