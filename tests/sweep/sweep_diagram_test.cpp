// A finished sweep in the program's own diagram window, joined through the sweep's diagram link:
// the level and phase curves are drawn (the picture differs from the empty diagram's). With
// ZV_PICTURE_DIR set, the picture is kept there as sweep_level_phase.png.
#include "sweep_fixture.h"

#include "diagram/diagram_window.h"

#include <QImage>

class SweepInDiagramWindow : public SweepTest {
protected:
    void SetUp() override
    {
        SweepTest::SetUp();
        window = std::make_unique<TDiagramm>(QDir(dir_.path()).filePath(QStringLiteral("diagram.cfg")).toStdString());
        window->resize(640, 420);
        SetDiagramm(window.get());
    }
    void TearDown() override
    {
        SetDiagramm(nullptr);
        window.reset();
        SweepTest::TearDown();
    }
    std::unique_ptr<TDiagramm> window;
    DiagramWindowSweepLink link;
    SweepEngine windowEngine{settings, noCorrection, noCorrection, link, audio, host};
};

TEST_F(SweepInDiagramWindow, FinishedSweepDrawsLevelAndPhase)
{
    CardKey("LowCut", "100");
    CardKey("HighCut", "5000");
    settings.measurePhase = true;
    settings.levelMin = -40.0f;
    settings.levelMax = 5.0f;
    settings.phaseMin = -180.0f;
    settings.phaseMax = 180.0f;
    host.receiver.engine = &windowEngine;
    windowEngine.EnterSweepTab();
    const QImage empty = window->grab().toImage();
    windowEngine.wobbelnButClick();
    ASSERT_TRUE(WaitFor([this] { return !settings.running && !settings.startRequested && audio.captures == 51; }));
    WaitFor([] { return false; }, 300);
    const QImage drawn = window->grab().toImage();
    EXPECT_NE(drawn, empty);
    if (const QByteArray dir = qgetenv("ZV_PICTURE_DIR"); !dir.isEmpty())
        EXPECT_TRUE(drawn.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("sweep_level_phase.png"))));
}
