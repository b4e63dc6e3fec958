// Shared set-up of the oscilloscope tests: a recording ScopeDisplay, a recording tab and main
// window, the audio layer on the quiet virtual card (counting the captures it starts), and a
// receiver that hands UM_SCOPENEXT to the engine as the main window does.
#pragma once

#include "audio/audio_fixture.h"

#include "generator/output.h"

#include "platform/messages.h"
#include "scope/scope_adapters.h"
#include "scope/scope_display.h"
#include "scope/scope_engine.h"
#include "scope/scope_settings.h"

#include <QObject>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <set>

#include <string>
#include <vector>

class RecordingScopeDisplay : public ScopeDisplay {
public:
    struct Point {
        bool triggerOnCh1 = true;
        float value1 = 0, value2 = 0, x = 0, voltsDiv1 = 0, voltsDiv2 = 0, position1 = 0, position2 = 0;
    };
    struct Init {
        int pointCount;
        float xMin, xMax;
    };

    int InitScope(const std::string& title, int pointCount, float xMin, float xMax) override
    {
        EXPECT_TRUE(title.empty());
        inits.push_back({pointCount, xMin, xMax});
        points.assign(static_cast<std::size_t>(std::max(pointCount, 0)), Point{});
        return 0;
    }
    int SetScopePoint(int index, bool triggerOnCh1, float value1, float value2, float x, float voltsDiv1,
                      float voltsDiv2, float position1, float position2) override
    {
        if (index < 0 || index >= static_cast<int>(points.size())) {
            ++outside;
            return 1;
        }
        points[static_cast<std::size_t>(index)] = {triggerOnCh1, value1, value2, x, voltsDiv1, voltsDiv2,
                                                   position1, position2};
        return 0;
    }
    void RepaintScope() override
    {
        ++repaints;
        traces.push_back(points);
    }
    void ShowScope() override { shown = true; }
    void HideScope() override { shown = false; }
    QRect ScopeFrameGeometry() const override { return frame; }
    void PlaceScope(int left, int top, int width, int height) override { frame = QRect(left, top, width, height); }
    int SaveScopeText(const std::string&, const std::string&) override { return 0; }
    void PaintPicture(QPainter&, QSize) override {}
    QSize PictureSize() const override { return frame.size(); }

    std::vector<Init> inits;
    std::vector<Point> points;
    // What every repaint showed, in order.
    std::vector<std::vector<Point>> traces;
    int repaints = 0, outside = 0;
    bool shown = false;
    QRect frame;
};

class RecordingScopePanel : public ScopePanel {
public:
    void ShowSettings(const TScopeSettings&) override { ++settingsShown; }
    void ShowTimeBase(int32_t index) override { timeBase = index; }
    void ShowVoltsDiv(int channel, int32_t index) override { (channel == 1 ? div1 : div2) = index; }
    void ShowSampleRate(int32_t r) override
    {
        rate = r;
        error = 0;
    }
    void ShowSampleError(int code) override { error = code; }
    void ShowOverload(int32_t count) override
    {
        overloads = count;
        overloadHistory.push_back(count);
        ++blocks;
    }
    void ShowRunning(bool on) override { running = on; }

    int settingsShown = 0, timeBase = 0, div1 = 0, div2 = 0, rate = 0, error = 0, overloads = -1, blocks = 0;
    bool running = false;
    std::vector<int32_t> overloadHistory;
};

class ScopeReceiver : public QObject {
public:
    ScopeEngine* engine = nullptr;
    int received = 0;

protected:
    void customEvent(QEvent* e) override
    {
        if (ProgramMessageEvent* m = AsProgramMessage(e); m && m->message == UM_SCOPENEXT && engine) {
            ++received;
            engine->ScopeNext();
        }
    }
};

class RecordingScopeHost : public ScopeHost {
public:
    void SetHelpContext(int c) override { helpContext = c; }
    void PostScopeNext() override
    {
        ++posts;
        postMessage(&receiver, UM_SCOPENEXT);
    }
    void LockMenusForScope(bool onTab) override { locked = onTab; }
    QRect MainFrameGeometry() override { return mainFrame; }
    void MoveMainWindow(int left) override { mainFrame.moveLeft(left); }

    ScopeReceiver receiver;
    int helpContext = 0, posts = 0;
    bool locked = false;
    QRect mainFrame{400, 120, 407, 330};
};

// The real audio layer, counting the captures started and the blocks still to arrive.
class CountingScopeAudio : public SoundSystemScopeLink {
public:
    int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) override
    {
        const int e = SoundSystemScopeLink::StartCapture(frames, userValue, [this, handler] {
            --inFlight;
            handler();
        });
        // A start while a block records only replaces the handler in the layer.
        if (e == 0 && inFlight > 0) {
            ++startsWhileRecording;
        } else if (e == 0) {
            ++captures;
            ++inFlight;
            maxInFlight = std::max(maxInFlight, inFlight);
        }
        framesAsked.push_back(frames);
        return e;
    }
    void SetInputRate(int32_t rate) override
    {
        ratesSet.push_back(rate);
        SoundSystemScopeLink::SetInputRate(rate);
    }
    int captures = 0, inFlight = 0, maxInFlight = 0, startsWhileRecording = 0;
    std::vector<int32_t> framesAsked, ratesSet;
};

// An audio layer of prepared blocks: each started capture completes on the next turn of the event
// loop with the next block (or silence of the frames asked for).
class ScriptedScopeAudio : public ScopeAudio {
public:
    struct Block {
        std::vector<float> samples;
        int32_t overloads = 0;
    };
    bool InputUsable() override { return usable; }
    bool RateSupported(int32_t rate) override { return !refused.count(rate); }
    void SetInputRate(int32_t rate) override { inputRate = rate; }
    int StartCapture(int32_t frames, int32_t, std::function<void()> handler) override
    {
        framesAsked.push_back(frames);
        if (failCode != 0)
            return failCode;
        // As the audio layer: a start while a block records changes nothing but the handler.
        if (inFlight > 0) {
            ++startsWhileRecording;
            handler_ = std::move(handler);
            return 0;
        }
        handler_ = std::move(handler);
        ++inFlight;
        ++captures;
        maxInFlight = std::max(maxInFlight, inFlight);
        auto complete = [this, frames] {
            --inFlight;
            lastFrames = frames;
            const std::function<void()> h = handler_;
            if (h)
                h();
        };
        if (manualCompletion) {
            pending = complete;
            return 0;
        }
        QTimer::singleShot(0, &context_, complete);
        return 0;
    }
    const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t&) override
    {
        if (!blocks.empty()) {
            current = std::move(blocks.front());
            blocks.pop_front();
        } else {
            current = Block{std::vector<float>(2 * static_cast<std::size_t>(lastFrames), 0.0f), 0};
        }
        sampleCount = static_cast<int32_t>(current.samples.size());
        overloads = current.overloads;
        return current.samples.data();
    }

    // The block recorded last completes now (with manualCompletion).
    void Complete()
    {
        auto p = std::move(pending);
        pending = nullptr;
        if (p)
            p();
    }

    bool usable = true;
    bool manualCompletion = false;
    std::function<void()> pending;
    std::set<int32_t> refused;
    int failCode = 0;
    int32_t inputRate = 0, lastFrames = 0;
    int inFlight = 0, maxInFlight = 0, captures = 0, startsWhileRecording = 0;
    std::deque<Block> blocks;
    Block current;
    std::vector<int32_t> framesAsked;

private:
    std::function<void()> handler_;
    // Completions still queued end with the fixture.
    QObject context_;
};

class ScopeTest : public AudioLayerTest {
protected:
    void SetUp() override
    {
        AudioLayerTest::SetUp();
        SetRates(44100, 44100);
        SetBits(16, 16);
        JoinOutputToAudioLayer();  // as the program's wiring does
        host.receiver.engine = &engine;
    }
    void TearDown() override
    {
        engine.ScopeTabLeave();
        // The block in flight, if any, still arrives before the layer stops.
        WaitFor([this] { return audio.inFlight == 0; }, 5000);
        StopOutput();
        AudioLayerTest::TearDown();
    }

    // Runs the loop until count blocks have been drawn (or a generous limit).
    bool RunBlocks(int count, int limitMs = 20000)
    {
        const int target = display.repaints + count;
        return WaitFor([this, target] { return display.repaints >= target; }, limitMs);
    }

    TScopeSettings settings;
    float fullScaleMv = 497.0f;
    RecordingScopeDisplay display;
    RecordingScopePanel panel;
    RecordingScopeHost host;
    CountingScopeAudio audio;
    ScopeDisplay* shownDisplay = &display;
    ScopeEngine engine{settings, fullScaleMv, audio, panel, host, [this] { return shownDisplay; }};
};
