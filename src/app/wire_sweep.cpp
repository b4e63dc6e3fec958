// Joins the sweep to the main window: the "Wobbeln" group on the second tab, the engine with its
// links to the diagram window, the audio layer and the main window, and the extension points the
// main window calls for the sweep.
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/main_form.h"
#include "dsp/corrections.h"
#include "generator/generator_window.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "sweep/sweep_adapters.h"
#include "diagram/diagram_window.h"
#include "sweep/log_sweep_tab.h"
#include "sweep/sweep_engine.h"
#include "sweep/sweep_tab.h"

#include <QAction>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>

#include <optional>

namespace {

class MainWindowSweepHost : public SweepHost {
public:
    MainWindowSweepHost(TMainForm& form, TSweepTab& tab) : form_(&form), tab_(tab) {}

    void SetHelpContext(int context) override
    {
        if (!form_)
            return;
        form_->setProperty("helpContext", context);
        if (QWidget* sheet = form_->TabSheet(2))
            sheet->setProperty("helpContext", context);
    }
    void PostSweepNext() override
    {
        if (form_)
            postMessage(form_, UM_SWEEPNEXT);
    }
    void ShowMessage(MessageKind kind, const QString& text, int helpContext) override
    {
        ShowMessageBox(form_, kind, QStringLiteral("Zorvatone"), text, helpContext);
    }
    void Delay(uint32_t ms) override { DelayMs(ms); }
    void ShowFrequency(const QString& text) override { tab_.ShowFrequency(text); }
    void ShowLevel(const QString& text, bool overload) override { tab_.ShowLevel(text, overload); }
    void LockWhileRunning(bool running) override
    {
        tab_.LockWhileRunning(running);
        if (!form_)
            return;
        if (auto* outPara = form_->findChild<QPushButton*>(QStringLiteral("Button2")))
            outPara->setEnabled(!running);
        for (const char* name : {"Eichen1", "AudioInDevice1", "AudioOutDevice1", "AudioInParameter1", "AudioOutParameter1"})
            if (QAction* a = form_->MenuItem(QString::fromLatin1(name)))
                a->setEnabled(!running);
    }
    void EnableAnalyseMenu(bool on) override
    {
        if (form_)
            if (QAction* a = form_->MenuItem(QStringLiteral("MAnalyse")))
                a->setEnabled(on);
    }
    void ShowGeneratorWindow(bool onTab) override { ShowGeneratorWindowOnTab(onTab); }
    bool German() override { return !form_ || form_->Language() != 'E'; }

private:
    // Reads null once the form is being torn down. The sweep object, a child of the form, is
    // destroyed during that time, so the host must test this before each use.
    QPointer<TMainForm> form_;
    TSweepTab& tab_;
};

class SweepOfWindow : public QObject {
public:
    explicit SweepOfWindow(TMainForm& f)
        : QObject(&f), tab(f.TabSheet(2), this), host(f, tab),
          engine(f.Settings().sweep, inputCorrection, outputCorrection, diagram, audio, host),
          logSweep(f.Settings().sweep, diagram, audio, host, this)
    {
        setObjectName(QStringLiteral("SweepOfWindow"));
        tab.Attach(engine);
        tab.AttachLogSweep(logSweep);
        // The impulse response runs over a linear time axis; the user's choice of axis comes
        // back with the frequency pictures and when the tab is left.
        logSweep.setLogX = [this](bool logarithmic) {
            TDiagramm* d = Diagramm();
            if (!d)
                return;
            TDiagramOptions o = d->Options();
            if (!logarithmic && !savedXLog) {
                savedXLog = o.XLog;
                o.XLog = false;
            } else if (logarithmic && savedXLog) {
                o.XLog = *savedXLog;
                savedXLog.reset();
            } else {
                return;
            }
            d->ApplyOptions(o);
        };
        current = this;
    }
    ~SweepOfWindow() override
    {
        if (current == this)
            current = nullptr;
    }

    TSweepTab tab;
    DiagramWindowSweepLink diagram;
    SoundSystemSweepLink audio;
    MainWindowSweepHost host;
    SweepEngine engine;
    LogSweepTab logSweep;
    std::optional<bool> savedXLog;

    static SweepOfWindow* current;
};

SweepOfWindow* SweepOfWindow::current = nullptr;

void SweepOf(TMainForm& f)
{
    // The object name set in the constructor is the key of this search; without it each refresh
    // would build another engine.
    if (!f.findChild<SweepOfWindow*>(QStringLiteral("SweepOfWindow"), Qt::FindDirectChildrenOnly))
        new SweepOfWindow(f);
}

template <typename Call>
void WithEngine(Call call)
{
    if (SweepOfWindow* s = SweepOfWindow::current)
        call(s->engine);
}

}  // namespace

void WireSweep()
{
    MainFormExtensions& e = Extensions();
    e.EnterSweepTab = [] { WithEngine([](SweepEngine& s) { s.EnterSweepTab(); }); };
    e.LeaveSweepTab = [] {
        if (SweepOfWindow* s = SweepOfWindow::current)
            s->logSweep.Leave();
        WithEngine([](SweepEngine& s) { s.LeaveSweepTab(); });
    };
    e.STOPbutClick = [] {
        if (SweepOfWindow* s = SweepOfWindow::current)
            s->logSweep.Stop();
        WithEngine([](SweepEngine& s) { s.STOPbutClick(); });
    };
    e.SweepNext = [] { WithEngine([](SweepEngine& s) { s.SweepStep(); }); };
    // The main window refreshes the calibration label while it is built and after every change
    // of language: the first call builds the "Wobbeln" group (its texts are the same in both
    // languages).
    auto refresh = e.RefreshCalibrationLabel.fn;
    e.RefreshCalibrationLabel = [refresh](TMainForm& f) {
        SweepOf(f);
        if (refresh)
            refresh(f);
    };
}
