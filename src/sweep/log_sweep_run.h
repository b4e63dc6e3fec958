// One log-sweep measurement on the current devices: the sweep played once on the output while
// the input records back-to-back blocks from the same start (the capture stream joins them
// without a lost frame), repeated for the averages, then deconvolved and read (log_sweep.h).
// Driven by the audio layer's block messages on the interface thread; nothing waits.
#pragma once

#include "sweep/log_sweep.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <vector>

struct LogSweepRunSettings {
    LogSweepRequest asked;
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

// Silence played before the sweep, so the recording holds the sweep from its first frame; and
// the time recorded after its end, for the devices' latency and the device's own decay.
//
// On the virtual card the output starts first and the recording right after it, from the frames
// that arrive from then on (its input starts at once). On other devices the recording begins
// before the output starts: a short first block, then the output's start, then blocks that join
// it without a lost frame, so the recording's frame at the output's start is that first block's
// length (give or take the frames that arrived after its last one, at most one capture read of
// 10 ms, which the delay then counts as latency). Before that first block a pre-roll block starts the capture stream while no output
// is open: a stream opened after the output drops the exact zeros of its start (a server's warm-up),
// there the whole lead of silence, and began at the sweep's arrival, which put the delay against
// the played sweep below zero.
inline constexpr double kLogSweepLeadSeconds = 0.05;
inline constexpr double kLogSweepFirstBlockSeconds = 0.02;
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
    int StartSweep();
    bool VirtualOutput() const;
    int StartOutput(bool silent);
    bool SilentRun() const { return run_ >= settings_.averages; }
    void StopOutputDevice();
    void Block();
    void Finish(int error, char side);

    struct Output;
    std::unique_ptr<Output> output_;
    // The deconvolver (inverse filter, harmonics' calibration) made on a thread of its own while
    // the sweep plays; taken at the end.
    std::future<std::shared_ptr<LogSweepDeconvolver>> prepared_;
    std::shared_ptr<LogSweepDeconvolver> TakeDeconvolver();
    LogSweepRunSettings settings_;
    LogSweepPlan plan_;
    std::function<void(const LogSweepOutcome&)> done_;
    std::vector<LogSweepRecording> recordings_;
    LogSweepRecording silent_;
    LogSweepRecording current_;
    int32_t wanted_ = 0;  // frames per run
    int32_t inRate_ = 0, outRate_ = 0;
    // The recording's frames before the sweep's first frame was played (device: the first block's
    // and the lead's; virtual card: the lead's).
    int32_t leadFrames_ = 0;
    int32_t firstBlock_ = 0;  // frames of the first block (device), 0 on the virtual card
    enum class Phase { Preroll, FirstBlock, Recording };
    Phase phase_ = Phase::Recording;
    int32_t overloads_ = 0;
    int run_ = 0;
    bool running_ = false;
    bool stop_ = false;
    char failedSide_ = 0;
};
