// Joins the diagram folder to the main window (extension points, language, window creators).
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/language.h"
#include "app/main_form.h"

#include "diagram/diagramm.h"
#include "platform/program_dir.h"

#include <QApplication>
#include <QCheckBox>

namespace {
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
    e.ApplyDiagramGeometry = [](int width, int height, int left, int top) {
        if (TDiagramm* d = Diagramm())
            d->setGeometry(left, top, width, height);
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
}  // namespace

void WireDiagram()
{
    WireDiagramWindow();
}
