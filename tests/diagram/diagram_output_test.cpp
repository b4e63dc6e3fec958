// The diagram's outputs on a real diagram window: text export, printing through the print dialog
// into a PDF (checked on the rendered page), printing refusals, the clipboard picture, the save
// dialog and its error box, the comment focus.
#include "diagram/diagram_output.h"

#include "diagram/diagram_output_text.h"
#include "diagram/diagram_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QRadioButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "dialog_answers.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

// Gives each test its own temporary folder and a fresh diagram window whose configuration path
// lies in that folder, so tests share no files or diagram state. The window is not shown here;
// tests that need it on screen call show() themselves.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a folder
        // that could not be created.
        ASSERT_TRUE(dir.isValid());
        diagram = std::make_unique<TDiagramm>(dir.filePath("zvt14a.cfg").toStdString());
        diagram->resize(640, 400);
    }

    // A measurement's set-up: ranges, n points, two curves.
    void Fill(int xMin, int xMax, const std::vector<float>& x, const std::vector<float>& c1,
              const std::vector<float>& c2)
    {
        // Ranges go first, so a second Fill in the same test starts from the same state as the
        // first one.
        diagram->ResetRanges();
        float yMax = 0.0f, yMin = -100.0f;
        // InitDiagram takes the last point index, not the count (5 points give 4), and expects the
        // maximum before the minimum on both axes, the reverse of Fill's own parameters. A true
        // result means failure.
        ASSERT_FALSE(diagram->InitDiagram(QStringLiteral("Messung"), int(x.size()) - 1, yMax, yMin,
                                          xMax, xMin));
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Both values are handed over even if a curve is hidden later, so c1 and c2 must be at
            // least as long as x.
            const float v[2] = {c1[i], c2[i]};
            // Points outside the x range must be accepted with 0 too: one test fills x = 50 and
            // 2000 into a range of 100 to 1000.
            ASSERT_EQ(diagram->SetPoint(v, 2, x[i], int(i)), 0);
        }
    }

    // Changes a copy of the current options and applies it as a whole, so settings the callback
    // does not touch keep their values.
    void Options(const std::function<void(TDiagramOptions&)>& change)
    {
        TDiagramOptions o = diagram->Options();
        change(o);
        diagram->ApplyOptions(o);
    }

    // Saves to v.txt and returns the raw bytes. The checks inside are EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    QByteArray Saved(const std::string& separator)
    {
        const QString path = dir.filePath("v.txt");
        EXPECT_EQ(SaveAsText(*diagram, path.toStdString(), separator), 0);
        QFile f(path);
        // Opened without QIODevice::Text, so the \r\n line ends that the tests compare are not
        // converted on reading.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    QTemporaryDir dir;
    // Declared after dir and therefore destroyed before it: the window is gone when the folder is
    // removed.
    std::unique_ptr<TDiagramm> diagram;
};

// ---- text export --------------------------------------------------------------------------

const std::vector<float> kX{50.0f, 100.0f, 500.0f, 1000.0f, 2000.0f};
// The value -4.126 is there to show rounding to two decimals: it must come out as -4.13, where
// cutting off would give -4.12.
const std::vector<float> kC1{-1.0f, -2.5f, -3.0f, -4.126f, -5.0f};
// Ten below curve 1 at the first point and 9.5 below at the second, so the expected differences
// vary from row to row.
const std::vector<float> kC2{-11.0f, -12.0f, -13.0f, -14.0f, -15.0f};

// Both range ends count as inside: with 100 to 1000 the rows for 100 and 1000 stay, while those
// for 50 and 2000 are dropped.
TEST_F(OutputTest, SavesTheRowsInsideTheXRange)
{
    Fill(100, 1000, kX, kC1, kC2);
    diagram->ShowCurves(true, false);
    EXPECT_EQ(Saved(","), QByteArray("100.00,-2.50\r\n500.00,-3.00\r\n1000.00,-4.13\r\n"));
}

// The separator "\\t" is a backslash followed by the letter t, as a user would type it; the export
// has to turn these two characters into a real tab.
TEST_F(OutputTest, SavesTheShownCurvesAndTheDifference)
{
    Fill(20, 20000, kX, kC1, kC2);
    diagram->ShowCurves(true, true);
    EXPECT_TRUE(Saved("\\t").startsWith("50.00\t-1.00\t-11.00\r\n100.00\t-2.50\t-12.00\r\n"));
    // A difference mode adds curve 3 as the last column; curve 1 hidden drops its column.
    Options([](TDiagramOptions& o) { o.DiffMode = 1; });
    // The points are entered again after the mode change, so they pass through SetPoint with the
    // difference mode on.
    Fill(20, 20000, kX, kC1, kC2);
    diagram->ShowCurves(false, true);
    const QByteArray text = Saved(";");
    // The last column is curve 1 minus curve 2: -1.00 - (-11.00) = 10.00 and -2.50 - (-12.00) =
    // 9.50. Curve 1 still feeds the difference although its own column is hidden.
    EXPECT_TRUE(text.startsWith("50.00;-11.00;10.00\r\n100.00;-12.00;9.50\r\n")) << text.toStdString();
    // One line end per point, the last row included; the range 20 to 20000 holds all five points.
    EXPECT_EQ(text.count("\r\n"), 5);
}

// After a single pass the held peak equals the measured value, so the first row shows -1.00 twice:
// once for curve 1 and once for curve 3. Curve 2 is hidden and has no column.
TEST_F(OutputTest, PeakHoldAddsCurve3)
{
    Options([](TDiagramOptions& o) { o.PeakK1 = true; });
    Fill(20, 20000, kX, kC1, kC2);
    diagram->ShowCurves(true, false);
    EXPECT_TRUE(Saved(",").startsWith("50.00,-1.00,-1.00\r\n"));
}

// The folder "none" does not exist, so the file cannot be created. The test asks just for a
// non-zero code, since the number depends on the system.
TEST_F(OutputTest, SaveFailureGivesTheSystemCode)
{
    Fill(20, 20000, kX, kC1, kC2);
    EXPECT_NE(SaveAsText(*diagram, dir.filePath("none/v.txt").toStdString(), ","), 0);
}

// ---- printing -----------------------------------------------------------------------------

// The bounding box of the non-white pixels of the first page, rendered at 50 dpi.
QRect PictureOnPage(const QString& pdf, const QString& work)
{
    // pdftoppm adds a page number and .png to this prefix, which is why the result is looked up by
    // the pattern page*.png.
    const QString prefix = QDir(work).filePath("page");
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {"-r", "50", "-png", "-f", "1", "-l", "1", pdf, prefix});
    // A tool that does not start, runs longer than 60 seconds or exits with an error gives a null
    // rectangle, which the position checks then reject.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QRect();
    QImage page;
    for (const QString& name : QDir(work).entryList({"page*.png"}))
        page.load(QDir(work).filePath(name));
    if (page.isNull())
        return QRect();
    // Kept for a person to look at.
    page.save(QStringLiteral(ZV_BINARY_DIR "/diagram_print_page.png"));
    // The box starts inside out, so the first coloured pixel sets all four edges. If right is
    // still -1 at the end, the page was blank.
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c(page.pixel(x, y));
            // Channels from 235 upwards count as white, so faint smoothing at the edges does not
            // widen the box.
            if (c.red() < 235 || c.green() < 235 || c.blue() < 235) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    // A QRect built from two points includes both corners, which matches the last coloured column
    // and row found here.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Where the geometry puts the picture, in pixels of a 50 dpi rendering.
QRect Expected(const PrintPageGeometry& g)
{
    // Converts device pixels to rendering pixels: at 600 dpi x0 = 400 gives 33.3, rounded to 33.
    auto at50 = [&](int v) { return int(std::lround(v * 50.0 / g.dpi)); };
    // The right and bottom edges come from 4 times the bitmap, not from g.width, because the
    // bitmap size is truncated: on A4 portrait at 600 dpi 4 * 1102 = 4408, while the width is
    // 4410. The -1 turns the end into the last covered pixel.
    return QRect(QPoint(at50(g.x0), at50(g.y0)),
                 QPoint(at50(g.x0 + 4 * g.bitmapWidth) - 1, at50(g.y0 + 4 * g.bitmapHeight) - 1));
}

// Allows two pixels at 50 dpi, 1/25 inch, for rounding and smoothing. A null rectangle has right =
// -1 and fails here as well.
void ExpectNear(const QRect& got, const QRect& want)
{
    EXPECT_NEAR(got.left(), want.left(), 2) << "left";
    EXPECT_NEAR(got.top(), want.top(), 2) << "top";
    EXPECT_NEAR(got.right(), want.right(), 2) << "right";
    EXPECT_NEAR(got.bottom(), want.bottom(), 2) << "bottom";
}

// Looks the tool up in the search path, so tests that need a rendered page can be skipped where it
// is not installed.
bool HavePdftoppm()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

// Extends the diagram fixture with a filled diagram, a printer that writes an A4 PDF at 600 dpi,
// and a log sink that collects its lines for checking.
class PrintTest : public OutputTest {
protected:
    void SetUp() override
    {
        // Must run first: Fill needs the diagram and the PDF path needs the folder.
        OutputTest::SetUp();
        Fill(20, 20000, kX, kC1, kC2);
        pdf = dir.filePath("print.pdf");
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setResolution(600);
        log = [this](const std::string& line) { lines.push_back(line); };
    }
    // Returns the rest of the first line that starts with the label; rfind with position 0 tests
    // the beginning of the line alone. The fallback text cannot equal a number, so an absent line
    // fails the comparison visibly.
    std::string Logged(const std::string& label) const
    {
        for (const std::string& l : lines)
            if (l.rfind(label, 0) == 0)
                return l.substr(label.size());
        return "<missing>";
    }

    QString pdf;
    QPrinter printer{QPrinter::HighResolution};
    std::vector<std::string> lines;
    FeatureLogSink log;
};

TEST_F(PrintTest, ThroughThePrintDialogIntoAPdfAtThePlaceOfTheGeometry)
{
    if (!HavePdftoppm())
        GTEST_SKIP() << "pdftoppm is not installed";
    printer.setPageOrientation(QPageLayout::Portrait);
    bool dialogSeen = false;
    // The answer is registered before FilePrint, because that call does not come back until the
    // dialog has been closed.
    WhenShown<QPrintDialog>([&](QPrintDialog* d) {
        dialogSeen = true;
        d->accept();
    });
    // A copy, not a reference, so it keeps the values from before printing for the comparison at
    // the end.
    const DiagramLayout screen = diagram->Layout();
    ASSERT_EQ(FilePrint(*diagram, printer, nullptr, log), PrintResult::Printed);
    EXPECT_TRUE(dialogSeen);
    ASSERT_TRUE(QFile::exists(pdf));

    // The feature log holds the printer block with the page values used.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "");
    const int dpi = printer.resolution();
    // The full paper rectangle including margins; the page width and height in the log refer to
    // this, not to the printable area.
    const QRect page = printer.pageLayout().fullRectPixels(dpi);
    const PrintPageGeometry g = ComputePrintPageGeometry(dpi, page.width(), page.height(), false);
    EXPECT_EQ(Logged("Auflösung DPI: "), std::to_string(dpi));
    EXPECT_EQ(Logged("Seitenbreite : "), std::to_string(page.width()));
    EXPECT_EQ(Logged("Seitenhöhe   : "), std::to_string(page.height()));
    EXPECT_EQ(Logged("Druckreite   : "), std::to_string(g.width));
    EXPECT_EQ(Logged("Druckhöhe    : "), std::to_string(g.height));
    EXPECT_EQ(Logged("Druck x0     : "), std::to_string(g.x0));
    EXPECT_EQ(Logged("Druck y0     : "), std::to_string(g.y0));
    // One empty line and eleven labelled values. Printer name, colours, bits and planes are not
    // compared because they depend on the printer.
    EXPECT_EQ(lines.size(), 12u);

    // The picture covers the upper half of the page from (x0, y0), 4 times the bitmap.
    const QRect got = PictureOnPage(pdf, dir.path());
    ASSERT_TRUE(got.isValid());
    ExpectNear(got, Expected(g));
    EXPECT_NEAR(got.height(), 585 / 2, 3);  // half the height of an A4 page at 50 dpi

    // The screen layout is the window's again.
    EXPECT_EQ(diagram->Layout().PlotRect.Right, screen.PlotRect.Right);
    EXPECT_EQ(diagram->Layout().PlotRect.Bottom, screen.PlotRect.Bottom);
    EXPECT_EQ(diagram->Layout().FontSize, screen.FontSize);
}

TEST_F(PrintTest, LandscapeTakesTheFullWidth)
{
    if (!HavePdftoppm())
        GTEST_SKIP() << "pdftoppm is not installed";
    printer.setPageOrientation(QPageLayout::Landscape);
    PrintPageGeometry g;
    ASSERT_EQ(PrintDiagramOn(*diagram, printer, log, &g), PrintResult::Printed);
    EXPECT_EQ(g.x0, 0);
    // Evaluated from left to right in integers: 600 * 2 / 3 = 400. Writing 2 / 3 first would give
    // 0.
    EXPECT_EQ(g.y0, g.dpi * 2 / 3);
    EXPECT_GT(g.pageWidth, g.pageHeight);
    ExpectNear(PictureOnPage(pdf, dir.path()), Expected(g));
}

TEST_F(PrintTest, CancelledDialogPrintsAndLogsNothing)
{
    WhenShown<QPrintDialog>([](QPrintDialog* d) { d->reject(); });
    EXPECT_EQ(FilePrint(*diagram, printer, nullptr, log), PrintResult::Cancelled);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(lines.empty());
}

TEST_F(PrintTest, FailedPrintLayoutPrintsNothingAndKeepsTheScreenLayout)
{
    diagram->SetXRange(0, 1000);  // no logarithmic axis from 0: the layout fails
    // Copied after the range change, so the comparison below covers the print attempt alone.
    const DiagramLayout screen = diagram->Layout();
    EXPECT_EQ(PrintDiagramOn(*diagram, printer, log), PrintResult::LayoutFailed);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(diagram->Layout().PlotRect.Right, screen.PlotRect.Right);
    EXPECT_EQ(diagram->Layout().FontSize, screen.FontSize);
}

// The trailing slash names an existing folder instead of a file, and the print has to choose the
// file name itself.
TEST_F(PrintTest, AFolderAsOutputGetsTheDefaultFileName)
{
    printer.setOutputFileName(dir.path() + "/");
    ASSERT_EQ(PrintDiagramOn(*diagram, printer, log), PrintResult::Printed);
    EXPECT_TRUE(QFile::exists(dir.filePath("zorvatone.pdf")));
}

TEST_F(PrintTest, AnOutputThatCannotBeOpenedIsAPrinterFailure)
{
    printer.setOutputFileName(dir.filePath("missing/print.pdf"));
    EXPECT_EQ(PrintDiagramOn(*diagram, printer, log), PrintResult::PrinterFailed);
    EXPECT_FALSE(lines.empty());  // the printer block is logged before the job starts
}

// Uses its own printer object without an output file, so the offered name must come from
// FilePrint. On a machine with printers the case cannot occur and the test is skipped.
TEST(PrintWithoutPrinter, TheDialogOffersAPdfFile)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed";
    QTemporaryDir dir;
    TDiagramm diagram(dir.filePath("zvt14a.cfg").toStdString());
    QPrinter printer(QPrinter::HighResolution);
    QString offered;
    WhenShown<QPrintDialog>([&](QPrintDialog* d) {
        offered = d->printer()->outputFileName();
        d->reject();
    });
    EXPECT_EQ(FilePrint(diagram, printer, nullptr, {}), PrintResult::Cancelled);
    // The switch to PDF stays on the caller's printer object even though the dialog was cancelled.
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_TRUE(offered.endsWith("/zorvatone.pdf")) << offered.toStdString();
}

TEST_F(PrintTest, PrinterSetupChoicesApplyToTheNextPrint)
{
    printer.setPageOrientation(QPageLayout::Portrait);
    // Cancelled: nothing changes.
    WhenShown<QDialog>([](QDialog* d) {
        EXPECT_EQ(d->objectName(), "PrintSetupDialog");
        if (auto* l = d->findChild<QRadioButton*>("Landscape"))
            l->setChecked(true);
        d->reject();
    });
    EXPECT_FALSE(FilePrintSetup(printer, nullptr));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);

    WhenShown<QDialog>([](QDialog* d) {
        auto* l = d->findChild<QRadioButton*>("Landscape");
        auto* paper = d->findChild<QComboBox*>("PaperSize");
        ASSERT_TRUE(l && paper);
        l->setChecked(true);
        // Picks the entry by the page size id stored as its data, so the test does not depend on
        // the wording or order of the list.
        paper->setCurrentIndex(paper->findData(int(QPageSize::A5)));
        d->accept();
    });
    EXPECT_TRUE(FilePrintSetup(printer, nullptr));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A5);

    PrintPageGeometry g;
    ASSERT_EQ(PrintDiagramOn(*diagram, printer, log, &g), PrintResult::Printed);
    const QRect a5 = QPageSize(QPageSize::A5).rectPixels(g.dpi);
    // rectPixels describes the upright sheet, so its height is the page width in landscape.
    EXPECT_EQ(g.pageWidth, a5.height());  // landscape A5
    EXPECT_EQ(g.x0, 0);
}

// ---- clipboard ----------------------------------------------------------------------------

TEST_F(OutputTest, ClipboardPictureHasTheCommentTheScreenBitmapLeavesToItsField)
{
    Fill(20, 20000, kX, kC1, kC2);
    diagram->show();
    diagram->Redraw();
    diagram->SetStatusText(QStringLiteral("THD 0.01%"));
    // Emptied first, so a picture left from earlier cannot pass for the copied one.
    QApplication::clipboard()->clear();
    ASSERT_TRUE(CopyDiagramToClipboard(*diagram));
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    const QImage& screen = diagram->ScreenBitmap().image;
    EXPECT_EQ(copied.size(), screen.size());

    // The comment row of the top margin: text pixels (ColText, black) only in the copy.
    const DiagramLayout& l = diagram->Layout();
    // Counts dark pixels in a strip up to 60 pixels wide from the plot's left edge, where the
    // comment text begins.
    auto darkInTopMargin = [&](const QImage& img) {
        int n = 0;
        for (int y = 0; y < l.PlotRect.Top - 3; ++y)  // above the plot's frame
            for (int x = l.PlotRect.Left; x < l.PlotRect.Left + 60 && x < img.width(); ++x)
                n += QColor(img.pixel(x, y)).lightness() < 60;
        return n;
    };
    EXPECT_GT(darkInTopMargin(copied), 0);
    EXPECT_EQ(darkInTopMargin(screen), 0);
}

// ---- save dialog and error box ------------------------------------------------------------

TEST_F(OutputTest, SaveDialogAddsTheSuffixAndAFailureShowsTheBox)
{
    QFileDialog dialog;
    // The Qt dialog is needed because a native one has no widgets that the test could fill in.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setDirectory(dir.path());
    const QString base = dir.filePath("werte");
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        TypeFileName(d, base);
    });
    std::string savedTo;
    // The callback stands for the real writer: it records the name it gets, and its return value
    // becomes the result of SaveValuesAsText.
    EXPECT_EQ(SaveValuesAsText(dialog, [&](const std::string& f) { savedTo = f; return 0; },
                               " could not created", "Error", nullptr),
              0);
    EXPECT_EQ(savedTo, (base + ".txt").toStdString());
    EXPECT_EQ(dialog.defaultSuffix(), "txt");
    EXPECT_EQ(dialog.nameFilters(), QStringList({"Text File (*.txt)"}));

    // A failing save: the box names the file followed by the suffix.
    QString boxText;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        TypeFileName(d, base + ".txt");
        // Registered from inside the file dialog's answer, since the error box appears after that
        // dialog has closed but before SaveValuesAsText returns.
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            boxText = box->text();
            EXPECT_EQ(box->objectName(), "TextFileErrorBox");
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            box->accept();
        });
    });
    EXPECT_EQ(SaveValuesAsText(dialog, [](const std::string&) { return 13; },
                               " could not created", "Error", nullptr),
              13);
    EXPECT_EQ(boxText, base + ".txt could not created");

    // Cancelled: nothing saved.
    WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
    bool called = false;
    // Cancelling gives -1, distinct from 0 for success and from the writer's own code such as 13.
    EXPECT_EQ(SaveValuesAsText(dialog, [&](const std::string&) { called = true; return 0; },
                               "", "", nullptr),
              -1);
    EXPECT_FALSE(called);
}

TEST_F(OutputTest, CommentItemFocusesTheCommentLine)
{
    diagram->show();
    QApplication::processEvents();
    FocusDiagramComment(*diagram);
    QApplication::processEvents();
    ASSERT_NE(diagram->CommentEdit(), nullptr);
    // focusWidget() names the child that holds or would get the focus in this window, so the check
    // also works when the window is not the active one.
    EXPECT_EQ(diagram->focusWidget(), diagram->CommentEdit());
}

}  // namespace

namespace {

// Rows of the picture below the plot (its last aqua row) that hold dark (text) pixels, as bands of
// consecutive rows: first and last row of each.
std::vector<std::pair<int, int>> TextBandsBelowThePlot(const QImage& picture, int& plotBottom)
{
    // One column at a third of the width is enough to find the plot; the last row with exactly the
    // plot colour wins, and -1 means no such row was found.
    const int x0 = picture.width() / 3;
    plotBottom = -1;
    for (int y = 0; y < picture.height(); ++y)
        if (QColor(picture.pixel(x0, y)) == QColor(Qt::cyan))
            plotBottom = y;
    std::vector<std::pair<int, int>> bands;
    bool inBand = false;
    // Skips a few rows so that the plot's frame is not taken for text.
    for (int y = plotBottom + 4; y < picture.height(); ++y) {
        bool dark = false;
        for (int x = 0; x < picture.width() && !dark; ++x)
            dark = QColor(picture.pixel(x, y)).lightness() < 80;
        if (dark && !inBand)
            bands.push_back({y, y});
        if (dark)
            bands.back().second = y;
        // Remembers whether the previous row was dark: dark rows 100 to 107 and 112 give the bands
        // (100, 107) and (112, 112).
        inBand = dark;
    }
    return bands;
}

// The thickness of a curve drawn flat across the plot: dark-red rows in the middle column.
int CurveThickness(const QImage& picture)
{
    // Counts matching rows over the whole column, which equals the line thickness just for a flat
    // red curve; a sloping one would give more.
    int rows = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const QColor c(picture.pixel(picture.width() / 2, y));
        rows += c.red() > 150 && c.green() < 80 && c.blue() < 80;
    }
    return rows;
}

TEST_F(PrintTest, TheStatusLinesLieBelowTheFrequencyLabelsAndCurvesAreNoHairlines)
{
    // A flat red curve across the whole range.
    std::vector<float> x, flat;
    for (int i = 0; i < 200; ++i) {
        // Spaces 200 points evenly on the logarithmic axis, from 20 * 1000^0 = 20 to 20 * 1000^1 =
        // 20000, so the line spans the full plot.
        x.push_back(float(20.0 * std::pow(1000.0, i / 199.0)));
        flat.push_back(-30.0f);
    }
    Fill(20, 20000, x, flat, flat);
    Options([](TDiagramOptions& o) { o.ShowCurve2 = false; });
    diagram->SetXCaption(QStringLiteral("Frequency [Hz]"));
    const QString shortStatus = QStringLiteral("THD+N:  le 1001Hz -59.6dB |  ri  no fundamental wave");
    const QString longStatus = shortStatus + QStringLiteral(" ||  le H2 -60.0 H3 -70.1 H4 -101.3 H5 -90.0 H6 -95.2 H7 -99.1 "
                                                            "H8 -101.0 H9 -102.2 THD -59.6 dB 0.1051 % noise -85.3 dB |  ri no fundamental wave");
    for (const int dpi : {300, 600, 1200})
        for (const bool landscape : {false, true}) {
            SCOPED_TRACE(testing::Message() << dpi << (landscape ? " landscape" : " portrait"));
            QRect page = QPageSize(QPageSize::A4).rectPixels(dpi);
            if (landscape)
                page = page.transposed();
            const PrintPageGeometry g = ComputePrintPageGeometry(dpi, page.width(), page.height(), landscape);
            for (const QString& status : {shortStatus, longStatus}) {
                diagram->SetStatusText(status);
                // Renders directly at the bitmap size of the geometry, for example 1102 x 877 with
                // text size 16 for A4 portrait at 600 dpi; no printer is involved.
                const QImage picture = diagram->RenderToImage(QSize(g.bitmapWidth, g.bitmapHeight), g.fontSize, true, 1.0);
                ASSERT_FALSE(picture.isNull());
                int plotBottom = -1;
                const auto bands = TextBandsBelowThePlot(picture, plotBottom);
                // Labels, caption and at least one status line, each its own band, the last one
                // inside the picture.
                if ((dpi == 600 && landscape && status == longStatus) || bands.size() < 3)
                    picture.save(QStringLiteral(ZV_BINARY_DIR "/pictures/print_picture_long_status.png"));
                // The short status needs three bands: labels, caption and one status line. The
                // long one needs a fourth, so it has to wrap instead of running off the side.
                ASSERT_GE(bands.size(), status == shortStatus ? 3u : 4u) << plotBottom;
                // The last text row must stay above the bottom pixel row, a sign that the text is
                // not cut off there.
                EXPECT_LT(bands.back().second, picture.height() - 1);
                // The print is drawn 4 times enlarged: a curve of one bitmap pixel would be a
                // hairline at 600 dpi and above.
                const int thickness = CurveThickness(picture);
                // Size 16 at 600 dpi asks for 2 bitmap pixels, 8 on paper after enlarging; size 32
                // at 1200 dpi asks for 4. At 300 dpi the size is 8, and one pixel is enough.
                if (g.fontSize > 8)
                    EXPECT_GE(thickness, g.fontSize / 8);
                EXPECT_GE(thickness, 1);
            }
        }
}

}  // namespace
