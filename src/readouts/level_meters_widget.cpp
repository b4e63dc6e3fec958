// Drawing and clicks of the level meters' strip.
#include "readouts/level_meters_widget.h"

#include "platform/help_viewer.h"
#include "platform/messages.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// The bars span -60 .. 0 dB of full scale.
constexpr double kBarFloorDb = -60.0;
constexpr int kRowHeight = 14;
constexpr int kMargin = 2;
constexpr int kLabelWidth = 12;
constexpr int kClipWidth = 30;

// Expects a level that MeterDb has already held at kMeterFloorDb, so silence arrives as exactly
// the floor and reads "-inf" instead of "-192.0".
QString Figure(double db)
{
    return db <= kMeterFloorDb ? QStringLiteral("-inf") : QString::number(db, 'f', 1);
}

}  // namespace

TLevelMeters::TLevelMeters(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LevelMeters"));
    QFont f(QStringLiteral("ARIAL"), 8);
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    holdTimer_.setSingleShot(true);
    connect(&holdTimer_, &QTimer::timeout, this, [this] {
        Refresh();
        ScheduleHoldRepaint();
    });
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { RefreshNow(); });
    HelpButton_ = new QToolButton(this);
    HelpButton_->setObjectName(QStringLiteral("MeterHelpButton"));
    HelpButton_->setText(QStringLiteral("?"));
    HelpButton_->setAutoRaise(true);
    connect(HelpButton_, &QToolButton::clicked, this,
            [] { ShowHelpTopic(QString::fromLatin1(kLevelMetersHelpTopic)); });
    // Has to come after the button is created, because SetLanguage sets the button's tooltip as
    // well as the strip's.
    SetLanguage('D');
}

// Narrow hints: the strip takes the window's width and never widens it.
QSize TLevelMeters::sizeHint() const
{
    // Two rows of 14 pixels and the margins above, between and below them make 34; the fixed
    // vertical size policy holds the strip to that height.
    return QSize(200, 2 * kRowHeight + 3 * kMargin);
}

QSize TLevelMeters::minimumSizeHint() const
{
    return QSize(100, 2 * kRowHeight + 3 * kMargin);
}

void TLevelMeters::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The button is a square between the top and bottom margins: at 200 x 34 its side is 30 and
    // its x is 168. TextRect ends at that x, so the button is placed before the repaint is
    // requested.
    const int side = height() - 2 * kMargin;
    HelpButton_->setGeometry(width() - side - kMargin, kMargin, side, side);
    Invalidate();
}

// The engine is fed even while the strip is hidden, so clip marks and holds from that time are
// there when it is shown again; only the repaint depends on visibility.
void TLevelMeters::TakeBlock(const float* samples, int32_t sampleCount, int32_t overloads)
{
    engine_.Feed(samples, sampleCount, overloads, timeGetTime());
    ScheduleHoldRepaint();
    if (isVisible())
        Refresh();
}

// Limits repaints to one per kRefreshMs however fast blocks arrive. A call that comes too early
// starts the timer for the rest of the interval, so the last block before a pause is still drawn.
// Before the first refresh the clock is invalid and counts as a full interval.
void TLevelMeters::Refresh()
{
    if (refreshTimer_.isActive())
        return;  // the pending refresh shows this block too
    const qint64 since = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : kRefreshMs;
    if (since >= kRefreshMs)
        RefreshNow();
    else
        refreshTimer_.start(static_cast<int>(kRefreshMs - since));
}

// Compares each row's new state with the one last requested and updates only the parts that
// differ. Positions are whole pixels and the text has one decimal, so a level change too small to
// see costs no painting.
void TLevelMeters::RefreshNow()
{
    sinceRefresh_.start();
    if (!isVisible())
        return;
    const uint32_t now = timeGetTime();
    for (int c = 0; c < 2; ++c) {
        const RowState s = StateOf(c, now);
        RowState& was = shown_[c];
        // Nothing is known about what this row shows, so all of it is repainted, including the
        // channel letter that the partial updates below leave out.
        if (!was.valid) {
            update(QRect(0, RowTop(c), width(), kRowHeight));
        } else {
            if (s.peakX != was.peakX || s.rmsX != was.rmsX || s.holdX != was.holdX ||
                s.peakColour != was.peakColour || s.rmsColour != was.rmsColour)
                update(BarArea(c));
            if (s.clipped != was.clipped)
                update(ClipRect(c));
            if (s.text != was.text)
                update(TextRect(c));
        }
        was = s;
    }
}

// For changes that affect the whole strip, such as size, language, unit or a cleared clip mark. It
// bypasses the kRefreshMs limit and makes the next RefreshNow treat both rows as unknown.
void TLevelMeters::Invalidate()
{
    shown_[0].valid = shown_[1].valid = false;
    update();
}

void TLevelMeters::ScheduleHoldRepaint()
{
    const uint32_t next = engine_.NextHoldChangeMs();
    if (next == 0)
        return;
    // The signed difference stays right when the 32-bit millisecond count wraps: next = 5 and now
    // = 4294967291 give 10. A time already past comes out negative and is raised to 0 below.
    const auto wait = static_cast<int32_t>(next - timeGetTime());
    holdTimer_.start(std::max(wait, 0) + 1);
}

void TLevelMeters::SetUnit(const QString& unitText, double offsetDb)
{
    // The text always carries the dBFS figures, so a second figure is shown only for another unit.
    const bool show = unitText.compare(QStringLiteral("dbFS"), Qt::CaseInsensitive) != 0;
    if (show == showUnit_ && unitText == unitText_ && offsetDb == unitOffsetDb_)
        return;
    unitText_ = unitText;
    unitOffsetDb_ = offsetDb;
    showUnit_ = show;
    Invalidate();
}

void TLevelMeters::SetLanguage(char letter)
{
    if (letter != 'D' && letter != 'E')
        return;
    language_ = letter;
    const bool german = letter == 'D';
    setToolTip(german ? QStringLiteral("Pegel der Eingangskanäle: Balken Spitze (hell) und RMS (dunkel), Strich: "
                                       "Spitzenwert der letzten 2 s. Klick auf CLIP löscht die Übersteuerungsmarke.")
                      : QStringLiteral("Input channel levels: bar peak (light) and RMS (dark), line: peak of the last "
                                       "2 s. A click on CLIP clears the overload mark."));
    HelpButton_->setToolTip(german ? QStringLiteral("Hilfe") : QStringLiteral("Help"));
    Invalidate();
}

int TLevelMeters::BarLeft() const
{
    return kMargin + kLabelWidth;
}

int TLevelMeters::BarWidth() const
{
    // 35 % of the width right of the label, at least 40 pixels. A strip 200 wide gives 186 * 35 /
    // 100 = 65; at 100 wide the result would be 30, so the minimum applies.
    return std::max(40, (width() - BarLeft()) * 35 / 100);
}

int TLevelMeters::RowTop(int channel) const
{
    return kMargin + channel * (kRowHeight + kMargin);
}

QRect TLevelMeters::ClipRect(int channel) const
{
    return QRect(BarLeft() + BarWidth() + 4, RowTop(channel), kClipWidth, kRowHeight);
}

QString TLevelMeters::ChannelText(int channel) const
{
    const MeterReading r = engine_.Reading(channel, timeGetTime());
    QString text = QStringLiteral("Pk ") + Figure(r.peakDb) + QStringLiteral("  RMS ") + Figure(r.rmsDb) +
                   QStringLiteral(" dBFS");
    // The offset is added to the RMS only. The floor is tested before adding it, otherwise silence
    // would appear as a finite level in the chosen unit.
    if (showUnit_)
        text += QStringLiteral("   ") +
                (r.rmsDb <= kMeterFloorDb ? QStringLiteral("-inf") : QString::number(r.rmsDb + unitOffsetDb_, 'f', 1)) +
                QLatin1Char(' ') + unitText_;
    return text;
}

QRect TLevelMeters::BarRect(int channel) const
{
    return QRect(BarLeft(), RowTop(channel) + 1, BarWidth(), kRowHeight - 2);
}

QRect TLevelMeters::BarArea(int channel) const
{
    // The hold line's 2-pixel pen with its square caps reaches a pixel beyond the bar on each side.
    return BarRect(channel).adjusted(-1, -1, 1, 1);
}

QRect TLevelMeters::TextRect(int channel) const
{
    // QRect::right() is the last pixel inside the rectangle. At 200 x 34 the clip field covers 83
    // to 112, so the text starts at 118 and is 168 - 118 - 2 = 48 wide.
    const int textLeft = ClipRect(channel).right() + 6;
    return QRect(textLeft, RowTop(channel), HelpButton_->x() - textLeft - 2, kRowHeight);
}

TLevelMeters::RowState TLevelMeters::StateOf(int channel, uint32_t now) const
{
    const MeterReading r = engine_.Reading(channel, now);
    const int left = BarLeft(), w = BarWidth();
    auto x = [&](double db) {
        // Maps -60 .. 0 dB to 0 .. 1 and clamps levels outside. With left = 14 and w = 65, -30 dB
        // gives 0.5, 32.5 rounds to 33 and x is 47.
        const double t = std::clamp((db - kBarFloorDb) / -kBarFloorDb, 0.0, 1.0);
        return left + static_cast<int>(std::lround(t * w));
    };
    // The peak light, the RMS within it dark; amber above -6 dB, red above -1 dB.
    auto colour = [](double db, bool light) {
        // Both limits are exclusive: exactly -1.0 dB is still amber and exactly -6.0 dB still
        // green.
        QColor base = db > -1.0 ? QColor(220, 40, 40) : db > -6.0 ? QColor(230, 170, 30) : QColor(40, 180, 60);
        return light ? base.lighter(150) : base;
    };
    RowState s;
    s.valid = true;
    if (r.peakDb > kBarFloorDb) {
        s.peakX = x(r.peakDb);
        s.peakColour = colour(r.peakDb, true);
    }
    if (r.rmsDb > kBarFloorDb) {
        s.rmsX = x(r.rmsDb);
        s.rmsColour = colour(r.rmsDb, false);
    }
    // At 0 dB x() returns left + w, one pixel past the bar, so the line is held on the bar's last
    // column.
    if (r.holdDb > kBarFloorDb)
        s.holdX = std::min(x(r.holdDb), left + w - 1);
    s.clipped = r.clipped;
    s.text = ChannelText(channel);
    return s;
}

void TLevelMeters::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    // This is the bounding rectangle of all pending updates. A changed bar and a changed text also
    // take in the CLIP field between them, so every part it touches is drawn again over the
    // cleared background.
    const QRect dirty = e->rect();
    p.fillRect(dirty, palette().window());
    const uint32_t now = timeGetTime();
    const int left = BarLeft();
    for (int c = 0; c < 2; ++c) {
        const int top = RowTop(c);
        if (!dirty.intersects(QRect(0, top, width(), kRowHeight)))
            continue;
        const RowState r = StateOf(c, now);
        p.setPen(palette().windowText().color());
        const QRect label(kMargin, top, kLabelWidth, kRowHeight);
        if (dirty.intersects(label))
            p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, c == 0 ? QStringLiteral("L") : QStringLiteral("R"));
        const QRect bar = BarRect(c);
        if (dirty.intersects(BarArea(c))) {
            p.fillRect(bar, QColor(32, 32, 32));
            if (r.peakX >= 0)
                p.fillRect(QRect(left, bar.top(), r.peakX - left, bar.height()), r.peakColour);
            // Drawn over the peak, so the order matters. The RMS can read higher than the peak, as
            // a full-scale square wave has 0 dB peak and about +3 dB RMS; the dark bar then covers
            // the light one.
            if (r.rmsX >= 0)
                p.fillRect(QRect(left, bar.top(), r.rmsX - left, bar.height()), r.rmsColour);
            if (r.holdX >= 0) {
                p.setPen(QPen(Qt::white, 2));
                p.drawLine(r.holdX, bar.top(), r.holdX, bar.bottom());
            }
        }
        const QRect clip = ClipRect(c);
        if (dirty.intersects(clip)) {
            p.fillRect(clip, r.clipped ? QColor(220, 30, 30) : QColor(80, 80, 80));
            p.setPen(r.clipped ? Qt::white : QColor(150, 150, 150));
            p.drawText(clip, Qt::AlignCenter, QStringLiteral("CLIP"));
        }
        const QRect text = TextRect(c);
        if (dirty.intersects(text)) {
            // The hold line and the CLIP field have changed the pen since the label was drawn.
            p.setPen(palette().windowText().color());
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, r.text);
        }
    }
}

void TLevelMeters::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton &&
        (ClipRect(0).contains(e->position().toPoint()) || ClipRect(1).contains(e->position().toPoint()))) {
        // A click on either field clears the marks of both channels.
        engine_.ClearClip();
        Invalidate();
        return;
    }
    QWidget::mousePressEvent(e);
}
