// How long the device test takes against its goals (the quick run 30 s, the full run 3 min), on
// the virtual card with its real clock at 48 kHz, 24 bits, and on the ALSA default devices when
// PULSE_SERVER names a sound server (scripts/pulse-rig). Prints lines
// "device test <device> <quick|full> = <share of the goal> (<seconds> s of <goal> s, <steps> steps)".
//   device_test_time [settle ms]   (default 150, as the program uses)
#include "audio/sound_system.h"
#include "device_test/device_test_io.h"
#include "device_test/device_test_run.h"
#include "platform/wave_driver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Named(char kind, const std::string& name)
{
    const int count = static_cast<int>(kind == 'I' ? waveInGetNumDevs() : waveOutGetNumDevs());
    for (int i = 0; i < count; ++i)
        if (DeviceName(kind, i) == name)
            return i;
    return -1;
}

void MeasureRun(const char* label, int in, int out, bool quick, int settleMs)
{
    SelectInputDevice(in);
    SelectOutputDevice(out);
    SetRates(48000, 48000);
    SetBits(24, 24);
    SoundSystemTestIo io(settleMs);
    LogSweepResponse sweep;
    DeviceTestOptions options;
    options.quick = quick;
    DeviceTest test(io, sweep, options);
    QElapsedTimer clock;
    clock.start();
    QString error;
    const bool ok = test.Run({}, {}, error);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double goal = quick ? 30.0 : 180.0;
    if (!ok)
        std::printf("device test %s %s: failed (%s)\n", label, quick ? "quick" : "full", qPrintable(error));
    else
        std::printf("device test %s %s = %.3f   (%.2f s of %.0f s, %d steps)\n", label, quick ? "quick" : "full",
                    seconds / goal, seconds, goal, test.StepCount());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("ZORVATONE_VIRTUAL_CLOCK");  // the virtual card on its real clock
    const int settleMs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 150;
    const char* server = std::getenv("PULSE_SERVER");
    const bool rig = server && *server;
    if (!rig)
        UseOnlyVirtualCard(true);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    SetSoundConfigFile(QDir(dir.path()).filePath(QStringLiteral("zvt14a.cfg")).toStdString());
    SurveyDevices();
    if (StartSoundSystem() != 0) {
        std::fprintf(stderr, "device_test_time: the sound system did not start\n");
        return 1;
    }
    for (bool quick : {true, false})
        MeasureRun("virtual", static_cast<int>(VirtualCardInputId()), static_cast<int>(VirtualCardOutputId()), quick,
                   settleMs);
    const int in = Named('I', "ALSA default In"), out = Named('O', "ALSA default Out");
    if (!rig)
        std::printf("device test alsa-default: not measured (PULSE_SERVER is not set)\n");
    else if (in < 0 || out < 0)
        std::printf("device test alsa-default: not measured (no ALSA default devices listed)\n");
    else
        MeasureRun("alsa-default", in, out, true, settleMs);
    StopSoundSystem();
    return 0;
}
