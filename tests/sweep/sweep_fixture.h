// Shared set-up of the sweep tests: the audio layer and the output on the quiet virtual card, a
// sweep engine joined to a recording diagram and a recording main window, and a receiver that
// hands UM_SWEEPNEXT to the engine as the main window does.
#pragma once

#include "audio/audio_fixture.h"

#include "dsp/response_curve.h"
#include "generator/output.h"
#include "platform/messages.h"
#include "sweep/sweep_adapters.h"
#include "sweep/sweep_engine.h"

#include <QObject>

#include <functional>
#include <map>
#include <vector>

// Runs a sweep engine against a diagram, an audio link and a host that record what it hands them,
// while captures and delays still really take place. PostSweepNext posts a message to the
// receiver, which calls SweepStep, so a sweep advances only while events are processed. RunSweep
// starts one and waits until it is idle and its points have arrived. The receiver needs its engine
// pointer before the start.
class RecordingSweepDiagram : public SweepDiagram {
public:
    // n is the number of points, one more than the steps: a sweep of 4 steps passes 5. The two
    // float references are left as the caller set them.
    bool InitDiagram(const QString&, int n, float&, float&, int, int) override
    {
        initN.push_back(n);
        return false;
    }
    // The map keeps the latest values for an index, while order also keeps repeats, so a step
    // visited twice shows up only in order.
    int SetPoint(const float values[2], int mode, float x, int index) override
    {
        EXPECT_EQ(mode, 2);
        points[index] = {values[0], values[1], x};
        order.push_back(index);
        return 0;
    }
    void ShowCurves(bool, bool) override {}
    void ShowAxes(bool, bool) override {}
    // The range is fixed: SetYRange is ignored, so the engine reads back -40 to 5 whatever it set.
    void GetYRange(float& ymin, float& ymax) override { ymin = -40.0f, ymax = 5.0f; }
    void SetYRange(float, float) override {}
    void SetY2Range(float, float) override {}
    void SetXRange(int32_t, int32_t) override {}
    void ResetRanges() override {}
    // Both records go together, keeping their sizes comparable; initN is kept across sweeps.
    void ClearCurves() override { points.clear(), order.clear(); }
    QString GetComment() override { return QStringLiteral("remark:"); }
    void SetStatusText(const QString&) override {}
    void SetLeftCaption(const QString&) override {}
    void SetRightCaption(const QString&) override {}
    void SetXCaption(const QString&) override {}
    void Repaint() override {}
    void Show() override {}
    void Hide() override {}

    struct Point {
        float curve1, curve2, x;
    };
    std::map<int, Point> points;
    std::vector<int> order;
    std::vector<int> initN;
};

// The real audio layer and output, counting the captures started.
class CountingSweepAudio : public SoundSystemSweepLink {
public:
    // Counted before the call is passed on, so a capture that fails to start counts as well. Tests
    // may zero captures between cases, after which framesAsked can be longer than the count.
    int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) override
    {
        ++captures;
        framesAsked.push_back(frames);
        return SoundSystemSweepLink::StartCapture(frames, userValue, std::move(handler));
    }
    int captures = 0;
    std::vector<int32_t> framesAsked;
};

class SweepReceiver : public QObject {
public:
    SweepEngine* engine = nullptr;

protected:
    void customEvent(QEvent* e) override
    {
        // With no engine set the message is dropped. The pointer may be changed to let another
        // engine receive the steps.
        if (ProgramMessageEvent* m = AsProgramMessage(e); m && m->message == UM_SWEEPNEXT && engine)
            engine->SweepStep();
    }
};

class RecordingSweepHost : public SweepHost {
public:
    void SetHelpContext(int) override {}
    // Posting lets the current engine call return before the next step starts, instead of nesting
    // one step inside another.
    void PostSweepNext() override { postMessage(&receiver, UM_SWEEPNEXT); }
    void ShowMessage(MessageKind kind, const QString& text, int) override { messages.push_back({kind, text}); }
    void Delay(uint32_t ms) override
    {
        // Delays are numbered from 1. The callback runs before the real wait, so a STOP given
        // there reaches the engine while it is still inside its settle delay.
        ++delays;
        if (duringDelay)
            duringDelay(delays);
        DelayMs(ms);
    }
    void ShowFrequency(const QString& text) override { frequencies.push_back(text); }
    void ShowLevel(const QString& text, bool overload) override { levels.push_back({text, overload}); }
    void LockWhileRunning(bool running) override { locked = running; }
    void EnableAnalyseMenu(bool) override {}
    void ShowGeneratorWindow(bool) override {}
    bool German() override { return german; }

    SweepReceiver receiver;
    std::function<void(int delay)> duringDelay;
    std::vector<std::pair<MessageKind, QString>> messages;
    std::vector<QString> frequencies;
    std::vector<std::pair<QString, bool>> levels;
    bool locked = false, german = true;
    int delays = 0;
};

class SweepTest : public AudioLayerTest {
protected:
    void SetUp() override
    {
        AudioLayerTest::SetUp();
        SetRates(44100, 44100);
        SetBits(16, 16);
        settings.fromHz = 20;
        settings.toHz = 20000;
        settings.steps = 50;
        settings.startSineMs = 20;
        settings.linearSteps = false;
        settings.monoWithReference = true;
        host.receiver.engine = &engine;
        // Comes after the rates, bits and settings, so that the engine enters the tab with all of
        // them in place.
        engine.EnterSweepTab();
    }
    void TearDown() override
    {
        // Silences a tone that a sweep cut short by a failed test may have left playing.
        StopOutput();
        AudioLayerTest::TearDown();
    }

    // START and the steps until the sweep is idle again and no block is outstanding.
    void RunSweep(int limitMs = 120000)
    {
        engine.wobbelnButClick();
        ASSERT_TRUE(WaitFor([this] { return !settings.running && !settings.startRequested; }, limitMs));
        // The last block is still evaluated after running was cleared.
        const int expected = audio.captures;
        WaitFor([this, expected] { return static_cast<int>(diagram.order.size()) >= expected; }, 5000);
        QCoreApplication::processEvents();
        // The output's device, held open between the steps, is closed once the sweep is over.
        EXPECT_FALSE(OutputHeld());
        EXPECT_FALSE(IsOutputPlaying());
    }

    TSweepSettings settings;
    ResponseCurve noCorrection;
    // The engine's correction curves: empty (no correction) unless a test loads them.
    ResponseCurve inputCorrection, outputCorrection;
    RecordingSweepDiagram diagram;
    CountingSweepAudio audio;
    RecordingSweepHost host;
    SweepEngine engine{settings, inputCorrection, outputCorrection, diagram, audio, host};
};
