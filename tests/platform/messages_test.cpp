// Program messages: posting, sending, the pump and the delay.
#include "platform/messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps the messages and their parameters in two vectors with matching indexes. Only UM_SCOPENEXT
// is left unhandled, so the tests can see both results of sendMessage.
class Receiver : public QObject {
public:
    std::vector<uint32_t> received;
    std::vector<intptr_t> params;

protected:
    void customEvent(QEvent* e) override
    {
        // A null result means the event is not a program message, and it is ignored.
        if (auto* m = AsProgramMessage(e)) {
            received.push_back(m->message);
            params.push_back(m->lParam);
            m->handled = m->message != UM_SCOPENEXT;
        }
    }
};

TEST(ProgramMessages, SentMessagesArriveAtOncePostedOnesAfterThePump)
{
    Receiver r;
    postMessage(&r, UM_SPECTRUMNEXT);
    EXPECT_TRUE(sendMessage(&r, UM_STOPALL));
    EXPECT_FALSE(sendMessage(&r, UM_SCOPENEXT));
    // UM_SPECTRUMNEXT was posted before both sends and is still missing here, because a posted
    // message waits for the pump.
    ASSERT_EQ(r.received, (std::vector<uint32_t>{UM_STOPALL, UM_SCOPENEXT}));
    PumpMessages();
    EXPECT_EQ(r.received.back(), UM_SPECTRUMNEXT);
    EXPECT_EQ(UM_CALIBRATED, 0x408u);
    EXPECT_EQ(MM_WIM_DATA, 0x3C0u);
}

TEST(ProgramMessages, PostingFromAnotherThreadIsDeliveredOnTheInterfaceThread)
{
    Receiver r;
    QThread* t = QThread::create([&r] { postMessage(&r, MM_WIM_DATA, 0, 1234); });
    t->start();
    // The wait ends the thread before its object is deleted, and it runs no event loop here, so
    // the message is still queued when PumpMessages starts.
    t->wait();
    delete t;
    PumpMessages();
    ASSERT_EQ(r.received.size(), 1u);
    EXPECT_EQ(r.params[0], 1234);
}

TEST(ProgramMessages, DelayWaitsAtLeastItsTimeAndKeepsHandlingMessages)
{
    Receiver r;
    postMessage(&r, UM_SWEEPNEXT);
    const uint32_t start = timeGetTime();
    DelayMs(60);
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 0x30
    // gives 0x40, which is 64 ms.
    const uint32_t waited = timeGetTime() - start;
    EXPECT_GE(waited, 60u);
    EXPECT_EQ(r.received, (std::vector<uint32_t>{UM_SWEEPNEXT}));
    // A zero delay has to return; nothing else is checked.
    DelayMs(0);
}

// A wait for a completion that another thread posts: it ends once the posted message has been
// handled, and while nothing arrives the loop sleeps instead of waking again and again.
TEST(ProgramMessages, WaitUntilEndsWithTheCompletionAndSleepsMeanwhile)
{
    MessageHandler completion(UM_SWEEPNEXT, nullptr);
    int handled = 0;
    completion.SetHandler([&handled] { ++handled; });
    EXPECT_TRUE(WaitUntil([] { return true; }, 0));  // done already: no loop at all

    int wakeups = 0;
    QObject counter;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &counter,
                     [&wakeups] { ++wakeups; });
    QThread* t = QThread::create([&completion] {
        QThread::msleep(150);
        postMessage(&completion, UM_SWEEPNEXT);
    });
    t->start();
    EXPECT_TRUE(WaitUntil([&handled] { return handled == 1; }, 60000));
    t->wait();
    delete t;
    EXPECT_EQ(handled, 1);
    // A spinning wait wakes thousands of times in 150 ms; a sleeping one for the message and the
    // few events around it.
    EXPECT_LT(wakeups, 50);
}

// The deadline ends a wait whose completion never comes; a completion inside a nested delay
// (a handler that waits itself) ends the outer wait once that handler returns.
TEST(ProgramMessages, WaitUntilKeepsItsDeadlineAndSeesCompletionsOfNestedWaits)
{
    const uint32_t start = timeGetTime();
    EXPECT_FALSE(WaitUntil([] { return false; }, 40));
    EXPECT_GE(timeGetTime() - start, 40u);

    bool done = false;
    MessageHandler nested(UM_SPECTRUMNEXT, [&done] {
        DelayMs(20);
        done = true;
        DelayMs(20);
    });
    postMessage(&nested, UM_SPECTRUMNEXT);
    EXPECT_TRUE(WaitUntil([&done] { return done; }, 60000));
}

TEST(ProgramMessages, NullTargetsAreIgnored)
{
    postMessage(nullptr, UM_SPECTRUMNEXT);
    EXPECT_FALSE(sendMessage(nullptr, UM_SPECTRUMNEXT));
}

}  // namespace

#include "platform/math_helpers.h"
#include "platform/program_dir.h"

#include <QTemporaryDir>
#include <cstdlib>

namespace {

TEST(ProgramMessages, AMessageHandlerCallsItsHandlerForItsOwnMessageOnly)
{
    int calls = 0;
    MessageHandler handler(UM_SWEEPNEXT, [&calls] { ++calls; });
    EXPECT_TRUE(sendMessage(&handler, UM_SWEEPNEXT));
    EXPECT_FALSE(sendMessage(&handler, UM_SPECTRUMNEXT));  // not its message: not handled
    postMessage(&handler, UM_SWEEPNEXT);
    PumpMessages();
    // One call comes from the sent message and one from the posted one; the foreign message adds
    // none.
    EXPECT_EQ(calls, 2);
    handler.SetHandler(nullptr);
    EXPECT_TRUE(sendMessage(&handler, UM_SWEEPNEXT));  // taken, with nothing to call
    EXPECT_EQ(calls, 2);
}

TEST(ProgramDirectory, OverrideExecutableDirectoryAndTrailingSlash)
{
    // The environment belongs to the whole test process, so a non-empty value is put back at the
    // end for later tests.
    const QByteArray saved = qgetenv("ZORVATONE_CONFIG_DIR");
    QTemporaryDir dir;
    const std::string wanted = (dir.path() + "/sub").toStdString();
    qputenv("ZORVATONE_CONFIG_DIR", wanted.c_str());
    EXPECT_EQ(ProgramDir(), wanted + "/");
    EXPECT_EQ(ProgramFile("zvt14a.cfg"), wanted + "/zvt14a.cfg");
    qunsetenv("ZORVATONE_CONFIG_DIR");
    // The test program's own directory is writable: the configuration sits beside it.
    const std::string exeDir = QCoreApplication::applicationDirPath().toStdString() + "/";
    EXPECT_EQ(ProgramDir(), exeDir);
    if (!saved.isEmpty())
        qputenv("ZORVATONE_CONFIG_DIR", saved);
}

TEST(NumericHelpers, DecimalLogarithmAndPower)
{
    EXPECT_DOUBLE_EQ(Log10(1000.0), 3.0);
    EXPECT_DOUBLE_EQ(Pow10(-2.0), 0.01);
    // The round trip through the logarithm may round in the last digits, hence a tolerance instead
    // of equality.
    EXPECT_NEAR(Pow10(Log10(0.775)), 0.775, 1e-15);
}

}  // namespace
