// Joins the diagram folder to the main window (extension points, language, window creators).
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/language.h"
#include "app/main_form.h"
#include "app/window_position.h"

#include "audio/sound_system.h"
#include "diagram/diagram_options_dialog.h"
#include "diagram/diagram_output.h"
#include "diagram/diagram_output_text.h"
#include "diagram/diagram_window.h"
#include "platform/program_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QRect>
#include <QTabWidget>

namespace {
// Connects the diagram window, its options dialog and the save, print and copy commands to the
// main window's extension points and creators. The callbacks ask Diagramm() each time they run and
// do without the diagram when there is none. The creators look for the main window among the
// top-level widgets, so it has to exist before them if its configuration file is to be used. The
// diagram's creator is set in one step and wrapped in a second, which joins it to the options
// dialog.
TMainForm* FindMainForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TMainForm*>(w))
            return form;
    return nullptr;
}

// ---- diagram window ------------------------------------------------------------------------
void WireDiagramWindow()
{
    MainFormExtensions& e = Extensions();
    // LEFT and TOP are the frame's place, as for the main window: a stored place whose title bar
    // would lie off the screens (the default 0, 0 as a client position put it above the screen)
    // is moved onto them.
    e.ApplyDiagramGeometry = [](int width, int height, int left, int top) {
        if (TDiagramm* d = Diagramm()) {
            d->resize(width, height);
            PlaceWindowFrame(*d, QPoint(left, top));
        }
    };
    // The geometry the main window keeps in its DIAGRAMM section at close: the frame's place and
    // the client size the window has when it is not maximized.
    e.CurrentDiagramGeometry = [](int& width, int& height, int& left, int& top) {
        TDiagramm* d = Diagramm();
        if (!d)
            return false;
        const QRect g = d->NormalFrameGeometry();
        width = g.width();
        height = g.height();
        left = g.x();
        top = g.y();
        return true;
    };
    e.DiagramLineColours = [](unsigned& colLine1, unsigned& colLine2) {
        if (TDiagramm* d = Diagramm()) {
            colLine1 = d->Options().ColLine1;
            colLine2 = d->Options().ColLine2;
        }
    };
    e.ClearCursor = [](bool resetLatch) {
        if (TDiagramm* d = Diagramm()) {
            d->ClearCursor(resetLatch);
            d->update();
        }
    };

    WindowCreators& c = Creators();
    c.TDiagramm = [] {
        TMainForm* main = FindMainForm();
        auto* d = new TDiagramm(main ? main->ConfigFile() : ProgramFile("zvt14a.cfg"));
        SetDiagramm(d);
        d->BringMainToFront = [] {
            if (TMainForm* m = FindMainForm()) {
                m->raise();
                m->activateWindow();
            }
        };
        d->ColoursChanged = [](ColorRef line1, ColorRef line2, ColorRef) {
            TMainForm* m = FindMainForm();
            if (!m)
                return;
            if (auto* left = m->findChild<QCheckBox*>(QStringLiteral("MeasureLeft")))
                left->setStyleSheet(
                    QStringLiteral("color: %1").arg(ColorFromRef(line1).name()));
            if (auto* right = m->findChild<QCheckBox*>(QStringLiteral("MeasureRight")))
                right->setStyleSheet(
                    QStringLiteral("color: %1").arg(ColorFromRef(line2).name()));
        };
        JoinLanguage(LanguageSlot::Diagramm, [d](char letter) { d->SetLanguage(letter); });
    };
    c.DestroyTDiagramm = [] {
        LeaveLanguage(LanguageSlot::Diagramm);
        TDiagramm* d = Diagramm();
        SetDiagramm(nullptr);
        delete d;  // writes the diagram's settings
    };
}
// ---- end of diagram window -----------------------------------------------------------------

// ---- options dialog and output -------------------------------------------------------------
// The oscilloscope tab is the third; there the File and Edit handlers go to the oscilloscope's
// hooks (ScopeOutput()), which stay empty until the oscilloscope is built.
bool ScopeTabActive(TMainForm& m)
{
    // Tab indexes count from 0, so 2 is the third tab. Without a page control the answer is false
    // and the commands go to the diagram.
    return m.PageControl1() && m.PageControl1()->currentIndex() == 2;
}

void WireDiagramOutput()
{
    WindowCreators& c = Creators();
    c.Tdiadlg = [] {
        auto* dialog = new Tdiadlg(FindMainForm());
        SetDiadlg(dialog);
        JoinLanguage(LanguageSlot::Diadlg, [dialog](char letter) { dialog->SetLanguage(letter); });
        // When the dialog goes, its language slot and the registered pointer are cleared, so
        // neither refers to a deleted dialog.
        QObject::connect(dialog, &QObject::destroyed, [] {
            LeaveLanguage(LanguageSlot::Diadlg);
            SetDiadlg(nullptr);
        });
    };
    // The dialog is created before the diagram; join the two once the diagram exists.
    c.TDiagramm = [makeDiagram = c.TDiagramm] {
        // This is the creator stored by WireDiagramWindow(), copied into the capture before the
        // entry is replaced; it is empty if that function has not run.
        if (makeDiagram)
            makeDiagram();
        // Joined only when both exist at this moment; a dialog created later is not connected
        // here.
        if (Diagramm() && Diadlg())
            ConnectOptionsDialog(*Diagramm(), *Diadlg());
    };

    MainFormExtensions& e = Extensions();
    e.SpeichernalsText1Click = [](TMainForm& m) {
        TDiagramm* d = Diagramm();
        const bool scope = ScopeTabActive(m);
        // The scope tab needs its save hook, any other tab needs the diagram, and both need the
        // save dialog; otherwise the command does nothing.
        if ((scope && !ScopeOutput().SaveScopeText) || (!scope && !d) || !m.SaveDialog())
            return;
        // The separator is the diagram's option even for scope values. The comma is reached only
        // on the scope tab with no diagram, as the check above has returned in the other case.
        const std::string separator = d ? d->Options().Separator : std::string(",");
        // The tab is captured as it was at the click. The diagram is dereferenced only when scope
        // is false, where the check above has ruled out null.
        auto save = [scope, d, separator](const std::string& file) {
            if (scope)
                return ScopeOutput().SaveScopeText(file, separator);
            return SaveAsText(*d, file, separator);
        };
        SaveValuesAsText(*m.SaveDialog(), save, m.MessageText("NotCreated"),
                         m.Language() == 'E' ? QStringLiteral("Error") : QStringLiteral("Fehler"),
                         &m);
    };
    e.FilePrintItemClick = [](TMainForm& m) {
        // Without a diagram nothing is printed. The callback passes lines from the printing code
        // to the feature log.
        if (TDiagramm* d = Diagramm())
            FilePrint(*d, m.Printer(), &m, [](const std::string& line) { AppendFeatureLog(line); },
                      m.Language() == 'E' ? QStringLiteral("Printing failed: ")
                                          : QStringLiteral("Drucken fehlgeschlagen: "));
    };
    e.FilePrintSetupItemClick = [](TMainForm& m) {
        FilePrintSetup(m.Printer(), &m, m.MenuItem(QStringLiteral("FilePrintSetupItem"))->text().remove(QLatin1Char('&')));
    };
    e.EditCopyItemClick = [](TMainForm& m) {
        // On the scope tab an empty hook means nothing is copied; the command does not fall back
        // to the diagram.
        if (ScopeTabActive(m)) {
            if (ScopeOutput().CopyPicture)
                ScopeOutput().CopyPicture();
        } else if (TDiagramm* d = Diagramm()) {
            CopyDiagramToClipboard(*d);
        }
    };
    e.Kommentar1Click = [](TMainForm&) {
        if (TDiagramm* d = Diagramm())
            FocusDiagramComment(*d);
    };
}
// ---- end of options dialog and output ------------------------------------------------------
}  // namespace

// In the reverse order the plain creator would overwrite the wrapped one, and the options dialog
// would never be joined to the diagram.
void WireDiagram()
{
    WireDiagramWindow();
    WireDiagramOutput();  // after the window: it wraps the window's creator
}
