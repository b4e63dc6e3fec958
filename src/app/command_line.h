// The command line, read before any window system is touched: the program's own options, the
// toolkit's options that are passed on to it, and the lines said when the program cannot start.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    // Measure: the first argument names a command-line measurement (devices, measure, generate),
    // which runs without a window.
    enum class Action { Run, Help, Version, Fail, Measure };
    Action action = Action::Run;
    // Help, Version: the text for standard output; Fail: the one line for standard error.
    std::string text;
    // A -platform or -display option names the window system, so no display variable is needed.
    bool windowSystemGiven = false;
};

// 'D' when the locale (LC_ALL, else LC_MESSAGES, else LANG) is German, otherwise 'E'.
char CommandLineLanguage();

// Reads the arguments after the program name. A first argument that names a command-line
// measurement decides; otherwise the first of --help, --version or a wrong argument does, and
// Qt's own options are accepted and left to Qt.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments, char language);

// The line for standard error when no window system is named (no DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM, no -platform or -display); empty when one is.
std::string MissingDisplayText(const CommandLine& commandLine, char language);

// The line for standard error when the window system named cannot be reached; reason is what
// the toolkit said.
std::string DisplayFailureText(const std::string& reason, char language);
