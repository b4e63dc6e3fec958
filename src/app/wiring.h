// How the folders join the program: each Wire function fills its folder's extension points
// (extensions.h), joins its windows to the language registry (language.h) and installs the
// creators of its windows. All run before the main window is created.
#pragma once

#include <QString>

#include <functional>
#include <string>

// Creators of the windows that follow the main window, called in this order after it.
struct WindowCreators {
    std::function<void()> Tmixu, TFeatDlg, Twobbeldlg, TOszidia, TAboutBox, TEichDlg, TAnaly,
        TKorEdit, TIOdialog, Tdummy, TDCOffset, Tdiadlg, TDiagramm, TWavegen;
    // Destruction at program end, in reverse order of creation (filled by the same wires).
    std::function<void()> DestroyTDiagramm, DestroyTWavegen, DestroyTAnaly, DestroyTmixu;
    // The readout panel and the level meters, created after the generator window.
    std::function<void()> TReadings, DestroyTReadings;
};
WindowCreators& Creators();

// The generator window once its creator has run, else null.
class TWavegen;
TWavegen* Wavegen();
// The generator window on the second tab (shown over its group) or leaving it (hidden while
// docked there).
void ShowGeneratorWindowOnTab(bool onTab);

// The calibration dialog once its creator has run, else null.
class TEichDlg;
TEichDlg* EichDlg();

// The analysis dialog once its creator has run, else null.
class TAnaly;
TAnaly* Analy();

void WireAnalysis(); // wire_analysis.cpp: the analysis menu and the analysis dialog
void WireAudio();    // wire_audio.cpp: the audio device layer and its dialogs
void WireDiagram();  // wire_diagram.cpp: the diagram window, its options dialog and output
void WireDsp();      // wire_dsp.cpp: correction curves and their reader's messages
void WireSpectrum();     // wire_spectrum.cpp: the spectrum analyzer and the first tab's controls
void WireCorrections();  // wire_corrections.cpp: the correction menu, test drawing and editor
void WireSettings();     // wire_settings.cpp: the settings file's failed saves, told to the user
void WireGenerator();    // wire_generator.cpp: the looped output's stop and playing state
void WireGeneratorWindow();  // wire_generator_window.cpp: the generator window and its docking
void WireSweepSettings();    // wire_sweep_settings.cpp: the sweep settings dialog
void WireSweep();            // wire_sweep.cpp: the sweep engine and the "Wobbeln" controls
void WireCalibration();      // wire_calibration.cpp: the calibration dialog and its take-over
void WireScope();            // wire_scope.cpp: the oscilloscope's acquisition and the third tab
void WirePictureExport();    // wire_picture_export.cpp: the File menu's picture export
void WireScopeWindow();  // wire_scope_window.cpp: the oscilloscope window and its output
void WireReadouts();  // wire_readouts.cpp: the readout panel, the level meters, markers, references
void WireMixer();            // wire_mixer.cpp: the mixer form, the source menu and the volume bars
void WireDeviceTest();       // wire_device_test.cpp: the Analyse menu's device test

// The text of a failed settings save ('D' or 'E').
QString SaveFailureText(char letter, const std::string& file, const std::string& reason);
