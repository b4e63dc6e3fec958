// One-pixel polylines written straight into a 32-bit bitmap.
#include "diagram/pixel_polyline.h"

#include <algorithm>
#include <cstdlib>

namespace {
// kSpans is a compile-time switch: with false the bookkeeping in cover compiles to nothing and
// spans, null then, is not touched.
template <bool kSpans>
void Draw(QImage& image, const QPoint* points, int count, QRgb colour, const PixelSpans* spans)
{
    const int w = image.width(), h = image.height();
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // Rows ya .. yb of column x, already clipped, are written.
    auto cover = [&](int x, int ya, int yb) {
        if constexpr (kSpans) {
            const int b = x >> spans->shift;
            spans->top[b] = std::min(spans->top[b], ya);
            spans->bottom[b] = std::max(spans->bottom[b], yb);
        }
    };
    auto plot = [&](int x, int y) {
        // A negative coordinate turns into a huge unsigned value, so one comparison per axis
        // rejects both sides.
        if (unsigned(x) < unsigned(w) && unsigned(y) < unsigned(h)) {
            reinterpret_cast<QRgb*>(bits + y * stride)[x] = colour;
            cover(x, y, y);
        }
    };
    // The loop below needs two points, so a lone point is plotted here; a count of 0 draws
    // nothing.
    if (count == 1) {
        plot(points[0].x(), points[0].y());
        return;
    }
    for (int k = 0; k + 1 < count; ++k) {
        int x0 = points[k].x(), y0 = points[k].y();
        const int x1 = points[k + 1].x(), y1 = points[k + 1].y();
        if (x0 == x1) {  // the usual case of a dense curve: a vertical span
            int ya = std::min(y0, y1), yb = std::max(y0, y1);
            if (unsigned(x0) >= unsigned(w))
                continue;
            ya = std::max(ya, 0);
            yb = std::min(yb, h - 1);
            for (int y = ya; y <= yb; ++y)
                reinterpret_cast<QRgb*>(bits + y * stride)[x0] = colour;
            // A span wholly above or below the bitmap ends up with ya > yb and must not widen its
            // band.
            if (ya <= yb)
                cover(x0, ya, yb);
            continue;
        }
        const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
        const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
        // err steers the slope: (0,0) to (3,1) starts at 3 - 1 = 2 and plots (0,0), (1,0), (2,1),
        // (3,1).
        int err = dx + dy;
        for (;;) {
            plot(x0, y0);
            if (x0 == x1 && y0 == y1)
                break;
            // Both tests use the error from before this step, so x and y can advance together on a
            // diagonal.
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
}
}  // namespace

void DrawPixelPolyline(QImage& image, const QPoint* points, int count, QRgb colour, const PixelSpans* spans)
{
    // Choosing the variant once per call keeps this test out of the pixel loops.
    if (spans)
        Draw<true>(image, points, count, colour, spans);
    else
        Draw<false>(image, points, count, colour, nullptr);
}
