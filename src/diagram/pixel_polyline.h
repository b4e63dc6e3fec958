// One-pixel polylines written straight into a 32-bit bitmap (RGB32 or ARGB32): each segment by
// the midpoint rule, both ends included, clipped to the bitmap. A painter's general line path
// costs several times as much per segment, and a spectrum or a busy trace has thousands of
// them; the diagram and the oscilloscope draw their curves with it.
#pragma once

#include <QImage>
#include <QPoint>

// points in the bitmap's pixels (not scaled by its pixel ratio).
void DrawPixelPolyline(QImage& image, const QPoint* points, int count, QRgb colour);
