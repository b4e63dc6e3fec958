// The main window: controls, menu, start-up, tab routing, program messages, shutdown.
#include "app/main_form.h"

#include "app/about_box.h"
#include "app/extensions.h"
#include "app/language.h"
#include "app/layout.h"
#include "app/window_position.h"
#include "audio/device_menus.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/messages.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHash>
#include <memory>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QWidgetAction>

#include <algorithm>

namespace {

// Builds the main window and routes its events to the extension slots, where the measurements
// themselves run. The constructor creates controls and menus, then starts the sound system, loads
// the settings and chooses the devices; the first show applies the language, the diagram geometry
// and the current tab, and activation connects the mixer. Menu clicks, tab changes and posted
// program messages are passed on to the slot that handles them. The settings_ member is the shared
// state: loading fills it, handlers update it, and closing gathers the live values into it and
// saves them. Object names tie the tables of texts to the menus, so a name must be the same in
// both places.
constexpr int DesignClientWidth = 399;
constexpr int DesignClientHeight = 263;
// The status line takes the bottom of the design area, so the tab control gets 263 - 19 = 244
// pixels and the line begins at y = 244.
constexpr int StatusLineHeight = 19;

// One row of the main window's language table: control design name, German, English.
struct TextRow {
    // For menu rows this must equal an object name given in BuildMenu, and SetLanguage skips a row
    // that matches nothing. For message rows it is the key that MessageText looks up.
    const char* name;
    const char* german;
    const char* english;
};

// Captions of menus and items that change with the language.
constexpr TextRow MenuTexts[] = {
    {"MDatei", "&Datei", "&File"},
    {"SpeichernalsText1", "&Speichern als Text", "&Save as text file"},
    {"ExportPicture1", "Bild exportieren…", "Export picture…"},
    {"FilePrintItem", "&Drucken", "&Print"},
    {"FilePrintSetupItem", "Drucker&einrichtung", "Printer &Setup"},
    {"FileExitItem", "&Beenden", "&Exit"},
    {"MBearbeiten", "&Bearbeiten", "&Edit"},
    {"Kommentar1", "Kommentar", "&Remark"},
    {"EditCopyItem", "&Kopieren", "&Copy"},
    {"MAnalyse", "&Analyse", "&Analyze"},
    {"DeviceTest1", "&Gerätetest…", "&Device test…"},
    {"MKorrektur", "&Korrektur", "&Correction"},
    {"LadeEingangskorrekturdatei1", "Lade &Eingangskorrekturdatei", "Open &Input Correction File"},
    {"Eingangskorrekturaktiv1", "Eingangskorrektur aktiv", "Input Correction active"},
    {"EditEingangskorrekturdatei1", "Bearbeite Eingangskorrekturdatei", "Edit Input Correction File"},
    {"LadeAusgangskorrekturdatei1", "Lade &Ausgangskorrekturdatei", "Open &Output Correction File"},
    {"Ausgangskorrekturaktiv1", "Ausgangskorrektur aktiv", "Output Correction active"},
    {"EditAusgangskorrekturdatei1", "Bearbeite Ausgangskorrekturdatei", "Edit Output Correction File"},
    {"Testekorrekturdatei1", "Teste Korrekturdateien", "Test Correction Files"},
    {"MEinstellung", "&Einstellungen", "&Options"},
    {"Eichen1", "&Kalibrierung", "&Calibration"},
    {"ShowFeaturelist1", "&Featureliste", "&Features"},
    {"HelpContentsItem", "&Inhalt", "&Contens"},
};

// Rows are matched to pages by position, not by name, so their order must follow the order in
// which BuildControls adds the pages.
constexpr TextRow TabTexts[] = {
    {"TabSheet1", "Spektrumanalyser", "Spectrumanalyzer"},
    {"TabSheet2", "Frequenzgenerator", "Frequency Generator"},
    {"TabSheet3", "Oszilloskop", "Oscilloscope"},
};

// Message texts of the main window: name, German, English.
constexpr TextRow MessageTexts[] = {
    {"HelpFile", "zvt14ad.hlp", "zvt14ae.hlp"},
    {"SaveDialogTitle", "Diagrammwerte als Textdatei", "Diagram values as text file"},
    {"SoundStartPrefix", "Problem beim \xC3\x96" "ffnen des Sounddevice ! Programm stopped (",
     "Problems while opening the sounddevice ! Program stop"},
    {"CorrectionActive", "Korrektur aktiv", "Correction active"},
    {"LeftTag", " LI ", " le "},
    {"RightTag", " RE ", " ri "},
    {"NoFundamental", " keine Grundwelle ", " no fundamental wave"},
    {"CurveCaption", "Korrektur Kurve von ", "Correction curve of "},
    {"SweepLimit", "In/Out Freq. > Samplefrequenz/2 ! Wobbeln stoppt ",
     "In/Out Freq. > Sample-Freq./2 ! Stop Sweeping "},
    {"NotCreated", " konnte nicht erzeugt werden", " could not created"},
};

// Any letter other than 'E' gives German. The tables hold UTF-8, so umlauts and the ellipsis need
// fromUtf8; a Latin-1 conversion would garble them.
QString Text(const TextRow& row, char letter)
{
    return QString::fromUtf8(letter == 'E' ? row.english : row.german);
}

// The language item shows the picture of Image1 as its face; a click on it triggers the item.
class PictureMenuItem : public QWidgetAction {
public:
    explicit PictureMenuItem(QObject* parent) : QWidgetAction(parent) {}
    // Keeps the picture for labels created later and updates those that exist already, since Qt
    // may create the item's widget before or after the first language switch.
    void SetPicture(const QPixmap& picture)
    {
        picture_ = picture;
        for (QWidget* w : createdWidgets())
            if (auto* label = qobject_cast<QLabel*>(w))
                label->setPixmap(picture_);
    }

protected:
    // Qt calls this for a menu the item is placed in. The label shows whatever picture is current,
    // which is an empty one until SetLanguage has run.
    QWidget* createWidget(QWidget* parent) override
    {
        auto* label = new ClickLabel(parent, this);
        label->setPixmap(picture_);
        label->setContentsMargins(24, 3, 8, 3);
        return label;
    }

private:
    // A label placed in a menu does not trigger its action by itself, so this one does it on a
    // mouse click. The action pointer is borrowed, not owned.
    class ClickLabel : public QLabel {
    public:
        ClickLabel(QWidget* parent, QAction* action) : QLabel(parent), action_(action) {}

    protected:
        void mouseReleaseEvent(QMouseEvent* e) override
        {
            if (e->button() == Qt::LeftButton) {
                // The handler runs to its end inside this call, so the language has already
                // changed and this label has its new picture when the menu is closed below.
                action_->trigger();
                // Climbs from the label to the nearest enclosing menu and closes that one, because
                // a click on an embedded widget does not close the menu as a click on an ordinary
                // item does.
                for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
                    if (auto* menu = qobject_cast<QMenu*>(w)) {
                        menu->close();
                        break;
                    }
            }
        }

    private:
        QAction* action_;
    };
    QPixmap picture_;
};

}  // namespace

// Keeps members whose types are local to this source file, such as PictureMenuItem, out of the
// window's header.
struct MainFormPrivate {
    // Filled once in FormCreate with the design bounds, used on every resize and released in
    // FormCloseQuery.
    FormLayout layout;
    TAboutBox* about = nullptr;
    QLabel* Image1 = nullptr;
    // The text "." stands for no active correction. SetLanguage compares with exactly this string
    // to decide whether the label needs translating, so the mark must be the same everywhere.
    QLabel* coract = nullptr;
    QPushButton* Button1 = nullptr;
    PictureMenuItem* deutschEnglish1 = nullptr;
    // Empty until SetLanguage first runs with a known letter, which normally happens on the first
    // show. Code that runs during construction has to read MessageTexts directly.
    QHash<QString, QString> messages;
    // One per direction. They are told which device is in use after a selection and are asked
    // which name to store when the settings are saved or the sound system is reset.
    DeviceChoice inChoice, outChoice;
};

// The order matters: d_ exists before BuildControls stores pointers in it, and FormCreate comes
// last because it looks up menu items by name and hands the finished window to extension slots.
TMainForm::TMainForm(std::string configFile, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      configFile_(std::move(configFile)), d_(std::make_unique<MainFormPrivate>())
{
    setObjectName(QStringLiteral("MainForm"));
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setBold(true);
    setFont(font);
    BuildControls();
    BuildMenu();
    d_->about = new TAboutBox(this);
    // The registry keeps a plain pointer to the box, so the destructor has to empty this slot
    // before the box goes away.
    JoinLanguage(LanguageSlot::AboutBox, [about = d_->about](char l) { about->SetLanguage(l); });
    FormCreate();
}

// The body runs before Qt deletes the child widgets, so the language slot is emptied while the
// about box still exists. The printer is no QObject and has no parent to delete it, hence the
// explicit delete.
TMainForm::~TMainForm()
{
    LeaveLanguage(LanguageSlot::AboutBox);
    delete printer_;
}

// Places everything in design coordinates and with German captions. CaptureLayout later reads
// these bounds as the base of all scaling, and the first SetLanguage replaces the captions.
void TMainForm::BuildControls()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    // The designed client area is the smallest; the layout module scales above it.
    client->setMinimumSize(DesignClientWidth, DesignClientHeight);
    client->resize(DesignClientWidth, DesignClientHeight);
    setCentralWidget(client);

    PageControl1_ = new QTabWidget(client);
    PageControl1_->setObjectName(QStringLiteral("PageControl1"));
    PageControl1_->setGeometry(0, 0, DesignClientWidth, DesignClientHeight - StatusLineHeight);
    const char* sheetNames[] = {"TabSheet1", "TabSheet2", "TabSheet3"};
    for (int i = 0; i < 3; ++i) {
        auto* sheet = new QWidget(PageControl1_);
        sheet->setObjectName(QString::fromLatin1(sheetNames[i]));
        PageControl1_->addTab(sheet, Text(TabTexts[i], 'D'));
    }

    // First tab: the hidden language picture and the correction-state label; the analyzer's
    // own controls join this tab.
    QWidget* sheet1 = TabSheet(1);
    // Never shown itself: it serves as the store from which SetLanguage copies the picture to the
    // language menu item.
    d_->Image1 = new QLabel(sheet1);
    d_->Image1->setObjectName(QStringLiteral("Image1"));
    d_->Image1->setPixmap(QPixmap(QStringLiteral(":/resources/language.png")));
    d_->Image1->setGeometry(330, 4, 50, 14);
    d_->Image1->hide();
    d_->coract = new QLabel(QStringLiteral("."), sheet1);
    d_->coract->setObjectName(QStringLiteral("coract"));
    d_->coract->setGeometry(240, 196, 140, 14);
    d_->coract->setStyleSheet(QStringLiteral("color: green"));

    // Second tab: the group box over which the generator window floats.
    QWidget* sheet2 = TabSheet(2);
    Generator_ = new QGroupBox(QStringLiteral(" Generator "), sheet2);
    Generator_->setObjectName(QStringLiteral("Generator"));
    Generator_->setGeometry(4, 4, 250, 208);
    d_->Button1 = new QPushButton(QStringLiteral("zurück"), Generator_);
    d_->Button1->setObjectName(QStringLiteral("Button1"));
    d_->Button1->setGeometry(85, 90, 80, 25);
    // Passes true for force, as the first activation does; ordinary window moves pass false.
    connect(d_->Button1, &QPushButton::clicked, this,
            [this] { Extensions().FollowDockPosition(GeneratorDockPoint(), true); });

    StatusLine_ = new QLabel(client);
    StatusLine_->setObjectName(QStringLiteral("StatusLine"));
    StatusLine_->setGeometry(0, DesignClientHeight - StatusLineHeight, DesignClientWidth, StatusLineHeight);
    StatusLine_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusLine_->setIndent(4);

    OpenDialog_ = new QFileDialog(this);
    OpenDialog_->setObjectName(QStringLiteral("OpenDialog"));
    SaveDialog_ = new QFileDialog(this);
    SaveDialog_->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    printer_ = new QPrinter(QPrinter::HighResolution);

    // Connected after the pages were added, because adding the first page already emits
    // currentChanged. Qt reports the change after it has happened, so activeTab_ must remember the
    // page being left. Going from the first to the third tab arrives with index 2 and activeTab_
    // 0: the spectrum tab is left first, then the oscilloscope tab is entered.
    connect(PageControl1_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == activeTab_)
            return;
        PageControl1Changing(activeTab_);
        activeTab_ = index;
        PageControl1Change();
    });
}

void TMainForm::BuildMenu()
{
    QMenuBar* bar = menuBar();
    // Makes either a submenu or, with a null parentMenu, a top-level menu on the bar; exactly one
    // of the two parents is used.
    auto menu = [](QMenu* parentMenu, QMenuBar* parentBar, const char* name, const QString& text) {
        QMenu* m = parentMenu ? parentMenu->addMenu(text) : parentBar->addMenu(text);
        m->setObjectName(QString::fromLatin1(name));
        // The menu and its action carry the same name because they are looked up separately:
        // Menu() finds the QMenu, while MenuItem() finds the action that FormCreate needs to show
        // a hidden menu.
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    // The handler takes no argument, so Qt drops the checked flag of the signal. With the window
    // as context, the connection ends when the window is destroyed.
    auto item = [this](QMenu* m, const char* name, const QString& text, auto handler) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    // Captures which slot is meant, not the function in it. The slot is read at each click, so a
    // function assigned after the menu was built is still found, and a click on an empty slot does
    // nothing.
    auto ext = [this](ExtensionPoint<void(TMainForm&)> MainFormExtensions::*point) {
        return [this, point] { (Extensions().*point)(*this); };
    };
    using E = MainFormExtensions;

    QMenu* file = menu(nullptr, bar, "MDatei", QStringLiteral("&Datei"));
    item(file, "SpeichernalsText1", QStringLiteral("&Speichern als Text"), ext(&E::SpeichernalsText1Click));
    item(file, "ExportPicture1", QStringLiteral("Bild exportieren…"), ext(&E::ExportPicture1Click));
    file->addSeparator();
    item(file, "FilePrintItem", QStringLiteral("&Drucken"), ext(&E::FilePrintItemClick));
    item(file, "FilePrintSetupItem", QStringLiteral("Drucker&einrichtung"), ext(&E::FilePrintSetupItemClick));
    file->addSeparator();
    item(file, "FileExitItem", QStringLiteral("&Beenden"), [this] { FileExit(); });

    QMenu* edit = menu(nullptr, bar, "MBearbeiten", QStringLiteral("&Bearbeiten"));
    item(edit, "Kommentar1", QStringLiteral("Kommentar"), ext(&E::Kommentar1Click));
    edit->addSeparator();
    item(edit, "EditCopyItem", QStringLiteral("&Kopieren"), ext(&E::EditCopyItemClick))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));

    QMenu* analysis = menu(nullptr, bar, "MAnalyse", QStringLiteral("&Analyse"));
    item(analysis, "THDN1", QStringLiteral("&THD+Noise"), ext(&E::THDN1Click));
    item(analysis, "Noise1", QStringLiteral("&Level"), ext(&E::Noise1Click));
    item(analysis, "Parameter1", QStringLiteral("&Parameter"), ext(&E::Parameter1Click));
    item(analysis, "DeviceTest1", QStringLiteral("&Gerätetest…"), ext(&E::DeviceTest1Click));
    analysis->addSeparator();
    QMenu* units = menu(analysis, nullptr, "LevelUnits1", QStringLiteral("Level Units"));
    // An action group is exclusive by default, so checking one unit unchecks the others.
    auto* unitGroup = new QActionGroup(this);
    const char* unitNames[] = {"dbFS1", "dbV1", "dbu1", "dbm1"};
    const char* unitTexts[] = {"dbFS", "dbV", "dbu", "dbm"};
    // The index is the unit number handed to LevelUnitClick: 0 dbFS, 1 dbV, 2 dbu, 3 dbm.
    // LoadfromIni uses the same order to check the stored unit, so the two lists must be changed
    // together.
    for (int u = 0; u < 4; ++u) {
        QAction* a = item(units, unitNames[u], QString::fromLatin1(unitTexts[u]),
                          [this, u] { Extensions().LevelUnitClick(*this, u); });
        a->setCheckable(true);
        unitGroup->addAction(a);
    }
    units->actions().first()->setChecked(true);

    QMenu* correction = menu(nullptr, bar, "MKorrektur", QStringLiteral("&Korrektur"));
    item(correction, "LadeEingangskorrekturdatei1", QStringLiteral("Lade &Eingangskorrekturdatei"),
         ext(&E::LadeEingangskorrekturdatei1Click));
    // Qt flips the check mark before it emits triggered, so the handler already sees the new
    // state.
    item(correction, "Eingangskorrekturaktiv1", QStringLiteral("Eingangskorrektur aktiv"),
         ext(&E::Eingangskorrekturaktiv1Click))
        ->setCheckable(true);
    item(correction, "EditEingangskorrekturdatei1", QStringLiteral("Bearbeite Eingangskorrekturdatei"),
         ext(&E::EditEingangskorrekturdatei1Click));
    correction->addSeparator();
    item(correction, "LadeAusgangskorrekturdatei1", QStringLiteral("Lade &Ausgangskorrekturdatei"),
         ext(&E::LadeAusgangskorrekturdatei1Click));
    item(correction, "Ausgangskorrekturaktiv1", QStringLiteral("Ausgangskorrektur aktiv"),
         ext(&E::Ausgangskorrekturaktiv1Click))
        ->setCheckable(true);
    item(correction, "EditAusgangskorrekturdatei1", QStringLiteral("Bearbeite Ausgangskorrekturdatei"),
         ext(&E::EditAusgangskorrekturdatei1Click));
    correction->addSeparator();
    item(correction, "Testekorrekturdatei1", QStringLiteral("Teste Korrekturdateien"),
         ext(&E::Testekorrekturdatei1Click));
    QMenu* options = menu(nullptr, bar, "MEinstellung", QStringLiteral("&Einstellungen"));
    d_->deutschEnglish1 = new PictureMenuItem(options);
    d_->deutschEnglish1->setObjectName(QStringLiteral("deutschEnglish1"));
    options->addAction(d_->deutschEnglish1);
    connect(d_->deutschEnglish1, &QAction::triggered, this, [this] { deutschEnglish1Click(); });
    item(options, "Eichen1", QStringLiteral("&Kalibrierung"), ext(&E::Eichen1Click));
    item(options, "ShowFeaturelist1", QStringLiteral("&Featureliste"), ext(&E::ShowFeaturelist1Click));
    options->addSeparator();
    QMenu* inDevices = menu(options, nullptr, "AudioInDevice1", QStringLiteral("Audio-In-Device"));
    // Creates a fixed pool of blank, hidden items, one per possible device record. They are
    // identified by DeviceItemName, whose flag tells input (true) from output (false), so both
    // pools can use the same numbers.
    for (int i = 0; i < DeviceRecordCount; ++i) {
        QAction* a = inDevices->addAction(QString());
        a->setObjectName(DeviceItemName(true, i));
        a->setCheckable(true);
        a->setVisible(false);
    }
    item(options, "AudioInParameter1", QStringLiteral("Audio-In-Parameter"), ext(&E::AudioInParameter1Click));
    item(options, "DCOffset1", QStringLiteral("Audio-In DC-Offset"), ext(&E::DCOffset1Click));
    options->addSeparator();
    QMenu* outDevices = menu(options, nullptr, "AudioOutDevice1", QStringLiteral("Audio-Out-Device"));
    for (int i = 0; i < DeviceRecordCount; ++i) {
        QAction* a = outDevices->addAction(QString());
        a->setObjectName(DeviceItemName(false, i));
        a->setCheckable(true);
        a->setVisible(false);
    }
    item(options, "AudioOutParameter1", QStringLiteral("Audio-Out-Parameter"), ext(&E::AudioOutParameter1Click));
    options->addSeparator();
    QMenu* channels = menu(options, nullptr, "WaveInChannel1", QStringLiteral("Wave In Channel"));
    for (int i = 0; i < 16; ++i) {
        // The object name is the caption with a 1 appended: channel 0 is "Mix0" with the name
        // "Mix01", channel 10 is "Mix10" with "Mix101". The temporary byte array lives until the
        // call ends, and item() copies the name before that.
        QAction* a = item(channels, (QStringLiteral("Mix%1").arg(i) + QLatin1Char('1')).toLatin1().constData(),
                          QStringLiteral("Mix%1").arg(i), [i] { Extensions().SelectInputChannel(i); });
        a->setCheckable(true);
    }
    item(options, "Reset1", QStringLiteral("&Reset Soundsystem"), [this] { Reset1Click(); });

    QMenu* help = menu(nullptr, bar, "MHilfe", QStringLiteral("&?"));
    item(help, "HelpContentsItem", QStringLiteral("&Inhalt"), [this] { HelpContents(); })
        ->setShortcut(QKeySequence(Qt::Key_F1));
    help->addSeparator();
    item(help, "HelpAboutItem", QStringLiteral("Inf&o..."), [this] { HelpAbout(); });

    // The correction and analysis menus and the language item start hidden and are made
    // visible during creation.
    correction->menuAction()->setVisible(false);
    // FormCreate reveals these entries near its end, so they stay hidden when the sound system
    // fails to start and it returns early.
    analysis->menuAction()->setVisible(false);
    d_->deutschEnglish1->setVisible(false);
}

// Runs at the end of the constructor. The steps depend on each other: bounds are captured before
// any scaling, devices are surveyed before the sound system starts, and settings are loaded before
// a device is chosen by its stored name.
void TMainForm::FormCreate()
{
    CaptureLayout(d_->layout, *centralWidget());
    Extensions().MarkSpectrumBuffersAbsent();
    helpContext_ = 2;
    Extensions().ClearCorrectionCurves();
    Extensions().SurveyDevices();
    const int e = Extensions().StartSoundSystem();
    if (e != 0) {
        // The configuration is not read yet: the message is German.
        startupError_ = e;
        // The text is taken by position, so SoundStartPrefix must stay the third row of
        // MessageTexts. The opening bracket at the end of the German row is closed here after the
        // error text.
        ShowMessageBox(this, MessageKind::Error, QStringLiteral("Zorvatone"),
                       Text(MessageTexts[2], 'D') +
                           QString::fromStdString(Extensions().SoundErrorText(e)) + QStringLiteral(")"),
                       17);
        // Leaves the window without loaded settings, title or chosen devices; startupError_ holds
        // the reason.
        return;
    }
    // Set before loading, so a channel that the load supplies replaces it. The value -1 has a
    // meaning of its own: FormActivate then searches for the line input.
    settings_.volumes.AUDIOINCHANNEL = 0;
    LoadfromIni(configFile_);
    Extensions().StopOutput();
    // The system chooses the position; the designed size stays.
    setMaximumSize(700, 309);
    // MenuItem returns null for an unknown name and the result is used unchecked, so these names
    // must match BuildMenu exactly.
    MenuItem(QStringLiteral("MKorrektur"))->setVisible(true);
    MenuItem(QStringLiteral("MAnalyse"))->setVisible(true);
    d_->deutschEnglish1->setVisible(true);
    setWindowTitle(QStringLiteral("Zorvatone V 1.4"));
    ChooseDevicesByName(settings_.main.INDEVNAME, settings_.main.INDEV, settings_.main.OUTDEVNAME,
                        settings_.main.OUTDEV);
    Extensions().SetFftSizeItems(*this);
}

// Used at start-up and again after a reset. The name is passed together with the number because
// device numbers can change between surveys. Both names are reached before the menus are filled,
// so that a device found this way can be part of the list.
void TMainForm::ChooseDevicesByName(const std::string& inName, int inNumber, const std::string& outName,
                                    int outNumber)
{
    MainFormExtensions& ext = Extensions();
    // A typed ALSA name is listed again when it opens.
    ext.ReachDevice('I', inName);
    ext.ReachDevice('O', outName);
    ext.FillDeviceMenus(*this);
    // Builds a lookup from device number to name for one direction, 'I' for input or 'O' for
    // output, in the form that AtStart takes.
    const auto nameOf = [](char kind) {
        return [kind](int number) { return Extensions().DeviceName(kind, number); };
    };
    ext.SelectDeviceMenuItems(*this, d_->inChoice.AtStart(inName, inNumber, nameOf('I')),
                              d_->outChoice.AtStart(outName, outNumber, nameOf('O')));
    // Reads back the devices actually in use instead of trusting the numbers just requested.
    d_->inChoice.Selected(ext.InputDevice());
    d_->outChoice.Selected(ext.OutputDevice());
}

// Searches every action below the window, submenu actions included, and returns the first with
// this exact name or null. Names therefore have to be unique.
QAction* TMainForm::MenuItem(const QString& name) const
{
    for (QAction* a : findChildren<QAction*>())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

QMenu* TMainForm::Menu(const QString& name) const
{
    return findChild<QMenu*>(name);
}

// Counts from 1, unlike Qt: TabSheet(1) is widget(0). Numbers outside 1 to the page count give
// null.
QWidget* TMainForm::TabSheet(int number) const
{
    if (number < 1 || number > PageControl1_->count())
        return nullptr;
    return PageControl1_->widget(number - 1);
}

// Copies the loaded settings to the check marks before the correction files are loaded, so
// LoadCorrectionFiles finds the menu in its stored state.
void TMainForm::LoadfromIni(const std::string& file)
{
    LoadMainSettings(file, settings_);
    // setChecked does not emit triggered, so restoring the mark does not run the menu handler.
    MenuItem(QStringLiteral("Eingangskorrekturaktiv1"))->setChecked(settings_.main.INCOAKT);
    MenuItem(QStringLiteral("Ausgangskorrekturaktiv1"))->setChecked(settings_.main.OUTCOAKT);
    const QString unitNames[] = {QStringLiteral("dbFS1"), QStringLiteral("dbV1"), QStringLiteral("dbu1"),
                                 QStringLiteral("dbm1")};
    // A stored unit of 4 or more has no menu item; the check mark then stays where it was, at
    // first on dbFS.
    if (settings_.spectrum.levelUnit < 4)
        MenuItem(unitNames[settings_.spectrum.levelUnit])->setChecked(true);
    Extensions().LoadCorrectionFiles(*this);
}

// Gathers the live state into settings_ and then writes it. Each part is updated only if its
// source can answer, so what was loaded earlier survives when a slot is empty or the window is
// hidden.
void TMainForm::SaveToIni(const std::string& file)
{
    MainFormExtensions& ext = Extensions();
    ext.SaveCorrectionState(*this);
    // Tests the slot before calling it: an empty one would answer 0 and overwrite the stored
    // device number.
    if (ext.InputDevice)
        settings_.main.INDEV = ext.InputDevice();
    if (ext.OutputDevice)
        settings_.main.OUTDEV = ext.OutputDevice();
    if (ext.DeviceName) {
        // Uses the device number updated just above, so the numbers must be refreshed before the
        // names.
        settings_.main.INDEVNAME =
            d_->inChoice.NameToStore(settings_.main.INDEV, ext.DeviceName('I', settings_.main.INDEV));
        settings_.main.OUTDEVNAME =
            d_->outChoice.NameToStore(settings_.main.OUTDEV, ext.DeviceName('O', settings_.main.OUTDEV));
    }
    if (isVisible()) {
        const QPoint p = FramePositionToStore();
        settings_.main.LEFT = p.x();
        settings_.main.TOP = p.y();
    }
    TDiagramGeometry& g = settings_.diagram;
    // Works on copies because the call takes references. The stored geometry changes only if the
    // call returns true; with false, for example from an empty slot, all four values stay.
    int w = g.WIDTH, h = g.HEIGHT, l = g.LEFT, t = g.TOP;
    if (ext.CurrentDiagramGeometry(w, h, l, t)) {
        g.WIDTH = w;
        g.HEIGHT = h;
        g.LEFT = l;
        g.TOP = t;
    }
    SaveMainSettings(file, settings_);
}

// Gives an empty string for an unknown name and for any name before SetLanguage has filled the
// table.
QString TMainForm::MessageText(const char* name) const
{
    return d_->messages.value(QString::fromLatin1(name));
}

// Switches all texts at run time. A letter other than 'D' or 'E' is still stored and passed to the
// other windows, but the main window's own captions and messages stay as they are.
void TMainForm::SetLanguage(char letter)
{
    settings_.main.SPRACHE = letter;
    if (IsKnownLanguage(letter)) {
        for (const TextRow& row : MenuTexts) {
            const QString text = Text(row, letter);
            if (QAction* a = MenuItem(QString::fromLatin1(row.name)))
                a->setText(text);
            if (QMenu* m = Menu(QString::fromLatin1(row.name)))
                m->setTitle(text);
        }
        for (int i = 0; i < 3; ++i)
            PageControl1_->setTabText(i, Text(TabTexts[i], letter));
        d_->Button1->setText(letter == 'E' ? QStringLiteral("back") : QStringLiteral("zurück"));
        // The message table must be refilled before the lines below read the help file name and
        // the dialog title from it, or they would get the previous language.
        for (const TextRow& row : MessageTexts)
            d_->messages.insert(QString::fromLatin1(row.name), Text(row, letter));
        SetHelpFile(MessageText("HelpFile"));
        SetHelpLanguage(letter);
        SetQtLanguage(letter);
        SaveDialog_->setWindowTitle(MessageText("SaveDialogTitle"));
    }
    SetLanguageOfOtherWindows(letter);
    d_->deutschEnglish1->SetPicture(d_->Image1->pixmap());
    Extensions().RefreshCalibrationLabel(*this);
    // The correction-state label takes the new text at once.
    if (d_->coract->text() != QStringLiteral("."))
        d_->coract->setText(MessageText("CorrectionActive"));
}

// Any stored letter other than 'D' leads to 'D', so an unknown letter is back on a known language
// after one click.
void TMainForm::deutschEnglish1Click()
{
    SetLanguage(settings_.main.SPRACHE == 'D' ? 'E' : 'D');
    update();
}

// Runs once, on the first show. The language comes first because it fills the message table, from
// which the correction label takes its text further down.
void TMainForm::FormShow()
{
    SetLanguage(settings_.main.SPRACHE);
    TDiagramGeometry& g = settings_.diagram;
    g.WIDTH = std::clamp(g.WIDTH, DiagramMinWidth, DiagramMaxWidth);
    g.HEIGHT = std::clamp(g.HEIGHT, DiagramMinHeight, DiagramMaxHeight);
    Extensions().ApplyDiagramGeometry(g.WIDTH, g.HEIGHT, g.LEFT, g.TOP);
    // Packed with red in the lowest byte: 0x0000FF unpacks to red 255 and gives #ff0000, 0xFF0000
    // gives blue #0000ff. These values remain if no diagram supplies its own.
    unsigned colLine1 = 0x0000FF, colLine2 = 0xFF0000;
    Extensions().DiagramLineColours(colLine1, colLine2);
    auto bgr = [](unsigned c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
    if (auto* left = findChild<QCheckBox*>(QStringLiteral("MeasureLeft")))
        left->setStyleSheet(QStringLiteral("color: %1").arg(bgr(colLine1).name()));
    if (auto* right = findChild<QCheckBox*>(QStringLiteral("MeasureRight")))
        right->setStyleSheet(QStringLiteral("color: %1").arg(bgr(colLine2).name()));
    // Covers a window that was already known to the window system when setVisible ran and so was
    // not placed there.
    if (!placed_)
        MoveToStoredPosition();
    helpContext_ = 2;
    // Enters the starting tab directly. No tab has been entered before, so nothing needs to be
    // left.
    PageControl1Change();
    const bool active = Extensions().CorrectionActive();
    d_->coract->setText(active ? MessageText("CorrectionActive") : QStringLiteral("."));
    Extensions().ShowStartWarnings(*this);
}

// Runs each time the window becomes active, not just once, so the mixer connection and the channel
// are applied again when the user returns from another window.
void TMainForm::FormActivate()
{
    Extensions().ConnectMixer(*this);
    // Converts percent to the 16-bit mixer range by integer arithmetic: 100 gives 65535, 50 gives
    // 3276750 / 100 = 32767. Multiplying first matters, as dividing first would turn every value
    // below 100 into 0.
    Extensions().PreparePlaybackMixer(settings_.volumes.FGVOLUME * 65535 / 100);
    Extensions().makeInChannelRadio(Menu(QStringLiteral("WaveInChannel1")));
    // If the search also gives -1, as an empty slot does, the setting stays -1 and the next
    // activation searches again.
    if (settings_.volumes.AUDIOINCHANNEL == -1)
        settings_.volumes.AUDIOINCHANNEL = Extensions().FindLineInSource();
    Extensions().SelectInputChannel(settings_.volumes.AUDIOINCHANNEL);
    // The slot is tested too, so the one forced docking is not used up while nothing is there to
    // follow.
    if (!activatedOnce_ && Extensions().FollowDockPosition) {
        activatedOnce_ = true;
        Extensions().FollowDockPosition(GeneratorDockPoint(), true);
    }
}

void TMainForm::FormResize()
{
    ApplyLayout(d_->layout, *centralWidget());
}

// Shuts down in a fixed order: all three measurements are left whichever tab is open, then the
// sound system stops, then the settings are saved. Saving comes before the curves are cleared
// because SaveToIni also saves the correction state.
bool TMainForm::FormCloseQuery()
{
    // A close can be requested again while the program is quitting; the shutdown must not run
    // twice, since a second save would follow the release of the curves and the layout.
    if (closing_)
        return true;
    closing_ = true;
    MainFormExtensions& ext = Extensions();
    ext.SpectrumTabLeave();
    ext.LeaveSweepTab();
    ext.ScopeTabLeave();
    ext.StopSoundSystem();
    SaveToIni(configFile_);
    ext.ClearCorrectionCurves();
    ReleaseLayout(d_->layout);
    return true;
}

// Takes the zero-based index of the tab being left. Other values, such as Qt's -1 for no page, do
// nothing.
void TMainForm::PageControl1Changing(int leaving)
{
    switch (leaving) {
    case 0: Extensions().SpectrumTabLeave(); break;
    case 1: Extensions().LeaveSweepTab(); break;
    case 2: Extensions().ScopeTabLeave(); break;
    default: break;
    }
}

// Reads the index from the control, so it works both after a tab change and from FormShow, where
// no change took place.
void TMainForm::PageControl1Change()
{
    activeTab_ = PageControl1_->currentIndex();
    switch (activeTab_) {
    case 0: Extensions().SpectrumTabEnter(); break;
    case 1: Extensions().EnterSweepTab(); break;
    case 2: Extensions().ScopeTabEnter(); break;
    default: break;
    }
    Extensions().ClearCursor(true);
    raise();
}

void TMainForm::FileExit()
{
    // Goes through closeEvent, so leaving by the menu saves and shuts down just as the window's
    // close button does.
    close();
}

void TMainForm::HelpContents()
{
    ShowHelpContents();
}

void TMainForm::HelpAbout()
{
    // A main window that stays on top would hide the box: it is a normal window meanwhile.
    const bool onTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (onTop) {
        // Changing a window flag hides the window, so show() has to follow. FormShow does not run
        // again then, because showEvent lets it through only once.
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        show();
    }
    d_->about->exec();
    if (onTop) {
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show();
    }
}

// Stops every measurement and output first, notes the devices by name, and only then stops the
// sound system, surveys again and restarts it.
void TMainForm::Reset1Click()
{
    MainFormExtensions& ext = Extensions();
    ext.StopOrun();
    ext.STOPbutClick();
    ext.StopButtonClick();
    ext.GstopClick();
    // The devices in use are chosen again by name after the new survey: numbers may move when a
    // device came or went, and a device that is gone keeps its name for its return.
    const int inNumber = ext.InputDevice(), outNumber = ext.OutputDevice();
    // Asked before the new survey, while the numbers still belong to the old device list.
    const std::string inName = d_->inChoice.NameToStore(inNumber, ext.DeviceName('I', inNumber));
    const std::string outName = d_->outChoice.NameToStore(outNumber, ext.DeviceName('O', outNumber));
    ext.StopSoundSystem();
    const bool surveyed = ext.ResurveyDevices();
    ext.StartSoundSystem();
    // A failed survey keeps the old list: the devices in use stay as they are.
    if (surveyed)
        ChooseDevicesByName(inName, inNumber, outName, outNumber);
    // Nothing plays now: the mixer takes the program's volumes before the next start can.
    ext.ReopenMixer(*this);
}

// The upper left corner inside the Generator box, in screen coordinates, because the generator is
// a window of its own and not a child of this box.
QPoint TMainForm::GeneratorDockPoint() const
{
    return Generator_->mapToGlobal(Generator_->contentsRect().topLeft());
}

void TMainForm::WMMove()
{
    if (Extensions().FollowDockPosition)
        Extensions().FollowDockPosition(GeneratorDockPoint(), false);
}

// Stops the sweep, the spectrum and the oscilloscope whichever tab is open. Unlike Reset1Click it
// does not call GstopClick.
void TMainForm::HandleStopAll()
{
    Extensions().STOPbutClick();
    Extensions().StopButtonClick();
    Extensions().StopOrun();
}

// Takes over a finished calibration. A refused result changes no setting, but the oscilloscope is
// started again in both cases.
void TMainForm::HandleCalibrated()
{
    const CalibrationResult r = Extensions().AcceptCalibration();
    if (r.accepted) {
        settings_.calibration.InputFullScaleMv = r.voltage;
        settings_.calibration.OutputFullScaleMv = r.voltage;
        settings_.spectrum.calScale = r.factor;
        settings_.spectrum.calOffset = r.offset;
        // Remembers the input volume that was set during the calibration, since the measured full
        // scale belongs to that volume.
        settings_.calibration.InLev4Cal = settings_.volumes.FGINVOLUME;
        Extensions().RefreshCalibrationLabel(*this);
        // Saved at once, so the calibration does not depend on a regular program end.
        SaveToIni(configFile_);
    }
    Extensions().StartOrun();
}

void TMainForm::MoveToStoredPosition()
{
    // The window takes its designed size now: a size set after the window system knows the
    // window would place it by its client area again.
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    // The title bar spans the frame's width.
    const QRect frame = frameGeometry();
    // The distance from the frame's top to the client area's top: a frame at 100 with its client
    // area at 128 gives 28. It is 0 while the frame is not known yet, and TitleBarAllowance then
    // stands in.
    const int knownTitle = geometry().top() - frame.top();
    const int titleHeight = knownTitle > 0 ? knownTitle : TitleBarAllowance;
    const QSize titleBar(frame.width(), titleHeight);
    // Limits the stored position by the title bar and the screens available now, as the screen it
    // was saved on may be gone. The result goes back into the settings.
    const QPoint p = ClampFramePosition(QPoint(settings_.main.LEFT, settings_.main.TOP), titleBar,
                                        AvailableScreenAreas());
    settings_.main.LEFT = p.x();
    settings_.main.TOP = p.y();
    move(p);
    // Set by hand because moveEvent ignores moves until placed_ is true. Setting placed_ last
    // keeps an early move event from recording a frame that is not settled.
    normalFramePosition_ = p;
    placed_ = true;
}

QPoint TMainForm::FramePositionToStore() const
{
    // A maximized, full-screen or minimized window keeps the place it returns to.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return normalFramePosition_;
    return frameGeometry().topLeft();
}

// Overridden to act before the base class creates the native window; showEvent would be too late
// for that. If the native window exists already, FormShow does the placing.
void TMainForm::setVisible(bool visible)
{
    // The stored position is the frame's. A window that the window system does not know yet is
    // placed by its frame (the window manager puts the frame there); once known and not yet
    // framed, Qt could only place its client area there, and the frame would land a title bar
    // higher at every start.
    if (visible && !placed_ && !testAttribute(Qt::WA_WState_Created))
        MoveToStoredPosition();
    QMainWindow::setVisible(visible);
}

void TMainForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // A window is shown again after being hidden, for example by the flag change in HelpAbout; the
    // start-up work must not be repeated then.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TMainForm::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // ActivationChange arrives when the window gains and when it loses activation; the second test
    // keeps the gain only.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TMainForm::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    FormResize();
}

void TMainForm::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    // Records the position only in the normal state, so that FramePositionToStore has a place to
    // return to while the window is maximized, full-screen or minimized.
    if (placed_ && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        normalFramePosition_ = frameGeometry().topLeft();
    WMMove();
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    if (FormCloseQuery()) {
        e->accept();
        // Asked for explicitly, because other windows of the program may still be open and Qt
        // would otherwise keep running until the last one closes.
        QApplication::quit();
    }
}

// Receives the program's own posted messages and hands each to its slot or handler. Events that
// are not program messages go on to the base class.
void TMainForm::customEvent(QEvent* e)
{
    ProgramMessageEvent* m = AsProgramMessage(e);
    if (m == nullptr) {
        QMainWindow::customEvent(e);
        return;
    }
    // Assumed handled first and withdrawn in the default branch, so a new message needs only its
    // own case.
    m->handled = true;
    switch (m->message) {
    case UM_SPECTRUMNEXT: Extensions().SpectrumNext(); break;
    case UM_SCOPENEXT: Extensions().ScopeNext(); break;
    case UM_SWEEPNEXT: Extensions().SweepNext(); break;
    case UM_STOPALL: HandleStopAll(); break;
    case UM_CALIBRATED: HandleCalibrated(); break;
    case WM_MOVING:
    case WM_MOVE: WMMove(); break;
    default: m->handled = false; break;
    }
}
