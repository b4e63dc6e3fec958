// Program messages as custom Qt events, the pump, the delay and the millisecond timer.
#include "platform/messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

// Carries numbered program messages as Qt events and waits while events go on being handled.
// Queued and immediate delivery wrap a message in the same event class, and the receiver's
// customEvent unwraps it with AsProgramMessage; only immediate delivery can report handled back.
// Both waits dispatch Qt events, so other handlers may run before they return; without an
// application object they sleep in the thread instead.
ProgramMessageEvent::ProgramMessageEvent(uint32_t message_, uintptr_t wParam_, intptr_t lParam_)
    : QEvent(EventType()), message(message_), wParam(wParam_), lParam(lParam_)
{
}

QEvent::Type ProgramMessageEvent::EventType()
{
    // Registered once, on first use; a second registration would give another number and
    // AsProgramMessage would no longer match.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

ProgramMessageEvent* AsProgramMessage(QEvent* e)
{
    if (e == nullptr || e->type() != ProgramMessageEvent::EventType())
        return nullptr;
    return static_cast<ProgramMessageEvent*>(e);
}

void postMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (target == nullptr)
        return;
    // The event must come from the heap, because Qt's queue takes ownership and deletes it after
    // delivery.
    QCoreApplication::postEvent(target, new ProgramMessageEvent(message, wParam, lParam));
}

bool sendMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (target == nullptr)
        return false;
    // sendEvent does not take ownership, so the event can live on the stack and handled is still
    // readable afterwards.
    ProgramMessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(target, &event);
    return event.handled;
}

void PumpMessages()
{
    if (QCoreApplication::instance() == nullptr)
        return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void DelayMs(uint32_t ms)
{
    const uint32_t start = timeGetTime();
    if (QCoreApplication::instance() == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    // A timer for the remaining time guarantees that the blocking wait below wakes up in time.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    for (;;) {
        // Unsigned subtraction survives the timer's wrap: start 0xFFFFFFF0 and now 0x10 give 32
        // ms.
        const uint32_t elapsed = timeGetTime() - start;
        if (elapsed >= ms)
            return;
        // Restarted on each pass, since any event can end the wait early: after 30 of 100 ms it is
        // set to 70.
        wake.start(static_cast<int>(ms - elapsed));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (QCoreApplication::instance() == nullptr || dispatcher == nullptr) {
        // No event loop to sleep in: look again every millisecond.
        const uint32_t start = timeGetTime();
        while (!done() && timeGetTime() - start < static_cast<uint32_t>(std::max(timeoutMs, 0)))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setTimerType(Qt::PreciseTimer);  // never early
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Emitted before every sleep of this thread's loop, nested ones (a delay inside a handler)
    // included: whatever the handlers changed is then complete.
    const QMetaObject::Connection idle =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
            if (done())
                loop.quit();
        });
    deadline.start(std::max(timeoutMs, 0));
    loop.exec();
    QObject::disconnect(idle);
    // Asked again, so a condition met just as the deadline fires still counts as success.
    return done();
}

uint32_t timeGetTime()
{
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Keeps the low 32 bits, which wrap after about 49.7 days; compare times by difference only.
    return static_cast<uint32_t>(now);
}

void MessageHandler::customEvent(QEvent* e)
{
    ProgramMessageEvent* m = AsProgramMessage(e);
    if (!m || m->message != message_) {
        QObject::customEvent(e);
        return;
    }
    // Set even when the handler is empty, so sendMessage reports true for a matching message.
    m->handled = true;
    if (handler_)
        handler_();
}
