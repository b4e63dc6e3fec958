// The program run: command line, application, the folders' wiring, the windows in start-up
// order, event loop, the close on a termination signal, and the windows' destruction at the end.
#include "app/program.h"

#include "app/command_line.h"
#include "app/main_form.h"
#include "app/wiring.h"
#include "cli/cli_run.h"
#include "platform/help_viewer.h"
#include "platform/program_dir.h"
#include "platform/termination_signals.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

WindowCreators& Creators()
{
    static WindowCreators creators;
    return creators;
}

namespace {
void RunCreator(const std::function<void()>& creator)
{
    if (creator)
        creator();
}
}  // namespace

void PrepareApplication()
{
    // No display name: with one, the platform appends " \u2014 Zorvatone" to every window title,
    // and the titles are the windows' own ("Zorvatone V 1.4", "Info", ...).
    QApplication::setApplicationName(QStringLiteral("Zorvatone"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/zorvatone.png")));
    // Ties the windows to the installed desktop entry (its name and icon on Wayland).
    QApplication::setDesktopFileName(QStringLiteral("org.zorvatone.Zorvatone"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The design fonts resolve to metric-compatible free fonts.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitution(QStringLiteral("ARIAL"), QStringLiteral("Liberation Sans"));
    RegisterHelpBook(QStringLiteral("zvt14ad.hlp"), QStringLiteral(":/help/de"));
    RegisterHelpBook(QStringLiteral("zvt14ae.hlp"), QStringLiteral(":/help/en"));
    SetHelpFile(QStringLiteral("zvt14ad.hlp"));
}

std::unique_ptr<TMainForm> StartProgram(const std::string& configFile)
{
    WireAnalysis();
    WireAudio();
    WireGenerator();  // after WireAudio: it takes over the layer's output hooks
    WireDsp();
    WireCorrections();
    WireDiagram();
    WireSettings();
    WireSpectrum();
    WireGeneratorWindow();
    WireSweepSettings();
    WireSweep();  // after WireSpectrum: it builds its group with the spectrum tab's label refresh
    WireCalibration();
    WireScope();  // after WireSpectrum: it builds its tab with the spectrum tab's size items
    WirePictureExport();
    WireScopeWindow();  // after WireDiagram: it takes the oscilloscope's part of the output
    WireMixer();  // after WireGeneratorWindow: it joins the generator window's volume bar
    WireReadouts();
    WireDeviceTest();

    auto mainForm = std::make_unique<TMainForm>(configFile);
    if (mainForm->StartupError() != 0)
        return nullptr;
    const WindowCreators& c = Creators();
    for (const auto* creator : {&c.Tmixu, &c.TFeatDlg, &c.Twobbeldlg, &c.TOszidia, &c.TAboutBox,
                                &c.TEichDlg, &c.TAnaly, &c.TKorEdit, &c.TIOdialog, &c.Tdummy,
                                &c.TDCOffset, &c.Tdiadlg, &c.TDiagramm, &c.TWavegen, &c.TReadings})
        RunCreator(*creator);
    return mainForm;
}

void EndProgram(std::unique_ptr<TMainForm> mainForm)
{
    const WindowCreators& c = Creators();
    RunCreator(c.DestroyTReadings);
    RunCreator(c.DestroyTWavegen);
    RunCreator(c.DestroyTDiagramm);
    RunCreator(c.DestroyTAnaly);
    // Last of the windows, first created: putting the user's mixer back needs nothing else.
    RunCreator(c.DestroyTmixu);
    mainForm.reset();
}

namespace {

// A dialog that will not go (its close refused, still modal) does not keep the program alive:
// after this many rounds the main window closes all the same.
constexpr int CloseRounds = 20;

void CloseRound(const QPointer<QWidget>& target, int roundsLeft)
{
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && roundsLeft > 0) {
        // reject() ends a dialog's exec also where a message box refuses close().
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        // The next round runs when the dialog's exec has returned and its caller has finished.
        QTimer::singleShot(0, qApp, [target, roundsLeft] { CloseRound(target, roundsLeft - 1); });
        return;
    }
    if (target)
        target->close();
}

}  // namespace

void RequestProgramClose(QWidget* mainWindow)
{
    CloseRound(QPointer<QWidget>(mainWindow), CloseRounds);
}

namespace {

// Qt ends the process with abort() when its window system cannot be reached. While the
// application starts, its messages are held back; a fatal one becomes one line and exit code 2,
// the others are passed on once the start went well.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QtMessageHandler handlerBeforeStart = nullptr;
std::vector<HeldMessage>* heldMessages = nullptr;
char startLanguage = 'E';

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        heldMessages->push_back({type, QByteArray(context.category ? context.category : ""), text});
        return;
    }
    // The first thing the window system said is the reason ("could not connect to display :0");
    // Qt's closing text only says that no plugin could start.
    QString reason = text.section(QLatin1Char('\n'), 0, 0);
    for (const HeldMessage& m : *heldMessages)
        if (m.category.startsWith("qt.qpa")) {
            reason = m.text;
            break;
        }
    const std::string line = DisplayFailureText(reason.toStdString(), startLanguage);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

void BeginApplicationStart(char language, std::vector<HeldMessage>& held)
{
    startLanguage = language;
    heldMessages = &held;
    handlerBeforeStart = qInstallMessageHandler(HoldStartMessage);
}

void EndApplicationStart()
{
    qInstallMessageHandler(handlerBeforeStart);
    for (const HeldMessage& m : *heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr,
                                         m.category.isEmpty() ? nullptr : m.category.constData());
        if (handlerBeforeStart)
            handlerBeforeStart(m.type, context, m.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(m.text));
    }
    heldMessages = nullptr;
}

}  // namespace

int RunZorvatone(int argc, char** argv)
{
    const char language = CommandLineLanguage();
    const CommandLine commandLine =
        ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc), language);
    switch (commandLine.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        std::fputs(commandLine.text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::Fail:
        std::fprintf(stderr, "%s\n", commandLine.text.c_str());
        return 2;
    case CommandLine::Action::Measure:
        return RunCliCommand(argc, argv);
    case CommandLine::Action::Run:
        break;
    }
    if (const std::string missing = MissingDisplayText(commandLine, language); !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 2;
    }

    // Before anything else starts: a signal that comes while the program starts waits for the
    // event loop instead of ending the process at once.
    CatchTerminationSignals();
    std::vector<HeldMessage> held;
    BeginApplicationStart(language, held);
    QApplication app(argc, argv);
    EndApplicationStart();
    PrepareApplication();

    QPointer<QWidget> running;
    bool closeRequested = false;
    OnTerminationSignal(&app, [&running, &closeRequested](int) {
        closeRequested = true;
        RequestProgramClose(running);
    });
    std::unique_ptr<TMainForm> mainForm = StartProgram(ProgramFile("zvt14a.cfg"));
    if (!mainForm)
        return 1;
    mainForm->show();
    running = mainForm.get();
    // A request that came during the start closes the window as soon as the loop runs.
    if (closeRequested)
        QTimer::singleShot(0, mainForm.get(), [&running] { RequestProgramClose(running); });
    const int result = app.exec();
    EndProgram(std::move(mainForm));
    delete TheHelpViewer();
    return result;
}
