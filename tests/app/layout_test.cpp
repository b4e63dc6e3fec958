// Proportional layout of the main window's controls.
#include "app/layout.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A bare form at the design size of 399 x 263 with a button directly on it and a label nested in a
// panel, so one capture covers both depths. Bounds are relative to the parent widget, which is why
// the label has to be scaled separately from its panel. Qt's parent ownership frees the controls
// together with the form.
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
    // Expected bounds per form size. 798 x 526 is exactly twice the design, so 10, 20, 75, 25
    // becomes 20, 40, 150, 50. If either side is below the design size, nothing scales on either
    // axis: 800 x 200 keeps the design bounds although the width has doubled.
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
        // The capture has to come before the resize, because the form size and control bounds it
        // finds become the design that later scaling refers to.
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
    // This value tells the rounding modes apart: rounding halves up would turn 4.5 into 5, while
    // truncation would already fail on 7.5.
    EXPECT_EQ(ScaleLayoutValue(3, 600, 400), 4);
    EXPECT_EQ(ScaleLayoutValue(1, 600, 400), 2);
}

TEST(ProportionalLayout, ScalingAlwaysStartsFromTheDesignBounds)
{
    Form f;
    FormLayout layout;
    CaptureLayout(layout, f.form);
    // Both sides grow by factors that are not whole, 500/399 and 300/263, so rounding is involved.
    // Going back to the design size must still give the exact design bounds, without accumulated
    // error.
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
    // Doubling the form would move the button to 20, 40, 150, 50 if the layout still held its
    // records.
    f.form.resize(798, 526);
    ApplyLayout(layout, f.form);
    EXPECT_EQ(f.button->geometry(), QRect(10, 20, 75, 25));
}

TEST(ProportionalLayout, ControlDestroyedAfterCaptureIsSkipped)
{
    Form f;
    FormLayout layout;
    CaptureLayout(layout, f.form);
    // Deleting the label also removes it from its panel's children, so the form does not delete it
    // again. The layout must notice that the control is gone and still scale the others.
    delete f.inner;
    f.form.resize(798, 526);
    ApplyLayout(layout, f.form);
    EXPECT_EQ(f.button->geometry(), QRect(20, 40, 150, 50));
}

// A form like the main window: a tab widget with controls on its pages, a group box, a panel and
// a spin box (a Qt control with inner widgets of its own), captured before the form is shown.
struct TabbedForm {
    QWidget form;
    QTabWidget* tabs;
    QGroupBox* box;
    QLabel* onBox;
    QPushButton* onPage2;
    QFrame* panel;
    QLabel* onPanel;
    QSpinBox* spin;
    TabbedForm()
    {
        form.setObjectName("form");
        form.resize(399, 263);
        tabs = new QTabWidget(&form);
        tabs->setObjectName("tabs");
        tabs->setGeometry(0, 0, 399, 244);
        for (const char* name : {"Spektrumanalyser", "Frequenzgenerator", "Oszilloskop"}) {
            // addTab moves the page into the tab widget's internal stack. The first page added
            // becomes the current one, so the box on it is visible once the form is shown.
            auto* page = new QWidget(tabs);
            page->setObjectName(name);
            tabs->addTab(page, QString::fromLatin1(name));
        }
        box = new QGroupBox(" Input samples ", tabs->widget(0));
        box->setObjectName("box");
        box->setGeometry(296, 118, 96, 74);
        onBox = new QLabel("44100 Hz", box);
        onBox->setObjectName("onBox");
        onBox->setGeometry(8, 41, 84, 14);
        onPage2 = new QPushButton("back", tabs->widget(1));
        onPage2->setObjectName("onPage2");
        onPage2->setGeometry(85, 90, 80, 25);
        panel = new QFrame(&form);
        panel->setObjectName("panel");
        panel->setGeometry(0, 244, 399, 19);
        onPanel = new QLabel(panel);
        onPanel->setObjectName("onPanel");
        onPanel->setGeometry(4, 2, 200, 15);
        // A child of the form, not of the panel, although it lies over the panel's area. Being
        // created later, it is stacked above it.
        spin = new QSpinBox(&form);
        spin->setObjectName("spin");
        spin->setGeometry(300, 246, 60, 16);
    }
};

TEST(ProportionalLayout, RecordsOnlyTheProgramsOwnControls)
{
    TabbedForm f;
    // The expected order puts a parent before the controls inside it. The pages are missing
    // although they have object names, while the controls on them are listed.
    std::vector<std::string> names;
    for (QWidget* w : FormControls(f.form))
        names.push_back(w->objectName().toStdString());
    // Neither the tab widget's bar, scroll buttons, page stack and pages nor the spin box's edit.
    EXPECT_EQ(names, (std::vector<std::string>{"tabs", "box", "onBox", "onPage2", "panel", "onPanel", "spin"}));
}

TEST(ProportionalLayout, ResizingAndBackLeavesTheTabWidgetWhole)
{
    TabbedForm f;
    FormLayout layout;
    CaptureLayout(layout, f.form);
    // Shown only after the capture, so the tab widget arranges its inner parts later than the
    // bounds were recorded.
    f.form.show();
    QApplication::processEvents();
    // Slightly larger, much wider, then back to the design size, so the exact checks after the
    // loop apply to the restored design.
    for (const QSize size : {QSize(410, 267), QSize(700, 291), QSize(399, 263)}) {
        f.form.resize(size);
        ApplyLayout(layout, f.form);
        QApplication::processEvents();
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QTabBar* bar = f.tabs->tabBar();
        for (int i = 0; i < f.tabs->count(); ++i)
            EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << at.toStdString() << " tab " << i;
        for (QToolButton* scroll : bar->findChildren<QToolButton*>())
            EXPECT_FALSE(scroll->isVisible()) << at.toStdString();
        // The page fills the tab widget below its bar, and the box on it is shown whole.
        QWidget* page = f.tabs->currentWidget();
        // The 8 pixels leave room for the tab widget's frame.
        EXPECT_GE(page->width(), f.tabs->width() - 8) << at.toStdString();
        EXPECT_GE(page->height(), f.tabs->height() - bar->height() - 8) << at.toStdString();
        EXPECT_TRUE(page->rect().contains(f.box->geometry())) << at.toStdString();
        EXPECT_TRUE(f.box->isVisible()) << at.toStdString();
    }
    EXPECT_EQ(f.box->geometry(), QRect(296, 118, 96, 74));
    EXPECT_EQ(f.spin->geometry(), QRect(300, 246, 60, 16));
}

TEST(ProportionalLayout, ControlsAddedAfterTheCaptureScaleFromTheirOwnBounds)
{
    TabbedForm f;
    FormLayout layout;
    CaptureLayout(layout, f.form);
    // Added while the form still has its design size, so its current bounds count as its design:
    // 8, 56, 84, 14 doubles to 16, 112, 168, 28.
    auto* late = new QLabel("16 Bit", f.box);
    late->setGeometry(8, 56, 84, 14);
    f.form.resize(798, 526);
    ApplyLayout(layout, f.form);
    EXPECT_EQ(late->geometry(), QRect(16, 112, 168, 28));
    EXPECT_EQ(f.box->geometry(), QRect(592, 236, 192, 148));
    // The late label must return to its own bounds too, which shows that they were kept and not
    // replaced by the scaled ones.
    f.form.resize(399, 263);
    ApplyLayout(layout, f.form);
    EXPECT_EQ(late->geometry(), QRect(8, 56, 84, 14));
}

}  // namespace
