// The oscilloscope window: where points land on the picture (grid, clamping above and below the
// plot), the mouse readouts, the "Illum." button, the text export byte for byte, the trace
// storage's faults, its registration as the display and its frame geometry.
#include "scope/scope_text.h"
#include "scope/scope_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

QRgb Rgb(ScopeColorRef c)
{
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QString ReadAll(const std::string& file)
{
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromLatin1(f.readAll());
}

// A window whose plot is 500 pixels wide and 400 high (50 pixels per division), traces over
// 10 ms (1 ms per division).
class ScopeWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<TOszidia> w = std::make_unique<TOszidia>();

    void SetUp() override { w->resize(500, kScopeBandHeight + 400); }

    // Every point of both traces at the given values, x spread over the trace.
    void Fill(int points, float value1, float value2, float voltsDiv1 = 0.1f,
              float voltsDiv2 = 0.1f, bool triggerOnCh1 = true)
    {
        ASSERT_EQ(w->InitScope(std::string(), points, 0.0f, 0.01f), 0);
        for (int i = 0; i < points; ++i)
            ASSERT_EQ(w->SetScopePoint(i, triggerOnCh1, value1, value2, 0.01f * i / (points - 1),
                                       voltsDiv1, voltsDiv2, 0.0f, 0.0f),
                      0);
    }

    // The picture at the window's size on an image 20 pixels taller, so that what is drawn
    // just below the plot can be seen.
    QImage Picture()
    {
        const QSize size = w->PictureSize();
        QImage image(size.width(), size.height() + 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        w->PaintPicture(p, size);
        return image;
    }
};

TEST_F(ScopeWindowTest, PointsLandOnTheGridOrJustOutsideThePlot)
{
    EXPECT_EQ(w->ScopeYMin(), 0.0f);
    EXPECT_EQ(w->ScopeYMax(), 8.0f);
    EXPECT_DOUBLE_EQ(w->ScopeYScale(), 50.0);
    // Plot top 30, bottom 430; a y above the plot is drawn 3 rows above it, one below 3 below.
    const struct {
        float value;
        int row;
    } cases[] = {
        {4.0f, 230},   // the middle grid line
        {8.0f, 30},    // the top line
        {8.005f, 30},  // 400.25 pixels up: still on the top line
        {8.02f, 27},   // one row above: clamped
        {9.0f, 27},
        {0.0f, 430},   // the bottom edge itself
        {-1.0f, 433},
        {-50.0f, 433},
        {2.0f, 330},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Trace 2 lies far from trace 1 so each row shows one colour.
        const float other = c.value > 4.0f || c.value < 0.5f ? 6.0f : 1.0f;
        Fill(64, c.value, other);
        EXPECT_NEAR(w->ScopeXScale(), 50000.0, 0.01);
        const QImage image = Picture();
        EXPECT_EQ(image.pixel(250, c.row), Rgb(kScopeTrace1Colour));
        EXPECT_NE(image.pixel(250, c.row - 1), Rgb(kScopeTrace1Colour));
        EXPECT_NE(image.pixel(250, c.row + 1), Rgb(kScopeTrace1Colour));
        const int otherRow = 430 - int(other * 50);
        EXPECT_EQ(image.pixel(250, otherRow), Rgb(kScopeTrace2Colour));
    }
}

TEST_F(ScopeWindowTest, GridBandAndBackgroundColours)
{
    Fill(64, 4.5f, 6.5f);  // between the grid lines
    const QImage image = Picture();
    for (int i = 0; i <= 9; ++i)
        EXPECT_EQ(image.pixel(50 * i, 100), Rgb(kScopeGridColour)) << "vertical line " << i;
    for (int i = 0; i <= 7; ++i)
        EXPECT_EQ(image.pixel(25, 30 + 50 * i), Rgb(kScopeGridColour)) << "horizontal line " << i;
    EXPECT_EQ(image.pixel(25, 55), Rgb(kScopeBackground));
    EXPECT_EQ(image.pixel(250, 10), Rgb(kScopeBandColour));
    EXPECT_EQ(image.pixel(499, 5), Rgb(kScopeBandColour));
}

TEST_F(ScopeWindowTest, FewerThanTwoPointsDrawNeitherGridNorTraces)
{
    ASSERT_EQ(w->InitScope(std::string(), 1, 0.0f, 0.01f), 0);
    const QImage image = Picture();
    EXPECT_EQ(image.pixel(50, 100), Rgb(kScopeBackground));
    EXPECT_EQ(image.pixel(0, 230), Rgb(kScopeBackground));
}

TEST_F(ScopeWindowTest, PictureAtAnotherSizeIsScaledToIt)
{
    Fill(64, 4.0f, 6.0f);
    QImage image(250, 230, QImage::Format_RGB32);
    QPainter p(&image);
    w->PaintPicture(p, image.size());
    p.end();
    // Plot 200 high: 25 pixels per division.
    EXPECT_EQ(image.pixel(125, 230 - 100), Rgb(kScopeTrace1Colour));
    EXPECT_EQ(image.pixel(125, 230 - 150), Rgb(kScopeTrace2Colour));
    EXPECT_EQ(image.pixel(25, 40), Rgb(kScopeGridColour));
}

TEST_F(ScopeWindowTest, XyModeTracesRunFromTheLeftEdgeByChannelTwo)
{
    // x = 1 - channel 2 over a range of 0 .. -10: a point lies (channel 2 - 1) divisions right
    // of the left edge.
    ASSERT_EQ(w->InitScope(std::string(), 2, 0.0f, -10.0f), 0);
    w->SetScopePoint(0, true, 2.0f, 0.0f, 1.0f - 3.0f, 0.1f, 0.1f, 0.0f, 0.0f);
    w->SetScopePoint(1, true, 2.0f, 0.0f, 1.0f - 7.0f, 0.1f, 0.1f, 0.0f, 0.0f);
    const QImage image = Picture();
    EXPECT_EQ(image.pixel(100, 330), Rgb(kScopeTrace1Colour));
    EXPECT_EQ(image.pixel(300, 330), Rgb(kScopeTrace1Colour));
    EXPECT_NE(image.pixel(99, 330), Rgb(kScopeTrace1Colour));
    EXPECT_NE(image.pixel(301, 330), Rgb(kScopeTrace1Colour));
}

TEST_F(ScopeWindowTest, NonFiniteValuesAreDrawnAtTheClampRows)
{
    ASSERT_EQ(w->InitScope(std::string(), 3, 0.0f, 0.01f), 0);
    const float inf = std::numeric_limits<float>::infinity();
    w->SetScopePoint(0, true, std::nanf(""), inf, 0.0f, 0.1f, 0.1f, 0.0f, 0.0f);
    w->SetScopePoint(1, true, -inf, inf, 1e30f, 0.1f, 0.1f, 0.0f, 0.0f);
    w->SetScopePoint(2, true, std::nanf(""), inf, std::nanf(""), 0.1f, 0.1f, 0.0f, 0.0f);
    const QImage image = Picture();
    EXPECT_EQ(image.pixel(250, 433), Rgb(kScopeTrace1Colour));
    EXPECT_EQ(image.pixel(250, 27), Rgb(kScopeTrace2Colour));
}

TEST_F(ScopeWindowTest, MouseDragsReadTimeFrequencyAndVoltage)
{
    auto* label1 = w->findChild<QLabel*>(QStringLiteral("Label1"));
    auto* label2 = w->findChild<QLabel*>(QStringLiteral("Label2"));
    ASSERT_NE(label1, nullptr);
    ASSERT_NE(label2, nullptr);
    EXPECT_EQ(label1->text(), QStringLiteral("      Time / Frequ.      "));
    EXPECT_EQ(label2->text(), QStringLiteral("      Volt      "));
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));

    // 100 pixels of a 500-pixel plot over 10 ms.
    Fill(512, 4.0f, 4.0f);
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(110, 200));
    QTest::mouseMove(w.get(), QPoint(210, 200));
    EXPECT_EQ(label1->text(), QStringLiteral("2.000ms / 0.500kHz"));
    EXPECT_EQ(w->ScopeCursorX1(), 110);
    EXPECT_EQ(w->ScopeCursorX2(), 210);
    QImage image = Picture();
    EXPECT_EQ(image.pixel(110, 300), Rgb(kScopeCursorColour));
    EXPECT_EQ(image.pixel(210, 300), Rgb(kScopeCursorColour));
    QTest::mouseMove(w.get(), QPoint(60, 200));
    EXPECT_EQ(label1->text(), QStringLiteral("1.000ms / 1.000kHz"));
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(60, 200));
    EXPECT_EQ(label1->text(), QStringLiteral("Time / Frequ."));
    EXPECT_EQ(w->ScopeCursorX1(), -1);
    EXPECT_EQ(w->ScopeCursorX2(), -1);
    image = Picture();
    EXPECT_EQ(image.pixel(110, 300), Rgb(kScopeBackground));
    EXPECT_EQ(image.pixel(60, 300), Rgb(kScopeBackground));

    // 50 pixels are one division, read in the volts per division of the trigger channel.
    const struct {
        bool triggerOnCh1;
        const char* reading;
    } cases[] = {{true, "100.000mV"}, {false, "500.000mV"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reading);
        Fill(512, 4.0f, 4.0f, 0.1f, 0.5f, c.triggerOnCh1);
        QTest::mousePress(w.get(), Qt::RightButton, {}, QPoint(310, 105));
        QTest::mouseMove(w.get(), QPoint(310, 155));
        EXPECT_EQ(label2->text(), QString::fromLatin1(c.reading));
        image = Picture();
        EXPECT_EQ(image.pixel(25, 105), Rgb(kScopeCursorColour));
        EXPECT_EQ(image.pixel(25, 155), Rgb(kScopeCursorColour));
        QTest::mouseRelease(w.get(), Qt::RightButton, {}, QPoint(310, 155));
        EXPECT_EQ(label2->text(), QStringLiteral("Volt"));
        EXPECT_EQ(w->ScopeCursorY1(), -1);
        EXPECT_EQ(Picture().pixel(25, 105), Rgb(kScopeBackground));
    }
}

TEST_F(ScopeWindowTest, NoDistanceKeepsTheLastReading)
{
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    Fill(512, 4.0f, 4.0f);
    auto* label1 = w->findChild<QLabel*>(QStringLiteral("Label1"));
    QTest::mousePress(w.get(), Qt::LeftButton, {}, QPoint(100, 200));
    QTest::mouseMove(w.get(), QPoint(150, 200));
    QTest::mouseMove(w.get(), QPoint(100, 200));
    EXPECT_EQ(label1->text(), QStringLiteral("1.000ms / 1.000kHz"));
    QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(100, 200));
}

TEST_F(ScopeWindowTest, IllumTogglesTheBackground)
{
    Fill(64, 4.0f, 4.0f);
    auto* button = w->findChild<QPushButton*>(QStringLiteral("IllumBut"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Illum."));
    EXPECT_EQ(w->Background(), kScopeBackground);
    button->click();
    EXPECT_EQ(w->Background(), kScopeBackgroundLit);
    EXPECT_EQ(Picture().pixel(25, 55), Rgb(kScopeBackgroundLit));
    button->click();
    EXPECT_EQ(w->Background(), kScopeBackground);
    EXPECT_EQ(Picture().pixel(25, 55), Rgb(kScopeBackground));
}

TEST_F(ScopeWindowTest, TheWindowShowsThePictureAtItsPixelRatio)
{
    Fill(64, 4.0f, 9.0f);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QImage shown = w->grab().toImage();
    const qreal dpr = shown.devicePixelRatio();
    EXPECT_EQ(shown.pixel(int(250 * dpr), int(230 * dpr)), Rgb(kScopeTrace1Colour));
    EXPECT_EQ(shown.pixel(int(250 * dpr), int(27 * dpr)), Rgb(kScopeTrace2Colour));
}

// Counts the paint events of the widgets it watches.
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

TEST_F(ScopeWindowTest, ABlockRepaintsThePlotAndTheRowAboveItButNotTheBandsControls)
{
    Fill(64, 4.0f, 4.0f);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QTest::qWait(20);
    PaintCounter band;
    for (QWidget* child : w->findChildren<QWidget*>())
        child->installEventFilter(&band);
    // Trace 2 now lies above the plot: it is drawn on the row 3 pixels over it.
    Fill(64, 4.0f, 9.0f);
    w->RepaintScope();
    QTest::qWait(50);
    EXPECT_EQ(band.paints, 0);
    // What the window system was given, not a fresh rendering of the widget.
    const QImage shown = w->screen()->grabWindow(w->winId()).toImage();
    ASSERT_FALSE(shown.isNull());
    const qreal dpr = shown.devicePixelRatio();
    EXPECT_EQ(shown.pixel(int(250 * dpr), int(27 * dpr)), Rgb(kScopeTrace2Colour));
    EXPECT_EQ(shown.pixel(int(250 * dpr), int(230 * dpr)), Rgb(kScopeTrace1Colour));
}

// ---- text export -----------------------------------------------------------------------------

class ScopeTextTest : public ScopeWindowTest {
protected:
    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath(QStringLiteral("scope.txt")).toStdString();
};

TEST_F(ScopeTextTest, LinesAreTimeAndBothChannelsInMillivolts)
{
    ASSERT_EQ(w->InitScope(std::string(), 3, 0.0f, 0.01f), 0);
    // Channel 1 at 100 mV/div around position 4, channel 2 at 500 mV/div around position 2.
    w->SetScopePoint(0, true, 5.0f, 3.0f, 0.0f, 0.1f, 0.5f, 4.0f, 2.0f);
    w->SetScopePoint(1, true, 3.5f, 2.0f, 0.012345f, 0.1f, 0.5f, 4.0f, 2.0f);
    w->SetScopePoint(2, true, 4.0f, 1.25f, 0.1f, 0.1f, 0.5f, 4.0f, 2.0f);
    const struct {
        const char* separator;
        const char* text;
    } cases[] = {
        {",", "0.000,100.000,500.000\r\n12.345,-50.000,0.000\r\n100.000,0.000,-375.000\r\n"},
        {"\\t", "0.000\t100.000\t500.000\r\n12.345\t-50.000\t0.000\r\n100.000\t0.000\t-375.000\r\n"},
        {"\\n", "0.000\r\n100.000\r\n500.000\r\n12.345\r\n-50.000\r\n0.000\r\n100.000\r\n0.000\r\n"
                "-375.000\r\n"},
        {" ; ", "0.000 ; 100.000 ; 500.000\r\n12.345 ; -50.000 ; 0.000\r\n100.000 ; 0.000 ; -375.000\r\n"},
        {"", "0.000100.000500.000\r\n12.345-50.0000.000\r\n100.0000.000-375.000\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.separator);
        EXPECT_EQ(w->SaveScopeText(file, c.separator), 0);
        EXPECT_EQ(ReadAll(file).toStdString(), c.text);
    }
}

TEST_F(ScopeTextTest, GroundedChannelExportsZeroOnEveryLine)
{
    // Ground draws the channel at its position; its values equal the position.
    ASSERT_EQ(w->InitScope(std::string(), 4, 0.0f, 0.01f), 0);
    for (int i = 0; i < 4; ++i)
        w->SetScopePoint(i, true, 3.37f, 0.5f + i, 0.001f * i, 0.02f, 0.002f, 3.37f, 1.0f);
    EXPECT_EQ(w->SaveScopeText(file, ","), 0);
    EXPECT_EQ(ReadAll(file).toStdString(),
              "0.000,0.000,-1.000\r\n1.000,0.000,1.000\r\n2.000,0.000,3.000\r\n3.000,0.000,5.000\r\n");
}

TEST_F(ScopeTextTest, FailuresComeBackAsCodes)
{
    Fill(4, 4.0f, 4.0f);
    const std::string missingFolder = QDir(dir.path()).filePath(QStringLiteral("no/such.txt")).toStdString();
    EXPECT_NE(w->SaveScopeText(missingFolder, ","), 0);
    EXPECT_NE(w->SaveScopeText(dir.path().toStdString(), ","), 0);  // a folder
    // A trace of no points writes an empty file.
    ASSERT_EQ(w->InitScope(std::string(), 0, 0.0f, 0.01f), 0);
    EXPECT_EQ(w->SaveScopeText(file, ","), 0);
    EXPECT_EQ(ReadAll(file), QString());
}

TEST(ScopeTextFormat, NumbersAreFixedWithThreeDecimalsWhateverTheLocale)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {{12.345, "12.345"}, {-0.0004, "0.000"}, {-0.0006, "-0.001"}, {1e6, "1000000.000"},
                 {std::nan(""), "0.000"}};
    for (const auto& c : cases)
        EXPECT_EQ(ScopeFixed3(c.value), c.text) << c.value;
}

// ---- storage faults, registration, geometry ------------------------------------------------

TEST_F(ScopeWindowTest, StorageFaultsKeepThePreviousTraces)
{
    Fill(8, 4.0f, 6.0f);
    EXPECT_EQ(w->InitScope(std::string(), -1, 0.0f, 1.0f), 1);
    EXPECT_EQ(w->InitScope(std::string(), 1 << 30, 0.0f, 1.0f), 1);
    EXPECT_EQ(w->PointCount(), 8);
    EXPECT_FLOAT_EQ(w->ScopeXMax(), 0.01f);
    // An index at or past the count stores nothing, not even the context.
    EXPECT_EQ(w->SetScopePoint(8, false, 1.0f, 1.0f, 0.0f, 2.0f, 2.0f, 0.0f, 0.0f), 1);
    EXPECT_EQ(w->SetScopePoint(-1, false, 1.0f, 1.0f, 0.0f, 2.0f, 2.0f, 0.0f, 0.0f), 1);
    QTemporaryDir dir;
    const std::string file = QDir(dir.path()).filePath(QStringLiteral("s.txt")).toStdString();
    ASSERT_EQ(w->SaveScopeText(file, ","), 0);
    EXPECT_TRUE(ReadAll(file).startsWith(QStringLiteral("0.000,400.000,600.000\r\n")));
    // A zero x range keeps the previous scale.
    const double scale = w->ScopeXScale();
    ASSERT_EQ(w->InitScope(std::string(), 8, 1.0f, 1.0f), 0);
    EXPECT_DOUBLE_EQ(w->ScopeXScale(), scale);
}

TEST(ScopeWindowRegistration, TheWindowIsTheDisplayWhileItLives)
{
    SetScopeDisplay(nullptr);
    auto w = std::make_unique<TOszidia>();
    EXPECT_EQ(TheScopeDisplay(), static_cast<ScopeDisplay*>(w.get()));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Zorvatone V1.4 Oscilloscope"));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(w->PointCount(), 512);  // made with 512 points over 0 .. 10
    EXPECT_FLOAT_EQ(w->ScopeXMax(), 10.0f);
    w->show();
    EXPECT_FALSE(w->close());  // the user cannot close it
    EXPECT_TRUE(w->isVisible());
    w.reset();
    EXPECT_EQ(TheScopeDisplay(), nullptr);
}

TEST_F(ScopeWindowTest, APlaceOffEveryScreenComesBackOntoTheNearestOne)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        QPoint wanted, placed;
    } cases[] = {
        {area.topLeft() + QPoint(40, 50), area.topLeft() + QPoint(40, 50)},   // on the screen
        {QPoint(area.right() + 5000, area.top() + 60), QPoint(area.right() + 1 - 260, area.top() + 60)},
        {QPoint(area.left() - 5000, area.bottom() + 900), QPoint(area.left(), area.bottom() + 1 - 30)},
        {QPoint(area.left() + 10, area.top() - 40), QPoint(area.left() + 10, area.top())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wanted.x() << "," << c.wanted.y());
        w->PlaceScope(c.wanted.x(), c.wanted.y(), 260, 400);
        EXPECT_EQ(w->ScopeFrameGeometry(), QRect(c.placed, QSize(260, 400)));
    }
}

TEST_F(ScopeWindowTest, PlacedFrameIsReportedAndUserMovesAreTold)
{
    std::vector<QRect> told;
    w->FrameGeometryChanged = [&told](const QRect& r) { told.push_back(r); };
    w->PlaceScope(100, 120, 300, 400);
    EXPECT_EQ(w->ScopeFrameGeometry(), QRect(100, 120, 300, 400));
    EXPECT_TRUE(told.empty());  // placing is not the user's doing
    w->ShowScope();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(w->ScopeFrameGeometry(), QRect(100, 120, 300, 400));
    EXPECT_EQ(w->PictureSize(), w->size());
    // The placed frame is held until it has stayed in place for a moment; the user comes later.
    QTest::qWait(400);
    EXPECT_EQ(w->frameGeometry(), QRect(100, 120, 300, 400));
    told.clear();
    w->move(150, 160);
    w->resize(w->width() + 20, w->height() + 10);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), QRect(150, 160, 320, 410));
    w->HideScope();
    EXPECT_FALSE(w->isVisible());
}

}  // namespace

namespace {

// A person's look at the window: a sine on channel 1 and a cosine on channel 2 (1 kHz at
// 1 ms per division), a time reading under way; saved as build/pictures/oszidia-sine-cosine.png.
TEST(ScopeWindowPicture, SineAndCosineAsTheUserSeesThem)
{
    TOszidia w;
    w.resize(420, 350);
    const int points = 512;
    const float rate = 44100.0f;
    ASSERT_EQ(w.InitScope(std::string(), points, 0.0f, 0.01f), 0);
    for (int k = 0; k < points; ++k) {
        const double t = k / double(rate);
        const double phase = 2.0 * 3.14159265358979 * 1000.0 * t;
        w.SetScopePoint(k, true, float(5.0 + 2.0 * std::sin(phase)), float(2.5 + 1.5 * std::cos(phase)),
                        float(t), 0.1f, 0.2f, 5.0f, 2.5f);
    }
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(84, 200));
    QTest::mouseMove(&w, QPoint(168, 200));
    w.RepaintScope();
    QApplication::processEvents();
    const QImage shown = w.grab().toImage();
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("2.000ms / 0.500kHz"));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(168, 200));
    const qreal dpr = shown.devicePixelRatio();
    int red = 0, blue = 0;
    for (int y = int(kScopeBandHeight * dpr); y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            red += shown.pixel(x, y) == Rgb(kScopeTrace1Colour);
            blue += shown.pixel(x, y) == Rgb(kScopeTrace2Colour);
        }
    // Ten periods across the screen: each trace covers well over the width in pixels.
    EXPECT_GT(red, 420);
    EXPECT_GT(blue, 420);
    QDir().mkpath(QStringLiteral(ZV_BINARY_DIR "/pictures"));
    EXPECT_TRUE(shown.save(QStringLiteral(ZV_BINARY_DIR "/pictures/oszidia-sine-cosine.png")));
}

}  // namespace
