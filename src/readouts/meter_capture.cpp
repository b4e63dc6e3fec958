// The level meters' feed: the audio layer's tap and the light capture of their own.
#include "readouts/meter_capture.h"

#include "audio/sound_system.h"
#include "platform/messages.h"

#include <QPointer>

LevelMeterFeed::LevelMeterFeed(BlockReceiver receiver, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver))
{
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(timeGetTime()); });
    lastMeasurementMs_ = timeGetTime();
}

LevelMeterFeed::~LevelMeterFeed()
{
    SetBlockTap({});
}

void LevelMeterFeed::SetEnabled(bool on)
{
    enabled_ = on;
    if (on)
        SetBlockTap([this](const float* s, int32_t n, int32_t o) { Block(s, n, o); });
    else
        SetBlockTap({});
    if (on && idle_)
        timer_.start();
    else
        timer_.stop();
}

void LevelMeterFeed::SetIdleCapture(bool on)
{
    idle_ = on;
    SetEnabled(enabled_);
}

void LevelMeterFeed::Block(const float* samples, int32_t sampleCount, int32_t overloads)
{
    if (!insideOwn_) {
        lastMeasurementMs_ = timeGetTime();
        // While a measurement's blocks come, the own capture has nothing to do: the timer's next
        // turn is when they would have stopped for kQuietMs (not every kTickMs in between).
        if (timer_.isActive())
            timer_.start(static_cast<int>(kQuietMs));
    }
    if (receiver_)
        receiver_(samples, sampleCount, overloads);
}

void LevelMeterFeed::Tick(uint32_t nowMs)
{
    if (timer_.isActive() && timer_.interval() != kTickMs)
        timer_.setInterval(kTickMs);
    if (!enabled_ || !idle_ || CaptureInFlight() || nowMs - lastMeasurementMs_ < kQuietMs)
        return;
    if (mayCapture && !mayCapture())
        return;
    int32_t in = 0, out = 0;
    GetRates(in, out);
    if (in <= 0)
        return;
    ++idleAsked_;
    // The handler may come after the feed is gone (the layer keeps it until the next capture).
    StartIdleCapture(in / 10, [self = QPointer<LevelMeterFeed>(this)] {
        int32_t count = 0, overloads = 0, user = 0;
        if (self)
            self->insideOwn_ = true;
        FetchBlock(count, overloads, user);  // the tap hands the block to the meters
        if (self)
            self->insideOwn_ = false;
    });
}
