// Joins the correction curves to the main window: loading the stored files at start, the
// correction-state label, the reader's warning boxes and its language.
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/language.h"
#include "app/main_form.h"
#include "dsp/corrections.h"
#include "platform/message_box.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <utility>

namespace {

// The warnings of the files read at start. The main window's sections are read before it is
// shown and before its language is applied: a box then would have no window to stand on and
// come in the language of no choice. They are told once it is shown, in the stored language.
bool loadingAtStart = false;
QStringList& StartWarnings()
{
    static QStringList warnings;
    return warnings;
}

}  // namespace

void WireDsp()
{
    MainFormExtensions& e = Extensions();
    e.ClearCorrectionCurves = [] {
        ClearCurve(inputCorrection);
        ClearCurve(outputCorrection);
    };
    // Each named file is read (a missing one is created holding "1000 0"); the active flags and
    // check marks follow the stored flags whether or not the file could be read.
    e.LoadCorrectionFiles = [](TMainForm& form) {
        const TMainSection& m = form.Settings().main;
        SetCurveFileLanguage(m.SPRACHE);
        loadingAtStart = true;
        if (!m.INCONAME.empty())
            LoadCurveFile(inputCorrection, m.INCONAME);
        if (!m.OUTCONAME.empty())
            LoadCurveFile(outputCorrection, m.OUTCONAME);
        loadingAtStart = false;
        inputCorrection.active = m.INCOAKT;
        outputCorrection.active = m.OUTCOAKT;
        if (QAction* a = form.MenuItem(QStringLiteral("Eingangskorrekturaktiv1")))
            a->setChecked(m.INCOAKT);
        if (QAction* a = form.MenuItem(QStringLiteral("Ausgangskorrekturaktiv1")))
            a->setChecked(m.OUTCOAKT);
    };
    e.SaveCorrectionState = [](TMainForm& form) {
        TMainSection& m = form.Settings().main;
        // A curve whose file could not be read keeps the stored name, so it is tried again.
        if (!inputCorrection.fileName.empty())
            m.INCONAME = inputCorrection.fileName;
        if (!outputCorrection.fileName.empty())
            m.OUTCONAME = outputCorrection.fileName;
        m.INCOAKT = inputCorrection.active;
        m.OUTCOAKT = outputCorrection.active;
    };
    e.CorrectionActive = [] { return inputCorrection.active || outputCorrection.active; };
    SetCurveWarningReceiver([](const std::string& text) {
        if (loadingAtStart) {
            StartWarnings() << QString::fromStdString(text);
            return;
        }
        ShowMessageBox(QApplication::activeWindow(), MessageKind::Warning, QStringLiteral("Zorvatone"),
                       QString::fromStdString(text));
    });
    // After the show: the box stands on the main window, which is then on the screen.
    e.ShowStartWarnings = [](TMainForm& form) {
        if (StartWarnings().isEmpty())
            return;
        QTimer::singleShot(0, &form, [main = QPointer<TMainForm>(&form)] {
            const QStringList warnings = std::exchange(StartWarnings(), QStringList());
            for (const QString& text : warnings)
                if (main)
                    ShowMessageBox(main, MessageKind::Warning, QStringLiteral("Zorvatone"), text);
        });
    };
    JoinLanguage(LanguageSlot::CurveReader, [](char letter) { SetCurveFileLanguage(letter); });
}
