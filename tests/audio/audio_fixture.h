// Shared set-up of the audio tests: a private configuration file whose VIRTUALCARD section
// makes the virtual card quiet (no noise, no hum), the layer started on the virtual card, and
// helpers that capture one block and play a looping signal on the card's output.
#pragma once

#include "audio/sound_system.h"
#include "platform/profile.h"
#include "platform/profile_values.h"
#include "platform/wave_driver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

// A looping 16-bit stereo buffer played on the virtual card's output until stopped.
class VirtualCardLoop {
public:
    ~VirtualCardLoop() { Stop(); }

    void Play(const std::vector<int16_t>& interleaved, uint32_t rate)
    {
        Stop();
        WaveFormat f;
        f.nSamplesPerSec = rate;
        f.wBitsPerSample = 16;
        f.nChannels = 2;
        f.nBlockAlign = 4;
        f.nAvgBytesPerSec = 4 * rate;
        playData_.assign(reinterpret_cast<const char*>(interleaved.data()),
                         reinterpret_cast<const char*>(interleaved.data()) + 2 * interleaved.size());
        ASSERT_EQ(waveOutOpen(&out_, VirtualCardOutputId(), &f, nullptr, 0, CALLBACK_NULL), 0u);
        playHeader_ = WaveHeader{};
        playHeader_.lpData = playData_.data();
        playHeader_.dwBufferLength = static_cast<uint32_t>(playData_.size());
        playHeader_.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
        playHeader_.dwLoops = 0x7FFFFFFF;
        ASSERT_EQ(waveOutPrepareHeader(out_, &playHeader_, 32), 0u);
        playHeader_.dwFlags |= WHDR_BEGINLOOP | WHDR_ENDLOOP;
        ASSERT_EQ(waveOutWrite(out_, &playHeader_, 32), 0u);
    }

    void Stop()
    {
        if (!out_)
            return;
        waveOutReset(out_);
        waveOutUnprepareHeader(out_, &playHeader_, 32);
        waveOutClose(out_);
        out_ = nullptr;
    }

private:
    HWAVEOUT out_ = nullptr;
    WaveHeader playHeader_{};
    std::vector<char> playData_;
};

class AudioLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        config_ = QDir(dir_.path()).filePath(QStringLiteral("zvt14a.cfg")).toStdString();
        CardKey("NoiseFloor", "-192");
        CardKey("Hum", "-192");
        for (const auto& [key, value] : CardSettings())
            CardKey(key, value);
        OverrideDeviceNames(std::nullopt);
        SetSoundConfigFile(config_);
        SurveyDevices();
        ASSERT_EQ(StartSoundSystem(), 0);
        SelectInputDevice(static_cast<int>(VirtualCardInputId()));
        SelectOutputDevice(static_cast<int>(VirtualCardOutputId()));
    }

    void TearDown() override
    {
        StopPlaying();
        StopSoundSystem();
        OverrideDeviceNames(std::nullopt);
    }

    // Extra VIRTUALCARD keys of a test.
    virtual std::vector<std::pair<std::string, std::string>> CardSettings() { return {}; }

    void CardKey(const std::string& key, const std::string& value)
    {
        WritePrivateProfileString("VIRTUALCARD", key, value, config_);
    }

    struct Block {
        bool arrived = false;
        bool fetched = false;
        std::vector<float> samples;
        int32_t count = 0, overloads = 0, userValue = 0;
    };

    // Waits (handling events) until done() or a generous limit, so a fault fails instead of
    // hanging the test run.
    template <typename Done>
    static bool WaitFor(Done done, int limitMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // One block through the capture cycle: start, completion, fetch.
    Block Capture(int32_t frames, int32_t userValue = 0)
    {
        Block b;
        const int e = StartCapture(frames, userValue, [&b] {
            b.arrived = true;
            const float* p = FetchBlock(b.count, b.overloads, b.userValue);
            if (p) {
                b.fetched = true;
                b.samples.assign(p, p + b.count);
            }
        });
        EXPECT_EQ(e, 0);
        EXPECT_TRUE(WaitFor([&b] { return b.arrived; })) << "no block arrived";
        return b;
    }

    // Plays a looping 16-bit stereo buffer on the virtual card's output.
    void Play(const std::vector<int16_t>& interleaved, uint32_t rate) { player_.Play(interleaved, rate); }
    void StopPlaying() { player_.Stop(); }

    // A sine of amplitude (full scale 1) with whole periods in the loop, the same on both
    // channels (or only on the left).
    static std::vector<int16_t> Sine(double frequency, uint32_t rate, double amplitude, int periods,
                                     bool rightToo = true)
    {
        const int frames = static_cast<int>(std::lround(periods * rate / frequency));
        std::vector<int16_t> s(2 * static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            const double v = amplitude * std::sin(2 * M_PI * frequency * i / rate);
            const auto q = static_cast<int16_t>(std::lround(std::clamp(v * 32768.0, -32768.0, 32767.0)));
            s[2 * static_cast<std::size_t>(i)] = q;
            s[2 * static_cast<std::size_t>(i) + 1] = rightToo ? q : 0;
        }
        return s;
    }

    // RMS of one element of each pair (0: the first, 1: the second).
    static double Rms(const std::vector<float>& samples, int element)
    {
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = static_cast<std::size_t>(element); i < samples.size(); i += 2, ++n)
            sum += double(samples[i]) * samples[i];
        return n ? std::sqrt(sum / double(n)) : 0.0;
    }

    static double Mean(const std::vector<float>& samples, int element)
    {
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = static_cast<std::size_t>(element); i < samples.size(); i += 2, ++n)
            sum += samples[i];
        return n ? sum / double(n) : 0.0;
    }

    static bool LogContains(const std::string& line)
    {
        return FeatureLogList().contains(QString::fromStdString(line));
    }

    QTemporaryDir dir_;
    std::string config_;
    VirtualCardLoop player_;
};
