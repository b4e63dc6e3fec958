// Joins the level and THD+N analysis to the main window: the three items of the "&Analyse"
// menu, the analysis dialog with its language and its settings, and its creator.
#include "app/wiring.h"

#include "analysis/analysis_dialog.h"
#include "analysis/thdn.h"
#include "app/extensions.h"
#include "app/language.h"
#include "app/main_form.h"
#include "diagram/diagram_window.h"
#include "platform/program_dir.h"

#include <QAction>
#include <QApplication>

namespace {

TAnaly* analy = nullptr;

TMainForm* FindMainForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TMainForm*>(w))
            return form;
    return nullptr;
}

// The check marks of "&THD+Noise" and "&Level" follow the two flags.
void ShowMeasurementChecks(TMainForm& form)
{
    const AnalysisSettings& s = Analysis();
    if (QAction* a = form.MenuItem(QStringLiteral("THDN1"))) {
        a->setCheckable(true);
        a->setChecked(s.thdMeasurementOn);
    }
    if (QAction* a = form.MenuItem(QStringLiteral("Noise1"))) {
        a->setCheckable(true);
        a->setChecked(s.levelMeasurementOn);
    }
}

// One readout at a time: switching one on switches the other off; both may be off.
void ToggleReadout(TMainForm& form, bool AnalysisSettings::*toggled, bool AnalysisSettings::*other)
{
    if (TDiagramm* d = Diagramm())
        d->SetStatusText(QString());
    AnalysisSettings& s = Analysis();
    s.*toggled = !(s.*toggled);
    if (s.*toggled)
        s.*other = false;
    ShowMeasurementChecks(form);
}

}  // namespace

void WireAnalysis()
{
    MainFormExtensions& e = Extensions();
    e.THDN1Click = [](TMainForm& form) {
        ToggleReadout(form, &AnalysisSettings::thdMeasurementOn, &AnalysisSettings::levelMeasurementOn);
    };
    e.Noise1Click = [](TMainForm& form) {
        ToggleReadout(form, &AnalysisSettings::levelMeasurementOn, &AnalysisSettings::thdMeasurementOn);
    };
    e.Parameter1Click = [](TMainForm&) {
        if (analy)
            analy->Parameter1Click();
    };

    WindowCreators& c = Creators();
    // Created after the main window: the dialog reads its section, then the main window's
    // check marks show the stored flags.
    c.TAnaly = [] {
        TMainForm* main = FindMainForm();
        analy = new TAnaly(main ? main->ConfigFile() : ProgramFile("zvt14a.cfg"), main);
        JoinLanguage(LanguageSlot::Analy, [](char letter) {
            if (analy)
                analy->SetLanguage(letter);
        });
        QObject::connect(analy, &QObject::destroyed, [] {
            LeaveLanguage(LanguageSlot::Analy);
            analy = nullptr;
        });
        if (main)
            ShowMeasurementChecks(*main);
    };
    c.DestroyTAnaly = [] {
        delete analy;  // writes the analysis settings
    };
}

TAnaly* Analy()
{
    return analy;
}
