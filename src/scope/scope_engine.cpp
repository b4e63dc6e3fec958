// The oscilloscope's acquisition loop, its trigger search and rate choice, and the handlers of
// the third tab's controls.
#include "scope/scope_engine.h"

#include "scope/scope_display.h"
#include "scope/scope_tables.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The largest block the audio layer's sample block holds (65536 floats, two per frame).
constexpr int32_t MaxBlockFrames = 32768;
// Fewer frames give no trace of two points at all.
constexpr int32_t MinBlockFrames = 8;

int32_t RoundHalfEven(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

}  // namespace

int32_t FindTriggerFrame(const float* block, int32_t sampleCount, int channel, float gain, float level,
                         bool rising)
{
    if (sampleCount < 8 || block == nullptr)
        return 0;
    const int32_t limit = sampleCount / 4 - 1;
    // The window is 0.1 division wide on the edge's side of the level; the next sample decides
    // the direction, so noise riding on a flat trace does not fire it.
    const double low = rising ? double(level) : double(level) - 0.1;
    const double high = rising ? double(level) + 0.1 : double(level);
    for (int32_t i = 0; i < limit; ++i) {
        const float s = block[2 * i + channel] * gain;
        const float next = block[2 * i + 2 + channel] * gain;
        if (low < s && s < high && (rising ? next > s : next < s))
            return i;
    }
    return limit;
}

bool ChooseScopeRate(double secondsPerDiv, const std::function<bool(int32_t)>& rateSupported,
                     ScopeRateChoice& choice)
{
    const auto supported = [&rateSupported](int32_t rate) { return rateSupported && rateSupported(rate); };
    if (secondsPerDiv < 0.0) {
        if (!supported(44100))
            return false;
        choice = {44100, 1024};
        return true;
    }
    const double t = secondsPerDiv;
    choice = {8000, 2448};
    if (t < 0.0198 && supported(11025))
        choice = {11025, 2448};
    if (t < 0.0098 && supported(11025))
        choice = {11025, 1300};
    if (t < 0.0048 && supported(22050))
        choice = {22050, 1024};
    if (t < 0.00198 && supported(44100))
        choice = {44100, 1024};
    return true;
}

ScopeEngine::ScopeEngine(TScopeSettings& settings, const float& inputFullScaleMv, ScopeAudio& audio,
                         ScopePanel& panel, ScopeHost& host, std::function<ScopeDisplay*()> display)
    : s_(settings), inputFullScaleMv_(inputFullScaleMv), audio_(audio), panel_(panel), host_(host),
      display_(std::move(display))
{
}

void ScopeEngine::SetRunning(bool running)
{
    scopeRunning_ = running;
    panel_.ShowRunning(running);
}

void ScopeEngine::InitDisplay()
{
    if (ScopeDisplay* d = display_ ? display_() : nullptr)
        d->InitScope(std::string(), s_.ScopeBlockFrames / 2, 0.0f,
                     static_cast<float>(10.0 * TimeBaseSeconds(s_.TimeBaseIndex)));
}

void ScopeEngine::ScopeTabEnter()
{
    tabActive_ = true;
    host_.SetHelpContext(10);
    ScopeDisplay* d = display_ ? display_() : nullptr;
    if (d)
        d->ShowScope();

    // A configuration file may hold any number: indices outside the tables would point past
    // them, a block beyond the sample block could never be drawn whole.
    s_.TimeBaseIndex = ClampTimeBaseIndex(s_.TimeBaseIndex);
    s_.VoltsDivIndex1 = ClampVoltsDivIndex(s_.VoltsDivIndex1);
    s_.VoltsDivIndex2 = ClampVoltsDivIndex(s_.VoltsDivIndex2);
    s_.ScopeBlockFrames = std::clamp(s_.ScopeBlockFrames, MinBlockFrames, MaxBlockFrames);

    scopeGain_ = inputFullScaleMv_ * 0.0015f;
    // A stored rate of 0 would leave no sample period; the time base chooses a real one.
    if (s_.ScopeRate > 0) {
        audio_.SetInputRate(s_.ScopeRate);
        samplePeriod_ = 1.0f / static_cast<float>(s_.ScopeRate);
    }
    SetRunning(true);
    host_.LockMenusForScope(true);

    // The oscilloscope window stands left of the main window, which moves right when there is no
    // room; unplaced edges and the height come from the main window.
    QRect main = host_.MainFrameGeometry();
    if (s_.ScopeWindowHeight <= 0)
        s_.ScopeWindowHeight = -1;
    if (s_.ScopeWindowWidth <= 0) {
        // Unsized: as wide as square divisions need at the height it gets (10 by 8 divisions
        // below the 30-pixel band, with a title bar and borders), at least 260.
        const int height = s_.ScopeWindowHeight > 0 ? s_.ScopeWindowHeight : main.height();
        s_.ScopeWindowWidth = std::max(260, (height - 30 - 30) * 10 / 8 + 8);
    }
    int mainLeft = main.left();
    if (mainLeft - s_.ScopeWindowWidth < 0) {
        mainLeft = s_.ScopeWindowWidth + 1;
        host_.MoveMainWindow(mainLeft);
    }
    if (s_.ScopeWindowLeft == -1)
        s_.ScopeWindowLeft = mainLeft - s_.ScopeWindowWidth;
    if (s_.ScopeWindowTop == -1)
        s_.ScopeWindowTop = main.top();
    if (s_.ScopeWindowHeight == -1)
        s_.ScopeWindowHeight = main.height();
    if (d)
        d->PlaceScope(s_.ScopeWindowLeft, s_.ScopeWindowTop, s_.ScopeWindowWidth, s_.ScopeWindowHeight);

    panel_.ShowSettings(s_);
    InitDisplay();
    if (audio_.InputUsable())
        host_.PostScopeNext();
}

void ScopeEngine::ScopeTabLeave()
{
    host_.LockMenusForScope(false);
    ScopeDisplay* d = display_ ? display_() : nullptr;
    if (d && tabActive_) {
        // Where the user put the window is what section OSZI keeps.
        const QRect g = d->ScopeFrameGeometry();
        if (g.width() > 0 && g.height() > 0) {
            s_.ScopeWindowLeft = g.left();
            s_.ScopeWindowTop = g.top();
            s_.ScopeWindowWidth = g.width();
            s_.ScopeWindowHeight = g.height();
        }
    }
    if (d)
        d->HideScope();
    tabActive_ = false;
    SetRunning(false);
}

void ScopeEngine::StopOrun() { SetRunning(false); }

void ScopeEngine::StartOrun()
{
    if (!tabActive_)
        return;
    SetRunning(true);
    host_.PostScopeNext();
}

void ScopeEngine::ScopeNext()
{
    ApplyTimeBase();
    if (!scopeRunning_)
        return;
    const int e = audio_.StartCapture(s_.ScopeBlockFrames, 0, [this] { ScopeBlock(); });
    if (e != 0) {
        panel_.ShowSampleError(e);
        errorShown_ = true;
        // No block comes, so nothing asks for the next one: the loop stands, and the button
        // says so, so that one press tries again.
        SetRunning(false);
        return;
    }
    capturePeriod_ = samplePeriod_;
    if (errorShown_) {
        errorShown_ = false;
        panel_.ShowSampleRate(RoundHalfEven(1.0 / samplePeriod_));
    }
}

void ScopeEngine::ApplyTimeBase()
{
    if (s_.TimeBaseIndex == lastTimeBase_)
        return;
    s_.TimeBaseIndex = ClampTimeBaseIndex(s_.TimeBaseIndex);
    panel_.ShowTimeBase(s_.TimeBaseIndex);
    ScopeRateChoice c{s_.ScopeRate, s_.ScopeBlockFrames};
    if (ChooseScopeRate(TimeBaseSeconds(s_.TimeBaseIndex), [this](int32_t rate) { return audio_.RateSupported(rate); },
                        c)) {
        s_.ScopeRate = static_cast<uint16_t>(c.rate);
        audio_.SetInputRate(c.rate);
        samplePeriod_ = 1.0f / static_cast<float>(c.rate);
        s_.ScopeBlockFrames = c.frames;
    }
    panel_.ShowSampleRate(RoundHalfEven(1.0 / samplePeriod_));
    errorShown_ = false;
    InitDisplay();
    lastTimeBase_ = s_.TimeBaseIndex;
}

void ScopeEngine::ScopeBlock()
{
    int32_t sampleCount = 0, overloads = 0, userValue = 0;
    const float* block = audio_.FetchBlock(sampleCount, overloads, userValue);
    panel_.ShowOverload(overloads);
    try {
        ScopeDisplay* d = display_ ? display_() : nullptr;
        if (block != nullptr && sampleCount > 0 && d != nullptr) {
            const bool xy = TimeBaseSeconds(s_.TimeBaseIndex) < 0.0;
            const float v1 = VoltsPerDivision(s_.VoltsDivIndex1);
            const float v2 = VoltsPerDivision(s_.VoltsDivIndex2);
            const int channel = s_.TriggerOnCh1 ? 0 : 1;
            const float g = scopeGain_ / (s_.TriggerOnCh1 ? v1 : v2);
            const int32_t start =
                xy ? 0 : FindTriggerFrame(block, sampleCount, channel, g, triggerLevel_, s_.TriggerRising);
            const float g1 = scopeGain_ / v1;
            const float g2 = scopeGain_ / v2;
            const int32_t points = sampleCount / 4;
            for (int32_t k = 0; k < points; ++k) {
                const int32_t j = start + k;
                const float y1 = s_.Ground1 ? s_.Position1 : block[2 * j] * g1 + s_.Position1;
                const float y2 = s_.Ground2 ? s_.Position2 : block[2 * j + 1] * g2 + s_.Position2;
                // X-Y: channel 2 deflects sideways. The display's x axis runs from 0 to -10, so a
                // point at x lies -x divisions right of the left edge: x = -(y2 + 1) puts channel 2
                // at its middle position (4, where channel 1 sits on the centre line) on the centre
                // column and moves it a division per division of position or signal. (1 - y2, as
                // first designed, put it 2 divisions left of the centre, and the default position
                // of 2 left half of a figure beyond the left edge.)
                if (xy)
                    d->SetScopePoint(k, s_.TriggerOnCh1, y1, 0.0f, -(y2 + 1.0f), v1, v2, s_.Position1, s_.Position2);
                else
                    d->SetScopePoint(k, s_.TriggerOnCh1, y1, y2, static_cast<float>(k) * capturePeriod_, v1, v2,
                                     s_.Position1, s_.Position2);
            }
            d->RepaintScope();
        }
    } catch (...) {
        // A fault while scaling or storing skips the rest of this block; the loop goes on.
    }
    if (scopeRunning_)
        host_.PostScopeNext();
}

void ScopeEngine::SpinButton3Click(bool up)
{
    if (up) {
        if (s_.TimeBaseIndex < kTimeBaseSpinMax)
            ++s_.TimeBaseIndex;
    } else if (s_.TimeBaseIndex > 1) {
        --s_.TimeBaseIndex;
    }
    // A time-base click restarts a stopped oscilloscope.
    if (!scopeRunning_ && tabActive_) {
        SetRunning(true);
        host_.PostScopeNext();
    }
}

namespace {
void StepVoltsDiv(int32_t& index, bool up)
{
    index = ClampVoltsDivIndex(index + (up ? 1 : -1));
}
}  // namespace

void ScopeEngine::SpinButton2Click(bool up)
{
    StepVoltsDiv(s_.VoltsDivIndex1, up);
    panel_.ShowVoltsDiv(1, s_.VoltsDivIndex1);
}

void ScopeEngine::SpinButton1Click(bool up)
{
    StepVoltsDiv(s_.VoltsDivIndex2, up);
    panel_.ShowVoltsDiv(2, s_.VoltsDivIndex2);
}

void ScopeEngine::SCRyposCh1Scroll(int position) { s_.Position1 = 4.0f - static_cast<float>(position) / 50.0f; }
void ScopeEngine::SCRyposch2Scroll(int position) { s_.Position2 = 4.0f - static_cast<float>(position) / 50.0f; }
void ScopeEngine::SCRtrigScroll(int position) { triggerLevel_ = -static_cast<float>(position) / 100.0f; }
void ScopeEngine::CheckBox1Click(bool checked) { s_.Ground1 = checked; }
void ScopeEngine::CheckBox3Click(bool checked) { s_.Ground2 = checked; }
void ScopeEngine::CheckBox2Click(bool checked) { s_.TriggerRising = checked; }
void ScopeEngine::RadioButton1Click() { s_.TriggerOnCh1 = true; }
void ScopeEngine::RadioButton2Click() { s_.TriggerOnCh1 = false; }

void ScopeEngine::OsziStartStopClick()
{
    if (scopeRunning_) {
        // The block in flight is still drawn; it asks for no further one.
        SetRunning(false);
        return;
    }
    SetRunning(true);
    host_.PostScopeNext();
}
