// What feeds the level meters: every block a measurement captures (the audio layer's tap), and
// while none has for a while, a light capture of their own: a tenth of a second of input a few
// times a second, which any measurement's capture takes over at once.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

class LevelMeterFeed : public QObject {
    Q_OBJECT
public:
    // The own capture starts this long after the last block of a measurement.
    static constexpr uint32_t kQuietMs = 600;
    static constexpr int kTickMs = 150;

    using BlockReceiver = std::function<void(const float* samples, int32_t sampleCount, int32_t overloads)>;
    explicit LevelMeterFeed(BlockReceiver receiver, QObject* parent = nullptr);
    ~LevelMeterFeed() override;

    // Off: blocks are not looked at and no capture of its own runs.
    void SetEnabled(bool on);
    bool Enabled() const { return enabled_; }
    // The light capture of its own while nothing runs.
    void SetIdleCapture(bool on);
    bool IdleCapture() const { return idle_; }
    // Whether the own capture may run at all (the sound system is up, an input answered).
    std::function<bool()> mayCapture;

    // One step of the own capture's timer (tests call it directly): asks for a block when
    // nothing records and no measurement's block came for kQuietMs.
    void Tick(uint32_t nowMs);
    int IdleBlocksAsked() const { return idleAsked_; }

private:
    void Block(const float* samples, int32_t sampleCount, int32_t overloads);

    BlockReceiver receiver_;
    QTimer timer_;
    bool enabled_ = false, idle_ = true;
    bool insideOwn_ = false;
    uint32_t lastMeasurementMs_ = 0;
    int idleAsked_ = 0;
};
