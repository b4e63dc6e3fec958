// The oscilloscope's acquisition loop: per UM_SCOPENEXT one captured block, scaled to screen
// divisions, started at the trigger point and handed to the display as two traces (or as an X-Y
// figure), then the request for the next block. Also the handlers of the third tab's controls.
#pragma once

#include "scope/scope_interfaces.h"
#include "scope/scope_settings.h"

#include <cstdint>
#include <functional>

class ScopeDisplay;

// The frame where the trace starts: the first frame i (examining fewer than S/4 - 1 frames, S the
// sample count of both channels) whose sample of channel c (0: first element of each pair, 1:
// second) scaled by gain lies strictly inside the 0.1-division window above the level (rising)
// or below it (falling) while the next sample of that channel moves on in the edge's direction.
// Without one, S/4 - 1: the trace then runs free from the middle of the block (0 when S < 8).
int32_t FindTriggerFrame(const float* block, int32_t sampleCount, int channel, float gain, float level,
                         bool rising);

// The sample rate and block size a time base gets: each step only when the device accepts its
// rate (8000 Hz needs no asking); a later step overrides an earlier one. X-Y asks for 44100 Hz;
// refused, the previous rate and size stay (the result is then false).
struct ScopeRateChoice {
    int32_t rate = 0;
    int32_t frames = 0;
};
bool ChooseScopeRate(double secondsPerDiv, const std::function<bool(int32_t)>& rateSupported,
                     ScopeRateChoice& choice);

class ScopeEngine {
public:
    // inputFullScaleMv: the calibration's input voltage, read when the tab is entered. display:
    // where the traces go, asked at every use (null: nothing is drawn, the loop still runs).
    ScopeEngine(TScopeSettings& settings, const float& inputFullScaleMv, ScopeAudio& audio, ScopePanel& panel,
                ScopeHost& host, std::function<ScopeDisplay*()> display);

    void ScopeTabEnter();
    void ScopeTabLeave();
    void StopOrun();
    void StartOrun();
    // The UM_SCOPENEXT handler.
    void ScopeNext();
    void ApplyTimeBase();
    // The capture's block handler.
    void ScopeBlock();

    // Control handlers of the third tab.
    void SpinButton3Click(bool up);  // time base
    void SpinButton2Click(bool up);  // channel 1 V/div
    void SpinButton1Click(bool up);  // channel 2 V/div
    void SCRyposCh1Scroll(int position);
    void SCRyposch2Scroll(int position);
    void SCRtrigScroll(int position);
    void CheckBox1Click(bool checked);  // Ground1
    void CheckBox3Click(bool checked);  // Ground2
    void CheckBox2Click(bool checked);  // TriggerRising
    void RadioButton1Click();
    void RadioButton2Click();
    void OsziStartStopClick();

    // Run-time values.
    bool ScopeRunning() const { return scopeRunning_; }
    float ScopeGain() const { return scopeGain_; }
    float SamplePeriod() const { return samplePeriod_; }
    float TriggerLevel() const { return triggerLevel_; }
    int32_t LastTimeBase() const { return lastTimeBase_; }
    bool TabActive() const { return tabActive_; }

private:
    void SetRunning(bool running);
    void InitDisplay();

    TScopeSettings& s_;
    const float& inputFullScaleMv_;
    ScopeAudio& audio_;
    ScopePanel& panel_;
    ScopeHost& host_;
    std::function<ScopeDisplay*()> display_;

    bool scopeRunning_ = false;
    float scopeGain_ = 497.0f * 0.0015f;
    float samplePeriod_ = 1.0f / 44100.0f;
    float triggerLevel_ = 0.0f;
    int32_t lastTimeBase_ = 999;
    bool tabActive_ = false;
    // One capture is in flight while the loop runs: a request that comes while a block is being
    // recorded (a restart right after a stop) finds the audio layer recording and starts nothing
    // beside it; the block then asks for the next one. The engine keeps no flag of its own for
    // this: a sound-system restart drops the block in flight, and a flag would then wait forever.
    // The sample period the block in flight was recorded with (the time base may change meanwhile).
    float capturePeriod_ = 1.0f / 44100.0f;
    // The rate caption gave way to a capture error and comes back with the next good start.
    bool errorShown_ = false;
};
