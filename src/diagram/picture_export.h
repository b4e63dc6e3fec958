// The picture export: the diagram window or the oscilloscope as PNG (at the screen's device
// pixel ratio or a chosen size) or SVG (vector curves), as they are drawn on the screen.
#pragma once

#include <QSize>
#include <QString>

class QWidget;
class TDiagramm;
class ScopeDisplay;

enum class PictureFormat { Png, Svg };

// The device pixel ratio of the screen a widget shows on, or of the primary screen (no widget).
qreal ScreenRatioOf(const QWidget* widget);

// The format a file name asks for by its extension (.png, .svg, case-insensitive); false for
// any other.
bool PictureFormatOfFile(const QString& file, PictureFormat* format);

// size empty: the window's own size (PNG at its screen's device pixel ratio). On failure false
// and error (when given) names the file and the reason; nothing is left half-written.
bool ExportDiagramPicture(TDiagramm& diagram, const QString& file, PictureFormat format,
                          QSize size = QSize(), QString* error = nullptr);
bool ExportScopePicture(ScopeDisplay& scope, const QString& file, PictureFormat format,
                        QSize size = QSize(), QString* error = nullptr);
