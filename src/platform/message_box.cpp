// Message boxes with an optional Help button that keeps the box open.
#include "platform/message_box.h"

#include "platform/help_viewer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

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

void KeepAboveProgramWindows(QWidget& box)
{
    // The parent's window first: the box belongs to it. A window manager keeps a box with the
    // "above" state next to the window it is transient for (openbox does), so the box is made
    // transient for the window that stays on top; Qt still centres it over its parent.
    QWidget* onTop = nullptr;
    QWidgetList windows = QApplication::topLevelWidgets();
    if (QWidget* parent = box.parentWidget())
        windows.prepend(parent->window());
    for (QWidget* w : windows)
        if (w != &box && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            onTop = w;
            break;
        }
    if (!onTop)
        return;
    if (!box.windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.winId();
    if (QWindow* window = box.windowHandle())
        window->setTransientParent(onTop->windowHandle());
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
    KeepAboveProgramWindows(box);
    box.exec();
}
