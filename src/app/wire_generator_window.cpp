// Joins the generator window to the main window: its creation with the configuration file, its
// language, docking over the second tab's generator group (and on top while that tab is active),
// the tab's "Out-Para" button, the analog volume bar and the sound player's output device.
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/language.h"
#include "app/main_form.h"
#include "audio/sound_system.h"
#include "generator/generator_window.h"
#include "generator/output.h"
#include "platform/program_dir.h"
#include "platform/sound_player.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>

namespace {

QPointer<TWavegen> wavegen;

TMainForm* FindMainForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TMainForm*>(w))
            return form;
    return nullptr;
}

QPoint DockPoint(const TMainForm& form)
{
    const QGroupBox* g = form.Generator();
    return g->mapToGlobal(g->contentsRect().topLeft());
}

// The output format dialog, but not under a playing tone or file.
void ShowGeneratorOnTab(TMainForm& form, bool onTab)
{
    if (!wavegen)
        return;
    if (onTab) {
        wavegen->FollowDockPosition(DockPoint(form), false);
        wavegen->show();
        wavegen->raise();
    } else if (wavegen->Docked()) {
        wavegen->hide();
    }
}

void OpenOutputParameters(TMainForm& form)
{
    if (IsOutputPlaying() || GeneratorParams().UserPlaying)
        return;
    Extensions().AudioOutParameter1Click(form);
}

void JoinMainForm(TMainForm& form)
{
    auto* Button2 = new QPushButton(QStringLiteral("Out-Para"), form.TabSheet(2));
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(262, 186, 80, 25);
    Button2->setAutoDefault(false);
    QPointer<TMainForm> main(&form);
    QObject::connect(Button2, &QPushButton::clicked, Button2, [main] {
        if (main)
            OpenOutputParameters(*main);
    });

    wavegen->OpenOutputFormat = [main] {
        if (main)
            OpenOutputParameters(*main);
    };
    wavegen->OutputVolumeChanged = [main](int percent) {
        if (!main)
            return;
        main->Settings().volumes.FGVOLUME = percent;
        // The main window's own output bar and readout, where the mixer's controls exist.
        if (auto* bar = main->findChild<QScrollBar*>(QStringLiteral("ScrollBar2"))) {
            const QSignalBlocker block(bar);
            bar->setValue(100 - percent);
        }
        if (auto* label = main->findChild<QLabel*>(QStringLiteral("Label8")))
            label->setText(QString::number(percent) + QStringLiteral("%"));
    };
    wavegen->ShowOutputVolume(form.Settings().volumes.FGVOLUME);

    // The window belongs to the main window: the window manager keeps it above the main window
    // (and minimizes it with it), while the main window's own dialogs, such as the sweep's
    // Setup, still come above it. A window kept on top of every window would cover them.
    wavegen->setParent(&form, wavegen->windowFlags());

    // The second tab shows the window over its group; the other tabs hide it while it is docked
    // there (it would stand about as a stray window when the main window moves) and leave it
    // where the user dragged it otherwise.
    QObject::connect(form.PageControl1(), &QTabWidget::currentChanged, wavegen, [main](int index) {
        if (!main || !wavegen)
            return;
        ShowGeneratorOnTab(*main, index == 1);
    });
}

}  // namespace

void WireGeneratorWindow()
{
    MainFormExtensions& e = Extensions();
    e.FollowDockPosition = [](QPoint screen, bool force) {
        if (wavegen)
            wavegen->FollowDockPosition(screen, force);
    };
    e.GstopClick = [] {
        if (wavegen)
            wavegen->GstopClick();
    };

    // The user file plays on the output device in use, in its format.
    SetSoundPlayerOutput([] {
        SoundPlayerOutput o;
        const int device = OutputDevice();
        o.device = static_cast<uint32_t>(device);
        o.format = OutputRecord(device).wfx;
        return o;
    });

    WindowCreators& c = Creators();
    c.TWavegen = [] {
        TMainForm* main = FindMainForm();
        wavegen = new TWavegen(main ? main->ConfigFile() : ProgramFile("zvt14a.cfg"));
        JoinLanguage(LanguageSlot::Wavegen, [](char letter) {
            if (wavegen)
                wavegen->SetLanguage(letter);
        });
        if (main)
            JoinMainForm(*main);
    };
    c.DestroyTWavegen = [] {
        // The window's destruction writes its section; the main window no longer moves it.
        StopSound();
        LeaveLanguage(LanguageSlot::Wavegen);
        delete wavegen.data();
        wavegen = nullptr;
    };
}

void ShowGeneratorWindowOnTab(bool onTab)
{
    if (TMainForm* main = FindMainForm())
        ShowGeneratorOnTab(*main, onTab);
}

TWavegen* Wavegen()
{
    return wavegen;
}
