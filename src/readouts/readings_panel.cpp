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
#include <QGlyphRun>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QVBoxLayout>

#include <array>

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
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setAttribute(Qt::WA_OpaquePaintEvent);
        PrepareFonts();
    }
    QString names[kRows];
    QString heads[2];
    QString values[kRows][2];

    void SetValue(int row, int channel, const QString& text)
    {
        if (values[row][channel] == text)
            return;
        values[row][channel] = text;
        for (Laid& l : laid_[row][channel])
            l.valid = false;
        update();
    }

    // The names and heads change only with the language and the size: they are drawn once into
    // a picture that each paint copies, and only the figures are drawn anew.
    void Invalidate()
    {
        MeasureNames();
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
        const int nameWidth = NameWidth();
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
        for (int r = 0; r < kRows; ++r) {
            const Row row = PlaceRow(r);
            p.setFont(row.face->font);
            for (int c = 0; c < 2; ++c)
                DrawFigure(p, *row.face, Lay(r, c, row.faces, row.index), row.right[c], row.baseline, values[r][c]);
        }
    }

public:
    // Where row r's figure of channel c is drawn.
    QRectF FigureRect(int r, int c) const
    {
        const Row row = PlaceRow(r);
        const qreal w = Lay(r, c, row.faces, row.index).width;
        return QRectF(row.right[c] - w, row.top, w, row.height);
    }

protected:
    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::FontChange) {
            PrepareFonts();
            background_ = QPixmap();
        }
        QWidget::changeEvent(e);
    }

private:
    // A font with its metrics and its glyphs.
    struct Face {
        QFont font;
        QFontMetrics metrics{QFont()};
        QRawFont raw;
    };
    // The large rows' sizes, from the largest down.
    static constexpr int kLargePoints = 16;
    static constexpr int kSmallestLargePoints = 8;
    static constexpr int kFaces = kLargePoints - kSmallestLargePoints + 1;
    // The small rows' sizes: the panel's own and two points less (for the rare figure wider than
    // the panel's smallest width allows, such as a THD above the fundamental).
    static constexpr int kSmallFaces = 3;

    static Face MakeFace(const QFont& font)
    {
        Face f;
        f.font = font;
        f.metrics = QFontMetrics(font);
        f.raw = QRawFont::fromFont(font);
        return f;
    }

    void PrepareFonts()
    {
        head_ = font();
        head_.setBold(true);
        for (int i = 0; i < kSmallFaces; ++i) {
            QFont small = font();
            if (small.pointSizeF() > 0)
                small.setPointSizeF(std::max(1.0, small.pointSizeF() - i));
            else
                small.setPixelSize(std::max(1, small.pixelSize() - i));
            smallFaces_[static_cast<std::size_t>(i)] = MakeFace(small);
        }
        small_ = smallFaces_[0];
        for (int i = 0; i < kFaces; ++i) {
            QFont large = font();
            large.setPointSize(kLargePoints - i);
            large.setBold(true);
            faces_[static_cast<std::size_t>(i)] = MakeFace(large);
        }
        large_ = faces_[0].font;
        MeasureNames();
        for (auto& row : laid_)
            for (auto& cell : row)
                for (Laid& l : cell)
                    l.valid = false;
    }

    // The glyphs of a figure: straight from the font (the figures are digits, signs and units,
    // which need no shaping), or none when it holds a character the font lacks.
    static QList<quint32> Glyphs(const Face& face, const QString& text)
    {
        if (!face.raw.isValid() || text.isEmpty())
            return {};
        for (const QChar ch : text)
            if (ch.unicode() < 0x20 || ch.unicode() >= 0x300 || ch.isMark())
                return {};
        QList<quint32> glyphs = face.raw.glyphIndexesForString(text);
        if (glyphs.size() != text.size() || glyphs.contains(0u))
            return {};
        return glyphs;
    }

    static qreal FigureWidth(const Face& face, const QString& text)
    {
        const QList<quint32> glyphs = Glyphs(face, text);
        if (glyphs.isEmpty())
            return face.metrics.horizontalAdvance(text);
        qreal x = 0.0;
        for (const QPointF& a : face.raw.advancesForGlyphIndexes(glyphs))
            x += a.x();
        return x;
    }

    // The names' column: a quarter of the width less a little, and never narrower than the
    // widest name.
    int NameWidth() const { return std::max(widestName_ + 12, width() * 24 / 100); }
    void MeasureNames()
    {
        widestName_ = 0;
        for (const QString& name : names)
            widestName_ = std::max(widestName_, small_.metrics.horizontalAdvance(name));
    }

public:
    // The narrowest width at which the widest usual figure of a small row ("-188.8 dB  0.0000 %")
    // still fits its column beside the names and the other column (the large rows, and a small
    // row with a wider figure, step down to fit).
    int MinimumWidth() const
    {
        const int widest = widestName_;
        const qreal figure = std::max<qreal>(FigureWidth(small_, QStringLiteral("-188.8 dB  0.0000 %")),
                                             QFontMetrics(head_).horizontalAdvance(heads[0] + heads[1]) / 2.0);
        const qreal columns = 2 * (figure + 12);
        return static_cast<int>(std::ceil(std::max(widest + 12 + columns, columns / 0.76))) + 2;
    }

private:
    // A row's place: its top and height, its face, the baseline and each figure's right end.
    struct Row {
        int top = 0, height = 0, baseline = 0;
        int right[2] = {0, 0};
        const Face* faces = nullptr;  // the row's faces; face is faces[index]
        int index = 0;
        const Face* face = nullptr;
    };
    Row PlaceRow(int r) const
    {
        const int w = width();
        const int nameWidth = NameWidth();
        const int column = (w - nameWidth) / 2;
        const int largeHeight = faces_[0].metrics.height() + 4;
        const int smallHeight = small_.metrics.height() + 2;
        Row row;
        row.top = smallHeight + std::min(r, kLargeRows) * largeHeight + std::max(0, r - kLargeRows) * smallHeight;
        const bool large = r < kLargeRows;
        row.height = large ? largeHeight : smallHeight;
        // A large row takes the largest of its sizes in which its widest figure fits the column
        // (a long THD+N in a narrow panel steps down, never runs into its neighbour).
        row.faces = large ? faces_.data() : smallFaces_.data();
        row.index = FittingFace(row.faces, large ? kFaces : kSmallFaces, r, column - 10);
        row.face = &row.faces[row.index];
        row.baseline = row.top + (row.height + row.face->metrics.ascent() - row.face->metrics.descent()) / 2;
        for (int c = 0; c < 2; ++c)
            row.right[c] = nameWidth + (c + 1) * column - 6;
        return row;
    }

    // A figure laid out in one face: its glyphs straight from the font (the figures are digits,
    // signs and units, which need no shaping) and its width; kept until its text or the fonts
    // change. No glyphs when it holds a character the font lacks.
    struct Laid {
        bool valid = false;
        QList<quint32> glyphs;
        QList<QPointF> positions;
        qreal width = 0.0;
    };
    const Laid& Lay(int r, int c, const Face* faces, int i) const
    {
        Laid& l = laid_[r][c][static_cast<std::size_t>(i)];
        if (l.valid)
            return l;
        const Face& face = faces[i];
        const QString& text = values[r][c];
        l = Laid();
        l.valid = true;
        l.glyphs = Glyphs(face, text);
        if (l.glyphs.isEmpty()) {
            l.width = text.isEmpty() ? 0.0 : face.metrics.horizontalAdvance(text);
            return l;
        }
        const QList<QPointF> advances = face.raw.advancesForGlyphIndexes(l.glyphs);
        l.positions.resize(l.glyphs.size());
        for (qsizetype k = 0; k < l.glyphs.size(); ++k) {
            l.positions[k] = QPointF(l.width, 0.0);
            l.width += advances[k].x();
        }
        return l;
    }

    // The first of count faces (largest first) in which row r's widest figure fits width; the
    // last when none does. The search starts at the row's last face (its figures change a
    // little from one spectrum to the next).
    int FittingFace(const Face* faces, int count, int r, int width) const
    {
        auto fits = [&](int i) { return Lay(r, 0, faces, i).width <= width && Lay(r, 1, faces, i).width <= width; };
        int i = std::clamp(lastFace_[r], 0, count - 1);
        if (fits(i)) {
            while (i > 0 && fits(i - 1))
                --i;
        } else {
            while (i < count - 1 && !fits(i))
                ++i;
        }
        lastFace_[r] = i;
        return i;
    }

    // A figure right-aligned at right on the baseline, its glyphs drawn as one run; a text with
    // a character the font lacks is laid out as usual, with the fonts that have it.
    void DrawFigure(QPainter& p, const Face& face, const Laid& l, int right, int baseline, const QString& text) const
    {
        if (text.isEmpty())
            return;
        if (l.glyphs.isEmpty()) {
            p.drawText(right - face.metrics.horizontalAdvance(text), baseline, text);
            return;
        }
        QGlyphRun run;
        run.setRawFont(face.raw);
        run.setGlyphIndexes(l.glyphs);
        run.setPositions(l.positions);
        p.drawGlyphRun(QPointF(right - l.width, baseline), run);
    }

public:
    QSize sizeHint() const override
    {
        return QSize(400, (QFontMetrics(large_).height() + 4) * kLargeRows +
                              (QFontMetrics(font()).height() + 2) * (kRows - kLargeRows + 1));
    }

private:
    QFont large_, head_;
    Face small_;
    std::array<Face, kFaces> faces_;
    std::array<Face, kSmallFaces> smallFaces_;
    mutable std::array<std::array<std::array<Laid, kFaces>, 2>, kRows> laid_;
    mutable std::array<int, kRows> lastFace_{};
    int widestName_ = 0;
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
    resize(PlaceOnScreens(stored_, minimumSize(), kDefaultSize.expandedTo(minimumSize()), {}).size());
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
            setGeometry(PlaceOnScreens(stored_, minimumSize(), kDefaultSize.expandedTo(minimumSize()), ScreenAreas()));
        else
            resize(PlaceOnScreens(stored_, minimumSize(), kDefaultSize.expandedTo(minimumSize()), ScreenAreas()).size());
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

void TReadings::FitMinimumSize()
{
    const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
    setMinimumSize(kMinimumSize.expandedTo(QSize(view_->MinimumWidth() + m.left() + m.right(), 0)));
}

QRect TReadings::FigureRect(int row, int channel) const
{
    if (row < 0 || row >= kRows || channel < 0 || channel > 1)
        return {};
    return view_->FigureRect(row, channel).toAlignedRect().translated(view_->pos());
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
    FitMinimumSize();
    HoldCheck_->setText(german ? QStringLiteral("&Halten") : QStringLiteral("&Hold"));
    CopyButton_->setText(german ? QStringLiteral("&Kopieren") : QStringLiteral("&Copy"));
    HelpButton_->setText(german ? QStringLiteral("&Hilfe") : QStringLiteral("H&elp"));
    ShowReadings(shown_);
}
