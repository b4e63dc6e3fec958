// Joins the picture export to the File menu: "Export picture…" writes the diagram window, or the
// oscilloscope while its tab is active, as PNG or SVG through the export's save dialog.
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/main_form.h"
#include "diagram/diagram_window.h"
#include "diagram/picture_export.h"
#include "diagram/picture_export_dialog.h"
#include "platform/message_box.h"
#include "scope/scope_display.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>

namespace {

// The oscilloscope's tab is the third.
bool ScopeTabIsActive(TMainForm& m)
{
    return m.PageControl1() && m.PageControl1()->currentIndex() == 2;
}

void ExportPicture1Click(TMainForm& m)
{
    const bool scopeTab = ScopeTabIsActive(m);
    ScopeDisplay* scope = scopeTab ? TheScopeDisplay() : nullptr;
    TDiagramm* diagram = scopeTab ? nullptr : Diagramm();
    if (!scope && !diagram)
        return;  // the oscilloscope window is not built (or the diagram is gone at the end)
    const bool german = m.Language() != 'E';
    TPictureExportDialog dialog(&m);
    dialog.SetLanguage(m.Language());
    if (scope)
        dialog.SetWindowSize(scope->PictureSize(), ScreenRatioOf(dynamic_cast<QWidget*>(scope)));
    else
        dialog.SetWindowSize(diagram->size(), ScreenRatioOf(diagram));
    // The next export starts in the folder of the last one written (in this run).
    static QString lastFolder;
    if (!lastFolder.isEmpty())
        dialog.setDirectory(lastFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.ChosenFile().isEmpty())
        return;
    QString error;
    const bool written =
        scope ? ExportScopePicture(*scope, dialog.ChosenFile(), dialog.ChosenFormat(), dialog.ChosenSize(), &error)
              : ExportDiagramPicture(*diagram, dialog.ChosenFile(), dialog.ChosenFormat(), dialog.ChosenSize(), &error);
    if (written)
        lastFolder = QFileInfo(dialog.ChosenFile()).absolutePath();
    else
        ShowMessageBox(&m, MessageKind::Error, german ? QStringLiteral("Fehler") : QStringLiteral("Error"),
                       (german ? QStringLiteral("Das Bild wurde nicht gespeichert: ")
                               : QStringLiteral("The picture was not saved: ")) +
                           error);
}

}  // namespace

void WirePictureExport()
{
    Extensions().ExportPicture1Click = ExportPicture1Click;
}
