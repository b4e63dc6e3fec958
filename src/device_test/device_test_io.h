// The device test's hold on the loop out -> device -> in: play one signal of the looped output,
// record one block of both channels. A test drives the figures through this interface; the
// program's implementation runs on the audio layer and the output the interface uses.
#pragma once

#include "generator/output.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// One recorded block, both channels as the device's inputs deliver them (full scale +-1).
struct CapturedBlock {
    std::vector<float> left, right;
    int32_t overloads = 0;
};

class DeviceTestIo {
public:
    virtual ~DeviceTestIo() = default;
    // The rate both directions run at.
    virtual int32_t Rate() = 0;
    // Replaces what plays by signal (its Frequency is the first tone); false with error set.
    virtual bool Play(const TGeneratorParams& signal, QString& error) = 0;
    virtual void Stop() = 0;
    // Records frames frames of what arrives now; false with error set (also when cancelled).
    virtual bool Capture(int32_t frames, CapturedBlock& block, QString& error) = 0;
};

// On the program's audio layer and looped output: every new signal is given settleMs to reach
// the input (a sound server's latency, a device's filters) before a block is taken. The waits
// keep the event loop running; cancelled() is asked during them, and a cancelled wait fails.
class SoundSystemTestIo : public DeviceTestIo {
public:
    explicit SoundSystemTestIo(int32_t settleMs = 150, std::function<bool()> cancelled = {});
    ~SoundSystemTestIo() override;

    int32_t Rate() override;
    bool Play(const TGeneratorParams& signal, QString& error) override;
    void Stop() override;
    bool Capture(int32_t frames, CapturedBlock& block, QString& error) override;

private:
    bool Wait(const std::function<bool()>& done, int64_t timeoutMs);

    int32_t settleMs_;
    std::function<bool()> cancelled_;
    bool settled_ = true;
};
