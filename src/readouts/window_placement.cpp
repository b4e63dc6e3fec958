// Clamping a stored window rectangle to the screens.
#include "readouts/window_placement.h"

#include <algorithm>

// Settles a usable size first, then picks the area with the largest overlap, and last shrinks and
// shifts the rectangle into it.
QRect PlaceOnScreens(QRect stored, QSize minimum, QSize fallbackSize, const QList<QRect>& available)
{
    if (stored.width() <= 0 || stored.height() <= 0)
        stored.setSize(fallbackSize);
    stored.setWidth(std::max(stored.width(), minimum.width()));
    stored.setHeight(std::max(stored.height(), minimum.height()));
    if (available.isEmpty())
        return stored;
    QRect area = available.first();
    // Starting below 0 lets the first area win even without overlap; ties keep the earlier one.
    long long best = -1;
    for (const QRect& a : available) {
        const QRect overlap = a.intersected(stored);
        const long long size = overlap.isEmpty() ? 0 : static_cast<long long>(overlap.width()) * overlap.height();
        if (size > best) {
            best = size;
            area = a;
        }
    }
    QRect r = stored;
    // The inner min keeps clamp's bounds in order: minimum 400 on a 300-wide area gives 300.
    r.setWidth(std::clamp(r.width(), std::min(minimum.width(), area.width()), area.width()));
    r.setHeight(std::clamp(r.height(), std::min(minimum.height(), area.height()), area.height()));
    const int x = std::clamp(r.x(), area.left(), area.left() + area.width() - r.width());
    const int y = std::clamp(r.y(), area.top(), area.top() + area.height() - r.height());
    r.moveTo(x, y);
    return r;
}
