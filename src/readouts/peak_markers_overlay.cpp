// Placing, following and drawing the diagram's peak markers.
#include "readouts/peak_markers_overlay.h"

#include "diagram/diagram_window.h"
#include "platform/help_viewer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include <algorithm>
#include <cmath>

namespace {

// Keeps up to one marker per curve as a point index and draws it on a transparent layer over the
// diagram. Middle clicks arrive through an event filter and the keys through shortcuts on the
// diagram; both store indexes and ask for a repaint. Frequency and level are not stored: Marker
// reads them from the curve's present values on each call, so triangles and readout follow a
// changing curve.
QColor FromColorRef(ColorRef c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

}  // namespace

TPeakMarkers::TPeakMarkers(TDiagramm* diagram) : QWidget(diagram), diagram_(diagram)
{
    setObjectName(QStringLiteral("PeakMarkers"));
    // The layer never receives the mouse itself, which is why the middle button has to be caught
    // by the event filter installed on the diagram.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(diagram->rect());
    diagram->installEventFilter(this);
    auto* maxima = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), diagram);
    maxima->setObjectName(QStringLiteral("MarkerMaximaKey"));
    connect(maxima, &QShortcut::activated, this, [this] { PlaceAtMaxima(); });
    auto* clear = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), diagram);
    clear->setObjectName(QStringLiteral("MarkerClearKey"));
    connect(clear, &QShortcut::activated, this, [this] { Clear(); });
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), diagram);
    help->setObjectName(QStringLiteral("DiagramHelpKey"));
    connect(help, &QShortcut::activated, this, [] { ShowHelpTopic(QString::fromLatin1(kPeakMarkerHelpTopic)); });
    raise();
}

// Curve 1, or curve 2 for any other number. The null returned without point arrays is accepted by
// the peak search, which then finds nothing.
const float* TPeakMarkers::CurveValues(int curve) const
{
    if (!diagram_->HasPointArrays())
        return nullptr;
    return curve == 1 ? diagram_->Curve1() : diagram_->Curve2();
}

// x is a horizontal pixel position in the diagram. With x = 100, the points drawn from pixel 92 to
// 108 are searched, on both curves.
void TPeakMarkers::PlaceNear(int x)
{
    const int count = diagram_->PointCount();
    if (!diagram_->HasPointArrays() || count <= 0)
        return;
    const float* xs = diagram_->XValues();
    int from = -1, to = -1;
    for (int i = 0; i < count; ++i) {
        const double px = diagram_->XToPixel(xs[i]);
        if (px >= x - kSnapPixels && px <= x + kSnapPixels) {
            // Only the first and last hit are kept and the search covers all points between them,
            // which relies on the x values being in order.
            if (from < 0)
                from = i;
            to = i;
        }
    }
    // A click with no point in reach leaves the earlier markers as they are.
    if (from < 0)
        return;
    for (int c = 0; c < 2; ++c)
        index_[c] = HighestPoint(CurveValues(c + 1), count, from, to, -192.0f);
    // One curve with a peak is enough; the other keeps index -1 and its marker reads as invalid.
    placed_ = index_[0] >= 0 || index_[1] >= 0;
    update();
}

void TPeakMarkers::PlaceAtMaxima()
{
    const int count = diagram_->PointCount();
    if (!diagram_->HasPointArrays() || count <= 0)
        return;
    int xmin = 0, xmax = 0;
    diagram_->GetXRange(xmin, xmax);
    const float* xs = diagram_->XValues();
    // Narrows the index range to the shown x range: points at 0, 10, 20, 30 and 40 with a range of
    // 10 to 30 give from = 1 and to = 3. If all points lie left of the range, from reaches count,
    // the search is empty and no marker is placed.
    int from = 0, to = count - 1;
    while (from < count && xs[from] < xmin)
        ++from;
    while (to > from && xs[to] > xmax)
        --to;
    for (int c = 0; c < 2; ++c)
        index_[c] = HighestPoint(CurveValues(c + 1), count, from, to, -192.0f);
    placed_ = index_[0] >= 0 || index_[1] >= 0;
    update();
}

void TPeakMarkers::Clear()
{
    placed_ = false;
    index_[0] = index_[1] = -1;
    update();
}

// Searches again from two points below to two above the stored index; HighestPoint clips this at
// the curve's ends. The stored index does not move, so a peak that drifts further than that is no
// longer followed.
PeakReading TPeakMarkers::Marker(int curve) const
{
    const int c = curve - 1;
    if (!placed_ || c < 0 || c > 1 || index_[c] < 0)
        return PeakReading();
    // Without a shapeOf function the default shape is not a spectrum, and the marker shows the
    // plain curve point.
    const SpectrumShape shape = shapeOf ? shapeOf() : SpectrumShape();
    return PeakIn(diagram_->XValues(), CurveValues(curve), diagram_->PointCount(), index_[c] - kFollowPoints,
                  index_[c] + kFollowPoints, shape);
}

QString TPeakMarkers::ReadoutText() const
{
    const bool german = language_ == 'D';
    const PeakReading m[2] = {Marker(1), Marker(2)};
    QStringList parts;
    for (int c = 0; c < 2; ++c)
        if (m[c].valid)
            parts << (german ? QStringLiteral("Marke %1: ") : QStringLiteral("Marker %1: ")).arg(c + 1) +
                         QString::number(m[c].frequency, 'f', 2) + QStringLiteral(" Hz  ") +
                         QString::number(m[c].level, 'f', 2) + QStringLiteral(" dB");
    // The difference is marker 2 minus marker 1: 1000 Hz at -3 dB and 2000 Hz at -23 dB give
    // 1000.00 Hz and -20.00 dB.
    if (m[0].valid && m[1].valid)
        parts << (german ? QStringLiteral("Abstand 2-1: ") : QStringLiteral("Difference 2-1: ")) +
                     QString::number(m[1].frequency - m[0].frequency, 'f', 2) + QStringLiteral(" Hz  ") +
                     QString::number(m[1].level - m[0].level, 'f', 2) + QStringLiteral(" dB");
    return parts.join(QLatin1Char('\n'));
}

void TPeakMarkers::SetLanguage(char letter)
{
    if (letter == 'D' || letter == 'E') {
        language_ = letter;
        update();
    }
}

bool TPeakMarkers::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == diagram_) {
        if (e->type() == QEvent::Resize) {
            setGeometry(diagram_->rect());
            raise();
        } else if (e->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::MiddleButton) {
                PlaceNear(m->position().toPoint().x());
                // Consumes the press so that the diagram does not act on it as well; every other
                // event, the resize included, goes on to the diagram.
                return true;
            }
        }
    }
    return false;
}

void TPeakMarkers::paintEvent(QPaintEvent*)
{
    if (!placed_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DiagramRect& plot = diagram_->Layout().PlotRect;
    const ColorRef colours[2] = {diagram_->Options().ColLine1, diagram_->Options().ColLine2};
    for (int c = 0; c < 2; ++c) {
        const PeakReading m = Marker(c + 1);
        if (!m.valid)
            continue;
        const double x = diagram_->XToPixel(m.frequency);
        // Curve 2 follows the right axis where the diagram shows one (a sweep's phase).
        const double row = c == 1 && diagram_->RightAxisVisible() ? diagram_->Y2ToPixel(m.level)
                                                                  : diagram_->YToPixel(m.level);
        // A level outside the plot is drawn at its edge, while a frequency outside it gets no
        // triangle. The readout box still lists both.
        const double y = std::clamp(row, double(plot.Top), double(plot.Bottom));
        if (x < plot.Left || x > plot.Right)
            continue;
        QPainterPath triangle;
        // The tip stands 2 pixels above the curve's point, so the point itself stays visible.
        triangle.moveTo(x, y - 2);
        triangle.lineTo(x - 6, y - 12);
        triangle.lineTo(x + 6, y - 12);
        triangle.closeSubpath();
        p.fillPath(triangle, FromColorRef(colours[c]));
        p.setPen(QPen(Qt::black, 1));
        p.drawPath(triangle);
        p.drawText(QPointF(x + 8, y - 4), QString::number(c + 1));
    }
    const QString text = ReadoutText();
    if (text.isEmpty())
        return;
    QFont f(QStringLiteral("ARIAL"), 8);
    p.setFont(f);
    const QFontMetrics fm(f);
    // Measured with the font that draws it, in an area large enough for the three lines the
    // readout can have.
    const QRect bounds = fm.boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, text);
    // The 10 and 6 extra pixels are the margins that the text rectangle below takes off again; the
    // box ends about 4 pixels inside the plot's right edge.
    QRect box(plot.Right - bounds.width() - 14, plot.Top + 4, bounds.width() + 10, bounds.height() + 6);
    p.fillRect(box, QColor(255, 255, 225, 235));
    p.setPen(Qt::black);
    p.drawRect(box);
    p.drawText(box.adjusted(5, 3, -5, -3), Qt::AlignLeft, text);
}
