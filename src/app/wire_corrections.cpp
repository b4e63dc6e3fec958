// Joins the correction menu to the main window: opening a correction file, the active switches
// with their check marks and the label coract, the correction editor and the test drawing.
#include "app/wiring.h"

#include "analysis/correction_editor.h"
#include "app/extensions.h"
#include "app/language.h"
#include "app/main_form.h"
#include "diagram/diagram_window.h"
#include "dsp/corrections.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

TMainForm* FindMainForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TMainForm*>(w))
            return form;
    return nullptr;
}

// The test drawing: 1000 logarithmic steps from about 1 Hz to 28000 Hz.
constexpr int TestPoints = 1000;
constexpr int TestFromHz = 1;
constexpr int TestToHz = 28000;
// Ranges for a diagram that no measurement has set up yet.
constexpr int TestXMin = 10;
constexpr int TestXMax = 28000;
constexpr float TestYSpan = 10.0f;  // at least -10 .. +10 dB, widened in 5 dB steps to the curves

bool IsUnset(float a, float b)
{
    return a == UnsetRangeF && b == UnsetRangeF;
}

// The check marks follow the active flags, and coract tells whether either correction is on.
void ShowCorrectionState(TMainForm& form)
{
    if (QAction* a = form.MenuItem(QStringLiteral("Eingangskorrekturaktiv1")))
        a->setChecked(inputCorrection.active);
    if (QAction* a = form.MenuItem(QStringLiteral("Ausgangskorrekturaktiv1")))
        a->setChecked(outputCorrection.active);
    if (auto* coract = form.findChild<QLabel*>(QStringLiteral("coract")))
        coract->setText(Extensions().CorrectionActive() ? form.MessageText("CorrectionActive")
                                                        : QStringLiteral("."));
}

// The open dialog for a correction file. A name that does not exist is created only after the
// user has said so; No returns to the dialog. Empty when the dialog was cancelled.
std::string AskCorrectionFile(TMainForm& form, const ResponseCurve& curve, const std::string& storedName)
{
    QFileDialog* dialog = form.OpenDialog();
    if (dialog == nullptr)
        return {};
    const bool english = form.Language() == 'E';
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("cor"));
    dialog->setNameFilter(QStringLiteral("Correction File (*.cor)"));
    dialog->setWindowTitle(english ? QStringLiteral("Open correction file")
                                   : QStringLiteral("Korrekturdatei \u00f6ffnen"));
    const std::string& current = curve.fileName.empty() ? storedName : curve.fileName;
    if (!current.empty())
        dialog->selectFile(QString::fromStdString(current));
    for (;;) {
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return {};
        const QString path = dialog->selectedFiles().constFirst();
        if (path.isEmpty())
            return {};
        if (QFileInfo::exists(path))
            return path.toStdString();
        const QString text =
            english ? QStringLiteral("%1\nThis file does not exist.\nCreate the file?").arg(path)
                    : QStringLiteral("%1\nDiese Datei existiert nicht.\nSoll sie erstellt werden?").arg(path);
        QMessageBox ask(QMessageBox::Question, QStringLiteral("Zorvatone"), text,
                        QMessageBox::Yes | QMessageBox::No, &form);
        ask.setObjectName(QStringLiteral("CreatePrompt"));
        ask.button(QMessageBox::Yes)->setText(english ? QStringLiteral("&Yes") : QStringLiteral("&Ja"));
        ask.button(QMessageBox::No)->setText(english ? QStringLiteral("&No") : QStringLiteral("&Nein"));
        ask.setDefaultButton(QMessageBox::Yes);
        if (ask.exec() == QMessageBox::Yes)
            return path.toStdString();
    }
}

void OpenCorrectionFile(TMainForm& form, ResponseCurve& curve, const std::string& storedName)
{
    const std::string path = AskCorrectionFile(form, curve, storedName);
    // A file the reader rejects leaves the curve empty and off, and the check mark says so.
    if (!path.empty() && LoadCurveFile(curve, path))
        curve.active = true;
    ShowCorrectionState(form);
}

// The switch turns a correction on only when it has a file.
void ToggleCorrection(TMainForm& form, ResponseCurve& curve)
{
    curve.active = !curve.active && !curve.fileName.empty();
    ShowCorrectionState(form);
}

void EditCorrectionFile(TMainForm& form, ResponseCurve& curve, const std::string& storedName)
{
    if (curve.fileName.empty())
        OpenCorrectionFile(form, curve, storedName);
    TKorEdit* editor = KorEdit();
    if (!curve.fileName.empty() && editor != nullptr && editor->LoadCurveText(curve, curve.fileName)) {
        curve.active = true;
        editor->show();
        editor->raise();
        editor->activateWindow();
    }
    ShowCorrectionState(form);
}

// Draws the stored gain of both corrections (0 dB for one that is off or empty) into the
// diagram: curve 1 the input correction, curve 2 the output correction, both on the left range.
void TestCorrectionFiles(TMainForm& form)
{
    TDiagramm* d = Diagramm();
    if (d == nullptr) {
        ShowCorrectionState(form);
        return;
    }
    float c1[TestPoints + 1];
    float c2[TestPoints + 1];
    float x[TestPoints + 1];
    float lowest = 0.0f;
    float highest = 0.0f;
    // Point 0 holds the start frequency itself, so that no point is left at 0 Hz and 0 dB.
    for (int i = 0; i <= TestPoints; ++i) {
        x[i] = LogStepFrequency(TestFromHz, TestToHz, TestPoints, i);
        c1[i] = static_cast<float>(ApplyResponseCurve(inputCorrection, -1, x[i], 0.0));
        c2[i] = static_cast<float>(ApplyResponseCurve(outputCorrection, -1, x[i], 0.0));
        lowest = std::min({lowest, c1[i], c2[i]});
        highest = std::max({highest, c1[i], c2[i]});
    }

    float yMin = 0.0f, yMax = 0.0f;
    int xMin = 0, xMax = 0;
    d->GetYRange(yMin, yMax);
    d->GetXRange(xMin, xMax);
    // A diagram no measurement has set up has no ranges; the curves would have no axes.
    if (xMin == UnsetRange && xMax == UnsetRange) {
        xMin = TestXMin;
        xMax = TestXMax;
    }
    if (IsUnset(yMin, yMax)) {
        const auto widen = [](float v) { return std::isfinite(v) ? 5.0f * std::ceil(v / 5.0f) : 0.0f; };
        yMax = std::max(TestYSpan, widen(highest));
        yMin = std::min(-TestYSpan, -widen(-lowest));
    }
    d->ResetRanges();
    d->InitDiagram(QString(), TestPoints, yMax, yMin, xMax, xMin);
    d->SetY2Range(yMin, yMax);
    d->ShowCurves(true, true);

    QString status = form.MessageText("CurveCaption");
    if (inputCorrection.active)
        status += QString::fromStdString(inputCorrection.fileName);
    if (outputCorrection.active)
        status += QStringLiteral(" & ") + QString::fromStdString(outputCorrection.fileName);
    d->SetStatusText(status);

    for (int i = 0; i <= TestPoints; ++i) {
        const float values[2] = {c1[i], c2[i]};
        d->SetPoint(values, 2, x[i], i);
    }
    if (!d->isVisible())
        d->show();
    d->Redraw();
    ShowCorrectionState(form);
}

}  // namespace

void WireCorrections()
{
    MainFormExtensions& e = Extensions();
    e.LadeEingangskorrekturdatei1Click = [](TMainForm& form) {
        OpenCorrectionFile(form, inputCorrection, form.Settings().main.INCONAME);
    };
    e.LadeAusgangskorrekturdatei1Click = [](TMainForm& form) {
        OpenCorrectionFile(form, outputCorrection, form.Settings().main.OUTCONAME);
    };
    e.Eingangskorrekturaktiv1Click = [](TMainForm& form) { ToggleCorrection(form, inputCorrection); };
    e.Ausgangskorrekturaktiv1Click = [](TMainForm& form) { ToggleCorrection(form, outputCorrection); };
    e.EditEingangskorrekturdatei1Click = [](TMainForm& form) {
        EditCorrectionFile(form, inputCorrection, form.Settings().main.INCONAME);
    };
    e.EditAusgangskorrekturdatei1Click = [](TMainForm& form) {
        EditCorrectionFile(form, outputCorrection, form.Settings().main.OUTCONAME);
    };
    e.Testekorrekturdatei1Click = [](TMainForm& form) { TestCorrectionFiles(form); };

    WindowCreators& c = Creators();
    c.TKorEdit = [] {
        auto* editor = new TKorEdit(FindMainForm());
        SetKorEdit(editor);
        editor->AfterSave = [] {
            if (TMainForm* form = FindMainForm())
                Extensions().Testekorrekturdatei1Click(*form);
        };
        JoinLanguage(LanguageSlot::KorEdit, [editor](char letter) { editor->SetLanguage(letter); });
        // The editor goes with the main window; a later editor keeps the slot.
        QObject::connect(editor, &QObject::destroyed, [] {
            if (KorEdit() == nullptr)
                LeaveLanguage(LanguageSlot::KorEdit);
        });
    };
}
