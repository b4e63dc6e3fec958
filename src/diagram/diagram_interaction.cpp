// What the user does in the diagram window: cursor readouts with the mouse, the y-limit spin
// buttons, the x-limit scroll bars, the options dialog on the right button; placing the controls
// around the plot and applying the options the dialog sends back.
#include "diagram/diagram_window.h"

#include "diagram/spin_button.h"
#include "platform/messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {
// Upper limit in characters for the cursor readouts; FormMouseDown and FormMouseMove cut longer
// texts with left().
constexpr int kReadoutLength = 40;

QString Fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// Both roles are set because a line edit fills its background from Base while a plain label uses
// Window, so one helper serves either kind of field.
void SetFieldColour(QWidget* edit, ColorRef colour)
{
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, ColorFromRef(colour));
    pal.setColor(QPalette::Window, ColorFromRef(colour));
    edit->setPalette(pal);
}
}  // namespace

// ---- controls ------------------------------------------------------------------------------

void TDiagramm::PlaceControls(int width, int height)
{
    // The y-limit buttons take two thirds of the left margin: a margin of 60 gives a width of 40,
    // and the low x-limit scroll bar then starts at 1 + 40 + 2 = 43.
    const int ch = layout_.CharHeight;
    const int spinWidth = layout_.LeftMargin * 2 / 3;
    SpinButtonYmax_->setGeometry(1, 1, spinWidth, ch);
    SpinButtonYmin_->setGeometry(1, height - ch, spinWidth, ch);
    const int lfLeft = SpinButtonYmax_->x() + SpinButtonYmax_->width() + 2;
    ScrollBarLF_->setGeometry(lfLeft, height - ch, 26, ch);
    ScrollBarHF_->setGeometry(width - 26, height - ch, 26, ch);

    const int commentHeight = QFontMetrics(Edicomment_->font()).height() + 4;
    // Only position and height are decided here. The width is kept, because FitCommentField sets
    // it during painting so that the field ends where the watermark begins.
    Edicomment_->setGeometry(layout_.PlotRect.Left, (layout_.TopMargin - commentHeight) / 2 - 2,
                             Edicomment_->width(), commentHeight);
    SetFieldColour(Edicomment_, options_.ColMargin);

    // The field is anchored at the bottom and grows upwards with each extra line: CharHeight 16,
    // three lines and a spacing of 14 give 16 + 4 + 28 = 48 pixels.
    const int statusHeight =
        ch + 4 + static_cast<int>(statusLines_.size() - 1) * QFontMetrics(Edit2_->font()).lineSpacing();
    const int statusLeft = ScrollBarLF_->x() + ScrollBarLF_->width() + 4;
    // In a narrow window the right scroll bar can come too close to the left one, so the width is
    // held at 0 instead of going negative.
    Edit2_->setGeometry(statusLeft, height - statusHeight,
                        std::max(ScrollBarHF_->x() - statusLeft - 3, 0), statusHeight);
    SetFieldColour(Edit2_, options_.ColMargin);
}

// ---- cursor --------------------------------------------------------------------------------

void TDiagramm::ClearCursor(bool resetLatch)
{
    // -1 means that no measurement has started; FormMouseMove measures only from start coordinates
    // above 0. With resetLatch false the latch survives, which FormMouseUp needs because it
    // toggles the latch right afterwards.
    cursorStartX_ = cursorX_ = cursorStartY_ = cursorY_ = -1;
    pointText_.clear();
    levelText_.clear();
    frequencyText_.clear();
    cursorMode_ = 0;
    if (resetLatch)
        cursorLatched_ = false;
}

void TDiagramm::FormMouseDown(Qt::MouseButton button, int x, int y)
{
    mouseX_ = x;
    mouseY_ = y;
    if (button != Qt::LeftButton)
        return;
    // The start point is stored before the scale check, so a frequency measurement can still
    // follow when there is no y scale and the method leaves without a point readout.
    cursorStartX_ = x;
    cursorStartY_ = y;
    const double f = PixelToX(x);
    const QString a = Fixed(f, 1);
    if (layout_.YPixelsPerUnit == 0.0)
        return;
    const double level = PixelToY(y);
    pointText_ = (a + QStringLiteral("Hz/") + Fixed(level, 1) + QStringLiteral("dB"))
                     .left(kReadoutLength);
    if (BringMainToFront)
        BringMainToFront();
    // Mode 4 makes PaintDiagram write pointText_ beside the mouse, until a move selects a
    // measuring mode or the cursor is cleared.
    cursorMode_ = 4;
    Redraw();
}

void TDiagramm::FormMouseUp(Qt::MouseButton button, int, int)
{
    if (button == Qt::LeftButton) {
        // The first left click leaves the cursor on and sets the latch, so the readout outlives
        // the release. The release of the second click finds the latch set, clears the cursor and
        // drops the latch.
        if (cursorLatched_)
            ClearCursor(false);
        cursorLatched_ = !cursorLatched_;
    } else if (button == Qt::RightButton) {
        ShowOptions();
    }
    Redraw();
}

void TDiagramm::FormMouseMove(int x, int y)
{
    mouseX_ = x;
    mouseY_ = y;
    const TDiagramOptions& o = options_;
    double r = 1.0;
    double dL = 0.0;
    bool fault = false;

    if (cursorStartX_ > 0 && (o.MeasureFrequency || o.MeasureSlope)) {
        cursorX_ = x;
        if (layout_.PixelsPerPoint == 0.0)
            return;
        const double fx = PixelToX(x);
        const double f0 = PixelToX(cursorStartX_);
        // The larger frequency is divided by the smaller, so the ratio does not depend on the drag
        // direction: 1000 to 250 and 250 to 1000 both give 4, which the slope below counts as 2
        // octaves.
        r = fx > f0 ? fx / f0 : f0 / fx;
        const double shown = fx * Factor + Offset;
        if (!std::isfinite(r) || !std::isfinite(shown))
            fault = true;
        else
            frequencyText_ = (Fixed(shown, 2) + UnitText).left(kReadoutLength);
        if (!o.MeasureSlope)
            cursorMode_ = 1;
    }
    if (!fault && cursorStartY_ > 0 && (o.MeasureLevel || o.MeasureSlope)) {
        cursorY_ = y;
        if (layout_.YPixelsPerUnit == 0.0)
            return;
        // Pixel rows count downwards, so a mouse above the start row gives a positive level
        // difference.
        dL = (cursorStartY_ - y) / layout_.YPixelsPerUnit;
        if (dL == 0.0)
            return;
        // Level differences become amplitude ratios, 20 dB per factor of ten. A rise of 6 dB reads
        // 2.0 followed by ratioWord_, a fall of 6 dB reads 50.1%, and a fall of 60 dB gives p =
        // 0.1, shown with five decimals as 0.10000%.
        const double q = std::pow(10.0, dL / 20.0);
        QString ratio;
        if (!std::isfinite(dL) || !std::isfinite(q)) {
            fault = true;
        } else {
            if (dL >= 0.0) {
                ratio = Fixed(q, 1) + ratioWord_;
            } else {
                const double p = 100.0 * q;
                ratio = Fixed(p, p > 1.0 ? 1 : 5) + QLatin1Char('%');
            }
            levelText_ = (Fixed(dL, 1) + QStringLiteral("dB / ") + ratio).left(kReadoutLength);
            if (!o.MeasureSlope)
                cursorMode_ = 2;
        }
    }
    // This must come after both blocks above, as it needs r and dL and replaces the frequency they
    // left in frequencyText_. A fall of 24 dB over r = 4 gives 24 / 2 = 12.0; the sign is dropped.
    // In the start column r is 1, there are no octaves to divide by, and the error text appears.
    if (!fault && cursorStartY_ > 0 && cursorStartX_ > 0 && o.MeasureSlope) {
        const double octaves = std::log2(r);
        const double slope = std::fabs(dL / octaves);
        if (octaves == 0.0 || !std::isfinite(slope))
            frequencyText_ = QStringLiteral("FP error") + slopeUnit_;
        else
            frequencyText_ = Fixed(slope, 1) + slopeUnit_;
        frequencyText_ = frequencyText_.left(kReadoutLength);
        cursorMode_ = 3;
    }
    if (fault) {
        frequencyText_ = QStringLiteral("FP error");
        levelText_ = QStringLiteral("FP error");
    }

    // Four pixels of tolerance around the plot: with Left at 50, x = 46 keeps the cursor and x =
    // 45 ends the measurement, latch included.
    const DiagramRect& P = layout_.PlotRect;
    if (x < P.Left - 4 || x > P.Right + 4 || y < P.Top - 4 || y > P.Bottom + 4)
        ClearCursor(true);
    Redraw();
}

void TDiagramm::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    FormMouseDown(e->button(), pos.x(), pos.y());
}

void TDiagramm::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    FormMouseMove(pos.x(), pos.y());
}

void TDiagramm::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    FormMouseUp(e->button(), pos.x(), pos.y());
}

// ---- y-limit spin buttons and x-limit scroll bars ------------------------------------------

namespace {
float SpinStep(const TDiagramOptions& o, float yMin, float yMax)
{
    return o.YStepAuto ? NiceStep(std::fabs(yMax - yMin) / 10.0f) : o.YStep;
}
}  // namespace

// Common end of the limit handlers. The ranges go into options_ before the dialog is reloaded from
// it; otherwise the dialog would hold the old limits, and ApplyOptions would bring them back with
// its record.
void TDiagramm::AfterLimitChange()
{
    CopyRangesToSettings();
    if (ReloadOptionsDialog)
        ReloadOptionsDialog(options_);
    if (LayoutWindow(false))
        Redraw();
}

void TDiagramm::SpinButtonYmaxUpClick()
{
    // An automatic step snaps to multiples of itself: with s = 10 a maximum of 103 becomes 10 *
    // (10 + 1) = 110. A manual step is simply added. No guard is needed, since the limit moves
    // away from yMin_.
    const float s = SpinStep(options_, yMin_, yMax_);
    if (options_.YStepAuto)
        yMax_ = s * float(RoundEven(yMax_ / s) + 1);
    else
        yMax_ = yMax_ + s;
    // Without a right axis of its own, the second y range follows the left one, so curve 2 is
    // drawn to the same scale.
    if (leftAxisVisible_ && !rightAxisVisible_)
        y2Max_ = yMax_;
    AfterLimitChange();
}

void TDiagramm::SpinButtonYmaxDownClick()
{
    const float s = SpinStep(options_, yMin_, yMax_);
    if (options_.YStepAuto) {
        // The new maximum is taken only while it stays above yMin_. With a manual step of 5 and a
        // range of 0 to 5 the click leaves the range alone, which keeps it from collapsing to
        // zero.
        const float v = s * float(RoundEven(yMax_ / s) - 1);
        if (v > yMin_)
            yMax_ = v;
    } else if (yMin_ + s < yMax_) {
        yMax_ = yMax_ - s;
    }
    if (leftAxisVisible_ && !rightAxisVisible_)
        y2Max_ = yMax_;
    AfterLimitChange();
}

void TDiagramm::SpinButtonYminUpClick()
{
    const float s = SpinStep(options_, yMin_, yMax_);
    if (options_.YStepAuto) {
        const float v = s * float(RoundEven(yMin_ / s) + 1);
        if (v < yMax_)
            yMin_ = v;
    } else if (yMax_ - s > yMin_) {
        yMin_ = yMin_ + s;
    }
    if (leftAxisVisible_ && !rightAxisVisible_)
        y2Min_ = yMin_;
    AfterLimitChange();
}

void TDiagramm::SpinButtonYminDownClick()
{
    const float s = SpinStep(options_, yMin_, yMax_);
    if (options_.YStepAuto)
        yMin_ = s * float(RoundEven(yMin_ / s) - 1);
    else
        yMin_ = yMin_ - s;
    if (leftAxisVisible_ && !rightAxisVisible_)
        y2Min_ = yMin_;
    AfterLimitChange();
}

void TDiagramm::ScrollBarHFScroll(ScrollCode code)
{
    if (code == ScrollLineDown)
        xMax_ += 500;
    else if (code == ScrollLineUp)
        xMax_ -= 500;
    // The cap comes first, then the check against xMin_: from xMin_ 100 and xMax_ 400 a step down
    // gives -100, which is replaced by 100 + 500 = 600.
    if (xMax_ > 50000)
        xMax_ = 50000;
    if (xMax_ < xMin_)
        xMax_ = xMin_ + 500;
    AfterLimitChange();
}

void TDiagramm::ScrollBarLFScroll(ScrollCode code)
{
    if (code == ScrollLineDown)
        xMin_ += 10;
    else if (code == ScrollLineUp)
        xMin_ -= 10;
    if (xMin_ < 1)
        xMin_ = 1;
    // Integer division drops the units, so the steps up from 1 run 10, 20, 30 instead of 11, 21,
    // 31.
    if (xMin_ > 1)
        xMin_ = xMin_ / 10 * 10;
    if (xMax_ < xMin_)
        xMin_ = xMax_ - 10;
    AfterLimitChange();
}

// ---- options -------------------------------------------------------------------------------

void TDiagramm::ShowOptions()
{
    ClearCursor(true);
    if (ShowOptionsDialog)
        ShowOptionsDialog(options_);
}

void TDiagramm::ApplyOptions(const TDiagramOptions& record)
{
    options_ = record;
    if (ColoursChanged)
        ColoursChanged(options_.ColLine1, options_.ColLine2, options_.ColMargin);
    SetFieldColour(Edit2_, options_.ColMargin);
    SetFieldColour(Edicomment_, options_.ColMargin);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorFromRef(options_.ColMargin));
    setPalette(pal);

    // The ranges must be taken over before LayoutWindow, which copies the diagram's ranges back
    // into the settings fields and would overwrite the new values with the old.
    xMin_ = options_.XMinSetting;
    xMax_ = options_.XMaxSetting;
    yMin_ = options_.YMinSetting;
    yMax_ = options_.YMaxSetting;
    if (!rightAxisVisible_) {
        y2Min_ = yMin_;
        y2Max_ = yMax_;
    }
    // The request is good for one reset; it is cleared in options_ so that the record handed to
    // the dialog later does not carry it again.
    if (options_.ResetPeakRequested) {
        ResetPeak();
        options_.ResetPeakRequested = false;
    }
    LayoutWindow(false);
    Redraw();
}

void TDiagramm::ApplyOptions()
{
    if (DialogOptions)
        ApplyOptions(DialogOptions());
}

void TDiagramm::customEvent(QEvent* e)
{
    // Program messages end here: UM_DIAGRAMCHANGED is marked handled once the options are applied,
    // any other is left unmarked and does not reach QWidget.
    if (ProgramMessageEvent* m = AsProgramMessage(e)) {
        if (m->message == UM_DIAGRAMCHANGED) {
            ApplyOptions();
            m->handled = true;
        }
        return;
    }
    QWidget::customEvent(e);
}

// ---- window --------------------------------------------------------------------------------

void TDiagramm::FormActivate()
{
    activated_ = true;
}

void TDiagramm::changeEvent(QEvent* e)
{
    // Only the first activation lays the window out here. Until activated_ is set, resizeEvent
    // skips its layout, so this one makes up for the earlier resizes.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !activated_) {
        FormActivate();
        if (LayoutWindow(true))
            update();
    }
    QWidget::changeEvent(e);
}

void TDiagramm::NoteNormalFrame()
{
    // The corner includes the window frame but the size does not, matching what move() and
    // resize() expect. Maximized, full-screen and minimized states are left out, so the last
    // normal placement survives them.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        normalFrame_ = QRect(frameGeometry().topLeft(), size());
}

QRect TDiagramm::NormalFrameGeometry() const
{
    if (normalFrame_.isValid() && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return normalFrame_;
    return QRect(frameGeometry().topLeft(), size());
}

void TDiagramm::setVisible(bool visible)
{
    const Qt::WindowStates kept = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (!visible && isVisible()) {
        keptState_ = windowState() & kept;
        // A tab change hides the window and the next tab shows it again at once: a maximized
        // window is hidden only when it has not been shown again by then, so the window manager
        // never sees it go.
        if (keptState_) {
            hidePending_ = true;
            // The zero timer fires once control is back in the event loop. A show before then
            // clears hidePending_, and the callback does nothing. It calls QWidget::setVisible
            // directly, because this override would postpone the hide again.
            QTimer::singleShot(0, this, [this] {
                if (hidePending_) {
                    hidePending_ = false;
                    QWidget::setVisible(false);
                }
            });
            return;
        }
    }
    // The window was never really hidden, so cancelling the pending hide is all that showing it
    // takes.
    if (visible && hidePending_) {
        hidePending_ = false;
        return;
    }
    QWidget::setVisible(visible);
}

void TDiagramm::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    NoteNormalFrame();
}

void TDiagramm::closeEvent(QCloseEvent* e)
{
    e->accept();  // a close request is always allowed; the window is only hidden
}
