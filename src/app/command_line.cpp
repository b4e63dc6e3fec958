// Command-line options, help and version texts, and the start-failure lines in both languages.
#include "app/command_line.h"

#include <cstdlib>
#include <string_view>

#ifndef ZV_VERSION
// The value is appended to a std::string below, so a build that defines it must pass a string
// literal; without one the version text reads "Zorvatone unknown".
#define ZV_VERSION "unknown"
#endif

namespace {

// Any letter but 'D' gives English. The result is a plain pointer, so a message built from it
// needs a std::string as one side of its first +.
const char* Pick(char language, const char* german, const char* english)
{
    return language == 'D' ? german : english;
}

// Edit this together with HelpEnglish: both describe the same options and commands, and
// ReadCommandLine decides which of them are really accepted.
const char* const HelpGerman =
    "Aufruf: zorvatone [OPTION]...\n"
    "       zorvatone devices | measure spectrum|level|thdn|sweep|response | generate | test [OPTION]...\n"
    "Audiomessungen mit der Soundkarte: Spektrumanalysator, Pegel- und Klirrfaktormesser (THD+N),\n"
    "Frequenzgang-Wobbler, Signalgenerator und Zweikanal-Oszilloskop.\n"
    "\n"
    "Optionen:\n"
    "  -h, --help          diese Hilfe zeigen und beenden\n"
    "  -v, --version       die Version zeigen und beenden\n"
    "  -platform NAME      das Fenstersystem von Qt (xcb, wayland, offscreen, ...)\n"
    "Die übrigen Optionen von Qt (-display, -geometry, -style, -reverse, ...) gehen an Qt.\n"
    "\n"
    "Messungen ohne Fenster (Ergebnis als JSON auf der Standardausgabe, --csv für CSV):\n"
    "  devices             die Ein- und Ausgabegeräte mit Abtastraten und Bits\n"
    "  measure spectrum    Spektrum; measure level: Pegel; measure thdn: THD+N\n"
    "  measure sweep       Frequenzgang (Wobbeln)\n"
    "  measure response    Frequenzgang, Impulsantwort und Klirr (gleitender Sweep)\n"
    "  generate            Ton, Rauschen oder Wave-Datei ausgeben\n"
    "  test                der Gerätetest (AES17 / IEC 60268-3), --report FILE.html für den Bericht\n"
    "zorvatone BEFEHL --help nennt die Optionen eines Befehls. Exit-Code 0 bestanden,\n"
    "1 Grenze verfehlt, 2 falsche Argumente, 3 Gerätefehler.\n"
    "\n"
    "Die Einstellungen stehen in zvt14a.cfg im Verzeichnis des Programms; bei einer installierten\n"
    "Kopie oder einem schreibgeschützten Verzeichnis in $XDG_CONFIG_HOME/zorvatone/ (sonst\n"
    "~/.config/zorvatone/). ZORVATONE_CONFIG_DIR nennt ein anderes Verzeichnis.\n"
    "SIGTERM, SIGINT (Strg+C) und SIGHUP schließen das Programm wie \"Beenden\": die Einstellungen\n"
    "werden gespeichert.\n";

const char* const HelpEnglish =
    "Usage: zorvatone [OPTION]...\n"
    "       zorvatone devices | measure spectrum|level|thdn|sweep|response | generate | test [OPTION]...\n"
    "Audio measurement with the sound card: spectrum analyzer, level and THD+N meter,\n"
    "frequency-response sweeper, signal generator and two-channel oscilloscope.\n"
    "\n"
    "Options:\n"
    "  -h, --help          show this help and exit\n"
    "  -v, --version       show the version and exit\n"
    "  -platform NAME      Qt's window system (xcb, wayland, offscreen, ...)\n"
    "Qt's other options (-display, -geometry, -style, -reverse, ...) are passed on to Qt.\n"
    "\n"
    "Measurements without a window (results as JSON on standard output, --csv for CSV):\n"
    "  devices             the input and output devices with their rates and bits\n"
    "  measure spectrum    spectrum; measure level: level; measure thdn: THD+N\n"
    "  measure sweep       frequency response (sweep)\n"
    "  measure response    response, impulse response and distortion (log sweep)\n"
    "  generate            play a tone, noise or a wave file\n"
    "  test                the device test (AES17 / IEC 60268-3), --report FILE.html for its report\n"
    "zorvatone COMMAND --help lists a command's options. Exit code 0 passed, 1 a limit\n"
    "failed, 2 bad arguments, 3 device error.\n"
    "\n"
    "The settings live in zvt14a.cfg in the program's directory; for an installed copy or a\n"
    "directory that is not writable in $XDG_CONFIG_HOME/zorvatone/ (else ~/.config/zorvatone/).\n"
    "ZORVATONE_CONFIG_DIR names another directory.\n"
    "SIGTERM, SIGINT (Ctrl+C) and SIGHUP close the program as \"Exit\" does: the settings are\n"
    "saved.\n";

// Qt's options (QGuiApplication, QApplication and the X11 platform), with one dash or two.
// These take the next argument as their value.
constexpr std::string_view QtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
    "qwindowtitle", "title", "qwindowicon", "icon", "session", "style", "stylesheet", "display",
    "name", "visual"};
// These stand alone, or carry their value after "=".
constexpr std::string_view QtFlags[] = {"reverse", "testability", "widgetcount", "nograb",
                                        "dograb", "sync"};
// The closing "=" belongs to each entry: "-style=fusion" matches here, while "-style fusion" goes
// through QtOptionsWithValue. A value attached to another option, as in "-platform=xcb", matches
// no list and is refused.
constexpr std::string_view QtOptionsWithEquals[] = {"style=", "stylesheet=", "qmljsdebugger="};

// Whole-name, case-sensitive match. N is deduced from the array, so a list can grow without a
// count to maintain.
template <size_t N>
bool OneOf(std::string_view name, const std::string_view (&list)[N])
{
    for (std::string_view entry : list)
        if (name == entry)
            return true;
    return false;
}

template <size_t N>
bool StartsWithOneOf(std::string_view name, const std::string_view (&list)[N])
{
    // substr stops at the end of a shorter name, so "style" compared with "style=" is simply
    // unequal and nothing is read past the end.
    for (std::string_view entry : list)
        if (name.substr(0, entry.size()) == entry)
            return true;
    return false;
}

// Starts from a fresh CommandLine, so nothing noted from earlier arguments, such as
// windowSystemGiven, survives into a failure.
CommandLine Fail(std::string text)
{
    CommandLine c;
    c.action = CommandLine::Action::Fail;
    c.text = std::move(text);
    return c;
}

// A variable that is set but empty counts as not set.
bool Empty(const char* variable)
{
    const char* value = std::getenv(variable);
    return value == nullptr || *value == '\0';
}

}  // namespace

// Follows the locale precedence for messages: the first variable that is not empty decides,
// whatever it holds. With LC_ALL=C and LANG=de_DE.UTF-8 the answer is 'E'; with LC_ALL empty and
// the same LANG it is 'D'.
char CommandLineLanguage()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return std::string_view(value).substr(0, 2) == "de" ? 'D' : 'E';
    }
    return 'E';
}

// Reads from left to right and stops at the first argument that settles the outcome: "-style
// fusion -h" shows the help, "-foo -h" fails at "-foo". The arguments come without the program's
// name, as the command is looked for at index 0.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments, char language)
{
    CommandLine result;
    // A command counts only in first place, and what follows it is not checked here, so "measure
    // --help" does not end in the general help. After an option the same word is an unexpected
    // argument.
    if (!arguments.empty() && (arguments[0] == "devices" || arguments[0] == "measure" || arguments[0] == "generate" ||
                               arguments[0] == "test")) {
        result.action = CommandLine::Action::Measure;
        return result;
    }
    const std::string seeHelp = Pick(language, " (zorvatone --help nennt die Optionen)",
                                     " (zorvatone --help lists the options)");
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            result.action = CommandLine::Action::Help;
            result.text = Pick(language, HelpGerman, HelpEnglish);
            return result;
        }
        if (argument == "-v" || argument == "--version") {
            result.action = CommandLine::Action::Version;
            result.text = std::string("Zorvatone ") + ZV_VERSION + "\n";
            return result;
        }
        // The size test comes first so that an empty argument is never indexed; it also turns away
        // a lone "-".
        if (argument.size() < 2 || argument[0] != '-')
            return Fail(Pick(language, "zorvatone: unerwartetes Argument '",
                             "zorvatone: unexpected argument '") +
                        argument + "'" + seeHelp);
        // Qt reads "--name" as "-name".
        std::string_view name(argument);
        // Only the view is shortened; argument keeps its dashes for the messages. A bare "--"
        // leaves an empty name, which matches no list and ends as an unknown option.
        name.remove_prefix(name.substr(0, 2) == "--" ? 2 : 1);
        if (OneOf(name, QtOptionsWithValue)) {
            // The value is taken as it stands, even with a leading dash: in "-title -h" the "-h"
            // is the title and no help is shown.
            if (i + 1 >= arguments.size())
                return Fail(Pick(language, "zorvatone: die Option '", "zorvatone: the option '") +
                            argument + Pick(language, "' braucht einen Wert", "' needs a value") +
                            seeHelp);
            // MissingDisplayText reads this flag: with "-platform offscreen", for example, no
            // display variable has to be set.
            if (name == "platform" || name == "display")
                result.windowSystemGiven = true;
            // Steps over the value, which would otherwise be judged as an argument of its own.
            ++i;
            continue;
        }
        if (OneOf(name, QtFlags) || StartsWithOneOf(name, QtOptionsWithEquals))
            continue;
        return Fail(Pick(language, "zorvatone: unbekannte Option '", "zorvatone: unknown option '") +
                    argument + "'" + seeHelp);
    }
    // Also reached with no arguments at all; action and text then keep their defaults.
    return result;
}

std::string MissingDisplayText(const CommandLine& commandLine, char language)
{
    // One of the four is enough for an empty result, which means there is nothing to report.
    // QT_QPA_PLATFORM counts because Qt takes its platform from it when no option names one.
    if (commandLine.windowSystemGiven || !Empty("DISPLAY") || !Empty("WAYLAND_DISPLAY") ||
        !Empty("QT_QPA_PLATFORM"))
        return std::string();
    return Pick(language,
                "zorvatone: keine Anzeige: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt (im Desktop "
                "starten oder mit xvfb-run -a zorvatone)",
                "zorvatone: no display: neither DISPLAY nor WAYLAND_DISPLAY is set (start it in a desktop "
                "session or as xvfb-run -a zorvatone)");
}

// The reason is appended unchanged and, unlike in the help and version texts, no line break ends
// the message.
std::string DisplayFailureText(const std::string& reason, char language)
{
    return Pick(language, "zorvatone: das Fenstersystem ist nicht erreichbar: ",
                "zorvatone: the window system cannot be reached: ") +
           reason;
}
