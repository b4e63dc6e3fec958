// A second private sound server (scripts/pulse-rig) for tests that stop, lose or freeze one, so
// the shared server keeps running for the other test programs; and a guard that points the
// streams this process opens at it.
#pragma once

#include "platform/messages.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/types.h>

namespace wavetest {

class SecondSoundServer {
public:
    SecondSoundServer() : rig_(QStringLiteral(ZV_SOURCE_DIR "/scripts/pulse-rig")) { Launch(); }
    // Stopped however the test ends; a frozen one is let go on first, or it could not quit.
    ~SecondSoundServer()
    {
        Thaw();
        Stop();
    }

    // Ends the server at once, as a crash does: its clients lose their connections.
    void Kill()
    {
        Thaw();
        if (pid_ > 0)
            ::kill(static_cast<pid_t>(pid_), SIGKILL);
        // Reaped by the system (it is a daemon): wait until it has gone.
        for (int i = 0; i < 100 && pid_ > 0 && ::kill(static_cast<pid_t>(pid_), 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A new server at the same address (with the server's own default volumes), as a user
    // starts one after a crash. True when it runs.
    bool StartAgain()
    {
        address_.clear();
        pid_ = 0;
        Launch();
        return Running();
    }

private:
    void Launch()
    {
        QProcess start;
        start.start(rig_, {"start", dir_.path()});
        if (!start.waitForFinished(15000))
            return;
        const QString lines = QString::fromLocal8Bit(start.readAllStandardOutput());
        address_ = Quoted(lines, "PULSE_SERVER='");
        const QString runtime = Quoted(lines, "PULSE_RUNTIME_PATH='");
        QFile pidFile(runtime + "/pid");
        if (pidFile.open(QIODevice::ReadOnly))
            pid_ = pidFile.readAll().trimmed().toLong();
    }

public:

    bool Running() const { return !address_.isEmpty() && pid_ > 0; }
    const QString& Address() const { return address_; }

    // Stops the server's process without ending it: it keeps its connections and answers none.
    // It is let go after kFreezeLimitMs at the latest, so that a call which waits for it fails
    // the test instead of hanging it.
    static constexpr int kFreezeLimitMs = 6000;
    void Freeze()
    {
        Thaw();
        if (pid_ <= 0 || ::kill(static_cast<pid_t>(pid_), SIGSTOP) != 0)
            return;
        frozen_ = true;
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(kFreezeLimitMs), [this] { return !frozen_; });
            ::kill(static_cast<pid_t>(pid_), SIGCONT);
        });
    }
    void Thaw()
    {
        {
            std::lock_guard lock(mutex_);
            frozen_ = false;
        }
        changed_.notify_all();
        if (watchdog_.joinable())
            watchdog_.join();
    }
    void Stop() { QProcess::execute(rig_, {"stop", dir_.path()}); }

    // Loads a device with scripts/pulse-rig (action "null-sink", "null-source", "filter-sink"
    // and its arguments): the module's index, or "" when it failed.
    QString Load(const QString& action, const QStringList& arguments)
    {
        QProcess p;
        p.start(rig_, QStringList{action, dir_.path()} + arguments);
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QString();
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    bool Unload(const QString& module) { return QProcess::execute(rig_, {"unload", dir_.path(), module}) == 0; }
    // pactl on this server; its standard output, or a null string when it failed.
    QString Pactl(const QStringList& arguments) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", address_);
        p.setProcessEnvironment(env);
        p.start("pactl", arguments);
        if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QString();
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        return out.isNull() ? QStringLiteral("") : out;
    }

    // True once the server answers a client again (at most timeoutMs).
    bool Answers(int timeoutMs = 5000) const
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("PULSE_SERVER", address_);
            p.setProcessEnvironment(env);
            p.start("pactl", {"info"});
            if (p.waitForFinished(2000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return true;
            p.kill();
            p.waitForFinished(1000);
            DelayMs(50);
        }
        return false;
    }

private:
    static QString Quoted(const QString& lines, const char* prefix)
    {
        const QString key = QString::fromLatin1(prefix);
        const int at = lines.indexOf(key);
        if (at < 0)
            return QString();
        const int from = at + key.size();
        return lines.mid(from, lines.indexOf('\'', from) - from);
    }

    QTemporaryDir dir_;
    QString rig_;
    QString address_;
    long pid_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool frozen_ = false;
    std::thread watchdog_;
};

// Sets (or, with nullptr, removes) environment variables for its life; the earlier values come
// back at the end.
class EnvironmentPatch {
public:
    EnvironmentPatch() = default;
    EnvironmentPatch(const EnvironmentPatch&) = delete;
    EnvironmentPatch& operator=(const EnvironmentPatch&) = delete;
    void Set(const char* name, const char* value)
    {
        saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvironmentPatch()
    {
        for (auto s = saved_.rbegin(); s != saved_.rend(); ++s) {
            if (s->wasSet)
                qputenv(s->name, s->value);
            else
                qunsetenv(s->name);
        }
    }

private:
    struct Saved {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

// While it lives, every stream this process opens reaches server and plays into its null sink;
// the previous values come back at the end.
class ServerEnvironment {
public:
    explicit ServerEnvironment(const QString& server)
    {
        patch_.Set("PULSE_SERVER", server.toLocal8Bit().constData());
        patch_.Set("PULSE_SINK", "zvnull");
        patch_.Set("PULSE_SOURCE", "zvnull.monitor");
    }

private:
    EnvironmentPatch patch_;
};

}  // namespace wavetest
