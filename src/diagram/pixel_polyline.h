// One-pixel polylines written straight into a 32-bit bitmap (RGB32 or ARGB32): each segment by
// the midpoint rule, both ends included, clipped to the bitmap. A painter's general line path
// costs several times as much per segment, and a spectrum or a busy trace has thousands of
// them; the diagram and the oscilloscope draw their curves with it.
#pragma once

#include <QImage>
#include <QPoint>

// The rows a drawing covered, per band of 2^shift columns: band b = x >> shift spans the rows
// top[b] .. bottom[b] (top > bottom: none). The arrays hold a band for every column of the
// bitmap; a drawing widens the bands it touches and leaves the others alone.
struct PixelSpans {
    int shift = 0;
    int* top = nullptr;
    int* bottom = nullptr;
};

// points in the bitmap's pixels (not scaled by its pixel ratio). spans, when given, receives the
// rows of every pixel written.
void DrawPixelPolyline(QImage& image, const QPoint* points, int count, QRgb colour,
                       const PixelSpans* spans = nullptr);
