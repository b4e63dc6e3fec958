// Window positions kept on the screens.
#include "app/window_position.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <limits>

QPoint ClampFramePosition(QPoint wanted, QSize titleBar, const QList<QRect>& available)
{
    // Stored positions come from a file: far-off values are brought near enough that the title
    // bar's rectangle cannot overflow; they stay off every screen.
    constexpr int Far = 1 << 20;
    const QPoint start(std::clamp(wanted.x(), -Far, Far), std::clamp(wanted.y(), -Far, Far));
    const QSize bar = titleBar.expandedTo(QSize(1, 1)).boundedTo(QSize(Far, Far));
    QRegion onScreen;
    for (const QRect& area : available)
        onScreen += area;
    if (onScreen.isEmpty() || QRegion(QRect(start, bar)).subtracted(onScreen).isEmpty())
        return wanted;
    // The smallest move that puts the title bar on one screen; a bar wider than the screen keeps
    // its left end (the window's icon and title) on it.
    QPoint best = wanted;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (const QRect& area : available) {
        if (area.isEmpty())
            continue;
        const int x = std::clamp(start.x(), area.left(), std::max(area.left(), area.right() + 1 - bar.width()));
        const int y = std::clamp(start.y(), area.top(), std::max(area.top(), area.bottom() + 1 - bar.height()));
        const std::int64_t dx = std::int64_t{x} - start.x(), dy = std::int64_t{y} - start.y();
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = QPoint(x, y);
        }
    }
    return best;
}

QList<QRect> AvailableScreenAreas()
{
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

QPoint PlaceWindowFrame(QWidget& window, QPoint wanted)
{
    const QRect frame = window.frameGeometry();
    const int knownTitle = window.geometry().top() - frame.top();
    const QSize titleBar(frame.width(), knownTitle > 0 ? knownTitle : TitleBarAllowance);
    const QPoint p = ClampFramePosition(wanted, titleBar, AvailableScreenAreas());
    // A top-level window's position is that of its frame.
    window.move(p);
    return p;
}
