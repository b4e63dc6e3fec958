// The main window's configuration sections MAIN, EICH, VOLUME, FFT, WOB, OSZI and DIAGRAMM:
// the records they fill and their reader and writer.
#pragma once

#include "analysis/calibration_values.h"
#include "scope/scope_settings.h"
#include "spectrum/spectrum_state.h"
#include "sweep/sweep_settings.h"

#include <cstdint>
#include <functional>
#include <string>

struct TMainSection {
    int32_t INDEV = 0, OUTDEV = 0;
    char SPRACHE = 'D';  // the first character as stored; only 'D' and 'E' have an effect
    std::string INCONAME, OUTCONAME;
    bool INCOAKT = false, OUTCOAKT = false;
    int32_t LEFT = 200, TOP = 200;
    std::string INDEVNAME, OUTDEVNAME;  // names of the chosen devices (DeviceChoice)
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
// Paths of the correction files are read whole.
constexpr std::size_t PathReadBuffer = std::size_t{1} << 20;
// Texts kept by the program are cut to this length.
constexpr std::size_t MaxCommentLength = 120;

// The sane ranges stored sizes, positions and levels are clamped to when read, so that an
// edited or damaged file can neither ask for a bitmap of gigabytes nor overflow a computation
// of the window geometry.
// A window's position: far beyond any screen arrangement, and far from the integer limits.
constexpr int32_t MaxStoredCoordinate = 32767;
// A window's stored edge length (the oscilloscope window); 0 and -1 mean "not stored".
constexpr int32_t MaxStoredWindowExtent = 8192;
// The diagram window's size, as the window takes it.
constexpr int32_t DiagramMinWidth = 180, DiagramMaxWidth = 1024;
constexpr int32_t DiagramMinHeight = 140, DiagramMaxHeight = 768;
// The stepped sweep's number of steps (the command line's --steps takes the same).
constexpr int32_t MaxStoredSweepSteps = 16383;
// The oscilloscope's trace positions in divisions (the reach of its position bars).
constexpr float ScopeMinTracePosition = -4.0f, ScopeMaxTracePosition = 12.0f;
// Level axes and digital levels in dB.
constexpr float MaxStoredLevelDb = 400.0f;

// Reads every key of the sections into s; keys that are absent or do not parse get the
// defaults and fallbacks of their table. AUDIOINCHANNEL keeps the value s holds when unparsable.
void LoadMainSettings(const std::string& file, TMainSettings& s);
// Writes every key, in the owners' order, in one replacement of the file.
void SaveMainSettings(const std::string& file, const TMainSettings& s);

// The device choice of one direction through a run. At start a stored name wins over the stored
// number when a device of that name is present (a number picks another device when a sound
// server comes or goes). When it is absent, the number decides, and the stored name is kept for
// the next start while the device chosen instead stays in use: a card away for one run is chosen
// again when it is back. Older files hold no name; the number decides then.
class DeviceChoice {
public:
    // The number to select; nameOf gives the names of the devices ("" beyond the devices).
    int AtStart(const std::string& storedName, int storedNumber,
                const std::function<std::string(int)>& nameOf);
    // The device actually selected at start (a number beyond the devices selects 0).
    void Selected(int number) { selected_ = number; }
    // The name to store for the device in use.
    std::string NameToStore(int inUse, const std::string& nameInUse) const;

private:
    std::string keptName_;  // a stored name whose device was absent at start
    int selected_ = -1;
};
