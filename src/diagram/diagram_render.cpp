// Drawing the diagram into its bitmap, or through any painter (the SVG export): margins, frame,
// axes with labels and grid, the three curves, the cursor overlay and the watermark; the
// window's paint and resize events.
//
// Lines follow the classic rule of the line-drawing primitive: the start pixel is drawn, the end
// pixel is not. Every line is a 1-pixel aliased pen, so the geometry below is exact in
// device-independent pixels and a dense curve stays cheap.
#include "diagram/diagram_window.h"

#include "diagram/pixel_polyline.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace {
const QPaintDevice* MetricsDevice()
{
    static const QImage device(1, 1, QImage::Format_RGB32);
    return &device;
}

// Fixed-point text with "." whatever the locale, at least minWidth characters (blank-padded).
QString Fixed(double v, int decimals, int minWidth = 0)
{
    QString s = QString::number(v, 'f', decimals);
    if (s.startsWith(QLatin1Char('-')) && s.toDouble() == 0.0)
        s.remove(0, 1);  // a value rounded to zero carries no sign
    if (s.size() < minWidth)
        s = QString(minWidth - s.size(), QLatin1Char(' ')) + s;
    return s;
}

class Canvas {
public:
    Canvas(QPainter& p, QFont font) : p_(p), font_(std::move(font)) { SetFont(font_); }

    void SetPen(ColorRef c)
    {
        pen_ = c;
        p_.setPen(QPen(ColorFromRef(c), 1));
    }
    ColorRef Pen() const { return pen_; }
    void SetFontColour(ColorRef c) { fontColour_ = c; }
    void SetFont(const QFont& f)
    {
        font_ = f;
        p_.setFont(f);
        QFontMetrics fm(f, MetricsDevice());
        ascent_ = fm.ascent();
        metrics_ = fm;
    }
    const QFont& Font() const { return font_; }
    int TextWidth(const QString& s) const { return metrics_.horizontalAdvance(s); }
    int TextHeight() const { return metrics_.height(); }

    // From (x1, y1) up to, but not including, (x2, y2). Horizontal and vertical lines are filled
    // pixel rectangles, exact at every pixel ratio.
    void Line(int x1, int y1, int x2, int y2)
    {
        if (x1 == x2 && y1 == y2)
            return;
        const QColor colour = ColorFromRef(pen_);
        if (x1 == x2)
            p_.fillRect(QRect(x1, std::min(y1, y2 + 1), 1, std::abs(y2 - y1)), colour);
        else if (y1 == y2)
            p_.fillRect(QRect(std::min(x1, x2 + 1), y1, std::abs(x2 - x1), 1), colour);
        else
            p_.drawLine(x1, y1, x2, y2);
    }
    // Text with its top-left corner at (x, y) in the font colour, transparent background.
    void TextOut(int x, int y, const QString& s)
    {
        p_.setPen(ColorFromRef(fontColour_));
        p_.drawText(x, y + ascent_, s);
        p_.setPen(QPen(ColorFromRef(pen_), 1));
    }
    // Text at an angle (degrees, counter-clockwise) around its top-left corner (x, y).
    void RotatedTextOut(int x, int y, int angle, const QString& s)
    {
        p_.save();
        p_.translate(x, y);
        p_.rotate(-angle);
        p_.setPen(ColorFromRef(fontColour_));
        p_.drawText(0, ascent_, s);
        p_.restore();
    }
    QPainter& Painter() { return p_; }

private:
    QPainter& p_;
    QFont font_;
    QFontMetrics metrics_{QFont(), MetricsDevice()};
    int ascent_ = 0;
    ColorRef pen_ = kColBlack;
    ColorRef fontColour_ = kColBlack;
};

QRect ToQRect(const DiagramRect& r)
{
    return QRect(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
}
}  // namespace

void TDiagramm::RenderDiagram(DiagramBitmap& bitmap, bool forOutput)
{
    const DiagramRect& P = layout_.PlotRect;
    if (P.Bottom < P.Top || bitmap.image.isNull())
        return;
    // Detach a shared image now: the curves are written into its pixels while the painter is on it.
    bitmap.image.bits();
    QPainter painter(&bitmap.image);
    PaintDiagram(painter, bitmap, forOutput, &bitmap.image);
}

bool TDiagramm::RenderToPainter(QPainter& painter, QSize size, int fontSize, bool forOutput)
{
    const DiagramLayout saved = layout_;
    const TDiagramOptions savedOptions = options_;
    DiagramBitmap bitmap;
    const bool drawn = LayoutDiagram(bitmap, size.width(), false, fontSize, size.height()) &&
                       layout_.PlotRect.Bottom >= layout_.PlotRect.Top;
    if (drawn)
        PaintDiagram(painter, bitmap, forOutput, nullptr);
    layout_ = saved;
    options_ = savedOptions;
    return drawn;
}

void TDiagramm::PaintDiagram(QPainter& painter, DiagramBitmap& bitmap, bool forOutput, QImage* image,
                             PaintPart part)
{
    const DiagramLayout& L = layout_;
    const DiagramRect& P = L.PlotRect;
    if (P.Bottom < P.Top)
        return;
    xLabels_.clear();
    yLabels_.clear();
    const int W = L.Width, H = L.Height;
    Canvas c(painter, bitmap.font);
    const TDiagramOptions& o = options_;

    // 1. Background.
    c.SetFontColour(o.ColText);
    painter.fillRect(ToQRect(P), ColorFromRef(o.ColDia));
    const QColor margin = ColorFromRef(o.ColMargin);
    for (const DiagramRect* r : {&L.TopRect, &L.BottomRect, &L.LeftRect, &L.RightRect})
        painter.fillRect(ToQRect(*r), margin);

    // 2. Sunken frame.
    c.SetPen(kColGray);
    c.Line(P.Left - 2, P.Top - 2, P.Right + 2, P.Top - 2);
    c.Line(P.Left - 2, P.Top - 2, P.Left - 2, P.Bottom + 2);
    c.SetPen(kColBlack);
    c.Line(P.Left - 1, P.Top - 1, P.Right + 1, P.Top - 1);
    c.Line(P.Left - 1, P.Top - 1, P.Left - 1, P.Bottom + 1);
    c.SetPen(kColWhite);
    c.Line(P.Left - 2, P.Bottom + 2, P.Right + 2, P.Bottom + 2);
    c.Line(P.Right + 2, P.Top, P.Right + 2, P.Bottom + 2);
    c.SetPen(kColSilver);
    c.Line(P.Left - 1, P.Bottom + 1, P.Right + 1, P.Bottom + 1);
    c.Line(P.Right + 1, P.Top, P.Right + 1, P.Bottom + 1);

    const double yRange = double(yMax_) - double(yMin_);
    // The label loops never run longer than the plot has rows for, whatever the ranges.
    const int maxRows = std::max(P.Height(), 0) + 2;

    // 3. Left axis.
    if (pointCount_ != 0 && yRange != 0.0 && leftAxisVisible_) {
        c.SetFontColour(o.ColLine1);
        c.SetPen(o.ColGrid);
        if (!leftCaption_.isEmpty())
            c.RotatedTextOut(0, H / 2, 90, leftCaption_);
        if (L.YLabelStep != 0.0f) {
            const double steps = std::fabs(yRange) / L.YLabelStep;
            if (std::isfinite(steps)) {
                const int n = std::min(RoundEven(steps), maxRows);
                for (int k = 0; k <= n; ++k) {
                    const double v = double(yMin_) + k * double(L.YLabelStep);
                    const int row =
                        std::abs(RoundEven((v - yMin_) * L.YPixelsPerUnit) - P.Bottom);
                    if (row < P.Top)
                        continue;
                    const QString label = Fixed(v, L.YDecimals, 3).left(20);
                    const int x = P.Left - c.TextWidth(label) - L.CharWidth / 2;
                    const int y = row - L.CharHeight / 2;
                    c.TextOut(x, y, label);
                    yLabels_.push_back({label, x, y});
                    c.Line(P.Left, row, P.Right, row);
                }
            }
        }
    }

    // 4. Right axis.
    const double y2Range = double(y2Max_) - double(y2Min_);
    if (pointCount_ != 0 && y2Range != 0.0 && rightAxisVisible_) {
        c.SetFontColour(o.ColLine2);
        c.SetPen(o.ColGrid);
        if (!rightCaption_.isEmpty())
            c.RotatedTextOut(W - c.TextHeight() * 3 / 2, H / 2, 90, rightCaption_);
        if (L.Y2LabelStep != 0.0f && L.YLabelStep != 0.0f) {
            const double steps = std::fabs(yRange) / L.YLabelStep;
            if (std::isfinite(steps)) {
                const int n = std::min(RoundEven(steps), maxRows);
                for (int k = 0; k <= n; ++k) {
                    const double v = double(y2Min_) + k * double(L.Y2LabelStep);
                    const int row =
                        std::abs(RoundEven((v - y2Min_) * L.Y2PixelsPerUnit) - P.Bottom);
                    if (row < P.Top)
                        continue;
                    const QString label = Fixed(v, 1, 5);
                    c.TextOut(P.Right + L.CharWidth / 2, row - L.CharHeight / 2, label);
                    if (!leftAxisVisible_)
                        c.Line(P.Left, row, P.Right, row);
                }
            }
        }
    }

    // 5. X axis.
    c.SetFontColour(o.ColText);
    if (!xCaption_.isEmpty())
        c.TextOut((W - c.TextWidth(xCaption_)) / 2, P.Bottom + c.TextHeight() * 3 / 2, xCaption_);
    if (o.XLog) {
        c.SetPen(o.ColGrid);
        int j = std::clamp(L.LogGridStart, 0, kLogGridCount - 1);
        for (;;) {
            const int px = RoundEven(XToPixel(LogGridValues[j]));
            if (px >= P.Left) {
                const QString label = QString::fromLatin1(LogGridLabels[j]);
                const int x = px - c.TextWidth(label) / 2;
                const int y = P.Bottom + L.CharHeight / 2;
                if (!label.isEmpty()) {
                    c.TextOut(x, y, label);
                    xLabels_.push_back({label, px, y});
                }
                c.Line(px, P.Top, px, label.isEmpty() ? P.Bottom : P.Bottom + L.CharHeight / 3);
            }
            if (j + 1 >= kLogGridCount || LogGridValues[j + 1] > xMax_)
                break;
            ++j;
        }
    } else if (L.XLabelStep != 0) {
        const int first = xMin_ / L.XLabelStep;
        const int last = xMax_ / L.XLabelStep;
        // A label per one and a half label widths at most; the step guarantees that, the cap
        // guards against ranges changed since the layout.
        const int cap = first + std::max(P.Width(), 0) + 2;
        for (int k = first; k <= last && k <= cap; ++k) {
            const int v = (k == first) ? xMin_ : k * L.XLabelStep;
            const QString label =
                v > 999 ? Fixed(v / 1000.0, 2) + QLatin1Char('k') : QString::number(v);
            const int px = RoundEven(XToPixel(v));
            const int y = P.Bottom + L.CharHeight / 2;
            c.TextOut(px - c.TextWidth(label) / 2, y, label);
            xLabels_.push_back({label, px, y});
            c.Line(px, P.Top, px, P.Bottom + L.CharHeight / 3);
        }
    }

    // 6. Right edge of the plot.
    c.Line(P.Right, P.Top, P.Right, P.Bottom);

    // 7. Curves.
    const bool everything = part == PaintPart::Everything;
    if (everything && HasPointArrays()) {
        int i0 = 0, i1 = -1;
        if (CurveRange(i0, i1)) {
            // The columns are the same for all three curves: map the x values once.
            PrepareColumns(i0, i1);
            // Pixels are written straight into a bitmap of ratio 1 only; any other device (a
            // ratio of 2, an SVG generator) gets the painter's polylines.
            // A print is drawn enlarged: its curves get a pen as much wider as its font is larger
            // than the screen's, so they do not come out as hairlines.
            curvePenWidth_ = forOutput && L.FontSize > DiagramFontSize ? L.FontSize / DiagramFontSize : 1;
            fastLines_ = image && image->devicePixelRatio() == 1.0 && image->format() == QImage::Format_RGB32 &&
                         curvePenWidth_ == 1;
            target_ = image;
            CurvePlan plans[3];
            const int n = CurvePlans(plans);
            for (int k = 0; k < n; ++k)
                PlotCurve(painter, plans[k].colour, i0, i1, plans[k].values, plans[k].scale, plans[k].reference);
        }
        target_ = nullptr;
        c.SetPen(c.Pen());
    }

    // Drawings joined from outside over the plot of an output (the stored reference curves).
    if (everything && forOutput && OutputOverlay) {
        painter.save();
        OutputOverlay(painter);
        painter.restore();
    }

    // 8. Cursor overlay.
    if (everything && !forOutput) {
        auto textLeftOfMouse = [&](const QString& s, int dy) {
            c.TextOut(mouseX_ - c.TextWidth(s) - 2, mouseY_ + dy, s);
        };
        switch (cursorMode_) {
        case 1:
            c.SetPen(o.ColCur);
            c.Line(cursorX_, P.Top, cursorX_, P.Bottom);
            textLeftOfMouse(frequencyText_, 1);
            break;
        case 2:
            c.SetPen(o.ColCur);
            c.Line(P.Left, cursorStartY_, P.Right, cursorStartY_);
            c.Line(P.Left, cursorY_, P.Right, cursorY_);
            textLeftOfMouse(levelText_, 2);
            break;
        case 3:
            c.SetPen(o.ColCur);
            c.Line(cursorStartX_, cursorStartY_, cursorX_, cursorY_);
            textLeftOfMouse(frequencyText_, 1);
            break;
        case 4:
            textLeftOfMouse(pointText_, 1);
            break;
        default:
            break;
        }
    }

    // 9. Comment and status texts of the outputs.
    if (everything && forOutput) {
        c.TextOut(P.Left, (L.TopMargin - L.CharHeight) / 2, GetComment());
        // Under the caption (which stands 1.5 text heights below the plot) by the text's own
        // height: CharHeight is held at 16 for fonts taller than 40 pixels (a print at 1200 dpi)
        // and would put the status over the frequency labels.
        const QStringList& lines = &bitmap == &bitmap_ ? statusLines_ : outputStatusLines_;
        const int statusTop = P.Bottom + std::max(L.CharHeight, c.TextHeight()) * 5 / 2;
        for (int k = 0; k < int(lines.size()); ++k)
            c.TextOut(P.Left, statusTop + k * c.TextHeight(), lines[k]);
    }

    // 10. Watermark.
    const QFont regular = c.Font();
    const int fs = regular.pointSize();
    QFont mark = regular;
    mark.setBold(true);
    mark.setItalic(true);
    mark.setPointSize(std::max(fs * 3 / 2, 1));
    c.SetFont(mark);
    c.SetFontColour(kColOlive);
    const QString markText = QStringLiteral("Zorvatone");
    const int markWidth = c.TextWidth(markText);
    watermarkLeft_ = P.Right + L.RightMargin - markWidth - 4;
    const int markTop = P.Top - fs * 35 / 10;
    c.TextOut(watermarkLeft_, markTop, markText);
    markWidth_ = markWidth;
    {
        // Every pixel its glyphs can touch, with room for the slant and the smoothing.
        const QFontMetrics fm(mark, MetricsDevice());
        const QRect ink = fm.boundingRect(markText).translated(watermarkLeft_, markTop + fm.ascent());
        watermarkRect_ = ink.united(QRect(watermarkLeft_, markTop, markWidth, fm.height())).adjusted(-4, -4, 4, 4);
    }

    // 11. The comment field ends where the watermark begins.
    if (&bitmap == &bitmap_)
        FitCommentField(markWidth);

    // 12. Back to the regular font.
    c.SetFont(regular);
    c.SetFontColour(o.ColText);
}

void TDiagramm::BeginPolyline(int expected)
{
    polyCount_ = 0;
    polyExpected_ = expected;
    polyPrevX_ = 32000;
    polyPrevY_ = 32000;
}

void TDiagramm::AddPolylinePoint(int x, int y, int k)
{
    if (!(x == polyPrevX_ && y == polyPrevY_ && k + 1 != polyExpected_)) {
        if (polyCount_ < int(polyline_.size()))
            polyline_[polyCount_++] = QPoint(x, y);
    }
    polyPrevX_ = x;
    polyPrevY_ = y;
}

bool TDiagramm::CurveRange(int& first, int& last) const
{
    int i0 = 0;
    for (int i = 0; i < kDiagramPoints; ++i)
        if (xValues_[i] > xMin_) {
            i0 = std::max(i - 1, 0);
            break;
        }
    // The last point in use; points beyond PointCount are left-overs of an earlier run.
    int i1 = std::min(pointCount_ - 1, kDiagramPoints - 1);
    while (i1 > 1 && xValues_[i1] > xMax_)
        --i1;
    first = i0;
    last = i1;
    return i1 >= i0 && pointCount_ > 0;
}

int TDiagramm::CurvePlans(CurvePlan plans[3]) const
{
    const TDiagramOptions& o = options_;
    const DiagramLayout& L = layout_;
    int n = 0;
    if (o.ShowCurve1)
        plans[n++] = {o.ColLine1, curve1_.data(), L.YPixelsPerUnit, yMin_};
    if (o.ShowCurve2)
        plans[n++] = {o.ColLine2, curve2_.data(), L.Y2PixelsPerUnit, y2Min_};
    if (o.PeakK1 || o.PeakK2 || o.DiffMode != 0) {
        const bool right = o.PeakK2 && o.DiffMode == 0;
        plans[n++] = {o.ColLine3, curve3_.data(), right ? L.Y2PixelsPerUnit : L.YPixelsPerUnit,
                      right ? y2Min_ : yMin_};
    }
    return n;
}

void TDiagramm::PrepareColumns(int first, int last)
{
    if (columns_.size() != xValues_.size()) {
        columns_.assign(xValues_.size(), 0);
        columnX_.assign(xValues_.size(), 0u);
        columnFirst_ = 0;
        columnLast_ = -1;
    }
    const ColumnKey key{layout_.PlotRect, layout_.XPixelsPerLogUnit, layout_.XPixelsPerUnit, xMin_, xMax_, options_.XLog};
    if (!(key == columnKey_)) {
        columnKey_ = key;
        columnFirst_ = 0;
        columnLast_ = -1;
    }
    for (int i = first; i <= last; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(xValues_[i]);
        if (i < columnFirst_ || i > columnLast_ || columnX_[i] != bits) {
            columns_[i] = RoundEven(XToPixel(xValues_[i]));
            columnX_[i] = bits;
        }
    }
    // The valid entries: the ones just mapped, joined to the earlier ones when they meet.
    if (columnLast_ < columnFirst_ || last + 1 < columnFirst_ || columnLast_ + 1 < first) {
        columnFirst_ = first;
        columnLast_ = last;
    } else {
        columnFirst_ = std::min(columnFirst_, first);
        columnLast_ = std::max(columnLast_, last);
    }
}

void TDiagramm::BuildPolyline(int first, int last, const float* values, double scale, float reference)
{
    const DiagramRect& P = layout_.PlotRect;
    const int below = P.Bottom + layout_.CharHeight / 8;
    const int above = P.Top - layout_.CharHeight / 8;

    // Rows beyond the plot are clamped, so the offset only needs to reach past it.
    const double limit = 4.0 * (std::abs(P.Bottom) + std::abs(P.Top) + 16);
    auto map = [&](int i, int& x, int& y) {
        double dy = (double(values[i]) - reference) * scale;
        if (std::isnan(dy))
            dy = -limit;  // no value: the row under the plot
        dy = std::clamp(dy, -limit, limit);
        y = P.Bottom - RoundEven(dy);
        x = columns_[i];
        if (x < P.Left)
            x = P.Left;
        else if (x >= P.Right)
            x = P.Right - 1;
        if (y > P.Bottom)
            y = below;
        else if (y < P.Top)
            y = above;
    };

    int x, y;
    map(first, x, y);
    BeginPolyline(last - first + 1);
    AddPolylinePoint(x, y, 0);
    for (int i = first + 1; i <= last; ++i) {
        if (xValues_[i] == 0.0f)
            continue;
        map(i, x, y);
        AddPolylinePoint(x, y, i - first);
    }
    CompactPolylineColumns();
}

void TDiagramm::PlotCurve(QPainter& p, ColorRef colour, int first, int last, const float* values,
                          double scale, float reference)
{
    p.setPen(QPen(ColorFromRef(colour), curvePenWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    BuildPolyline(first, last, values, scale, reference);
    if (fastLines_ && target_) {
        DrawPixelPolyline(*target_, polyline_.data(), polyCount_, ColorFromRef(colour).rgb());
        return;
    }
    if (polyCount_ == 1)
        p.drawPoint(polyline_[0]);
    else if (polyCount_ > 1)
        p.drawPolyline(polyline_.data(), polyCount_);
}

// Where many consecutive points share one column (the upper decades of a spectrum on a log axis),
// the polyline zigzags up and down inside that column and covers exactly the span between the
// lowest and the highest of them. The run is replaced by its first point, its extremes and its
// last point: the same pixels with a fraction of the segments.
void TDiagramm::CompactPolylineColumns()
{
    int out = 0;
    int i = 0;
    while (i < polyCount_) {
        int j = i + 1;
        int lo = i, hi = i;
        while (j < polyCount_ && polyline_[j].x() == polyline_[i].x()) {
            if (polyline_[j].y() < polyline_[lo].y())
                lo = j;
            if (polyline_[j].y() > polyline_[hi].y())
                hi = j;
            ++j;
        }
        const int last = j - 1;
        if (last - i < 4) {
            for (int k = i; k <= last; ++k)
                polyline_[out++] = polyline_[k];
        } else {
            const QPoint first = polyline_[i], low = polyline_[lo], high = polyline_[hi],
                         end = polyline_[last];
            polyline_[out++] = first;
            polyline_[out++] = low;
            polyline_[out++] = high;
            polyline_[out++] = end;
        }
        i = j;
    }
    polyCount_ = out;
}


QImage TDiagramm::RenderToImage(QSize size, int fontSize, bool forOutput, qreal dpr)
{
    const DiagramLayout saved = layout_;
    const TDiagramOptions savedOptions = options_;
    DiagramBitmap bitmap;
    bitmap.devicePixelRatio = dpr;
    QImage result;
    if (LayoutDiagram(bitmap, size.width(), false, fontSize, size.height()) &&
        layout_.PlotRect.Bottom >= layout_.PlotRect.Top) {
        RenderDiagram(bitmap, forOutput);
        result = bitmap.image;
    }
    layout_ = saved;
    // The layout copies the ranges into the settings fields; they are unchanged, but keep the
    // record exactly as it was.
    options_ = savedOptions;
    return result;
}

QImage TDiagramm::OutputPicture()
{
    LayoutWindow(false);
    RenderDiagram(bitmap_, true);
    QImage picture = bitmap_.image.copy();
    RenderDiagram(bitmap_, false);
    update();
    return picture;
}

void TDiagramm::FitCommentField(int markWidth)
{
    if (!Edicomment_)
        return;
    const DiagramRect& P = layout_.PlotRect;
    const int w = std::max(P.Right - markWidth - P.Left, 0);
    if (Edicomment_->width() != w)
        Edicomment_->resize(w, Edicomment_->height());
}

// ---- the window's screen bitmap ------------------------------------------------------------
//
// Between two blocks only the curves change. The background (everything but the curves) is drawn
// once into background_ per size, range, caption or option change; a block restores from it the
// bands of columns the last curves covered, draws the new curves and asks the window to copy only
// those bands (of the old and the new curves) to the screen. The result is the whole diagram's
// rendering pixel for pixel: the curves are the last thing drawn over the background, apart from
// the watermark, which lies outside every row a curve can reach (else, and with the cursor shown,
// the whole diagram is drawn).

namespace {
constexpr int kBandShift = 4;  // bands of 16 columns
}  // namespace

void TDiagramm::EnsureScreenLayout()
{
    // A bitmap of another size (a resize before the first activation, a pixel-ratio change)
    // would be stretched; lay it out for the window first.
    if (bitmap_.image.size() != QSize(width(), height()) * devicePixelRatioF() ||
        bitmap_.image.devicePixelRatio() != devicePixelRatioF())
        LayoutWindow(true);
}

bool TDiagramm::IncrementalScreen() const
{
    const QImage& image = bitmap_.image;
    return cursorMode_ == 0 && HasPointArrays() && !image.isNull() && image.devicePixelRatio() == 1.0 &&
           image.format() == QImage::Format_RGB32 && image.width() == layout_.Width &&
           image.height() == layout_.Height;
}

TDiagramm::BackgroundKey TDiagramm::CurrentBackgroundKey() const
{
    const TDiagramOptions& o = options_;
    BackgroundKey k;
    k.layout = layout_;
    k.font = bitmap_.font;
    k.pixels = bitmap_.image.size();
    k.xMin = xMin_;
    k.xMax = xMax_;
    k.yMin = std::bit_cast<uint32_t>(yMin_);
    k.yMax = std::bit_cast<uint32_t>(yMax_);
    k.y2Min = std::bit_cast<uint32_t>(y2Min_);
    k.y2Max = std::bit_cast<uint32_t>(y2Max_);
    k.hasPoints = pointCount_ != 0;
    k.leftAxis = leftAxisVisible_;
    k.rightAxis = rightAxisVisible_;
    k.xLog = o.XLog;
    k.colDia = o.ColDia;
    k.colMargin = o.ColMargin;
    k.colGrid = o.ColGrid;
    k.colText = o.ColText;
    k.colLine1 = o.ColLine1;
    k.colLine2 = o.ColLine2;
    k.leftCaption = leftCaption_;
    k.rightCaption = rightCaption_;
    k.xCaption = xCaption_;
    return k;
}

TDiagramm::CurveKey TDiagramm::CurrentCurveKey() const
{
    const TDiagramOptions& o = options_;
    return {pointStamp_, pointCount_, o.ShowCurve1, o.ShowCurve2, o.PeakK1, o.PeakK2, o.DiffMode,
            o.ColLine1, o.ColLine2, o.ColLine3};
}

QRect TDiagramm::CurveBand() const
{
    const DiagramRect& P = layout_.PlotRect;
    const int above = P.Top - layout_.CharHeight / 8, below = P.Bottom + layout_.CharHeight / 8;
    // Columns are clamped to P.Left .. P.Right - 1 (P.Left when the plot has no width).
    const int left = std::min(P.Left, P.Right - 1), right = std::max(P.Left, P.Right - 1);
    return QRect(QPoint(left - 1, std::min(above, P.Top) - 1), QPoint(right + 1, std::max(below, P.Bottom) + 1));
}

void TDiagramm::DrawBackground()
{
    if (background_.size() != bitmap_.image.size() || background_.format() != QImage::Format_RGB32)
        background_ = QImage(bitmap_.image.size(), QImage::Format_RGB32);
    {
        QPainter painter(&background_);
        PaintDiagram(painter, bitmap_, false, nullptr, PaintPart::Background);
    }
    backgroundXLabels_ = xLabels_;
    backgroundYLabels_ = yLabels_;
    backgroundWatermarkLeft_ = watermarkLeft_;
    backgroundMarkWidth_ = markWidth_;
    watermarkClear_ = !watermarkRect_.intersects(CurveBand());
}

bool TDiagramm::RenderScreen(QRegion& changed)
{
    changed = QRegion();
    QImage& image = bitmap_.image;
    const DiagramRect& P = layout_.PlotRect;
    if (P.Bottom < P.Top || image.isNull())
        return true;  // nothing is drawn, as RenderDiagram draws nothing
    if (IncrementalScreen()) {
        const BackgroundKey key = CurrentBackgroundKey();
        if (!backgroundValid_ || !(key == backgroundKey_)) {
            DrawBackground();
            backgroundKey_ = key;
            backgroundValid_ = true;
            spansValid_ = false;
        }
    }
    if (!IncrementalScreen() || !watermarkClear_) {
        RenderDiagram(bitmap_, false);
        spansValid_ = false;
        return false;
    }

    // Nothing the curves are drawn from has changed: the screen bitmap is right as it is.
    const bool intact = spansValid_ && image.cacheKey() == screenKey_;
    const CurveKey curveKey = CurrentCurveKey();
    auto finish = [this] {
        // What the background's drawing reported, for the readers of the last rendering.
        xLabels_ = backgroundXLabels_;
        yLabels_ = backgroundYLabels_;
        watermarkLeft_ = backgroundWatermarkLeft_;
        markWidth_ = backgroundMarkWidth_;
        FitCommentField(backgroundMarkWidth_);
        return true;
    };
    if (intact && curveKey == shownCurveKey_)
        return finish();

    // The curves' polylines, in the order the whole rendering draws them.
    int count = 0;
    int i0 = 0, i1 = -1;
    if (CurveRange(i0, i1)) {
        PrepareColumns(i0, i1);
        CurvePlan plans[3];
        count = CurvePlans(plans);
        for (int k = 0; k < count; ++k) {
            BuildPolyline(i0, i1, plans[k].values, plans[k].scale, plans[k].reference);
            std::vector<QPoint>& curve = nextCurves_[static_cast<std::size_t>(k)];
            if (curve.capacity() < polyline_.size())
                curve.reserve(polyline_.size());
            curve.assign(polyline_.begin(), polyline_.begin() + polyCount_);
            nextColours_[static_cast<std::size_t>(k)] = ColorFromRef(plans[k].colour).rgb();
        }
    }

    bool same = intact && count == shownCount_;
    for (int k = 0; same && k < count; ++k) {
        const auto u = static_cast<std::size_t>(k);
        same = nextColours_[u] == shownColours_[u] && nextCurves_[u] == shownCurves_[u];
    }
    if (!same) {
        uchar* bits = image.bits();
        const uchar* source = background_.constBits();
        const qsizetype stride = image.bytesPerLine();
        const int width = image.width();
        const auto bands = static_cast<std::size_t>((width >> kBandShift) + 1);
        if (!intact) {
            std::memcpy(bits, source, static_cast<std::size_t>(image.sizeInBytes()));
            changed = QRect(0, 0, layout_.Width, layout_.Height);
            spanTop_.assign(bands, INT_MAX);
            spanBottom_.assign(bands, INT_MIN);
        } else {
            // Back to the background where the last curves were.
            for (std::size_t b = 0; b < bands; ++b) {
                if (spanTop_[b] > spanBottom_[b])
                    continue;
                const int x0 = int(b) << kBandShift, x1 = std::min(width, (int(b) + 1) << kBandShift);
                const std::size_t offset = static_cast<std::size_t>(x0) * 4;
                const std::size_t length = static_cast<std::size_t>(x1 - x0) * 4;
                for (int y = spanTop_[b]; y <= spanBottom_[b]; ++y)
                    std::memcpy(bits + y * stride + offset, source + y * stride + offset, length);
            }
        }
        nextTop_.assign(bands, INT_MAX);
        nextBottom_.assign(bands, INT_MIN);
        const PixelSpans spans{kBandShift, nextTop_.data(), nextBottom_.data()};
        for (int k = 0; k < count; ++k) {
            const std::vector<QPoint>& curve = nextCurves_[static_cast<std::size_t>(k)];
            DrawPixelPolyline(image, curve.data(), int(curve.size()), nextColours_[static_cast<std::size_t>(k)], &spans);
        }
        if (intact) {
            // What the screen needs copied: the bands of the old and of the new curves, neighbours
            // joined into one rectangle while that copies at most a third more than they cover
            // (a few rectangles instead of one per band: a region of many is costly to build and
            // to copy).
            QRect run;
            qint64 covered = 0;
            for (std::size_t b = 0; b < bands; ++b) {
                const int top = std::min(spanTop_[b], nextTop_[b]);
                const int bottom = std::max(spanBottom_[b], nextBottom_[b]);
                if (top > bottom) {
                    if (!run.isEmpty())
                        changed += run;
                    run = QRect();
                    continue;
                }
                const int x0 = int(b) << kBandShift, x1 = std::min(width, (int(b) + 1) << kBandShift);
                const QRect band(x0, top, x1 - x0, bottom - top + 1);
                const qint64 area = qint64(band.width()) * band.height();
                const QRect joined = run.united(band);
                if (!run.isEmpty() && qint64(joined.width()) * joined.height() * 4 <= (covered + area) * 5) {
                    run = joined;
                    covered += area;
                } else {
                    if (!run.isEmpty())
                        changed += run;
                    run = band;
                    covered = area;
                }
            }
            if (!run.isEmpty())
                changed += run;
        }
        spanTop_.swap(nextTop_);
        spanBottom_.swap(nextBottom_);
        for (int k = 0; k < count; ++k) {
            const auto u = static_cast<std::size_t>(k);
            shownCurves_[u].swap(nextCurves_[u]);
            shownColours_[u] = nextColours_[u];
        }
        shownCount_ = count;
        spansValid_ = true;
        screenKey_ = image.cacheKey();
    }
    shownCurveKey_ = curveKey;
    return finish();
}

void TDiagramm::Redraw()
{
    if (!isVisible())
        return;  // painted in full when it is shown
    EnsureScreenLayout();
    if (!IncrementalScreen()) {
        update();  // the paint renders the whole diagram
        return;
    }
    QRegion changed;
    if (!RenderScreen(changed))
        update();
    else if (!changed.isEmpty())
        update(changed);
}

void TDiagramm::paintEvent(QPaintEvent* e)
{
    EnsureScreenLayout();
    QRegion changed;
    const bool incremental = RenderScreen(changed);
    QPainter p(this);
    const QImage& image = bitmap_.image;
    if (image.devicePixelRatio() == 1.0) {
        // Each rectangle copied under a clip of its own: a rectangular clip takes the plain copy,
        // the paint's region would take the painter's general (and slower) path.
        for (const QRect& r : e->region()) {
            p.setClipRect(r);
            p.drawImage(r.topLeft(), image, r);
        }
    } else {
        p.drawImage(QPoint(0, 0), image);
    }
    // Curves changed since the last Redraw without one: their bands outside this paint follow.
    if (incremental) {
        const QRegion rest = changed - e->region();
        if (!rest.isEmpty())
            update(rest);
    }
}

void TDiagramm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    NoteNormalFrame();
    if (!activated_)
        return;
    const int w = std::max(width(), 170);
    const int h = std::max(height(), 120);
    if (w != width() || h != height()) {
        resize(w, h);
        return;  // the resize comes back here with the corrected size
    }
    if (LayoutWindow(true))
        update();
}
