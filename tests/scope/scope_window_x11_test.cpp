// The oscilloscope window under a real window manager (openbox on the private X server): a close
// request from the frame is refused, and a window placed at the frame rectangle it reported
// after a move comes back exactly there.
#include "scope/scope_window.h"
#include "window_manager_x11.h"

#include <cstdlib>
#include <cstring>

namespace {

using x11::AtomList;
using x11::Connection;

class ScopeWindowManagerTest : public x11::WindowManagerTest {
protected:
    // Shown and framed by the window manager, with the frame size asked for applied. The tab
    // shows the window first and places it then; placing before showing must work as well.
    static bool ShowFramed(TOszidia& w, QRect frame, bool placeFirst = false)
    {
        if (placeFirst)
            w.PlaceScope(frame.x(), frame.y(), frame.width(), frame.height());
        w.ShowScope();
        if (!placeFirst)
            w.PlaceScope(frame.x(), frame.y(), frame.width(), frame.height());
        if (!QTest::qWaitForWindowExposed(&w))
            return false;
        if (!QTest::qWaitFor([&w, frame] { return w.frameGeometry() == frame; }, 3000))
            return false;
        // The window looks at its frame every 50 ms until it has stayed in place for 300 ms; a
        // user's first drag comes later than that.
        QTest::qWait(500);
        return w.frameGeometry() == frame;
    }
};

TEST_F(ScopeWindowManagerTest, CloseFromTheWindowManagerIsRefused)
{
    TOszidia w;
    ASSERT_TRUE(ShowFramed(w, QRect(300, 200, 260, 400)))
        << "frame at " << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
        << w.frameGeometry().width() << "x" << w.frameGeometry().height();
    xcb_connection_t* c = Connection();
    ASSERT_NE(c, nullptr);
    const auto window = static_cast<xcb_window_t>(w.winId());
    // openbox keeps a close button on every titled window whatever the window asks for; its
    // button and Alt+F4 send this request, which the window turns down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !AtomList(window, "_NET_WM_ALLOWED_ACTIONS").empty(); }, 3000));
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = x11::Atom(c, "_NET_CLOSE_WINDOW");
    ev.data.data32[0] = XCB_CURRENT_TIME;
    ev.data.data32[1] = 2;  // from a pager or the user's direct action
    const xcb_window_t root = x11::Root(c);
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    QTest::qWait(500);
    EXPECT_TRUE(w.isVisible());
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->map_state, XCB_MAP_STATE_VIEWABLE);
    std::free(a);
    EXPECT_EQ(w.frameGeometry(), QRect(300, 200, 260, 400));
}

TEST_F(ScopeWindowManagerTest, ComesBackAtTheStoredFrame)
{
    for (bool placeFirst : {false, true}) {
        SCOPED_TRACE(placeFirst ? "placed, then shown" : "shown, then placed");
        QRect stored;
        {
            TOszidia w;
            w.FrameGeometryChanged = [&stored](const QRect& frame) { stored = frame; };
            ASSERT_TRUE(ShowFramed(w, QRect(300, 200, 260, 400), placeFirst))
                << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
                << w.frameGeometry().width() << "x" << w.frameGeometry().height();
            // The user drags the frame elsewhere and makes it larger.
            w.move(420, 260);
            w.resize(w.width() + 40, w.height() + 30);
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.frameGeometry() == QRect(420, 260, 300, 430); }, 3000))
                << w.frameGeometry().x() << "," << w.frameGeometry().y();
            QTest::qWait(200);
            EXPECT_EQ(stored, QRect(420, 260, 300, 430));
        }
        // The next program run places a new window at what was stored.
        TOszidia again;
        EXPECT_TRUE(ShowFramed(again, stored, placeFirst))
            << again.frameGeometry().x() << "," << again.frameGeometry().y() << " "
            << again.frameGeometry().width() << "x" << again.frameGeometry().height();
        EXPECT_EQ(again.ScopeFrameGeometry(), stored);
    }
}

}  // namespace
