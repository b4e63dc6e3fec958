// The sweep's links to the program's diagram window, audio layer and looped output.
#pragma once

#include "sweep/sweep_interfaces.h"

// Forwards the sweep's abstract diagram and audio calls to the program's real window and sound
// functions. Neither class keeps state: the window is looked up again at each call, and without
// one the diagram calls do nothing or return a fixed answer.
class DiagramWindowSweepLink : public SweepDiagram {
public:
    bool InitDiagram(const QString& comment, int n, float& yMax, float& yMin, int xMax, int xMin) override;
    // Returns 1 without a window, so the sweep engine, which repaints on 0, skips the repaint.
    int SetPoint(const float values[2], int mode, float x, int index) override;
    void ShowCurves(bool show1, bool show2) override;
    void ShowAxes(bool left, bool right) override;
    // Without a window both arguments keep the caller's values.
    void GetYRange(float& ymin, float& ymax) override;
    void SetYRange(float ymin, float ymax) override;
    void SetY2Range(float ymin, float ymax) override;
    void SetXRange(int32_t xmin, int32_t xmax) override;
    void ResetRanges() override;
    void ClearCurves() override;
    QString GetComment() override;
    void SetStatusText(const QString& text) override;
    void SetLeftCaption(const QString& text) override;
    void SetRightCaption(const QString& text) override;
    void SetXCaption(const QString& text) override;
    void Repaint() override;
    void Show() override;
    void Hide() override;
};

class SoundSystemSweepLink : public SweepAudio {
public:
    bool InputUsable() override;
    void GetRates(int32_t& in, int32_t& out) override;
    // Reports 32 bits as 24, for input and output alike; other depths pass unchanged.
    void GetBits(int32_t& in, int32_t& out) override;
    int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) override;
    const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) override;
    std::string SoundErrorText(int code) override;
    // Sets both channels to the same level and zero phase in the shared generator parameters, and
    // holds an output that is already playing before starting the new tone.
    int StartTone(float frequency, int32_t levelDb) override;
    void StopOutput() override;
    void HoldOutput() override;
    bool IsOutputPlaying() override;
    bool LoopMode() override;
};
