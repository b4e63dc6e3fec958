// Joins the audio folder to the main window: the extension points of the device layer, the
// device menus, the first tab's input-format controls, the audio dialogs with their languages
// and the window creators.
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/language.h"
#include "app/main_form.h"
#include "audio/device_menus.h"
#include "audio/sound_system.h"
#include "audio/dc_offset_dialog.h"
#include "audio/message_window.h"
#include "audio/feature_list_dialog.h"
#include "audio/audio_format_dialog.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// Each pointer is null until its accessor below first builds the dialog, and the destroyed handler
// sets it back to null, so a later call builds a new one instead of using a dead pointer.
TFeatDlg* featDlg = nullptr;
TIOdialog* ioDlg = nullptr;
TDCOffset* dcDlg = nullptr;

// Builds the dialog on the first call and returns the same one afterwards, whether the start-up
// creator or the menu item asks first. The language callback tests the pointer because it can be
// called when the dialog is gone.
TFeatDlg* FeatDlg()
{
    if (!featDlg) {
        featDlg = new TFeatDlg();
        QObject::connect(featDlg, &QObject::destroyed, [] { featDlg = nullptr; });
        JoinLanguage(LanguageSlot::FeatDlg, [](char l) {
            if (featDlg)
                featDlg->SetLanguage(l);
        });
    }
    return featDlg;
}

TIOdialog* IOdialog()
{
    if (!ioDlg) {
        ioDlg = new TIOdialog();
        QObject::connect(ioDlg, &QObject::destroyed, [] { ioDlg = nullptr; });
        JoinLanguage(LanguageSlot::IOdialog, [](char l) {
            if (ioDlg)
                ioDlg->SetLanguage(l);
        });
    }
    return ioDlg;
}

// Built once like the two above, but without joining a language slot.
TDCOffset* DCOffsetDialog()
{
    if (!dcDlg) {
        dcDlg = new TDCOffset();
        QObject::connect(dcDlg, &QObject::destroyed, [] { dcDlg = nullptr; });
    }
    return dcDlg;
}

// Searches the whole window by object name. The result is null until CreateInputSampleControls has
// made the label.
QLabel* Ldb(TMainForm& f)
{
    return f.findChild<QLabel*>(QStringLiteral("Ldb"));
}

QLabel* Lsf(TMainForm& f)
{
    return f.findChild<QLabel*>(QStringLiteral("Lsf"));
}

// Opens the format dialog for the input or the output and then shows the input's format on the
// first tab.
void OpenFormatDialog(TMainForm& f, bool input)
{
    TIOdialog* d = IOdialog();
    // One dialog serves both directions, so the mode is set anew before every exec.
    d->inputMode = input;
    // A device chosen by its ALSA name joins the menus and is chosen there, as by its item.
    QPointer<TMainForm> form(&f);
    // The callback stays stored in the dialog after exec returns, hence the guarded pointer to the
    // window.
    d->DeviceChosen = [form](bool in, int number) {
        if (!form)
            return;
        // The menus are refilled before the item is triggered, so that they already show the new
        // device when its click handler runs.
        Extensions().FillDeviceMenus(*form);
        if (QAction* a = form->MenuItem(DeviceItemName(in, number)))
            a->trigger();
    };
    d->exec();
    ShowInputFormatLabels(Ldb(f), Lsf(f), " Bits");
}

// The group " Input samples " of the first tab with "In-Para" and the two format labels.
void CreateInputSampleControls(TMainForm& f)
{
    QWidget* sheet = f.TabSheet(1);
    // Without the tab sheet, or with the group already there, nothing is built, so a repeated call
    // adds no second group.
    if (!sheet || sheet->findChild<QGroupBox*>(QStringLiteral("sfdbbox")))
        return;
    auto* box = new QGroupBox(QStringLiteral(" Input samples "), sheet);
    box->setObjectName(QStringLiteral("sfdbbox"));
    box->setGeometry(296, 118, 96, 74);
    auto* button = new QPushButton(QStringLiteral("In-Para"), box);
    button->setObjectName(QStringLiteral("Binpopt"));
    button->setGeometry(8, 16, 80, 22);
    auto* rate = new QLabel(box);
    rate->setObjectName(QStringLiteral("Lsf"));
    rate->setGeometry(8, 41, 84, 14);
    auto* depth = new QLabel(box);
    depth->setObjectName(QStringLiteral("Ldb"));
    depth->setGeometry(8, 56, 84, 14);
    TMainForm* form = &f;
    QObject::connect(button, &QPushButton::clicked, box, [form] { OpenFormatDialog(*form, true); });
}

// The device menus of one main window live as long as the window.
class DeviceMenusHolder : public QObject {
public:
    // The window is the parent and deletes the holder with itself. The object name is what MenusOf
    // finds it by.
    DeviceMenusHolder(TMainForm& f, DeviceMenuControls controls) : QObject(&f), menus(controls)
    {
        setObjectName(QStringLiteral("AudioDeviceMenus"));
    }
    DeviceMenus menus;
};

// The first call builds the controls, collects the menu items and connects them; later calls find
// the holder among the window's direct children. The cast relies on no other direct child bearing
// that name.
DeviceMenus& MenusOf(TMainForm& f)
{
    if (auto* h = f.findChild<QObject*>(QStringLiteral("AudioDeviceMenus"), Qt::FindDirectChildrenOnly))
        return static_cast<DeviceMenusHolder*>(h)->menus;
    // Must come before the label lookups below, which would otherwise give null.
    CreateInputSampleControls(f);
    DeviceMenuControls c;
    for (int i = 0; i < DeviceRecordCount; ++i) {
        c.inputItems[static_cast<std::size_t>(i)] = f.MenuItem(DeviceItemName(true, i));
        c.outputItems[static_cast<std::size_t>(i)] = f.MenuItem(DeviceItemName(false, i));
    }
    c.statusLine = f.StatusLine();
    c.Ldb = Ldb(f);
    c.Lsf = Lsf(f);
    auto* holder = new DeviceMenusHolder(f, c);
    // The handlers point into the holder, which is also their connection context, so they are
    // disconnected when it is destroyed. Each keeps its own copy of i: the third input item calls
    // InputItemClick(2).
    DeviceMenus* menus = &holder->menus;
    for (int i = 0; i < DeviceRecordCount; ++i) {
        if (QAction* a = c.inputItems[static_cast<std::size_t>(i)])
            QObject::connect(a, &QAction::triggered, holder, [menus, i] { menus->InputItemClick(i); });
        if (QAction* a = c.outputItems[static_cast<std::size_t>(i)])
            QObject::connect(a, &QAction::triggered, holder, [menus, i] { menus->OutputItemClick(i); });
    }
    return holder->menus;
}

}  // namespace

void WireAudio()
{
    // The hooks look into Extensions() at each call, so functions entered there after this wiring
    // are used as well.
    OutputHooks hooks;
    hooks.isOutputPlaying = [] { return Extensions().IsOutputPlaying(); };
    hooks.stopOutput = [] { Extensions().StopOutput(); };
    SetOutputHooks(std::move(hooks));

    MainFormExtensions& e = Extensions();
    e.SurveyDevices = [] { SurveyDevices(); };
    e.ResurveyDevices = [] { return ResurveyDevices(); };
    // Only the result is passed on; the error text is dropped here.
    e.ReachDevice = [](char kind, const std::string& name) {
        std::string error;
        return ReachDevice(kind, name, error);
    };
    e.StartSoundSystem = [] { return StartSoundSystem(); };
    e.StopSoundSystem = [] { StopSoundSystem(); };
    e.SoundErrorText = [](int code) { return SoundErrorText(code); };
    // This and SelectDeviceMenuItems both go through MenusOf, so whichever is called first builds
    // the menus.
    e.FillDeviceMenus = [](TMainForm& f) { MenusOf(f).FillDeviceMenus(); };
    e.SelectDeviceMenuItems = [](TMainForm& f, int in, int out) {
        MenusOf(f).SelectDeviceMenuItems(in, out);
    };
    e.InputDevice = [] { return InputDevice(); };
    e.OutputDevice = [] { return OutputDevice(); };
    e.DeviceName = [](char kind, int number) { return DeviceName(kind, number); };
    e.AudioInParameter1Click = [](TMainForm& f) { OpenFormatDialog(f, true); };
    // The output format dialog does not open while output is playing; the input's opens
    // regardless.
    e.AudioOutParameter1Click = [](TMainForm& f) {
        if (IsOutputPlaying())
            return;
        OpenFormatDialog(f, false);
    };
    e.DCOffset1Click = [](TMainForm&) { DCOffsetDialog()->exec(); };
    e.ShowFeaturelist1Click = [](TMainForm& f) {
        // A main window that stays on top would hide the list: it is a normal window meanwhile.
        const bool onTop = f.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        if (onTop) {
            f.setWindowFlag(Qt::WindowStaysOnTopHint, false);
            // Changing a window flag hides the window in Qt, so it has to be shown again, here and
            // after the list closes.
            f.show();
        }
        TFeatDlg* d = FeatDlg();
        // The dialog is reused, so it is given the current lines at each opening.
        d->ShowLines(FeatureLogList());
        d->exec();
        if (onTop) {
            f.setWindowFlag(Qt::WindowStaysOnTopHint, true);
            f.show();
        }
    };

    // StartProgram runs these once the main window exists. They call the same accessors as the
    // menu items, so a dialog already built is not built twice.
    WindowCreators& c = Creators();
    c.TFeatDlg = [] { FeatDlg(); };
    c.TIOdialog = [] { IOdialog(); };
    c.Tdummy = [] { CreateTdummy(); };
    c.TDCOffset = [] { DCOffsetDialog(); };
}
