// Message boxes under a real window manager (openbox on the private X server): while a window of
// the program stays on top (the docked generator window), a box is stacked above it, whether the
// box belongs to a normal window or to the window on top itself.
#include "platform/message_box.h"
#include "window_manager_x11.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

using MessageBoxStackingTest = x11::WindowManagerTest;

// The place of the window in the window manager's stacking order, bottom first; -1 when absent.
int StackingPlace(const QWidget* w)
{
    xcb_connection_t* c = x11::Connection();
    const std::vector<uint32_t> order = x11::ListProperty(x11::Root(c), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    const auto at = std::find(order.begin(), order.end(), static_cast<uint32_t>(w->winId()));
    return at == order.end() ? -1 : static_cast<int>(at - order.begin());
}

TEST_F(MessageBoxStackingTest, ABoxIsAboveTheWindowThatStaysOnTop)
{
    SetMessageBoxHook(nullptr);
    QWidget main;
    main.setWindowTitle(QStringLiteral("Zorvatone"));
    main.setGeometry(60, 60, 700, 500);
    QWidget docked;
    docked.setWindowTitle(QStringLiteral("Generator"));
    docked.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    docked.setGeometry(160, 140, 500, 380);  // over the middle of the main window
    main.show();
    docked.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&docked));
    for (QWidget* parent : {&main, &docked}) {
        SCOPED_TRACE(parent == &main ? "the main window's box" : "the docked window's box");
        bool checked = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            checked = true;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
            EXPECT_TRUE(QTest::qWaitFor([&] { return StackingPlace(box) > StackingPlace(&docked); }, 3000))
                << "box at " << StackingPlace(box) << ", docked window at " << StackingPlace(&docked);
            EXPECT_GE(StackingPlace(&docked), 0);
            box->button(QMessageBox::Ok)->click();
        });
        ShowMessageBox(parent, MessageKind::Error, QStringLiteral("Zorvatone"),
                       QStringLiteral("ERROR at Frequency Output (device lost)"));
        EXPECT_TRUE(checked);
    }
}

}  // namespace
