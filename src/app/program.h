// The program run: application set-up, window creation in start-up order, event loop.
#pragma once


int RunZorvatone(int argc, char** argv);

#include <memory>
#include <string>

class TMainForm;

// Wires every folder, creates the main window with the configuration file and then the other
// windows in start-up order. Null when the start failed (the message has been shown).
std::unique_ptr<TMainForm> StartProgram(const std::string& configFile);
// Destroys the windows that write their sections at destruction, then the main window.
void EndProgram(std::unique_ptr<TMainForm> mainForm);

// Application-wide set-up that needs a QApplication: names, icon, font substitutes, help books.
void PrepareApplication();
