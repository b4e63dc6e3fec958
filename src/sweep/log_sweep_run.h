// One log-sweep measurement on the current devices: the sweep played once on the output while
// the input records back-to-back blocks from the same start (the capture stream joins them
// without a lost frame), repeated for the averages, then deconvolved and read (log_sweep.h).
// Driven by the audio layer's block messages on the interface thread; nothing waits.
#pragma once

#include "sweep/log_sweep.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct LogSweepRunSettings {
    LogSweepSpec spec;
    int averages = 1;  // 1 .. 64
    LogSweepOptions options;
    // One more run of the same length after the sweeps, the output playing silence: the noise
    // floor of every point (LogSweepPoint::noise).
    bool noiseFloor = false;
};

struct LogSweepOutcome {
    int error = 0;  // 0, or the driver's code

    char failedSide = 0;  // 'O' output, 'I' input, 0 none
    bool stopped = false; // ended by Stop()
    int32_t overloads = 0;
    LogSweepPlan plan;
    LogSweepResult result;
    int32_t inputRate = 0, outputRate = 0;
};

// Silence played before the sweep, so a capture that starts a moment after the output still
// holds the sweep's first frame (the virtual card starts its input at once; through a sound
// server the capture was seen to begin after the first 0.1 s of the sweep with a lead of 0.05 s,
// losing the response's lowest frequencies); and the time recorded after its end, for the
// devices' latency and the device's own decay.
inline constexpr double kLogSweepLeadSeconds = 0.05;
inline constexpr double kLogSweepDeviceLeadSeconds = 0.3;
inline constexpr double kLogSweepTailSeconds = 0.35;

class LogSweepRun {
public:
    LogSweepRun();
    ~LogSweepRun();
    LogSweepRun(const LogSweepRun&) = delete;
    LogSweepRun& operator=(const LogSweepRun&) = delete;

    // Starts the measurement; done is called once when it ends (result, error or stop). Returns
    // the start's error code (done is then not called; FailedSide() tells where), 0 when it runs.
    int Start(const LogSweepRunSettings& settings, std::function<void(const LogSweepOutcome&)> done);
    // Ends the measurement at its next block; done then reports stopped.
    void Stop();
    bool Running() const { return running_; }
    char FailedSide() const { return failedSide_; }
    // The run under way (1-based; the silent run counts after the averages) and the share of it
    // recorded, 0 .. 1.
    int CurrentRun() const { return run_ + 1; }
    double Progress() const;

private:
    int StartOneRun();
    int StartOutput(bool silent);
    bool SilentRun() const { return run_ >= settings_.averages; }
    void StopOutputDevice();
    void Block();
    void Finish(int error, char side);

    struct Output;
    std::unique_ptr<Output> output_;
    LogSweepRunSettings settings_;
    LogSweepPlan plan_;
    std::function<void(const LogSweepOutcome&)> done_;
    std::vector<LogSweepRecording> recordings_;
    LogSweepRecording silent_;
    LogSweepRecording current_;
    int32_t wanted_ = 0;  // frames per run
    int32_t inRate_ = 0, outRate_ = 0;
    double leadSeconds_ = kLogSweepLeadSeconds;
    int32_t overloads_ = 0;
    int run_ = 0;
    bool running_ = false;
    bool stop_ = false;
    char failedSide_ = 0;
};
