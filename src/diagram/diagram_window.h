// The diagram window: up to three curves over one common frequency axis. It holds the point
// arrays, the ranges and captions, lays out margins, scales and label steps, maps values to pixels,
// draws everything into an off-screen bitmap that paintEvent copies, and handles the cursor
// readouts, the y spin buttons and the x scroll bars.
//
// Used by the measurements (InitDiagram, SetPoint, ranges, captions, ShowCurves/ShowAxes), by the
// options dialog (Options(), ApplyOptions, the dialog hooks) and by the output functions (the point
// accessors, LayoutDiagram/RenderDiagram on a bitmap of their own, OutputPicture()). The text
// export SaveAsText lives with the outputs as a function over the point accessors below.
#pragma once

#include "diagram/diagram_options.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPainter;
class QRegion;
class QScrollBar;
class TSpinButton;

// Number of entries of every point array; callers use indices 0 .. 16383.
constexpr int kDiagramPoints = 16384;
// The largest PointCount (InitDiagram's n + 1).
constexpr int kMaxPointCount = 16383;
// Marks an empty entry of curve 3.
constexpr float NoValue = -10000000.0f;
// A range counts as unset only when both its ends equal this value.
constexpr int UnsetRange = 99;
constexpr float UnsetRangeF = 99.0f;
// Font size of the window's bitmap (points; also the unit of the margins in pixels).
constexpr int DiagramFontSize = 8;
// Space between the status field's edge and its text, pixels.
constexpr int StatusTextMargin = 2;

// Grid values of the logarithmic axis and their labels (an empty label: unlabelled line).
constexpr int kLogGridCount = 47;
extern const std::array<int, kLogGridCount> LogGridValues;
extern const std::array<const char*, kLogGridCount> LogGridLabels;

// First value of 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, ... 100000 strictly above s (compared in
// single precision, so NiceStep(0.02f) == 0.05f); s itself when s >= 100000; 0.02 for s <= 0.
float NiceStep(float s);

// Rounding to the nearest integer with halves to even (the default rounding mode); values
// beyond ±2e9 are held there, NaN and infinities give 0. Inline: the diagram rounds every point
// of every curve with it.
inline int RoundEven(double v)
{
    if (!(v >= -2e9 && v <= 2e9)) {
        if (!std::isfinite(v))
            return 0;
        return v < 0.0 ? -2000000000 : 2000000000;
    }
    // Within ±2^51 adding and taking away 1.5·2^52 rounds to an integer in the current rounding
    // mode, exactly as nearbyint does, without a library call (no compiler folds the two steps
    // without leave to reorder floating-point sums).
    constexpr double kShift = 6755399441055744.0;
    return static_cast<int>((v + kShift) - kShift);
}

// Integer rectangle with inclusive-exclusive edges as the layout computes them.
struct DiagramRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const DiagramRect&) const = default;
};

// Everything LayoutDiagram computes. All pixel values are device-independent pixels of the bitmap.
struct DiagramLayout {
    int Width = 0, Height = 0;  // bitmap size
    int FontSize = DiagramFontSize;
    int TopMargin = 0, BottomMargin = 0, LeftMargin = 0, RightMargin = 0;
    DiagramRect PlotRect, TopRect, BottomRect, LeftRect, RightRect;
    int CharWidth = 0, CharHeight = 16;  // size of the text "8"
    double YPixelsPerUnit = 1.0, Y2PixelsPerUnit = 1.0;
    double XPixelsPerUnit = 1.0;     // linear x
    double XPixelsPerLogUnit = 1.0;  // logarithmic x: pixels per natural-log unit
    double PixelsPerPoint = 1.0;
    int XLabelStep = 1;
    float YLabelStep = 0.0f, Y2LabelStep = 0.0f;
    int YDecimals = 0;     // decimals of the left-axis labels: 0, 1 or 2
    int LogGridStart = 0;  // index into LogGridValues of the first line at or above XMin
    bool operator==(const DiagramLayout&) const = default;
};

// A label as the last rendering drew it (text and its top-left corner), kept for diagnostics and
// for checking the picture.
struct DiagramLabel {
    QString text;
    int x = 0, y = 0;
};

// A bitmap to lay out and draw into: the image (sized width x height times the pixel ratio, with
// that devicePixelRatio set) and its current font. The font persists from one layout to the next,
// as the margins of a layout are measured with the font the previous one left.
struct DiagramBitmap {
    QImage image;
    QFont font;
    qreal devicePixelRatio = 1.0;
    DiagramBitmap();  // font "ARIAL", DiagramFontSize points
};

class TDiagramm : public QWidget {
    Q_OBJECT
public:
    // configFile: full path of the configuration file; section DIAGPRIV is read here and written
    // by the destructor.
    explicit TDiagramm(std::string configFile, QWidget* parent = nullptr);
    ~TDiagramm() override;

    // ---- operations the measurements call --------------------------------------------------
    // Returns true when it failed. yMax/yMin are written back with the diagram's y range.
    bool InitDiagram(const QString& comment, int n, float& yMax, float& yMin, int xMax, int xMin);
    // values: curve 1, curve 2; mode is always 2. Returns 0 stored, 1 failed (index outside
    // 0 .. 16383 is refused with 1).
    int SetPoint(const float values[2], int mode, float x, int index);
    void ClearCurves();  // also requests a repaint
    void ResetPeak();    // no repaint
    int ResetRanges();   // returns 0
    void ShowCurves(bool show1, bool show2);
    void ShowAxes(bool left, bool right);
    bool SetXRange(int xmin, int xmax);  // the layout result
    void GetXRange(int& xmin, int& xmax) const;
    bool SetYRange(float ymin, float ymax);
    void GetYRange(float& ymin, float& ymax) const;
    bool SetY2Range(float y2min, float y2max);
    void GetY2Range(float& y2min, float& y2max) const;
    void SetLeftCaption(const QString& text);  // first 39 characters; effective at next layout
    void SetRightCaption(const QString& text);
    void SetXCaption(const QString& text);
    void GetComment(QString& text) const;  // at most 255 characters
    QString GetComment() const;
    void SetStatusText(const QString& text);
    int GetPointCount() const;  // PointCount - 1
    void SetLanguage(char letter);  // 'D' or 'E'; anything else changes nothing

    // ---- layout and drawing ----------------------------------------------------------------
    // Lays out bitmap for width x height with font size fontSize (margins, PlotRect, scales, label
    // steps) into the diagram's layout; moves the window's controls when moveControls. True when
    // the scales were computed. The bitmap image is (re)allocated at that size times its
    // devicePixelRatio.
    bool LayoutDiagram(DiagramBitmap& bitmap, int width, bool moveControls, int fontSize,
                       int height);
    // The window's own layout on its bitmap and client size.
    bool LayoutWindow(bool moveControls);
    // Draws the whole diagram into bitmap, which LayoutDiagram has just laid out. forOutput:
    // without cursor overlay, with the comment and status texts drawn in.
    void RenderDiagram(DiagramBitmap& bitmap, bool forOutput);
    // Lays out a fresh bitmap of size (device-independent pixels) at pixel ratio dpr with font
    // size fontSize, renders it and restores the window's layout afterwards. A null image when the
    // layout failed or the plot is inverted.
    QImage RenderToImage(QSize size, int fontSize, bool forOutput, qreal dpr = 1.0);
    // The window's picture for the clipboard: rendered for output at the client size, then the
    // screen picture is rendered again.
    QImage OutputPicture();
    // Lays out for size (device-independent pixels) as RenderToImage does, draws through painter
    // on whatever device it paints (an SVG generator gets the curves as polylines and the texts
    // as text) and restores the window's layout. False when the layout failed or the plot is
    // inverted; nothing is drawn then.
    bool RenderToPainter(QPainter& painter, QSize size, int fontSize, bool forOutput);
    // The current screen bitmap (rendered by the last paint or Redraw).
    const DiagramBitmap& ScreenBitmap() const { return bitmap_; }
    DiagramBitmap& ScreenBitmap() { return bitmap_; }
    // Renders the screen bitmap of the shown window and schedules the paint of what changed on
    // it (nothing when nothing did); a hidden window is drawn when it is shown.
    void Redraw();
    // Labels of the x axis and of the left axis drawn by the last RenderDiagram.
    const std::vector<DiagramLabel>& XAxisLabels() const { return xLabels_; }
    const std::vector<DiagramLabel>& YAxisLabels() const { return yLabels_; }
    // Left edge of the watermark drawn by the last RenderDiagram.
    int WatermarkLeft() const { return watermarkLeft_; }

    // Mapping between values and pixels (reals; drawing rounds them).
    double XToPixel(double x) const;
    double PixelToX(double px) const;
    double YToPixel(double v) const;   // left axis: row
    double Y2ToPixel(double v) const;  // right axis: row
    double PixelToY(double py) const;  // row to left-axis value
    int FirstLogGridIndex() const;

    // ---- state for the options dialog and the outputs --------------------------------------
    const TDiagramOptions& Options() const { return options_; }
    // Copies record over the options and applies it (ranges from the settings fields, peak reset,
    // layout, repaint).
    void ApplyOptions(const TDiagramOptions& record);
    // Handler of UM_DIAGRAMCHANGED: ApplyOptions with the record from DialogOptions (nothing when
    // that hook is empty).
    void ApplyOptions();
    // ClearCursor(true), then ShowOptionsDialog(Options()).
    void ShowOptions();

    // Hooks the options dialog fills (all may stay empty):
    std::function<void(const TDiagramOptions&)> ShowOptionsDialog;    // load the record and show
    std::function<void(const TDiagramOptions&)> ReloadOptionsDialog;  // load the record only
    std::function<TDiagramOptions()> DialogOptions;                   // the dialog's record
    // Called by ApplyOptions with ColLine1, ColLine2 and ColMargin (the main window recolours its
    // channel check boxes and status line).
    std::function<void(ColorRef line1, ColorRef line2, ColorRef margin)> ColoursChanged;
    // Called by a left-button press in the diagram: bring the main window to the front.
    std::function<void()> BringMainToFront;
    // Draws over the plot of every output (picture, clipboard, printout) after the curves, with
    // the output's layout in force (the mapping functions below give its pixels).
    std::function<void(QPainter&)> OutputOverlay;

    // Point storage (kDiagramPoints entries each; valid while the window exists).
    const float* XValues() const { return xValues_.data(); }
    const float* Curve1() const { return curve1_.data(); }
    const float* Curve2() const { return curve2_.data(); }
    const float* Curve3() const { return curve3_.data(); }
    bool HasPointArrays() const { return !xValues_.empty(); }
    int PointCount() const { return pointCount_; }  // entries in use (n + 1)
    bool LeftAxisVisible() const { return leftAxisVisible_; }
    bool RightAxisVisible() const { return rightAxisVisible_; }
    QString LeftCaption() const { return leftCaption_; }
    QString RightCaption() const { return rightCaption_; }
    QString XCaption() const { return xCaption_; }
    QString StatusText() const;
    const DiagramLayout& Layout() const { return layout_; }
    // The frame's top left and the client size of the window in its normal state (also while it
    // is maximized or minimized): what the main window stores.
    QRect NormalFrameGeometry() const;
    void SetLayout(const DiagramLayout& layout) { layout_ = layout; }
    QLineEdit* CommentEdit() const { return Edicomment_; }  // "Edicomment"
    QLabel* StatusEdit() const { return Edit2_; }           // "Edit2"
    // The status text as the window shows it: broken into lines that fit the status field.
    const QStringList& StatusLines() const { return statusLines_; }

    // ---- interaction ----------------------------------------------------------------------
    void ClearCursor(bool resetLatch);
    // Mouse handlers (client coordinates); the widget's mouse events call them.
    void FormMouseDown(Qt::MouseButton button, int x, int y);
    void FormMouseMove(int x, int y);
    void FormMouseUp(Qt::MouseButton button, int x, int y);
    void SpinButtonYmaxUpClick();
    void SpinButtonYmaxDownClick();
    void SpinButtonYminUpClick();
    void SpinButtonYminDownClick();
    // Scroll codes of the x scroll bars: left arrow, right arrow, anything else.
    enum ScrollCode { ScrollLineUp, ScrollLineDown, ScrollOther };
    void ScrollBarLFScroll(ScrollCode code);
    void ScrollBarHFScroll(ScrollCode code);

    int CursorMode() const { return cursorMode_; }
    bool CursorLatched() const { return cursorLatched_; }
    QString PointText() const { return pointText_; }
    QString LevelText() const { return levelText_; }
    QString FrequencyText() const { return frequencyText_; }
    QString RatioWord() const { return ratioWord_; }
    QString SlopeUnit() const { return slopeUnit_; }
    // Frequency readout: value * Factor + Offset followed by the unit text.
    double Factor = 1.0, Offset = 0.0;
    QString UnitText = QStringLiteral("Hz");

    // Called when the window is first activated (resizes before that are ignored).
    void FormActivate();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

public:
    // The measuring tabs hide the window and show it again at every change between them; a
    // maximized window is only hidden when it is not shown again at once, since the window
    // manager forgets the state of a window it no longer shows.
    void setVisible(bool visible) override;

protected:
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void customEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Everything the background of the window's screen bitmap is drawn from: margins, frame,
    // axes with their labels and grid, captions and the watermark. Equal keys draw equal
    // backgrounds.
    struct BackgroundKey {
        DiagramLayout layout;
        QFont font;
        QSize pixels;
        int xMin = 0, xMax = 0;
        uint32_t yMin = 0, yMax = 0, y2Min = 0, y2Max = 0;  // the bits: -0 and NaN count as changes
        bool hasPoints = false, leftAxis = false, rightAxis = false, xLog = false;
        ColorRef colDia = 0, colMargin = 0, colGrid = 0, colText = 0, colLine1 = 0, colLine2 = 0;
        QString leftCaption, rightCaption, xCaption;
        bool operator==(const BackgroundKey&) const = default;
    };
    // Which parts PaintDiagram draws: all of them, or the background alone (no curves, no cursor,
    // no output texts).
    enum class PaintPart { Everything, Background };
    // A curve of one rendering: its colour, values and their scale and reference.
    struct CurvePlan {
        ColorRef colour = 0;
        const float* values = nullptr;
        double scale = 1.0;
        float reference = 0.0f;
    };
    // What the pixel columns of the points were mapped with.
    struct ColumnKey {
        DiagramRect plot;
        double perLogUnit = 0.0, perUnit = 0.0;
        int xMin = 0, xMax = 0;
        bool xLog = false;
        bool operator==(const ColumnKey&) const = default;
    };

    // What selects and colours the curves besides the layout, the ranges and the points.
    struct CurveKey {
        uint64_t pointStamp = 0;
        int pointCount = 0;
        bool show1 = false, show2 = false, peak1 = false, peak2 = false;
        int32_t diffMode = 0;
        ColorRef line1 = 0, line2 = 0, line3 = 0;
        bool operator==(const CurveKey&) const = default;
    };
    CurveKey CurrentCurveKey() const;

    // The window's bitmap laid out again when it has another size or pixel ratio than the window.
    void EnsureScreenLayout();
    // True when the screen bitmap can be drawn from its cached background: no cursor overlay, a
    // 32-bit bitmap of ratio 1 at the layout's size.
    bool IncrementalScreen() const;
    // Renders the screen bitmap (the window's picture without outputs' texts). Drawn from the
    // cached background it returns true and changed holds the pixels that differ from the last
    // rendering; else the whole diagram is drawn (false).
    bool RenderScreen(QRegion& changed);
    BackgroundKey CurrentBackgroundKey() const;
    void DrawBackground();
    // Where the curves of a rendering can lie: the plot, its clamp rows and a pixel more around.
    QRect CurveBand() const;
    // The points in use on the x range (false: none).
    bool CurveRange(int& first, int& last) const;
    int CurvePlans(CurvePlan plans[3]) const;
    // columns_ for the points first .. last; entries whose x value and mapping are unchanged
    // since they were computed are kept.
    void PrepareColumns(int first, int last);
    void FitCommentField(int markWidth);
    void LoadDiagramSettings(const std::string& file);
    void SaveDiagramSettings(const std::string& file) const;
    void PlaceControls(int width, int height);
    // RenderDiagram's drawing through painter; image is the painter's device when it is the
    // bitmap's image (the curves' pixel fast path writes into it), else null.
    void PaintDiagram(QPainter& painter, DiagramBitmap& bitmap, bool forOutput, QImage* image,
                      PaintPart part = PaintPart::Everything);
    void PlotCurve(QPainter& p, ColorRef colour, int first, int last, const float* values,
                   double scale, float reference);
    // The polyline of one curve into polyline_ / polyCount_, in device-independent pixels.
    void BuildPolyline(int first, int last, const float* values, double scale, float reference);
    void BeginPolyline(int expected);
    void AddPolylinePoint(int x, int y, int k);
    void CompactPolylineColumns();
    void AfterLimitChange();  // dialog reload, layout, repaint
    void CopyRangesToSettings();

    std::string configFile_;
    TDiagramOptions options_;
    std::vector<float> xValues_, curve1_, curve2_, curve3_;
    uint64_t pointStamp_ = 0;  // counts the changes of the point arrays
    std::vector<QPoint> polyline_;
    std::vector<int> columns_;  // pixel column of every point, for the curves of one rendering
    std::vector<uint32_t> columnX_;  // the x values (bits) columns_ was computed from
    ColumnKey columnKey_;
    int columnFirst_ = 0, columnLast_ = -1;  // the entries of columns_ valid for columnKey_
    bool fastLines_ = false;
    QImage* target_ = nullptr;
    int polyCount_ = 0, polyExpected_ = 0, polyPrevX_ = 32000, polyPrevY_ = 32000;
    int pointCount_ = 0;
    int xMin_ = UnsetRange, xMax_ = UnsetRange;
    float yMin_ = UnsetRangeF, yMax_ = UnsetRangeF;
    float y2Min_ = -90.0f, y2Max_ = 90.0f;
    bool leftAxisVisible_ = true, rightAxisVisible_ = false;
    QString leftCaption_, rightCaption_, xCaption_;
    DiagramLayout layout_;
    DiagramBitmap bitmap_;
    bool activated_ = false;
    std::vector<DiagramLabel> xLabels_, yLabels_;
    int watermarkLeft_ = 0;
    int markWidth_ = 0;    // width of the watermark drawn by the last RenderDiagram
    QRect watermarkRect_;  // device-independent pixels its glyphs may cover

    // The screen bitmap's cached background and the curves drawn over it. Outside the bands of
    // spanTop_/spanBottom_ the screen bitmap equals the background while its cacheKey is
    // screenKey_.
    QImage background_;
    BackgroundKey backgroundKey_;
    bool backgroundValid_ = false;
    bool watermarkClear_ = false;  // no curve can reach the watermark
    std::vector<DiagramLabel> backgroundXLabels_, backgroundYLabels_;
    int backgroundWatermarkLeft_ = 0, backgroundMarkWidth_ = 0;
    qint64 screenKey_ = 0;
    bool spansValid_ = false;
    std::vector<int> spanTop_, spanBottom_, nextTop_, nextBottom_;
    std::array<std::vector<QPoint>, 3> shownCurves_, nextCurves_;
    std::array<QRgb, 3> shownColours_{}, nextColours_{};
    int shownCount_ = 0;
    CurveKey shownCurveKey_;  // what the curves on the screen bitmap were drawn from

    int cursorStartX_ = -1, cursorStartY_ = -1, cursorX_ = -1, cursorY_ = -1;
    int mouseX_ = -1, mouseY_ = -1;
    int cursorMode_ = 0;
    bool cursorLatched_ = false;
    QString pointText_, levelText_, frequencyText_;
    QString ratioWord_ = QStringLiteral("fach"), slopeUnit_ = QStringLiteral("dB/Okt");

    TSpinButton* SpinButtonYmax_ = nullptr;
    TSpinButton* SpinButtonYmin_ = nullptr;
    QScrollBar* ScrollBarLF_ = nullptr;
    QScrollBar* ScrollBarHF_ = nullptr;
    QLineEdit* Edicomment_ = nullptr;
    // The status field: a label of one line or, for a text wider than the field, of as many
    // lines as it needs; the bottom margin grows by the extra lines so no readout is cut.
    QLabel* Edit2_ = nullptr;
    QString statusText_;
    QRect normalFrame_;
    Qt::WindowStates keptState_;
    bool hidePending_ = false;
    void RestoreKeptState();  // frame top left, client size; invalid until the window moved or resized
    void NoteNormalFrame();
    QStringList statusLines_{QString()};
    QStringList outputStatusLines_{QString()};  // as the last picture or print laid out
    int curvePenWidth_ = 1;
    int StatusFieldWidth(int width) const;
    void WrapStatusLines(int width);
    // What statusLines_ were broken from.
    QString wrapText_;
    int wrapWidth_ = 0;
    QFont wrapFont_;
    bool wrapValid_ = false;
};

// The one diagram window of the program run (nullptr before it is created and after it is
// destroyed); set by its creator.
TDiagramm* Diagramm();
void SetDiagramm(TDiagramm* diagram);
