// The command line's measurements on the interface's engines: the device list, spectrum, level
// and THD+N through SpectrumAnalyzer, the sweep through SweepEngine, the generator through the
// looped output. Each gives its results as JSON and as a CSV table.
#pragma once

#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "generator/output.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

class TDiagramm;

// The quantities of one channel or one sweep point that limits and masks are checked on.
struct CliChecked {
    QString where;  // "left", "right", "point 3 (1000 Hz)"
    double frequency = 0.0;
    // quantity (as in LimitTerm) -> value
    std::vector<std::pair<QString, double>> values;
    // Quantities this channel or point gives but could not measure (no fundamental, a harmonic
    // above half the sample rate, a band without signal): a limit on one of them fails.
    QStringList notMeasured;
};

struct CliOutcome {
    CliFailure failure;
    QJsonObject settings;
    QJsonObject results;
    QStringList csv;  // header first
    std::vector<CliChecked> checked;
};

// Measurements draw into picture when it is given (the diagram of --png and --svg).
CliOutcome ListDevices(CliSession& session);
CliOutcome MeasureSpectrum(CliSession& session, const CliRequest& request, TDiagramm* picture);
CliOutcome MeasureSweep(CliSession& session, const CliRequest& request, TDiagramm* picture);
// The frequency response by the log sweep (cli_response.cpp).
CliOutcome MeasureResponse(CliSession& session, const CliRequest& request, TDiagramm* picture);
// Reads a sweep mask file: per line frequency, lowest and highest level; false with why.
bool ReadSweepMask(const QString& file, std::vector<std::array<double, 3>>& rows, QString& why, char language);
// The mask's bounds at f, interpolated over the logarithm of frequency between its rows (a
// one-row mask at its own frequency only); false outside its span.
bool SweepMaskBounds(const std::vector<std::array<double, 3>>& rows, double f, double& low, double& high);
// Reads the mask, chooses the devices and checks --to against half the rate they run at.
CliFailure PrepareSweep(CliSession& session, const CliRequest& r, std::vector<std::array<double, 3>>& mask,
                        int32_t& inRate, int32_t& outRate);
CliOutcome Generate(CliSession& session, const CliRequest& request);

// Writes the measurement's diagram as the picture its file name asks for (.png or .svg); false
// with error set when it could not.
bool WriteCliPicture(TDiagramm& diagram, const QString& file, QString* error);

// A level in tenths of a dB on both channels of the generator: the whole dB toward 0 and the
// tenths as the fine part (-6.5 is -6 and -0.5; -99.5 is -99 and -0.5, not silent).
inline void SetToneLevel(TGeneratorParams& p, double levelDb)
{
    const double whole = std::trunc(levelDb);
    p.LevelL = p.LevelR = static_cast<int32_t>(whole);
    p.LevelFineDb = static_cast<float>(levelDb - whole);
}
