// Stored window positions kept on the screens: the title bar must lie wholly on an available area.
#include "app/window_position.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

static void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << p.x() << "/" << p.y();
}

namespace {

TEST(ClampFramePosition, PutsTheWholeTitleBarOnTheNearestScreen)
{
    const QSize bar(401, 30);
    const QRect single(0, 0, 1280, 994);             // a panel along the bottom
    const QRect left(0, 0, 1280, 1024);              // two screens side by side, the right one lower
    const QRect right(1280, 200, 1920, 1080);
    const QRect shifted(-1024, -300, 1024, 768);     // a screen left of and above the origin
    struct Case {
        const char* what;
        QPoint stored;
        QList<QRect> screens;
        QPoint expected;
    } cases[] = {
        {"on the screen", {299, 280}, {single}, {299, 280}},
        {"touching every edge", {879, 964}, {single}, {879, 964}},
        {"far below and left", {-5000, 99999}, {single}, {0, 964}},
        {"above the screen", {300, -5}, {single}, {300, 0}},
        {"past the right edge", {1000, 300}, {single}, {879, 300}},
        {"title bar half under the panel", {100, 980}, {single}, {100, 964}},
        {"across two screens", {1100, 400}, {left, right}, {1100, 400}},
        {"across the step between them", {1100, 100}, {left, right}, {1280, 200}},
        {"beside the right screen", {3300, 500}, {left, right}, {2799, 500}},
        {"on a screen at negative coordinates", {-900, -250}, {shifted, left}, {-900, -250}},
        {"wider than the screen", {-50, 10}, {QRect(0, 0, 300, 200)}, {0, 10}},
        {"largest stored numbers", {INT_MAX, INT_MIN}, {single}, {879, 0}},
        {"smallest stored numbers", {INT_MIN, INT_MAX}, {single}, {0, 964}},
        {"no screen at all", {-5000, 99999}, {}, {-5000, 99999}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampFramePosition(c.stored, bar, c.screens), c.expected) << c.what;
}

}  // namespace
