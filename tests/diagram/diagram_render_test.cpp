// The rendered bitmap: frame, grid and labels of both x axes, the left axis, clamped curves, the
// watermark beside the comment field, and the bitmap at a pixel ratio above 1.
#include "diagram_model_fixture.h"

#include <QDir>
#include <QLineEdit>

#include <cmath>
#include <set>

namespace {
// Draws the diagram into images and reads single pixels at places worked out from the diagram's
// own layout and its mapping from values to pixels. A test first arranges size and ranges, then
// stores points or changes options, then renders, and only after that looks at pixels or label
// lists. Colours tell the parts apart: yellow grid on an aqua plot, silver margins, and red, blue
// and green curves. Pictures saved along the way are for viewing and are not compared.
void SaveForPeople(const QImage& image, const char* name)
{
    // QImage::save does not create folders, so the path has to exist first.
    QDir().mkpath(QStringLiteral(ZV_BINARY_DIR "/test-pictures"));
    image.save(QStringLiteral(ZV_BINARY_DIR "/test-pictures/") + QString::fromLatin1(name));
}

// Stores value pairs for frequencies spread over the x range (log spacing).
void FillLog(TDiagramm& d, int n, double fmin, double fmax, float v1, float v2)
{
    // Runs to n inclusive, so n + 1 points are stored and n is the last index, the same number the
    // tests give to Arrange.
    for (int i = 0; i <= n; ++i) {
        const float pair[2] = {v1, v2};
        // Equal index steps multiply the frequency by a constant factor, which spaces the points
        // evenly on the log axis. For 20 to 20000 the middle index gives 20 * sqrt(1000), about
        // 632 Hz.
        const double f = fmin * std::pow(fmax / fmin, double(i) / n);
        d.SetPoint(pair, 2, float(f), i);
    }
}
}  // namespace

using DiagramRenderTest = DiagramFixture;

TEST_F(DiagramRenderTest, SunkenFrameAroundThePlot)
{
    ASSERT_TRUE(Arrange(640, 400, 20, 20000, -100, 0));
    const QImage& img = Render();
    const DiagramRect& P = diagram_->Layout().PlotRect;
    // The frame is two pixels wide. Its outer ring is gray at the top and left and white at the
    // bottom and right; the inner ring is black and silver. The probe three pixels inside the
    // corner avoids the grid line that runs along the left edge, and the one at x = 2 checks the
    // plain window margin.
    const struct {
        int x, y;
        ColorRef colour;
    } cases[] = {{P.Left - 2, P.Top - 2, kColGray},       {P.Left + 50, P.Top - 2, kColGray},
                 {P.Left - 2, P.Top + 60, kColGray},      {P.Left - 1, P.Top - 1, kColBlack},
                 {P.Left + 50, P.Top - 1, kColBlack},     {P.Left - 2, P.Bottom + 2, kColWhite},
                 {P.Right + 2, P.Top + 60, kColWhite},    {P.Left + 1, P.Bottom + 1, kColSilver},
                 {P.Right + 1, P.Top + 60, kColSilver},   {P.Left + 3, P.Top + 3, kColAqua},
                 {2, P.Top + 60, kColSilver}};
    for (const auto& c : cases)
        EXPECT_EQ(Pixel(img, c.x, c.y), c.colour) << c.x << "," << c.y;
}

TEST_F(DiagramRenderTest, LogAxisLabelsAndLinesFrom20To20k)
{
    ASSERT_TRUE(Arrange(800, 450, 20, 20000, -100, 0));
    const QImage& img = Render();
    SaveForPeople(img, "log_axis.png");
    const DiagramLayout& L = diagram_->Layout();
    const DiagramRect& P = L.PlotRect;

    std::vector<QString> texts;
    for (const DiagramLabel& l : diagram_->XAxisLabels())
        texts.push_back(l.text);
    const std::vector<QString> expected = {"20",  "30", "50", "100", "200", "300", "500",
                                           "1k", "2k", "3k", "5k",  "10k", "20k"};
    EXPECT_EQ(texts, expected);

    // Every grid value from 20 to 20000 has its line at the column XToPixel gives; labelled ones
    // reach into the margin as a tick, the others end at the plot's bottom edge.
    const int tickRow = P.Bottom + L.CharHeight / 3 - 1;
    // A row halfway between two horizontal grid lines.
    const int midRow = P.Bottom - RoundEven(2.5 * L.YLabelStep * L.YPixelsPerUnit);
    // 1500 lies between the grid values 1000 and 2000, so this column has no vertical line and
    // gives a clean background sample.
    const int between = RoundEven(diagram_->XToPixel(1500));
    // The margin colour is sampled, not assumed, because unlabelled lines are compared with it
    // further down.
    const ColorRef underPlot = Pixel(img, between, tickRow);
    // If the sample were yellow itself, the later comparison could not tell a missing tick from a
    // drawn one.
    EXPECT_NE(underPlot, kColYellow);
    int lines = 0;
    // The count is tested before the table is read, so the loop stays inside the table even if no
    // value exceeds 20000.
    for (int j = diagram_->FirstLogGridIndex(); j < kLogGridCount && LogGridValues[j] <= 20000;
         ++j) {
        const int px = RoundEven(diagram_->XToPixel(LogGridValues[j]));
        // An empty text in the label table marks a grid line that is drawn without a label.
        const bool labelled = LogGridLabels[j][0] != '\0';
        EXPECT_EQ(Pixel(img, px, midRow), kColYellow) << LogGridValues[j];
        EXPECT_EQ(Pixel(img, px, P.Top + 1), kColYellow) << LogGridValues[j];
        // A labelled line must reach this row below the plot. For an unlabelled one, the margin
        // has to look the same as in the empty column.
        EXPECT_EQ(Pixel(img, px, tickRow), labelled ? kColYellow : underPlot) << LogGridValues[j];
        if (labelled) {
            const auto& drawn = diagram_->XAxisLabels();
            // The drawn list holds only labelled values, so its positions do not match the grid
            // index and the entry is looked up by text.
            const auto it = std::find_if(drawn.begin(), drawn.end(), [&](const DiagramLabel& l) {
                return l.text == QString::fromLatin1(LogGridLabels[j]);
            });
            ASSERT_NE(it, drawn.end());
            EXPECT_EQ(it->x, px);
            EXPECT_EQ(it->y, P.Bottom + L.CharHeight / 2);
        }
        ++lines;
    }
    EXPECT_EQ(lines, 28);  // 20..90, 100..900, 1k..9k, 10k, 20k
    EXPECT_EQ(RoundEven(diagram_->XToPixel(20)), P.Left);
    EXPECT_EQ(RoundEven(diagram_->XToPixel(20000)), P.Right);
    // Between two grid lines the plot keeps its background.
    EXPECT_EQ(Pixel(img, between, midRow), kColAqua);
    // Label text lies under each labelled line.
    for (const DiagramLabel& l : diagram_->XAxisLabels()) {
        bool ink = false;
        // Label x is the column of the grid line, so text centred on it has ink within six pixels
        // on either side. The search ends at the first pixel that is not background.
        for (int y = l.y; y < l.y + L.CharHeight && !ink; ++y)
            for (int x = l.x - 6; x <= l.x + 6 && !ink; ++x)
                ink = Pixel(img, x, y) != kColSilver;
        EXPECT_TRUE(ink) << l.text.toStdString();
    }
}

TEST_F(DiagramRenderTest, LinearAxisLabelsFrom10To5000)
{
    ASSERT_TRUE(Arrange(800, 450, 10, 5000, -100, 0));
    SetOptions([](TDiagramOptions& o) { o.XLog = false; });
    // Checked first because the expected texts below are multiples of this step.
    ASSERT_EQ(diagram_->Layout().XLabelStep, 500);
    const QImage& img = Render();
    std::vector<QString> texts;
    for (const DiagramLabel& l : diagram_->XAxisLabels())
        texts.push_back(l.text);
    // The axis starts with its own minimum and goes on at round multiples of the step: 500 follows
    // 10, not 510. From 1000 on, the texts switch to thousands with two decimals.
    const std::vector<QString> expected = {"10",    "500",   "1.00k", "1.50k", "2.00k", "2.50k",
                                           "3.00k", "3.50k", "4.00k", "4.50k", "5.00k"};
    EXPECT_EQ(texts, expected);
    const DiagramRect& P = diagram_->Layout().PlotRect;
    const int tickRow = P.Bottom + diagram_->Layout().CharHeight / 3 - 1;
    // Includes the minimum, which is not a multiple of the step, and the maximum, which falls on
    // the right edge.
    for (int v : {10, 500, 1000, 2500, 5000}) {
        const int px = RoundEven(diagram_->XToPixel(v));
        EXPECT_EQ(Pixel(img, px, P.Top + 20), kColYellow) << v;
        EXPECT_EQ(Pixel(img, px, tickRow), kColYellow) << v;
    }
    EXPECT_EQ(RoundEven(diagram_->XToPixel(5000)), P.Right);
}

TEST_F(DiagramRenderTest, LeftAxisLabelsOnTheirGridRows)
{
    // With margins of 32 above and 40 below, a height of 572 leaves a plot of exactly 500 rows, or
    // 5 per unit over a range of 100.
    ASSERT_TRUE(Arrange(800, 572, 20, 20000, -100, 0));
    const DiagramLayout& L = diagram_->Layout();
    ASSERT_EQ(L.PlotRect.Height(), 500);
    const QImage& img = Render();
    const float step = L.YLabelStep;
    const int n = RoundEven(100.0 / step);
    // Both ends of the range carry a label, so there is one more label than steps: a step of 10
    // would give 11.
    ASSERT_EQ(diagram_->YAxisLabels().size(), size_t(n + 1));
    for (int k = 0; k <= n; ++k) {
        const double v = -100.0 + k * step;
        // The whole offset from the bottom is rounded once for each line. Adding up a rounded step
        // would let the rows drift away from the drawn ones.
        const int row = L.PlotRect.Bottom - RoundEven(k * step * L.YPixelsPerUnit);
        const DiagramLabel& label = diagram_->YAxisLabels()[k];
        // Trimmed because short texts are padded to at least three characters, as the next check
        // requires.
        EXPECT_EQ(label.text.trimmed(), QString::number(v, 'f', L.YDecimals));
        EXPECT_GE(label.text.size(), 3);
        // The label's y is its top edge, so half the text height above the row centres it on the
        // line.
        EXPECT_EQ(label.y, row - L.CharHeight / 2);
        EXPECT_LT(label.x, L.PlotRect.Left);
        if (row < L.PlotRect.Bottom)  // the bottom row lies outside the filled plot
            EXPECT_EQ(Pixel(img, L.PlotRect.Left + 7, row), kColYellow) << v;
    }
}

TEST_F(DiagramRenderTest, EmptyCurveThreeRunsJustUnderThePlot)
{
    ASSERT_TRUE(Arrange(700, 450, 20, 20000, -100, 0, 200));
    // Curve 1 is hidden so that it cannot cover the green curve, while its peak hold is what
    // brings up curve 3.
    SetOptions([](TDiagramOptions& o) {
        o.PeakK1 = true;
        o.ShowCurve1 = false;
    });
    FillLog(*diagram_, 200, 20, 20000, -50, -50);
    // Must come after the points are stored, since storing them would fill the peak values again.
    diagram_->ResetPeak();  // curve 3 holds no value at all
    const QImage& img = Render();
    const DiagramLayout& L = diagram_->Layout();
    const int row = L.PlotRect.Bottom + L.CharHeight / 8;
    for (int x = L.PlotRect.Left + 1; x < L.PlotRect.Right - 1; x += 7)
        EXPECT_EQ(Pixel(img, x, row), kColGreen) << x;
    // The next row down is free, which shows that the line is only one pixel thick.
    EXPECT_NE(Pixel(img, L.PlotRect.Left + 40, row + 1), kColGreen);
}

struct ClampCase {
    const char* name;
    float value;
    bool above;
};

// The fixture is already a gtest test class, so only the parameter interface is added.
// TestWithParam would bring in a second test base.
class ClampTest : public DiagramFixture, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(ClampTest, OutOfRangeValuesDrawFlatOnTheClampRow)
{
    ASSERT_TRUE(Arrange(700, 450, 20, 20000, -100, 0, 300));
    FillLog(*diagram_, 300, 20, 20000, GetParam().value, 0);
    const QImage& img = Render();
    const DiagramLayout& L = diagram_->Layout();
    // The clamp rows lie an eighth of the text height outside the plot, above it or below it, so a
    // clamped curve stays visible without looking like a real value.
    const int row = GetParam().above ? L.PlotRect.Top - L.CharHeight / 8
                                     : L.PlotRect.Bottom + L.CharHeight / 8;
    for (int x = L.PlotRect.Left; x < L.PlotRect.Right - 1; x += 5)
        EXPECT_EQ(Pixel(img, x, row), kColRed) << x;
    // And nothing of the curve inside the plot.
    for (int y = L.PlotRect.Top + 2; y < L.PlotRect.Bottom - 2; y += 3)
        EXPECT_NE(Pixel(img, L.PlotRect.Left + 101, y), kColRed) << y;
}

// 1e30 and minus infinity do not fit an int pixel coordinate, so they have to be limited before
// the conversion. Comparisons with NaN are false, and the expected result puts it on the lower row
// together with minus infinity.
INSTANTIATE_TEST_SUITE_P(Rows, ClampTest,
                         ::testing::Values(ClampCase{"Above", 30.0f, true},
                                           ClampCase{"FarAbove", 1e30f, true},
                                           ClampCase{"Below", -130.0f, false},
                                           ClampCase{"MinusInfinity", -INFINITY, false},
                                           ClampCase{"NotANumber", NAN, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiagramRenderTest, CurveFollowsItsValues)
{
    ASSERT_TRUE(Arrange(700, 572, 20, 20000, -100, 0, 100));
    FillLog(*diagram_, 100, 20, 20000, -40, -70);
    SetOptions([](TDiagramOptions& o) { o.ShowCurve2 = true; });
    const QImage& img = Render();
    const DiagramRect& P = diagram_->Layout().PlotRect;
    const int x = RoundEven(diagram_->XToPixel(1000));
    // One column to the right of 1 kHz, because that frequency has a grid line of its own. The row
    // is cut to an integer, not rounded as the grid rows are.
    EXPECT_EQ(Pixel(img, x + 1, int(diagram_->YToPixel(-40))), kColRed);
    // Curve 2 is placed with the mapping of the second y axis, so it needs its own conversion.
    EXPECT_EQ(Pixel(img, x + 1, int(diagram_->Y2ToPixel(-70))), kColBlue);
    EXPECT_EQ(Pixel(img, x + 1, P.Bottom + 1), kColSilver);
}

TEST_F(DiagramRenderTest, PointsAtZeroHertzAreSkippedAfterTheFirst)
{
    ASSERT_TRUE(Arrange(700, 572, 20, 20000, -100, 0, 100));
    FillLog(*diagram_, 100, 20, 20000, -40, 0);
    const float high[2] = {-10.0f, 0.0f};
    // Replaces the point in the middle of the stored curve. A frequency of 0 has no place on a log
    // axis.
    diagram_->SetPoint(high, 2, 0.0f, 50);  // mapped it would jump to the left edge
    const QImage& img = Render();
    const DiagramRect& P = diagram_->Layout().PlotRect;
    // No line runs from the curve up to -10 dB anywhere.
    const int row = int(diagram_->YToPixel(-10));
    for (int x = P.Left; x < P.Right; ++x)
        ASSERT_NE(Pixel(img, x, row), kColRed) << x;
}

TEST_F(DiagramRenderTest, InvertedPlotDrawsNothing)
{
    ASSERT_TRUE(Arrange(700, 450, 20, 20000, -100, 0));
    diagram_->resize(700, 60);  // margins 32 + 40 exceed the height
    // Setting the range again after the resize brings the layout up to the new height: 60 - 32 -
    // 40 = -12, so the bottom ends up above the top.
    diagram_->SetXRange(20, 20000);
    ASSERT_LT(diagram_->Layout().PlotRect.Bottom, diagram_->Layout().PlotRect.Top);
    DiagramBitmap& bitmap = diagram_->ScreenBitmap();
    // A colour the diagram does not use, so that even a plain background fill would be noticed.
    bitmap.image.fill(QColor(1, 2, 3));
    const QImage before = bitmap.image.copy();
    diagram_->RenderDiagram(bitmap, false);
    EXPECT_EQ(bitmap.image, before);
    // Rendering into a new image reports the same condition by returning a null image.
    EXPECT_TRUE(diagram_->RenderToImage(QSize(700, 60), DiagramFontSize, true).isNull());
}

struct WatermarkCase {
    int width;
    bool rightAxis;
    int fontSize;
};

class WatermarkTest : public DiagramFixture, public ::testing::WithParamInterface<WatermarkCase> {};

TEST_P(WatermarkTest, CommentFieldEndsBeforeTheWatermark)
{
    const WatermarkCase& c = GetParam();
    ASSERT_TRUE(Arrange(c.width, 400, 20, 20000, -100, 0));
    // The right axis changes the space at the right side, so the field and the watermark are
    // checked with and without it.
    diagram_->ShowAxes(true, c.rightAxis);
    const QImage& img = Render();
    const QLineEdit* comment = diagram_->CommentEdit();
    // The first column past the field, which is why ink may start exactly there.
    const int commentRight = comment->x() + comment->width();
    EXPECT_EQ(comment->x(), diagram_->Layout().PlotRect.Left);
    EXPECT_LE(commentRight, diagram_->WatermarkLeft());
    // Every olive-ish pixel of the top band lies right of the comment field.
    int inkLeft = img.width();
    for (int y = 0; y < diagram_->Layout().TopMargin - 2; ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p(img.pixel(x, y));
            // The limits of 150 keep the lighter silver background out, so only the darker strokes
            // of the watermark count.
            if (p.red() < 150 && p.blue() < 150 && p.green() < 170)
                inkLeft = std::min(inkLeft, x);
        }
    ASSERT_LT(inkLeft, img.width()) << "no watermark drawn";
    EXPECT_GE(inkLeft, commentRight);
    EXPECT_LT(inkLeft, c.width - 4);
}

// The 300 pixel case is the tight one, where the comment field has to give up width to the
// watermark.
INSTANTIATE_TEST_SUITE_P(Sizes, WatermarkTest,
                         ::testing::Values(WatermarkCase{640, false, 8},
                                           WatermarkCase{640, true, 8},
                                           WatermarkCase{300, false, 8},
                                           WatermarkCase{1024, true, 8}));

TEST_F(DiagramRenderTest, OutputPictureCarriesCommentAndStatusButNoCursor)
{
    ASSERT_TRUE(Arrange(640, 400, 20, 20000, -100, 0));
    float ymax = 0, ymin = -100;
    // The title passed here is the comment whose ink is looked for in the top margin further down.
    diagram_->InitDiagram(QStringLiteral("Messung A"), 1024, ymax, ymin, 20000, 20);
    diagram_->SetStatusText(QStringLiteral("Level -20 dB"));
    const DiagramLayout L = diagram_->Layout();
    // Pressing the button inside the plot starts the point readout. The mode check below makes
    // sure it is active before the picture is made.
    diagram_->FormMouseDown(Qt::LeftButton, L.PlotRect.Left + 100, L.PlotRect.Top + 100);
    ASSERT_EQ(diagram_->CursorMode(), 4);
    const QImage picture = diagram_->OutputPicture();
    ASSERT_EQ(picture.size(), QSize(640, 400));
    // Counts pixels that differ from the silver margin, so text of whatever colour is found.
    auto inkIn = [](const QImage& img, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += RefFromColor(QColor(img.pixel(x, y))) != kColSilver;
        return n;
    };
    // The comment is centred in the top margin, with equal space above and below the text row.
    const int commentTop = (L.TopMargin - L.CharHeight) / 2;
    EXPECT_GT(inkIn(picture, L.PlotRect.Left, commentTop, L.PlotRect.Left + 40,
                    commentTop + L.CharHeight),
              0);
    const int statusTop = L.PlotRect.Bottom + L.CharHeight * 5 / 2;
    EXPECT_GT(inkIn(picture, L.PlotRect.Left, statusTop, L.PlotRect.Left + 40,
                    std::min(statusTop + L.CharHeight, 400)),
              0);
    // The point readout is drawn left of the mouse on screen, never in the output.
    const int mx = L.PlotRect.Left + 100, my = L.PlotRect.Top + 100;
    const QImage& screen = diagram_->ScreenBitmap().image;
    // Scans a strip one text row high to the left of the mouse. Aqua and yellow are left out
    // because plot background and grid appear there without a readout too.
    auto readoutInk = [&](const QImage& img) {
        int n = 0;
        for (int y = my + 1; y < my + 1 + L.CharHeight; ++y)
            for (int x = L.PlotRect.Left; x < mx - 2; ++x)
                n += RefFromColor(QColor(img.pixel(x, y))) != kColAqua &&
                     RefFromColor(QColor(img.pixel(x, y))) != kColYellow;
        return n;
    };
    EXPECT_GT(readoutInk(screen), 0);
    EXPECT_EQ(readoutInk(picture), 0);
}

TEST_F(DiagramRenderTest, PixelRatioTwoKeepsTheGeometryInLogicalPixels)
{
    ASSERT_TRUE(Arrange(640, 400, 20, 20000, -100, 0));
    ASSERT_TRUE(diagram_->SetXRange(20, 20000));  // settle the left margin's decimals
    const DiagramLayout L = diagram_->Layout();
    const QImage img = diagram_->RenderToImage(QSize(640, 400), DiagramFontSize, false, 2.0);
    // Size and font are given in logical pixels. The ratio of 2 doubles only the stored pixels.
    ASSERT_EQ(img.size(), QSize(1280, 800));
    EXPECT_EQ(img.devicePixelRatio(), 2.0);
    const int px = RoundEven(diagram_->XToPixel(1000));
    const int mid = L.PlotRect.Bottom - RoundEven(2.5 * L.YLabelStep * L.YPixelsPerUnit);
    // QImage::pixel counts stored pixels and ignores the ratio, so logical positions are doubled
    // before the call.
    auto at = [&](int x, int y) { return RefFromColor(QColor(img.pixel(x, y))); };
    // A line one logical pixel wide covers two device pixels.
    EXPECT_EQ(at(2 * px, 2 * mid), kColYellow);
    EXPECT_EQ(at(2 * px + 1, 2 * mid + 1), kColYellow);
    // The line fills the stored columns 2 * px and 2 * px + 1. Its neighbours on both sides must
    // still be background, so it is neither wider nor shifted by half a pixel.
    EXPECT_EQ(at(2 * px + 2, 2 * mid), kColAqua);
    EXPECT_EQ(at(2 * px - 1, 2 * mid), kColAqua);
    EXPECT_EQ(at(2 * (L.PlotRect.Left - 2), 2 * mid), kColGray);
    EXPECT_EQ(at(2 * (L.PlotRect.Left - 2) + 1, 2 * mid), kColGray);
    // The screen layout is back after the borrowed one.
    EXPECT_EQ(diagram_->Layout().PlotRect.Right, L.PlotRect.Right);
    EXPECT_EQ(diagram_->Layout().Width, 640);
}

TEST_F(DiagramRenderTest, RenderToImageAtAnotherSizeAndFont)
{
    ASSERT_TRUE(Arrange(640, 400, 20, 20000, -100, 0));
    // The same bitmap size and font size that the page geometry gives for an A4 portrait page at
    // 600 dpi.
    const QImage img = diagram_->RenderToImage(QSize(1102, 877), 16, true);
    ASSERT_EQ(img.size(), QSize(1102, 877));
    // Margins scale with the font size: the plot starts at 3 * 16.
    EXPECT_EQ(RefFromColor(QColor(img.pixel(48 - 2, 200))), kColGray);
    // The plot's top is 4 * 16 = 64, twice the 32 that applies at font size 8.
    EXPECT_EQ(RefFromColor(QColor(img.pixel(48 + 3, 64 + 3))), kColAqua);
    // Only the borrowed layout had the other size. The window's own width is in force again.
    EXPECT_EQ(diagram_->Layout().Width, 640);
}

TEST_F(DiagramRenderTest, DenseCurveCoversTheSpanOfEveryColumn)
{
    // 8193 spectrum bins on a log axis: hundreds of points share each column at the top.
    ASSERT_TRUE(Arrange(1024, 572, 20, 24000, -100, 0, 8192));
    for (int i = 0; i <= 8192; ++i) {
        // Neighbouring bins jump between -20 and -80, so a column holding several points has to be
        // filled over the whole span.
        const float v = (i % 2) ? -80.0f : -20.0f;
        const float pair[2] = {v, 0.0f};
        // The bins are 48000 / 16384 = 2.93 Hz apart, and index 8192 lands exactly on 24000, the
        // upper end of the range.
        diagram_->SetPoint(pair, 2, float(i * 48000.0 / 16384.0), i);
    }
    const QImage& img = Render();
    const DiagramRect& P = diagram_->Layout().PlotRect;
    const int top = int(diagram_->YToPixel(-20)), bottom = int(diagram_->YToPixel(-80));
    // Starts at 2 kHz because columns further down may hold a single point. In an image 1024
    // pixels wide, a column here spans at least 13 Hz, which is more than four bins, so both
    // levels occur in it.
    for (int x = RoundEven(diagram_->XToPixel(2000)); x < P.Right - 1; x += 3)
        for (int y = top; y <= bottom; y += 4)
            ASSERT_EQ(Pixel(img, x, y), kColRed) << x << "," << y;
    // Just above and below the span there must be no red, so filling a column does not overshoot
    // its extreme values.
    EXPECT_NE(Pixel(img, P.Right - 20, top - 2), kColRed);
    EXPECT_NE(Pixel(img, P.Right - 20, bottom + 2), kColRed);
}

TEST_F(DiagramRenderTest, SlopedCurveLeavesNoGapBetweenColumns)
{
    ASSERT_TRUE(Arrange(800, 572, 20, 20000, -100, 0, 10));
    for (int i = 0; i <= 10; ++i) {
        // Eleven points climb from -95 to -5, with many empty columns between neighbours that only
        // the connecting line can cover.
        const float pair[2] = {-95.0f + 9.0f * i, 0.0f};
        diagram_->SetPoint(pair, 2, float(20.0 * std::pow(1000.0, i / 10.0)), i);
    }
    const QImage& img = Render();
    const DiagramRect& P = diagram_->Layout().PlotRect;
    for (int x = P.Left; x < P.Right - 1; ++x) {
        bool red = false;
        // One red pixel is enough for a column, and the scan stops there. A gap shows up as a
        // column without any.
        for (int y = P.Top; y < P.Bottom && !red; ++y)
            red = Pixel(img, x, y) == kColRed;
        ASSERT_TRUE(red) << "column " << x;
    }
}

// The window as a person sees it (controls included): two curves on the log axis and a level
// readout. Saved for the README; checks that the grab is the window's picture.
TEST_F(DiagramRenderTest, WindowPictureWithTwoCurvesAndAReadout)
{
    diagram_->SetLanguage('E');
    diagram_->show();
    diagram_->resize(720, 440);
    diagram_->SetLeftCaption(QStringLiteral("dB"));
    diagram_->SetXCaption(QStringLiteral("Frequency in Hz"));
    ASSERT_TRUE(Arrange(720, 440, 20, 20000, -100, 0, 2048));
    // Shown before the points are stored, so both curves appear in the picture taken at the end.
    diagram_->ShowCurves(true, true);
    float ymax = 0, ymin = -100;
    diagram_->InitDiagram(QStringLiteral("Loopback: left reference, right through the model"), 2048,
                          ymax, ymin, 20000, 20);
    for (int i = 0; i <= 2048; ++i) {
        const double f = 20.0 * std::pow(1000.0, i / 2048.0);
        // A band-pass from 40 Hz to 15 kHz on the right channel, flat on the left.
        const double hp = (f / 40.0) * (f / 40.0), lp = (15000.0 / f) * (15000.0 / f);
        // Both corners are second-order terms in f. At 40 Hz hp is 1, which costs 3 dB; at 1 kHz
        // the loss is below 0.03 dB, so the curve sits at about -26, the level named in the status
        // text.
        const double right = -10.0 * std::log10((1 + 1 / hp) * (1 + 1 / lp)) - 26.0;
        // The left curve falls slightly with the square of the frequency: 3 dB at 20 kHz, but less
        // than 0.01 dB at 1 kHz.
        const float pair[2] = {float(-20.0 - 3.0 * (f / 20000.0) * (f / 20000.0)), float(right)};
        diagram_->SetPoint(pair, 2, float(f), i);
    }
    diagram_->SetStatusText(QStringLiteral("L -20.0 dB   R -26.0 dB"));
    const DiagramRect P = diagram_->Layout().PlotRect;
    const int x = RoundEven(diagram_->XToPixel(1000));
    // Press and release at 1 kHz set the first point, and the move then gives the second one, 40
    // columns to the right and 6 dB lower. The order matters, because the readout compares the two
    // positions.
    diagram_->FormMouseDown(Qt::LeftButton, x, int(diagram_->YToPixel(-50)));
    diagram_->FormMouseUp(Qt::LeftButton, x, int(diagram_->YToPixel(-50)));
    diagram_->FormMouseMove(x + 40, int(diagram_->YToPixel(-56)));
    ASSERT_EQ(diagram_->CursorMode(), 2);
    ASSERT_TRUE(diagram_->LevelText().contains(QStringLiteral("dB / ")));
    const QImage shot = diagram_->grab().toImage();
    // The grab is measured in device pixels, so the window size is multiplied by the ratio of the
    // screen in use.
    ASSERT_EQ(shot.size(), diagram_->size() * diagram_->devicePixelRatioF());
    EXPECT_EQ(RefFromColor(QColor(shot.pixel(P.Left + 2, P.Top + 2))), kColAqua);
    SaveForPeople(shot, "diagram_window.png");
}
