// The diagram picture of --png and --svg, written by the program's picture export.
#include "cli/cli_measurements.h"

#include "diagram/picture_export.h"

bool WriteCliPicture(TDiagramm& diagram, const QString& file, QString* error)
{
    PictureFormat format = PictureFormat::Png;
    if (!PictureFormatOfFile(file, &format)) {
        if (error)
            *error = QStringLiteral("not a .png or .svg file");
        return false;
    }
    // The window's own (stored) size; a PNG at the offscreen screen's pixel ratio of 1.
    return ExportDiagramPicture(diagram, file, format, QSize(), error);
}
