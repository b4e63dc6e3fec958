// The command-line measurements' request: the subcommands and their options as read by
// QCommandLineParser, checked before any device is touched.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

enum class CliCommand { Devices, Measure, Generate };
enum class MeasureKind { Spectrum, Level, Thdn, Sweep, Response };
enum class GenerateSignal { Tone, WhiteNoise, PinkNoise, WaveFile };

// One pass/fail condition, "thdn<-80": the quantity, the comparison and the bound.
struct LimitTerm {
    QString text;      // as typed
    QString quantity;  // lower case: level, thdn, thd, frequency, noise, h2 .. h9
    QString op;        // "<", "<=", ">", ">="
    double bound = 0.0;
};
bool LimitHolds(const LimitTerm& limit, double value);

struct CliRequest {
    CliCommand command = CliCommand::Devices;
    MeasureKind kind = MeasureKind::Level;
    QString inputDevice, outputDevice;  // by number or name; empty: the stored device
    std::optional<int> rate, bits;
    // Spectrum, level and THD+N.
    int fft = 4096;
    int window = 8;
    int averages = 1;
    std::string weighting = "none";
    int bandLow = 20, bandHigh = 20000;
    int unit = 0;  // 0 dBFS, 1 dBV, 2 dBu, 3 dBm
    bool left = true, right = true;
    std::optional<double> toneHz;
    // THD+N's fundamental: nullopt searches each spectrum for it (the strongest bin above the
    // threshold), a value fixes it. --tone F fixes it at F unless --fundamental says otherwise.
    std::optional<double> fundamentalHz;
    bool fundamentalAsked = false;  // --fundamental was given (auto or a frequency)
    std::optional<double> thresholdDb;  // the search's threshold, dB of full scale (<= 0)
    double levelDb = 0.0;  // the tone's (and the sweep's) output level, 0 .. -100 dB in tenths
    // Sweep.
    int fromHz = 20, toHz = 20000, steps = 50;
    bool linear = false;
    bool reference = true;
    int settleMs = 100;  // after the tone starts, and for each sweep step
    // Response (the log sweep): its length, the smoothing (1/N octave, 0 none), a given delay to
    // take out of the phase, and what else to report.
    double lengthSeconds = 2.0;
    int smoothing = 0;
    std::optional<int> delayFrames;
    bool harmonics = false, impulse = false, noiseFloor = false;
    // Generate.
    GenerateSignal signal = GenerateSignal::Tone;
    double frequency = 1000.0;
    QString waveFile;
    double durationSeconds = 1.0;
    // Output.
    bool csv = false;
    QString png, svg;
    std::vector<LimitTerm> limits;
    QString maskFile;
};

struct CliParse {
    bool ok = false;
    bool help = false;   // --help after a subcommand: text holds the help
    QString text;        // help text, or the one-line message naming the bad argument
    CliRequest request;
};

// True when the first argument names a subcommand ("devices", "measure", "generate").
bool IsCliCommand(const std::string& firstArgument);

// Reads the arguments after the program name; language 'D' or 'E' for the messages.
CliParse ParseCliArguments(const QStringList& arguments, char language);

// The window number of a caption ("van Hann") or a number 0 .. 8; -1 for neither.
int WindowOfName(const QString& name);
// The names of the units (dBFS, dBV, dBu, dBm).
QString UnitName(int unit);
