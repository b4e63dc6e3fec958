// The main window's configuration sections MAIN, EICH, VOLUME, FFT, WOB, OSZI and DIAGRAMM:
// the records they fill and their reader and writer.
#pragma once

#include "analysis/calibration_values.h"
#include "scope/scope_settings.h"
#include "spectrum/spectrum_state.h"
#include "sweep/sweep_settings.h"

#include <cstdint>
#include <string>

struct TMainSection {
    int32_t INDEV = 0, OUTDEV = 0;
    char SPRACHE = 'D';  // the first character as stored; only 'D' and 'E' have an effect
    std::string INCONAME, OUTCONAME;
    bool INCOAKT = false, OUTCOAKT = false;
    int32_t LEFT = 200, TOP = 200;
};

struct TVolumes {
    int32_t FGVOLUME = 20;         // output level, percent
    int32_t FGINVOLUME = 100;      // input level, percent
    int32_t AUDIOINCHANNEL = -1;   // mixer recording source; -1 not yet known
};

struct TDiagramGeometry {
    int32_t WIDTH = 450, HEIGHT = 320, LEFT = 0, TOP = 0;
};

// Everything the main window keeps in its sections.
struct TMainSettings {
    TMainSection main;
    TCalibrationValues calibration;
    TVolumes volumes;
    TSpectrumState spectrum;  // calScale/calOffset are kept in VOLUME as PEGFAK/PEGOFS
    TSweepSettings sweep;
    TScopeSettings scope;
    TDiagramGeometry diagram;
};

// The read buffer of the main window's keys.
constexpr std::size_t MainReadBuffer = 154;
// Texts kept by the program are cut to this length.
constexpr std::size_t MaxCommentLength = 120;

// Reads every key of the sections into s; keys that are absent or do not parse get the
// defaults and fallbacks of their table. AUDIOINCHANNEL keeps the value s holds when unparsable.
void LoadMainSettings(const std::string& file, TMainSettings& s);
// Writes every key, in the owners' order, in one replacement of the file.
void SaveMainSettings(const std::string& file, const TMainSettings& s);
