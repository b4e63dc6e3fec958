// Message boxes with an optional Help button that keeps the box open.
#include "platform/message_box.h"

#include "platform/help_viewer.h"

#include <QDialogButtonBox>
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
    if (helpContext > 0) {
        // Every button of a message box closes it. Help must not: the help viewer opens while
        // the box is the modal window, so the viewer belongs to the box and takes input, and
        // the box stays open for its OK.
        QPushButton* help = box.addButton(QMessageBox::Help);
        if (auto* buttons = box.findChild<QDialogButtonBox*>())
            QObject::disconnect(help, nullptr, buttons, nullptr);
        QObject::connect(help, &QPushButton::clicked, &box, [helpContext] { ShowHelpContext(helpContext); });
    }
    box.setDefaultButton(ok);
    box.exec();
}
