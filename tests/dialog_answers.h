// Answers for modal dialogs in tests: a timer finds the dialog once it shows and acts on it.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

// Calls answer with the first visible top-level widget of type T as soon as one shows up.
template <typename T>
void WhenShown(std::function<void(T*)> answer)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
                timer->stop();
                timer->deleteLater();
                answer(t);
                return;
            }
        }
    });
    timer->start(20);
}

// Types a name into a file dialog's name field and confirms (selectFile does not reach the
// field while it has the focus).
inline void TypeFileName(QFileDialog* d, const QString& name)
{
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    QMetaObject::invokeMethod(d, "accept");
}

// Presses one of a message box's standard buttons.
inline void Press(QMessageBox* box, QMessageBox::StandardButton which)
{
    QAbstractButton* button = box->button(which);
    ASSERT_NE(button, nullptr);
    button->click();
}
