// The program run: application, the folders' wiring, the windows in start-up order, event loop,
// and the windows' destruction at the end.
#include "app/program.h"

#include "app/main_form.h"
#include "app/wiring.h"
#include "platform/help_viewer.h"
#include "platform/program_dir.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include <memory>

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
    QApplication::setApplicationName(QStringLiteral("Zorvatone"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zorvatone"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/zorvatone.png")));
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
    WireDsp();
    WireDiagram();

    auto mainForm = std::make_unique<TMainForm>(configFile);
    if (mainForm->StartupError() != 0)
        return nullptr;
    const WindowCreators& c = Creators();
    for (const auto* creator : {&c.Tmixu, &c.TFeatDlg, &c.Twobbeldlg, &c.TOszidia, &c.TAboutBox,
                                &c.TEichDlg, &c.TAnaly, &c.TKorEdit, &c.TIOdialog, &c.Tdummy,
                                &c.TDCOffset, &c.Tdiadlg, &c.TDiagramm, &c.TWavegen})
        RunCreator(*creator);
    return mainForm;
}

void EndProgram(std::unique_ptr<TMainForm> mainForm)
{
    const WindowCreators& c = Creators();
    RunCreator(c.DestroyTWavegen);
    RunCreator(c.DestroyTDiagramm);
    RunCreator(c.DestroyTAnaly);
    mainForm.reset();
}

int RunZorvatone(int argc, char** argv)
{
    QApplication app(argc, argv);
    PrepareApplication();
    std::unique_ptr<TMainForm> mainForm = StartProgram(ProgramFile("zvt14a.cfg"));
    if (!mainForm)
        return 1;
    mainForm->show();
    const int result = app.exec();
    EndProgram(std::move(mainForm));
    delete TheHelpViewer();
    return result;
}
