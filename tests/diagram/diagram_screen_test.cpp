// The shown window's picture, block after block: what the screen holds after each redraw (the
// window's backing store on the offscreen platform) equals the whole diagram drawn afresh into a
// bitmap of its own, pixel for pixel, while the curves change, the ranges, options, captions and
// size change, the cursor comes and goes, and the screen bitmap is borrowed for an output.
#include "diagram_model_fixture.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Counts the window's paint events.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class DiagramScreenTest : public DiagramFixture {
protected:
    void Show(int width, int height, int n, int xMin = 20, int xMax = 20000)
    {
        diagram_->show();
        ASSERT_TRUE(Arrange(width, height, xMin, xMax, -140, 0, n));
        n_ = n;
        Settle();
    }

    static void Settle() { QApplication::processEvents(); }

    // A spectrum as a block brings it: a tone at bin `tone`, a noise floor that moves from block
    // to block, values above and below the range (clamped rows), a missing one (NaN) and empty
    // bins at 0 Hz.
    void Block(int tone, unsigned seed)
    {
        std::mt19937 random(seed);
        std::normal_distribution<float> noise(0.0f, 6.0f);
        const double binWidth = 22050.0 / n_;
        for (int i = 0; i <= n_; ++i) {
            float left = -120.0f + noise(random), right = -110.0f + noise(random);
            const int d = std::abs(i - tone);
            if (d < 4)
                left = right = -6.0f * float(d * d) - 3.0f;
            if (i == n_ / 3)
                left = 25.0f;  // above the plot
            if (i == n_ / 3 + 1)
                right = -400.0f;  // below it
            if (i == n_ / 2)
                left = std::numeric_limits<float>::quiet_NaN();
            const float pair[2] = {left, right};
            diagram_->SetPoint(pair, 2, i < 2 ? 0.0f : float(i * binWidth), i);
        }
    }

    void Redraw()
    {
        diagram_->Redraw();
        Settle();
    }

    // The window's picture where no control covers it, against a fresh rendering of the whole
    // diagram at the window's size.
    void ExpectScreenIsTheWholeDiagram(const char* step)
    {
        SCOPED_TRACE(step);
        const QImage expected = diagram_->RenderToImage(diagram_->size(), DiagramFontSize, false);
        ASSERT_FALSE(expected.isNull());
        QBackingStore* store = diagram_->backingStore();
        ASSERT_NE(store, nullptr);
        const auto* screen = dynamic_cast<const QImage*>(store->paintDevice());
        ASSERT_NE(screen, nullptr);
        ASSERT_GE(screen->width(), expected.width());
        ASSERT_GE(screen->height(), expected.height());
        std::vector<QRect> covered;
        for (QObject* child : diagram_->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible())
                covered.push_back(w->geometry());
        int wrong = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < expected.height(); ++y) {
            const auto* want = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            const auto* got = reinterpret_cast<const QRgb*>(screen->constScanLine(y));
            for (int x = 0; x < expected.width(); ++x) {
                if ((got[x] & 0xFFFFFF) == (want[x] & 0xFFFFFF))
                    continue;
                if (std::any_of(covered.begin(), covered.end(), [&](const QRect& r) { return r.contains(x, y); }))
                    continue;
                if (wrong++ == 0)
                    first = QPoint(x, y);
            }
        }
        EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first.x() << "," << first.y();
    }

    int n_ = 0;
};

struct ScreenCase {
    int width, height, n;
};

class DiagramScreenSizes : public DiagramScreenTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(DiagramScreenSizes, EveryBlockShowsTheWholeDiagram)
{
    const ScreenCase c = GetParam();
    Show(c.width, c.height, c.n);
    for (int k = 0; k < 4; ++k) {
        Block(c.n / 8 + 37 * k, 100u + unsigned(k));
        Redraw();
        ExpectScreenIsTheWholeDiagram("block");
    }
    // The same block again changes nothing on the screen.
    Redraw();
    ExpectScreenIsTheWholeDiagram("same block");
    // A block with far fewer changed pixels: only the tone moves.
    Block(c.n / 4, 103u);
    Redraw();
    ExpectScreenIsTheWholeDiagram("tone moved");
}

INSTANTIATE_TEST_SUITE_P(Windows, DiagramScreenSizes,
                         ::testing::Values(ScreenCase{450, 320, 1024}, ScreenCase{170, 120, 1024},
                                           ScreenCase{1920, 1080, 8192}, ScreenCase{900, 500, 64}));

TEST_F(DiagramScreenTest, RangesOptionsCaptionsAndSizeChangeTheWholePicture)
{
    Show(640, 400, 1024);
    Block(200, 1);
    Redraw();
    ExpectScreenIsTheWholeDiagram("first block");

    diagram_->SetYRange(-100.0f, -10.0f);
    Block(210, 2);
    Redraw();
    ExpectScreenIsTheWholeDiagram("y range");

    SetOptions([](TDiagramOptions& o) {
        o.ColDia = kColWhite;
        o.ColGrid = kColSilver;
        o.ColLine1 = kColBlue;
        o.ShowCurve2 = true;
        o.PeakK1 = true;
    });
    Block(220, 3);
    Redraw();
    ExpectScreenIsTheWholeDiagram("colours, second curve and peak curve");
    Block(230, 4);
    Redraw();
    ExpectScreenIsTheWholeDiagram("peak curve holds");

    diagram_->ShowAxes(true, true);
    diagram_->SetLeftCaption(QStringLiteral("dBV"));
    diagram_->SetRightCaption(QStringLiteral("Grad"));
    diagram_->SetXCaption(QStringLiteral("Frequenz in Hz"));
    diagram_->SetY2Range(-90.0f, 90.0f);
    Redraw();
    ExpectScreenIsTheWholeDiagram("right axis and captions");

    SetOptions([](TDiagramOptions& o) {
        o.XLog = false;
        o.PeakK1 = false;
        o.DiffMode = 1;
    });
    Block(240, 5);
    Redraw();
    ExpectScreenIsTheWholeDiagram("linear axis, difference curve");

    diagram_->resize(720, 380);
    Settle();
    Block(250, 6);
    Redraw();
    ExpectScreenIsTheWholeDiagram("resized");

    diagram_->SetXRange(100, 10000);
    Redraw();
    ExpectScreenIsTheWholeDiagram("x range");

    diagram_->ClearCurves();
    Settle();
    ExpectScreenIsTheWholeDiagram("curves cleared");
}

TEST_F(DiagramScreenTest, CursorAndOutputsLeaveTheScreenRight)
{
    Show(640, 400, 1024);
    Block(300, 7);
    Redraw();
    const DiagramRect P = diagram_->Layout().PlotRect;
    diagram_->FormMouseDown(Qt::LeftButton, P.Left + 120, P.Top + 80);
    Settle();
    ASSERT_EQ(diagram_->CursorMode(), 4);
    ExpectScreenIsTheWholeDiagram("point readout");
    diagram_->FormMouseUp(Qt::LeftButton, P.Left + 120, P.Top + 80);
    diagram_->FormMouseMove(P.Left + 160, P.Top + 140);
    Settle();
    ASSERT_EQ(diagram_->CursorMode(), 2);
    Block(310, 8);
    Redraw();
    ExpectScreenIsTheWholeDiagram("level cursor over a new block");
    diagram_->FormMouseMove(2, 2);  // leaves the plot: the cursor goes
    Settle();
    ASSERT_EQ(diagram_->CursorMode(), 0);
    Block(320, 9);
    Redraw();
    ExpectScreenIsTheWholeDiagram("cursor gone");

    // The clipboard picture is drawn in the screen bitmap; the next block is right again.
    diagram_->SetStatusText(QStringLiteral("THD+N 0.001 %"));
    const QImage picture = diagram_->OutputPicture();
    ASSERT_FALSE(picture.isNull());
    Settle();
    ExpectScreenIsTheWholeDiagram("after the output picture");
    // A rendering of another size between two blocks changes nothing on the screen.
    ASSERT_FALSE(diagram_->RenderToImage(QSize(1000, 700), 12, true).isNull());
    Block(330, 10);
    Redraw();
    ExpectScreenIsTheWholeDiagram("after a rendering of another size");
    // Someone drawing into the screen bitmap directly (as the output functions may).
    diagram_->RenderDiagram(diagram_->ScreenBitmap(), true);
    Block(340, 11);
    Redraw();
    ExpectScreenIsTheWholeDiagram("after a drawing into the screen bitmap");
}

TEST_F(DiagramScreenTest, AnUnchangedBlockIsNotPaintedAgain)
{
    Show(640, 400, 1024);
    Block(300, 12);
    Redraw();
    PaintCounter counter;
    diagram_->installEventFilter(&counter);
    Redraw();
    EXPECT_EQ(counter.paints, 0);
    Block(301, 12);
    Redraw();
    EXPECT_GT(counter.paints, 0);
    diagram_->removeEventFilter(&counter);
    ExpectScreenIsTheWholeDiagram("tone moved by a bin");
}

TEST_F(DiagramScreenTest, HiddenWindowDrawsNothingUntilShown)
{
    Show(640, 400, 1024);
    diagram_->hide();
    Block(100, 13);
    const QImage before = diagram_->ScreenBitmap().image.copy();
    diagram_->Redraw();
    Settle();
    EXPECT_EQ(diagram_->ScreenBitmap().image, before);
    diagram_->show();
    Settle();
    ExpectScreenIsTheWholeDiagram("shown again");
}

}  // namespace
