// The oscilloscope window TOszidia: two traces on a grid of 10 by 8 divisions, time and voltage
// differences measured with the mouse, the traces written as a text file.
#pragma once

#include "scope/scope_display.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;

using ScopeColorRef = uint32_t;  // 0x00BBGGRR, red in the low byte

// The window's colours.
constexpr ScopeColorRef kScopeCursorColour = 0x000000;       // black
constexpr ScopeColorRef kScopeBackground = 0x808000;         // teal
constexpr ScopeColorRef kScopeBackgroundLit = 0xFFFF00;      // aqua, after "Illum."
constexpr ScopeColorRef kScopeGridColour = 0x00FFFF;         // yellow
constexpr ScopeColorRef kScopeTrace1Colour = 0x0000FF;       // red
constexpr ScopeColorRef kScopeTrace2Colour = 0xFF0000;       // blue
constexpr ScopeColorRef kScopeBandColour = 0xC0C0C0;         // silver

// Height of the band above the plot that holds the button and the readouts.
constexpr int kScopeBandHeight = 30;
// The help topic of the oscilloscope (its tab and its window).
constexpr int kScopeHelpContext = 10;
// The result of SaveScopeText when no traces exist.
constexpr int kNoScopeTraces = 1000;

class TOszidia : public QWidget, public ScopeDisplay {
    Q_OBJECT
public:
    // Registers itself as the program's oscilloscope display; the destructor unregisters it.
    explicit TOszidia(QWidget* parent = nullptr);
    ~TOszidia() override;

    // ScopeDisplay
    int InitScope(const std::string& title, int pointCount, float xMin, float xMax) override;
    int SetScopePoint(int index, bool triggerOnCh1, float value1, float value2, float x,
                      float voltsDiv1, float voltsDiv2, float position1, float position2) override;
    void RepaintScope() override;
    void ShowScope() override;
    void HideScope() override;
    QRect ScopeFrameGeometry() const override;
    void PlaceScope(int left, int top, int width, int height) override;
    int SaveScopeText(const std::string& file, const std::string& separator) override;
    void PaintPicture(QPainter& painter, QSize size) override;
    QSize PictureSize() const override;

    // The window's texts stay as they are in both languages.
    void SetLanguage(char letter);

    // Handlers of the design.
    void IllumButClick();

    // Told the frame rectangle whenever the user has moved or resized the placed window (not
    // while it is minimized or maximized), so that the settings keep it.
    std::function<void(const QRect& frame)> FrameGeometryChanged;

    // State, for the readouts and for tests.
    ScopeColorRef Background() const { return background_; }
    int PointCount() const { return pointCount_; }
    bool HasTraces() const { return hasArrays_; }
    float ScopeXMin() const { return xMin_; }
    float ScopeXMax() const { return xMax_; }
    float ScopeYMin() const { return yMin_; }
    float ScopeYMax() const { return yMax_; }
    double ScopeXScale() const { return OwnScales().x; }
    double ScopeYScale() const { return OwnScales().y; }
    int ScopeCursorX1() const { return cursorX1_; }
    int ScopeCursorX2() const { return cursorX2_; }
    int ScopeCursorY1() const { return cursorY1_; }
    int ScopeCursorY2() const { return cursorY2_; }
    // The plot rectangle of the window (left, top, right, bottom in the window's pixels).
    QRect PlotRect() const { return QRect(QPoint(0, kScopeBandHeight), QPoint(width(), height())); }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // Pixel scales of a plot of the given size; a zero range keeps the previous scale.
    struct Scales {
        double x = 0.0, y = 0.0;
    };
    Scales ScalesFor(QSize size, Scales previous) const;
    // The scales of the window's current size (a hidden window gets its resize events only
    // when shown, so the size is compared each time).
    const Scales& OwnScales() const;
    void LayoutScope();
    void LayoutBand();
    // The whole picture (band, plot, grid, cursors when drawCursors, traces) at size, in the
    // painter's logical pixels.
    void DrawScope(QPainter& p, QSize size, Scales scales, bool drawCursors);
    void DrawTrace(QPainter& p, const std::vector<float>& values, ScopeColorRef colour, QSize size,
                   Scales scales);
    bool DrawPolylinePixels(QPainter& p, QRgb colour);
    void RenderBitmap();
    void ReportFrameGeometry();
    QRect FrameRect() const;
    // Puts the frame where PlaceScope asked for once the window manager's frame is known.
    void ApplyPendingFrame();

    std::string title_;
    std::vector<float> trace1_, trace2_, x_;
    int pointCount_ = 0;
    bool hasArrays_ = false;
    float yMin_ = 99.0f, yMax_ = 99.0f;  // 99: not yet set
    float xMin_ = 0.0f, xMax_ = 0.0f;
    mutable Scales scales_;  // of the window's own size
    mutable QSize scalesSize_;
    ScopeColorRef background_ = kScopeBackground;
    int cursorX1_ = -1, cursorX2_ = -1, cursorY1_ = -1, cursorY2_ = -1;
    bool leftHeld_ = false, rightHeld_ = false;

    // Readout and export context of the last stored point.
    bool triggerOnCh1_ = true;
    float voltsDiv1_ = 0.0f, voltsDiv2_ = 0.0f, position1_ = 0.0f, position2_ = 0.0f;

    QImage bitmap_;
    std::vector<QPoint> polyline_;  // reused by every trace
    std::vector<QPoint> devicePolyline_;  // the same in the bitmap's pixels

    bool placed_ = false;            // PlaceScope has put the window somewhere
    QRect pendingFrame_;             // the frame to reach once the frame is known
    QTimer frameTimer_;              // looks for the frame after PlaceScope
    int framePolls_ = 0;
    static constexpr int kFramePolls = 60;  // 3 s
    QElapsedTimer frameSeen_;        // since when the frame has been in place
    static constexpr int kFrameSettleMs = 300;
    bool applyingGeometry_ = false;  // our own moves and resizes are not the user's

    QPushButton* IllumBut_ = nullptr;
    QFrame* Bevel1_ = nullptr;
    QLabel* Label1_ = nullptr;
    QLabel* Label2_ = nullptr;
};
