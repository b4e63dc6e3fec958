// Shared set-up of the analyzer tests: the audio layer on the quiet virtual card (from the audio
// tests' fixture), an analyzer joined to recording stand-ins for the diagram, the tab's controls
// and the main window, and the real audio layer underneath a counting link.
#pragma once

#include "audio/audio_fixture.h"

#include "dsp/corrections.h"
#include "platform/messages.h"
#include "spectrum/spectrum_analyzer.h"

#include <QObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// The diagram as a store of points and a log of what the analyzer asked of it.
class RecordingDiagram : public SpectrumDiagram {
public:
    RecordingDiagram() : curve1(kPoints, 0.0f), curve2(kPoints, 0.0f), x(kPoints, 0.0f) {}

    bool InitDiagram(const QString& comment, int n, float& yMax, float& yMin, int xMax, int xMin) override
    {
        initCalls.push_back({comment, n, yMax, yMin, xMax, xMin});
        if (!failInit)
            pointCount = n;
        return failInit;
    }
    int SetPoint(const float values[2], int mode, float xValue, int index) override
    {
        if (failSetPointAt >= 0 && stores == failSetPointAt)
            return 1;
        ++stores;
        EXPECT_EQ(mode, 2);
        curve1.at(static_cast<std::size_t>(index)) = values[0];
        curve2.at(static_cast<std::size_t>(index)) = values[1];
        x.at(static_cast<std::size_t>(index)) = xValue;
        return 0;
    }
    void ShowCurves(bool show1, bool show2) override { shownCurves = {show1, show2}; }
    void ShowAxes(bool left, bool right) override { shownAxes = {left, right}; }
    void GetXRange(int32_t& xmin, int32_t& xmax) override
    {
        xmin = xMin;
        xmax = xMax;
    }
    void GetYRange(float& ymin, float& ymax) override
    {
        ymin = yMin;
        ymax = yMax;
    }
    void SetYRange(float ymin, float ymax) override
    {
        yMin = ymin;
        yMax = ymax;
    }
    void ResetRanges() override { ++resets; }
    void ClearCurves() override { ++clears; }
    QString GetComment() override { return comment; }
    void SetStatusText(const QString& text) override { status = text; }
    void SetLeftCaption(const QString& text) override { leftCaption = text; }
    void SetXCaption(const QString& text) override { xCaption = text; }
    void Repaint() override { ++repaints; }
    void Show() override { visible = true; }
    void Hide() override { visible = false; }
    int GetPointCount() override { return pointCount; }

    struct Init {
        QString comment;
        int n;
        float yMax, yMin;
        int xMax, xMin;
    };
    static constexpr std::size_t kPoints = 16384;
    std::vector<float> curve1, curve2, x;
    std::vector<Init> initCalls;
    bool failInit = false;
    int pointCount = -1;
    int failSetPointAt = -1;
    int stores = 0, repaints = 0, resets = 0, clears = 0;
    std::array<bool, 2> shownCurves{}, shownAxes{};
    int32_t xMin = 10, xMax = 28000;
    float yMin = -110.0f, yMax = 0.0f;
    QString comment = QStringLiteral("remark:"), status, leftCaption, xCaption;
    bool visible = false;
};

// The real audio layer, counting the blocks fetched.
class CountingAudio : public SoundSystemLink {
public:
    const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) override
    {
        ++fetches;
        return SoundSystemLink::FetchBlock(sampleCount, overloads, userValue);
    }
    bool InputUsable() override { return usable && SoundSystemLink::InputUsable(); }
    int fetches = 0;
    bool usable = true;
};

class RecordingPanel : public SpectrumPanel {
public:
    int32_t AveragesValue() override { return averagesField; }
    void ShowAverages(int32_t count) override
    {
        averagesField = count;
        averagesShown.push_back(count);
    }
    void ShowOverload(int32_t count) override { overloads.push_back(count); }
    void LockWhileRunning(bool running) override { locked = running; }
    void ShowTabState(const TSpectrumState& state, bool, bool) override
    {
        shownMode = state.runMode;
        shownWindow = state.windowType;
        shownSize = state.fftPoints;
    }
    void CheckLevelUnit(int unit) override { checkedUnit = unit; }
    void RefreshCalibrationLabel() override { ++labelRefreshes; }

    int32_t averagesField = 1;
    std::vector<int32_t> averagesShown, overloads;
    bool locked = false;
    int shownMode = -1, shownWindow = -1, shownSize = -1, checkedUnit = -1, labelRefreshes = 0;
};

// Delivers UM_SPECTRUMNEXT to the analyzer as the main window does.
class NextBlockReceiver : public QObject {
public:
    SpectrumAnalyzer* analyzer = nullptr;

protected:
    void customEvent(QEvent* e) override
    {
        if (ProgramMessageEvent* m = AsProgramMessage(e); m && m->message == UM_SPECTRUMNEXT && analyzer)
            analyzer->SpectrumNext();
    }
};

class RecordingHost : public SpectrumHost {
public:
    void SetHelpContext(int context) override { helpContext = context; }
    void PostSpectrumNext() override
    {
        ++posts;
        if (autoPost)
            postMessage(&receiver, UM_SPECTRUMNEXT);
    }
    void ShowMessage(MessageKind kind, const QString& text, int context) override
    {
        messages.push_back({kind, text, context});
    }
    void CloseMainWindow() override { ++closes; }
    void Delay(uint32_t ms) override { DelayMs(ms); }

    struct Message {
        MessageKind kind;
        QString text;
        int helpContext;
    };
    NextBlockReceiver receiver;
    // Off: the test asks for the next block itself (SpectrumNext), one step at a time.
    bool autoPost = true;
    int posts = 0, helpContext = 0, closes = 0;
    std::vector<Message> messages;
};

// Readouts for the trigger: the band level is the level of the strongest bin referred to a
// full-scale sine (4 x its magnitude with the "None" window), plus the unit offset.
class PeakReadouts : public SpectrumReadouts {
public:
    void SetAnalysisInputs(double sampleRate, int32_t fftSize, int32_t /*windowType*/) override
    {
        rate = sampleRate;
        n = fftSize;
    }
    double ComputeBandLevel(const float* spectrum, double unitOffsetDb) override
    {
        float peak = 0.0f;
        for (int32_t i = 1; i < n / 2; ++i)
            peak = std::max(peak, spectrum[i]);
        return peak > 0.0f ? 20.0 * std::log10(4.0 * peak) + unitOffsetDb : -192.0;
    }
    double FundamentalThreshold() override { return threshold; }

    double threshold = 0.001;
    double rate = 0.0;
    int32_t n = 0;
};

class AnalyzerTest : public AudioLayerTest {
protected:
    void SetUp() override
    {
        AudioLayerTest::SetUp();
        state.fftPoints = 2048;
        state.windowType = 0;  // "None": a bin-centre sine of amplitude a gives a/4 in its bin
        analyzer = std::make_unique<SpectrumAnalyzer>(state, fullScaleMv, correction, diagram, audio, readouts,
                                                      panel, host);
        analyzer->SetLanguage('E');
        host.receiver.analyzer = analyzer.get();
    }
    void TearDown() override
    {
        analyzer.reset();
        AudioLayerTest::TearDown();
    }

    // Rate of every test run; N = 2048 puts bin 64 at 1378.125 Hz.
    static constexpr uint32_t kRate = 44100;
    static constexpr int kBin = 64;
    static double BinFrequency(int bin, int32_t n) { return bin * double(kRate) / n; }

    // Plays a sine on the centre of bin (whole periods in one loop of N frames).
    void PlayBinCentreSine(double amplitude, int bin = kBin, bool rightToo = true)
    {
        Play(Sine(BinFrequency(bin, state.fftPoints), kRate, amplitude, bin, rightToo), kRate);
    }

    // Enters the tab at the test rate and chooses the run mode, as a user would before START.
    void Enter(int runMode)
    {
        SetRates(static_cast<int32_t>(kRate), static_cast<int32_t>(kRate));
        analyzer->SpectrumTabEnter();
        analyzer->RunningGroupClick(runMode);
    }
    // Types the averages into the field and presses START.
    void Start(int averages)
    {
        panel.averagesField = averages;
        analyzer->StartButtonClick();
    }

    bool WaitUntilStopped(int limitMs = 20000)
    {
        return WaitFor([this] { return !state.running; }, limitMs);
    }

    TSpectrumState state;
    float fullScaleMv = 497.0f;
    ResponseCurve correction;  // empty: no correction
    RecordingDiagram diagram;
    CountingAudio audio;
    PeakReadouts readouts;
    RecordingPanel panel;
    RecordingHost host;
    std::unique_ptr<SpectrumAnalyzer> analyzer;
};
