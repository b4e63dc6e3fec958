// The fuzz harnesses' scratch directories (the replay programs share the harnesses' code): gone
// after a normal end and after a termination signal, and one left by a process that was killed
// outright is removed by the next harness that starts.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ScratchParent()
{
    return access("/dev/shm", W_OK) == 0 ? QStringLiteral("/dev/shm") : QStringLiteral("/tmp");
}

// The scratch directories of process pid.
QStringList ScratchOf(qint64 pid)
{
    return QDir(ScratchParent()).entryList({QStringLiteral("zorvatone-fuzz-%1-*").arg(pid)}, QDir::Dirs);
}

// True once process pid sleeps in a system call (its open of the FIFO) after its handlers are set.
bool WaitsInOpen(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = status.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "S";
}

const QString kReplay = QStringLiteral(ZV_BINARY_DIR "/fuzz/profile_replay");
const QString kCorpus = QStringLiteral(ZV_SOURCE_DIR "/fuzz/corpus/profile");

TEST(FuzzScratch, RemovedAtTheEndAndOnATerminationSignal)
{
    {
        QProcess p;
        p.start(kReplay, {kCorpus});
        ASSERT_TRUE(p.waitForStarted(10000));
        const qint64 pid = p.processId();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_TRUE(ScratchOf(pid).isEmpty());
        EXPECT_EQ(p.exitCode(), 0);
    }
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // After the corpus a FIFO nobody writes: the replay waits in its open, its scratch
        // directory made, until the signal comes.
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QByteArray fifo = QDir(temp.path()).filePath(QStringLiteral("waits")).toLocal8Bit();
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        QProcess p;
        p.start(kReplay, {kCorpus, QString::fromLocal8Bit(fifo)});
        ASSERT_TRUE(p.waitForStarted(10000));
        const qint64 pid = p.processId();
        QElapsedTimer t;
        t.start();
        while ((ScratchOf(pid).isEmpty() || !WaitsInOpen(pid)) && p.state() == QProcess::Running &&
               t.elapsed() < 20000)
            QThread::msleep(5);
        ASSERT_EQ(p.state(), QProcess::Running) << "the run ended before its signal";
        ASSERT_FALSE(ScratchOf(pid).isEmpty());
        ::kill(static_cast<pid_t>(pid), signal);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "it ends by the signal, as before";
        EXPECT_TRUE(ScratchOf(pid).isEmpty());
    }
}

TEST(FuzzScratch, ADirectoryOfAProcessThatIsGoneIsRemovedByTheNextHarness)
{
    // A process number that is free now: that of a process that has ended.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForStarted(10000));
    const qint64 dead = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(10000));
    ASSERT_GT(dead, 0);
    ASSERT_NE(::kill(static_cast<pid_t>(dead), 0), 0);
    const QDir parent(ScratchParent());
    const QString orphan = QStringLiteral("zorvatone-fuzz-%1-AbC123").arg(dead);
    // A name of another form is not this program's to remove.
    const QString foreign = QStringLiteral("zorvatone-fuzz-9%1x").arg(dead);
    ASSERT_TRUE(parent.mkpath(orphan));
    QFile left(parent.filePath(orphan + "/zvt14a.cfg"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    ASSERT_TRUE(parent.mkpath(foreign));

    QProcess p;
    p.start(kReplay, {kCorpus});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_FALSE(parent.exists(orphan));
    EXPECT_TRUE(parent.exists(foreign));
    parent.rmdir(foreign);
}

}  // namespace
