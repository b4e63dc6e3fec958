// Joins the sweep settings dialog to the program: its creator, its language, the main window's
// record it edits, and the correction files and device formats it shows.
#include "app/wiring.h"

#include "app/language.h"
#include "app/main_form.h"
#include "audio/sound_system.h"
#include "dsp/corrections.h"
#include "sweep/sweep_settings_dialog.h"
#include "sweep/sweep_tab.h"

#include <QApplication>
#include <QPointer>

namespace {

QPointer<TMainForm> owner;

TMainForm* FindMainForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TMainForm*>(w))
            return form;
    return nullptr;
}

SweepDialogContext CurrentContext()
{
    SweepDialogContext c;
    c.inputCorrectionFile = QString::fromStdString(inputCorrection.fileName);
    c.inputCorrectionActive = inputCorrection.active;
    c.outputCorrectionFile = QString::fromStdString(outputCorrection.fileName);
    c.outputCorrectionActive = outputCorrection.active;
    int32_t inBits = 0, outBits = 0;
    GetBits(inBits, outBits);
    GetRates(c.inputRate, c.outputRate);
    c.outputBits = outBits;
    return c;
}

}  // namespace

void WireSweepSettings()
{
    // The sweep's Setup button opens the dialog.
    SweepSettingsDialog() = [](QWidget* parent) { return ShowSweepSettings(parent); };
    Creators().Twobbeldlg = [] {
        owner = FindMainForm();
        auto* dialog = new Twobbeldlg(owner);
        dialog->SetRecordSource([]() -> TSweepSettings* {
            return owner ? &owner->Settings().sweep : nullptr;
        });
        dialog->SetContextSource(CurrentContext);
        JoinLanguage(LanguageSlot::Wobbeldlg, [](char letter) {
            if (Twobbeldlg* d = Wobbeldlg())
                d->SetLanguage(letter);
        });
        QObject::connect(dialog, &QObject::destroyed, [] { LeaveLanguage(LanguageSlot::Wobbeldlg); });
    };
}
