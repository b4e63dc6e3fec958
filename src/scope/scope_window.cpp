// The oscilloscope window: trace storage, layout, drawing into the off-screen bitmap, the mouse
// cursors with their readouts, the "Illum." button, the text export and the window's geometry.
#include "scope/scope_window.h"

#include "scope/scope_text.h"

#include "diagram/diagram_output_text.h"
#include "diagram/pixel_polyline.h"
#include "platform/help_viewer.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

QColor ColourOf(ScopeColorRef c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Rounds half to even; values far outside any screen are held at a bound the pixel
// arithmetic cannot overflow with (NaN goes to the lower bound).
int RoundPixel(double v)
{
    constexpr double bound = 1.0e6;
    if (!(v > -bound))
        return -int(bound);
    if (v > bound)
        return int(bound);
    return int(std::nearbyint(v));
}

// More points than any time base asks for (5 s per division at 48 kHz is 2.4 million samples)
// are refused instead of exhausting memory.
constexpr int kMaxScopePoints = 1 << 23;

const QString kTimePadded = QStringLiteral("      Time / Frequ.      ");
const QString kVoltPadded = QStringLiteral("      Volt      ");

}  // namespace

TOszidia::TOszidia(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Oszidia"));
    setWindowTitle(QStringLiteral("Zorvatone V1.4 Oscilloscope"));
    // The bitmap covers the whole client area: nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColourOf(kScopeBandColour));
    setPalette(pal);

    frameTimer_.setInterval(50);
    connect(&frameTimer_, &QTimer::timeout, this, [this] {
        ApplyPendingFrame();
        if (pendingFrame_.isValid() && --framePolls_ <= 0)
            pendingFrame_ = QRect();  // no frame came: the window has the size asked for
        if (!pendingFrame_.isValid())
            frameTimer_.stop();
    });

    IllumBut_ = new QPushButton(QStringLiteral("Illum."), this);
    IllumBut_->setObjectName(QStringLiteral("IllumBut"));
    IllumBut_->setFocusPolicy(Qt::NoFocus);
    connect(IllumBut_, &QPushButton::clicked, this, [this] { IllumButClick(); });
    Bevel1_ = new QFrame(this);
    Bevel1_->setObjectName(QStringLiteral("Bevel1"));
    Bevel1_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label1_ = new QLabel(kTimePadded, this);
    Label1_->setObjectName(QStringLiteral("Label1"));
    Label1_->setAlignment(Qt::AlignCenter);
    Label1_->setStyleSheet(QStringLiteral("color: #800000"));  // maroon
    Label2_ = new QLabel(kVoltPadded, this);
    Label2_->setObjectName(QStringLiteral("Label2"));
    Label2_->setAlignment(Qt::AlignCenter);
    setMouseTracking(false);

    resize(260, 300);
    InitScope(std::string(), 512, 0.0f, 10.0f);  // fixes the y range at 0 .. 8
    LayoutBand();
    SetScopeDisplay(this);
}

TOszidia::~TOszidia()
{
    if (TheScopeDisplay() == this)
        SetScopeDisplay(nullptr);
}

// ---- traces ----------------------------------------------------------------------------------

int TOszidia::InitScope(const std::string& title, int pointCount, float xMin, float xMax)
{
    if (pointCount < 0 || pointCount > kMaxScopePoints)
        return 1;
    try {
        std::vector<float> t1(size_t(pointCount), 0.0f), t2(size_t(pointCount), 0.0f),
            x(size_t(pointCount), 0.0f);
        trace1_.swap(t1);
        trace2_.swap(t2);
        x_.swap(x);
    } catch (const std::bad_alloc&) {
        // The previous traces stay; the caller sees the fault in the result.
        return 1;
    }
    title_ = title.substr(0, 255);
    pointCount_ = pointCount;
    hasArrays_ = true;
    if (yMin_ == 99.0f && yMax_ == 99.0f) {
        yMin_ = 0.0f;
        yMax_ = 8.0f;
    }
    xMin_ = xMin;
    xMax_ = xMax;
    LayoutScope();
    return 0;
}

int TOszidia::SetScopePoint(int index, bool triggerOnCh1, float value1, float value2, float x,
                            float voltsDiv1, float voltsDiv2, float position1, float position2)
{
    if (!hasArrays_ || index < 0 || index >= pointCount_)
        return 1;
    trace1_[size_t(index)] = value1;
    trace2_[size_t(index)] = value2;
    x_[size_t(index)] = x;
    triggerOnCh1_ = triggerOnCh1;
    voltsDiv1_ = voltsDiv1;
    voltsDiv2_ = voltsDiv2;
    position1_ = position1;
    position2_ = position2;
    return 0;
}

void TOszidia::RepaintScope()
{
    // A block changes the plot and the row a trace above it is drawn on (3 pixels over the plot,
    // under the band's button and labels): only that part is repainted, so the band's controls
    // are not drawn again 40 times a second.
    update(QRect(0, kScopeBandHeight - 3, width(), std::max(0, height() - kScopeBandHeight + 3)));
}

void TOszidia::ShowScope()
{
    show();
}

void TOszidia::HideScope()
{
    hide();
}

int TOszidia::SaveScopeText(const std::string& file, const std::string& separator)
{
    if (!hasArrays_)
        return kNoScopeTraces;
    ScopeTextColumns c;
    c.x = x_;
    c.trace1 = trace1_;
    c.trace2 = trace2_;
    c.voltsDiv1 = voltsDiv1_;
    c.voltsDiv2 = voltsDiv2_;
    c.position1 = position1_;
    c.position2 = position2_;
    return WriteDiagramTextFile(file, FormatScopeTextRows(c, separator));
}

void TOszidia::SetLanguage(char)
{
    // The caption, the button and the readouts read the same in German and English.
}

void TOszidia::IllumButClick()
{
    background_ = background_ == kScopeBackgroundLit ? kScopeBackground : kScopeBackgroundLit;
    // A stopped oscilloscope draws no further blocks; the new colour shows at once all the same.
    update();
}

// ---- layout and drawing ----------------------------------------------------------------------

TOszidia::Scales TOszidia::ScalesFor(QSize size, Scales previous) const
{
    Scales s = previous;
    const double plotWidth = size.width();
    const double plotHeight = size.height() - kScopeBandHeight;
    if (yMax_ != yMin_)
        s.y = plotHeight / (double(yMax_) - double(yMin_));
    if (xMax_ != xMin_)
        s.x = plotWidth / (double(xMax_) - double(xMin_));
    return s;
}

void TOszidia::LayoutScope()
{
    scales_ = ScalesFor(size(), scales_);
    scalesSize_ = size();
}

const TOszidia::Scales& TOszidia::OwnScales() const
{
    if (scalesSize_ != size()) {
        scales_ = ScalesFor(size(), scales_);
        scalesSize_ = size();
    }
    return scales_;
}

void TOszidia::LayoutBand()
{
    // The button at the left of the band, the two readouts in a bevel beside it sharing the
    // rest of the width (the time readout is the longer text).
    const int w = width();
    IllumBut_->setGeometry(4, 4, 44, 22);
    const int bevelLeft = 52;
    const int bevelWidth = std::max(w - bevelLeft - 3, 20);
    Bevel1_->setGeometry(bevelLeft, 3, bevelWidth, 24);
    const int inner = bevelWidth - 4;
    const int first = inner * 3 / 5;
    Label1_->setGeometry(bevelLeft + 2, 5, first, 20);
    Label2_->setGeometry(bevelLeft + 2 + first, 5, inner - first, 20);
}

void TOszidia::DrawTrace(QPainter& p, const std::vector<float>& values, ScopeColorRef colour,
                         QSize size, Scales scales)
{
    const int left = 0, top = kScopeBandHeight, right = size.width(), bottom = size.height();
    const int n = pointCount_;
    polyline_.resize(size_t(n));
    const double yMin = yMin_;
    for (int i = 0; i < n; ++i) {
        int x = left + RoundPixel(double(x_[size_t(i)]) * scales.x);
        if (i > 0)
            x = std::clamp(x, left, right);  // the first point may start off the plot
        const double v = values[size_t(i)];
        int y;
        if (std::isnan(v))
            y = bottom + 3;
        else
            y = bottom - RoundPixel((v - yMin) * scales.y);
        if (y < top)
            y = top - 3;
        else if (y > bottom)
            y = bottom + 3;
        polyline_[size_t(i)] = QPoint(x, y);
    }
    if (n > 1 && DrawPolylinePixels(p, ColourOf(colour).rgb()))
        return;
    p.setPen(QPen(ColourOf(colour), 0));
    p.drawPolyline(polyline_.data(), n);
}

// One-device-pixel polyline written straight into a 32-bit bitmap whose painter only scales (by
// the pixel ratio) and moves: each segment by the midpoint rule, both ends included, clipped to
// the bitmap. A busy trace at a low rate has long steep segments, and the painter's general line
// path costs several times as much per pixel. False when the painter's device is of another kind.
bool TOszidia::DrawPolylinePixels(QPainter& p, QRgb colour)
{
    QPaintDevice* device = p.device();
    if (!device || device->devType() != QInternal::Image || p.hasClipping())
        return false;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale)
        return false;
    // The points in the bitmap's own pixels.
    devicePolyline_.resize(polyline_.size());
    for (size_t k = 0; k < polyline_.size(); ++k)
        devicePolyline_[k] = QPoint(RoundPixel(polyline_[k].x() * t.m11() + t.dx()),
                                    RoundPixel(polyline_[k].y() * t.m22() + t.dy()));
    DrawPixelPolyline(*image, devicePolyline_.data(), int(devicePolyline_.size()), colour);
    return true;
}

void TOszidia::DrawScope(QPainter& p, QSize size, Scales scales, bool drawCursors)
{
    const int left = 0, top = kScopeBandHeight, right = size.width(), bottom = size.height();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(0, 0, size.width(), kScopeBandHeight), ColourOf(kScopeBandColour));
    if (bottom < top)
        return;  // a window lower than the band has no plot
    p.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), ColourOf(background_));
    if (!hasArrays_ || pointCount_ < 2 || yMax_ == yMin_)
        return;

    if (!title_.empty()) {
        p.setPen(ColourOf(0x000000));
        p.setFont(font());
        p.drawText(QRect(left, 10, right - left, kScopeBandHeight - 10), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(title_));
    }
    // Lines end one pixel before their end point, as the grid's design draws them.
    p.setPen(QPen(ColourOf(kScopeGridColour), 0));
    for (int i = 0; i <= 10; ++i) {
        const int x = left + RoundPixel(i * double(right - left) / 10.0);
        p.drawLine(x, top, x, bottom - 1);
    }
    for (int i = 0; i <= 8; ++i) {
        const int y = top + RoundPixel(i * scales.y);
        p.drawLine(left, y, right - 1, y);
    }
    if (drawCursors) {
        p.setPen(QPen(ColourOf(kScopeCursorColour), 0));
        if (cursorX1_ > 0 && cursorX2_ > 0) {
            p.drawLine(cursorX1_, top, cursorX1_, bottom - 1);
            p.drawLine(cursorX2_, top, cursorX2_, bottom - 1);
        }
        if (cursorY1_ > 0 && cursorY2_ > 0) {
            p.drawLine(left, cursorY1_, right - 1, cursorY1_);
            p.drawLine(left, cursorY2_, right - 1, cursorY2_);
        }
    }
    DrawTrace(p, trace1_, kScopeTrace1Colour, size, scales);
    DrawTrace(p, trace2_, kScopeTrace2Colour, size, scales);
}

void TOszidia::RenderBitmap()
{
    const qreal dpr = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    const QSize pixels(std::max(1, int(std::ceil(width() * dpr))),
                       std::max(1, int(std::ceil(height() * dpr))));
    if (bitmap_.size() != pixels || bitmap_.devicePixelRatio() != dpr) {
        bitmap_ = QImage(pixels, QImage::Format_RGB32);
        bitmap_.setDevicePixelRatio(dpr);
    }
    QPainter p(&bitmap_);
    DrawScope(p, size(), OwnScales(), true);
}

void TOszidia::PaintPicture(QPainter& painter, QSize size)
{
    if (size.isEmpty())
        return;
    painter.save();
    const bool own = size == this->size();
    DrawScope(painter, size, own ? OwnScales() : ScalesFor(size, OwnScales()), own);
    painter.restore();
}

QSize TOszidia::PictureSize() const
{
    return size();
}

void TOszidia::paintEvent(QPaintEvent* e)
{
    RenderBitmap();
    // Only the part asked for is copied: after a block that is the plot.
    const QRect r = e->rect();
    const qreal dpr = bitmap_.devicePixelRatio();
    QPainter p(this);
    p.drawImage(QRectF(r), bitmap_, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
}

bool TOszidia::event(QEvent* e)
{
    // F1 opens the oscilloscope's topic. The main window's F1 (the help contents) would
    // otherwise take the key: its shortcuts also hold in its tool windows.
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
        ShowHelpContext(kScopeHelpContext);
        return true;
    }
    return QWidget::event(e);
}

void TOszidia::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutScope();
    LayoutBand();
    ApplyPendingFrame();
    ReportFrameGeometry();
    update();
}

void TOszidia::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    LayoutScope();
    ApplyPendingFrame();
    update();
}

void TOszidia::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) {
        LayoutScope();
        update();
    }
}

void TOszidia::closeEvent(QCloseEvent* e)
{
    // The window has no close button; a close from the window manager is refused too. It is
    // hidden with the tab and destroyed with the main window.
    e->ignore();
}

// ---- mouse cursors ---------------------------------------------------------------------------

void TOszidia::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        cursorX1_ = at.x();
        leftHeld_ = true;
    } else if (e->button() == Qt::RightButton) {
        cursorY1_ = at.y();
        rightHeld_ = true;
    }
}

void TOszidia::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    bool changed = false;
    if (leftHeld_ && cursorX1_ > 0) {
        cursorX2_ = at.x();
        changed = true;
        // In X-Y mode the x scale is negative; a distance stays a distance.
        const double scale = std::abs(OwnScales().x);
        if (scale != 0.0) {
            const double t = std::abs(at.x() - cursorX1_) / scale * 1000.0;
            if (t != 0.0)
                Label1_->setText(QString::fromStdString(ScopeFixed3(t) + "ms / " +
                                                        ScopeFixed3(1.0 / t) + "kHz"));
        }
    }
    if (rightHeld_ && cursorY1_ > 0) {
        cursorY2_ = at.y();
        changed = true;
        if (OwnScales().y != 0.0) {
            const double voltsDiv = triggerOnCh1_ ? voltsDiv1_ : voltsDiv2_;
            const double u = std::abs(at.y() - cursorY1_) / OwnScales().y * voltsDiv * 1000.0;
            if (u != 0.0)
                Label2_->setText(QString::fromStdString(ScopeFixed3(u) + "mV"));
        }
    }
    // The cursor lines follow the mouse also while no block arrives (a stopped oscilloscope).
    if (changed)
        update();
}

void TOszidia::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        leftHeld_ = false;
        cursorX1_ = cursorX2_ = -1;
        Label1_->setText(QStringLiteral("Time / Frequ."));
        update();
    } else if (e->button() == Qt::RightButton) {
        rightHeld_ = false;
        cursorY1_ = cursorY2_ = -1;
        Label2_->setText(QStringLiteral("Volt"));
        update();
    }
}

// ---- geometry --------------------------------------------------------------------------------

QRect TOszidia::FrameRect() const
{
    // Until the window manager has framed the window (and the frame sits where it was asked to)
    // the frame rectangle asked for stands for it.
    return pendingFrame_.isValid() ? pendingFrame_ : frameGeometry();
}

QRect TOszidia::ScopeFrameGeometry() const
{
    return FrameRect();
}

namespace {

// Where a frame at (left, top) of the given width keeps its title bar on a screen: the place
// itself when the bar lies wholly on a screen's available area, else the place nearest to it on
// the screen nearest to it. A stored place from a screen that is gone would otherwise leave the
// window out of reach, and the window cannot be closed.
QPoint ReachableFramePosition(int left, int top, int width)
{
    constexpr int titleBar = 30;  // common themes draw it 18 to 30 pixels high
    const QRect bar(left, top, std::max(width, 1), titleBar);
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The bar may also lie across adjacent screens: all its corners on some screen will do.
    auto onAScreen = [&screens](QPoint p) {
        return std::any_of(screens.begin(), screens.end(),
                           [p](const QScreen* s) { return s->availableGeometry().contains(p); });
    };
    if (screens.isEmpty() || (onAScreen(bar.topLeft()) && onAScreen(bar.topRight()) &&
                              onAScreen(bar.bottomLeft()) && onAScreen(bar.bottomRight())))
        return bar.topLeft();
    QRect nearest;
    qint64 nearestDistance = std::numeric_limits<qint64>::max();
    for (const QScreen* s : screens) {
        const QRect area = s->availableGeometry();
        const qint64 dx = std::max({qint64(area.left()) - bar.left(), qint64(0), qint64(bar.left()) - area.right()});
        const qint64 dy = std::max({qint64(area.top()) - bar.top(), qint64(0), qint64(bar.top()) - area.bottom()});
        if (dx * dx + dy * dy < nearestDistance) {
            nearestDistance = dx * dx + dy * dy;
            nearest = area;
        }
    }
    // The left edge stays on the screen when the window is wider than the screen.
    const int x = std::max(nearest.left(), std::min(bar.left(), nearest.right() + 1 - bar.width()));
    const int y = std::clamp(bar.top(), nearest.top(), std::max(nearest.top(), nearest.bottom() + 1 - titleBar));
    return QPoint(x, y);
}

}  // namespace

void TOszidia::PlaceScope(int left, int top, int width, int height)
{
    const QPoint reachable = ReachableFramePosition(left, top, width);
    left = reachable.x();
    top = reachable.y();
    applyingGeometry_ = true;
    const QRect frame = frameGeometry(), client = geometry();
    const int extraW = frame.width() - client.width(), extraH = frame.height() - client.height();
    // A top-level window's position is that of its frame.
    move(left, top);
    resize(std::max(1, width - extraW), std::max(1, height - extraH));
    placed_ = true;
    applyingGeometry_ = false;
    // The frame is checked until it has stayed where it was asked to be: a window not yet
    // framed (or shown just before and framed only now) gets its frame from the window manager
    // later, and its place and size are put right then. A shown window gets no event when its
    // frame appears around it, so it is looked at for a while.
    pendingFrame_ = QRect(left, top, width, height);
    framePolls_ = kFramePolls;
    frameSeen_.invalidate();
    ApplyPendingFrame();
    if (pendingFrame_.isValid())
        frameTimer_.start();
}

void TOszidia::ApplyPendingFrame()
{
    if (!pendingFrame_.isValid() || applyingGeometry_)
        return;
    const QRect frame = frameGeometry(), client = geometry();
    const int extraW = frame.width() - client.width(), extraH = frame.height() - client.height();
    if (extraW <= 0 && extraH <= 0)
        return;  // still unframed (or a platform without frames: client and frame are one)
    if (frame == pendingFrame_) {
        // A late answer of the window manager to the size the window was shown with can still
        // undo the frame: it counts as placed once it has stayed so for a moment.
        if (!frameSeen_.isValid())
            frameSeen_.start();
        else if (frameSeen_.elapsed() >= kFrameSettleMs)
            pendingFrame_ = QRect();
        return;
    }
    frameSeen_.invalidate();
    // The client area goes where the frame asked for puts it; Qt's own idea of the frame may
    // still be the one from before the window manager took the window.
    const QRect target(pendingFrame_.topLeft() + (client.topLeft() - frame.topLeft()),
                       QSize(std::max(1, pendingFrame_.width() - extraW),
                             std::max(1, pendingFrame_.height() - extraH)));
    if (client == target)
        return;  // asked for; waiting for the window manager
    applyingGeometry_ = true;
    setGeometry(target);
    applyingGeometry_ = false;
}

void TOszidia::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    ApplyPendingFrame();
    ReportFrameGeometry();
}

void TOszidia::ReportFrameGeometry()
{
    if (!placed_ || applyingGeometry_ || !isVisible() || !FrameGeometryChanged)
        return;
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    FrameGeometryChanged(FrameRect());
}
