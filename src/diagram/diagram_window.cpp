// The diagram's model: point storage, ranges, captions, layout, scales and the value/pixel
// mappings; creation and destruction with the stored settings.
#include "diagram/diagram_window.h"

#include "diagram/spin_button.h"
#include "diagram/status_lines.h"
#include "platform/profile.h"
#include "platform/profile_values.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include <cmath>
#include <cstdlib>
#include <new>

// Values must stay in ascending order, because FirstLogGridIndex looks for the neighbouring pair
// that encloses the axis start. The leading 0 gives an axis that starts at 1 a lower neighbour, so
// it finds index 1.
const std::array<int, kLogGridCount> LogGridValues = {
    0,     1,     2,     3,     4,     5,     6,     7,     8,     9,     10,    20,
    30,    40,    50,    60,    70,    80,    90,    100,   200,   300,   400,   500,
    600,   700,   800,   900,   1000,  2000,  3000,  4000,  5000,  6000,  7000,  8000,
    9000,  10000, 20000, 30000, 40000, 50000, 60000, 70000, 80000, 90000, 100000};

// Shares its index with LogGridValues: index 28 holds 1000 there and "1k" here. A value added to
// or removed from one array needs the same change at the same place in the other.
const std::array<const char*, kLogGridCount> LogGridLabels = {
    "0",   "1",   "2",  "3",  "",   "5",  "",   "",   "",   "",   "10",  "20",
    "30",  "",    "50", "",   "",   "",   "",   "100", "200", "300", "",   "500",
    "",    "",    "",   "",   "1k", "2k", "3k", "",   "5k", "",   "",   "",
    "",    "10k", "20k", "30k", "",  "50k", "",   "",   "",   "",   "100k"};

namespace {
// Set through SetDiagramm; the destructor resets it only while it still points to the window being
// destroyed.
TDiagramm* theDiagram = nullptr;

// Must be ascending: NiceStep returns the first entry that is larger than its argument.
constexpr std::array<float, 21> kNiceSteps = {0.02f, 0.05f, 0.1f,   0.2f,   0.5f,    1.0f,   2.0f,
                                              5.0f,  10.0f, 20.0f,  50.0f,  100.0f,  200.0f, 500.0f,
                                              1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f,
                                              50000.0f, 100000.0f};

// The paint device all text is measured on: every QImage has the same logical resolution, so the
// metrics in device-independent pixels do not depend on the bitmap's pixel ratio.
const QPaintDevice* MetricsDevice()
{
    static const QImage device(1, 1, QImage::Format_RGB32);
    return &device;
}

int TextHeight(const QFont& font)
{
    return QFontMetrics(font, MetricsDevice()).height();
}

int TextWidth(const QFont& font, const QString& text)
{
    return QFontMetrics(font, MetricsDevice()).horizontalAdvance(text);
}

QString Cut(const QString& text, int n)
{
    return text.left(n);
}
}  // namespace

TDiagramm* Diagramm()
{
    return theDiagram;
}

void SetDiagramm(TDiagramm* diagram)
{
    theDiagram = diagram;
}

float NiceStep(float s)
{
    if (s >= 100000.0f)
        return s;
    for (float v : kNiceSteps)
        if (v > s)
            return v;
    return s;  // not reached: s < 100000 always finds a step; NaN falls through here
}


DiagramBitmap::DiagramBitmap() : font(QStringLiteral("Arial"), DiagramFontSize) {}

// ---- creation and destruction --------------------------------------------------------------

TDiagramm::TDiagramm(std::string configFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinMaxButtonsHint),
      configFile_(std::move(configFile))
{
    setObjectName(QStringLiteral("Diagramm"));
    setAttribute(Qt::WA_OpaquePaintEvent);  // the bitmap covers the whole client area
    setWindowTitle(QStringLiteral("Zorvatone V 1.4 "));
    setMouseTracking(true);  // readouts follow the mouse after a press without a button held

    // The controls are children of this window, so Qt deletes them with it and the destructor has
    // nothing to free.
    SpinButtonYmax_ = new TSpinButton(this);
    SpinButtonYmax_->setObjectName(QStringLiteral("SpinButtonYmax"));
    SpinButtonYmin_ = new TSpinButton(this);
    SpinButtonYmin_->setObjectName(QStringLiteral("SpinButtonYmin"));
    ScrollBarLF_ = new QScrollBar(Qt::Horizontal, this);
    ScrollBarLF_->setObjectName(QStringLiteral("ScrollBarLF"));
    ScrollBarHF_ = new QScrollBar(Qt::Horizontal, this);
    ScrollBarHF_->setObjectName(QStringLiteral("ScrollBarHF"));
    for (QScrollBar* bar : {ScrollBarLF_, ScrollBarHF_}) {
        bar->setRange(0, 2);  // the thumb stays in the middle: only the arrows act
        bar->setValue(1);
        bar->setFocusPolicy(Qt::NoFocus);
    }
    Edicomment_ = new QLineEdit(this);
    Edicomment_->setObjectName(QStringLiteral("Edicomment"));
    Edicomment_->setFrame(false);
    // Same limit as the cut in InitDiagram and GetComment.
    Edicomment_->setMaxLength(255);
    QFont commentFont(QStringLiteral("Arial"));
    commentFont.setPixelSize(12);
    commentFont.setBold(true);
    Edicomment_->setFont(commentFont);
    Edit2_ = new QLabel(this);
    Edit2_->setObjectName(QStringLiteral("Edit2"));
    // Plain text keeps characters such as "<" in a status line from being read as markup.
    Edit2_->setTextFormat(Qt::PlainText);
    Edit2_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Edit2_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // WrapStatusLines subtracts this margin twice from the field width; the two must agree or
    // lines are broken at the wrong width.
    Edit2_->setContentsMargins(StatusTextMargin, 0, StatusTextMargin, 0);
    Edit2_->setAutoFillBackground(true);
    QFont statusFont(QStringLiteral("Arial"));
    statusFont.setPixelSize(12);
    Edit2_->setFont(statusFont);

    connect(SpinButtonYmax_, &TSpinButton::UpClick, this, &TDiagramm::SpinButtonYmaxUpClick);
    connect(SpinButtonYmax_, &TSpinButton::DownClick, this, &TDiagramm::SpinButtonYmaxDownClick);
    connect(SpinButtonYmin_, &TSpinButton::UpClick, this, &TDiagramm::SpinButtonYminUpClick);
    connect(SpinButtonYmin_, &TSpinButton::DownClick, this, &TDiagramm::SpinButtonYminDownClick);
    // Only the two arrow actions become line scrolls. Page steps, thumb drags and the rest map to
    // ScrollOther.
    auto scrollCode = [](int action) {
        if (action == QAbstractSlider::SliderSingleStepSub)
            return ScrollLineUp;
        if (action == QAbstractSlider::SliderSingleStepAdd)
            return ScrollLineDown;
        return ScrollOther;
    };
    connect(ScrollBarLF_, &QScrollBar::actionTriggered, this, [this, scrollCode](int action) {
        ScrollBarLFScroll(scrollCode(action));
        // Qt emits actionTriggered after moving the slider position but before taking it over as
        // the value. Putting the position back to 1 here cancels the move, so the thumb stays
        // centred and both arrows keep room to act.
        ScrollBarLF_->setSliderPosition(1);
    });
    connect(ScrollBarHF_, &QScrollBar::actionTriggered, this, [this, scrollCode](int action) {
        ScrollBarHFScroll(scrollCode(action));
        ScrollBarHF_->setSliderPosition(1);
    });

    // Has to come before the palette is built, which takes its window colour from the loaded
    // ColMargin.
    LoadDiagramSettings(configFile_);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorFromRef(options_.ColMargin));
    setPalette(pal);

    ClearCursor(true);
    // Must be set before InitDiagram, which copies the first y range to the second one only while
    // the left axis alone is visible.
    leftAxisVisible_ = true;
    rightAxisVisible_ = false;

    try {
        xValues_.assign(kDiagramPoints, 0.0f);
        curve1_.assign(kDiagramPoints, 0.0f);
        curve2_.assign(kDiagramPoints, 0.0f);
        curve3_.assign(kDiagramPoints, 0.0f);
        polyline_.assign(kDiagramPoints, QPoint());
    } catch (const std::bad_alloc&) {
        std::exit(1);
    }

    // The arrays were just filled with 0, but the third curve has to start at NoValue. InitDiagram
    // will not do this, since it is handed the x range the window already holds and sees no
    // change.
    ClearCurves();
    // InitDiagram takes the y limits by reference and writes to them, so it gets local copies
    // instead of references to the members it is working on.
    float ymax = yMax_, ymin = yMin_;
    InitDiagram(QString(), 50, ymax, ymin, xMax_, xMin_);
}

TDiagramm::~TDiagramm()
{
    SaveDiagramSettings(configFile_);
    if (theDiagram == this)
        theDiagram = nullptr;
}

void TDiagramm::LoadDiagramSettings(const std::string& file)
{
    ProfileReader r(file, "DIAGPRIV", 154);
    options_.Separator = CutText(r.Text("SEPARATOR", ","), 255);
    auto colour = [&r](const char* key, ColorRef builtIn) {
        // The value 1 stands for "not set" and selects the built-in colour, so a stored 1 cannot
        // be used as a colour of its own.
        const auto v = r.Integer(key, "1");
        // A value beyond 0x00BBGGRR names no colour (a negative one would wrap and be written
        // back as a number near 2^32): it counts as unreadable.
        if (!v || *v == 1 || *v < 0 || *v > 0xFFFFFF)
            return builtIn;
        return static_cast<ColorRef>(*v);
    };
    options_.ColCur = colour("COLCUR", kColBlack);
    options_.ColDia = colour("COLDIA", kColAqua);
    options_.ColGrid = colour("COLGRID", kColYellow);
    options_.ColLine1 = colour("COLLINE1", kColRed);
    options_.ColLine2 = colour("COLLINE2", kColBlue);
    options_.ColLine3 = colour("COLLINE3", kColGreen);
    options_.ColMargin = colour("COLMARGIN", kColSilver);
    options_.ColText = colour("COLTEXT", kColBlack);
    options_.XLog = r.Flag("XLOG", "TRUE");
    options_.YStepAuto = r.Flag("YSTEPAUTO", "TRUE");
    const auto step = r.Single("YDIASTEPS", "5");
    // An unreadable step and a step of zero both fall back to 5.
    options_.YStep = (!step || *step == 0.0f) ? 5.0f : *step;
}

// Uses the section and keys that LoadDiagramSettings reads; a key renamed in one must be renamed
// in the other. Curve visibility, peak and difference modes and the axis ranges are not written.
void TDiagramm::SaveDiagramSettings(const std::string& file) const
{
    ProfileWriteBatch batch(file);
    ProfileWriter w(file, "DIAGPRIV");
    w.Text("SEPARATOR", options_.Separator);
    w.Integer("COLCUR", options_.ColCur);
    w.Integer("COLDIA", options_.ColDia);
    w.Integer("COLGRID", options_.ColGrid);
    w.Integer("COLLINE1", options_.ColLine1);
    w.Integer("COLLINE2", options_.ColLine2);
    w.Integer("COLLINE3", options_.ColLine3);
    w.Integer("COLMARGIN", options_.ColMargin);
    w.Integer("COLTEXT", options_.ColText);
    w.Flag("XLOG", options_.XLog);
    w.Flag("YSTEPAUTO", options_.YStepAuto);
    w.Decimal("YDIASTEPS", options_.YStep, 1);
}

// ---- operations --------------------------------------------------------------------------

bool TDiagramm::InitDiagram(const QString& comment, int n, float& yMax, float& yMin, int xMax,
                            int xMin)
{
    Edicomment_->setText(Cut(comment, 255));
    // The caller's y limits are taken only while the range is unset, as after ResetRanges.
    // Otherwise the stored range wins, and the assignments below hand it back through yMax and
    // yMin.
    if (yMax_ == UnsetRangeF && yMin_ == UnsetRangeF) {
        yMax_ = yMax;
        yMin_ = yMin;
        if (leftAxisVisible_ && !rightAxisVisible_) {
            y2Max_ = yMax_;
            y2Min_ = yMin_;
        }
    }
    yMax = yMax_;
    yMin = yMin_;
    if (xMin_ != xMin || xMax_ != xMax)
        ClearCurves();
    if (xMax_ == UnsetRange && xMin_ == UnsetRange) {
        xMin_ = xMin;
        xMax_ = xMax;
    }
    // More points than the arrays hold: refused as a failure. Ending the program here would lose
    // the unsaved settings of the whole run.
    if (n >= kMaxPointCount)
        return true;
    // A count of -1 is accepted and gives pointCount_ 0, which LayoutDiagram handles without
    // dividing by it.
    if (n < -1)
        return true;  // no point count below zero
    // Stored one higher than the caller's count: 50 becomes 51, and GetPointCount subtracts the 1
    // again.
    pointCount_ = n + 1;
    // The result is inverted: LayoutWindow returns true on success, while this method returns true
    // on failure.
    return !LayoutWindow(true);
}

int TDiagramm::SetPoint(const float values[2], int mode, float x, int index)
{
    (void)mode;  // every caller stores a pair of values
    // Returns 1 and stores nothing when the index is outside the arrays or the arrays are not
    // there; 0 means stored.
    if (index < 0 || index >= kDiagramPoints || !HasPointArrays())
        return 1;
    float c3 = NoValue;
    // Advances whenever stored points change; ClearCurves and ResetPeak do the same. A new method
    // that writes to the point arrays has to advance it too.
    ++pointStamp_;
    curve1_[index] = values[0];
    curve2_[index] = values[1];
    if (options_.PeakK1)
        c3 = values[0];
    // With both peak options on, the second curve's value replaces the first one's.
    if (options_.PeakK2)
        c3 = values[1];
    xValues_[index] = x;
    // A sum or difference replaces any peak value chosen above and is written on every call. The
    // comparison further down then finds equal values, so nothing is held while DiffMode is
    // non-zero.
    if (options_.DiffMode != 0) {
        switch (options_.DiffMode) {
        case 1: c3 = values[0] - values[1]; break;
        case 2: c3 = values[1] - values[0]; break;
        case 3: c3 = values[0] + values[1]; break;
        default: break;
        }
        curve3_[index] = c3;
    }
    // Peak hold: with 5 stored at this index, a new 4 leaves it alone and a new 6 replaces it.
    // ClearCurves or ResetPeak starts the hold again from NoValue.
    if (options_.PeakK1 || options_.PeakK2)
        if (c3 > curve3_[index])
            curve3_[index] = c3;
    return 0;
}

void TDiagramm::ClearCurves()
{
    ++pointStamp_;
    std::fill(xValues_.begin(), xValues_.end(), 0.0f);
    std::fill(curve1_.begin(), curve1_.end(), 0.0f);
    std::fill(curve2_.begin(), curve2_.end(), 0.0f);
    std::fill(curve3_.begin(), curve3_.end(), NoValue);
    update();
}

// Empties the whole third curve, whether it held peaks or a sum or difference. Unlike ClearCurves
// it requests no repaint.
void TDiagramm::ResetPeak()
{
    ++pointStamp_;
    std::fill(curve3_.begin(), curve3_.end(), NoValue);
}

// Marks the ranges as unset so that the next InitDiagram adopts the limits it is given. No layout
// is done here, so the scales in layout_ stay as they were until then.
int TDiagramm::ResetRanges()
{
    yMax_ = yMin_ = y2Max_ = y2Min_ = UnsetRangeF;
    xMax_ = xMin_ = UnsetRange;
    ClearCurves();
    return 0;
}

void TDiagramm::ShowCurves(bool show1, bool show2)
{
    if (show1 == options_.ShowCurve1 && show2 == options_.ShowCurve2)
        return;
    options_.ShowCurve1 = show1;
    options_.ShowCurve2 = show2;
    LayoutWindow(false);
}

void TDiagramm::ShowAxes(bool left, bool right)
{
    if (left == leftAxisVisible_ && right == rightAxisVisible_)
        return;
    leftAxisVisible_ = left;
    rightAxisVisible_ = right;
    // The right margin depends on whether both axes are visible, so the controls are placed again
    // as well.
    LayoutWindow(true);
}

// The limits are stored before the layout checks them. A false result, for example with xmin 0 or
// limits of opposite sign, therefore still leaves the new values in place.
bool TDiagramm::SetXRange(int xmin, int xmax)
{
    xMin_ = xmin;
    xMax_ = xmax;
    return LayoutWindow(false);
}

void TDiagramm::GetXRange(int& xmin, int& xmax) const
{
    xmin = xMin_;
    xmax = xMax_;
}

// Changes only the first y range; the second keeps its limits until SetY2Range is called.
bool TDiagramm::SetYRange(float ymin, float ymax)
{
    yMin_ = ymin;
    yMax_ = ymax;
    return LayoutWindow(false);
}

void TDiagramm::GetYRange(float& ymin, float& ymax) const
{
    ymin = yMin_;
    ymax = yMax_;
}

bool TDiagramm::SetY2Range(float y2min, float y2max)
{
    y2Min_ = y2min;
    y2Max_ = y2max;
    return LayoutWindow(false);
}

void TDiagramm::GetY2Range(float& y2min, float& y2max) const
{
    y2min = y2Min_;
    y2max = y2Max_;
}

// Whether a caption is empty decides if its margin gets an extra text line. The caption setters do
// not lay out, so that takes effect with the next layout.
void TDiagramm::SetLeftCaption(const QString& text)
{
    leftCaption_ = Cut(text, 39);
}

void TDiagramm::SetRightCaption(const QString& text)
{
    rightCaption_ = Cut(text, 39);
}

void TDiagramm::SetXCaption(const QString& text)
{
    xCaption_ = Cut(text, 39);
}

void TDiagramm::GetComment(QString& text) const
{
    text = Cut(Edicomment_->text(), 255);
}

QString TDiagramm::GetComment() const
{
    return Cut(Edicomment_->text(), 255);
}

void TDiagramm::SetStatusText(const QString& text)
{
    statusText_ = text;
    // Taken before WrapStatusLines, which replaces statusLines_.
    const qsizetype before = statusLines_.size();
    WrapStatusLines(width());
    // Another number of lines changes the bottom margin: lay the window out again.
    if (statusLines_.size() != before) {
        LayoutWindow(true);
        update();
    }
}

QString TDiagramm::StatusText() const
{
    return statusText_;
}

// Depends on layout_.LeftMargin, so that must be current before the call. With a left margin of 60
// the field starts at 1 + 40 + 2 + 26 + 4 = 73, and a window 800 wide leaves 800 - 29 - 73 = 698.
int TDiagramm::StatusFieldWidth(int width) const
{
    // As PlaceControls puts it: between the left scroll bar (after the lower spin button) and
    // the right one.
    const int statusLeft = 1 + layout_.LeftMargin * 2 / 3 + 2 + 26 + 4;
    return std::max(width - 26 - 3 - statusLeft, 0);
}

void TDiagramm::WrapStatusLines(int width)
{
    // The same text at the same width and font breaks the same way: keep the lines (a spectrum's
    // status line often stays as it was from block to block).
    const int lineWidth = StatusFieldWidth(width) - 2 * StatusTextMargin;
    const QFont font = Edit2_->font();
    // wrapValid_ forces the first wrap, when there is no earlier result to compare with. Anything
    // new that influences the line breaks must join this comparison, or old lines would be kept.
    if (wrapValid_ && lineWidth == wrapWidth_ && statusText_ == wrapText_ && font == wrapFont_)
        return;
    statusLines_ = WrapStatusText(statusText_, QFontMetrics(font), lineWidth);
    wrapText_ = statusText_;
    wrapWidth_ = lineWidth;
    wrapFont_ = font;
    wrapValid_ = true;
    Edit2_->setText(statusLines_.join(QLatin1Char('\n')));
}

int TDiagramm::GetPointCount() const
{
    return pointCount_ - 1;
}

// Letters other than D and E leave the current words unchanged.
void TDiagramm::SetLanguage(char letter)
{
    if (letter == 'D') {
        ratioWord_ = QStringLiteral("fach");
        slopeUnit_ = QStringLiteral("dB/Okt");
    } else if (letter == 'E') {
        ratioWord_ = QStringLiteral("times");
        slopeUnit_ = QStringLiteral("dB/Oct");
    }
}

// ---- layout --------------------------------------------------------------------------------

bool TDiagramm::LayoutWindow(bool moveControls)
{
    // Read anew on every layout, so a window moved to a screen with another pixel ratio gets a
    // matching bitmap at its next layout.
    bitmap_.devicePixelRatio = devicePixelRatioF();
    return LayoutDiagram(bitmap_, width(), moveControls, DiagramFontSize, height());
}

// Serves the window's own bitmap as well as pictures and prints, but always writes the shared
// layout_. The pixel mappings therefore follow whichever bitmap was laid out last, and the window
// needs its own layout again after an output. Returns false when the ranges or the height allow no
// usable scale.
bool TDiagramm::LayoutDiagram(DiagramBitmap& bitmap, int width, bool moveControls, int fs,
                              int height)
{
    DiagramLayout& L = layout_;
    // Margins, measured with the font as the previous layout left it.
    if (leftAxisVisible_ && rightAxisVisible_) {
        L.RightMargin = 4 * fs;
        if (!rightCaption_.isEmpty())
            L.RightMargin += TextHeight(bitmap.font) * 3 / 2;
    } else {
        L.RightMargin = fs;
    }
    // YDecimals comes from the previous layout, since the label step is computed further down.
    // With fs 8 and one decimal this gives 24 + 8 = 32.
    L.LeftMargin = 3 * fs + L.YDecimals * fs;
    if (!leftCaption_.isEmpty())
        L.LeftMargin += TextHeight(bitmap.font);
    L.TopMargin = 4 * fs;
    L.BottomMargin = 5 * fs;
    if (!xCaption_.isEmpty())
        L.BottomMargin += TextHeight(bitmap.font);
    // The window's status field takes as many lines as its text needs; the plot makes room.
    if (&bitmap == &bitmap_ && Edit2_) {
        // Must follow the left margin, from which the width of the status field is derived. The
        // base bottom margin already covers one line, so only the additional ones are added.
        WrapStatusLines(width);
        L.BottomMargin += static_cast<int>(statusLines_.size() - 1) * QFontMetrics(Edit2_->font()).lineSpacing();
    }

    // The bitmap at its new size and font.
    const qreal dpr = bitmap.devicePixelRatio > 0 ? bitmap.devicePixelRatio : 1.0;
    // Image size in device pixels: 801 logical pixels at ratio 1.25 give 1001. Both sides are at
    // least 1, so a collapsed window still gets a valid image.
    const QSize pixels(std::max(1, int(std::lround(std::max(width, 1) * dpr))),
                       std::max(1, int(std::lround(std::max(height, 1) * dpr))));
    if (bitmap.image.size() != pixels || bitmap.image.devicePixelRatio() != dpr) {
        // A new QImage has undefined content, hence the fill. An image whose size and ratio still
        // match is kept along with what is drawn on it.
        bitmap.image = QImage(pixels, QImage::Format_RGB32);
        bitmap.image.setDevicePixelRatio(dpr);
        bitmap.image.fill(Qt::white);
    }
    bitmap.font.setPointSize(std::max(fs, 1));
    // A picture or print draws the status text into its bottom margin, broken into lines that fit
    // beside the left margin; the plot makes room for the extra lines.
    if (&bitmap != &bitmap_) {
        outputStatusLines_ = WrapStatusText(statusText_, QFontMetrics(bitmap.font, MetricsDevice()),
                                            std::max(width - L.LeftMargin - fs, 1));
        L.BottomMargin += static_cast<int>(outputStatusLines_.size() - 1) * TextHeight(bitmap.font);
    }
    L.Width = width;
    L.Height = height;
    L.FontSize = fs;

    // The five rectangles cover the area without gaps or overlap: top and bottom span the full
    // width, and left, plot and right share the band between them. Each is given as left, top,
    // right, bottom.
    L.TopRect = {0, 0, width, L.TopMargin};
    L.BottomRect = {0, height - L.BottomMargin, width, height};
    L.LeftRect = {0, L.TopMargin, L.LeftMargin, height - L.BottomMargin};
    L.RightRect = {width - L.RightMargin, L.TopMargin, width, height - L.BottomMargin};
    L.PlotRect = {L.LeftMargin, L.TopMargin, width - L.RightMargin, height - L.BottomMargin};

    L.CharHeight = TextHeight(bitmap.font);
    if (L.CharHeight < 1 || L.CharHeight > 40)
        L.CharHeight = 16;
    L.CharWidth = TextWidth(bitmap.font, QStringLiteral("8"));

    // Done before the scales are checked, so the controls are placed even when the range is
    // refused.
    if (moveControls)
        PlaceControls(width, height);

    bool ok = true;
    const int plotW = L.PlotRect.Width();
    const int plotH = L.PlotRect.Height();
    // The loop runs once and exists for its breaks. After a break, scales and steps not yet
    // reached keep the values of the previous layout.
    do {
        // Scales. XMin = 0 and a negative quotient end the computation here.
        if (xMin_ == 0) {
            ok = false;
            break;
        }
        const double q = double(xMax_) / double(xMin_);
        // Equal limits would give log(1) = 0 and a division by zero. For 20 to 20000 on a plot 600
        // wide the scale is 600 / ln(1000), about 86.86 pixels per unit of natural logarithm.
        if (q != 1.0) {
            if (q <= 0.0) {
                ok = false;
                break;
            }
            L.XPixelsPerLogUnit = plotW / std::log(q);
        } else {
            L.XPixelsPerLogUnit = 1.0;
        }
        const double yRange = double(yMax_) - double(yMin_);
        const double y2Range = double(y2Max_) - double(y2Min_);
        // If either y range is empty, the y scales and PixelsPerPoint stay as they were.
        if (yRange != 0.0 && y2Range != 0.0) {
            if (pointCount_ == 0) {
                L.YPixelsPerUnit = L.Y2PixelsPerUnit = L.PixelsPerPoint = 1.0;
            } else {
                L.YPixelsPerUnit = plotH / yRange;
                L.Y2PixelsPerUnit = plotH / y2Range;
                L.PixelsPerPoint = double(plotW) / pointCount_;
                // A range close to zero can overflow the quotient to infinity; all three scales
                // then fall back to 1.
                if (!std::isfinite(L.YPixelsPerUnit) || !std::isfinite(L.Y2PixelsPerUnit))
                    L.YPixelsPerUnit = L.Y2PixelsPerUnit = L.PixelsPerPoint = 1.0;
            }
        }
        L.LogGridStart = FirstLogGridIndex();
        L.XPixelsPerUnit = (xMax_ != xMin_) ? double(plotW) / (double(xMax_) - xMin_) : 1.0;

        // Label steps.
        const int w = TextWidth(bitmap.font, QStringLiteral("20.00k")) * 3 / 2;
        // k is the number of labels that fit side by side, at least 1 because it divides the range
        // next. A plot 600 wide with labels of 60 gives 10, and 20 to 20000 then yields 19980 / 10
        // = 1998, rounded up to a step of 2000.
        int k = w > 0 ? plotW / w : 1;
        if (k < 1)
            k = 1;
        L.XLabelStep = RoundEven(NiceStep(float((xMax_ - xMin_) / k)));
        // A short range such as 5 over 10 labels divides to 0 in integers. NiceStep makes that
        // 0.02, which rounds to 0, so the step is raised to 1.
        if (L.XLabelStep == 0)
            L.XLabelStep = 1;
        const int h = TextHeight(bitmap.font) * 3 / 2;
        const int rowsOfLabels = h > 0 ? plotH / h : 0;
        if (rowsOfLabels == 0) {  // no label row fits
            ok = false;
            break;
        }
        // A range of 100 with room for 8 rows gives 12.5 and so a step of 20. The decimals follow
        // from the step: 0.05 needs two, 0.5 one, 20 none.
        L.YLabelStep = NiceStep(float(yRange / rowsOfLabels));
        L.YDecimals = L.YLabelStep < 0.1f ? 2 : (L.YLabelStep < 1.0f ? 1 : 0);
        // Gives the second axis as many steps as the first, so its labels fall on the same
        // heights: 100 in steps of 20 makes 5 steps, and a second range of 50 then gets steps of
        // 10.
        if (yRange != 0.0)
            L.Y2LabelStep = float(y2Range / (yRange / L.YLabelStep));
    } while (false);

    // Runs for a refused range too, so the settings mirror the current limits whatever the result.
    CopyRangesToSettings();
    return ok;
}

void TDiagramm::CopyRangesToSettings()
{
    options_.XMinSetting = xMin_;
    options_.XMaxSetting = xMax_;
    options_.YMinSetting = yMin_;
    options_.YMaxSetting = yMax_;
}

// Index of the first grid value at or above xMin_: 20 finds index 11, the value 20 itself, while
// 25 finds index 12, the value 30.
int TDiagramm::FirstLogGridIndex() const
{
    if (xMin_ <= 0)
        return 0;
    for (int i = 0; i + 1 < kLogGridCount; ++i)
        if (LogGridValues[i] < xMin_ && xMin_ <= LogGridValues[i + 1])
            return i + 1;
    return kLogGridCount - 1;  // above the last grid value: nothing falls inside the axis
}

// ---- mappings ------------------------------------------------------------------------------

double TDiagramm::XToPixel(double x) const
{
    const DiagramRect& P = layout_.PlotRect;
    // Zero has no logarithm and a zero minimum cannot be divided by. Both map to the left edge, in
    // linear mode as well.
    if (xMin_ == 0 || x == 0.0)
        return P.Left;
    if (options_.XLog) {
        const double r = x / xMin_;
        if (!(r > 0.0) || !std::isfinite(r))
            return P.Left;
        // Values outside the axis are not limited here, unlike in linear mode, and can land beyond
        // the plot. With xMin_ 20 and 86.86 pixels per unit, x = 200 lies 86.86 * ln(10) = 200
        // pixels right of the edge.
        return std::log(r) * layout_.XPixelsPerLogUnit + P.Left;
    }
    if (x > xMax_)
        return P.Right;
    if (x < xMin_)
        return P.Left;
    return (x - xMin_) * layout_.XPixelsPerUnit + P.Left;
}

// Inverse of XToPixel for the active scale. Pixels outside the plot give values outside the range;
// a missing scale or a result that is not finite gives xMin_.
double TDiagramm::PixelToX(double px) const
{
    const DiagramRect& P = layout_.PlotRect;
    double v;
    if (options_.XLog)
        v = layout_.XPixelsPerLogUnit != 0.0
                ? xMin_ * std::exp((px - P.Left) / layout_.XPixelsPerLogUnit)
                : NAN;
    else
        v = layout_.XPixelsPerUnit != 0.0 ? (px - P.Left) / layout_.XPixelsPerUnit + xMin_ : NAN;
    return std::isfinite(v) ? v : double(xMin_);
}

// Pixel rows grow downwards, so the distance is taken off Bottom: with yMin_ 0 and 4 pixels per
// unit, 25 lies 100 above it. The offset is rounded to whole pixels, and values outside the range
// are not limited.
double TDiagramm::YToPixel(double v) const
{
    return layout_.PlotRect.Bottom - RoundEven((v - yMin_) * layout_.YPixelsPerUnit);
}

double TDiagramm::Y2ToPixel(double v) const
{
    return layout_.PlotRect.Bottom - RoundEven((v - y2Min_) * layout_.Y2PixelsPerUnit);
}

// Measures down from the top edge, where yMax_ lies. YToPixel rounds to whole pixels, so
// converting a value there and back can differ by up to half a pixel's worth.
double TDiagramm::PixelToY(double py) const
{
    return yMax_ - (py - layout_.PlotRect.Top) / layout_.YPixelsPerUnit;
}
