// Proportional layout.
#include "app/layout.h"

#include <cmath>

void CaptureLayout(FormLayout& layout, QWidget& form)
{
    layout.DesignClientRect = form.contentsRect();
    layout.LayoutTable.clear();
    const QList<QObject*> components = form.findChildren<QObject*>();
    for (QObject* component : components) {
        LayoutEntry entry;
        if (auto* control = qobject_cast<QWidget*>(component); control && !control->isWindow()) {
            entry.control = control;
            const QRect g = control->geometry();
            entry.Left = g.left();
            entry.Top = g.top();
            entry.Width = g.width();
            entry.Height = g.height();
        }
        layout.LayoutTable.push_back(entry);
    }
    layout.LayoutCount = static_cast<int>(layout.LayoutTable.size());
}

int ScaleLayoutValue(int value, int current, int design)
{
    const float scaled = static_cast<float>(value) * static_cast<float>(current) / static_cast<float>(design);
    return static_cast<int>(std::nearbyint(scaled));
}

void ApplyLayout(FormLayout& layout, QWidget& form)
{
    if (layout.LayoutTable.empty() || layout.LayoutCount == 0)
        return;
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
        e.control->setGeometry(ScaleLayoutValue(e.Left, wc, wd), ScaleLayoutValue(e.Top, hc, hd),
                               ScaleLayoutValue(e.Width, wc, wd), ScaleLayoutValue(e.Height, hc, hd));
    }
}

void ReleaseLayout(FormLayout& layout)
{
    layout.LayoutTable.clear();
    layout.LayoutCount = 0;
}
