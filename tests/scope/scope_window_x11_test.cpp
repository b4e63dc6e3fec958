// The oscilloscope window under a real window manager (openbox on the private X server): a close
// request from the frame is refused, and a window placed at the frame rectangle it reported
// after a move comes back exactly there.
#include "scope/scope_window.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

xcb_connection_t* Connection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

// The atoms of an ATOM-list property of the window.
std::vector<xcb_atom_t> AtomList(xcb_window_t window, const char* property)
{
    xcb_connection_t* c = Connection();
    std::vector<xcb_atom_t> atoms;
    if (!c)
        return atoms;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, Atom(c, property), XCB_ATOM_ATOM, 0, 64), nullptr);
    if (r != nullptr) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        atoms.assign(values, values + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return atoms;
}

bool WindowManagerRuns()
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    const bool runs = r != nullptr && xcb_get_property_value_length(r) == 4;
    std::free(r);
    return runs;
}

class ScopeWindowManagerTest : public ::testing::Test {
protected:
    static inline QProcess* wm = nullptr;

    static void SetUpTestSuite()
    {
        wm = new QProcess;
        wm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!wm->waitForStarted(5000))
            return;
        for (int i = 0; i < 100 && !WindowManagerRuns(); ++i)
            QTest::qWait(50);
        // openbox announces itself before it manages new windows.
        QTest::qWait(500);
    }
    static void TearDownTestSuite()
    {
        if (wm->state() != QProcess::NotRunning) {
            wm->terminate();
            wm->waitForFinished(5000);
        }
        delete wm;
        wm = nullptr;
    }
    void SetUp() override
    {
        if (!WindowManagerRuns())
            GTEST_SKIP() << "openbox did not start (scripts/setup-deps installs it)";
    }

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
    ev.type = Atom(c, "_NET_CLOSE_WINDOW");
    ev.data.data32[0] = XCB_CURRENT_TIME;
    ev.data.data32[1] = 2;  // from a pager or the user's direct action
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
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
