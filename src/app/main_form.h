// The main window: three tabs, the main menu, the status line, start-up and shutdown, the routing
// of the program's own messages and the interface language of the main window.
#pragma once

#include "app/main_settings.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <string>

class QAction;
class QFileDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QPrinter;
class QTabWidget;
struct MainFormPrivate;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // configFile: full path of the configuration file ("zvt14a.cfg" in the program directory).
    explicit TMainForm(std::string configFile, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Result of the start-up: 0, or the sound system's error code (the program then ends with
    // exit code 1 after the message box).
    int StartupError() const { return startupError_; }

    // Controls by design name, for the folders that fill the menus and tabs.
    QAction* MenuItem(const QString& name) const;
    QMenu* Menu(const QString& name) const;
    QLabel* StatusLine() const { return StatusLine_; }
    QTabWidget* PageControl1() const { return PageControl1_; }
    QWidget* TabSheet(int number) const;  // 1, 2, 3
    QGroupBox* Generator() const { return Generator_; }
    QFileDialog* OpenDialog() const { return OpenDialog_; }
    QFileDialog* SaveDialog() const { return SaveDialog_; }
    QPrinter& Printer() const { return *printer_; }

    const std::string& ConfigFile() const { return configFile_; }
    TMainSettings& Settings() { return settings_; }
    char Language() const { return settings_.main.SPRACHE; }

    // The main window's settings, read at creation and written at close.
    void LoadfromIni(const std::string& file);
    void SaveToIni(const std::string& file);

    void SetLanguage(char letter);
    QString MessageText(const char* name) const;  // message texts set by SetLanguage

    // Handlers of the design.
    void FormShow();
    void FormActivate();
    void FormResize();
    bool FormCloseQuery();
    void PageControl1Changing(int leaving);
    void PageControl1Change();
    void FileExit();
    void HelpContents();
    void HelpAbout();
    void deutschEnglish1Click();
    void Reset1Click();
    // Lists a stored ALSA name again when it opens, fills the device menus and chooses the devices
    // by name (by number when a name is not listed, keeping the name for the device's return).
    void ChooseDevicesByName(const std::string& inName, int inNumber, const std::string& outName, int outNumber);
    void WMMove();
    void HandleStopAll();
    void HandleCalibrated();

    // Showing puts the window at its stored position first.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void customEvent(QEvent* e) override;

private:
    void BuildControls();
    void BuildMenu();
    void FormCreate();
    QPoint GeneratorDockPoint() const;
    // Puts the frame at the stored position, kept where the title bar lies on a screen.
    void MoveToStoredPosition();
    // The frame position to store: where the window is, or where it returns to from maximized,
    // full-screen or minimized.
    QPoint FramePositionToStore() const;

    std::string configFile_;
    std::unique_ptr<MainFormPrivate> d_;
    TMainSettings settings_;
    int startupError_ = 0;
    bool shownOnce_ = false;
    bool activatedOnce_ = false;
    bool closing_ = false;
    bool placed_ = false;  // moved to the stored position
    QPoint normalFramePosition_;
    int activeTab_ = 0;
    int helpContext_ = 2;

    QTabWidget* PageControl1_ = nullptr;
    QLabel* StatusLine_ = nullptr;
    QGroupBox* Generator_ = nullptr;
    QFileDialog* OpenDialog_ = nullptr;
    QFileDialog* SaveDialog_ = nullptr;
    QPrinter* printer_ = nullptr;

};
