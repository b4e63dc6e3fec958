// What the spectrum analyzer reaches outside itself, each through one small interface: the
// diagram window, the audio layer, the level and THD+N readouts, the tab's controls and the main
// window. The program joins the real ones (analyzer_adapters.cpp, the tab, the main window's
// wiring); a test joins its own and drives a whole run without a window.
#pragma once

#include "platform/message_box.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

struct TSpectrumState;

// The diagram operations a spectrum uses. Curve 1 is the left channel, curve 2 the right.
class SpectrumDiagram {
public:
    virtual ~SpectrumDiagram() = default;
    // True when it failed; yMax/yMin come back with the diagram's own y range.
    virtual bool InitDiagram(const QString& comment, int n, float& yMax, float& yMin, int xMax, int xMin) = 0;
    // 0 stored, 1 failed.
    virtual int SetPoint(const float values[2], int mode, float x, int index) = 0;
    virtual void ShowCurves(bool show1, bool show2) = 0;
    virtual void ShowAxes(bool left, bool right) = 0;
    virtual void GetXRange(int32_t& xmin, int32_t& xmax) = 0;
    virtual void GetYRange(float& ymin, float& ymax) = 0;
    virtual void SetYRange(float ymin, float ymax) = 0;
    virtual void ResetRanges() = 0;
    virtual void ClearCurves() = 0;
    virtual QString GetComment() = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void SetLeftCaption(const QString& text) = 0;
    virtual void SetXCaption(const QString& text) = 0;
    virtual void Repaint() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // The n of the last InitDiagram (the points it holds, less one); -1 when not known.
    virtual int GetPointCount() { return -1; }
};

// The audio layer's capture cycle and the input format.
class SpectrumAudio {
public:
    virtual ~SpectrumAudio() = default;
    // False when no input device answered the survey: nothing can be measured.
    virtual bool InputUsable() = 0;
    virtual int32_t InputRate() = 0;
    virtual int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) = 0;
    virtual const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) = 0;
    // The layer's last error code (0: none).
    virtual int SoundStatus() = 0;
    virtual std::string SoundErrorText(int code) = 0;
};

// The level and THD+N readouts. This default gives none: both switches off, no band energy, and
// the analysis dialog's default threshold (0.001, -60 dB) for the trigger.
class SpectrumReadouts {
public:
    virtual ~SpectrumReadouts() = default;
    virtual bool LevelMeasurementOn() { return false; }
    virtual bool ThdMeasurementOn() { return false; }
    // The spectra handed over next have this sample rate and FFT size and were made with this
    // window (0..8).
    virtual void SetAnalysisInputs(double /*sampleRate*/, int32_t /*fftSize*/, int32_t /*windowType*/) {}
    // Spectra of N/2 linear magnitudes each.
    virtual QString FormatLevelReadout(const float* /*left*/, const float* /*right*/,
                                       const QString& /*unitText*/, double /*unitOffsetDb*/)
    {
        return QString();
    }
    virtual QString FormatThdReadout(const float* /*left*/, const float* /*right*/) { return QString(); }
    // The band level in dB with the unit offset added; -192 when the band holds no energy.
    virtual double ComputeBandLevel(const float* /*spectrum*/, double /*unitOffsetDb*/) { return -192.0; }
    virtual double FundamentalThreshold() { return 0.001; }
    // Every finished spectrum after the status line's readouts, whether they are on or not
    // (the readout panel takes it); leftOn/rightOn: the channels measured.
    virtual void SpectrumFinished(const float* /*left*/, const float* /*right*/, bool /*leftOn*/, bool /*rightOn*/,
                                  const QString& /*unitText*/, double /*unitOffsetDb*/)
    {
    }
};

// The tab's controls as the analyzer sees them.
class SpectrumPanel {
public:
    virtual ~SpectrumPanel() = default;
    // The averages field (AverVal): what it holds, and showing a count there.
    virtual int32_t AveragesValue() = 0;
    virtual void ShowAverages(int32_t count) = 0;
    // The overload label after each block.
    virtual void ShowOverload(int32_t overloads) = 0;
    // Disables (running) or enables the controls and menu items a run locks: the size
    // selector, the averages field, the input-format button, calibration, devices and their
    // parameters.
    virtual void LockWhileRunning(bool running) = 0;
    // Entering the tab: the selectors, channel boxes and unit check show the state, the unused
    // up-down control is hidden, the input format labels are filled, the analysis menu is enabled
    // and its two readout checks are set.
    virtual void ShowTabState(const TSpectrumState& state, bool thdOn, bool levelOn) = 0;
    // A unit was chosen: its menu item is checked, the others unchecked.
    virtual void CheckLevelUnit(int unit) = 0;
    virtual void RefreshCalibrationLabel() = 0;
};

// The main window as the analyzer sees it.
class SpectrumHost {
public:
    virtual ~SpectrumHost() = default;
    virtual void SetHelpContext(int context) = 0;
    // Queues UM_SPECTRUMNEXT; its handler calls SpectrumNext.
    virtual void PostSpectrumNext() = 0;
    virtual void ShowMessage(MessageKind kind, const QString& text, int helpContext) = 0;
    // The program cannot go on (the tab's buffers could not be had): the main window closes.
    virtual void CloseMainWindow() = 0;
    // Waits, handling the window messages meanwhile.
    virtual void Delay(uint32_t ms) = 0;
};

// The real diagram window (the program's one TDiagramm; every call does nothing, and
// InitDiagram and SetPoint fail, while it does not exist).
class DiagramWindowLink : public SpectrumDiagram {
public:
    bool InitDiagram(const QString& comment, int n, float& yMax, float& yMin, int xMax, int xMin) override;
    int SetPoint(const float values[2], int mode, float x, int index) override;
    void ShowCurves(bool show1, bool show2) override;
    void ShowAxes(bool left, bool right) override;
    void GetXRange(int32_t& xmin, int32_t& xmax) override;
    void GetYRange(float& ymin, float& ymax) override;
    void SetYRange(float ymin, float ymax) override;
    void ResetRanges() override;
    void ClearCurves() override;
    QString GetComment() override;
    void SetStatusText(const QString& text) override;
    void SetLeftCaption(const QString& text) override;
    void SetXCaption(const QString& text) override;
    void Repaint() override;
    void Show() override;
    void Hide() override;
    int GetPointCount() override;
};

// The audio layer of sound_system.h.
class SoundSystemLink : public SpectrumAudio {
public:
    bool InputUsable() override;
    int32_t InputRate() override;
    int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) override;
    const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) override;
    int SoundStatus() override;
    std::string SoundErrorText(int code) override;
};
