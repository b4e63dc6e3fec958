// Joins the spectrum analyzer to the main window: its controls on the first tab, the analyzer with
// its links to the diagram window, the audio layer and the main window, and the extension points
// the main window calls for the first tab.
#include "app/wiring.h"

#include "analysis/thd_status_line.h"
#include "analysis/thdn.h"

#include "app/extensions.h"
#include "app/main_form.h"
#include "dsp/corrections.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "readouts/spectrum_feed.h"
#include "spectrum/analyzer_interfaces.h"
#include "spectrum/spectrum_analyzer.h"
#include "spectrum/spectrum_tab.h"

#include <QAction>
#include <QMetaObject>
#include <QPointer>

namespace {

// The main window as the analyzer sees it.
class MainWindowHost : public SpectrumHost {
public:
    explicit MainWindowHost(TMainForm& form) : form_(&form) {}

    void SetHelpContext(int context) override
    {
        // The help context travels with the tab sheet (and the window) for the help viewer.
        if (!form_)
            return;
        form_->setProperty("helpContext", context);
        if (QWidget* sheet = form_->TabSheet(1))
            sheet->setProperty("helpContext", context);
    }
    void PostSpectrumNext() override
    {
        if (form_)
            postMessage(form_, UM_SPECTRUMNEXT);
    }
    void ShowMessage(MessageKind kind, const QString& text, int helpContext) override
    {
        ShowMessageBox(form_, kind, QStringLiteral("Zorvatone"), text, helpContext);
    }
    void CloseMainWindow() override
    {
        // Queued: the request comes while the window is being shown.
        if (form_)
            QMetaObject::invokeMethod(form_, [form = form_] { if (form) form->close(); }, Qt::QueuedConnection);
    }
    void Delay(uint32_t ms) override { DelayMs(ms); }

private:
    QPointer<TMainForm> form_;
};

SpectrumTabLinks LinksOf(TMainForm& f)
{
    SpectrumTabLinks links;
    for (const char* name : {"Eichen1", "AudioInDevice1", "AudioOutDevice1", "AudioInParameter1", "AudioOutParameter1"})
        links.lockedItems.push_back(f.MenuItem(QString::fromLatin1(name)));
    const char* units[] = {"dbFS1", "dbV1", "dbu1", "dbm1"};
    for (std::size_t u = 0; u < 4; ++u)
        links.unitItems[u] = f.MenuItem(QString::fromLatin1(units[u]));
    links.thdItem = f.MenuItem(QStringLiteral("THDN1"));
    links.levelItem = f.MenuItem(QStringLiteral("Noise1"));
    links.analyseMenu = f.MenuItem(QStringLiteral("MAnalyse"));
    TMainForm* form = &f;
    links.levelCalibrated = [form] {
        return form->Settings().volumes.FGINVOLUME == form->Settings().calibration.InLev4Cal;
    };
    return links;
}

// The level and THD+N readouts of the analysis, as the analyzer asks for them after each finished
// spectrum.
class AnalysisReadouts : public SpectrumReadouts {
public:
    bool LevelMeasurementOn() override { return Analysis().levelMeasurementOn; }
    bool ThdMeasurementOn() override { return Analysis().thdMeasurementOn; }
    void SetAnalysisInputs(double sampleRate, int32_t fftSize, int32_t windowType) override
    {
        Analysis().analysisSampleRate = sampleRate;
        Analysis().analysisFftSize = fftSize;
        Analysis().analysisWindowType = windowType;
    }
    QString FormatLevelReadout(const float* left, const float* right, const QString& unitText,
                               double unitOffsetDb) override
    {
        return QString::fromStdString(::FormatLevelReadout(left, right, unitText.toStdString(), unitOffsetDb));
    }
    QString FormatThdReadout(const float* left, const float* right) override
    {
        return QString::fromStdString(FormatThdStatusLine(left, right));
    }
    double ComputeBandLevel(const float* spectrum, double unitOffsetDb) override
    {
        return ::ComputeBandLevel(spectrum, unitOffsetDb, kLnToDb);
    }
    double FundamentalThreshold() override { return Analysis().fundamentalThreshold; }
    void SpectrumFinished(const float* left, const float* right, bool leftOn, bool rightOn, const QString& unitText,
                          double unitOffsetDb) override
    {
        HandFinishedSpectrum(left, right, leftOn, rightOn, unitText, unitOffsetDb);
    }
};

// The analyzer of one main window with everything it is joined to; it lives as long as the
// window.
class SpectrumOfWindow : public QObject {
public:
    explicit SpectrumOfWindow(TMainForm& f)
        : QObject(&f), host(f), tab(f.TabSheet(1), LinksOf(f), this),
          analyzer(f.Settings().spectrum, f.Settings().calibration.InputFullScaleMv, inputCorrection, diagram,
                   audio, readouts, tab, host)
    {
        setObjectName(QStringLiteral("SpectrumOfWindow"));
        tab.Attach(analyzer);
        current = this;
    }
    ~SpectrumOfWindow() override
    {
        if (current == this)
            current = nullptr;
    }

    DiagramWindowLink diagram;
    SoundSystemLink audio;
    AnalysisReadouts readouts;
    MainWindowHost host;
    TSpectrumTab tab;
    SpectrumAnalyzer analyzer;

    // The window whose analyzer the calls without a window argument reach.
    static SpectrumOfWindow* current;
};

SpectrumOfWindow* SpectrumOfWindow::current = nullptr;

// Created with the first call that names the window (the size selector's items, during the
// window's creation), like the audio layer's controls on the same tab.
SpectrumOfWindow& SpectrumOf(TMainForm& f)
{
    if (auto* s = f.findChild<SpectrumOfWindow*>(QStringLiteral("SpectrumOfWindow"), Qt::FindDirectChildrenOnly))
        return *s;
    return *new SpectrumOfWindow(f);
}

template <typename Call>
void WithAnalyzer(Call call)
{
    if (SpectrumOfWindow* s = SpectrumOfWindow::current)
        call(s->analyzer);
}

}  // namespace

void WireSpectrum()
{
    MainFormExtensions& e = Extensions();
    e.MarkSpectrumBuffersAbsent = [] { WithAnalyzer([](SpectrumAnalyzer& a) { a.MarkSpectrumBuffersAbsent(); }); };
    e.SpectrumTabEnter = [] { WithAnalyzer([](SpectrumAnalyzer& a) { a.SpectrumTabEnter(); }); };
    e.SpectrumTabLeave = [] { WithAnalyzer([](SpectrumAnalyzer& a) { a.SpectrumTabLeave(); }); };
    e.StopButtonClick = [] { WithAnalyzer([](SpectrumAnalyzer& a) { a.StopButtonClick(); }); };
    e.SpectrumNext = [] { WithAnalyzer([](SpectrumAnalyzer& a) { a.SpectrumNext(); }); };
    e.SetFftSizeItems = [](TMainForm& f) { SpectrumOf(f).tab.SetFftSizeItems(); };
    // The main window refreshes the calibration label after every change of language; the tab's
    // captions and message texts, among them the label's two texts, change with it.
    e.RefreshCalibrationLabel = [](TMainForm& f) {
        SpectrumOfWindow& s = SpectrumOf(f);
        s.tab.SetLanguage(f.Language());
        s.tab.RefreshCalibrationLabel();
    };
    e.LevelUnitClick = [](TMainForm& f, int unit) { SpectrumOf(f).analyzer.LevelUnitClick(unit); };
}
