// Message boxes with the program's own texts. Error boxes of the multimedia kind carry an OK and
// a Help button; Help opens the help viewer at the box's context and leaves the box open.
// Tests (and scripted runs) can take the boxes instead of showing them.
#pragma once

#include <QString>

#include <functional>

class QWidget;

enum class MessageKind { Error, Warning, Information };

// Shows a modal box with OK (and Help when helpContext > 0).
void ShowMessageBox(QWidget* parent, MessageKind kind, const QString& title, const QString& text,
                    int helpContext = 0);

// While set, every box goes to the hook instead of the screen.
using MessageBoxHook = std::function<void(MessageKind, const QString& title, const QString& text, int helpContext)>;
void SetMessageBoxHook(MessageBoxHook hook);
