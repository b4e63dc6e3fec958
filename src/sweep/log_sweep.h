// The logarithmic (exponential) sine sweep: the played signal with its fades, the deconvolution of
// a recording by the sweep's analytic inverse filter, and from the impulse responses the
// magnitude, phase and group delay over frequency, the delay, the impulse response itself and the
// levels of the harmonics H2..H5, which the log sweep separates in time ahead of the linear
// impulse. Nothing here touches a device: log_sweep_run.* plays and records.
#pragma once

#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// What the user asks for: the band to report, the sweep's length and its digital level.
struct LogSweepRequest {
    double fromHz = 20.0;
    double toHz = 20000.0;
    double seconds = 2.0;   // 0.5 .. 20
    double levelDb = 0.0;   // peak of the sweep, dB below full scale
};

inline constexpr double kLogSweepMinSeconds = 0.5;
inline constexpr double kLogSweepMaxSeconds = 20.0;

// The played sweep. It runs an octave below the reported band and half an octave above it where
// the rate allows; its fade-in and fade-out lie in those margins, so the band itself is swept at full
// level: x(t) = A·sin(2π·f1·L·(e^(t/L) − 1)) with L = T / ln(f2/f1).
struct LogSweepPlan {
    double fromHz = 20.0, toHz = 20000.0;  // reported band
    double f1 = 0.0, f2 = 0.0;             // swept band
    double seconds = 2.0;                  // T
    double rateL = 0.0;                    // L in seconds
    double amplitude = 1.0;                // A, full scale 1
    double fadeInSeconds = 0.0, fadeOutSeconds = 0.0;
};

// The plan for what is asked, on devices running at these rates (the swept band stays below 0.49 of the
// lower rate). Out-of-range values are brought into range (length 0.5 .. 20 s, band inside 1 Hz
// .. half the rate, toHz > fromHz).
LogSweepPlan MakeLogSweepPlan(const LogSweepRequest& asked, int32_t outputRate, int32_t inputRate);

// The sweep sampled at rate: round(T·rate) samples of amplitude A with the fades applied.
std::vector<double> LogSweepSignal(const LogSweepPlan& plan, int32_t rate);

// Length of a transform that FFTW does fast: the smallest 2^a·3^b·5^c·7^d not below n.
int64_t SmoothTransformLength(int64_t n);

// Deconvolution of recordings (at one rate, up to recordFrames frames) by the plan's inverse
// filter: the time-reversed sweep weighted by e^(−t/L), scaled so that the played sweep itself
// deconvolves to a unit response in mid-band. The transforms cover the linear convolution; the
// zero lag (a recording that equals the played sweep without delay) sits at ZeroLag().
class LogSweepDeconvolver {
public:
    using Spectrum = std::vector<std::complex<double>>;

    LogSweepDeconvolver(const LogSweepPlan& plan, int32_t rate, int32_t recordFrames);
    ~LogSweepDeconvolver();
    LogSweepDeconvolver(const LogSweepDeconvolver&) = delete;
    LogSweepDeconvolver& operator=(const LogSweepDeconvolver&) = delete;

    // The spectrum of one channel of a recording (frames values at samples[0], samples[stride],
    // ...) times the inverse filter's.
    Spectrum Deconvolved(const float* samples, int32_t stride, int32_t frames);
    // The played sweep itself, deconvolved the same way (what a channel without reference is
    // set against).
    const Spectrum& SweepDeconvolved() const { return sweepDeconvolved_; }
    // The time signal of a spectrum of this length (the impulse response, lags from 0 on).
    std::vector<double> Impulse(const Spectrum& spectrum);
    // Deconvolved and back in time: the impulse responses of the linear part and, ahead of it,
    // of the harmonics.
    std::vector<double> Deconvolve(const float* samples, int32_t stride, int32_t frames)
    {
        return Impulse(Deconvolved(samples, stride, frames));
    }
    // The windowed spectra that harmonics k = 2 .. 5 of unit level give (the sweep's own harmonic
    // sweeps through the same deconvolution, ratio and window as a measured harmonic): computed
    // on the first call, kept for the deconvolver's life.
    const std::vector<Spectrum>& HarmonicCalibration();
    // Makes ahead what the analysis of a recording takes from here (the band edges' tables and,
    // with harmonics, their calibration), e.g. while the sweep plays.
    void Prepare(bool harmonics);
    // The band edges per bin, kept with the deconvolver (for the analysis in log_sweep.cpp).
    struct Edges;
    Edges& EdgeCache();
    const LogSweepPlan& Plan() const { return plan_; }
    int64_t ZeroLag() const { return sweepFrames_ - 1; }
    int64_t SweepFrames() const { return sweepFrames_; }
    int64_t Length() const { return length_; }
    int32_t Rate() const { return rate_; }

private:
    struct Fft;
    std::unique_ptr<Fft> fft_;
    LogSweepPlan plan_;
    std::vector<Spectrum> calibration_;
    std::unique_ptr<Edges> edges_;
    int32_t rate_;
    int64_t sweepFrames_;
    int64_t recordFrames_;
    int64_t length_;
    Spectrum sweepDeconvolved_;
};

// The deconvolver for a plan, rate and recording length, kept for the next call with the same
// ones (the last one asked for is kept): repeated measurements neither compute the inverse filter
// nor the harmonics' calibration again, and a measurement can have it made while its sweep plays.
// Calls from two threads are served one after the other; a deconvolver handed out is used by one
// thread at a time.
std::shared_ptr<LogSweepDeconvolver> SharedLogSweepDeconvolver(const LogSweepPlan& plan, int32_t rate, int32_t recordFrames);

// The smoothing choices (fraction of an octave; 0 none).
inline constexpr int kLogSweepSmoothings[] = {0, 48, 24, 12, 6, 3};

struct LogSweepOptions {
    bool reference = true;    // right against left; false: each channel against the played sweep
    int smoothing = 0;        // 1/smoothing octave, 0 none
    int32_t givenDelay = -1;  // frames removed from the phase; -1: the impulse peak's
    int pointsPerOctave = 48;
    bool harmonics = true;
    // Frames of the recordings before the sweep's first frame was played: the delays against the
    // played sweep count from there. (Against the left channel a lead cancels.)
    int32_t leadFrames = 0;
};

inline constexpr int kLogSweepHarmonics = 4;  // H2..H5

struct LogSweepPoint {
    double frequency = 0.0;
    double level = 0.0;         // dB
    double phase = 0.0;         // degrees, -180 .. 180, with the delay removed
    double groupDelayMs = 0.0;  // of the response as measured, delay included
    // H2..H5 in dB relative to the fundamental at this (fundamental) frequency; NaN where the
    // harmonic lies above the band or could not be read.
    double harmonic[kLogSweepHarmonics];
    // The noise floor in dB on the level's scale: what a silent run of the same length reads
    // through the same reference, window and smoothing; NaN when no silent run was made.
    double noise = std::numeric_limits<double>::quiet_NaN();
};

struct LogSweepCurve {
    std::vector<LogSweepPoint> points;
    int32_t delayFrames = 0;       // the impulse peak's lag
    int32_t removedDelay = 0;      // the lag taken out of the phase (given or found)
    double impulseStartMs = 0.0;   // time of impulse[0]
    double impulseStepMs = 0.0;
    std::vector<double> impulse;   // the impulse response (full scale 1 = unit gain)
};

struct LogSweepResult {
    int32_t rate = 0;
    bool reference = true;
    // Reference mode: curves[0] is right against left. Stereo: curves[0] the right channel,
    // curves[1] the left, each against the played sweep.
    std::vector<LogSweepCurve> curves;
};

// One recording: interleaved frame pairs, right channel first (the sample block's order).
using LogSweepRecording = std::vector<float>;

// Deconvolves every recording (all of the same length, at the deconvolver's rate) and reads the
// results. The response is the measured channel's deconvolution divided by the reference's (the
// left channel's, or the played sweep's) over the whole length: that takes the sweep's own band
// edges out, so the device's impulse response (and its harmonics' ahead of it) is compact and a
// window around each reads it. Runs are averaged as these ratios, each run of a measurement
// without reference moved onto the first run's delay. A silent recording (the same length, the
// output playing nothing) gives every point its noise floor: that recording's channel over the
// same reference (the first run's left channel, or the played sweep), read by the same window
// at the response's impulse peak and the same smoothing, so the floor and the level compare as
// they stand (the floor is one run's: averages lower the noise of the response below it).
LogSweepResult AnalyseLogSweep(const LogSweepPlan& plan, LogSweepDeconvolver& deconvolver,
                               const std::vector<LogSweepRecording>& recordings,
                               const LogSweepOptions& options, const LogSweepRecording* silent = nullptr);
