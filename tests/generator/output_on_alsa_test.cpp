// The looped output on a real ALSA device: a 997 Hz sine played on the ALSA default device into
// the null sink of a sound server of its own (so that other tests' sounds stay out) for ten
// seconds and recorded independently from the sink's monitor by the system's recorder
// (parecord). Skips without the rig or the recorder.
#include "generator/output.h"

#include "audio/audio_fixture.h"
#include "audio/wave_file_fixtures.h"
#include "platform/sound_player.h"
#include "platform/messages.h"
#include "platform/second_sound_server.h"
#include "platform/wave_test_support.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace {

std::vector<double> Slice(const std::vector<double>& x, std::size_t start, std::size_t n)
{
    return std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(start),
                               x.begin() + static_cast<std::ptrdiff_t>(start + n));
}

// The left channel of a raw 16-bit stereo recording as doubles of full scale 1, and where the
// tone in it begins and ends (the first and the last sample above 0.05).
struct RecordedTone {
    std::vector<double> left;
    std::size_t first = 0, last = 0;
};

RecordedTone LeftChannelOf(const QByteArray& raw)
{
    RecordedTone t;
    const std::size_t count = static_cast<std::size_t>(raw.size()) / 4;
    t.left.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        int16_t v;
        std::memcpy(&v, raw.constData() + 4 * k, 2);
        t.left[k] = v / 32768.0;
    }
    t.last = count;
    while (t.first < count && std::abs(t.left[t.first]) < 0.05)
        ++t.first;
    while (t.last > t.first && std::abs(t.left[t.last - 1]) < 0.05)
        --t.last;
    return t;
}

// Plays on the ALSA default device into the null sink of a sound server of its own (so that
// other tests' sounds stay out) and records the sink's monitor with parecord. Skips without the
// rig, the recorder or the device.
class OutputOnAlsa : public AudioLayerTest {
protected:
    void SetUp() override
    {
        AudioLayerTest::SetUp();
        const char* server = std::getenv("PULSE_SERVER");
        if (!server || !*server)
            GTEST_SKIP() << "PULSE_SERVER is not set: start scripts/pulse-rig first";
        parecord_ = QStandardPaths::findExecutable(QStringLiteral("parecord"));
        if (parecord_.isEmpty())
            GTEST_SKIP() << "parecord is not installed";
        for (int i = 0; i < 3; ++i)
            if (DeviceName('O', i) == "ALSA default Out")
                device_ = i;
        if (device_ < 0)
            GTEST_SKIP() << "no ALSA default output device";
        own_ = std::make_unique<wavetest::SecondSoundServer>();
        if (!own_->Running())
            GTEST_SKIP() << "a second server could not be started";
        // The player's stream and the recorder reach that server from here on.
        environment_ = std::make_unique<wavetest::ServerEnvironment>(own_->Address());
    }
    void TearDown() override
    {
        StopOutput();
        if (recorder_.state() != QProcess::NotRunning)
            StopRecorder();
        AudioLayerTest::TearDown();
        environment_.reset();
        own_.reset();
    }

    // Raw 16-bit stereo at 44.1 kHz from the sink's monitor.
    bool StartRecorder()
    {
        recorder_.start(parecord_, {"--raw", "--format=s16le", "--rate=44100", "--channels=2",
                                    "--latency-msec=20", "-d", "zvnull.monitor"});
        return recorder_.waitForStarted(5000);
    }
    QByteArray StopRecorder()
    {
        recorder_.terminate();
        recorder_.waitForFinished(5000);
        return recorder_.readAllStandardOutput();
    }

    int device_ = -1;

private:
    QString parecord_;
    std::unique_ptr<wavetest::SecondSoundServer> own_;
    std::unique_ptr<wavetest::ServerEnvironment> environment_;
    QProcess recorder_;
};

TEST_F(OutputOnAlsa, LoopedSineHasNoGapOrClickAndPlaysAtItsLevel)
{
    SelectOutputDevice(device_);
    SetRates(44100, 44100);
    SetBits(16, 16);
    JoinOutputToAudioLayer();

    ASSERT_TRUE(StartRecorder());
    DelayMs(500);

    constexpr double kLevelDb = -6.0;
    TGeneratorParams p;
    p.LevelL = p.LevelR = static_cast<int32_t>(kLevelDb);
    ASSERT_EQ(StartOutput(p, 997.0f), 0);
    EXPECT_TRUE(IsOutputPlaying());
    // The loop's own frequency: its whole periods in its frames.
    const int32_t frames = LoopBufferLength(44100, 2, 997.0f) / 4;
    const double periods = std::nearbyint(frames * 997.0 / 44100);
    const double frequency = periods * 44100 / frames;
    DelayMs(10000);
    StopOutput();
    EXPECT_FALSE(IsOutputPlaying());
    DelayMs(300);
    const QByteArray raw = StopRecorder();

    const RecordedTone tone = LeftChannelOf(raw);
    const std::vector<double>& left = tone.left;
    ASSERT_GT(tone.last - tone.first, std::size_t{9 * 44100}) << "less than 9 s of the tone were recorded";
    // A margin for the start and the stop of the stream; everything between is checked.
    const std::size_t first = tone.first + 4410, last = tone.last - 4410;

    constexpr std::size_t kWindow = 8192;
    int windows = 0;
    for (std::size_t start = first; start + kWindow <= last; start += kWindow, ++windows) {
        const wavetest::SineFit fit = wavetest::FitSine(Slice(left, start, kWindow), frequency, 44100);
        const double thdn = 20 * std::log10(fit.residualRms / (fit.amplitude / std::numbers::sqrt2));
        ASSERT_LT(thdn, -85.0) << "at " << double(start - first) / 44100 << " s";
        // About 16 LSB: a repeated, lost or broken frame leaves far more.
        ASSERT_LT(fit.maxResidual, 0.0005) << "a click at " << double(start - first) / 44100 << " s";
        ASSERT_NEAR(20 * std::log10(fit.amplitude * 32768.0 / 32767.0), kLevelDb, 0.1);
    }
    EXPECT_GT(windows, 40);
}

// A user wave file played by the sound player on the ALSA default device loops without a gap:
// a 24-bit file of 400 whole periods of 1 kHz (17640 frames), recorded by parecord for four seconds, carries the
// sine at the file's level in every window, across the file's seams.
TEST_F(OutputOnAlsa, AUserFileLoopsOnTheAlsaDeviceAtItsLevelWithoutAGap)
{

    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("loop.wav")).toStdString();
    const double amplitude = 0.25;  // -12.04 dB
    ASSERT_TRUE(WriteSineWave(file, SF_FORMAT_PCM_24, 2, 44100, 1000.0, amplitude, amplitude, 17640));
    SetSoundPlayerOutput([device = device_] {
        SoundPlayerOutput o;
        o.device = static_cast<uint32_t>(device);
        o.format.nSamplesPerSec = 44100;
        o.format.wBitsPerSample = 16;
        o.format.nBlockAlign = 4;
        o.format.nAvgBytesPerSec = 176400;
        return o;
    });

    ASSERT_TRUE(StartRecorder());
    DelayMs(500);
    ASSERT_TRUE(PlaySound(file.c_str(), SND_FILENAME | SND_ASYNC | SND_LOOP)) << SoundPlayerError();
    DelayMs(4000);
    StopSound();
    SetSoundPlayerOutput(nullptr);
    DelayMs(300);
    const QByteArray raw = StopRecorder();

    const RecordedTone tone = LeftChannelOf(raw);
    const std::vector<double>& left = tone.left;
    ASSERT_GT(tone.last - tone.first, std::size_t{3 * 44100}) << "less than 3 s of the file were recorded";
    const std::size_t first = tone.first + 4410, last = tone.last - 4410;
    constexpr std::size_t kWindow = 8192;
    int windows = 0;
    for (std::size_t start = first; start + kWindow <= last; start += kWindow, ++windows) {
        const wavetest::SineFit fit = wavetest::FitSine(Slice(left, start, kWindow), 1000.0, 44100);
        // A gap or a repeated stretch at the file's seam leaves a residual of the sine's own size.
        ASSERT_LT(20 * std::log10(fit.residualRms / (fit.amplitude / std::numbers::sqrt2)), -70.0)
            << "at " << double(start - first) / 44100 << " s";
        ASSERT_NEAR(20 * std::log10(fit.amplitude), 20 * std::log10(amplitude), 0.1);
    }
    EXPECT_GT(windows, 12);
}

}  // namespace
