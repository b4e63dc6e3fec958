// Proportional layout of the main window's controls.
#include "app/layout.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

struct Form {
    QWidget form;
    QPushButton* button;
    QWidget* panel;
    QLabel* inner;
    Form()
    {
        form.resize(399, 263);
        button = new QPushButton(&form);
        button->setGeometry(10, 20, 75, 25);
        panel = new QWidget(&form);
        panel->setGeometry(101, 51, 99, 33);
        inner = new QLabel(panel);
        inner->setGeometry(3, 5, 40, 13);
    }
};

TEST(ProportionalLayout, ScalesRelativeToDesignAndNeverShrinks)
{
    struct Case {
        int width, height;
        QRect button, panel, inner;
    } cases[] = {
        {399, 263, {10, 20, 75, 25}, {101, 51, 99, 33}, {3, 5, 40, 13}},
        {798, 526, {20, 40, 150, 50}, {202, 102, 198, 66}, {6, 10, 80, 26}},
        {800, 200, {10, 20, 75, 25}, {101, 51, 99, 33}, {3, 5, 40, 13}},  // wider but lower
        {300, 300, {10, 20, 75, 25}, {101, 51, 99, 33}, {3, 5, 40, 13}},  // narrower
    };
    for (const Case& c : cases) {
        Form f;
        FormLayout layout;
        CaptureLayout(layout, f.form);
        f.form.resize(c.width, c.height);
        ApplyLayout(layout, f.form);
        EXPECT_EQ(f.button->geometry(), c.button) << c.width << "x" << c.height;
        EXPECT_EQ(f.panel->geometry(), c.panel) << c.width << "x" << c.height;
        EXPECT_EQ(f.inner->geometry(), c.inner) << c.width << "x" << c.height;
    }
}

TEST(ProportionalLayout, RoundsHalvesToEven)
{
    // 5 * 1.5 = 7.5 -> 8, 3 * 1.5 = 4.5 -> 4, 1 * 1.5 = 1.5 -> 2
    EXPECT_EQ(ScaleLayoutValue(5, 600, 400), 8);
    EXPECT_EQ(ScaleLayoutValue(3, 600, 400), 4);
    EXPECT_EQ(ScaleLayoutValue(1, 600, 400), 2);
}

TEST(ProportionalLayout, ScalingAlwaysStartsFromTheDesignBounds)
{
    Form f;
    FormLayout layout;
    CaptureLayout(layout, f.form);
    f.form.resize(500, 300);
    ApplyLayout(layout, f.form);
    f.form.resize(399, 263);
    ApplyLayout(layout, f.form);
    EXPECT_EQ(f.button->geometry(), QRect(10, 20, 75, 25));
}

TEST(ProportionalLayout, ReleasedLayoutDoesNothing)
{
    Form f;
    FormLayout layout;
    CaptureLayout(layout, f.form);
    ReleaseLayout(layout);
    f.form.resize(798, 526);
    ApplyLayout(layout, f.form);
    EXPECT_EQ(f.button->geometry(), QRect(10, 20, 75, 25));
}

TEST(ProportionalLayout, ControlDestroyedAfterCaptureIsSkipped)
{
    Form f;
    FormLayout layout;
    CaptureLayout(layout, f.form);
    delete f.inner;
    f.form.resize(798, 526);
    ApplyLayout(layout, f.form);
    EXPECT_EQ(f.button->geometry(), QRect(20, 40, 150, 50));
}

}  // namespace
