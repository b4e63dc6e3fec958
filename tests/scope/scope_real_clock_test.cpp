// The oscilloscope on the virtual card running on its real clock: a played 1 kHz sine stands
// still on the screen when triggered, and the trace shows the period the time base says.
#include "scope_fixture.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The real clock for the fixture's whole life (the card reads the variable when it starts a
// stream); the previous value comes back afterwards.
class RealClock {
public:
    RealClock()
    {
        if (const char* v = std::getenv("ZORVATONE_VIRTUAL_CLOCK")) {
            had_ = true;
            old_ = v;
        }
        unsetenv("ZORVATONE_VIRTUAL_CLOCK");
    }
    ~RealClock()
    {
        if (had_)
            setenv("ZORVATONE_VIRTUAL_CLOCK", old_.c_str(), 1);
    }

private:
    bool had_ = false;
    std::string old_;
};

struct RealClockCase {
    const char* name;
    const char* refused;
    int32_t rate;
    int32_t outputRate;
};

class ScopeOnTheRealClock : public ScopeTest, public ::testing::WithParamInterface<RealClockCase> {
protected:
    RealClock clock_;
};

// Times of the rising crossings of level in one trace (linear between the two points).
std::vector<double> RisingCrossings(const std::vector<RecordingScopeDisplay::Point>& t, float level)
{
    std::vector<double> times;
    for (std::size_t k = 1; k < t.size(); ++k) {
        const double a = t[k - 1].value1 - level, b = t[k].value1 - level;
        if (a < 0.0 && b >= 0.0)
            times.push_back(t[k - 1].x + (t[k].x - t[k - 1].x) * (-a / (b - a)));
    }
    return times;
}

TEST_P(ScopeOnTheRealClock, ATriggeredSineStandsStillAndShowsItsPeriod)
{
    const RealClockCase c = GetParam();
    CardKey("RefuseRates", c.refused);
    // The card refuses its rate on both sides: the output then plays at another.
    SetRates(0, c.outputRate);
    TGeneratorParams p = GeneratorParams();
    p.LevelL = p.LevelR = -6;
    p.PhaseL = p.PhaseR = 0;
    p.Waveform = 0;
    ASSERT_EQ(StartOutput(p, 1000.0f), 0);

    settings.TimeBaseIndex = 6;  // 1 ms/div
    settings.VoltsDivIndex1 = settings.VoltsDivIndex2 = 11;  // 200 mV/div: about 1.9 divisions peak
    settings.Position1 = 4.0f;
    settings.Position2 = 2.0f;
    settings.TriggerRising = true;
    settings.TriggerOnCh1 = true;
    engine.ScopeTabEnter();
    ASSERT_TRUE(RunBlocks(2, 10000));
    ASSERT_EQ(settings.ScopeRate, c.rate);
    const std::size_t first = display.traces.size();
    ASSERT_TRUE(RunBlocks(50, 30000));

    const double samplePeriod = 1.0 / c.rate;
    float lowest = 1e9f, highest = -1e9f;
    for (std::size_t n = first; n < first + 50; ++n) {
        const auto& t = display.traces[n];
        ASSERT_EQ(t.size(), 512u);
        lowest = std::min(lowest, t[0].value1);
        highest = std::max(highest, t[0].value1);
        const std::vector<double> up = RisingCrossings(t, settings.Position1);
        ASSERT_GE(up.size(), 5u) << "block " << n;
        const double period = (up.back() - up.front()) / double(up.size() - 1);
        EXPECT_NEAR(period, 0.001, samplePeriod) << "block " << n;
    }
    EXPECT_LT(highest - lowest, 0.1f) << "the trace's first sample wanders: the picture runs";
}

INSTANTIATE_TEST_SUITE_P(Rates, ScopeOnTheRealClock,
                         ::testing::Values(RealClockCase{"At44100", "", 44100, 44100},
                                           RealClockCase{"At22050", "44100", 22050, 48000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
