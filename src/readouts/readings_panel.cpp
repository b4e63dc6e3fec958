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

TReadings::TReadings(std::string configFile, QWidget* parent)
    : QWidget(parent, Qt::Tool), configFile_(std::move(configFile))
{
    setObjectName(QStringLiteral("Readings"));
    setMinimumSize(kMinimumSize);
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    QFont large = font();
    large.setPointSize(16);
    large.setBold(true);
    QFont head = font();
    head.setBold(true);
    for (int c = 0; c < 2; ++c) {
        channelHeads_[c] = new QLabel(this);
        channelHeads_[c]->setFont(head);
        channelHeads_[c]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(channelHeads_[c], 0, c + 1);
    }
    for (int r = 0; r < kRows; ++r) {
        names_[r] = new QLabel(this);
        grid->addWidget(names_[r], r + 1, 0);
        for (int c = 0; c < 2; ++c) {
            auto* v = new QLabel(QStringLiteral("-"), this);
            v->setObjectName(QStringLiteral("Value%1%2").arg(r).arg(c == 0 ? 'L' : 'R'));
            v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            v->setTextInteractionFlags(Qt::TextSelectableByMouse);
            if (r < kLargeRows)
                v->setFont(large);
            values_[r][c] = v;
            grid->addWidget(v, r + 1, c + 1);
        }
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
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
            if (values_[row][c]->text() != texts[row])
                values_[row][c]->setText(texts[row]);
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

QLabel* TReadings::ValueLabel(int row, int channel) const
{
    if (row < 0 || row >= kRows || channel < 0 || channel > 1)
        return nullptr;
    return values_[row][channel];
}

void TReadings::SetLanguage(char letter)
{
    if (letter != 'D' && letter != 'E')
        return;
    language_ = letter;
    const bool german = letter == 'D';
    setWindowTitle(german ? QStringLiteral("Messwerte") : QStringLiteral("Readings"));
    channelHeads_[0]->setText(german ? QStringLiteral("Links") : QStringLiteral("Left"));
    channelHeads_[1]->setText(german ? QStringLiteral("Rechts") : QStringLiteral("Right"));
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
        names_[r]->setText(names[r]);
    HoldCheck_->setText(german ? QStringLiteral("&Halten") : QStringLiteral("&Hold"));
    CopyButton_->setText(german ? QStringLiteral("&Kopieren") : QStringLiteral("&Copy"));
    HelpButton_->setText(german ? QStringLiteral("&Hilfe") : QStringLiteral("H&elp"));
    ShowReadings(shown_);
}
