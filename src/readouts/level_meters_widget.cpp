// Drawing and clicks of the level meters' strip.
#include "readouts/level_meters_widget.h"

#include "platform/help_viewer.h"
#include "platform/messages.h"

#include <QMouseEvent>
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
        update();
        ScheduleHoldRepaint();
    });
    HelpButton_ = new QToolButton(this);
    HelpButton_->setObjectName(QStringLiteral("MeterHelpButton"));
    HelpButton_->setText(QStringLiteral("?"));
    HelpButton_->setAutoRaise(true);
    connect(HelpButton_, &QToolButton::clicked, this,
            [] { ShowHelpTopic(QString::fromLatin1(kLevelMetersHelpTopic)); });
    SetLanguage('D');
}

// Narrow hints: the strip takes the window's width and never widens it.
QSize TLevelMeters::sizeHint() const
{
    return QSize(200, 2 * kRowHeight + 3 * kMargin);
}

QSize TLevelMeters::minimumSizeHint() const
{
    return QSize(100, 2 * kRowHeight + 3 * kMargin);
}

void TLevelMeters::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const int side = height() - 2 * kMargin;
    HelpButton_->setGeometry(width() - side - kMargin, kMargin, side, side);
}

void TLevelMeters::TakeBlock(const float* samples, int32_t sampleCount, int32_t overloads)
{
    engine_.Feed(samples, sampleCount, overloads, timeGetTime());
    ScheduleHoldRepaint();
    if (isVisible())
        update();
}

void TLevelMeters::ScheduleHoldRepaint()
{
    const uint32_t next = engine_.NextHoldChangeMs();
    if (next == 0)
        return;
    const auto wait = static_cast<int32_t>(next - timeGetTime());
    holdTimer_.start(std::max(wait, 0) + 1);
}

void TLevelMeters::SetUnit(const QString& unitText, double offsetDb)
{
    const bool show = unitText.compare(QStringLiteral("dbFS"), Qt::CaseInsensitive) != 0;
    if (show == showUnit_ && unitText == unitText_ && offsetDb == unitOffsetDb_)
        return;
    unitText_ = unitText;
    unitOffsetDb_ = offsetDb;
    showUnit_ = show;
    update();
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
    update();
}

int TLevelMeters::BarLeft() const
{
    return kMargin + kLabelWidth;
}

int TLevelMeters::BarWidth() const
{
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
    if (showUnit_)
        text += QStringLiteral("   ") +
                (r.rmsDb <= kMeterFloorDb ? QStringLiteral("-inf") : QString::number(r.rmsDb + unitOffsetDb_, 'f', 1)) +
                QLatin1Char(' ') + unitText_;
    return text;
}

void TLevelMeters::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const uint32_t now = timeGetTime();
    const int left = BarLeft(), w = BarWidth();
    auto x = [&](double db) {
        const double t = std::clamp((db - kBarFloorDb) / -kBarFloorDb, 0.0, 1.0);
        return left + static_cast<int>(std::lround(t * w));
    };
    for (int c = 0; c < 2; ++c) {
        const MeterReading r = engine_.Reading(c, now);
        const int top = RowTop(c);
        p.setPen(palette().windowText().color());
        p.drawText(QRect(kMargin, top, kLabelWidth, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   c == 0 ? QStringLiteral("L") : QStringLiteral("R"));
        const QRect bar(left, top + 1, w, kRowHeight - 2);
        p.fillRect(bar, QColor(32, 32, 32));
        // The peak light, the RMS within it dark; amber above -6 dB, red above -1 dB.
        auto colour = [](double db, bool light) {
            QColor base = db > -1.0 ? QColor(220, 40, 40) : db > -6.0 ? QColor(230, 170, 30) : QColor(40, 180, 60);
            return light ? base.lighter(150) : base;
        };
        if (r.peakDb > kBarFloorDb)
            p.fillRect(QRect(left, bar.top(), x(r.peakDb) - left, bar.height()), colour(r.peakDb, true));
        if (r.rmsDb > kBarFloorDb)
            p.fillRect(QRect(left, bar.top(), x(r.rmsDb) - left, bar.height()), colour(r.rmsDb, false));
        if (r.holdDb > kBarFloorDb) {
            p.setPen(QPen(Qt::white, 2));
            const int hx = std::min(x(r.holdDb), left + w - 1);
            p.drawLine(hx, bar.top(), hx, bar.bottom());
        }
        const QRect clip = ClipRect(c);
        p.fillRect(clip, r.clipped ? QColor(220, 30, 30) : QColor(80, 80, 80));
        p.setPen(r.clipped ? Qt::white : QColor(150, 150, 150));
        p.drawText(clip, Qt::AlignCenter, QStringLiteral("CLIP"));
        p.setPen(palette().windowText().color());
        const int textLeft = clip.right() + 6;
        p.drawText(QRect(textLeft, top, HelpButton_->x() - textLeft - 2, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   ChannelText(c));
    }
}

void TLevelMeters::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton &&
        (ClipRect(0).contains(e->position().toPoint()) || ClipRect(1).contains(e->position().toPoint()))) {
        engine_.ClearClip();
        update();
        return;
    }
    QWidget::mousePressEvent(e);
}
