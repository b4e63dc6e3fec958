// Where a window may be put: a stored frame position moved, where needed, so that the whole title
// bar lies on the screens' available areas.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The window manager's title bar is not known before it has framed the window; common themes draw
// it 18 to 30 pixels high.
constexpr int TitleBarAllowance = 30;

// The frame position nearest to wanted at which the title bar (titleBar: the frame's width and the
// title bar's height, its top left at the frame position) lies wholly on the available areas.
// wanted itself when it already does, also across adjacent screens; wanted when there is no area.
QPoint ClampFramePosition(QPoint wanted, QSize titleBar, const QList<QRect>& available);

// The available areas of all screens (without panels and docks).
QList<QRect> AvailableScreenAreas();

// Moves the window's frame to wanted, clamped as above with the window's own frame width and title
// bar (TitleBarAllowance while the window manager has not framed it yet). The place it took.
QPoint PlaceWindowFrame(QWidget& window, QPoint wanted);
