// The program file started as a user, a script or a session manager starts it: its command line,
// its answer without a window system, and its orderly close on SIGTERM, SIGINT and SIGHUP.
#include <QDir>
#include <QThread>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "mixer/pulse_volume.h"
#include "platform/second_sound_server.h"
#include "program_process.h"
#include "test_files.h"

#include <cmath>
#include <csignal>
#include <string>

namespace {

// The lines of a text; a last line without its newline counts too.
int LineCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    return static_cast<int>(text.count(QLatin1Char('\n'))) + (text.endsWith(QLatin1Char('\n')) ? 0 : 1);
}

TEST(ProgramProcess, CommandLineAndMissingWindowSystemAnswerWithoutQtsAbort)
{
    // A display number nobody serves: ":<n>" reaches /tmp/.X11-unix/X<n>.
    int unserved = 7391;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unserved)))
        ++unserved;
    const QString deadDisplay = QStringLiteral(":%1").arg(unserved);
    const QString deadDisplayLine = "cannot be reached: could not connect to display " + deadDisplay;
    struct Case {
        QStringList arguments;
        QStringList environment;
        int exitCode;
        QString out;  // expected start of standard output, empty for none at all
        QString err;  // a part of the one line on standard error, empty for none at all
    } cases[] = {
        {{"--help"}, {"LC_ALL=C"}, 0, "Usage: zorvatone [OPTION]...\n", ""},
        {{"-h"}, {"LC_ALL=", "LANG=de_DE.UTF-8"}, 0, "Aufruf: zorvatone [OPTION]...\n", ""},
        {{"--version"}, {}, 0, "Zorvatone " ZV_VERSION "\n", ""},
        // Qt's own options before ours are passed over, not taken for a wrong argument.
        {{"-platform", "offscreen", "--reverse", "-style=fusion", "-v"}, {}, 0,
         "Zorvatone " ZV_VERSION "\n", ""},
        {{"--bogus", "--help"}, {"LC_ALL=C"}, 2, "", "zorvatone: unknown option '--bogus'"},
        {{"measure.txt"}, {"LC_ALL=C"}, 2, "", "zorvatone: unexpected argument 'measure.txt'"},
        {{"-style"}, {"LC_ALL=C"}, 2, "", "the option '-style' needs a value"},
        {{}, {"LC_ALL=C"}, 2, "", "zorvatone: no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {{}, {"LC_ALL=de_DE.UTF-8"}, 2, "", "zorvatone: keine Anzeige"},
        {{}, {"LC_ALL=C", "DISPLAY=" + deadDisplay}, 2, "", deadDisplayLine},
        {{}, {"LC_ALL=C", "QT_QPA_PLATFORM=nosuchsystem"}, 2, "",
         "cannot be reached: Could not find the Qt platform plugin \"nosuchsystem\""},
    };
    for (const Case& c : cases) {
        QTemporaryDir config;
        const QStringList environment = c.environment + QStringList{"ZORVATONE_CONFIG_DIR=" + config.path()};
        const ProgramRun r = RunProgram(BuiltProgram(), c.arguments, ProgramEnvironment(environment));
        const std::string what =
            c.arguments.join(' ').toStdString() + " / " + c.environment.join(' ').toStdString();
        ASSERT_TRUE(r.finished) << what;
        EXPECT_EQ(r.status, QProcess::NormalExit) << what << "\n" << r.err.toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err.toStdString();
        if (c.out.isEmpty())
            EXPECT_TRUE(r.out.isEmpty()) << what << "\n" << r.out.toStdString();
        else
            EXPECT_TRUE(r.out.startsWith(c.out)) << what << "\n" << r.out.toStdString();
        if (c.err.isEmpty()) {
            EXPECT_TRUE(r.err.isEmpty()) << what << "\n" << r.err.toStdString();
        } else {
            EXPECT_EQ(LineCount(r.err), 1) << what << "\n" << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.err)) << what << "\n" << r.err.toStdString();
        }
        // A program that never started leaves no settings behind.
        EXPECT_TRUE(QDir(config.path()).isEmpty()) << what;
    }
}

// What the close writes and a killed process never does: the sound settings (the sound system's
// stop), the main window's sections with the stored language kept (its save), and the diagram
// size clamped at start and written back (the windows' destruction after the event loop).
constexpr const char* SeededSettings = "[DIAGRAMM]\nWIDTH=2000\nHEIGHT=50\n[MAIN]\nSPRACHE=E\n";

void ExpectWholeCloseRan(const std::string& saved, const std::string& what)
{
    EXPECT_NE(saved.find("[SDSOUND]"), std::string::npos) << what << "\n" << saved;
    EXPECT_NE(saved.find("SPRACHE=E\n"), std::string::npos) << what << "\n" << saved;
    EXPECT_NE(saved.find("[FFT]"), std::string::npos) << what << "\n" << saved;
    EXPECT_NE(saved.find("[DIAGRAMM]\nWIDTH=1024\nHEIGHT=140\n"), std::string::npos) << what << "\n" << saved;
}

QProcessEnvironment RunningEnvironment(const QString& configDir)
{
    return ProgramEnvironment({"QT_QPA_PLATFORM=offscreen", "ZORVATONE_VIRTUAL_CLOCK=fast",
                               "ZORVATONE_CONFIG_DIR=" + configDir});
}

TEST(ProgramProcess, TerminationSignalsCloseAsExitDoesAndSaveTheSettings)
{
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [signal, name] : cases) {
        QTemporaryDir config;
        const std::string file = QDir(config.path()).filePath("zvt14a.cfg").toStdString();
        WriteAll(file, SeededSettings);
        QProcess p;
        LaunchProgram(p, BuiltProgram(), {}, RunningEnvironment(config.path()));
        ASSERT_TRUE(WaitUntilCaught(p, signal)) << name << " is not caught";
        // A signal that comes while the program still starts waits for the event loop.
        ::kill(static_cast<pid_t>(p.processId()), signal);
        const ProgramRun r = FinishProgram(p);
        ASSERT_TRUE(r.finished) << name;
        EXPECT_EQ(r.status, QProcess::NormalExit) << name << "\n" << r.err.toStdString();
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.err.toStdString();
        ExpectWholeCloseRan(ReadAll(file), name);
    }
}

TEST(ProgramProcess, ASignalIgnoredAtStartStaysIgnored)
{
    // nohup starts a program with SIGHUP ignored; it must survive the hang-up it was shielded from.
    QTemporaryDir config;
    const std::string file = QDir(config.path()).filePath("zvt14a.cfg").toStdString();
    WriteAll(file, SeededSettings);
    QProcess p;
    LaunchProgram(p, BuiltProgram(), {}, RunningEnvironment(config.path()), SIGHUP);
    ASSERT_TRUE(WaitUntilCaught(p, SIGTERM));
    EXPECT_FALSE(Catches(p.processId(), SIGHUP));
    EXPECT_TRUE((SignalMask(p.processId(), "SigIgn") >> (SIGHUP - 1)) & 1u);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    const ProgramRun r = FinishProgram(p);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, QProcess::NormalExit) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 0);
    ExpectWholeCloseRan(ReadAll(file), "SIGTERM after an ignored SIGHUP");
}

// Two instances on one settings directory: B (on a sound server of its own) takes the input
// level a mixer program set on its server, A (on the virtual card) changes nothing. A closes
// last and writes only what it changed, so B's change stays in the file. Skips without the rig.
TEST(ProgramProcess, TwoInstancesOnOneDirectoryKeepEachOthersChanges)
{
    if (!pulsetest::HavePactl())
        GTEST_SKIP() << "pactl is not installed";
    wavetest::SecondSoundServer server;
    if (!server.Running() || !server.Answers())
        GTEST_SKIP() << "no sound server could be started (scripts/pulse-rig)";
    const QString address = server.Address();
    QTemporaryDir config;
    const std::string file = QDir(config.path()).filePath("zvt14a.cfg").toStdString();
    WriteAll(file, "[MAIN]\nSPRACHE=E\nINDEVNAME=ALSA default In\nOUTDEVNAME=ALSA default Out\n"
                   "[VOLUME]\nFGVOLUME=35\nFGINVOLUME=65\n");
    QProcess a, b;
    LaunchProgram(a, BuiltProgram(), {},
                  ProgramEnvironment({"QT_QPA_PLATFORM=offscreen", "ZORVATONE_VIRTUAL_CLOCK=fast",
                                      "ZORVATONE_CONFIG_DIR=" + config.path(), "ZORVATONE_WAVE_DEVICES=virtual"}));
    ASSERT_TRUE(WaitUntilCaught(a, SIGTERM));
    LaunchProgram(b, BuiltProgram(), {},
                  ProgramEnvironment({"QT_QPA_PLATFORM=offscreen", "ZORVATONE_VIRTUAL_CLOCK=fast",
                                      "ZORVATONE_CONFIG_DIR=" + config.path(), "PULSE_SERVER=" + address,
                                      "PULSE_SINK=zvnull", "PULSE_SOURCE=zvnull.monitor"}));
    ASSERT_TRUE(WaitUntilCaught(b, SIGTERM));
    // B's activation has set its volumes; then the user turns the input down in a mixer program.
    QElapsedTimer t;
    t.start();
    while (std::abs(pulsetest::VolumeOf(address, "source") - 65.0) > 1.0 && t.elapsed() < 10000)
        QThread::msleep(50);
    ASSERT_TRUE(pulsetest::SetVolume(address, "source", 40));
    QThread::msleep(1000);  // B follows the server's change event at once
    ::kill(static_cast<pid_t>(b.processId()), SIGTERM);
    const ProgramRun rb = FinishProgram(b);
    ASSERT_TRUE(rb.finished && rb.exitCode == 0) << rb.err.toStdString();
    ASSERT_NE(ReadAll(file).find("FGINVOLUME=40\n"), std::string::npos) << "B did not take the change\n" << ReadAll(file);
    ::kill(static_cast<pid_t>(a.processId()), SIGTERM);
    const ProgramRun ra = FinishProgram(a);
    ASSERT_TRUE(ra.finished && ra.exitCode == 0) << ra.err.toStdString();
    const std::string saved = ReadAll(file);
    EXPECT_NE(saved.find("FGINVOLUME=40\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("FGVOLUME=35\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("INDEVNAME=ALSA default In\n"), std::string::npos) << saved;
    // What A wrote that the file lacked is there: its whole close ran.
    EXPECT_NE(saved.find("[SDSOUND]"), std::string::npos) << saved;
}

}  // namespace
