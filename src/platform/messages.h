// Program window messages over the Qt event loop: post (queued, thread-safe) and send (at once),
// the message pump, the interface-friendly delay and the millisecond timer.
#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>

constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_MOVING = 0x0216;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t MM_WIM_DATA = 0x03C0;

constexpr uint32_t UM_SPECTRUMNEXT = WM_USER + 1;
constexpr uint32_t UM_SCOPENEXT = WM_USER + 2;
constexpr uint32_t UM_SWEEPNEXT = WM_USER + 3;
constexpr uint32_t UM_CALIBNEXT = WM_USER + 4;
constexpr uint32_t UM_DIAGRAMCHANGED = WM_USER + 6;
constexpr uint32_t UM_STOPALL = WM_USER + 7;
constexpr uint32_t UM_CALIBRATED = WM_USER + 8;

// One program message as a Qt event. Receivers dispatch it in customEvent():
//   if (auto* m = AsProgramMessage(e)) switch (m->message) { ... }
class ProgramMessageEvent : public QEvent {
public:
    ProgramMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam);
    static QEvent::Type EventType();

    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool handled = false;  // set by the receiver; sendMessage returns it
};

// The program message carried by e, or nullptr when e is some other event.
ProgramMessageEvent* AsProgramMessage(QEvent* e);

// Queues the message for target; safe from any thread. The target must outlive the queue
// (Qt drops events of a destroyed object).
void postMessage(QObject* target, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

// Delivers the message at once on the calling (interface) thread; true when the receiver set
// handled.
bool sendMessage(QObject* target, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

// Receives one program message and calls its handler, for an engine's "next" requests where no
// main window takes them (the command line, tests, benchmarks). Other messages pass by.
class MessageHandler : public QObject {
public:
    MessageHandler(uint32_t message, std::function<void()> handler)
        : message_(message), handler_(std::move(handler)) {}
    void SetHandler(std::function<void()> handler) { handler_ = std::move(handler); }

protected:
    void customEvent(QEvent* e) override;

private:
    uint32_t message_;
    std::function<void()> handler_;
};

// Processes the window messages that are pending now, if any, and returns.
void PumpMessages();

// Waits until the millisecond timer has advanced by at least ms (unsigned difference), handling
// window messages meanwhile; sleeps in the event loop instead of spinning.
void DelayMs(uint32_t ms);

// Handles window messages until done() holds or timeoutMs has passed; true when done() held.
// A local event loop sleeps between events: done() is looked at each time the loop has handled
// what was queued and is about to sleep, and the deadline timer ends the wait otherwise. So a
// wait for a completion costs no processor time of its own.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// Milliseconds of a steady clock, 32-bit, wrapping.
uint32_t timeGetTime();
