// The capture cycle on the virtual card: levels through the card's model, conversion rules on
// real blocks, the user value, two starts in a row, and every injected failure.
#include "audio_fixture.h"

#include "platform/messages.h"
#include "platform/virtual_card.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The audio tests run on the virtual card alone, whatever sound devices the machine has.
class VirtualCardOnly : public ::testing::Environment {
public:
    void SetUp() override { UseOnlyVirtualCard(true); }
};
const auto* const virtualCardOnly = ::testing::AddGlobalTestEnvironment(new VirtualCardOnly);

double Db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

using CaptureTest = AudioLayerTest;

TEST_F(CaptureTest, PlayedSineArrivesAtItsLevelLeftAndThroughTheModelRight)
{
    const uint32_t rate = 44100;
    const double amplitude = 0.5;
    Play(Sine(1000.0, rate, amplitude, 30), rate);
    SetRates(static_cast<int32_t>(rate), 0);
    SetBits(16, 0);
    const Block b = Capture(8192);
    ASSERT_TRUE(b.fetched);
    ASSERT_EQ(b.count, 2 * 8192);
    EXPECT_EQ(b.overloads, 0);
    const double expected = amplitude / std::sqrt(2.0);
    // Pairs are exchanged: the second element is the device's left channel.
    EXPECT_NEAR(Db(Rms(b.samples, 1) / expected), 0.0, 0.01);
    const VirtualCardModel model(ReadVirtualCardSettings(config_), static_cast<int32_t>(rate));
    EXPECT_NEAR(Db(Rms(b.samples, 0) / (expected * model.Magnitude(1000.0))), 0.0, 0.05);
}

TEST_F(CaptureTest, ModelGainShowsOnTheRightOnly)
{
    CardKey("Gain", "-6.0");
    const uint32_t rate = 48000;
    Play(Sine(1000.0, rate, 0.5, 20), rate);
    SetRates(static_cast<int32_t>(rate), 0);
    const Block b = Capture(4096);
    ASSERT_TRUE(b.fetched);
    EXPECT_NEAR(Db(Rms(b.samples, 0) / Rms(b.samples, 1)), -6.0, 0.1);
}

TEST_F(CaptureTest, SwapFlagKeepsTheDeviceOrder)
{
    // A sine on the left only: with the flag clear the right (silent) channel comes first.
    const uint32_t rate = 44100;
    Play(Sine(1000.0, rate, 0.5, 30, false), rate);
    SetRates(static_cast<int32_t>(rate), 0);
    Block b = Capture(4410);
    ASSERT_TRUE(b.fetched);
    EXPECT_LT(Rms(b.samples, 0), 0.001);
    EXPECT_GT(Rms(b.samples, 1), 0.3);
    SetSwap(true, false);
    b = Capture(4410);
    ASSERT_TRUE(b.fetched);
    EXPECT_GT(Rms(b.samples, 0), 0.3);
    EXPECT_LT(Rms(b.samples, 1), 0.001);
}

class OverloadOnTheCard : public AudioLayerTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(OverloadOnTheCard, ClippedChannelCountsEveryClippedSample)
{
    // A square of +-0.5 on both channels; the right path (no band-pass, +12 dB) drives it to
    // +-2 and the card clips it, so every right sample sits at an end of the range at any depth
    // and no left sample does.
    CardKey("LowCut", "0");
    CardKey("HighCut", "0");
    CardKey("Gain", "12.0");
    const uint32_t rate = 44100;
    std::vector<int16_t> square(2 * 100);
    for (int i = 0; i < 100; ++i)
        square[2 * static_cast<std::size_t>(i)] = square[2 * static_cast<std::size_t>(i) + 1] =
            i < 50 ? 16384 : -16384;
    Play(square, rate);
    SetRates(static_cast<int32_t>(rate), 0);
    SetBits(GetParam(), 0);
    const Block b = Capture(1000);
    ASSERT_TRUE(b.fetched);
    EXPECT_EQ(b.count, 2000);
    EXPECT_EQ(b.overloads, 1000);
    EXPECT_NEAR(Rms(b.samples, 1), 0.5, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Depths, OverloadOnTheCard, ::testing::Values(8, 16, 24));

TEST_F(CaptureTest, AutomaticOffsetRemovesAPlayedDcLevel)
{
    // A constant on the left arrives unchanged (the right path's high-pass removes it there).
    const uint32_t rate = 44100;
    std::vector<int16_t> dc(2 * 64);
    for (std::size_t i = 0; i < dc.size(); i += 2)
        dc[i] = 3277;  // about 0.1 full scale
    Play(dc, rate);
    SetRates(static_cast<int32_t>(rate), 0);
    Block b = Capture(2048);
    ASSERT_TRUE(b.fetched);
    EXPECT_NEAR(Mean(b.samples, 1), 3277.0 / 32768.0, 1e-4);
    SetDcLeft(0.05f);  // manual offsets apply while automatic mode is off
    b = Capture(2048);
    EXPECT_NEAR(Mean(b.samples, 1), 3277.0 / 32768.0 + 0.05, 1e-4);
    SetDcAuto(true);
    b = Capture(2048);
    ASSERT_TRUE(b.fetched);
    EXPECT_NEAR(Mean(b.samples, 1), 0.0, 1e-5);
    EXPECT_NEAR(Mean(b.samples, 0), 0.0, 1e-5);
}

TEST_F(CaptureTest, UserValueComesBackUnchanged)
{
    for (int32_t value : {0, 1, 44100, -7, 2147483647}) {
        const Block b = Capture(256, value);
        ASSERT_TRUE(b.fetched);
        EXPECT_EQ(b.userValue, value);
    }
}

TEST_F(CaptureTest, TwoStartsInARowRecordOneBlockForTheSecondHandler)
{
    int first = 0, second = 0;
    int32_t count = 0, overloads = 0, user = 0;
    EXPECT_EQ(StartCapture(512, 11, [&] { ++first; }), 0);
    EXPECT_EQ(StartCapture(512, 22, [&] {
                  ++second;
                  FetchBlock(count, overloads, user);
              }),
              0);
    ASSERT_TRUE(WaitFor([&] { return second > 0; }));
    // Give a stray second block every chance to arrive.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(count, 1024);
    EXPECT_EQ(user, 11);  // the block is the first request's
    // The device is closed again: the next block records normally.
    EXPECT_TRUE(Capture(256).fetched);
}

TEST_F(CaptureTest, BlockCountFollowsTheDepth)
{
    struct Case {
        int32_t bits;
        int32_t frames;
    } cases[] = {{8, 1000}, {16, 1000}, {24, 1000}, {16, 32768}};
    for (const Case& c : cases) {
        SetBits(c.bits, 0);
        const Block b = Capture(c.frames);
        ASSERT_TRUE(b.fetched) << c.bits;
        EXPECT_EQ(b.count, 2 * c.frames) << c.bits;
    }
}

TEST_F(CaptureTest, RequestBeyondTheBlockIsCutToWhatItHolds)
{
    // 40000 stereo frames would need 80000 floats; the block holds 65536.
    const Block b = Capture(40000);
    ASSERT_TRUE(b.fetched);
    EXPECT_EQ(b.count, 65536);
}

TEST_F(CaptureTest, TwentyFourBitRequestBeyondTheBufferIsCutAndRecordedToItsEnd)
{
    // 40000 frames of 8 bytes would need 320000 bytes; the capture buffer holds 262144, which is
    // 32768 frames, as many as the block holds. The cut block is recorded up to its last frame.
    const uint32_t rate = 48000;
    const double amplitude = 0.5;
    Play(Sine(1000.0, rate, amplitude, 30), rate);
    SetRates(static_cast<int32_t>(rate), 0);
    SetBits(24, 0);
    const Block b = Capture(40000);
    ASSERT_TRUE(b.fetched);
    ASSERT_EQ(b.count, 65536);
    const std::vector<float> tail(b.samples.end() - 2 * 4800, b.samples.end());
    EXPECT_NEAR(Rms(tail, 1), amplitude / std::sqrt(2.0), 0.01);
}

TEST_F(CaptureTest, CompletionStillQueuedAtTheStopReachesNoLaterHandler)
{
    int first = 0;
    ASSERT_EQ(StartCapture(256, 0, [&] { ++first; }), 0);
    // The fast card finishes the block and posts its completion while nothing is dispatched.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    StopSoundSystem();
    ASSERT_EQ(StartSoundSystem(), 0);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(first, 0);
    const Block b = Capture(256);
    EXPECT_TRUE(b.fetched);
    EXPECT_EQ(b.count, 512);
    EXPECT_EQ(first, 0);
}

TEST_F(CaptureTest, StrayCompletionMessagesCallNoHandler)
{
    bool called = false;
    int32_t c = 0, o = 0, u = 0;
    // Nothing in flight: a completion with any header is not a block.
    StartCapture(256, 0, [&] { called = true; });
    ASSERT_TRUE(WaitFor([&] { return called; }));
    FetchBlock(c, o, u);
    called = false;
    WaveHeader foreign;
    postMessage(CaptureWindow(), MM_WIM_DATA, 0, reinterpret_cast<intptr_t>(&foreign));
    postMessage(CaptureWindow(), MM_WIM_DATA, 0, 0);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(called);
    EXPECT_TRUE(Capture(256).fetched);
}

TEST_F(CaptureTest, NoBlockWithoutTheSoundSystem)
{
    StopSoundSystem();
    bool called = false;
    EXPECT_EQ(StartCapture(256, 0, [&] { called = true; }), 0);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(called);
    int32_t c, o, u;
    EXPECT_EQ(FetchBlock(c, o, u), nullptr);
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_TRUE(Capture(256).fetched);
}

// ---- Injected failures ----------------------------------------------------------------------

struct FailureCase {
    const char* name;
    const char* key;        // VIRTUALCARD key
    const char* value;      // its value
    uint32_t code;          // what StartCapture returns
    std::vector<std::string> lines;  // lines appended to the feature log (code text follows)
    bool textLine;          // a line with the code's text follows
};

class InjectedFailure : public AudioLayerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InjectedFailure, ReachesTheCallerAndTheFeatureLogAndTheNextStartWorks)
{
    const FailureCase& c = GetParam();
    CardKey(c.key, c.value);
    const int before = static_cast<int>(FeatureLogList().size());
    bool called = false;
    const int e = StartCapture(512, 0, [&] { called = true; });
    EXPECT_EQ(e, static_cast<int>(c.code));
    EXPECT_EQ(SoundStatus(), static_cast<int>(c.code));
    const QStringList log = FeatureLogList();
    QStringList expected;
    for (const std::string& line : c.lines)
        expected << QString::fromStdString(line);
    if (c.textLine)
        expected << QString::fromStdString(CutText(WaveInErrorText(c.code), 128));
    EXPECT_EQ(log.mid(before, expected.size()), expected);
    EXPECT_FALSE(SoundErrorText(static_cast<int>(c.code)).empty());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(called);

    // Once the fault is gone the device opens again.
    CardKey(c.key, c.key == std::string("Bits") ? "8,16,24" : "0");
    EXPECT_TRUE(Capture(256).fetched);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InjectedFailure,
    ::testing::Values(
        FailureCase{"FormatRefused", "Bits", "8", WAVERR_BADFORMAT, {"InFormatQuery Error "}, false},
        FailureCase{"Open", "FailOpen", "4", MMSYSERR_ALLOCATED, {"waveinOpen Error 4"}, true},
        FailureCase{"OpenNoDriver", "FailOpen", "6", MMSYSERR_NODRIVER, {"waveinOpen Error 6"}, true},
        FailureCase{"AddBuffer", "FailAddBuffer", "7", MMSYSERR_NOMEM, {"waveInAddBuffer Error 7"}, true},
        FailureCase{"Start", "FailStart", "1", MMSYSERR_ERROR, {"waveInStart Error 1"}, true},
        FailureCase{"Prepare", "FailPrepare", "11", MMSYSERR_INVALPARAM, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, FailedCloseDropsTheBlockUntilTheSoundSystemRestarts)
{
    CardKey("FailClose", "1");
    Block b;
    ASSERT_EQ(StartCapture(256, 0, [&b] {
                  b.arrived = true;
                  b.fetched = FetchBlock(b.count, b.overloads, b.userValue) != nullptr;
              }),
              0);
    ASSERT_TRUE(WaitFor([&b] { return b.arrived; }));
    EXPECT_FALSE(b.fetched);
    EXPECT_EQ(SoundStatus(), 9);

    // No more blocks: the device still counts as open and the block is gone.
    bool called = false;
    EXPECT_EQ(StartCapture(256, 0, [&] { called = true; }), 0);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(called);

    // "Reset Soundsystem" with the fault gone brings the capture back.
    CardKey("FailClose", "0");
    StopSoundSystem();
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_TRUE(Capture(256).fetched);
}

TEST_F(CaptureTest, ResetWhileABlockIsInFlightCallsNoHandler)
{
    // Real-time blocks would finish too soon in fast mode; a long block and an immediate stop.
    bool called = false;
    ASSERT_EQ(StartCapture(32768, 0, [&] { called = true; }), 0);
    StopSoundSystem();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(called);
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_TRUE(Capture(256).fetched);
}

TEST_F(CaptureTest, ErrorTextsAreCutAndKnowBothDirections)
{
    EXPECT_EQ(SoundErrorText(static_cast<int>(WAVERR_BADFORMAT)), WaveInErrorText(WAVERR_BADFORMAT));
    EXPECT_LE(SoundErrorText(static_cast<int>(MMSYSERR_NODRIVER)).size(), 255u);
    EXPECT_EQ(SoundErrorText(1032), WaveOutErrorText(1032));
}

}  // namespace
