// The trigger search and the rate choice as plain functions, and the step tables' labels.
#include "scope/scope_engine.h"
#include "scope/scope_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// -1 up to frame at, 0.05 there, 0.5 after: one rising crossing at frame at.
std::vector<float> Ramp(int at)
{
    std::vector<float> v(static_cast<std::size_t>(at), -1.0f);
    v.push_back(0.05f);
    return v;
}

struct TriggerCase {
    const char* name;
    std::vector<float> values;  // channel samples from frame 0; the rest of the block holds `rest`
    float rest;
    int channel;
    float gain, level;
    bool rising;
    int expected;  // 19 = S/4 - 1 for the 40-frame block (S = 80): no trigger
};

class TriggerSearch : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerSearch, FindsTheFirstFrameInsideTheWindowMovingWithTheEdge)
{
    const TriggerCase c = GetParam();
    // The other channel crosses everywhere: only the chosen one may fire.
    const float crossing[] = {-0.5f, 0.05f, 0.5f};
    std::vector<float> b(80);
    for (std::size_t i = 0; i < 40; ++i)
        b[2 * i + static_cast<std::size_t>(1 - c.channel)] = c.rising ? crossing[i % 3] : -crossing[i % 3];
    for (std::size_t i = 0; i < 40; ++i)
        b[2 * i + static_cast<std::size_t>(c.channel)] = i < c.values.size() ? c.values[i] : c.rest;
    EXPECT_EQ(FindTriggerFrame(b.data(), 80, c.channel, c.gain, c.level, c.rising), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerSearch,
    ::testing::Values(
        TriggerCase{"RisingInsideTheWindow", {-0.5f, -0.2f, 0.05f, 0.3f}, 0.5f, 0, 1.0f, 0.0f, true, 2},
        // 0 and 0.1 lie on the window's edges, not inside it.
        TriggerCase{"RisingAtTheLevelItselfIsNoTrigger", {-0.2f, 0.0f, 0.3f, 0.1f, 0.5f}, 0.5f, 0, 1.0f, 0.0f, true, 19},
        TriggerCase{"RisingWindowAboveTheLevel", {0.95f, 1.05f, 1.2f}, 1.2f, 0, 1.0f, 1.0f, true, 1},
        TriggerCase{"RisingInTheWindowButFallingIsNoTrigger", {0.3f, 0.05f, -0.3f}, -0.3f, 0, 1.0f, 0.0f, true, 19},
        TriggerCase{"FallingInsideTheWindow", {0.5f, 0.2f, -0.05f, -0.3f}, -0.5f, 0, 1.0f, 0.0f, false, 2},
        TriggerCase{"FallingInTheWindowButRisingIsNoTrigger", {-0.3f, -0.05f, 0.3f}, 0.3f, 0, 1.0f, 0.0f, false, 19},
        TriggerCase{"FallingWindowBelowANegativeLevel", {-0.9f, -1.05f, -1.2f}, -1.2f, 0, 1.0f, -1.0f, false, 1},
        // The raw sample 0.01 is 0.05 divisions at a gain of 5, inside; at a gain of 20 it is 0.2.
        TriggerCase{"TheGainScalesTheSample", {-0.1f, 0.01f, 0.02f}, 0.3f, 0, 5.0f, 0.0f, true, 1},
        TriggerCase{"TheGainCanLeaveTheWindow", {-0.1f, 0.01f, 0.02f}, 0.3f, 0, 20.0f, 0.0f, true, 19},
        TriggerCase{"TheSecondChannel", {-0.5f, 0.05f, 0.3f}, 0.5f, 1, 1.0f, 0.0f, true, 1},
        // The search ends after S/4 - 1 = 19 frames: a crossing at frame 18 is found, one at 20
        // not (the trace then starts at frame 19).
        TriggerCase{"LastFrameSearched", Ramp(18), 0.5f, 0, 1.0f, 0.0f, true, 18},
        TriggerCase{"FramePastTheSearch", Ramp(20), 0.5f, 0, 1.0f, 0.0f, true, 19}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TriggerSearchDirection, TheNextSampleIsTheSameChannelsNextFrameNotTheOtherChannel)
{
    // Channel 0 sits in the window at frame 1 and falls at frame 2, while the other channel's
    // sample between them is high: no rising trigger there.
    std::vector<float> b(80, 0.5f);
    const float ch0[] = {-0.5f, 0.05f, -0.3f};
    for (int i = 0; i < 3; ++i)
        b[2 * static_cast<std::size_t>(i)] = ch0[i];
    b[3] = 0.9f;
    for (std::size_t i = 3; i < 40; ++i)
        b[2 * i] = -0.5f;
    EXPECT_EQ(FindTriggerFrame(b.data(), 80, 0, 1.0f, 0.0f, true), 19);
}

TEST(TriggerSearchDirection, ShortBlocksStartAtFrameZero)
{
    std::vector<float> b(16, 0.05f);
    for (int s : {0, 2, 4, 6, 7})
        EXPECT_EQ(FindTriggerFrame(b.data(), s, 0, 1.0f, 0.0f, true), 0) << s;
    // With 8 samples one frame is examined: frame 0, whose next sample is frame 1.
    b = {0.05f, 0.0f, 0.09f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(FindTriggerFrame(b.data(), 8, 0, 1.0f, 0.0f, true), 0);
    b = {-0.5f, 0.0f, 0.05f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(FindTriggerFrame(b.data(), 8, 0, 1.0f, 0.0f, true), 1) << "no search past S/4 - 1 frames";
}

TEST(TriggerSearchDirection, KnownSineTriggersAtItsFirstSampleInTheWindow)
{
    // 1 kHz at 22050 Hz, amplitude 0.4, starting at 100 degrees: the frame is found here from the
    // sine's own formula, sample by sample in double precision.
    const double rate = 22050, f = 1000, a = 0.4, phase0 = 100.0 * M_PI / 180.0, gain = 0.7455 / 0.2;
    std::vector<float> b(2048);
    for (std::size_t i = 0; i < 1024; ++i)
        b[2 * i] = static_cast<float>(a * std::sin(2 * M_PI * f * double(i) / rate + phase0));
    int expected = 255;
    for (int i = 0; i < 255; ++i) {
        const double s = a * std::sin(2 * M_PI * f * i / rate + phase0) * gain;
        const double next = a * std::sin(2 * M_PI * f * (i + 1) / rate + phase0) * gain;
        if (s > 0.0 && s < 0.1 && next > s) {
            expected = i;
            break;
        }
    }
    ASSERT_LT(expected, 255) << "the sine must cross in the searched part";
    EXPECT_EQ(FindTriggerFrame(b.data(), 2048, 0, static_cast<float>(gain), 0.0f, true), expected);
}

struct RateCase {
    const char* name;
    double secondsPerDiv;
    std::set<int32_t> refused;
    int32_t rate, frames;
};

class RateChoice : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateChoice, TakesTheLastAcceptedStep)
{
    const RateCase c = GetParam();
    ScopeRateChoice choice{12345, 777};
    EXPECT_TRUE(ChooseScopeRate(c.secondsPerDiv, [&c](int32_t r) { return !c.refused.count(r); }, choice));
    EXPECT_EQ(choice.rate, c.rate);
    EXPECT_EQ(choice.frames, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    TimeBases, RateChoice,
    ::testing::Values(RateCase{"FiftyMicroseconds", 0.00005, {}, 44100, 1024},
                      RateCase{"OneMillisecond", 0.001, {}, 44100, 1024},
                      RateCase{"OneMillisecondWithout44100", 0.001, {44100}, 22050, 1024},
                      RateCase{"OneMillisecondWithout44100And22050", 0.001, {44100, 22050}, 11025, 1300},
                      RateCase{"OneMillisecondOnly8000", 0.001, {44100, 22050, 11025}, 8000, 2448},
                      RateCase{"TwoMilliseconds", 0.002, {}, 22050, 1024},
                      RateCase{"FiveMilliseconds", 0.005, {}, 11025, 1300},
                      RateCase{"TenMilliseconds", 0.01, {}, 11025, 2448},
                      RateCase{"TenMillisecondsWithout11025", 0.01, {11025}, 8000, 2448},
                      RateCase{"TwentyMilliseconds", 0.02, {}, 8000, 2448},
                      // 8000 Hz is taken without asking.
                      RateCase{"FiveSecondsEvenWhen8000IsRefused", 5.0, {8000}, 8000, 2448}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RateChoiceXY, AsksFor44100AndKeepsThePreviousWhenRefused)
{
    ScopeRateChoice choice{22050, 1024};
    EXPECT_TRUE(ChooseScopeRate(-1.0, [](int32_t) { return true; }, choice));
    EXPECT_EQ(choice.rate, 44100);
    EXPECT_EQ(choice.frames, 1024);
    choice = {11025, 1300};
    EXPECT_FALSE(ChooseScopeRate(-1.0, [](int32_t r) { return r != 44100; }, choice));
    EXPECT_EQ(choice.rate, 11025);
    EXPECT_EQ(choice.frames, 1300);
}

TEST(ScopeTables, LabelsAreLatin1AndIndicesOutsideTheTablesAreClamped)
{
    EXPECT_STREQ(TimeBaseLabelLatin1(2), "50\xB5s");
    EXPECT_STREQ(VoltsDivLabelLatin1(1), "100\xB5V");
    EXPECT_EQ(TimeBaseLabel(5), QString::fromUtf8("500\u00B5s"));
    EXPECT_EQ(VoltsDivLabel(3), QString::fromUtf8("500\u00B5V"));
    EXPECT_EQ(TimeBaseLabel(1), QStringLiteral("X-Y"));
    EXPECT_DOUBLE_EQ(TimeBaseSeconds(1), -1.0);
    EXPECT_DOUBLE_EQ(TimeBaseSeconds(6), 0.001);
    EXPECT_DOUBLE_EQ(TimeBaseSeconds(17), 5.0);
    EXPECT_FLOAT_EQ(VoltsPerDivision(10), 0.1f);
    EXPECT_FLOAT_EQ(VoltsPerDivision(14), 2.0f);
    // A configuration file may hold anything.
    EXPECT_EQ(TimeBaseLabel(0), QStringLiteral("X-Y"));
    EXPECT_EQ(TimeBaseLabel(99), QStringLiteral("5s"));
    EXPECT_EQ(VoltsDivLabel(-3), QString::fromUtf8("100\u00B5V"));
    EXPECT_EQ(VoltsDivLabel(15), QStringLiteral("2V"));
}

}  // namespace
