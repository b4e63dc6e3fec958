// Joins the calibration dialog to the main window: its creator and language, the menu item
// "&Kalibrierung" that stops the measurements and opens it, and the take-over of its values when
// the main window handles UM_CALIBRATED.
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/language.h"
#include "app/main_form.h"
#include "audio/sound_system.h"
#include "calibration/calibration_dialog.h"

#include <QApplication>
#include <QPointer>

namespace {

QPointer<TEichDlg> eichDlg;

TMainForm* FindMainForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TMainForm*>(w))
            return form;
    return nullptr;
}

void Eichen1Click(TMainForm& form)
{
    if (InputFormats() == 0 || !eichDlg)
        return;
    // The dialog is not modal: a main window that stays on top would hide it.
    if (form.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        form.setWindowFlag(Qt::WindowStaysOnTopHint, false);
        form.show();
    }
    MainFormExtensions& e = Extensions();
    e.STOPbutClick();
    e.StopButtonClick();
    e.StopOrun();
    const TMainSettings& s = form.Settings();
    eichDlg->FillCalibrationDialog(&form, s.calibration.InputFullScaleMv, s.spectrum.calScale,
                                   s.spectrum.calOffset);
    eichDlg->show();
    eichDlg->raise();
    eichDlg->activateWindow();
}

CalibrationResult AcceptCalibration()
{
    CalibrationResult r;
    if (eichDlg)
        r.accepted = eichDlg->AcceptCalibration(r.voltage, r.factor, r.offset);
    return r;
}

}  // namespace

void WireCalibration()
{
    MainFormExtensions& e = Extensions();
    e.Eichen1Click = Eichen1Click;
    e.AcceptCalibration = AcceptCalibration;
    Creators().TEichDlg = [] {
        eichDlg = new TEichDlg(FindMainForm());
        JoinLanguage(LanguageSlot::EichDlg, [](char letter) {
            if (eichDlg)
                eichDlg->SetLanguage(letter);
        });
        QObject::connect(eichDlg, &QObject::destroyed, [] { LeaveLanguage(LanguageSlot::EichDlg); });
    };
}

TEichDlg* EichDlg()
{
    return eichDlg;
}
