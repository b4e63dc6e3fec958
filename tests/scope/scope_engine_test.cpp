// The acquisition loop: entering and leaving the tab, the rate and block choice per time base on
// the virtual card (with refused rates), traces in normal and X-Y mode, ground, the overload
// count, capture errors, Start/Stop, the time-base restart and one capture in flight.
#include "scope_fixture.h"

#include "scope/scope_tables.h"

#include <cmath>
#include <string>

namespace {

// Drives the oscilloscope engine first with blocks from the virtual sound card, then with blocks
// prepared sample by sample, and checks what reaches a recording display, panel and host. A
// finished block is drawn and asks for the next one, so a test fills the settings, enters the tab
// and pumps the event loop until enough blocks are counted. The settings are shared: tests write
// them, and the engine writes back the values it really uses. This factor turns a sample into
// volts: 497 * 0.0015 = 0.7455, so a sample of 1.0 at 0.1 V/div stands 7.455 divisions high.
constexpr float kGain = 497.0f * 0.0015f;

// ---- On the virtual card ----------------------------------------------------------------------

struct CardRateCase {
    const char* name;
    // An index into the time bases, not a time: 1 is X-Y, 2 is 50 µs/div, 6 is 1 ms/div.
    int32_t timeBase;
    const char* refused;  // RefuseRates of the card
    // What the engine must end up with after falling back from the refused rates, not what it asks
    // for first.
    int32_t rate, frames;
};

class ScopeRateOnTheCard : public ScopeTest, public ::testing::WithParamInterface<CardRateCase> {};

TEST_P(ScopeRateOnTheCard, TheTimeBaseChoosesRateAndBlockAndTheBlocksComeSo)
{
    const CardRateCase c = GetParam();
    CardKey("RefuseRates", c.refused);
    settings.TimeBaseIndex = c.timeBase;
    engine.ScopeTabEnter();
    // The rate and block size are settled while the loop runs, so the checks wait for finished
    // blocks instead of reading the settings right after entering.
    ASSERT_TRUE(RunBlocks(2));
    EXPECT_EQ(settings.ScopeRate, c.rate);
    EXPECT_EQ(settings.ScopeBlockFrames, c.frames);
    EXPECT_FLOAT_EQ(engine.SamplePeriod(), 1.0f / static_cast<float>(c.rate));
    EXPECT_EQ(panel.rate, c.rate);
    EXPECT_EQ(panel.timeBase, c.timeBase);
    EXPECT_EQ(audio.framesAsked.back(), c.frames);
    // The input device records at that rate from now on.
    int32_t in = 0, out = 0;
    GetRates(in, out);
    EXPECT_EQ(in, c.rate);
    // The display was set up for half the frames over ten divisions.
    ASSERT_FALSE(display.inits.empty());
    // One point per frame for half the block; the other half leaves room to start the trace at a
    // later trigger frame. 1024 frames give 512 points.
    EXPECT_EQ(display.inits.back().pointCount, c.frames / 2);
    EXPECT_FLOAT_EQ(display.inits.back().xMin, 0.0f);
    // At 1 ms/div the axis ends at 0.01 s, while 512 points at 44100 Hz last 0.0116 s, so the
    // trace reaches past the right edge.
    EXPECT_FLOAT_EQ(display.inits.back().xMax, static_cast<float>(10.0 * TimeBaseSeconds(c.timeBase)));
    // Every point of the block was stored, x advancing by one sample period.
    const auto& trace = display.traces.back();
    ASSERT_EQ(static_cast<int>(trace.size()), c.frames / 2);
    EXPECT_EQ(display.outside, 0);
    // In X-Y mode x comes from channel 2 and not from time, so this check leaves it out. Otherwise
    // the last of 512 points at 44100 Hz lies at 511 / 44100 = 0.01159 s.
    if (c.timeBase != 1)
        EXPECT_NEAR(trace.back().x, (c.frames / 2 - 1) / double(c.rate), 1e-6);
}

// The block size goes with the rate as well as the time base: 1 ms/div takes 1024 frames at 44100
// or 22050 Hz but 1300 at 11025 Hz, while 10 ms/div keeps 2448 frames even when it falls back to
// 8000 Hz. The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    TimeBases, ScopeRateOnTheCard,
    ::testing::Values(CardRateCase{"OneMillisecond", 6, "", 44100, 1024},
                      // A refused 44100 Hz at 1 ms/div keeps 22050 Hz and 1024 frames.
                      CardRateCase{"OneMillisecondWithout44100", 6, "44100", 22050, 1024},
                      CardRateCase{"OneMillisecondWithout44100And22050", 6, "44100,22050", 11025, 1300},
                      CardRateCase{"FiftyMicroseconds", 2, "", 44100, 1024},
                      CardRateCase{"TwoMilliseconds", 7, "", 22050, 1024},
                      CardRateCase{"FiveMilliseconds", 8, "", 11025, 1300},
                      // 2448 frames, 1224 points, 0.111 s per trace.
                      CardRateCase{"TenMilliseconds", 9, "", 11025, 2448},
                      CardRateCase{"TenMillisecondsWithout11025", 9, "11025", 8000, 2448},
                      CardRateCase{"TwentyMillisecondsFromTheFile", 10, "", 8000, 2448},
                      CardRateCase{"XY", 1, "", 44100, 1024}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScopeTest, XYRefusedKeepsThePreviousRateAndBlock)
{
    // The refusal hits twice: first at 50 µs/div, which falls back to 22050 Hz, then in X-Y mode,
    // which has no fallback of its own and stays at the rate already running.
    CardKey("RefuseRates", "44100");
    settings.TimeBaseIndex = 2;
    engine.ScopeTabEnter();
    ASSERT_TRUE(RunBlocks(1));
    ASSERT_EQ(settings.ScopeRate, 22050);
    engine.SpinButton3Click(false);  // 2 -> 1: X-Y
    ASSERT_EQ(settings.TimeBaseIndex, 1);
    // Two blocks, because the one in flight at the click may still belong to the old time base.
    ASSERT_TRUE(RunBlocks(2));
    EXPECT_EQ(panel.timeBase, 1);
    EXPECT_EQ(settings.ScopeRate, 22050);
    EXPECT_EQ(settings.ScopeBlockFrames, 1024);
    EXPECT_EQ(panel.rate, 22050);
    EXPECT_EQ(audio.framesAsked.back(), 1024);
    // X-Y spans 0 .. -10 on the display's x axis.
    EXPECT_FLOAT_EQ(display.inits.back().xMax, -10.0f);
}

TEST_F(ScopeTest, EnteringShowsPlacesAndStartsLeavingStopsHidesAndKeepsTheGeometry)
{
    settings.TimeBaseIndex = 6;
    engine.ScopeTabEnter();
    EXPECT_EQ(host.helpContext, 10);
    EXPECT_TRUE(display.shown);
    EXPECT_TRUE(host.locked);
    EXPECT_TRUE(engine.ScopeRunning());
    EXPECT_TRUE(panel.running);
    EXPECT_EQ(panel.settingsShown, 1);
    EXPECT_FLOAT_EQ(engine.ScopeGain(), kGain);
    // Unplaced and unsized: its top and its height, as wide as square divisions need at that
    // height ((330 - 30 title bar - 30 band) / 8 divisions * 10 + 8 borders), left of the main window.
    EXPECT_EQ(display.frame, QRect(400 - 345, 120, 345, 330));
    EXPECT_EQ(settings.ScopeWindowLeft, 400 - 345);
    ASSERT_TRUE(RunBlocks(3));

    // Changing the recorded frame directly means that the four settings checked below can only
    // come from the engine reading the window back on leaving.
    display.frame = QRect(10, 20, 300, 200);  // the user moved and sized it
    engine.ScopeTabLeave();
    EXPECT_FALSE(display.shown);
    EXPECT_FALSE(host.locked);
    EXPECT_FALSE(engine.ScopeRunning());
    EXPECT_FALSE(panel.running);
    EXPECT_EQ(settings.ScopeWindowLeft, 10);
    EXPECT_EQ(settings.ScopeWindowTop, 20);
    EXPECT_EQ(settings.ScopeWindowWidth, 300);
    EXPECT_EQ(settings.ScopeWindowHeight, 200);
    // The loop ends by itself: the block in flight is the last one.
    ASSERT_TRUE(WaitFor([this] { return audio.inFlight == 0; }));
    // Counted after the last block has landed; a request still under way in the event queue would
    // raise the count during the pumping that follows.
    const int captures = audio.captures;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(audio.captures, captures);
    // The input keeps the oscilloscope's rate after the tab is left.
    int32_t in = 0, out = 0;
    GetRates(in, out);
    EXPECT_EQ(in, 44100);
}

struct CardFailureCase {
    // The card setting that makes one step of the capture fail; the code beside it is what the
    // panel must show unchanged.
    const char* key;
    int code;
};

class ScopeCaptureFailure : public ScopeTest, public ::testing::WithParamInterface<CardFailureCase> {};

TEST_P(ScopeCaptureFailure, ShowsTheCodeStandsAndStartsAgainWithOnePress)
{
    const CardFailureCase c = GetParam();
    CardKey(c.key, std::to_string(c.code));
    engine.ScopeTabEnter();
    ASSERT_TRUE(WaitFor([this] { return panel.error != 0; }));
    EXPECT_EQ(panel.error, c.code);
    EXPECT_FALSE(engine.ScopeRunning());
    EXPECT_FALSE(panel.running);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The failed request itself is the one counted. A loop that asked again after an error would
    // fail over and over and push this number up.
    EXPECT_EQ(audio.framesAsked.size(), 1u) << "no block, no further request";
    EXPECT_EQ(display.repaints, 0);

    CardKey(c.key, "0");
    // The button toggles, so one press is enough only because the error has already cleared the
    // running state; otherwise this press would stop the loop and a second would be needed.
    engine.OsziStartStopClick();
    ASSERT_TRUE(RunBlocks(2));
    EXPECT_EQ(panel.error, 0);
    EXPECT_GT(panel.rate, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, ScopeCaptureFailure,
                         ::testing::Values(CardFailureCase{"FailOpen", 4}, CardFailureCase{"FailPrepare", 11},
                                           CardFailureCase{"FailAddBuffer", 5}, CardFailureCase{"FailStart", 6}),
                         [](const auto& info) { return std::string(info.param.key); });

TEST_F(ScopeTest, AfterASoundSystemResetOnePressStartsTheLoopAgain)
{
    engine.ScopeTabEnter();
    ASSERT_TRUE(RunBlocks(2));
    // As the "Reset Soundsystem" item does: the block in flight is dropped with the devices.
    engine.StopOrun();
    StopSoundSystem();
    ASSERT_EQ(StartSoundSystem(), 0);
    SelectInputDevice(static_cast<int>(VirtualCardInputId()));
    SelectOutputDevice(static_cast<int>(VirtualCardOutputId()));
    // The dropped block never completes, so nothing else would bring this count back down.
    audio.inFlight = 0;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    engine.OsziStartStopClick();
    // Passes only if stopping also made the engine forget the lost block. With a single capture
    // allowed in flight, a remembered one would hold back every new request.
    ASSERT_TRUE(RunBlocks(3)) << "the loop waits for a block that will never come";
    EXPECT_TRUE(engine.ScopeRunning());
}

TEST_F(ScopeTest, WithoutADisplayTheLoopStillRuns)
{
    // The engine fetches its display through a function that may return null, so it has to cope
    // with that at each use. Progress is read from the panel here, since no trace is recorded.
    shownDisplay = nullptr;
    engine.ScopeTabEnter();
    ASSERT_TRUE(WaitFor([this] { return panel.blocks >= 3; }));
    EXPECT_TRUE(engine.ScopeRunning());
}

TEST_F(ScopeTest, TheTriggeredSineStartsInsideTheWindowOnTheChosenEdgeAndChannel)
{
    // 1 kHz, -6 dB on both channels; at 200 mV/div the sine spans about 1.9 divisions.
    StartOutput([] {
        TGeneratorParams p = GeneratorParams();
        p.LevelL = p.LevelR = -6;
        p.PhaseL = p.PhaseR = 0;
        p.Waveform = 0;
        return p;
    }(), 1000.0f);
    settings.TimeBaseIndex = 6;
    // Index 11 is 200 mV/div: -6 dB is a factor of 0.501, and 0.501 * 0.7455 / 0.2 gives a peak of
    // about 1.87 divisions.
    settings.VoltsDivIndex1 = settings.VoltsDivIndex2 = 11;
    settings.Position1 = 4.0f;
    settings.Position2 = 2.0f;
    struct Edge {
        bool rising, onCh1;
        // The scroll position runs against the level: -50 sets the level to +0.5 divisions, 30
        // sets it to -0.3.
        int scroll;  // SCRtrig position
    };
    // The sine moves about 0.27 divisions per sample near its middle, more than the 0.1 division
    // window, so a single crossing can miss it. A period is 44.1 samples, which shifts the sampled
    // points by a tenth of a sample each time, and within a few periods one lands inside.
    for (const Edge e : {Edge{true, true, 0}, Edge{false, true, 0}, Edge{true, false, -50}, Edge{false, false, 30}}) {
        settings.TriggerRising = e.rising;
        settings.TriggerOnCh1 = e.onCh1;
        engine.SCRtrigScroll(e.scroll);
        const float level = -static_cast<float>(e.scroll) / 100.0f;
        ASSERT_FLOAT_EQ(engine.TriggerLevel(), level);
        // The tab is entered in the first round only; later rounds change the trigger under a
        // running loop, as a user would.
        if (!engine.TabActive())
            engine.ScopeTabEnter();
        ASSERT_TRUE(RunBlocks(2));  // the first may have been asked for before the change
        const auto& t = display.traces.back();
        // The trigger level counts from the channel's own position, so the position is taken off
        // before comparing.
        const float position = e.onCh1 ? settings.Position1 : settings.Position2;
        auto value = [&](std::size_t k) { return (e.onCh1 ? t[k].value1 : t[k].value2) - position; };
        const std::string what = std::string(e.rising ? "rising" : "falling") + (e.onCh1 ? " ch1" : " ch2");
        // A rising edge must start just above the level, at most 0.1 divisions, and go on
        // climbing. The falling edge is the mirror image: just below the level and sinking. The
        // second point tells the direction, which the first alone cannot.
        if (e.rising) {
            EXPECT_GT(value(0), level) << what;
            EXPECT_LT(value(0), level + 0.1f) << what;
            EXPECT_GT(value(1), value(0)) << what;
        } else {
            EXPECT_GT(value(0), level - 0.1f) << what;
            EXPECT_LT(value(0), level) << what;
            EXPECT_LT(value(1), value(0)) << what;
        }
        EXPECT_TRUE(t[0].triggerOnCh1 == e.onCh1);
    }
}

// ---- With prepared blocks ---------------------------------------------------------------------

class ScopeScriptedTest : public ::testing::Test {
protected:
    // The engine takes the host in its constructor, so the link back from the host's receiver to
    // the engine can be set only once both exist.
    void SetUp() override { host.receiver.engine = &engine; }
    void TearDown() override
    {
        // Leaving comes first, so that the block completed next does not ask for another. The
        // events are then drained while the engine is still alive, so no queued call reaches it
        // after the fixture is gone.
        engine.ScopeTabLeave();
        audio.Complete();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    template <typename Done>
    static bool WaitFor(Done done, int limitMs = 5000)
    {
        // Completions and requests travel through the event loop, so waiting has to pump it; a
        // plain sleep would stall the engine. The condition is tested many times and must not
        // change anything. The last test after the loop still counts a success that came in the
        // final slice.
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    bool RunBlocks(int count)
    {
        // Counts from the blocks already shown: after 4 blocks, asking for 2 waits for 6. More may
        // have arrived by the time it returns.
        const int target = panel.blocks + count;
        return WaitFor([this, target] { return panel.blocks >= target; });
    }
    // A block of frames pairs: channel 1 (the first element) from f1, channel 2 from f2.
    template <typename F1, typename F2>
    static ScriptedScopeAudio::Block MakeBlock(int frames, F1 f1, F2 f2, int overloads = 0)
    {
        ScriptedScopeAudio::Block b;
        // The channels alternate, so frame j fills elements 2j and 2j + 1, and 1024 frames make
        // the S = 2048 samples that the tests below reckon with.
        for (int i = 0; i < frames; ++i) {
            b.samples.push_back(f1(i));
            b.samples.push_back(f2(i));
        }
        b.overloads = overloads;
        return b;
    }

    TScopeSettings settings;
    float fullScaleMv = 497.0f;
    RecordingScopeDisplay display;
    RecordingScopePanel panel;
    RecordingScopeHost host;
    ScriptedScopeAudio audio;
    // Declared last because it is built from the members above it; it is also destroyed first,
    // while they still exist. The function hands over the display at each call instead of fixing
    // it here.
    ScopeEngine engine{settings, fullScaleMv, audio, panel, host, [this] { return &display; }};
};

TEST_F(ScopeScriptedTest, NormalModeTracesFromTheTriggerFrameAndXYFromFrameZero)
{
    settings.TimeBaseIndex = 6;  // 44100 Hz, 1024 frames
    settings.VoltsDivIndex1 = 10;  // 0.1 V/div
    settings.VoltsDivIndex2 = 12;  // 0.5 V/div
    settings.Position1 = 4.0f;
    settings.Position2 = 1.5f;
    // Channel 1 rises through the window at frame 300 only; channel 2 is a ramp.
    const int trig = 300;
    // Chosen backwards from the screen: 0.05 / 7.455 = 0.0067 as a sample is drawn 0.05 divisions
    // above the trigger level, in the middle of the 0.1 division window.
    const float inWindow = 0.05f / (kGain / 0.1f);
    // The neighbours lie at -0.37 and +0.37 divisions, both outside the window, so no frame but
    // 300 can trigger.
    auto ch1 = [&](int i) { return i < trig ? -0.05f : (i == trig ? inWindow : 0.05f); };
    // A ramp has a different value at every frame, so channel 2 reveals which frame a point came
    // from: frame 300 gives 0.1465 * 0.7455 / 0.5 + 1.5 = 1.718.
    auto ch2 = [](int i) { return static_cast<float>(i) / 2048.0f; };
    audio.blocks.push_back(MakeBlock(1024, ch1, ch2));
    engine.ScopeTabEnter();
    ASSERT_TRUE(RunBlocks(1));
    const auto t = display.traces.at(0);
    ASSERT_EQ(t.size(), 512u);
    for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{511}}) {
        // The last point comes from frame 300 + 511 = 811, still inside the block of 1024.
        const int j = trig + static_cast<int>(k);
        EXPECT_NEAR(t[k].value1, ch1(j) * kGain / 0.1f + 4.0f, 1e-5) << k;
        EXPECT_NEAR(t[k].value2, ch2(j) * kGain / 0.5f + 1.5f, 1e-5) << k;
        EXPECT_NEAR(t[k].x, double(k) / 44100.0, 1e-9) << k;
        EXPECT_FLOAT_EQ(t[k].voltsDiv1, 0.1f);
        EXPECT_FLOAT_EQ(t[k].voltsDiv2, 0.5f);
        EXPECT_FLOAT_EQ(t[k].position1, 4.0f);
        EXPECT_FLOAT_EQ(t[k].position2, 1.5f);
    }

    // X-Y: channel 2 drives x = -(y2 + 1), value2 is 0, the trace starts at frame 0. The loop is
    // stopped first, so that the time-base clicks restart it with the prepared block.
    engine.OsziStartStopClick();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(audio.inFlight, 0);
    audio.blocks.push_back(MakeBlock(1024, ch1, ch2));
    // The loop stands still, so the next trace recorded will be the one of the block just
    // prepared.
    const std::size_t drawn = display.traces.size();
    // Five clicks go from 6 down to 1. No events are processed between them, so whatever the first
    // click posts is handled with X-Y already chosen.
    for (int i = 0; i < 5; ++i)
        engine.SpinButton3Click(false);
    ASSERT_EQ(settings.TimeBaseIndex, 1);
    ASSERT_TRUE(RunBlocks(1));
    const auto xy = display.traces.at(drawn);
    ASSERT_EQ(xy.size(), 512u);
    for (std::size_t k : {std::size_t{0}, std::size_t{7}, std::size_t{511}}) {
        const int j = static_cast<int>(k);
        EXPECT_NEAR(xy[k].value1, ch1(j) * kGain / 0.1f + 4.0f, 1e-5) << k;
        EXPECT_FLOAT_EQ(xy[k].value2, 0.0f);
        // At frame 0 channel 2 is 0, so x = -(0 + 1.5 + 1) = -2.5; the axis runs from 0 to -10,
        // which is why x is negative.
        EXPECT_NEAR(xy[k].x, -(ch2(j) * kGain / 0.5f + 1.5f + 1.0f), 1e-5) << k;
    }
}

TEST_F(ScopeScriptedTest, WithoutATriggerTheTraceStartsAtFrameSOver4Minus1)
{
    settings.TimeBaseIndex = 6;
    // The samples climb by 1.0 per frame: frame 0 sits exactly on the level, which does not count
    // as above it, and frame 1 is already 7.455 divisions up, so none falls into the window.
    audio.blocks.push_back(MakeBlock(1024, [](int i) { return static_cast<float>(i); }, [](int) { return 0.0f; }));
    engine.ScopeTabEnter();
    ASSERT_TRUE(RunBlocks(1));
    // S = 2048 samples: frame 511.
    EXPECT_NEAR(display.traces.at(0).at(0).value1, 511.0f * kGain / 0.1f, 1e-2);
}

TEST_F(ScopeScriptedTest, GroundDrawsAFlatLineAtThePosition)
{
    settings.Ground1 = true;
    settings.Position1 = 6.5f;
    settings.Position2 = 2.0f;
    auto sine = [](int i) { return 0.3f * std::sin(0.1f * static_cast<float>(i)); };
    // Both channels carry the same sine, so a flat channel 1 can only be the work of the ground
    // switch.
    audio.blocks.push_back(MakeBlock(1024, sine, sine));
    engine.ScopeTabEnter();
    ASSERT_TRUE(RunBlocks(1));
    bool channel2Moves = false;
    for (const auto& p : display.traces.at(0)) {
        EXPECT_FLOAT_EQ(p.value1, 6.5f);
        channel2Moves = channel2Moves || std::fabs(p.value2 - 2.0f) > 0.5f;
    }
    EXPECT_TRUE(channel2Moves) << "only the grounded channel is flat";
}

TEST_F(ScopeScriptedTest, TheOverloadCountFollowsEachBlock)
{
    auto zero = [](int) { return 0.0f; };
    audio.blocks.push_back(MakeBlock(1024, zero, zero, 3));
    audio.blocks.push_back(MakeBlock(1024, zero, zero, 0));
    engine.ScopeTabEnter();
    ASSERT_TRUE(RunBlocks(2));
    ASSERT_GE(panel.overloadHistory.size(), 2u);
    // One entry per block in the order prepared: 3, then 0. A count that added up over the blocks
    // would still show 3 in the second.
    EXPECT_EQ(panel.overloadHistory[0], 3);
    EXPECT_EQ(panel.overloadHistory[1], 0) << "a clean block clears the count";
}

TEST_F(ScopeScriptedTest, ShortBlocksAreDrawnWithoutReadingPastThem)
{
    // A block cut short by the layer: 3 frames give S = 6, one point from frame 0.
    audio.blocks.push_back(MakeBlock(3, [](int i) { return 0.1f * i; }, [](int) { return 0.0f; }));
    engine.ScopeTabEnter();
    ASSERT_TRUE(RunBlocks(1));
    // With S = 6, the start without a trigger is 6 / 4 - 1 = 0 in whole numbers, and 6 / 4 = 1
    // point is stored. Frame 0 holds 0, so that point lies on the position itself.
    EXPECT_FLOAT_EQ(display.traces.at(0).at(0).value1, settings.Position1);
    // Frame 1 would be drawn 0.1 * 7.455 = 0.75 divisions up, so a zero here shows that it was not
    // used.
    EXPECT_FLOAT_EQ(display.traces.at(0).at(1).value1, 0.0f) << "beyond S/4 points nothing is stored";
}

TEST_F(ScopeScriptedTest, WithoutAnInputDeviceNoBlockIsAskedFor)
{
    audio.usable = false;
    engine.ScopeTabEnter();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Not even a request is posted, so the loop does not spin while there is nothing to record
    // from.
    EXPECT_EQ(host.posts, 0);
    EXPECT_TRUE(audio.framesAsked.empty());
}

TEST_F(ScopeScriptedTest, StoredIndicesOutsideTheTablesAreBroughtIntoThem)
{
    // Each value lies outside what the engine can use, as a damaged settings file might leave it.
    // The indices must be pulled to the nearest end: 40 to 17, 0 to 1 and 99 to 14.
    settings.TimeBaseIndex = 40;
    settings.VoltsDivIndex1 = 0;
    settings.VoltsDivIndex2 = 99;
    settings.ScopeBlockFrames = 1 << 30;
    settings.ScopeRate = 0;
    engine.ScopeTabEnter();
    EXPECT_EQ(settings.TimeBaseIndex, 17);
    EXPECT_EQ(settings.VoltsDivIndex1, 1);
    EXPECT_EQ(settings.VoltsDivIndex2, 14);
    ASSERT_FALSE(display.inits.empty());
    // The first setup of the display happens before a block has corrected the stored size. Taken
    // as it stands, 2^30 frames would ask for 2^29 points.
    EXPECT_LE(display.inits.front().pointCount, 16384);
    ASSERT_TRUE(RunBlocks(1));
    // The stored rate of 0 is replaced before the first block is shown; a sample period worked out
    // from it would be a division by zero.
    EXPECT_EQ(settings.ScopeRate, 8000);
    EXPECT_EQ(panel.rate, 8000);
}

struct PlacementCase {
    const char* name;
    QRect main;
    // -1 stands for a value that was never stored, and each of the four is judged by itself: a
    // stored width of 260 is used even when the position and height are missing.
    int32_t left, top, width, height;  // stored
    QRect scope;                       // where the window goes
    int mainLeft;                      // the main window's left edge afterwards
};

class ScopePlacement : public ScopeScriptedTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(ScopePlacement, TheWindowStandsLeftOfTheMainWindow)
{
    const PlacementCase c = GetParam();
    host.mainFrame = c.main;
    settings.ScopeWindowLeft = c.left;
    settings.ScopeWindowTop = c.top;
    settings.ScopeWindowWidth = c.width;
    settings.ScopeWindowHeight = c.height;
    engine.ScopeTabEnter();
    // Unplaced, the window ends where the main window begins: 400 - 260 = 140. With the main
    // window at 100 there is no room, so the scope goes to 1 and the main window moves to 1 + 260
    // = 261. Unsized at height 200, the square divisions would need (200 - 60) / 8 * 10 + 8 = 183,
    // which the lower limit raises to 260.
    EXPECT_EQ(display.frame, c.scope);
    EXPECT_EQ(host.mainFrame.left(), c.mainLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScopePlacement,
    ::testing::Values(PlacementCase{"Unplaced", QRect(400, 120, 407, 330), -1, -1, 260, -1, QRect(140, 120, 260, 330), 400},
                      PlacementCase{"NoRoomMovesTheMainWindow", QRect(100, 50, 407, 330), -1, -1, 260, -1,
                                    QRect(1, 50, 260, 330), 261},
                      PlacementCase{"Stored", QRect(400, 120, 407, 330), 30, 40, 200, 150, QRect(30, 40, 200, 150), 400},
                      // A width of 0 from the file would give an invisible window.
                      PlacementCase{"ZeroWidthTakesTheDefault", QRect(400, 120, 407, 330), -1, -1, 0, -1,
                                    QRect(55, 120, 345, 330), 400},
                      // A small window is no narrower than 260.
                      PlacementCase{"UnsizedLowWindowKeeps260", QRect(400, 120, 407, 200), -1, -1, -1, -1,
                                    QRect(140, 120, 260, 200), 400}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScopeScriptedTest, ACaptureErrorShowsTheCodeStopsAndOnePressTriesAgain)
{
    // Every capture now fails with this code until it is set back to 0; the number only has to
    // arrive at the panel unchanged.
    audio.failCode = 4;
    engine.ScopeTabEnter();
    ASSERT_TRUE(WaitFor([this] { return panel.error == 4; }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(audio.framesAsked.size(), 1u) << "no block comes, so none is asked for again";
    // The loop stands, and says so: one press starts it again.
    EXPECT_FALSE(engine.ScopeRunning());
    EXPECT_FALSE(panel.running);
    audio.failCode = 0;
    engine.OsziStartStopClick();
    ASSERT_TRUE(RunBlocks(2));
    EXPECT_TRUE(engine.ScopeRunning());
    EXPECT_EQ(panel.error, 0) << "the rate caption is back";
    EXPECT_EQ(panel.rate, 44100);
}

TEST_F(ScopeScriptedTest, StopDrawsTheBlockInFlightThenTheLoopEnds)
{
    // Blocks now stay in flight until Complete() is called, which lets the test press the button
    // at an exact moment within a capture.
    audio.manualCompletion = true;
    engine.ScopeTabEnter();
    ASSERT_TRUE(WaitFor([this] { return audio.inFlight == 1; }));
    audio.Complete();
    // The second request follows from drawing the first block, so this wait also proves that the
    // chain is alive before it is stopped.
    ASSERT_TRUE(WaitFor([this] { return audio.inFlight == 1; }));
    ASSERT_EQ(display.repaints, 1);
    engine.OsziStartStopClick();
    EXPECT_FALSE(panel.running);
    audio.Complete();
    // Gives a wrongly posted request the chance to show up before the counts are checked.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(display.repaints, 2) << "the block in flight is still drawn";
    EXPECT_EQ(audio.framesAsked.size(), 2u) << "and asks for no further one";

    engine.OsziStartStopClick();
    EXPECT_TRUE(panel.running);
    ASSERT_TRUE(WaitFor([this] { return audio.inFlight == 1; }));
    EXPECT_EQ(audio.framesAsked.size(), 3u);
}

TEST_F(ScopeScriptedTest, StopAndStartWhileABlockIsInFlightKeepOneCaptureAndOneChain)
{
    audio.manualCompletion = true;
    engine.ScopeTabEnter();
    ASSERT_TRUE(WaitFor([this] { return audio.inFlight == 1; }));
    // Stop and start again (the button, then the calibration's calls) while the block records:
    // no second capture starts beside it, and the block asks for the next one.
    engine.OsziStartStopClick();
    engine.OsziStartStopClick();
    engine.StopOrun();
    // The loop is running again while the first block still records. Starting must leave that
    // block to carry on the chain; a request of its own would create a second chain beside it.
    engine.StartOrun();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(audio.captures, 1);
    // From then on every block asks for exactly one further block.
    for (int block = 0; block < 4; ++block) {
        const int posts = host.posts;
        audio.Complete();
        ASSERT_TRUE(WaitFor([this] { return audio.inFlight == 1; })) << block;
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // Two chains would post twice per completed block. Pumping after the new capture has begun
        // lets a late second request be counted too.
        EXPECT_EQ(host.posts - posts, 1) << block;
    }
    EXPECT_EQ(audio.maxInFlight, 1);
    // The first capture plus one for each of the four completed blocks; the fifth is still in
    // flight, so only four have been drawn.
    EXPECT_EQ(audio.captures, 5);
    EXPECT_EQ(display.repaints, 4);
    EXPECT_TRUE(engine.ScopeRunning());
}

TEST_F(ScopeScriptedTest, ATimeBaseClickRestartsAStoppedLoopWithTheNewTimeBase)
{
    settings.TimeBaseIndex = 6;
    engine.ScopeTabEnter();
    ASSERT_TRUE(RunBlocks(1));
    engine.OsziStartStopClick();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(audio.inFlight, 0);
    // A click on the time base also starts a loop that the user had stopped, so the new setting is
    // seen at once without pressing Start.
    engine.SpinButton3Click(true);  // 2 ms/div
    EXPECT_TRUE(engine.ScopeRunning());
    EXPECT_TRUE(panel.running);
    ASSERT_TRUE(RunBlocks(1));
    EXPECT_EQ(panel.timeBase, 7);
    EXPECT_EQ(settings.ScopeRate, 22050);
    EXPECT_EQ(engine.LastTimeBase(), 7);
}

TEST_F(ScopeScriptedTest, SpinButtonsStayInsideTheirRanges)
{
    settings.TimeBaseIndex = 8;
    for (int i = 0; i < 3; ++i)
        engine.SpinButton3Click(true);
    EXPECT_EQ(settings.TimeBaseIndex, 9) << "the spin button reaches 9 at most";
    // An index above 9 can come from the settings file. Clicking up must not pull it down to 9,
    // while clicking down still walks it back one step at a time.
    settings.TimeBaseIndex = 12;  // from the file
    engine.SpinButton3Click(true);
    EXPECT_EQ(settings.TimeBaseIndex, 12);
    engine.SpinButton3Click(false);
    EXPECT_EQ(settings.TimeBaseIndex, 11);
    settings.TimeBaseIndex = 2;
    engine.SpinButton3Click(false);
    engine.SpinButton3Click(false);
    EXPECT_EQ(settings.TimeBaseIndex, 1);

    // The buttons are numbered crosswise: SpinButton2 changes channel 1 and SpinButton1 changes
    // channel 2. Both stop at the ends of the range 1 to 14.
    settings.VoltsDivIndex1 = 13;
    engine.SpinButton2Click(true);
    engine.SpinButton2Click(true);
    EXPECT_EQ(settings.VoltsDivIndex1, 14);
    EXPECT_EQ(panel.div1, 14);
    settings.VoltsDivIndex2 = 2;
    engine.SpinButton1Click(false);
    engine.SpinButton1Click(false);
    EXPECT_EQ(settings.VoltsDivIndex2, 1);
    EXPECT_EQ(panel.div2, 1);
}

TEST_F(ScopeScriptedTest, StartOrunStartsOnlyOnTheActiveTab)
{
    // Called before the tab is entered, as other parts of the program may do, this must neither
    // mark the loop as running nor post a request.
    engine.StartOrun();
    EXPECT_FALSE(engine.ScopeRunning());
    EXPECT_EQ(host.posts, 0);
    engine.ScopeTabEnter();
    engine.StopOrun();
    EXPECT_FALSE(engine.ScopeRunning());
    // On the active tab the same call takes up the loop again after StopOrun, without entering the
    // tab a second time.
    engine.StartOrun();
    EXPECT_TRUE(engine.ScopeRunning());
    ASSERT_TRUE(RunBlocks(2));
}

}  // namespace
