// The interface language: the main window's SetLanguage calls every other window's SetLanguage
// in a fixed order. Windows join the registry in their slot when they are created.
#pragma once

#include <functional>

// The order in which the main window passes the language on.
enum class LanguageSlot {
    Mixu,           // the main window's mixer bars
    FeatDlg,        // feature list
    Wobbeldlg,      // sweep settings dialog
    Oszidia,        // oscilloscope display
    AboutBox,       // about box
    EichDlg,        // calibration dialog
    Analy,          // analysis dialog
    KorEdit,        // correction file editor
    CurveReader,    // message texts of the correction file reader
    Diagramm,       // diagram window
    Diadlg,         // diagram options dialog
    IOdialog,       // audio format dialog
    Wavegen,        // generator window
    SettingsFile,   // the message of a failed settings save
    Readings,       // readout panel, level meters, peak markers, reference traces
    Count
};

using SetLanguageFn = std::function<void(char letter)>;

// Puts a window's SetLanguage into its slot (replacing what was there).
void JoinLanguage(LanguageSlot slot, SetLanguageFn setLanguage);
void LeaveLanguage(LanguageSlot slot);

// Calls the filled slots in order with the letter.
void SetLanguageOfOtherWindows(char letter);

// Qt's own texts (file, print, printer set-up and colour dialogs, standard buttons) in the
// interface language: Qt's German catalogue is installed for 'D' and removed for 'E'; other
// letters change nothing. False when the German catalogue cannot be loaded (the texts stay
// English).
bool SetQtLanguage(char letter);

// Letters that change texts: 'D' German, 'E' English.
inline bool IsKnownLanguage(char letter)
{
    return letter == 'D' || letter == 'E';
}
