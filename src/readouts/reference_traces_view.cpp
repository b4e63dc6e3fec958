// Drawing the reference traces and their export columns.
#include "readouts/reference_traces_view.h"

#include "diagram/diagram_output_text.h"
#include "diagram/diagram_window.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <span>

// Paints the visible reference traces with the diagram's own pixel mapping, and appends their
// levels to the diagram's text rows. TReferenceLayer keeps itself at the diagram's size and paints
// through PaintReferenceTraces, which takes any painter. Both the drawing and the export read the
// store afresh at each call and skip hidden or empty slots, so no copy of a trace is kept here.
QColor ReferenceColour(int slot)
{
    static const QColor colours[ReferenceStore::kMaxTraces] = {QColor(230, 120, 0), QColor(140, 40, 170),
                                                               QColor(0, 120, 60), QColor(120, 80, 40)};
    return colours[std::clamp(slot, 0, ReferenceStore::kMaxTraces - 1)];
}

namespace {

// Points that round to one pixel column become a vertical stroke between their extremes: heights
// 50, 80 and 60 in column 100 add (100, 50) and (100, 80). Only neighbouring points merge, so x is
// expected in order.
void PaintCurve(QPainter& p, const TDiagramm& d, const std::vector<float>& x, const std::vector<float>& level,
                bool right)
{
    const DiagramRect& plot = d.Layout().PlotRect;
    QPolygonF line;
    // INT32_MIN means no column is held yet, so the first flush adds nothing.
    int column = INT32_MIN;
    double lo = 0.0, hi = 0.0;
    auto flush = [&] {
        if (column == INT32_MIN)
            return;
        line << QPointF(column, lo);
        if (hi != lo)
            line << QPointF(column, hi);
    };
    for (std::size_t i = 0; i < x.size() && i < level.size(); ++i) {
        // A logarithmic axis has no place for zero or below; the negated test also drops NaN.
        if (!(x[i] > 0.0f) && d.Options().XLog)
            continue;
        const double px = d.XToPixel(x[i]);
        // NaN passes both range comparisons, so it needs the finite test before lround.
        if (px < plot.Left || px > plot.Right || !std::isfinite(px))
            continue;
        // Levels beyond the axis run along the plot's edge instead of leaving a gap.
        const double py = std::clamp(right ? d.Y2ToPixel(level[i]) : d.YToPixel(level[i]), double(plot.Top),
                                     double(plot.Bottom));
        const int c = static_cast<int>(std::lround(px));
        if (c != column) {
            flush();
            column = c;
            lo = hi = py;
        } else {
            lo = std::min(lo, py);
            hi = std::max(hi, py);
        }
    }
    // The loop flushes only on a column change, so the last column is still held here.
    flush();
    if (line.size() > 1)
        p.drawPolyline(line);
}

}  // namespace

void PaintReferenceTraces(QPainter& p, const TDiagramm& d, const ReferenceStore& store)
{
    const DiagramRect& plot = d.Layout().PlotRect;
    if (plot.Bottom <= plot.Top || plot.Right <= plot.Left)
        return;
    p.save();
    p.setClipRect(QRect(plot.Left, plot.Top, plot.Width() + 1, plot.Height() + 1));
    for (int s = 0; s < ReferenceStore::kMaxTraces; ++s) {
        const std::optional<ReferenceTrace>& t = store.Trace(s);
        if (!t || !t->visible)
            continue;
        QPen pen(ReferenceColour(s), 1, Qt::DashLine);
        p.setPen(pen);
        PaintCurve(p, d, t->x, t->curve1, false);
        pen.setStyle(Qt::DashDotLine);
        p.setPen(pen);
        // Without a right axis, curve 2 is scaled on the left one.
        PaintCurve(p, d, t->x, t->curve2, d.RightAxisVisible());
    }
    // The legend at the plot's top left: each shown trace's name and date in its colour.
    QFont f(QStringLiteral("ARIAL"), 8);
    p.setFont(f);
    const int line = QFontMetrics(f).height();
    // drawText places the baseline, so the ascent puts the first line's top 4 pixels below the
    // plot's edge.
    int y = plot.Top + 4 + QFontMetrics(f).ascent();
    for (int s = 0; s < ReferenceStore::kMaxTraces; ++s) {
        const std::optional<ReferenceTrace>& t = store.Trace(s);
        if (!t || !t->visible)
            continue;
        p.setPen(QPen(ReferenceColour(s), 1, Qt::DashLine));
        p.drawLine(plot.Left + 6, y - line / 3, plot.Left + 26, y - line / 3);
        p.setPen(ReferenceColour(s));
        p.drawText(plot.Left + 30, y,
                   t->name + QStringLiteral(" (") + t->stored.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                       QLatin1Char(')'));
        y += line;
    }
    p.restore();
}

std::string FormatRowsWithReferences(const TDiagramm& d, const ReferenceStore& store, const std::string& separator)
{
    const TDiagramOptions& o = d.Options();
    const std::string sep = TextSeparator(separator);
    // Keeps the one-point spans below within kDiagramPoints, whatever count the diagram reports.
    const int count = std::clamp(d.PointCount(), 0, kDiagramPoints);
    DiagramTextColumns c;
    d.GetXRange(c.xMin, c.xMax);
    c.showCurve1 = o.ShowCurve1;
    c.showCurve2 = o.ShowCurve2;
    c.showCurve3 = o.PeakK1 || o.PeakK2 || o.DiffMode != 0;
    c.pointCount = 1;
    std::string out;
    for (int i = 0; i < count; ++i) {
        // One row as the diagram's own export writes it.
        c.x = std::span<const float>(d.XValues() + i, 1);
        c.curve1 = std::span<const float>(d.Curve1() + i, 1);
        c.curve2 = std::span<const float>(d.Curve2() + i, 1);
        c.curve3 = std::span<const float>(d.Curve3() + i, 1);
        std::string row = FormatDiagramTextRows(c, separator);
        if (row.empty())
            continue;
        // The row's line end comes off so that the trace columns can follow on the same line.
        row.resize(row.size() - 2);  // its CR LF
        for (int s = 0; s < ReferenceStore::kMaxTraces; ++s) {
            const std::optional<ReferenceTrace>& t = store.Trace(s);
            if (!t || !t->visible)
                continue;
            for (const std::vector<float>* curve : {&t->curve1, &t->curve2}) {
                // An empty curve gets no column in any row, whereas a missing level below still
                // gets its separator, so columns stay aligned.
                if (curve->empty())
                    continue;
                row += sep;
                if (const std::optional<float> v = TraceLevelAt(t->x, *curve, d.XValues()[i]))
                    row += FormatTextNumber(*v);
            }
        }
        out += row + "\r\n";
    }
    return out;
}

// The diagram is the Qt parent and deletes the layer; the store is held by reference and must
// outlive it.
TReferenceLayer::TReferenceLayer(TDiagramm* diagram, const ReferenceStore& store)
    : QWidget(diagram), diagram_(diagram), store_(store)
{
    setObjectName(QStringLiteral("ReferenceLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(diagram->rect());
    // A child widget does not follow its parent's size by itself, so the layer watches for the
    // diagram's resizes.
    diagram->installEventFilter(this);
    raise();
}

bool TReferenceLayer::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == diagram_ && e->type() == QEvent::Resize)
        setGeometry(diagram_->rect());
    // False lets the diagram handle the event itself as well.
    return false;
}

void TReferenceLayer::paintEvent(QPaintEvent*)
{
    if (!store_.AnyVisible())
        return;
    QPainter p(this);
    PaintReferenceTraces(p, *diagram_, store_);
}
