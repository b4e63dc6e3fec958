// A whole sweep on real ALSA devices: the tone played on the ALSA default output into the rig's
// null sink and captured from its monitor through the ALSA default input, in stereo mode, on a
// sound server of its own.
#include "sweep_fixture.h"

#include "platform/second_sound_server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

TEST_F(SweepTest, StereoSweepThroughTheNullSinkReadsThePlayedLevel)
{
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server)
        GTEST_SKIP() << "PULSE_SERVER is not set: start scripts/pulse-rig first";
    int in = -1, out = -1;
    for (int i = 0; i < 3; ++i) {
        if (DeviceName('I', i) == "ALSA default In")
            in = i;
        if (DeviceName('O', i) == "ALSA default Out")
            out = i;
    }
    if (in < 0 || out < 0)
        GTEST_SKIP() << "no ALSA default devices";
    // A sound server of its own: a program run by another test sets the shared server's volumes
    // to its own while it runs.
    wavetest::SecondSoundServer own;
    if (!own.Running())
        GTEST_SKIP() << "a second server could not be started";
    const wavetest::ServerEnvironment environment(own.Address());
    engine.LeaveSweepTab();
    QCoreApplication::processEvents();
    SelectInputDevice(in);
    SelectOutputDevice(out);
    SetRates(44100, 44100);
    SetBits(16, 16);
    engine.EnterSweepTab();
    settings.monoWithReference = false;
    settings.digitalLevel = -6.0f;
    settings.startSineMs = 100;
    RunSweep();
    ASSERT_EQ(diagram.order.size(), 51u);
    double worst = 0.0;
    for (const auto& [index, p] : diagram.points) {
        EXPECT_NEAR(p.curve1, -6.0, 0.3) << p.x << " Hz";
        EXPECT_NEAR(p.curve2, -6.0, 0.3) << p.x << " Hz";
        worst = std::max({worst, std::fabs(p.curve1 + 6.0), std::fabs(p.curve2 + 6.0)});
    }
    std::printf("worst level error through the null sink: %.4f dB\n", worst);
}
