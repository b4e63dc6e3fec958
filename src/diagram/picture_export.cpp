// The picture export: the diagram window or the oscilloscope painted into a PNG image or through
// an SVG generator, and written to its file as a whole or not at all.
#include "diagram/picture_export.h"

#include "diagram/diagram_window.h"
#include "scope/scope_display.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QSvgGenerator>
#include <QWidget>

#include <functional>

namespace {

// A picture larger than this on either side is refused: 16384 × 16384 pixels of 32 bits are a
// gigabyte already.
constexpr int kMaxPictureSide = 16384;
// SVG user units are CSS pixels at 96 per inch. The generator's resolution is the dpi its
// painter sizes fonts by and turns its width and height into millimetres: at 96, as the
// diagram's font metrics are taken (an image's default), the texts and the page size match
// the window's.
constexpr int kSvgResolution = 96;

void SetError(QString* error, const QString& file, const QString& reason)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()), reason);
}

bool UsableSize(QSize size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= kMaxPictureSide &&
           size.height() <= kMaxPictureSide;
}

// Writes bytes to file through a save file: the old file stays until everything is written.
bool WriteWhole(const QString& file, const QByteArray& bytes, QString* error)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        SetError(error, file, out.errorString());
        return false;
    }
    if (out.write(bytes) != bytes.size()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        SetError(error, file, reason);
        return false;
    }
    if (!out.commit()) {
        SetError(error, file, out.errorString());
        return false;
    }
    return true;
}

// The generator gives the page's width and height in millimetres, rounded to four digits, which
// a viewer may turn into one pixel more than the window has (200 px = 52.9167 mm = 200.0001 px).
// The root element gets them in pixels, the SVG's own unit, as the view box has them.
QByteArray WithPixelSize(const QByteArray& svg, QSize size)
{
    const qsizetype root = svg.indexOf("<svg");
    const qsizetype end = root < 0 ? -1 : svg.indexOf('>', root);
    if (end < 0)
        return svg;
    QByteArray head = svg.mid(root, end - root);
    auto replace = [&head](const QByteArray& name, int value) {
        const QByteArray key = name + "=\"";
        for (qsizetype at = head.indexOf(key); at > 0; at = head.indexOf(key, at + 1)) {
            if (!QChar::isSpace(uchar(head[at - 1])))
                continue;  // a longer name ending in it
            const qsizetype from = at + key.size();
            const qsizetype close = head.indexOf('"', from);
            if (close >= 0)
                head.replace(from, close - from, QByteArray::number(value));
            return;
        }
    };
    replace("width", size.width());
    replace("height", size.height());
    return svg.left(root) + head + svg.mid(end);
}

// How a picture is made: as pixels for size at a pixel ratio (null when it cannot be drawn), and
// through a painter on a vector device (false when it cannot be drawn).
struct Painting {
    std::function<QImage(QSize, qreal)> pixels;
    std::function<bool(QPainter&, QSize)> vectors;
};

QString SizeReason(QSize size)
{
    return QStringLiteral("a picture of %1 x %2 pixels cannot be made").arg(size.width()).arg(size.height());
}

bool ExportPicture(const Painting& paint, const QString& file, PictureFormat format, QSize size, qreal ratio,
                   QString* error)
{
    if (!UsableSize(size) || (format == PictureFormat::Png && !UsableSize(size * ratio))) {
        SetError(error, file, SizeReason(format == PictureFormat::Png ? size * ratio : size));
        return false;
    }
    const QString notDrawn = QStringLiteral("the picture cannot be drawn at %1 x %2").arg(size.width()).arg(size.height());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == PictureFormat::Png) {
        QImage image = paint.pixels(size, ratio);
        if (image.isNull()) {
            SetError(error, file, notDrawn);
            return false;
        }
        // The pixel ratio belongs to the screen; the file holds the pixels.
        image.setDevicePixelRatio(1.0);
        if (!image.save(&buffer, "PNG")) {
            SetError(error, file, QStringLiteral("the picture could not be encoded as PNG"));
            return false;
        }
    } else {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setResolution(kSvgResolution);
        svg.setTitle(QStringLiteral("Zorvatone"));
        QPainter painter;
        if (!painter.begin(&svg)) {
            SetError(error, file, QStringLiteral("the SVG generator could not start"));
            return false;
        }
        const bool drawn = paint.vectors(painter, size);
        painter.end();
        if (!drawn) {
            SetError(error, file, notDrawn);
            return false;
        }
        buffer.close();
        bytes = WithPixelSize(bytes, size);
    }
    buffer.close();
    return WriteWhole(file, bytes, error);
}

}  // namespace

qreal ScreenRatioOf(const QWidget* widget)
{
    if (widget)
        return widget->devicePixelRatioF();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 1.0;
}

bool PictureFormatOfFile(const QString& file, PictureFormat* format)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    PictureFormat f;
    if (suffix == QLatin1String("png"))
        f = PictureFormat::Png;
    else if (suffix == QLatin1String("svg"))
        f = PictureFormat::Svg;
    else
        return false;
    if (format)
        *format = f;
    return true;
}

bool ExportDiagramPicture(TDiagramm& diagram, const QString& file, PictureFormat format, QSize size,
                          QString* error)
{
    // The window's own size is drawn at its screen's pixel ratio, as the screen shows it; a
    // chosen size is that many pixels.
    const bool ownSize = size.isEmpty();
    const QSize drawn = ownSize ? diagram.size() : size;
    const qreal ratio = ownSize ? ScreenRatioOf(&diagram) : 1.0;
    // As the clipboard gets it: with the comment and status texts, without the cursor. The
    // pixels come from the bitmap path with its pixel-exact curves, as on the screen.
    Painting paint;
    paint.pixels = [&diagram](QSize at, qreal r) { return diagram.RenderToImage(at, DiagramFontSize, true, r); };
    paint.vectors = [&diagram](QPainter& painter, QSize at) {
        return diagram.RenderToPainter(painter, at, DiagramFontSize, true);
    };
    return ExportPicture(paint, file, format, drawn, ratio, error);
}

bool ExportScopePicture(ScopeDisplay& scope, const QString& file, PictureFormat format, QSize size,
                        QString* error)
{
    const bool ownSize = size.isEmpty();
    const QSize drawn = ownSize ? scope.PictureSize() : size;
    // The oscilloscope window is a widget where the program made it; a test's display may not be.
    const qreal ratio = ownSize ? ScreenRatioOf(dynamic_cast<const QWidget*>(&scope)) : 1.0;
    Painting paint;
    paint.pixels = [&scope](QSize at, qreal r) {
        QImage image(at * r, QImage::Format_RGB32);
        if (image.isNull())
            return image;
        image.setDevicePixelRatio(r);
        image.fill(Qt::white);
        QPainter painter(&image);
        scope.PaintPicture(painter, at);
        return image;
    };
    paint.vectors = [&scope](QPainter& painter, QSize at) {
        scope.PaintPicture(painter, at);
        return true;
    };
    return ExportPicture(paint, file, format, drawn, ratio, error);
}
