// The program file on a sound server of its own: the volumes it sets at activation are taken
// back when it ends on a termination signal, as when it is closed with "Beenden". Skips
// without the rig's programs.
#include "platform/second_sound_server.h"
#include "program_process.h"
#include "pulse_volume.h"
#include "test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>

namespace {

using pulsetest::SetVolume;
using pulsetest::VolumeOf;

// Starts the built program against a separate sound server and compares the server's volumes
// before, during and after the run. WaitForVolume polls every 50 ms until the value is within one
// percentage point or the time is up; an unreadable volume counts as -1 and so does not match the
// targets used here. The test goes through the same steps for SIGTERM and SIGINT, with a fresh
// settings directory each time.
bool WaitForVolume(const QString& server, const char* what, double percent, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (std::abs(VolumeOf(server, what) - percent) <= 1.0)
            return true;
        QThread::msleep(50);
    }
    return false;
}

TEST(MixerProcess, TerminationSignalsPutTheServersVolumesBack)
{
    if (!pulsetest::HavePactl())
        GTEST_SKIP() << "pactl is not installed";
    wavetest::SecondSoundServer server;
    if (!server.Running() || !server.Answers())
        GTEST_SKIP() << "no sound server could be started (scripts/pulse-rig)";
    const QString address = server.Address();
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        // The server starts at 90 and 80 percent while the settings ask for 35 and 65, so both the
        // change and its reversal show.
        ASSERT_TRUE(SetVolume(address, "sink", 90)) << name;
        ASSERT_TRUE(SetVolume(address, "source", 80)) << name;
        const double sinkAtStart = VolumeOf(address, "sink"), sourceAtStart = VolumeOf(address, "source");
        QTemporaryDir config;
        WriteAll(QDir(config.path()).filePath("zvt14a.cfg").toStdString(),
                 "[MAIN]\nINDEVNAME=ALSA default In\nOUTDEVNAME=ALSA default Out\n"
                 "[VOLUME]\nFGVOLUME=35\nFGINVOLUME=65\n");
        QProcess p;
        LaunchProgram(p, BuiltProgram(), {},
                      ProgramEnvironment({"QT_QPA_PLATFORM=offscreen", "ZORVATONE_VIRTUAL_CLOCK=fast",
                                          "ZORVATONE_CONFIG_DIR=" + config.path(), "PULSE_SERVER=" + address,
                                          "PULSE_SINK=zvnull", "PULSE_SOURCE=zvnull.monitor"}));
        // A signal that arrives before the program handles it would end the process by its default
        // action, with nothing put back.
        ASSERT_TRUE(WaitUntilCaught(p, signal)) << name;
        // The activation has set the program's volumes.
        EXPECT_TRUE(WaitForVolume(address, "sink", 35.0, 10000)) << name << ": " << VolumeOf(address, "sink");
        // Both volumes must have changed before the signal goes out; otherwise the comparison at
        // the end would also hold for a program that never touched them.
        EXPECT_TRUE(WaitForVolume(address, "source", 65.0, 10000)) << name << ": " << VolumeOf(address, "source");
        ::kill(static_cast<pid_t>(p.processId()), signal);
        const ProgramRun r = FinishProgram(p);
        ASSERT_TRUE(r.finished) << name;
        // A process killed by the signal itself would be reported as CrashExit.
        EXPECT_EQ(r.status, QProcess::NormalExit) << name << "\n" << r.err.toStdString();
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.err.toStdString();
        EXPECT_NEAR(VolumeOf(address, "sink"), sinkAtStart, 1.0) << name;
        EXPECT_NEAR(VolumeOf(address, "source"), sourceAtStart, 1.0) << name;
    }
}

}  // namespace
