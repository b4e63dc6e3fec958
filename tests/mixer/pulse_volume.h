// The volumes of a sound server's default sink and source as pactl reads and sets them, in
// percent of the server's normal volume.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>

namespace pulsetest {

inline bool HavePactl()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty();
}

inline QString Pactl(const QString& server, const QStringList& arguments, bool* ok = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), server);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("pactl"), arguments);
    const bool done = p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!done)
        p.kill();
    if (ok)
        *ok = done;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// "Volume: front-left: 45875 /  70% / -9.29 dB, ...": the first channel's raw value as percent
// of 65536 (the server's normal volume); -1 when unreadable.
inline double VolumeOf(const QString& server, const char* what /* "sink" or "source" */)
{
    const QString kind = QString::fromLatin1(what);
    const QString target = kind == QLatin1String("sink") ? QStringLiteral("@DEFAULT_SINK@") : QStringLiteral("@DEFAULT_SOURCE@");
    bool ok = false;
    const QString out = Pactl(server, {QStringLiteral("get-%1-volume").arg(kind), target}, &ok);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(":\\s*(\\d+)\\s*/")).match(out);
    if (!ok || !m.hasMatch())
        return -1.0;
    return m.captured(1).toDouble() * 100.0 / 65536.0;
}

inline bool SetVolume(const QString& server, const char* what, int percent)
{
    const QString kind = QString::fromLatin1(what);
    const QString target = kind == QLatin1String("sink") ? QStringLiteral("@DEFAULT_SINK@") : QStringLiteral("@DEFAULT_SOURCE@");
    bool ok = false;
    Pactl(server, {QStringLiteral("set-%1-volume").arg(kind), target, QStringLiteral("%1%").arg(percent)}, &ok);
    return ok;
}

}  // namespace pulsetest
