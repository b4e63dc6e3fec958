// The log sweep's settings beside the stepped sweep's (section WOB of the configuration file):
// which method START runs, the sweep's length, the averages, the smoothing and what the diagram
// shows of the result.
#pragma once

#include <cstdint>
#include <string>

struct TLogSweepSettings {
    bool chosen = false;    // START runs the log sweep instead of the stepped one
    float seconds = 2.0f;   // 0.5 .. 20
    int32_t averages = 1;   // 1 .. 64
    int32_t smoothing = 0;  // 1/N octave: 0 (none), 48, 24, 12, 6, 3
    int32_t display = 0;    // 0 response, 1 impulse response, 2 harmonics H2 and H3, 3 level and noise floor
    bool noiseFloor = false;  // a silent run after the sweeps gives the noise floor

    bool operator==(const TLogSweepSettings&) const = default;
};

// The record brought into range: a length outside 0.5 .. 20 s, averages outside 1 .. 64, a
// smoothing or display that is none of the choices take their defaults' nearest valid value.
TLogSweepSettings LimitedLogSweepSettings(TLogSweepSettings s);

// Reads and writes the keys LOGSWEEP, LOGLENGTH, LOGAVERAGES, LOGSMOOTHING, LOGSHOW and LOGNOISE of the
// section WOB; unreadable values keep the defaults.
void ReadLogSweepSettings(const std::string& file, TLogSweepSettings& s);
void WriteLogSweepSettings(const std::string& file, const TLogSweepSettings& s);
