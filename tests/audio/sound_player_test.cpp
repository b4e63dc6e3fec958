// The sound player on the virtual card: every WAV flavour arrives on the card's input with the
// file's signal, a rate the card refuses is converted, bad files are refused without playing,
// and stopping frees the device at once.
#include "audio_fixture.h"
#include "wave_file_fixtures.h"

#include "platform/sound_player.h"

#include <QDir>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SoundPlayerTest : public AudioLayerTest {
protected:
    void SetUp() override
    {
        AudioLayerTest::SetUp();
        SetSoundPlayerOutput([] {
            SoundPlayerOutput o;
            o.device = static_cast<uint32_t>(OutputDevice());
            o.format = OutputRecord(OutputDevice()).wfx;
            return o;
        });
    }
    void TearDown() override
    {
        StopSound();
        SetSoundPlayerOutput(nullptr);
        AudioLayerTest::TearDown();
    }
    std::vector<std::pair<std::string, std::string>> CardSettings() override { return {{"RefuseRates", "22050"}}; }

    std::string Path(const char* name) const { return QDir(dir_.path()).filePath(QString::fromLatin1(name)).toStdString(); }

    // Power of the pairs' element at frequency as a share of all its power (a direct DFT).
    static double ShareAt(const std::vector<float>& samples, int element, double frequency, double rate)
    {
        double re = 0, im = 0, total = 0;
        std::size_t n = 0;
        for (std::size_t i = static_cast<std::size_t>(element); i < samples.size(); i += 2, ++n) {
            const double a = 2 * M_PI * frequency * static_cast<double>(n) / rate;
            re += samples[i] * std::cos(a);
            im += samples[i] * std::sin(a);
            total += double(samples[i]) * samples[i];
        }
        return total > 0 ? 2 * (re * re + im * im) / static_cast<double>(n) / total : 0.0;
    }

    bool PlayUntilQueued(const std::string& path)
    {
        if (!PlaySound(path.c_str(), SND_FILENAME | SND_LOOP | SND_ASYNC))
            return false;
        return WaitFor([] { return SoundQueued(); });
    }
};

struct Flavour {
    const char* name;
    int subtype;
    int channels;
    int rate;
};

// The card's left input is its output as it is; the layer puts the device's left channel second.
constexpr int LeftElement = 1;

TEST_F(SoundPlayerTest, EveryWavFlavourArrivesOnTheCardWithTheFilesSine)
{
    const Flavour flavours[] = {
        {"u8 mono", SF_FORMAT_PCM_U8, 1, 44100},     {"16 stereo", SF_FORMAT_PCM_16, 2, 44100},
        {"24 mono", SF_FORMAT_PCM_24, 1, 44100},     {"32 stereo", SF_FORMAT_PCM_32, 2, 44100},
        {"float stereo", SF_FORMAT_FLOAT, 2, 44100}, {"double mono", SF_FORMAT_DOUBLE, 1, 44100},
        {"16 stereo at 48000", SF_FORMAT_PCM_16, 2, 48000},
        // The card refuses 22050 Hz: the player converts to the device's 44100 Hz.
        {"16 stereo at 22050, converted", SF_FORMAT_PCM_16, 2, 22050},
    };
    for (const Flavour& f : flavours) {
        SCOPED_TRACE(f.name);
        const std::string path = Path("sine.wav");
        // 1000 Hz in whole periods: 0.5 s of the file's rate.
        ASSERT_TRUE(WriteSineWave(path, f.subtype, f.channels, f.rate, 1000.0, 0.5, 0.25, f.rate / 2));
        ASSERT_TRUE(PlayUntilQueued(path)) << SoundPlayerError();
        // The capture runs at the device's input rate; a file at another rate that the card took
        // as it is plays at its own rate, so the input rate follows it here.
        const int32_t rate = f.rate == 22050 ? 44100 : f.rate;
        SetRates(rate, rate);
        const Block b = Capture(8192);
        ASSERT_TRUE(b.fetched);
        EXPECT_NEAR(20 * std::log10(Rms(b.samples, LeftElement) * std::sqrt(2.0)), 20 * std::log10(0.5), 0.1);
        EXPECT_GT(ShareAt(b.samples, LeftElement, 1000.0, rate), 0.999);
        StopSound();
        SetRates(44100, 44100);
    }
}

TEST_F(SoundPlayerTest, StereoFileKeepsItsChannelsApart)
{
    // Sine on the left, silence on the right: the right input (through the card's model) stays
    // silent, so the channels are not mixed or swapped on the way.
    const std::string path = Path("left.wav");
    ASSERT_TRUE(WriteSineWave(path, SF_FORMAT_PCM_16, 2, 44100, 1000.0, 0.5, 0.0, 22050));
    ASSERT_TRUE(PlayUntilQueued(path));
    const Block b = Capture(8192);
    EXPECT_GT(Rms(b.samples, LeftElement), 0.3);
    EXPECT_LT(Rms(b.samples, 1 - LeftElement), 1e-3);
}

TEST_F(SoundPlayerTest, BadFilesAreRefusedAndLeaveTheDeviceFree)
{
    const std::string good = Path("good.wav");
    ASSERT_TRUE(WriteSineWave(good, SF_FORMAT_PCM_16, 2, 44100, 1000.0, 0.5, 0.5, 22050));
    const std::string bytes = ReadBytes(good);
    ASSERT_GT(bytes.size(), 100u);
    const std::string headerOnly = Path("header.wav");
    ASSERT_TRUE(WriteSineWave(headerOnly, SF_FORMAT_PCM_16, 2, 44100, 1000.0, 0.5, 0.5, 0));
    std::string damaged = bytes;
    for (std::size_t i = 12; i < 40; ++i)
        damaged[i] = static_cast<char>(0xA5);
    const struct {
        const char* name;
        std::string content;  // written to the file unless empty and kept
        bool write;
    } cases[] = {
        {"empty file", "", true},
        {"not audio", "Frequency  Gain\n1000 0\n", true},
        {"damaged header", damaged, true},
        {"cut inside the header", bytes.substr(0, 30), true},
        {"cut before the first frame", bytes.substr(0, 44), true},
        {"no such file", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("bad.wav");
        QFile::remove(QString::fromStdString(path));
        if (c.write)
            WriteBytes(path, c.content);
        EXPECT_FALSE(PlaySound(path.c_str(), SND_FILENAME | SND_LOOP | SND_ASYNC));
        EXPECT_FALSE(SoundPlaying());
        EXPECT_FALSE(SoundPlayerError().empty());
    }
    EXPECT_FALSE(PlaySound(headerOnly.c_str(), SND_FILENAME | SND_LOOP | SND_ASYNC));
    // The device is free: a good file plays after them.
    EXPECT_TRUE(PlayUntilQueued(good)) << SoundPlayerError();
}

// A FIFO would block the open until a writer comes (and the interface with it), a device's reads
// never end: only regular files are opened, and each fault is the file's, not the device's.
TEST_F(SoundPlayerTest, OnlyRegularFilesOfPlayableRatesAreOpened)
{
    const std::string fifo = Path("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string slow = Path("slow.wav"), fast = Path("fast.wav");
    ASSERT_TRUE(WriteSineWave(slow, SF_FORMAT_PCM_16, 1, 999, 9.99, 0.5, 0.5, 999));
    ASSERT_TRUE(WriteSineWave(fast, SF_FORMAT_PCM_16, 1, 768001, 1000.0, 0.5, 0.5, 7680));
    const struct {
        const char* name;
        std::string path;
        SoundFileFault fault;
    } cases[] = {
        {"a FIFO", fifo, SoundFileFault::NotRegularFile},
        {"a folder", dir_.path().toStdString(), SoundFileFault::NotRegularFile},
        {"a device", "/dev/zero", SoundFileFault::NotRegularFile},
        {"no such file", Path("missing.wav"), SoundFileFault::Unreadable},
        {"999 Hz", slow, SoundFileFault::RateOutOfRange},
        {"768001 Hz", fast, SoundFileFault::RateOutOfRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked on its own thread, so that a blocking open fails the test instead of hanging it.
        auto refused = std::async(std::launch::async, [&c] { return PlaySound(c.path.c_str(), SND_FILENAME | SND_LOOP | SND_ASYNC); });
        const bool answered = refused.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!answered) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the open return
            refused.wait();
            if (writer >= 0)
                ::close(writer);
        }
        ASSERT_TRUE(answered) << "PlaySound blocked";
        EXPECT_FALSE(refused.get());
        EXPECT_FALSE(SoundPlaying());
        EXPECT_EQ(SoundPlayerFileCheck().fault, c.fault) << SoundPlayerError();
        EXPECT_EQ(CheckSoundFile(c.path.c_str()).fault, c.fault);
    }
    // The edges of the range play (converted to the device's rate).
    for (const int rate : {1000, 768000}) {
        SCOPED_TRACE(rate);
        const std::string edge = Path("edge.wav");
        ASSERT_TRUE(WriteSineWave(edge, SF_FORMAT_PCM_16, 1, rate, rate / 100.0, 0.5, 0.5, rate / 10));
        EXPECT_EQ(CheckSoundFile(edge.c_str()).fault, SoundFileFault::None);
        EXPECT_TRUE(PlayUntilQueued(edge)) << SoundPlayerError();
        EXPECT_EQ(SoundPlayerFileCheck().fault, SoundFileFault::None);
        StopSound();
    }
}

TEST_F(SoundPlayerTest, TruncatedDataPlaysWhatIsThere)
{
    const std::string good = Path("good.wav");
    ASSERT_TRUE(WriteSineWave(good, SF_FORMAT_PCM_16, 2, 44100, 1000.0, 0.5, 0.5, 22050));
    const std::string path = Path("cut.wav");
    WriteBytes(path, ReadBytes(good).substr(0, 44 + 4 * 4410));
    ASSERT_TRUE(PlayUntilQueued(path)) << SoundPlayerError();
    const Block b = Capture(4096);
    EXPECT_GT(Rms(b.samples, LeftElement), 0.3);
}

TEST_F(SoundPlayerTest, StopSilencesAndFreesTheDevice)
{
    const std::string path = Path("sine.wav");
    ASSERT_TRUE(WriteSineWave(path, SF_FORMAT_PCM_16, 2, 44100, 1000.0, 0.5, 0.5, 22050));
    ASSERT_TRUE(PlayUntilQueued(path));
    StopSound();
    EXPECT_FALSE(SoundPlaying());
    const Block b = Capture(4096);
    EXPECT_LT(Rms(b.samples, LeftElement), 1e-4);

    // Stopped while the file is still being read: nothing plays later, the device is free.
    const std::string longFile = Path("long.wav");
    ASSERT_TRUE(WriteSineWave(longFile, SF_FORMAT_FLOAT, 2, 44100, 1000.0, 0.5, 0.5, 44100 * 60));
    ASSERT_TRUE(PlaySound(longFile.c_str(), SND_FILENAME | SND_LOOP | SND_ASYNC));
    StopSound();
    QCoreApplication::processEvents();
    EXPECT_FALSE(SoundQueued());
    HWAVEOUT h = nullptr;
    const WaveFormat f = OutputRecord(OutputDevice()).wfx;
    EXPECT_EQ(waveOutOpen(&h, VirtualCardOutputId(), &f, nullptr, 0, CALLBACK_NULL), 0u);
    if (h)
        waveOutClose(h);
}

TEST_F(SoundPlayerTest, FlagsThePlayerDoesNotCarryAreRefused)
{
    const std::string path = Path("sine.wav");
    ASSERT_TRUE(WriteSineWave(path, SF_FORMAT_PCM_16, 2, 44100, 1000.0, 0.5, 0.5, 22050));
    EXPECT_FALSE(PlaySound(path.c_str(), SND_LOOP | SND_ASYNC));      // not named as a file
    EXPECT_FALSE(PlaySound(path.c_str(), SND_FILENAME | SND_LOOP));   // a loop that never returns
    EXPECT_TRUE(PlaySound(nullptr, 0));
    // Once, synchronously: queued when the call returns.
    EXPECT_TRUE(PlaySound(path.c_str(), SND_FILENAME));
    EXPECT_TRUE(SoundQueued());
}

}  // namespace
