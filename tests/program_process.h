// Helpers for tests that start the program file itself: its path, an environment without any
// window system, a run to its end, and the wait until its signal handlers are in place.
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <cstdint>

inline QString BuiltProgram()
{
    return QStringLiteral(ZV_BINARY_DIR "/zorvatone");
}

// The test's own environment without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM, then the
// given "NAME=value" entries.
inline QProcessEnvironment ProgramEnvironment(const QStringList& entries)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const QString& entry : entries)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    return env;
}

// Starts the program. The termination signals start with their default action, whatever the
// test runner inherited (a script's background job ignores SIGINT), except `ignored`.
inline void LaunchProgram(QProcess& p, const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& env, int ignored = 0)
{
    p.setProgram(program);
    p.setArguments(arguments);
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([ignored] {
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            std::signal(s, s == ignored ? SIG_IGN : SIG_DFL);
    });
    p.start();
}

struct ProgramRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out, err;
};

inline ProgramRun FinishProgram(QProcess& p, int timeoutMs = 60000)
{
    ProgramRun r;
    // One that has ended already (while the caller handled events) has finished too.
    r.finished = (p.state() == QProcess::NotRunning && p.error() != QProcess::FailedToStart) ||
                 p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.status = p.exitStatus();
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& env)
{
    QProcess p;
    LaunchProgram(p, program, arguments, env);
    return FinishProgram(p);
}

// One of the signal masks of /proc/<pid>/status ("SigCgt", "SigIgn"): bit n-1 for signal n.
inline uint64_t SignalMask(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().toULongLong(nullptr, 16);
    return 0;
}

inline bool Catches(qint64 pid, int signal)
{
    return (SignalMask(pid, "SigCgt") >> (signal - 1)) & 1u;
}

// Waits until the process has its handler for signal in place (it reads no input, so /proc is
// the one place that tells).
inline bool WaitUntilCaught(QProcess& p, int signal, int timeoutMs = 20000)
{
    if (!p.waitForStarted(timeoutMs))
        return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs && p.state() != QProcess::NotRunning) {
        if (Catches(p.processId(), signal))
            return true;
        QThread::msleep(10);
    }
    return false;
}
