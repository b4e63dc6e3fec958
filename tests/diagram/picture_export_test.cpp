// The picture export of a diagram window with two curves and of a stand-in oscilloscope: PNG and
// SVG opened by real viewers (ImageMagick's identify, rsvg-convert), their size and curves against
// the window's own picture, the PNG at a screen pixel ratio of 2, chosen sizes, the format by
// suffix, failures that name the file and leave nothing behind, and the save dialog.
#include "diagram/picture_export.h"

#include "diagram/diagram_window.h"
#include "diagram/picture_export_dialog.h"
#include "scope/scope_display.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// stdout of a viewer's command, empty when it could not run or failed.
QString Run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// "width height" as ImageMagick reads the file.
QString Identify(const QString& file)
{
    return Run(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"), file});
}

// The SVG rasterised by librsvg at its own size, as a viewer shows it.
QImage Rasterise(const QString& svg, const QString& png)
{
    if (Run(QStringLiteral("rsvg-convert"), {QStringLiteral("-o"), png, svg}).isNull() && !QFileInfo::exists(png))
        return QImage();
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Rows of column x whose pixel has (about) the colour.
std::vector<int> RowsOf(const QImage& image, int x, QRgb colour, int tolerance)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (Near(image.pixel(x, y), colour, tolerance))
            rows.push_back(y);
    return rows;
}

// Every row of a within reach rows of one of b (both non-empty).
::testing::AssertionResult RowsMatch(const std::vector<int>& a, const std::vector<int>& b, int reach)
{
    if (a.empty() || b.empty())
        return ::testing::AssertionFailure() << "no curve pixels: " << a.size() << " / " << b.size();
    for (int y : a) {
        bool found = false;
        for (int z : b)
            found = found || std::abs(y - z) <= reach;
        if (!found)
            return ::testing::AssertionFailure() << "row " << y << " has no partner";
    }
    return ::testing::AssertionSuccess();
}

class PictureExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        diagram = std::make_unique<TDiagramm>(dir.filePath("zvt14a.cfg").toStdString());
        diagram->resize(640, 400);
        // A spectrum-like pair of curves on the logarithmic axis: slow waves, so that each
        // column holds a few curve pixels only.
        const int n = 2000;
        diagram->ResetRanges();
        diagram->SetLeftCaption(QStringLiteral("Level [dB FS]"));
        diagram->SetXCaption(QStringLiteral("Frequency [Hz]"));
        float yMax = 0.0f, yMin = -100.0f;
        ASSERT_FALSE(diagram->InitDiagram(QStringLiteral("Messung A"), n - 1, yMax, yMin, 20000, 20));
        for (int i = 0; i < n; ++i) {
            const double f = 20.0 * std::pow(1000.0, double(i) / (n - 1));
            const float v[2] = {float(-50.0 + 25.0 * std::sin(std::log(f) * 2.0)),
                                float(-70.0 + 10.0 * std::cos(std::log(f) * 3.0))};
            ASSERT_EQ(diagram->SetPoint(v, 2, float(f), i), 0);
        }
        diagram->ShowCurves(true, true);
        diagram->ShowAxes(true, false);
        diagram->SetStatusText(QStringLiteral("THD+N: 1000Hz -60.0dB"));
    }

    QString File(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The window's own picture as the clipboard gets it.
    QImage WindowPicture() { return diagram->OutputPicture().convertToFormat(QImage::Format_RGB32); }

    QTemporaryDir dir;
    std::unique_ptr<TDiagramm> diagram;
};

TEST(PictureFormat, TheSuffixNamesTheFormat)
{
    struct Case {
        const char* file;
        bool known;
        PictureFormat format;
    } cases[] = {
        {"a.png", true, PictureFormat::Png}, {"/x/B.SVG", true, PictureFormat::Svg},
        {"c.Png", true, PictureFormat::Png}, {"d.jpg", false, PictureFormat::Png},
        {"png", false, PictureFormat::Png},  {"e.svg.txt", false, PictureFormat::Png},
        {"", false, PictureFormat::Png},
    };
    for (const Case& c : cases) {
        PictureFormat f = PictureFormat::Png;
        EXPECT_EQ(PictureFormatOfFile(QString::fromLatin1(c.file), &f), c.known) << c.file;
        if (c.known)
            EXPECT_EQ(f, c.format) << c.file;
    }
    EXPECT_TRUE(PictureFormatOfFile(QStringLiteral("f.svg"), nullptr));
}

TEST_F(PictureExport, PngIsTheWindowsPictureAtTheScreensPixelRatio)
{
    // Run a second time by itself at a screen pixel ratio of 2 (the offscreen platform scales by
    // QT_SCALE_FACTOR), where the file has twice the pixels in each direction.
    const qreal ratio = diagram->devicePixelRatioF();
    if (ratio == 1.0) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=PictureExport.PngIsTheWindowsPictureAtTheScreensPixelRatio")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("ratio 2: 1280 800"))) << out.toStdString();
    }

    const QString png = File("diagram.png");
    QString error;
    ASSERT_TRUE(ExportDiagramPicture(*diagram, png, PictureFormat::Png, QSize(), &error)) << error.toStdString();
    const QSize pixels = QSize(640, 400) * ratio;
    EXPECT_EQ(Identify(png), QStringLiteral("%1 %2").arg(pixels.width()).arg(pixels.height()));
    std::printf("ratio %g: %s\n", ratio, Identify(png).toUtf8().constData());
    const QImage written = QImage(png).convertToFormat(QImage::Format_RGB32);
    const QImage own = diagram->RenderToImage(QSize(640, 400), DiagramFontSize, true, ratio).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(written.size(), own.size());
    // Pixel for pixel what the window draws for its outputs at its ratio: the clipboard's picture.
    EXPECT_TRUE(written == own);
    EXPECT_TRUE(written == WindowPicture());
    // At ratio 2 the curves lie where a picture of ratio 1 has them, at twice the coordinates
    // (two rows thick).
    if (ratio == 2.0) {
        const QImage single =
            diagram->RenderToImage(QSize(640, 400), DiagramFontSize, true, 1.0).convertToFormat(QImage::Format_RGB32);
        const QRgb line1 = ColorFromRef(diagram->Options().ColLine1).rgb();
        const DiagramRect& p = diagram->Layout().PlotRect;
        for (int x : {p.Left + 40, (p.Left + p.Right) / 2, p.Right - 40}) {
            std::vector<int> doubled;
            for (int y : RowsOf(single, x, line1, 0))
                doubled.push_back(2 * y);
            EXPECT_TRUE(RowsMatch(doubled, RowsOf(written, 2 * x, line1, 0), 2)) << x;
        }
    }
}

TEST_F(PictureExport, SvgCarriesGridScalesCaptionsAndCurvesAsVectors)
{
    const QString svg = File("diagram.svg");
    QString error;
    ASSERT_TRUE(ExportDiagramPicture(*diagram, svg, PictureFormat::Svg, QSize(), &error)) << error.toStdString();
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Drawn, not pasted: no embedded bitmap; the texts are text.
    EXPECT_FALSE(text.contains(QStringLiteral("<image")));
    EXPECT_TRUE(text.contains(QStringLiteral("<polyline")) || text.contains(QStringLiteral("<path")));
    for (const char* words :
         {"Messung A", "THD+N: 1000Hz -60.0dB", "Zorvatone", "Level [dB FS]", "Frequency [Hz]", "1k", "10k", "-50"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(words))) << words;

    const QImage raster = Rasterise(svg, File("diagram_svg.png"));
    ASSERT_FALSE(raster.isNull()) << "rsvg-convert could not open the file";
    EXPECT_EQ(Identify(svg), QStringLiteral("640 400"));
    const QImage own = WindowPicture();
    ASSERT_EQ(raster.size(), own.size());
    raster.save(QStringLiteral(ZV_BINARY_DIR "/picture_export_svg.png"));  // for a person to look at
    own.save(QStringLiteral(ZV_BINARY_DIR "/picture_export_window.png"));

    // The curves: at a few columns the rows of each curve's colour, within two pixels (the
    // viewer smooths a one-pixel line over two rows).
    const DiagramRect& p = diagram->Layout().PlotRect;
    for (ColorRef colour : {diagram->Options().ColLine1, diagram->Options().ColLine2}) {
        const QRgb rgb = ColorFromRef(colour).rgb();
        for (int x : {p.Left + 30, p.Left + 150, (p.Left + p.Right) / 2, p.Right - 60}) {
            SCOPED_TRACE(::testing::Message() << "column " << x << " colour " << colour);
            const std::vector<int> mine = RowsOf(own, x, rgb, 0);
            const std::vector<int> viewed = RowsOf(raster, x, rgb, 100);
            EXPECT_TRUE(RowsMatch(mine, viewed, 2));
            EXPECT_TRUE(RowsMatch(viewed, mine, 2));
        }
    }
    // The grid: the x labels' lines run down the plot in the grid's colour.
    const QRgb grid = ColorFromRef(diagram->Options().ColGrid).rgb();
    const int row = p.Top + 5;
    ASSERT_FALSE(diagram->XAxisLabels().empty());
    for (const DiagramLabel& label : diagram->XAxisLabels()) {
        bool found = false;
        for (int dx = -1; dx <= 1; ++dx)
            found = found || Near(raster.pixel(label.x + dx, row), grid, 100);
        EXPECT_TRUE(found) << label.text.toStdString() << " at " << label.x;
    }
}

TEST_F(PictureExport, ChosenSizeIsLaidOutAnew)
{
    struct Case {
        const char* file;
        PictureFormat format;
        QSize size;
    } cases[] = {
        {"big.png", PictureFormat::Png, QSize(1000, 700)},
        {"small.png", PictureFormat::Png, QSize(320, 200)},
        {"big.svg", PictureFormat::Svg, QSize(1000, 700)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QString error;
        ASSERT_TRUE(ExportDiagramPicture(*diagram, File(c.file), c.format, c.size, &error)) << error.toStdString();
        EXPECT_EQ(Identify(File(c.file)), QStringLiteral("%1 %2").arg(c.size.width()).arg(c.size.height()));
    }
    // The window keeps its own layout.
    EXPECT_EQ(diagram->Layout().Width, 640);
    EXPECT_EQ(WindowPicture().size(), QSize(640, 400));
}

TEST_F(PictureExport, FailuresNameTheFileAndLeaveNothingBehind)
{
    // An old file of that name stays as it was when a new picture cannot be made or written.
    const QString kept = File("kept.png");
    {
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old picture");
    }
    QFile plain(File("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        QString file;
        PictureFormat format;
        QSize size;
        const char* reason;  // part of the message after the path
    } cases[] = {
        {File("missing/a.png"), PictureFormat::Png, QSize(), ""},
        {File("plain/a.svg"), PictureFormat::Svg, QSize(), ""},  // a file where a folder should be
        {dir.path(), PictureFormat::Png, QSize(), ""},          // a folder where the file should be
        {kept, PictureFormat::Png, QSize(20000, 100), "20000 x 100"},
        {kept, PictureFormat::Svg, QSize(20, 20), "cannot be drawn"},  // too small for a plot
        {kept, PictureFormat::Png, QSize(20, 20), "cannot be drawn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QString error;
        EXPECT_FALSE(ExportDiagramPicture(*diagram, c.file, c.format, c.size, &error));
        EXPECT_TRUE(error.startsWith(QDir::toNativeSeparators(QFileInfo(c.file).absoluteFilePath()) + QStringLiteral(": ")))
            << error.toStdString();
        EXPECT_GT(error.size(), QFileInfo(c.file).absoluteFilePath().size() + 3) << "a reason";
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();
        EXPECT_FALSE(ExportDiagramPicture(*diagram, c.file, c.format, c.size));  // without a text
    }
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old picture"));
    // No temporary file is left in the folder.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        EXPECT_TRUE(name == QStringLiteral("kept.png") || name == QStringLiteral("plain") ||
                    name == QStringLiteral("zvt14a.cfg"))
            << name.toStdString();
}

// The oscilloscope as the export sees it: a green trace over a grid on black.
class FakeScope : public ScopeDisplay {
public:
    int InitScope(const std::string&, int, float, float) override { return 0; }
    int SetScopePoint(int, bool, float, float, float, float, float, float, float) override { return 0; }
    void RepaintScope() override {}
    void ShowScope() override {}
    void HideScope() override {}
    QRect ScopeFrameGeometry() const override { return QRect(0, 0, 300, 200); }
    void PlaceScope(int, int, int, int) override {}
    int SaveScopeText(const std::string&, const std::string&) override { return 0; }
    QSize PictureSize() const override { return QSize(300, 200); }
    void PaintPicture(QPainter& painter, QSize size) override
    {
        sizes.push_back(size);
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::black);
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        for (int k = 1; k < 10; ++k)
            painter.drawLine(k * size.width() / 10, 0, k * size.width() / 10, size.height());
        painter.setPen(QPen(QColor(0x00, 0xFF, 0x00), 1));
        std::vector<QPointF> trace;
        for (int x = 0; x < size.width(); ++x)
            trace.emplace_back(x, size.height() / 2.0 - size.height() / 3.0 * std::sin(x * 6.283 / size.width()));
        painter.drawPolyline(trace.data(), int(trace.size()));
    }
    std::vector<QSize> sizes;
};

TEST_F(PictureExport, OscilloscopeThroughItsDisplay)
{
    FakeScope scope;
    QString error;
    const QString png = File("scope.png"), svg = File("scope.svg"), chosen = File("scope_big.png");
    ASSERT_TRUE(ExportScopePicture(scope, png, PictureFormat::Png, QSize(), &error)) << error.toStdString();
    ASSERT_TRUE(ExportScopePicture(scope, svg, PictureFormat::Svg, QSize(), &error)) << error.toStdString();
    ASSERT_TRUE(ExportScopePicture(scope, chosen, PictureFormat::Png, QSize(600, 450), &error)) << error.toStdString();
    EXPECT_EQ(scope.sizes, (std::vector<QSize>{QSize(300, 200), QSize(300, 200), QSize(600, 450)}));
    EXPECT_EQ(Identify(png), QStringLiteral("300 200"));
    EXPECT_EQ(Identify(chosen), QStringLiteral("600 450"));

    // The display's own picture, and the two files as viewers show them.
    QImage own(300, 200, QImage::Format_RGB32);
    {
        QPainter painter(&own);
        scope.PaintPicture(painter, QSize(300, 200));
    }
    EXPECT_TRUE(QImage(png).convertToFormat(QImage::Format_RGB32) == own);
    const QImage raster = Rasterise(svg, File("scope_svg.png"));
    ASSERT_EQ(raster.size(), QSize(300, 200));
    for (int x : {20, 75, 150, 260}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(RowsMatch(RowsOf(own, x, qRgb(0, 255, 0), 0), RowsOf(raster, x, qRgb(0, 255, 0), 120), 2));
    }
    EXPECT_FALSE(ExportScopePicture(scope, File("missing/scope.png"), PictureFormat::Png, QSize(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing"))) << error.toStdString();
}

// ---- the save dialog --------------------------------------------------------------------------

TEST(PictureExportDialog, FiltersSuffixAndTheSizeRowInBothLanguages)
{
    TPictureExportDialog d;
    d.SetWindowSize(QSize(640, 400), 2.0);
    auto* window = d.findChild<QRadioButton*>(QStringLiteral("WindowSize1"));
    auto* chosen = d.findChild<QRadioButton*>(QStringLiteral("ChosenSize1"));
    auto* width = d.findChild<QSpinBox*>(QStringLiteral("PictureWidth"));
    auto* height = d.findChild<QSpinBox*>(QStringLiteral("PictureHeight"));
    ASSERT_TRUE(window && chosen && width && height);
    struct Case {
        char letter;
        const char* title;
        const char* windowText;
    } cases[] = {{'E', "Export picture", "window (1280 \u00D7 800)"}, {'D', "Bild exportieren", "Fenster (1280 \u00D7 800)"}};
    for (const Case& c : cases) {
        d.SetLanguage(c.letter);
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(window->text(), QString::fromUtf8(c.windowText));
    }
    EXPECT_EQ(d.nameFilters(), QStringList({QStringLiteral("PNG (*.png)"), QStringLiteral("SVG (*.svg)")}));
    EXPECT_EQ(d.defaultSuffix(), QStringLiteral("png"));
    EXPECT_TRUE(window->isChecked());
    EXPECT_FALSE(width->isEnabled());
    EXPECT_EQ(width->value(), 1280);
    EXPECT_EQ(height->value(), 800);

    struct Choice {
        const char* filter;
        const char* typed;
        bool chooseSize;
        const char* file;  // the name the export gets
        PictureFormat format;
        QSize size;
    } choices[] = {
        {"PNG (*.png)", "a", false, "a.png", PictureFormat::Png, QSize()},
        {"PNG (*.png)", "b", true, "b.png", PictureFormat::Png, QSize(1000, 500)},
        {"SVG (*.svg)", "c", true, "c.svg", PictureFormat::Svg, QSize()},  // an SVG has the window's size
        {"PNG (*.png)", "d.svg", false, "d.svg", PictureFormat::Svg, QSize()},  // the typed suffix wins
        {"SVG (*.svg)", "e.jpeg", false, "e.jpeg.svg", PictureFormat::Svg, QSize()},
    };
    QTemporaryDir dir;
    d.setDirectory(dir.path());
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.typed);
        QTimer::singleShot(0, [&d, &c, chosen, window, width, height] {
            d.selectNameFilter(QString::fromLatin1(c.filter));
            emit d.filterSelected(QString::fromLatin1(c.filter));
            (c.chooseSize ? chosen : window)->setChecked(true);
            EXPECT_EQ(width->isEnabled(), c.chooseSize && QLatin1String(c.filter) == QLatin1String("PNG (*.png)"));
            width->setValue(1000);
            height->setValue(500);
            auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(QString::fromLatin1(c.typed));
            QMetaObject::invokeMethod(&d, "accept");
        });
        ASSERT_EQ(d.exec(), QDialog::Accepted);
        EXPECT_EQ(QFileInfo(d.ChosenFile()).fileName(), QString::fromLatin1(c.file));
        EXPECT_EQ(d.ChosenFormat(), c.format);
        EXPECT_EQ(d.ChosenSize(), c.size);
    }
}

}  // namespace
