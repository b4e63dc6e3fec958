// The stepped-sine sweep: per step a sine on the output, a settle delay, one captured block, a
// narrow band-pass at the step frequency over both channels and from it the level (and, with the
// left channel as reference, the phase) as one diagram point. Each step is one UM_SWEEPNEXT.
#pragma once

#include "sweep/sweep_interfaces.h"
#include "sweep/sweep_settings.h"

#include <cstdint>
#include <functional>

struct ResponseCurve;

// What one block gives after the band-pass: the mean absolute values of both channels and the
// phase of the right channel against the left (degrees, -180 .. 180; 0 when no frame was seen).
struct SweepBlockResult {
    double meanRight = 0.0;
    double meanLeft = 0.0;
    double phase = 0.0;
};

// The block's length in milliseconds at step frequency f: fifty periods, at least 10 ms, and
// within 262144 bytes both as floats and as raw samples of inBytes each.
int32_t SweepBlockMs(int32_t inputRate, int32_t inBytes, float frequency);

// The step frequency of index (linear or logarithmic spacing from fromHz to toHz).
float SweepStepFrequency(const TSweepSettings& s, int32_t index);

// Band-passes block (frames pairs, right first) in place at frequency and evaluates it. The
// filter starts in its steady state for a tone at its centre frequency (where its output equals
// its input), so the level is right from the first frame; the means run over whole half periods.
SweepBlockResult EvaluateSweepBlock(float* block, int32_t frames, int32_t rate, float frequency);

// The peak value that a sine's mean absolute value stands for.
inline constexpr double kMeanToPeak = 1.569858713;

class SweepEngine {
public:
    SweepEngine(TSweepSettings& settings, const ResponseCurve& inputCorrection,
                const ResponseCurve& outputCorrection, SweepDiagram& diagram, SweepAudio& audio,
                SweepHost& host);

    void EnterSweepTab();
    void LeaveSweepTab();
    // START: only when idle and the output is silent.
    void wobbelnButClick();
    void STOPbutClick();
    // Setup: the settings dialog (given as a call, true on OK), refused while a sweep runs.
    void WobDialogButClick(const std::function<bool()>& showDialog);
    // One step of the state machine (UM_SWEEPNEXT).
    void SweepStep();
    // The capture's block handler.
    void SweepBlock();

    bool TabActive() const { return sweepTabActive_; }

private:
    void dowoberr(int code);
    void FinishStep();

    TSweepSettings& s_;
    const ResponseCurve& inputCorrection_;
    const ResponseCurve& outputCorrection_;
    SweepDiagram& diagram_;
    SweepAudio& audio_;
    SweepHost& host_;
    bool sweepTabActive_ = false;
    bool inStep_ = false;
    // The step whose block is being captured: its full index and frequency travel here, so any
    // step count works whatever the capture tag can hold.
    int32_t captureStep_ = 0;
    float captureFrequency_ = 0.0f;
    int32_t captureRate_ = 0;
};
