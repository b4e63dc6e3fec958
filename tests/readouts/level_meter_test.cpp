// The level meters: peak and RMS of blocks whose values the test computes from the signal, the
// peak hold's fall-back after two seconds and the clip mark (with times given, not waited for),
// the strip's click and figures, and the feed on the virtual card: the light capture of its own
// while nothing records, which a measurement's capture takes over with its own block length.
#include "readouts/level_meter.h"
#include "readouts/level_meters_widget.h"
#include "readouts/meter_capture.h"

#include "audio/audio_fixture.h"
#include "audio/sound_system.h"
#include "platform/messages.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);

// frames pairs in the program's order: element 0 the right channel, element 1 the left.
std::vector<float> Pairs(int frames, const std::function<double(int)>& left, const std::function<double(int)>& right)
{
    std::vector<float> s(2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        s[2 * static_cast<std::size_t>(i)] = static_cast<float>(right(i));
        s[2 * static_cast<std::size_t>(i) + 1] = static_cast<float>(left(i));
    }
    return s;
}

struct Expected {
    double peakDb, rmsDb;
};

// Peak and RMS (full-scale sine 0 dB) of one element of the pairs, computed here.
Expected Measure(const std::vector<float>& s, int element)
{
    double peak = 0.0, sum = 0.0;
    const std::size_t frames = s.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = s[2 * i + static_cast<std::size_t>(element)];
        peak = std::max(peak, std::fabs(v));
        sum += v * v;
    }
    return {20.0 * std::log10(peak), 20.0 * std::log10(std::sqrt(2.0 * sum / static_cast<double>(frames)))};
}

TEST(LevelMeterTest, PeakAndRmsOfEachChannelAreTheSignals)
{
    const int frames = 18432;  // a 16384-point spectrum's block
    const struct {
        const char* what;
        std::function<double(int)> left, right;
        double leftRmsDb, rightRmsDb;  // by formula: sine 20·log10 A, square 20·log10(√2·A)
    } cases[] = {
        {"sines of 0.5 and 0.1", [](int i) { return 0.5 * std::sin(2 * kPi * 997.0 * i / 44100.0); },
         [](int i) { return 0.1 * std::sin(2 * kPi * 3001.0 * i / 44100.0 + 1.0); }, 20 * std::log10(0.5),
         20 * std::log10(0.1)},
        {"square of 0.25, silence", [](int i) { return (i / 50) % 2 ? 0.25 : -0.25; }, [](int) { return 0.0; },
         20 * std::log10(std::sqrt(2.0) * 0.25), kMeterFloorDb},
        // Whole periods in the block, so the formulas hold exactly.
        {"offset of 0.1 with a sine on it", [](int i) { return 0.1 + 0.3 * std::sin(2 * kPi * 40.0 * i / 18432.0); },
         [](int i) { return -0.7 * std::sin(2 * kPi * 20.0 * i / 18432.0); },
         20 * std::log10(std::sqrt(2.0 * (0.01 + 0.045))), 20 * std::log10(0.7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> s = Pairs(frames, c.left, c.right);
        LevelMeterEngine e;
        e.Feed(s.data(), static_cast<int32_t>(s.size()), 0, 1000);
        const MeterReading l = e.Reading(0, 1000), r = e.Reading(1, 1000);
        const Expected el = Measure(s, 1), er = Measure(s, 0);
        EXPECT_NEAR(l.peakDb, el.peakDb, 1e-6);
        EXPECT_NEAR(l.rmsDb, el.rmsDb, 1e-6);
        EXPECT_NEAR(l.rmsDb, c.leftRmsDb, 0.01);
        if (c.rightRmsDb == kMeterFloorDb) {
            EXPECT_EQ(r.peakDb, kMeterFloorDb);
            EXPECT_EQ(r.rmsDb, kMeterFloorDb);
        } else {
            EXPECT_NEAR(r.peakDb, er.peakDb, 1e-6);
            EXPECT_NEAR(r.rmsDb, er.rmsDb, 1e-6);
            EXPECT_NEAR(r.rmsDb, c.rightRmsDb, 0.01);
        }
        EXPECT_FALSE(l.clipped || r.clipped);
    }
    // Nothing fed, an empty or odd block, a NaN: no signal and no harm.
    LevelMeterEngine e;
    EXPECT_EQ(e.Reading(0, 0).peakDb, kMeterFloorDb);
    e.Feed(nullptr, 100, 0, 0);
    const float one[1] = {0.5f};
    e.Feed(one, 1, 0, 0);
    EXPECT_FALSE(e.EverFed());
    const float nan[4] = {std::nanf(""), 0.5f, 0.5f, 0.25f};
    e.Feed(nan, 4, 0, 0);
    EXPECT_TRUE(std::isfinite(e.Reading(1, 0).rmsDb));
    EXPECT_NEAR(e.Reading(0, 0).peakDb, 20 * std::log10(0.5), 1e-6);
}

TEST(LevelMeterTest, PeakHoldFallsBackAfterTwoSecondsAndTheClipMarkStaysUntilCleared)
{
    const std::vector<float> loud = Pairs(1000, [](int i) { return i == 10 ? 0.9 : 0.0; }, [](int) { return 0.01; });
    const std::vector<float> quiet = Pairs(1000, [](int i) { return i == 10 ? 0.1 : 0.0; }, [](int) { return 0.01; });
    LevelMeterEngine e;
    const uint32_t t0 = 0xFFFFF000u;  // the millisecond clock wraps in between
    e.Feed(loud.data(), 2000, 0, t0);
    e.Feed(quiet.data(), 2000, 0, t0 + 500);
    EXPECT_NEAR(e.Reading(0, t0 + 1999).holdDb, 20 * std::log10(0.9), 1e-5);
    EXPECT_NEAR(e.Reading(0, t0 + 1999).peakDb, 20 * std::log10(0.1), 1e-5);
    EXPECT_EQ(e.NextHoldChangeMs(), t0 + 2000);
    // Two seconds after the loud block the hold reads the peak again, also without a new block.
    EXPECT_NEAR(e.Reading(0, t0 + 2000).holdDb, 20 * std::log10(0.1), 1e-5);
    e.Feed(quiet.data(), 2000, 0, t0 + 2100);
    EXPECT_NEAR(e.Reading(0, t0 + 2100).holdDb, 20 * std::log10(0.1), 1e-5);
    EXPECT_EQ(e.NextHoldChangeMs(), 0u);
    // A louder peak takes the hold at once.
    e.Feed(loud.data(), 2000, 0, t0 + 2200);
    EXPECT_NEAR(e.Reading(0, t0 + 2200).holdDb, 20 * std::log10(0.9), 1e-5);

    // Overloads mark the channel at full scale only; the mark outlasts quiet blocks and the hold.
    const std::vector<float> clipped = Pairs(100, [](int) { return 0.2; }, [](int i) { return i == 5 ? -1.0 : 0.0; });
    e.Feed(clipped.data(), 200, 1, t0 + 3000);
    e.Feed(quiet.data(), 2000, 0, t0 + 9000);
    EXPECT_FALSE(e.Reading(0, t0 + 9000).clipped);
    EXPECT_TRUE(e.Reading(1, t0 + 9000).clipped);
    e.ClearClip();
    EXPECT_FALSE(e.Reading(1, t0 + 9000).clipped);
    // Full scale without an overload is no clip; overloads whose samples the DC compensation
    // moved below full scale on both channels mark both.
    const std::vector<float> full = Pairs(100, [](int) { return 0.999; }, [](int) { return 0.0; });
    e.Feed(full.data(), 200, 0, t0 + 9100);
    EXPECT_FALSE(e.Reading(0, t0 + 9100).clipped);
    const std::vector<float> moved = Pairs(100, [](int) { return 0.95; }, [](int) { return -0.96; });
    e.Feed(moved.data(), 200, 3, t0 + 9200);
    EXPECT_TRUE(e.Reading(0, t0 + 9200).clipped);
    EXPECT_TRUE(e.Reading(1, t0 + 9200).clipped);
}

TEST(LevelMetersWidgetTest, FiguresInBothUnitsAndAClickOnTheMarkClearsIt)
{
    TLevelMeters meters;
    meters.resize(399, meters.sizeHint().height());
    meters.show();
    const std::vector<float> s = Pairs(4410, [](int i) { return 0.5 * std::sin(2 * kPi * 1000.0 * i / 44100.0); },
                                       [](int i) { return i == 3 ? 1.0 : 0.0; });
    meters.TakeBlock(s.data(), static_cast<int32_t>(s.size()), 1);
    const Expected l = Measure(s, 1);
    EXPECT_EQ(meters.ChannelText(0), QStringLiteral("Pk %1  RMS %2 dBFS").arg(l.peakDb, 0, 'f', 1).arg(l.rmsDb, 0, 'f', 1));
    // dBV of a full scale of 497 mV: the RMS plus 20·log10(0.497).
    const double offset = 20.0 * std::log10(0.497);
    meters.SetUnit(QStringLiteral("dbV"), offset);
    EXPECT_TRUE(meters.ChannelText(0).endsWith(QStringLiteral("   %1 dbV").arg(l.rmsDb + offset, 0, 'f', 1)))
        << meters.ChannelText(0).toStdString();
    EXPECT_TRUE(meters.ChannelText(1).contains(QStringLiteral("Pk 0.0 ")));
    EXPECT_TRUE(meters.Engine().Reading(1, timeGetTime()).clipped);
    QTest::mouseClick(&meters, Qt::LeftButton, {}, meters.ClipRect(0).center() + QPoint(40, 0));
    EXPECT_TRUE(meters.Engine().Reading(1, timeGetTime()).clipped);
    QTest::mouseClick(&meters, Qt::LeftButton, {}, meters.ClipRect(1).center());
    EXPECT_FALSE(meters.Engine().Reading(1, timeGetTime()).clipped);
    // For a person to look at.
    QDir().mkpath(QStringLiteral(ZV_BINARY_DIR "/pictures"));
    meters.grab().save(QStringLiteral(ZV_BINARY_DIR "/pictures/level-meters.png"));
}

// Records the regions the strip paints.
class PaintSpy : public QObject {
public:
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(e)->region();
            ++paints;
        }
        return false;
    }
};

// The strip repaints only the parts of a row whose shown value changed, no more often than a
// display refreshes, and what it painted piece by piece is the picture a full paint gives.
TEST(LevelMetersWidgetTest, RepaintsOnlyWhatChangedAtMostAtTheDisplayRate)
{
    TLevelMeters meters;
    meters.resize(399, meters.sizeHint().height());
    meters.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meters));
    auto sine = [](double left, double right) {
        return Pairs(
            4410, [=](int i) { return left * std::sin(2 * kPi * 1000.0 * i / 44100.0); },
            [=](int i) { return right * std::sin(2 * kPi * 1000.0 * i / 44100.0); });
    };
    PaintSpy spy;
    meters.installEventFilter(&spy);
    const std::vector<float> a = sine(0.5, 0.25);
    meters.TakeBlock(a.data(), static_cast<int32_t>(a.size()), 0);
    QTest::qWait(60);
    EXPECT_GE(spy.paints, 1);

    // The same block again: nothing shown changes, nothing is painted.
    spy.painted = QRegion();
    spy.paints = 0;
    meters.TakeBlock(a.data(), static_cast<int32_t>(a.size()), 0);
    QTest::qWait(60);
    EXPECT_EQ(spy.paints, 0);

    // Only the left channel's level changes: the right row stays untouched.
    const std::vector<float> b = sine(0.1, 0.25);
    meters.TakeBlock(b.data(), static_cast<int32_t>(b.size()), 0);
    QTest::qWait(60);
    EXPECT_GE(spy.paints, 1);
    const QRect rightRow(0, meters.ClipRect(1).top(), meters.width(), meters.ClipRect(1).height());
    EXPECT_FALSE(spy.painted.intersects(rightRow));
    EXPECT_TRUE(spy.painted.intersects(meters.ClipRect(0).translated(60, 0)));  // the figures

    // Blocks in quick succession are shown together: at most one paint within 40 ms of the last
    // one, and then the last block's state.
    spy.paints = 0;
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < 6; ++k) {
        const std::vector<float> c = sine(0.05 + 0.1 * k, 0.02 + 0.1 * k);
        meters.TakeBlock(c.data(), static_cast<int32_t>(c.size()), k == 5 ? 1 : 0);
        QCoreApplication::processEvents();
    }
    if (clock.elapsed() < 40)
        EXPECT_LE(spy.paints, 1);
    QTest::qWait(60);
    EXPECT_GE(spy.paints, 1);
    // What the screen holds after the partial repaints is what a whole repaint draws.
    const QImage onScreen = meters.screen()->grabWindow(meters.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = meters.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(onScreen.size(), whole.size());
    EXPECT_TRUE(onScreen == whole);
    meters.removeEventFilter(&spy);
}

class MeterFeedTest : public AudioLayerTest {};

// While nothing records the feed asks for blocks of its own (a tenth of a second) after a quiet
// spell; a measurement's StartCapture during such a block drops it and records its own length.
TEST_F(MeterFeedTest, OwnCaptureWhileIdleStepsAsideForAMeasurement)
{
    Play(Sine(1000.0, 44100, 0.5, 100), 44100);
    int blocks = 0;
    int32_t lastCount = 0;
    std::vector<float> last;
    LevelMeterFeed feed([&](const float* s, int32_t n, int32_t) {
        ++blocks;
        lastCount = n;
        last.assign(s, s + n);
    });
    feed.SetEnabled(true);
    // Just after start-up or a measurement's block, nothing is asked for.
    feed.Tick(timeGetTime());
    EXPECT_EQ(feed.IdleBlocksAsked(), 0);
    feed.Tick(timeGetTime() + LevelMeterFeed::kQuietMs);
    EXPECT_EQ(feed.IdleBlocksAsked(), 1);
    ASSERT_TRUE(WaitFor([&] { return blocks == 1; }));
    EXPECT_EQ(lastCount, 2 * 4410);
    // The played sine's peak (0.5) on both channels, as the test computes it from the block.
    EXPECT_NEAR(Measure(last, 1).peakDb, 20 * std::log10(0.5), 0.01);

    // Off, the tap sees nothing and no block is asked for.
    feed.SetEnabled(false);
    Capture(1000);
    EXPECT_EQ(blocks, 1);
    feed.SetEnabled(true);

    // A measurement's block reaches the meters through the tap and is no idle block.
    const Block b = Capture(2048);
    EXPECT_EQ(b.count, 2 * 2048);
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(lastCount, 2 * 2048);
    feed.Tick(timeGetTime() + 1);
    EXPECT_EQ(feed.IdleBlocksAsked(), 1);

    // An idle block in flight, then a measurement asks: its handler gets its own length.
    feed.Tick(timeGetTime() + LevelMeterFeed::kQuietMs + 10);
    EXPECT_EQ(feed.IdleBlocksAsked(), 2);
    EXPECT_TRUE(CaptureInFlight());
    const Block measured = Capture(8192);
    EXPECT_TRUE(measured.fetched);
    EXPECT_EQ(measured.count, 2 * 8192);
    EXPECT_EQ(lastCount, 2 * 8192);
    // While a block records, the feed asks for nothing.
    StartCapture(4096, 0, [] {});
    feed.Tick(timeGetTime() + 100000);
    EXPECT_EQ(feed.IdleBlocksAsked(), 2);
}

}  // namespace
