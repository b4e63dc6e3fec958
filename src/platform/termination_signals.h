// Termination requests by signal (SIGTERM, SIGINT, SIGHUP) handed to the event loop, so that the
// program ends through its normal close instead of dying with unsaved settings.
#pragma once

#include <functional>

class QObject;

// Installs the signal handlers. Each handler only writes the signal's number into a socket pair
// (the one thing a handler may safely do); the event loop reads it later. A signal that was
// ignored when the program started (nohup, a background job of a script) stays ignored. Safe to
// call before the QApplication exists: a request that comes early waits in the socket. False
// when the socket pair cannot be made (the signals then keep their default action).
bool CatchTerminationSignals();

// Calls request(signal) on the event loop for every termination signal caught, also for those
// that came before this call. Needs a QCoreApplication; the watcher lives as long as context.
void OnTerminationSignal(QObject* context, std::function<void(int)> request);
