// For tests on the private X server that need a real window manager: openbox started for a test
// suite, and the X properties it keeps, asked on Qt's own connection.
#pragma once

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace x11 {

inline xcb_connection_t* Connection()
{
    auto* app = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return app ? app->connection() : nullptr;
}

inline xcb_window_t Root(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

inline xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

// The 32-bit values of a list property of the window (atoms, windows).
inline std::vector<uint32_t> ListProperty(xcb_window_t window, const char* property, xcb_atom_t type)
{
    xcb_connection_t* c = Connection();
    std::vector<uint32_t> values;
    if (!c)
        return values;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, Atom(c, property), type, 0, 1024), nullptr);
    if (r != nullptr) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
        values.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return values;
}

inline std::vector<uint32_t> AtomList(xcb_window_t window, const char* property)
{
    return ListProperty(window, property, XCB_ATOM_ATOM);
}

inline bool WindowManagerRuns()
{
    xcb_connection_t* c = Connection();
    return c && ListProperty(Root(c), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).size() == 1;
}

// openbox on the private X server, started once it manages windows; stopped with StopOpenbox.
inline QProcess* StartOpenbox()
{
    auto* wm = new QProcess;
    wm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!wm->waitForStarted(5000))
        return wm;
    for (int i = 0; i < 100 && !WindowManagerRuns(); ++i)
        QTest::qWait(50);
    // openbox announces itself before it manages new windows.
    QTest::qWait(500);
    return wm;
}

inline void StopOpenbox(QProcess*& wm)
{
    if (wm && wm->state() != QProcess::NotRunning) {
        wm->terminate();
        wm->waitForFinished(5000);
    }
    delete wm;
    wm = nullptr;
}

// The place of the window in the window manager's stacking order, bottom first; -1 when absent.
inline int StackingPlace(const QWidget* w)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return -1;
    const std::vector<uint32_t> order = ListProperty(Root(c), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    const auto at = std::find(order.begin(), order.end(), static_cast<uint32_t>(w->winId()));
    return at == order.end() ? -1 : static_cast<int>(at - order.begin());
}

// A test suite under openbox; its tests are skipped where openbox cannot start.
class WindowManagerTest : public ::testing::Test {
protected:
    static inline QProcess* wm = nullptr;

    static void SetUpTestSuite() { wm = StartOpenbox(); }
    static void TearDownTestSuite() { StopOpenbox(wm); }
    void SetUp() override
    {
        if (!WindowManagerRuns())
            GTEST_SKIP() << "openbox did not start (scripts/setup-deps installs it)";
    }
};

}  // namespace x11
