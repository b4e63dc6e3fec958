// What the sweep engine reaches outside itself, each through one small interface: the diagram
// window, the audio layer with the output, and the main window with its "Wobbeln" controls. The
// program joins the real ones (sweep_adapters.cpp, wire_sweep.cpp); a test joins its own and
// drives a whole sweep on the virtual card without a window.
#pragma once

#include "platform/message_box.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

// The diagram operations a sweep uses. Curve 1 is the level (right channel), curve 2 the phase
// or the left channel's level.
class SweepDiagram {
public:
    virtual ~SweepDiagram() = default;
    virtual bool InitDiagram(const QString& comment, int n, float& yMax, float& yMin, int xMax, int xMin) = 0;
    // 0 stored, 1 failed.
    virtual int SetPoint(const float values[2], int mode, float x, int index) = 0;
    virtual void ShowCurves(bool show1, bool show2) = 0;
    virtual void ShowAxes(bool left, bool right) = 0;
    virtual void GetYRange(float& ymin, float& ymax) = 0;
    virtual void SetYRange(float ymin, float ymax) = 0;
    virtual void SetY2Range(float ymin, float ymax) = 0;
    virtual void SetXRange(int32_t xmin, int32_t xmax) = 0;
    virtual void ResetRanges() = 0;
    virtual void ClearCurves() = 0;
    virtual QString GetComment() = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void SetLeftCaption(const QString& text) = 0;
    virtual void SetRightCaption(const QString& text) = 0;
    virtual void SetXCaption(const QString& text) = 0;
    virtual void Repaint() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
};

// The audio layer's capture cycle, the device formats and the looped output.
class SweepAudio {
public:
    virtual ~SweepAudio() = default;
    // False when no input device answered the survey.
    virtual bool InputUsable() = 0;
    virtual void GetRates(int32_t& in, int32_t& out) = 0;
    // The 24/32-bit setting counts as 24.
    virtual void GetBits(int32_t& in, int32_t& out) = 0;
    virtual int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) = 0;
    virtual const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) = 0;
    virtual std::string SoundErrorText(int code) = 0;
    // The sweep tone at both outputs with these levels (dB), 0 or the driver's code.
    virtual int StartTone(float frequency, int32_t levelDb) = 0;
    virtual void StopOutput() = 0;
    // Silences the output at once but keeps its device open for the next step's tone (which
    // then plays without opening it again); StopOutput closes it.
    virtual void HoldOutput() = 0;
    virtual bool IsOutputPlaying() = 0;
    virtual bool LoopMode() = 0;
};

// The main window and its "Wobbeln" controls as the sweep sees them.
class SweepHost {
public:
    virtual ~SweepHost() = default;
    virtual void SetHelpContext(int context) = 0;
    virtual void PostSweepNext() = 0;
    virtual void ShowMessage(MessageKind kind, const QString& text, int helpContext) = 0;
    // Waits while window messages keep being dispatched.
    virtual void Delay(uint32_t ms) = 0;
    // FreqText: the step frequency.
    virtual void ShowFrequency(const QString& text) = 0;
    // Label7: the peak levels (black) or the overload count (red).
    virtual void ShowLevel(const QString& text, bool overload) = 0;
    // START, Setup, Out-Para and the locked menu items are enabled exactly when idle.
    virtual void LockWhileRunning(bool running) = 0;
    // The "&Analyse" menu, disabled while the tab is active.
    virtual void EnableAnalyseMenu(bool on) = 0;
    // The generator window: shown and docked at the generator group, stay-on-top while the tab
    // is active.
    virtual void ShowGeneratorWindow(bool onTab) = 0;
    virtual bool German() = 0;
};
