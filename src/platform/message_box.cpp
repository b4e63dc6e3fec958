// Message boxes with an optional Help button that keeps the box open.
#include "platform/message_box.h"

#include "platform/help_viewer.h"

#include <QMessageBox>
#include <QPushButton>

namespace {
MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}

void ShowMessageBox(QWidget* parent, MessageKind kind, const QString& title, const QString& text,
                    int helpContext)
{
    if (Hook()) {
        Hook()(kind, title, text, helpContext);
        return;
    }
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(kind == MessageKind::Error     ? QMessageBox::Critical
                : kind == MessageKind::Warning ? QMessageBox::Warning
                                               : QMessageBox::Information);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    QPushButton* help = nullptr;
    if (helpContext > 0)
        help = box.addButton(QMessageBox::Help);
    box.setDefaultButton(ok);
    for (;;) {
        box.exec();
        if (help != nullptr && box.clickedButton() == help) {
            ShowHelpContext(helpContext);
            continue;
        }
        break;
    }
}
