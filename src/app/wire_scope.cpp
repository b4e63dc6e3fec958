// Joins the oscilloscope to the main window: its controls on the third tab, the acquisition with
// its links to the audio layer, the oscilloscope window (TheScopeDisplay) and the main window,
// and the extension points the main window calls for the third tab.
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/main_form.h"
#include "platform/messages.h"
#include "scope/scope_adapters.h"
#include "scope/scope_display.h"
#include "scope/scope_engine.h"
#include "scope/scope_tab.h"

#include <QAction>
#include <QPointer>

namespace {

class MainWindowScopeHost : public ScopeHost {
public:
    explicit MainWindowScopeHost(TMainForm& form) : form_(&form) {}

    void SetHelpContext(int context) override
    {
        if (!form_)
            return;
        form_->setProperty("helpContext", context);
        if (QWidget* sheet = form_->TabSheet(3))
            sheet->setProperty("helpContext", context);
    }
    void PostScopeNext() override
    {
        if (form_)
            postMessage(form_, UM_SCOPENEXT);
    }
    void LockMenusForScope(bool onTab) override
    {
        if (!form_)
            return;
        for (const char* name :
             {"Eichen1", "AudioInDevice1", "AudioOutDevice1", "AudioInParameter1", "AudioOutParameter1", "FilePrintItem"})
            if (QAction* a = form_->MenuItem(QString::fromLatin1(name)))
                a->setEnabled(!onTab);
        // Leaving, the analysis menu waits for the spectrum tab, the only one that uses it.
        if (onTab)
            if (QAction* a = form_->MenuItem(QStringLiteral("MAnalyse")))
                a->setEnabled(false);
    }
    QRect MainFrameGeometry() override { return form_ ? form_->frameGeometry() : QRect(); }
    void MoveMainWindow(int left) override
    {
        if (form_)
            form_->move(left, form_->frameGeometry().top());
    }

private:
    QPointer<TMainForm> form_;
};

class ScopeOfWindow : public QObject {
public:
    explicit ScopeOfWindow(TMainForm& f)
        : QObject(&f), tab(f.TabSheet(3), this), host(f),
          engine(f.Settings().scope, f.Settings().calibration.InputFullScaleMv, audio, tab, host,
                 [] { return TheScopeDisplay(); })
    {
        setObjectName(QStringLiteral("ScopeOfWindow"));
        tab.Attach(engine);
        current = this;
    }
    ~ScopeOfWindow() override
    {
        if (current == this)
            current = nullptr;
    }

    TScopeTab tab;
    SoundSystemScopeLink audio;
    MainWindowScopeHost host;
    ScopeEngine engine;

    // The window whose oscilloscope the calls without a window argument reach.
    static ScopeOfWindow* current;
};

ScopeOfWindow* ScopeOfWindow::current = nullptr;

void ScopeOf(TMainForm& f)
{
    if (!f.findChild<ScopeOfWindow*>(QStringLiteral("ScopeOfWindow"), Qt::FindDirectChildrenOnly))
        new ScopeOfWindow(f);
}

template <typename Call>
void WithEngine(Call call)
{
    if (ScopeOfWindow* s = ScopeOfWindow::current)
        call(s->engine);
}

}  // namespace

void WireScope()
{
    MainFormExtensions& e = Extensions();
    e.ScopeTabEnter = [] { WithEngine([](ScopeEngine& s) { s.ScopeTabEnter(); }); };
    e.ScopeTabLeave = [] { WithEngine([](ScopeEngine& s) { s.ScopeTabLeave(); }); };
    e.StopOrun = [] { WithEngine([](ScopeEngine& s) { s.StopOrun(); }); };
    e.StartOrun = [] { WithEngine([](ScopeEngine& s) { s.StartOrun(); }); };
    e.ScopeNext = [] { WithEngine([](ScopeEngine& s) { s.ScopeNext(); }); };
    // The main window fills the size selector at the end of its creation, once its settings are
    // read: the third tab's controls are built with that call, before the window is shown.
    auto sizeItems = e.SetFftSizeItems.fn;
    e.SetFftSizeItems = [sizeItems](TMainForm& f) {
        ScopeOf(f);
        if (sizeItems)
            sizeItems(f);
    };
}
