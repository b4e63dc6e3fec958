// The report of a full run on the virtual card as a reader sees it: every inline picture is an
// SVG document a renderer draws (the diagram's cyan plot area shows in it), and the whole page
// rendered with its pictures is saved under the build directory for a person to look at.
#include "device_test/device_test_report.h"
#include "device_test/device_test_run.h"

#include "../audio/audio_fixture.h"

#include "platform/wave_driver.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QUrl>

namespace {

class ReportPicture : public AudioLayerTest {
protected:
    std::vector<std::pair<std::string, std::string>> CardSettings() override
    {
        // The card's documented defaults, with a crosstalk from left into right.
        return {{"NoiseFloor", "-100"}, {"Hum", "-96"}, {"Crosstalk", "-90"}};
    }
};

// The report's page with its pictures in place, at the width a browser window might have.
QImage RenderPage(const QString& html, int& pictures, int& cyanPictures)
{
    QTextDocument doc;
    QString page = html;
    static const QRegularExpression svg(QStringLiteral("<svg.*?</svg>"), QRegularExpression::DotMatchesEverythingOption);
    pictures = cyanPictures = 0;
    for (auto m = svg.match(page); m.hasMatch(); m = svg.match(page)) {
        QSvgRenderer renderer(m.captured(0).toUtf8());
        QImage image(640, 360, QImage::Format_RGB32);
        image.fill(Qt::white);
        if (renderer.isValid()) {
            QPainter p(&image);
            renderer.render(&p);
            ++pictures;
            // The plot area's background (the diagram's default cyan) in the middle of the picture.
            if (image.pixelColor(320, 180) == QColor(0, 255, 255) || image.pixelColor(330, 170) == QColor(0, 255, 255))
                ++cyanPictures;
        }
        const QString name = QStringLiteral("picture%1").arg(pictures);
        doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
        page.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("<img src=\"%1\">").arg(name));
    }
    doc.setHtml(page);
    doc.setTextWidth(900);
    QImage out(doc.size().toSize(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    doc.drawContents(&p);
    return out;
}

}  // namespace

TEST_F(ReportPicture, EveryCurveIsAnSvgARendererDrawsAndThePageIsSaved)
{
    SetRates(48000, 48000);
    SetBits(24, 24);
    SoundSystemTestIo io(20);
    LogSweepResponse sweep;
    DeviceTest test(io, sweep, DeviceTestOptions{});
    QString error;
    ASSERT_TRUE(test.Run({}, {}, error)) << error.toStdString();
    DeviceTestReportInfo info;
    info.inputDevice = QStringLiteral("Zorvatone virtual loopback In");
    info.outputDevice = QStringLiteral("Zorvatone virtual loopback Out");
    info.rate = 48000;
    info.bits = 24;
    info.date = QStringLiteral("2026-12-31T00:00:00Z");
    info.version = QStringLiteral(ZV_VERSION);
    info.fullScaleMv = 497.0;
    info.language = 'E';
    info.configFile = config_;
    const QString html = DeviceTestReportHtml(test.Figures(), info, nullptr);
    int pictures = 0, cyan = 0;
    const QImage page = RenderPage(html, pictures, cyan);
    EXPECT_EQ(pictures, 3);
    EXPECT_EQ(cyan, 3);
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.height(), 3 * 360);
    EXPECT_TRUE(page.save(QStringLiteral(ZV_BINARY_DIR "/device-test-report.png")));
}
