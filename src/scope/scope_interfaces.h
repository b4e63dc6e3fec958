// What the oscilloscope's acquisition reaches outside itself, each through one small interface:
// the audio layer, the third tab's controls and the main window. The display is a ScopeDisplay
// (scope_display.h). The program joins the real ones (scope_adapters.cpp, scope_tab.cpp,
// wire_scope.cpp); a test joins its own and drives the loop on the virtual card without a window.
#pragma once

#include <QRect>

#include <cstdint>
#include <functional>

struct TScopeSettings;

// The audio layer's capture cycle and the input device's format.
class ScopeAudio {
public:
    virtual ~ScopeAudio() = default;
    // False when the input device reports no capability flags (no usable wave-input device).
    virtual bool InputUsable() = 0;
    // Whether the current input device accepts stereo 16-bit PCM at rate (a query, opens nothing).
    virtual bool RateSupported(int32_t rate) = 0;
    // The current input device's sample rate from now on.
    virtual void SetInputRate(int32_t rate) = 0;
    // 0, or a multimedia error code.
    virtual int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) = 0;
    // The block (interleaved pairs, full scale 1.0) with its sample count (both channels) and
    // overload count; null when there is none.
    virtual const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) = 0;
};

// The third tab's controls as the acquisition sees them.
class ScopePanel {
public:
    virtual ~ScopePanel() = default;
    // Entering the tab: scroll bars, V/div and time-base panels, check boxes and radio buttons
    // show the settings.
    virtual void ShowSettings(const TScopeSettings& s) = 0;
    // Panel3.
    virtual void ShowTimeBase(int32_t timeBaseIndex) = 0;
    // VperDiv1 (channel 1) or VperDiv2 (channel 2).
    virtual void ShowVoltsDiv(int channel, int32_t voltsDivIndex) = 0;
    // label11 black "Samplefreq. ", Label12 the rate with "Hz".
    virtual void ShowSampleRate(int32_t rate) = 0;
    // label11 red "Sample error " and the code.
    virtual void ShowSampleError(int code) = 0;
    // Label5: "Over " and the count, empty without overloads.
    virtual void ShowOverload(int32_t overloads) = 0;
    // OsziStartStop: "Stop" while the loop runs, "Start" while it stands.
    virtual void ShowRunning(bool running) = 0;
};

// The main window as the acquisition sees it.
class ScopeHost {
public:
    virtual ~ScopeHost() = default;
    virtual void SetHelpContext(int context) = 0;
    // Queues UM_SCOPENEXT; its handler calls ScopeEngine::ScopeNext.
    virtual void PostScopeNext() = 0;
    // Entering the tab (true) disables calibration, input and output device, their parameters,
    // the analysis menu and printing; leaving it (false) enables them again except the analysis
    // menu, which the spectrum tab enables.
    virtual void LockMenusForScope(bool onTab) = 0;
    // The main window's frame on the screen, and moving it (its top stays).
    virtual QRect MainFrameGeometry() = 0;
    virtual void MoveMainWindow(int left) = 0;
};
