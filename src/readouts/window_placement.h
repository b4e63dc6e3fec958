// Where a tool window with a stored place and size may go: on the screens' available areas, never
// larger than the area it lands on, never smaller than its minimum.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// stored moved (and shrunk where it does not fit) into the available area it overlaps most, or
// the first area when it overlaps none; its size is at least minimum. stored itself without
// areas. An empty or negative stored size takes fallbackSize.
QRect PlaceOnScreens(QRect stored, QSize minimum, QSize fallbackSize, const QList<QRect>& available);
