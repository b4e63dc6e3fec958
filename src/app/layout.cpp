// Proportional layout.
#include "app/layout.h"

#include <QFrame>
#include <QGroupBox>
#include <QTabWidget>

#include <cmath>
#include <unordered_set>

namespace {

// Containers whose children the program places itself. Other controls (spin boxes, combo boxes,
// list views, the program's own composite controls) lay out their children on their own.
bool IsPlainContainer(const QWidget& w)
{
    const QMetaObject* type = w.metaObject();
    // The meta-object is compared by address, so just exact QWidget and QFrame objects pass. A
    // QLabel derives from QFrame but has its own meta-object and is left to lay out itself. Group
    // boxes pass together with their subclasses.
    return type == &QWidget::staticMetaObject || type == &QFrame::staticMetaObject ||
           qobject_cast<const QGroupBox*>(&w) != nullptr;
}

void CollectControls(QWidget& parent, std::vector<QWidget*>& out)
{
    for (QObject* child : parent.children()) {
        auto* control = qobject_cast<QWidget*>(child);
        // A dialog parented to the form is a child object too, but its geometry is in screen
        // coordinates, so it must stay out of the table.
        if (control == nullptr || control->isWindow())
            continue;
        out.push_back(control);
        if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
            // The pages fill the tab widget's page area; the controls on them are the program's.
            for (int i = 0; i < tabs->count(); ++i)
                if (QWidget* page = tabs->widget(i))
                    CollectControls(*page, out);
        } else if (IsPlainContainer(*control)) {
            CollectControls(*control, out);
        }
    }
}

LayoutEntry EntryOf(QWidget* control)
{
    const QRect g = control->geometry();
    return LayoutEntry{control, g.left(), g.top(), g.width(), g.height()};
}

// Controls made after the capture (the folders fill the tabs after the main window's creation)
// join the table.
void JoinNewControls(FormLayout& layout, QWidget& form)
{
    // Entries whose control was destroyed are null and stay out of the set, so a new control that
    // happens to get the same address still counts as new.
    std::unordered_set<const QWidget*> known;
    for (const LayoutEntry& e : layout.LayoutTable)
        if (e.control)
            known.insert(e.control.data());
    for (QWidget* control : FormControls(form))
        if (known.count(control) == 0)
            layout.LayoutTable.push_back(EntryOf(control));
    layout.LayoutCount = static_cast<int>(layout.LayoutTable.size());
}

}  // namespace

std::vector<QWidget*> FormControls(QWidget& form)
{
    std::vector<QWidget*> controls;
    CollectControls(form, controls);
    return controls;
}

void CaptureLayout(FormLayout& layout, QWidget& form)
{
    layout.DesignClientRect = form.contentsRect();
    layout.LayoutTable.clear();
    for (QWidget* control : FormControls(form))
        layout.LayoutTable.push_back(EntryOf(control));
    layout.LayoutCount = static_cast<int>(layout.LayoutTable.size());
}

int ScaleLayoutValue(int value, int current, int design)
{
    // With a design width of 399 and a current width of 598, a left edge of 330 gives 494.59 and
    // becomes 495. The design value must not be zero; ApplyLayout checks that before it calls.
    const float scaled = static_cast<float>(value) * static_cast<float>(current) / static_cast<float>(design);
    return static_cast<int>(std::nearbyint(scaled));
}

void ApplyLayout(FormLayout& layout, QWidget& form)
{
    // After ReleaseLayout a late resize ends here. Without this check JoinNewControls would fill
    // the table again with bounds that may already be scaled.
    if (layout.LayoutTable.empty() || layout.LayoutCount == 0)
        return;
    JoinNewControls(layout, form);
    const int wd = layout.DesignClientRect.width();
    const int hd = layout.DesignClientRect.height();
    const QRect current = form.contentsRect();
    const int wc = current.width();
    const int hc = current.height();
    if (wd <= 0 || hd <= 0 || wc < wd || hc < hd)
        return;
    for (int i = 0; i < layout.LayoutCount; ++i) {
        const LayoutEntry& e = layout.LayoutTable[static_cast<std::size_t>(i)];
        if (!e.control)
            continue;
        // The bounds come from the stored design values, not from the control's present geometry,
        // so rounding errors do not add up over many resizes.
        e.control->setGeometry(ScaleLayoutValue(e.Left, wc, wd), ScaleLayoutValue(e.Top, hc, hd),
                               ScaleLayoutValue(e.Width, wc, wd), ScaleLayoutValue(e.Height, hc, hd));
    }
}

void ReleaseLayout(FormLayout& layout)
{
    layout.LayoutTable.clear();
    layout.LayoutCount = 0;
}
