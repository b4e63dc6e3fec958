// The picture export's save dialog: filters, default suffix and the size row below the file
// dialog's own controls.
#include "diagram/picture_export_dialog.h"

#include "platform/help_viewer.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>

namespace {

// The largest side the export makes (picture_export.cpp refuses more).
constexpr int kMaxSide = 16384;
// The filter texts also serve as keys: PngFilterSelected compares the selected filter with them,
// so the text offered and the text compared must stay the same.
const QString kPngFilter = QStringLiteral("PNG (*.png)");
const QString kSvgFilter = QStringLiteral("SVG (*.svg)");

}  // namespace

TPictureExportDialog::TPictureExportDialog(QWidget* parent) : QFileDialog(parent)
{
    setObjectName(QStringLiteral("PictureExportDialog"));
    // The size row lives in the dialog's own layout: the platform's dialog has none to extend.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters({kPngFilter, kSvgFilter});
    selectNameFilter(kPngFilter);
    // FilterChanged runs only on the filterSelected signal, so the starting suffix is set here to
    // agree with the PNG filter.
    setDefaultSuffix(QStringLiteral("png"));
    // F1 opens the main window's topic, which describes the picture export.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [] { ShowHelpContext(2); });

    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("PictureSizeRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    SizeLabel_ = new QLabel(row);
    SizeLabel_->setObjectName(QStringLiteral("PictureSizeLabel"));
    WindowSize1_ = new QRadioButton(row);
    WindowSize1_->setObjectName(QStringLiteral("WindowSize1"));
    ChosenSize1_ = new QRadioButton(row);
    ChosenSize1_->setObjectName(QStringLiteral("ChosenSize1"));
    // The group is exclusive, so checking one button unchecks the other, and the toggled signal of
    // ChosenSize1_ alone reports a change in either direction.
    auto* group = new QButtonGroup(row);
    group->addButton(WindowSize1_);
    group->addButton(ChosenSize1_);
    WindowSize1_->setChecked(true);
    auto spin = [row](const char* name) {
        auto* s = new QSpinBox(row);
        s->setObjectName(QString::fromLatin1(name));
        // The lower bound of 1 keeps a chosen size from being empty, which the export takes to
        // mean the window's own size.
        s->setRange(1, kMaxSide);
        return s;
    };
    PictureWidth_ = spin("PictureWidth");
    PictureHeight_ = spin("PictureHeight");
    TimesLabel_ = new QLabel(QStringLiteral("\u00D7"), row);
    PixelsLabel_ = new QLabel(row);
    for (QWidget* w : std::initializer_list<QWidget*>{SizeLabel_, WindowSize1_, ChosenSize1_, PictureWidth_, TimesLabel_,
                                                       PictureHeight_, PixelsLabel_})
        h->addWidget(w);
    h->addStretch(1);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(row, grid->rowCount(), 0, 1, grid->columnCount());

    auto enableSpins = [this] {
        const bool chosen = PngFilterSelected() && ChosenSize1_->isChecked();
        PictureWidth_->setEnabled(chosen);
        PictureHeight_->setEnabled(chosen);
    };
    connect(ChosenSize1_, &QRadioButton::toggled, this, enableSpins);
    connect(this, &QFileDialog::filterSelected, this, [this, enableSpins] {
        FilterChanged();
        enableSpins();
    });
    enableSpins();
    // This writes to the labels and buttons, so it comes after they are made. windowSize_ is still
    // the invalid -1 × -1 here; SetWindowSize has to follow before the dialog is shown.
    SetLanguage('D');
}

void TPictureExportDialog::SetLanguage(char letter)
{
    if (letter != 'D' && letter != 'E')
        return;
    language_ = letter;
    const bool german = letter == 'D';
    setWindowTitle(german ? QStringLiteral("Bild exportieren") : QStringLiteral("Export picture"));
    SizeLabel_->setText(german ? QStringLiteral("Gr\u00F6\u00DFe:") : QStringLiteral("Size:"));
    ChosenSize1_->setText(german ? QStringLiteral("w\u00E4hlen") : QStringLiteral("chosen"));
    PixelsLabel_->setText(german ? QStringLiteral("Pixel") : QStringLiteral("pixels"));
    ShowWindowSize();
}

// Keeps the size and ratio apart and offers their product: 800 × 600 at 1.5 gives 1200 × 900. A
// ratio of zero or less counts as 1. Each call overwrites what was typed into the spin boxes,
// which clamp the values to their range.
void TPictureExportDialog::SetWindowSize(QSize size, qreal ratio)
{
    windowSize_ = size;
    ratio_ = ratio > 0.0 ? ratio : 1.0;
    const QSize pixels = size * ratio_;
    PictureWidth_->setValue(pixels.width());
    PictureHeight_->setValue(pixels.height());
    ShowWindowSize();
}

// The text depends on the language and on the size, so both setters end by calling this.
void TPictureExportDialog::ShowWindowSize()
{
    const QSize pixels = windowSize_ * ratio_;
    const QString size = QStringLiteral("%1 \u00D7 %2").arg(pixels.width()).arg(pixels.height());
    WindowSize1_->setText(language_ == 'D' ? QStringLiteral("Fenster (%1)").arg(size)
                                           : QStringLiteral("window (%1)").arg(size));
}

bool TPictureExportDialog::PngFilterSelected() const
{
    return selectedNameFilter() != kSvgFilter;
}

// Disabling the radio buttons leaves their checked state alone, so a chosen size is still chosen
// when the user returns to the PNG filter.
void TPictureExportDialog::FilterChanged()
{
    const bool png = PngFilterSelected();
    setDefaultSuffix(png ? QStringLiteral("png") : QStringLiteral("svg"));
    // An SVG is drawn at the window's size: its curves scale without pixels.
    WindowSize1_->setEnabled(png);
    ChosenSize1_->setEnabled(png);
}

// Returns an empty string when nothing is selected. Under the PNG filter "picture.jpeg" becomes
// "picture.jpeg.png", while "picture.SVG" stays as typed, because either known suffix is accepted
// whatever the filter.
QString TPictureExportDialog::ChosenFile() const
{
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return QString();
    QString file = files.constFirst();
    // A name with another suffix ("picture.jpeg") gets the filter's, so the file says what it holds.
    if (!PictureFormatOfFile(file, nullptr))
        file += PngFilterSelected() ? QStringLiteral(".png") : QStringLiteral(".svg");
    return file;
}

PictureFormat TPictureExportDialog::ChosenFormat() const
{
    // The filter's format is the fallback: PictureFormatOfFile writes to format only when it knows
    // the suffix, so its result needs no check.
    PictureFormat format = PngFilterSelected() ? PictureFormat::Png : PictureFormat::Svg;
    // A typed suffix of the other format wins over the filter.
    PictureFormatOfFile(ChosenFile(), &format);
    return format;
}

QSize TPictureExportDialog::ChosenSize() const
{
    // The test goes by the final format, not the filter: "curve.svg" typed under the PNG filter
    // yields an empty size even with ChosenSize1_ checked.
    if (ChosenFormat() != PictureFormat::Png || !ChosenSize1_->isChecked())
        return QSize();
    return QSize(PictureWidth_->value(), PictureHeight_->value());
}
