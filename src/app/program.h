// The program run: command line, application set-up, window creation in start-up order, event
// loop, and the close asked for from outside.
#pragma once

#include <memory>
#include <string>

class QWidget;
class TMainForm;

// The whole run. Exit code 0 after the main window closed (also when a termination signal asked
// for it), 1 when the sound system cannot start, 2 for a wrong command line or no window system.
// A command-line measurement (devices, measure, generate) runs without a window instead and
// gives its own exit codes (cli/cli_run.h).
int RunZorvatone(int argc, char** argv);

// Wires every folder, creates the main window with the configuration file and then the other
// windows in start-up order. Null when the start failed (the message has been shown).
std::unique_ptr<TMainForm> StartProgram(const std::string& configFile);
// Destroys the windows that write their sections at destruction, then the main window.
void EndProgram(std::unique_ptr<TMainForm> mainForm);

// Application-wide set-up that needs a QApplication: names, icon, font substitutes, help books.
void PrepareApplication();

// Ends the program as the menu item "Beenden" does, for a request from outside (a termination
// signal): a modal dialog that is open is closed first, as a user would close it, and the request
// comes back once the dialog's caller has finished; then the main window closes. Without a main
// window (still starting) only the dialogs are closed.
void RequestProgramClose(QWidget* mainWindow);
