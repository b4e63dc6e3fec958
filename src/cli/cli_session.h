// The command line's hold on the audio layer: the settings file read (never written), the
// sound system started, the devices chosen by number or name (default: the stored ones) and
// their formats set and checked.
#pragma once

#include "cli/cli_options.h"

#include "analysis/calibration_values.h"
#include "app/main_settings.h"
#include "spectrum/spectrum_state.h"
#include "sweep/sweep_settings.h"

#include <QJsonObject>
#include <QString>

#include <string>

// The exit codes of the command line.
enum CliExit { kCliPassed = 0, kCliLimitFailed = 1, kCliBadArguments = 2, kCliDeviceError = 3 };

// A failure: the exit code and the one line for standard error.
struct CliFailure {
    int code = kCliPassed;
    QString text;
    bool failed() const { return code != kCliPassed; }
};

// One device in the JSON: number, name, kind and, for a sound server's sink, source or monitor,
// the server's own name ("server") that pulse:NAME takes.
QJsonObject DeviceJson(char kind, int number);

class CliSession {
public:
    CliSession(std::string configFile, char language);
    ~CliSession();
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    // Starts the sound system on the configuration file; a failure is a device error.
    CliFailure Start();
    // Selects the input (useInput) and output (useOutput) devices of the request and sets their
    // rate and bits; a device that is not there or a format it refuses is a bad argument.
    CliFailure Choose(const CliRequest& request, bool useInput, bool useOutput);

    int InputNumber() const { return input_; }
    int OutputNumber() const { return output_; }
    // {"input": {"number", "name", "kind"}, "output": ...} of the directions in use.
    QJsonObject DevicesJson(bool useInput, bool useOutput) const;
    // {"rate", "bits"} of the input (or, for output only, of the output).
    QJsonObject FormatJson(bool input) const;

    // From the stored main settings: the level scaling of the spectrum, the calibration.
    const TSpectrumState& StoredSpectrum() const { return spectrum_; }
    float InputFullScaleMv() const { return calibration_.InputFullScaleMv; }
    const TSweepSettings& StoredSweep() const { return sweep_; }
    // The diagram window's stored size: the size of the pictures.
    const TDiagramGeometry& StoredDiagram() const { return diagram_; }
    const std::string& ConfigFile() const { return configFile_; }
    char Language() const { return language_; }

    // The message prefix of a device failure ("zorvatone: <device>: <text>").
    QString DeviceFailureText(const QString& device, const QString& text) const;

private:
    int FindDevice(char kind, const QString& given, int count) const;
    void CountDevices();

    std::string configFile_;
    char language_;
    bool started_ = false;
    int inputs_ = 0, outputs_ = 0;
    int input_ = 0, output_ = 0;
    TSpectrumState spectrum_;
    TCalibrationValues calibration_;
    TSweepSettings sweep_;
    TDiagramGeometry diagram_;
};

// True when standard error is a terminal: progress goes there only then.
bool ProgressWanted();
void ShowProgress(const QString& text);
