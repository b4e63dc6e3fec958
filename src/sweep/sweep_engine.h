// The stepped-sine sweep: per step a sine on the output, a settle delay, one captured block, and
// from the block the tone's quadrature components at the step frequency in both channels, which
// give the level (and, with the left channel as reference, the phase) as one diagram point. Each
// step is one UM_SWEEPNEXT.
#pragma once

#include "sweep/sweep_interfaces.h"
#include "sweep/sweep_settings.h"

#include <cstdint>
#include <functional>

struct ResponseCurve;

// What one block gives: the tone at the step frequency in each channel as its peak amplitude
// (full scale 1), the phase of the right channel against the left (degrees, -180 < phase <= 180;
// positive when the right channel leads; 0 when either channel holds no tone), and whether the
// evaluated frames hold a stretch in which both channels stand still for longer than half a
// period (and at least 16 frames): no tone can be there, so the tone was missing for part of the
// block or all of it (a stream that started late, an input that hears nothing).
struct SweepBlockResult {
    double peakRight = 0.0;
    double peakLeft = 0.0;
    double phase = 0.0;
    bool signalMissing = false;
};

// The block's length in milliseconds at step frequency f: fifty periods, at least 10 ms, and
// within 262144 bytes both as floats and as raw samples of inBytes each.
int32_t SweepBlockMs(int32_t inputRate, int32_t inBytes, float frequency);

// The step frequency of index (linear or logarithmic spacing from fromHz to toHz).
float SweepStepFrequency(const TSweepSettings& s, int32_t index);

// Evaluates block (frames pairs, right first) at frequency: each channel is fitted by least
// squares with a cos(wn) + b sin(wn) + c at the exact step frequency, over the frames from the
// first eighth on (what comes before is the device under test's start-up) cut to the largest
// whole number of periods. The fit is the narrow filter: over whole periods it rejects the
// harmonics and the hum, and solving for cosine, sine and offset together leaves no leakage of
// the tone's own mirror image near half the rate, nor of a DC offset.
SweepBlockResult EvaluateSweepBlock(const float* block, int32_t frames, int32_t rate, float frequency);

// A step whose block holds no tone (SweepBlockResult::signalMissing) is measured this many
// times more before the sweep stops with a message.
inline constexpr int kSilentStepRetries = 2;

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
    // A block without the tone: the step is measured again, or the sweep stops with a message.
    void RepeatOrStop(int32_t index, float frequency);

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
    // Blocks without the tone seen so far at the step being captured.
    int silentRepeats_ = 0;
};
