// The readout panel's widget: labels over the readings engine, hold, copy, help, its section.
#include "readouts/readings_panel.h"

#include "platform/help_viewer.h"
#include "platform/profile.h"
#include "platform/profile_values.h"
#include "readouts/window_placement.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr std::size_t kReadBuffer = 40;
constexpr int kRows = 9;
// Rows shown in large figures: level, fundamental, THD+N.
constexpr int kLargeRows = 3;
const QSize kMinimumSize(300, 260);
const QSize kDefaultSize(420, 330);

QList<QRect> ScreenAreas()
{
    QList<QRect> areas;
    for (QScreen* s : QGuiApplication::screens())
        areas << s->availableGeometry();
    return areas;
}

}  // namespace

// The figures in one painted grid: a row's name, then both channels' figures right-aligned,
// the first rows in large type. One paint per spectrum, no relayout of labels.
class TReadings::View : public QWidget {
public:
    explicit View(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("ReadingsView"));
        large_ = font();
        large_.setPointSize(16);
        large_.setBold(true);
        head_ = font();
        head_.setBold(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QString names[kRows];
    QString heads[2];
    QString values[kRows][2];

    void SetValue(int row, int channel, const QString& text)
    {
        if (values[row][channel] == text)
            return;
        values[row][channel] = text;
        update();
    }

    // The names and heads change only with the language and the size: they are drawn once into
    // a picture that each paint copies, and only the figures are drawn anew.
    void Invalidate()
    {
        background_ = QPixmap();
        update();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        background_ = QPixmap();
        QWidget::resizeEvent(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        const int w = width();
        const int nameWidth = w * 24 / 100;
        const int column = (w - nameWidth) / 2;
        const int largeHeight = QFontMetrics(large_).height() + 4;
        const int smallHeight = QFontMetrics(font()).height() + 2;
        if (background_.isNull() || background_.size() != size() * devicePixelRatioF()) {
            background_ = QPixmap(size() * devicePixelRatioF());
            background_.setDevicePixelRatio(devicePixelRatioF());
            background_.fill(palette().window().color());
            QPainter b(&background_);
            b.setPen(palette().windowText().color());
            b.setFont(head_);
            for (int c = 0; c < 2; ++c)
                b.drawText(QRect(nameWidth + c * column, 0, column - 6, smallHeight), Qt::AlignRight | Qt::AlignVCenter,
                           heads[c]);
            b.setFont(font());
            int y = smallHeight;
            for (int r = 0; r < kRows; ++r) {
                const int h = r < kLargeRows ? largeHeight : smallHeight;
                b.drawText(QRect(0, y, nameWidth, h), Qt::AlignLeft | Qt::AlignVCenter, names[r]);
                y += h;
            }
        }
        QPainter p(this);
        p.drawPixmap(0, 0, background_);
        p.setPen(palette().windowText().color());
        // Right-aligned on the baseline of each row, without a layout of its own per text.
        const QFontMetrics largeMetrics(large_), smallMetrics(font());
        int y = smallHeight;
        for (int r = 0; r < kRows; ++r) {
            const bool large = r < kLargeRows;
            const int h = large ? largeHeight : smallHeight;
            const QFontMetrics& fm = large ? largeMetrics : smallMetrics;
            p.setFont(large ? large_ : font());
            const int baseline = y + (h + fm.ascent() - fm.descent()) / 2;
            for (int c = 0; c < 2; ++c) {
                const int right = nameWidth + (c + 1) * column - 6;
                p.drawText(right - fm.horizontalAdvance(values[r][c]), baseline, values[r][c]);
            }
            y += h;
        }
    }

public:
    QSize sizeHint() const override
    {
        return QSize(400, (QFontMetrics(large_).height() + 4) * kLargeRows +
                              (QFontMetrics(font()).height() + 2) * (kRows - kLargeRows + 1));
    }

private:
    QFont large_, head_;
    QPixmap background_;
};

TReadings::TReadings(std::string configFile, QWidget* parent)
    : QWidget(parent, Qt::Tool), configFile_(std::move(configFile))
{
    setObjectName(QStringLiteral("Readings"));
    setMinimumSize(kMinimumSize);
    auto* outer = new QVBoxLayout(this);
    view_ = new View(this);
    for (auto& row : view_->values)
        row[0] = row[1] = QStringLiteral("-");
    outer->addWidget(view_, 1);
    auto* buttons = new QHBoxLayout;
    outer->addLayout(buttons);
    HoldCheck_ = new QCheckBox(this);
    HoldCheck_->setObjectName(QStringLiteral("HoldCheck"));
    CopyButton_ = new QPushButton(this);
    CopyButton_->setObjectName(QStringLiteral("CopyButton"));
    HelpButton_ = new QPushButton(this);
    HelpButton_->setObjectName(QStringLiteral("HelpButton"));
    buttons->addWidget(HoldCheck_);
    buttons->addStretch(1);
    buttons->addWidget(CopyButton_);
    buttons->addWidget(HelpButton_);
    connect(CopyButton_, &QPushButton::clicked, this, [this] { CopyClick(); });
    connect(HelpButton_, &QPushButton::clicked, this, [this] { HelpClick(); });
    SetLanguage('D');

    // The stored place; a missing or unreadable value leaves the default size at the system's
    // place.
    ProfileReader in(configFile_, kReadingsSection, kReadBuffer);
    const auto left = in.Integer("LEFT", "-1");
    const auto top = in.Integer("TOP", "-1");
    const auto width = in.Integer("WIDTH", "0");
    const auto height = in.Integer("HEIGHT", "0");
    stored_ = QRect(left.value_or(-1), top.value_or(-1), width.value_or(0), height.value_or(0));
    storedVisible_ = ParseProfileFlag(in.Text("VISIBLE", "FALSE"));
    resize(PlaceOnScreens(stored_, kMinimumSize, kDefaultSize, {}).size());
}

TReadings::~TReadings()
{
    Save();
}

void TReadings::Save() const
{
    ProfileWriteBatch batch(configFile_);
    const QRect g = placed_ ? geometry() : stored_;
    WritePrivateProfileString(kReadingsSection, "LEFT", FormatProfileInteger(g.x()), configFile_);
    WritePrivateProfileString(kReadingsSection, "TOP", FormatProfileInteger(g.y()), configFile_);
    WritePrivateProfileString(kReadingsSection, "WIDTH", FormatProfileInteger(g.width()), configFile_);
    WritePrivateProfileString(kReadingsSection, "HEIGHT", FormatProfileInteger(g.height()), configFile_);
    WritePrivateProfileString(kReadingsSection, "VISIBLE", FormatProfileFlag(noted_ ? visibleAtEnd_ : isVisible()), configFile_);
}

void TReadings::showEvent(QShowEvent* e)
{
    if (!placed_) {
        placed_ = true;
        if (stored_.width() > 0 && stored_.height() > 0)
            setGeometry(PlaceOnScreens(stored_, kMinimumSize, kDefaultSize, ScreenAreas()));
        else
            resize(PlaceOnScreens(stored_, kMinimumSize, kDefaultSize, ScreenAreas()).size());
    }
    QWidget::showEvent(e);
}

void TReadings::closeEvent(QCloseEvent* e)
{
    QWidget::closeEvent(e);
}

void TReadings::TakeSpectrum(const float* left, const float* right, bool leftOn, bool rightOn,
                             const QString& unitText, double unitOffsetDb)
{
    if (Held() || !isVisible())
        return;
    ShowReadings(ReadSpectrum(left, right, leftOn, rightOn, unitText, unitOffsetDb));
}

void TReadings::ShowReadings(const SpectrumReadings& r)
{
    shown_ = r;
    const ChannelReadings* channels[2] = {&r.left, &r.right};
    for (int c = 0; c < 2; ++c) {
        const ChannelReadings& ch = *channels[c];
        const QString texts[kRows] = {FormatLevel(ch, r.unitText), FormatFrequency(ch), FormatThdn(ch, language_),
                                      FormatThd(ch),           FormatSinad(ch),      FormatHarmonic(ch, 2),
                                      FormatHarmonic(ch, 3),   FormatHarmonic(ch, 4), FormatHarmonic(ch, 5)};
        for (int row = 0; row < kRows; ++row)
            view_->SetValue(row, c, texts[row]);
    }
}

bool TReadings::Held() const
{
    return HoldCheck_->isChecked();
}

void TReadings::SetHeld(bool on)
{
    HoldCheck_->setChecked(on);
}

void TReadings::CopyClick()
{
    QApplication::clipboard()->setText(ReadingsText(shown_, language_));
}

void TReadings::HelpClick()
{
    ShowHelpTopic(QString::fromLatin1(kReadingsHelpTopic));
}

void TReadings::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1) {
        HelpClick();
        return;
    }
    QWidget::keyPressEvent(e);
}

QString TReadings::ValueText(int row, int channel) const
{
    if (row < 0 || row >= kRows || channel < 0 || channel > 1)
        return QString();
    return view_->values[row][channel];
}

void TReadings::SetLanguage(char letter)
{
    if (letter != 'D' && letter != 'E')
        return;
    language_ = letter;
    const bool german = letter == 'D';
    setWindowTitle(german ? QStringLiteral("Messwerte") : QStringLiteral("Readings"));
    view_->heads[0] = german ? QStringLiteral("Links") : QStringLiteral("Left");
    view_->heads[1] = german ? QStringLiteral("Rechts") : QStringLiteral("Right");
    const QString names[kRows] = {german ? QStringLiteral("Pegel") : QStringLiteral("Level"),
                                  german ? QStringLiteral("Grundwelle") : QStringLiteral("Fundamental"),
                                  QStringLiteral("THD+N"),
                                  QStringLiteral("THD"),
                                  QStringLiteral("SINAD"),
                                  QStringLiteral("H2"),
                                  QStringLiteral("H3"),
                                  QStringLiteral("H4"),
                                  QStringLiteral("H5")};
    for (int r = 0; r < kRows; ++r)
        view_->names[r] = names[r];
    view_->Invalidate();
    HoldCheck_->setText(german ? QStringLiteral("&Halten") : QStringLiteral("&Hold"));
    CopyButton_->setText(german ? QStringLiteral("&Kopieren") : QStringLiteral("&Copy"));
    HelpButton_->setText(german ? QStringLiteral("&Hilfe") : QStringLiteral("H&elp"));
    ShowReadings(shown_);
}
