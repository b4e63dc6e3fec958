// Joins the mixer to the main window: the hidden mixer form on the mixer of the chosen wave
// devices, the main window's mixer operations with the source menu and the volume bars of both
// tabs and of the generator window, and the extension points the main window's activation calls.
#include "app/wiring.h"

#include "app/extensions.h"
#include "audio/device_menus.h"
#include "app/language.h"
#include "app/main_form.h"
#include "generator/generator_window.h"
#include "mixer/mixer_form.h"
#include "mixer/mixer_main_window.h"
#include "platform/mixer.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>

#include <string>

namespace {

QPointer<Tmixu> mixu;
QPointer<TMainWindowMixer> operations;
// The wave devices whose mixer is open.
int mixerInDevice = -1, mixerOutDevice = -1;
// The name of the input device whose mixer is open (a survey may put another device behind it).
std::string mixerInName;

TMainForm* FindMainForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TMainForm*>(w))
            return form;
    return nullptr;
}

void NameMixerDevices()
{
    mixerInDevice = Extensions().InputDevice();
    mixerOutDevice = Extensions().OutputDevice();
    mixerInName = Extensions().DeviceName('I', mixerInDevice);
    SetMixerWaveDevices(static_cast<uint32_t>(std::max(mixerInDevice, 0)),
                        static_cast<uint32_t>(std::max(mixerOutDevice, 0)));
}

MainWindowMixerLinks LinksOf(TMainForm& form)
{
    MainWindowMixerLinks links;
    TMainSettings& s = form.Settings();
    links.FGVOLUME = &s.volumes.FGVOLUME;
    links.FGINVOLUME = &s.volumes.FGINVOLUME;
    links.AUDIOINCHANNEL = &s.volumes.AUDIOINCHANNEL;
    links.WaveInChannel1 = form.Menu(QStringLiteral("WaveInChannel1"));
    if (QWidget* sheet = form.TabSheet(1)) {
        links.GroupBox1 = sheet->findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
        links.ScrollBar3 = sheet->findChild<QScrollBar*>(QStringLiteral("ScrollBar3"));
        links.Label3 = sheet->findChild<QLabel*>(QStringLiteral("Label3"));
    }
    links.generatorTab = form.TabSheet(2);
    QPointer<TMainForm> main(&form);
    links.RefreshCalibrationLabel = [main] {
        if (main)
            Extensions().RefreshCalibrationLabel(*main);
    };
    links.ShowGeneratorVolume = [](int percent) {
        if (TWavegen* w = Wavegen())
            w->ShowOutputVolume(percent);
    };
    return links;
}

// The activation's mixer steps again, on the mixer of other wave devices.
void ReopenForChosenDevices(TMainForm& form)
{
    if (!mixu || !operations)
        return;
    if (Extensions().InputDevice() == mixerInDevice && Extensions().OutputDevice() == mixerOutDevice)
        return;
    NameMixerDevices();
    mixu->Reopen();
    TMainSettings& s = form.Settings();
    mixu->PreparePlaybackMixer(PercentToMixerValue(s.volumes.FGVOLUME));
    operations->makeInChannelRadio(form.Menu(QStringLiteral("WaveInChannel1")), false);
    // The source index belongs to the old card: the new one's line input is taken.
    s.volumes.AUDIOINCHANNEL = mixu->FindLineInSource();
    operations->SelectInputChannel(s.volumes.AUDIOINCHANNEL);
}

// After the sound system's reset: a sound server that was restarted meanwhile has volumes of its
// own (its full level), and the old handle reaches a server that is gone. The mixer is opened
// anew and gets the program's volumes before anything plays again, and the bars show them. The
// devices were surveyed again and chosen by name: when the input is another device than before
// (another name) the old source index belongs to the old one and its line input is taken, as
// when a device is chosen in the menu.
void ReopenWithProgramVolumes(TMainForm& form)
{
    if (!mixu || !operations)
        return;
    // By name: the same device may have another number after the survey.
    const bool sameInput = Extensions().DeviceName('I', Extensions().InputDevice()) == mixerInName;
    NameMixerDevices();
    mixu->Reopen();
    TMainSettings& s = form.Settings();
    const int output = std::clamp(s.volumes.FGVOLUME, 0, 100);
    mixu->PreparePlaybackMixer(PercentToMixerValue(output));
    operations->ShowOutputVolume(output);
    operations->makeInChannelRadio(form.Menu(QStringLiteral("WaveInChannel1")), false);
    // As at the activation: without a selector the source is the line input found again.
    if (!sameInput || s.volumes.AUDIOINCHANNEL == -1)
        s.volumes.AUDIOINCHANNEL = mixu->FindLineInSource();
    operations->SelectInputChannel(s.volumes.AUDIOINCHANNEL);
    operations->ShowInputVolume(std::clamp(s.volumes.FGINVOLUME, 0, 100));
}

void CreateTmixu()
{
    NameMixerDevices();
    mixu = new Tmixu();
    TMainForm* form = FindMainForm();
    if (!form)
        return;
    operations = new TMainWindowMixer(*mixu, LinksOf(*form), mixu);
    JoinLanguage(LanguageSlot::Mixu, [](char letter) {
        if (operations)
            operations->SetLanguage(letter);
    });
    // A device chosen in the menus takes its card's mixer (the menu's own handler runs first).
    QPointer<TMainForm> main(form);
    for (int i = 0; i < 2 * DeviceRecordCount; ++i)
        if (QAction* a = form->MenuItem(DeviceItemName(i < DeviceRecordCount, i % DeviceRecordCount)))
            QObject::connect(a, &QAction::triggered, mixu, [main] {
                if (main)
                    ReopenForChosenDevices(*main);
            });
}

void DestroyTmixu()
{
    LeaveLanguage(LanguageSlot::Mixu);
    // The mixer's controls put back what the program changed; the platform closes it.
    delete mixu.data();
    mixu = nullptr;
    operations = nullptr;
}

}  // namespace

void WireMixer()
{
    MainFormExtensions& e = Extensions();
    e.ConnectMixer = [](TMainForm&) {
        if (operations)
            operations->ConnectMixer();
    };
    e.PreparePlaybackMixer = [](int volume) {
        if (mixu)
            mixu->PreparePlaybackMixer(static_cast<uint32_t>(std::clamp(volume, 0, 65535)));
    };
    e.makeInChannelRadio = [](QMenu* menu) {
        if (operations)
            operations->makeInChannelRadio(menu, false);
    };
    e.FindLineInSource = [] { return mixu ? mixu->FindLineInSource() : -1; };
    e.SelectInputChannel = [](int channel) {
        if (operations)
            operations->SelectInputChannel(channel);
    };
    e.ReopenMixer = ReopenWithProgramVolumes;

    WindowCreators& c = Creators();
    c.Tmixu = CreateTmixu;
    c.DestroyTmixu = DestroyTmixu;
    // The generator window's volume bar does what the generator tab's output bar does.
    c.TWavegen = [created = c.TWavegen] {
        if (created)
            created();
        if (TWavegen* w = Wavegen())
            w->OutputVolumeChanged = [](int percent) {
                if (operations)
                    operations->GeneratorVolumeScroll(percent);
            };
    };
}
