// The program's windows under a real window manager (openbox on the private X server): the
// diagram window's stored place keeps its title bar on the screen, a maximized diagram stays so
// across tab changes, the oscilloscope window first opens with square divisions on the screen, and
// the diagram's first picture holds the whole "Zorvatone" mark.
#include "program_fixture.h"

#include "app/window_position.h"
#include "diagram/diagram_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_connection_t* Connection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

bool WindowManagerRuns()
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    const char* name = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* a =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = a != nullptr ? a->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(a);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = r != nullptr && xcb_get_property_value_length(r) == 4;
    std::free(r);
    return runs;
}

QWidget* TopLevel(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

// The frame has been put around the window (its client area lies below a title bar).
bool Framed(QWidget* w)
{
    return QTest::qWaitFor([w] { return w->isVisible() && w->geometry().top() > w->frameGeometry().top(); }, 5000);
}

// The title bar (the frame's top strip down to the client area) lies wholly on the screen.
::testing::AssertionResult TitleBarOnScreen(QWidget* w)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = w->frameGeometry();
    const QRect bar(frame.topLeft(), QPoint(frame.right(), w->geometry().top() - 1));
    if (area.contains(bar))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "title bar " << bar.x() << "," << bar.y() << " " << bar.width() << "x"
                                         << bar.height() << " off the area " << area.width() << "x" << area.height();
}

class WindowPlacesTest : public StartedProgramTest {
protected:
    static inline QProcess* wm = nullptr;
    std::string settings;

    static void SetUpTestSuite()
    {
        wm = new QProcess;
        wm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!wm->waitForStarted(5000))
            return;
        for (int i = 0; i < 100 && !WindowManagerRuns(); ++i)
            QTest::qWait(50);
        QTest::qWait(500);  // openbox announces itself before it manages new windows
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
        WriteAll(file, "[MAIN]\nINDEVNAME=Zorvatone virtual loopback In\nOUTDEVNAME=Zorvatone virtual loopback Out\n" + settings);
        StartedProgramTest::SetUp();
    }
    void Tab(int index)
    {
        form->PageControl1()->setCurrentIndex(index);
        QTest::qWait(300);
    }
    static void WriteAll(const std::string& path, const std::string& text)
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
};

TEST_F(WindowPlacesTest, TheDiagramsDefaultPlaceShowsItsTitleBarAndItsWholeMark)
{
    TDiagramm* d = Diagramm();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(Framed(d));
    EXPECT_TRUE(TitleBarOnScreen(d));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    QTest::qWait(300);
    // The first picture: the olive mark ends at least a pixel before the right edge, and is there.
    const QImage picture = d->grab().toImage();
    const QColor olive(0x80, 0x80, 0x00);
    int rightmost = -1;
    for (int y = 0; y < d->Layout().TopMargin; ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y) == olive)
                rightmost = std::max(rightmost, x);
    EXPECT_GE(rightmost, picture.width() / 2);
    EXPECT_LT(rightmost, picture.width() - 2) << "mark cut at the right edge";
    picture.save(QStringLiteral(ZV_BINARY_DIR "/pictures/diagram_first_picture_openbox.png"));
}

class FarPlacesTest : public WindowPlacesTest {
protected:
    FarPlacesTest() { settings = "[DIAGRAMM]\nWIDTH=450\nHEIGHT=320\nLEFT=-3000\nTOP=9000\n[OSZI]\nLEFT=5000\nTOP=-800\n"; }
};

TEST_F(FarPlacesTest, StoredPlacesOffTheScreenComeBackOntoIt)
{
    TDiagramm* d = Diagramm();
    ASSERT_TRUE(Framed(d));
    EXPECT_TRUE(TitleBarOnScreen(d));
    Tab(2);
    QWidget* scope = TopLevel("Oszidia");
    ASSERT_NE(scope, nullptr);
    ASSERT_TRUE(Framed(scope));
    EXPECT_TRUE(QTest::qWaitFor([scope] { return TitleBarOnScreen(scope); }, 3000)) << TitleBarOnScreen(scope).message();
}

TEST_F(WindowPlacesTest, AMaximizedDiagramStaysMaximizedAcrossTabChanges)
{
    TDiagramm* d = Diagramm();
    ASSERT_TRUE(Framed(d));
    d->showMaximized();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->isMaximized() && d->frameGeometry().width() >= area.width() - 2; }, 5000));
    const QRect maximized = d->frameGeometry();
    // Between the two tabs that show the diagram.
    for (int index : {1, 0, 1, 0}) {
        SCOPED_TRACE(index);
        Tab(index);
        EXPECT_TRUE(QTest::qWaitFor([&] { return d->isVisible() && d->frameGeometry() == maximized; }, 5000))
            << d->frameGeometry().width() << "x" << d->frameGeometry().height();
        EXPECT_TRUE(d->isMaximized());
    }
    // What is stored is the place to come back to, not the maximized one.
    const QRect normal = d->NormalFrameGeometry();
    EXPECT_LT(normal.width(), maximized.width());
}

TEST_F(WindowPlacesTest, TheOscilloscopeFirstOpensWithSquareDivisionsOnTheScreen)
{
    Tab(2);
    QWidget* scope = TopLevel("Oszidia");
    ASSERT_NE(scope, nullptr);
    ASSERT_TRUE(Framed(scope));
    QTest::qWait(500);
    EXPECT_TRUE(TitleBarOnScreen(scope));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(scope->frameGeometry()));
    // 10 divisions across the client width, 8 down the height below the 30-pixel band.
    const double across = scope->width() / 10.0, down = (scope->height() - 30) / 8.0;
    EXPECT_GT(across, 0.8 * down) << scope->width() << "x" << scope->height();
    EXPECT_LT(across, 1.25 * down) << scope->width() << "x" << scope->height();
    EXPECT_TRUE(area.contains(form->frameGeometry()));
}

}  // namespace
