// The diagram picture of --png and --svg, written by the program's picture export.
#include "cli/cli_measurements.h"

bool WriteCliPicture(TDiagramm&, const QString&, QString* error)
{
    if (error)
        *error = QStringLiteral("the picture export is not part of this build");
    return false;
}
