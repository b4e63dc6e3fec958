// The log sweep behind the device test's response on the virtual card: its grid, its progress,
// and a failing device or a cancel ending the measurement with the reason while the audio layer
// stays usable for the next block.
#include "device_test/response_source.h"

#include "../audio/audio_fixture.h"

#include <cmath>

namespace {

class LogSweepSource : public AudioLayerTest {
protected:
    // The right path without its band-pass: both inputs pass the sweep unchanged.
    std::vector<std::pair<std::string, std::string>> CardSettings() override
    {
        return {{"LowCut", "0"}, {"HighCut", "0"}};
    }
    void SetUp() override
    {
        AudioLayerTest::SetUp();
        SetRates(48000, 48000);
        SetBits(24, 24);
    }
    // The layer after a measurement: the next block arrives.
    void ExpectNextBlock()
    {
        const Block b = Capture(4096);
        EXPECT_TRUE(b.fetched);
    }
};

}  // namespace

TEST_F(LogSweepSource, ReadsBothInputsOnALogGridAtLeastAsDenseAsAskedWithRisingProgress)
{
    const struct {
        int pointsPerOctave, asked;
        double from, to;
        std::size_t count;  // ceil(octaves · density) + 1
    } cases[] = {
        {24, 16, 20.0, 20000.0, 241},    // the source's density
        {24, 500, 20.0, 20000.0, 510},   // the request's, when denser (51 per octave)
        {6, 2, 100.0, 12800.0, 43},      // seven octaves at six
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.count);
        LogSweepResponse source(k.pointsPerOctave);
        ResponseRequest r;
        r.fromHz = k.from;
        r.toHz = k.to;
        r.points = k.asked;
        r.levelDb = -6.0;
        r.sweepSeconds = 1.0;  // the quick run's (at 0.5 s the window cuts the sweep edge's ringing: 0.03 dB)
        int last = -1, calls = 0;
        bool backwards = false;
        r.progress = [&](int done, int total) {
            EXPECT_EQ(total, 100);
            backwards = backwards || done < last;
            last = done;
            ++calls;
        };
        std::vector<ResponsePoint> points;
        QString error;
        ASSERT_TRUE(source.Measure(r, points, error)) << error.toStdString();
        ASSERT_EQ(points.size(), k.count);
        EXPECT_NEAR(points.front().frequency, k.from, 1e-9);
        EXPECT_NEAR(points.back().frequency, k.to, 1e-9);
        const double step = std::pow(k.to / k.from, 1.0 / double(k.count - 1));
        for (std::size_t i = 1; i < points.size(); ++i)
            EXPECT_NEAR(points[i].frequency / points[i - 1].frequency, step, 1e-9);
        // The quiet card passes the sweep unchanged: both inputs at the level played.
        for (const ResponsePoint& p : points) {
            EXPECT_NEAR(p.left, -6.0, 0.01) << p.frequency;
            EXPECT_NEAR(p.right, -6.0, 0.01) << p.frequency;
        }
        EXPECT_FALSE(backwards);
        EXPECT_EQ(last, 100);
        EXPECT_GE(calls, 2);
    }
}

TEST_F(LogSweepSource, AFailingDeviceOrACancelEndsTheMeasurementWithItsReason)
{
    const struct {
        const char* name;
        const char* key;  // a failure key of the card, or none
        int cancelAfter;  // progress calls before the cancel; -1 none, 0 at once
    } cases[] = {
        {"output does not open", "FailOutOpen", -1},
        {"input does not start", "FailStart", -1},
        {"cancelled before", nullptr, 0},
        {"cancelled while recording", nullptr, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.key)
            CardKey(k.key, "4");
        LogSweepResponse source;
        ResponseRequest r;
        r.sweepSeconds = 2.0;
        int calls = 0;
        r.progress = [&](int, int) { ++calls; };
        r.cancelled = [&] { return k.cancelAfter >= 0 && calls >= k.cancelAfter; };
        std::vector<ResponsePoint> points{{1.0, 0.0, 0.0}};
        QString error;
        EXPECT_FALSE(source.Measure(r, points, error));
        EXPECT_TRUE(points.empty());
        EXPECT_FALSE(error.isEmpty());
        if (!k.key)
            EXPECT_EQ(error, QStringLiteral("cancelled"));
        else
            EXPECT_NE(error, QStringLiteral("cancelled"));
        if (k.key)
            CardKey(k.key, "0");
        ExpectNextBlock();
    }
}
