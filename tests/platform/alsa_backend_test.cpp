// The ALSA backend against a real sound server: a private PulseAudio daemon with a null sink
// (scripts/pulse-rig). A sine looped on the `pulse` PCM is captured from the sink's monitor.
// Every test here skips when PULSE_SERVER is not set.
#include "platform/alsa_backend.h"
#include "platform/messages.h"
#include "platform/wave_driver.h"
#include "second_sound_server.h"
#include "wave_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace wavetest;

namespace {

// ctest runs test programs side by side: each process plays into a null sink of its own, so
// their signals never mix. PULSE_SINK / PULSE_SOURCE make it the default of every stream this
// process opens (the `pulse` and the `default` PCM alike); it is unloaded at exit.
class PrivateSink {
public:
    PrivateSink()
    {
        name_ = "zvtest_" + std::to_string(QCoreApplication::applicationPid());
        // The server refuses connections for a moment when many clients connect at once.
        for (int attempt = 0; attempt < 20 && module_.empty(); ++attempt) {
            QProcess p;
            p.start("pactl", {"load-module", "module-null-sink", QString::fromStdString("sink_name=" + name_),
                              "norewinds=1"});
            if (p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                module_ = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().toStdString();
            else
                DelayMs(50);
        }
        if (!module_.empty()) {
            qputenv("PULSE_SINK", QByteArray::fromStdString(name_));
            qputenv("PULSE_SOURCE", QByteArray::fromStdString(name_ + ".monitor"));
        }
    }
    bool Ready() const { return !module_.empty(); }
    ~PrivateSink()
    {
        if (!module_.empty())
            std::system(("pactl unload-module " + module_ + " >/dev/null 2>&1").c_str());
    }

private:
    std::string name_;
    std::string module_;
};

bool RigRunning()
{
    const char* s = std::getenv("PULSE_SERVER");
    if (!s || !*s)
        return false;
    return true;
}

bool PrivateSinkReady()
{
    static PrivateSink sink;
    return sink.Ready();
}

#define REQUIRE_RIG()                                                                  \
    do {                                                                               \
        if (!RigRunning())                                                             \
            GTEST_SKIP() << "PULSE_SERVER is not set: start scripts/pulse-rig first"; \
        ASSERT_TRUE(PrivateSinkReady()) << "no null sink of this test's own (pactl)";  \
    } while (0)

// Drives the ALSA devices directly (outside the joined list) through the wave interface's
// call order by putting them into a one-device list of their own.
struct PulsePair {
    std::unique_ptr<WaveInDevice> in = MakeAlsaInput("pulse", "pulse");
    std::unique_ptr<WaveOutDevice> out = MakeAlsaOutput("pulse", "pulse");
};

// The driver's log lines, for the message of a failed open.
std::string DriverLog()
{
    std::string text;
    for (const std::string& line : TakeWaveDriverLog())
        text += line + "\n";
    return text;
}

double Db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// Runs one block on the device in (by default a fresh one: frames from its start on); returns the
// filled buffer through data.
struct DirectBlock {
    MMRESULT code = 0;
    bool completed = false;
    uint32_t bytes = 0;
};

DirectBlock CaptureDirect(WaveInDevice& dev, const WaveFormat& f, uint32_t frames, std::vector<char>& data,
                          BlockStart how = BlockStart::Fresh)
{
    DirectBlock res;
    if ((res.code = dev.Query(f)) != 0)
        return res;
    std::unique_ptr<CaptureStream> s;
    if ((res.code = dev.Open(f, s)) != 0)
        return res;
    data.assign(size_t(frames) * f.nBlockAlign, 0);
    std::atomic<bool> done{false};
    std::atomic<uint32_t> bytes{0};
    std::atomic<MMRESULT> err{0};
    res.code = s->Start(data.data(), static_cast<uint32_t>(data.size()), how, [&](uint32_t b, MMRESULT e) {
        bytes = b;
        err = e;
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (res.code == 0 && !done && t.elapsed() < 20000)
        DelayMs(5);
    s->Stop();
    s->Close();
    res.completed = done;
    res.bytes = bytes;
    if (res.code == 0)
        res.code = err;
    data.resize(res.bytes);
    return res;
}

class LoopOnPulse {
public:
    MMRESULT Start(WaveOutDevice& dev, const WaveFormat& f, const std::vector<char>& loop)
    {
        if (MMRESULT r = dev.Query(f))
            return r;
        if (MMRESULT r = dev.Open(f, &volume_, stream_))
            return r;
        return stream_->Play(loop.data(), static_cast<uint32_t>(loop.size()), 0x7FFFFFFF);
    }
    ~LoopOnPulse()
    {
        if (stream_) {
            stream_->Reset();
            stream_->Close();
        }
    }

private:
    std::atomic<uint32_t> volume_{0xFFFFFFFFu};
    std::unique_ptr<PlaybackStream> stream_;
};

struct SineCase {
    uint32_t rate;
    uint16_t captureBits;
};

class AlsaSineThroughServer : public ::testing::TestWithParam<SineCase> {};

// The loop holds a whole number of periods, as the generator's loop does.
std::vector<char> ThousandHertzLoop(const WaveFormat& f, double amplitude)
{
    const size_t frames = f.nSamplesPerSec == 44100 ? 1323 * 4 : 4800;
    return SineLoop(f, 1000.0, amplitude, frames);
}

TEST_P(AlsaSineThroughServer, ArrivesAtFrequencyAndLevelWithoutGlitch)
{
    REQUIRE_RIG();
    const SineCase c = GetParam();
    PulsePair pcm;
    const WaveFormat play = Format(c.rate, 16);
    const double amplitude = 0.5;  // -6.02 dBFS
    LoopOnPulse loop;
    ASSERT_EQ(loop.Start(*pcm.out, play, ThousandHertzLoop(play, amplitude)), 0u) << DriverLog();
    DelayMs(400);  // the server's latency: the monitor carries the loop from then on

    const WaveFormat rec = Format(c.rate, c.captureBits);
    std::vector<char> data;
    const uint32_t frames = 16384;
    DirectBlock b = CaptureDirect(*pcm.in, rec, frames, data);
    ASSERT_EQ(b.code, 0u);
    ASSERT_TRUE(b.completed);
    ASSERT_EQ(b.bytes, frames * rec.nBlockAlign);

    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<double> x = Channel(data, rec, ch, frames);
        const SineFit fit = FitSine(x, 1000.0, c.rate);
        const double played = amplitude * 32767.0 / 32768.0;
        EXPECT_NEAR(Db(fit.amplitude / played), 0.0, 0.1) << "channel " << ch;
        EXPECT_NEAR(ZeroCrossingFrequency(x, c.rate), 1000.0, 0.1) << "channel " << ch;
        // A dropped or repeated stretch leaves a residual of the sine's own size at the seam.
        EXPECT_LT(fit.maxResidual, 0.01) << "channel " << ch;
        EXPECT_LT(Db(fit.residualRms / (fit.amplitude / std::sqrt(2.0))), -60.0) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndDepths, AlsaSineThroughServer,
                         ::testing::Values(SineCase{44100, 16}, SineCase{44100, 32}, SineCase{48000, 16},
                                           SineCase{48000, 32}),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) + "Hz_"
                                 + (info.param.captureBits == 32 ? std::string("24bit") : std::string("16bit"));
                         });

// Left and right carry different tones, so a swap (or a channel copied onto the other) on the
// real path shows; a mono capture gets the server's mix of both.
TEST(AlsaBackend, LeftAndRightArriveApartAndMonoCarriesTheirMix)
{
    REQUIRE_RIG();
    PulsePair pcm;
    const uint32_t rate = 48000;
    const WaveFormat play = Format(rate, 16);
    const double aLeft = 0.5, aRight = 0.25;
    const double fLeft = 1000.0, fRight = 1500.0;  // whole periods in the 4800-frame loop
    std::vector<char> loopData(4800 * play.nBlockAlign);
    for (size_t k = 0; k < 4800; ++k) {
        PutSample(loopData, play, k, 0, aLeft * std::sin(2.0 * std::numbers::pi * fLeft * k / rate));
        PutSample(loopData, play, k, 1, aRight * std::sin(2.0 * std::numbers::pi * fRight * k / rate));
    }
    LoopOnPulse loop;
    ASSERT_EQ(loop.Start(*pcm.out, play, loopData), 0u) << DriverLog();
    DelayMs(400);

    const uint32_t frames = 9600;  // whole periods of both tones: their fits do not leak
    const double scale = 32767.0 / 32768.0;
    struct Expect {
        int channel;
        double frequency, amplitude;
    };
    const struct {
        uint16_t channels;
        std::vector<Expect> tones;
    } cases[] = {
        {2, {{0, fLeft, aLeft}, {0, fRight, 0.0}, {1, fRight, aRight}, {1, fLeft, 0.0}}},
        {1, {{0, fLeft, aLeft / 2}, {0, fRight, aRight / 2}}},
    };
    for (const auto& c : cases) {
        const WaveFormat rec = Format(rate, 16, c.channels);
        std::vector<char> data;
        const DirectBlock b = CaptureDirect(*pcm.in, rec, frames, data);
        ASSERT_EQ(b.code, 0u) << c.channels << DriverLog();
        ASSERT_EQ(b.bytes, frames * rec.nBlockAlign) << c.channels;
        for (const Expect& e : c.tones) {
            const SineFit fit = FitSine(Channel(data, rec, e.channel, frames), e.frequency, rate);
            if (e.amplitude == 0.0)
                EXPECT_LT(fit.amplitude, 0.001) << c.channels << " channels, ch " << e.channel << " " << e.frequency;
            else
                EXPECT_NEAR(Db(fit.amplitude / (e.amplitude * scale)), 0.0, 0.2)
                    << c.channels << " channels, ch " << e.channel << " " << e.frequency;
        }
    }
}

TEST(AlsaBackend, BackToBackBlocksReuseTheWarmStream)
{
    REQUIRE_RIG();
    PulsePair pcm;
    const WaveFormat f = Format(44100, 16);
    LoopOnPulse loop;
    ASSERT_EQ(loop.Start(*pcm.out, f, ThousandHertzLoop(f, 0.25)), 0u) << DriverLog();
    DelayMs(300);
    std::vector<char> data;
    ASSERT_EQ(CaptureDirect(*pcm.in, f, 4410, data).code, 0u) << DriverLog();  // opens the stream

    const uint32_t opensBefore = AlsaCaptureOpenCount();
    const uint32_t frames = 18432;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 10; ++i) {
        DirectBlock b = CaptureDirect(*pcm.in, f, frames, data);
        ASSERT_EQ(b.code, 0u);
        ASSERT_EQ(b.bytes, frames * f.nBlockAlign);
        // Each block is a clean stretch of the sine, never spliced from before its start.
        const SineFit fit = FitSine(Channel(data, f, 0, frames), 1000.0, 44100);
        EXPECT_LT(fit.maxResidual, 0.01) << "block " << i;
    }
    const double ratio = t.elapsed() / (10.0 * frames / 44100.0 * 1000.0);
    std::printf("[ ratio    ] ten blocks of %u frames at 44100 Hz: %.3f x their duration\n", frames, ratio);
    EXPECT_EQ(AlsaCaptureOpenCount(), opensBefore) << "a warm stream was opened again";
}

TEST(AlsaBackend, AnotherFormatClosesTheWarmStreamAndOpensAfresh)
{
    REQUIRE_RIG();
    PulsePair pcm;
    std::vector<char> data;
    ASSERT_EQ(CaptureDirect(*pcm.in, Format(44100, 16), 2048, data).code, 0u) << DriverLog();
    const uint32_t opens = AlsaCaptureOpenCount();
    ASSERT_EQ(CaptureDirect(*pcm.in, Format(48000, 16), 2048, data).code, 0u) << DriverLog();
    EXPECT_EQ(AlsaCaptureOpenCount(), opens + 1);
    ASSERT_EQ(CaptureDirect(*pcm.in, Format(48000, 32), 2048, data).code, 0u) << DriverLog();
    EXPECT_EQ(AlsaCaptureOpenCount(), opens + 2);
    CloseWarmAlsaCaptures();
}

// What the sound system's stop does, so that "Reset Soundsystem" opens the input anew.
// A quick capture (short reads, for a sweep's steps) is a stream of its own kind: blocks of one
// kind reuse their warm stream, a block of the other kind opens the device afresh, and both carry
// the tone that plays.
TEST(AlsaBackend, QuickCaptureIsAStreamOfItsOwn)
{
    REQUIRE_RIG();
    PulsePair pcm;
    const WaveFormat f = Format(48000, 16);
    LoopOnPulse loop;
    ASSERT_EQ(loop.Start(*pcm.out, f, SineLoop(f, 1000.0, 0.5, 4800)), 0u) << DriverLog();
    std::vector<char> data;
    ASSERT_EQ(CaptureDirect(*pcm.in, f, 4800, data).code, 0u) << DriverLog();
    const uint32_t opens = AlsaCaptureOpenCount();
    struct Step {
        bool quick;
        uint32_t opensAfter;
    } steps[] = {{true, 1}, {true, 1}, {false, 2}, {false, 2}};
    for (const Step& step : steps) {
        SetQuickCapture(step.quick);
        const DirectBlock b = CaptureDirect(*pcm.in, f, 4800, data);
        SetQuickCapture(false);
        ASSERT_EQ(b.code, 0u) << DriverLog();
        EXPECT_EQ(AlsaCaptureOpenCount(), opens + step.opensAfter) << (step.quick ? "quick" : "normal");
        EXPECT_NEAR(FitSine(Channel(data, f, 0, 4800), 1000.0, 48000).amplitude, 0.5, 0.01);
    }
    CloseWarmAlsaCaptures();
}

TEST(AlsaBackend, ClosingIdleStreamsOpensTheNextBlockAfresh)
{
    REQUIRE_RIG();
    const WaveFormat f = Format(44100, 16);
    std::vector<char> data;
    BlockResult b = CaptureBlock(0, f, 2048, data);
    ASSERT_EQ(b.code, 0u) << b.failedCall << "\n" << DriverLog();
    const uint32_t opens = AlsaCaptureOpenCount();
    ASSERT_EQ(CaptureBlock(0, f, 2048, data).code, 0u);
    EXPECT_EQ(AlsaCaptureOpenCount(), opens) << "the running stream was not taken";
    CloseIdleCaptureStreams();
    ASSERT_EQ(CaptureBlock(0, f, 2048, data).code, 0u) << DriverLog();
    EXPECT_EQ(AlsaCaptureOpenCount(), opens + 1);
    CloseWarmAlsaCaptures();
}

TEST(AlsaBackend, SilenceAfterResetOfTheLoop)
{
    REQUIRE_RIG();
    PulsePair pcm;
    const WaveFormat f = Format(48000, 16);
    {
        LoopOnPulse loop;
        ASSERT_EQ(loop.Start(*pcm.out, f, ThousandHertzLoop(f, 0.5)), 0u) << DriverLog();
        DelayMs(300);
    }
    DelayMs(400);
    std::vector<char> data;
    ASSERT_EQ(CaptureDirect(*pcm.in, f, 4800, data).code, 0u) << DriverLog();
    const SineFit fit = FitSine(Channel(data, f, 0, 4800), 1000.0, 48000);
    EXPECT_LT(Db(fit.amplitude), -80.0) << "the loop kept playing after reset";
}

TEST(AlsaBackend, CapabilitiesAndQueriesComeFromTheDevice)
{
    REQUIRE_RIG();
    PulsePair pcm;
    WaveInCaps in;
    ASSERT_EQ(pcm.in->Caps(in), 0u);
    EXPECT_STREQ(in.szPname, "pulse");
    // The server converts anything: every standard bit is set.
    EXPECT_EQ(in.dwFormats & (WAVE_FORMAT_4S16 | WAVE_FORMAT_48S16 | WAVE_FORMAT_1S08), 
              WAVE_FORMAT_4S16 | WAVE_FORMAT_48S16 | WAVE_FORMAT_1S08);
    EXPECT_EQ(in.wChannels, 2);
    WaveOutCaps out;
    ASSERT_EQ(pcm.out->Caps(out), 0u);
    EXPECT_NE(out.dwFormats & WAVE_FORMAT_4S16, 0u);
    EXPECT_EQ(pcm.in->Query(Format(44100, 32)), 0u);
    EXPECT_EQ(pcm.out->Query(Format(96000, 16)), 0u);
}

// The batch query reaches the server once and answers as the single queries do; an unknown PCM
// refuses every format with the open's code.
TEST(AlsaBackend, ABatchQueryAnswersAsSingleQueries)
{
    REQUIRE_RIG();
    PulsePair pcm;
    const std::vector<WaveFormat> formats{Format(44100, 16), Format(96000, 32), Format(8000, 8, 1), Format(48000, 16)};
    const std::vector<MMRESULT> in = pcm.in->QueryEach(formats);
    const std::vector<MMRESULT> out = pcm.out->QueryEach(formats);
    ASSERT_EQ(in.size(), formats.size());
    ASSERT_EQ(out.size(), formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(in[i], pcm.in->Query(formats[i])) << "format " << i;
        EXPECT_EQ(out[i], pcm.out->Query(formats[i])) << "format " << i;
    }
    auto none = MakeAlsaInput("zorvatone_no_such_pcm", "none");
    for (MMRESULT r : none->QueryEach(formats))
        EXPECT_EQ(r, MMSYSERR_NODRIVER);
}

// A stream started ahead is the one the next open in its format takes over: its start-up has
// passed meanwhile, and the block is the signal from its first frame on.
TEST(AlsaBackend, AStreamStartedAheadIsTakenOverByTheNextOpen)
{
    REQUIRE_RIG();
    PulsePair pcm;
    const WaveFormat f = Format(44100, 16);
    LoopOnPulse loop;
    ASSERT_EQ(loop.Start(*pcm.out, f, ThousandHertzLoop(f, 0.25)), 0u) << DriverLog();
    CloseWarmAlsaCaptures();
    const uint32_t opens = AlsaCaptureOpenCount();
    ASSERT_EQ(pcm.in->StartAhead(f), 0u) << DriverLog();
    EXPECT_EQ(AlsaCaptureOpenCount(), opens + 1);
    EXPECT_EQ(pcm.in->StartAhead(f), 0u);  // running in this format: nothing new
    EXPECT_EQ(AlsaCaptureOpenCount(), opens + 1);
    DelayMs(300);
    std::vector<char> data;
    ASSERT_EQ(CaptureDirect(*pcm.in, f, 8192, data).code, 0u) << DriverLog();
    EXPECT_EQ(AlsaCaptureOpenCount(), opens + 1) << "the stream started ahead was not taken over";
    ASSERT_EQ(data.size(), 8192u * f.nBlockAlign);
    const SineFit fit = FitSine(Channel(data, f, 0, 8192), 1000.0, 44100);
    EXPECT_NEAR(Db(fit.amplitude), Db(0.25), 0.1);
    EXPECT_LT(fit.maxResidual, 0.01);
    // Another format replaces the running stream.
    ASSERT_EQ(pcm.in->StartAhead(Format(48000, 16)), 0u) << DriverLog();
    EXPECT_EQ(AlsaCaptureOpenCount(), opens + 2);
    CloseWarmAlsaCaptures();
}

TEST(AlsaBackend, UnknownPcmIsReportedNotFatal)
{
    auto in = MakeAlsaInput("zorvatone_no_such_pcm", "none");
    auto out = MakeAlsaOutput("zorvatone_no_such_pcm", "none");
    WaveInCaps caps;
    EXPECT_EQ(in->Caps(caps), MMSYSERR_NODRIVER);
    EXPECT_STREQ(caps.szPname, "none");
    std::unique_ptr<CaptureStream> s;
    EXPECT_NE(in->Open(Format(44100, 16), s), 0u);
    EXPECT_EQ(s, nullptr);
    std::atomic<uint32_t> volume{0xFFFFFFFFu};
    std::unique_ptr<PlaybackStream> p;
    EXPECT_NE(out->Open(Format(44100, 16), &volume, p), 0u);
    EXPECT_NE(in->Query(Format(44100, 16)), 0u);
}

TEST(AlsaBackend, SurveyListsTheServerFirstAndTheVirtualCard)
{
    REQUIRE_RIG();
    // With the server running, the `default` PCM reaches it.
    ASSERT_GE(waveInGetNumDevs(), 2u);
    ASSERT_GE(waveOutGetNumDevs(), 2u);
    ASSERT_LE(waveInGetNumDevs(), MaxWaveDevices);
    WaveInCaps caps;
    ASSERT_EQ(waveInGetDevCaps(0, &caps, sizeof caps), 0u);
    EXPECT_STREQ(caps.szPname, "ALSA default In");
    EXPECT_NE(caps.dwFormats, 0u);
    WaveInCaps virt;
    ASSERT_EQ(waveInGetDevCaps(VirtualCardInputId(), &virt, sizeof virt), 0u);
    EXPECT_STREQ(virt.szPname, "Zorvatone virtual loopback In");
    EXPECT_NE(VirtualCardInputId(), 0u);
}

TEST(AlsaBackend, JoinedListCapturesFromTheServerThroughTheInterface)
{
    REQUIRE_RIG();
    ASSERT_NE(VirtualCardInputId(), 0u);
    const WaveFormat f = Format(44100, 16);
    LoopedOutput out;
    ASSERT_EQ(out.Start(0, f, ThousandHertzLoop(f, 0.5)), 0u);
    DelayMs(400);
    std::vector<char> data;
    BlockResult b = CaptureBlock(0, f, 8192, data);
    ASSERT_EQ(b.code, 0u) << b.failedCall;
    ASSERT_TRUE(b.completed);
    EXPECT_EQ(b.flags & (WHDR_DONE | WHDR_DEVICEERROR | WHDR_INQUEUE), WHDR_DONE);
    const SineFit fit = FitSine(Channel(data, f, 1, 8192), 1000.0, 44100);
    EXPECT_NEAR(Db(fit.amplitude / 0.5), 0.0, 0.1);
    EXPECT_EQ(out.Stop(), 0u);
}

// A play of a given count is done once the device has played it: a close right after would
// drop what the device still holds (a quarter second of buffer and the server's latency).
TEST(AlsaBackend, PlayOfAGivenCountIsDoneOnlyWhenPlayed)
{
    REQUIRE_RIG();
    PulsePair pcm;
    const WaveFormat f = Format(44100, 16);
    std::vector<char> warm;
    ASSERT_EQ(CaptureDirect(*pcm.in, f, 2048, warm).code, 0u) << DriverLog();  // no warm-up below

    // The block runs from before the play to well after it.
    const uint32_t frames = 66150;  // 1.5 s
    std::unique_ptr<CaptureStream> rec;
    ASSERT_EQ(pcm.in->Open(f, rec), 0u) << DriverLog();
    std::vector<char> data(size_t(frames) * f.nBlockAlign);
    std::atomic<bool> recorded{false};
    ASSERT_EQ(rec->Start(data.data(), static_cast<uint32_t>(data.size()), BlockStart::Fresh,
                         [&](uint32_t, MMRESULT) { recorded = true; }),
              0u);
    DelayMs(200);  // the block starts with the engine's next read

    const uint32_t toneFrames = 17640;  // 400 ms
    const std::vector<char> tone = SineLoop(f, 1000.0, 0.5, toneFrames);
    std::atomic<uint32_t> volume{0xFFFFFFFFu};
    std::unique_ptr<PlaybackStream> play;
    ASSERT_EQ(pcm.out->Open(f, &volume, play), 0u) << DriverLog();
    ASSERT_EQ(play->Play(tone.data(), static_cast<uint32_t>(tone.size()), 1), 0u);
    QElapsedTimer t;
    t.start();
    while (play->Busy() && t.elapsed() < 5000)
        DelayMs(2);
    EXPECT_FALSE(play->Busy()) << "the play never ended";
    EXPECT_EQ(play->Close(), 0u);  // drops whatever the device would still have played

    t.restart();
    while (!recorded && t.elapsed() < 5000)
        DelayMs(5);
    ASSERT_TRUE(recorded);
    rec->Stop();
    rec->Close();
    const std::vector<double> x = Channel(data, f, 0, frames);
    size_t first = x.size(), last = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        if (std::abs(x[k]) > 0.05) {
            first = std::min(first, k);
            last = k;
        }
    }
    ASSERT_LT(first, last) << "the tone never arrived";
    ASSERT_GT(first, 0u) << "the block began inside the tone";
    ASSERT_LT(last + 1, x.size()) << "the block ended inside the tone";
    const double heardMs = (last - first + 1) * 1000.0 / 44100.0;
    EXPECT_NEAR(heardMs, 400.0, 5.0) << "of the 400 ms tone";
}

// A server that goes away mid-block (as an unplugged card does) ends the block with an error
// and a log line, without a hang. A second private server is started for it, so the shared one
// keeps running.
TEST(AlsaBackend, ServerLostMidBlockEndsTheBlockWithAnError)
{
    REQUIRE_RIG();
    SecondSoundServer second;
    if (!second.Running())
        GTEST_SKIP() << "a second server could not be started";
    const QString server = second.Address();
    CloseWarmAlsaCaptures();  // the shared server's warm stream would be taken otherwise
    const QByteArray saved = qgetenv("PULSE_SERVER");
    const QByteArray savedSource = qgetenv("PULSE_SOURCE");
    qputenv("PULSE_SERVER", server.toLocal8Bit());
    qputenv("PULSE_SOURCE", "zvnull.monitor");
    auto in = MakeAlsaInput("pulse", "pulse");
    std::unique_ptr<CaptureStream> s;
    const WaveFormat f = Format(44100, 16);
    const MMRESULT opened = in->Open(f, s);
    qputenv("PULSE_SERVER", saved);
    qputenv("PULSE_SOURCE", savedSource);
    ASSERT_EQ(opened, 0u);
    TakeWaveDriverLog();
    std::vector<char> data(size_t(44100) * 20 * f.nBlockAlign);  // 20 s: it cannot end by itself
    std::atomic<bool> done{false};
    std::atomic<MMRESULT> err{0};
    ASSERT_EQ(s->Start(data.data(), static_cast<uint32_t>(data.size()), BlockStart::Fresh, [&](uint32_t, MMRESULT e) {
        err = e;
        done = true;
    }), 0u);
    DelayMs(300);
    second.Stop();
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 10000)
        DelayMs(10);
    EXPECT_TRUE(done) << "the block never ended";
    EXPECT_EQ(err.load(), MMSYSERR_NODRIVER);
    s->Stop();
    EXPECT_EQ(s->Close(), 0u);
    bool logged = false;
    for (const std::string& line : TakeWaveDriverLog())
        logged = logged || line.find("capture device lost") != std::string::npos;
    EXPECT_TRUE(logged);
    // The next open on the same PCM name starts afresh on the shared server.
    std::vector<char> block;
    EXPECT_EQ(CaptureDirect(*in, f, 1024, block).code, 0u);
    CloseWarmAlsaCaptures();
}

// ---- Blocks back to back ------------------------------------------------------------------------
// Blocks requested one after the other through the whole call order, as the capture cycle does
// (completion, unprepare, reset, close, then the next query, open, prepare, add and start), form
// one stream: each joins the last without a lost or repeated frame when started in time, a late
// one holds the newest frames, and one after the output changed holds only frames from its
// start on. The null sink's monitor carries a marked loop (a sine beside a ramp of places).

double BlockMs(uint32_t frames, uint32_t rate)
{
    return frames * 1000.0 / rate;
}

struct SeamCase {
    const char* name;
    uint32_t rate;
    uint16_t captureBits;
    double waitBlocks;  // the pause before each next block, in block lengths
    // Before each next block the inputs' signal is marked changed and the next block told to join
    // all the same (a measurement that starts its own output inside one recording).
    bool joinAcrossAChange = false;
    uint32_t frames = 4096 + 512;  // a spectrum block of 4096 points
    // The block the stream is opened for (SetCaptureBlockHint): 0.3 s or more opens a server's
    // stream with long periods, which then serves the shorter blocks too.
    uint32_t openedFor = 0;
};

class AlsaBlockSeams : public ::testing::TestWithParam<SeamCase> {};

TEST_P(AlsaBlockSeams, ConsecutiveBlocksJoinWithoutALostOrRepeatedFrame)
{
    REQUIRE_RIG();
    const SeamCase c = GetParam();
    const WaveFormat play = Format(c.rate, 16);
    const MarkedLoop loop = MakeMarkedLoop(play, 4000);
    LoopedOutput out;
    ASSERT_EQ(out.Start(0, play, loop.data), 0u) << DriverLog();
    DelayMs(400);  // the server's latency: the monitor carries the loop from then on

    const WaveFormat rec = Format(c.rate, c.captureBits);
    const uint32_t frames = c.frames;
    CloseWarmAlsaCaptures();
    SetCaptureBlockHint(c.openedFor);
    struct HintBack {
        ~HintBack() { SetCaptureBlockHint(0); }
    } hintBack;
    std::vector<std::vector<char>> blocks(3);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0)
            DelayMs(static_cast<int>(c.waitBlocks * BlockMs(frames, c.rate)));
        if (i > 0 && c.joinAcrossAChange) {
            MarkInputSignalChanged();
            waveInJoinNextBlock(0);
        }
        const BlockResult b = CaptureBlock(0, rec, frames, blocks[i]);
        ASSERT_EQ(b.code, 0u) << b.failedCall << "\n" << DriverLog();
        ASSERT_EQ(b.bytes, frames * rec.nBlockAlign) << "block " << i;
    }
    for (size_t i = 1; i < blocks.size(); ++i) {
        EXPECT_NEAR(SeamOffsetFrames(blocks[i - 1], blocks[i], rec, loop), 0.0, 0.5)
            << "frames lost (> 0) or repeated (< 0) before block " << i;
        EXPECT_LT(SeamResidual(blocks[i - 1], blocks[i], rec, loop.frequency), 0.01) << "at the seam before block " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, AlsaBlockSeams,
                         ::testing::Values(SeamCase{"BackToBack48k", 48000, 16, 0.0},
                                           SeamCase{"HalfABlockLater48k", 48000, 16, 0.5},
                                           SeamCase{"BackToBack48k24bit", 48000, 32, 0.0},
                                           SeamCase{"BackToBack44k", 44100, 16, 0.0},
                                           SeamCase{"JoinedAcrossAChange48k", 48000, 16, 0.0, true},
                                           SeamCase{"LongBlocks48k", 48000, 16, 0.0, false, 16384 + 2048, 16384 + 2048},
                                           SeamCase{"LongBlocksHalfABlockLater44k", 44100, 16, 0.5, false, 16384 + 2048,
                                                    16384 + 2048},
                                           SeamCase{"ShortBlocksOnALongStream48k", 48000, 16, 0.0, false, 2048 + 256,
                                                    16384 + 2048}),
                         [](const auto& info) { return std::string(info.param.name); });

// Started four block lengths after the last block ended, each block ends where the played loop
// is at its start: from one block to the next the loop's place moves on as far as the clock
// (give or take a busy machine's scheduling). Were late blocks joined all the same, each would
// fall another 400 ms behind.
TEST(AlsaBlocksLate, ALateBlockHoldsTheNewestFramesSoTheDelayNeverGrows)
{
    REQUIRE_RIG();
    const WaveFormat f = Format(48000, 16);
    const MarkedLoop loop = MakeMarkedLoop(f, 4000);  // 3.9 s: more than two blocks apart
    LoopedOutput out;
    ASSERT_EQ(out.Start(0, f, loop.data), 0u) << DriverLog();
    DelayMs(400);

    const uint32_t frames = 4608;  // 96 ms
    const int waitMs = 400;
    const size_t window = 256;
    QElapsedTimer clock;
    clock.start();
    std::vector<double> startedMs, endPlace;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            DelayMs(waitMs);
        std::vector<char> data;
        const double started = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const BlockResult b = CaptureBlock(0, f, frames, data);
        ASSERT_EQ(b.code, 0u) << b.failedCall << "\n" << DriverLog();
        ASSERT_EQ(b.bytes, frames * f.nBlockAlign);
        // The block is one stretch of the loop: its ring part and its live part meet seamlessly.
        const double head = LoopPlaceOfFrameZero(data, f, f, loop.frames, 0, window);
        const double tail = LoopPlaceOfFrameZero(data, f, f, loop.frames, frames - window, window);
        EXPECT_NEAR(LoopDifference(tail, head, loop.frames), 0.0, 0.5) << "inside block " << i;
        EXPECT_LT(FitSine(Channel(data, f, 0, frames), loop.frequency, 48000).maxResidual, 0.01) << "block " << i;
        startedMs.push_back(started);
        endPlace.push_back(tail + frames);
    }
    // The first block is the stream's fresh one (frames from its start on); the late ones follow.
    for (size_t i = 2; i < startedMs.size(); ++i) {
        double moved = LoopDifference(endPlace[i], endPlace[i - 1], loop.frames);
        if (moved < 0)
            moved += loop.frames;
        EXPECT_NEAR(BlockMs(static_cast<uint32_t>(std::lround(moved)), 48000), startedMs[i] - startedMs[i - 1], 100.0)
            << "block " << i << ": the loop moved on by that much while the clock moved by the other";
    }
}

// A sweep retunes the output, waits for the device under test to settle and then captures: its
// block must not reach back to frames the stream kept from before the change, even when the wait
// is shorter than the block.
TEST(AlsaBlocksAfterAChange, ABlockAfterTheOutputChangedHoldsOnlyTheNewSignal)
{
    REQUIRE_RIG();
    const uint32_t rate = 48000;
    const WaveFormat f = Format(rate, 16);
    LoopedOutput out;
    ASSERT_EQ(out.Start(0, f, SineLoop(f, 1000.0, 0.5, 4800)), 0u) << DriverLog();
    DelayMs(400);
    const uint32_t frames = 96 * 341;  // 682 ms: whole periods of both tones
    std::vector<char> before, after;
    BlockResult b = CaptureBlock(0, f, frames, before);
    ASSERT_EQ(b.code, 0u) << b.failedCall << "\n" << DriverLog();
    ASSERT_NEAR(FitSine(Channel(before, f, 0, frames), 1000.0, rate).amplitude, 0.5, 0.01);

    ASSERT_EQ(out.Stop(), 0u);
    ASSERT_EQ(out.Start(0, f, SineLoop(f, 1500.0, 0.5, 4800)), 0u) << DriverLog();
    DelayMs(500);  // longer than the server's latency, shorter than the block
    b = CaptureBlock(0, f, frames, after);
    ASSERT_EQ(b.code, 0u) << b.failedCall << "\n" << DriverLog();
    ASSERT_EQ(b.bytes, frames * f.nBlockAlign);
    // The new tone from the first frame to the last: neither the old tone nor the silence of the
    // switch-over in it.
    const SineFit fit = FitSine(Channel(after, f, 0, frames), 1500.0, rate);
    EXPECT_NEAR(fit.amplitude, 0.5, 0.01);
    EXPECT_LT(fit.maxResidual, 0.01) << "the block reaches back to before the change";
}

// A loop queued on a paused device sounds from the restart on, however long the pause lasted:
// silence written ahead of it while paused would delay the tone by up to the whole buffer (half
// a second), and a sweep step held up between the write and the restart captured silence.
TEST(AlsaBlocksAfterAChange, ALoopQueuedWhilePausedSoundsRightAfterTheRestart)
{
    REQUIRE_RIG();
    const uint32_t rate = 48000;
    const WaveFormat f = Format(rate, 16);
    // The capture stream runs already, as it does between the steps of a sweep (a fresh stream
    // would drop leading silence on its own).
    std::vector<char> data;
    ASSERT_EQ(CaptureBlock(0, f, 480, data).code, 0u) << DriverLog();
    LoopedOutput out;
    ASSERT_EQ(out.Start(0, f, SineLoop(f, 1000.0, 0.5, 4800), 700), 0u) << DriverLog();
    DelayMs(200);  // longer than the server's latency, shorter than the half second of buffer
    const uint32_t frames = 9600;  // 200 ms
    const BlockResult b = CaptureBlock(0, f, frames, data);
    ASSERT_EQ(b.code, 0u) << b.failedCall << "\n" << DriverLog();
    ASSERT_EQ(b.bytes, frames * f.nBlockAlign);
    const SineFit fit = FitSine(Channel(data, f, 0, frames), 1000.0, rate);
    EXPECT_NEAR(fit.amplitude, 0.5, 0.01);
    EXPECT_LT(fit.maxResidual, 0.01) << "silence of the pause in the block";
}

// ---- A sound server that stops answering --------------------------------------------------------
// A server stopped by SIGSTOP keeps its connections and answers nothing; the pulse plugin then
// waits in open, drop and close for as long as the stop lasts. No call may wait for it past the
// deadline of about a second (bounded here at 2.5 s, well below the waits of several seconds a
// call on the server itself makes), a block in flight ends with the device-error flag, the
// driver log says why, and once the server answers again the device works as before.
constexpr qint64 kAnswerBoundMs = 2500;

class StoppedServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_RIG();
        server_ = std::make_unique<SecondSoundServer>();
        if (!server_->Running())
            GTEST_SKIP() << "a second server could not be started";
        env_ = std::make_unique<ServerEnvironment>(server_->Address());
        CloseWarmAlsaCaptures();  // the shared server's warm stream would be taken otherwise
        WaveInCaps caps;
        waveInGetDevCaps(0, &caps, sizeof caps);
        ASSERT_STREQ(caps.szPname, "ALSA default In");
        TakeWaveDriverLog();
    }

    void TearDown() override
    {
        if (server_)
            server_->Thaw();
        CloseWarmAlsaCaptures();
        env_.reset();
    }

    // Once the server answers again, a loop played on device 0 arrives in a block captured there.
    void ExpectTheDeviceWorksAgain()
    {
        server_->Thaw();
        ASSERT_TRUE(server_->Answers());
        const WaveFormat f = Format(44100, 16);
        LoopedOutput out;
        ASSERT_EQ(out.Start(0, f, ThousandHertzLoop(f, 0.5)), 0u) << DriverLog();
        DelayMs(400);
        std::vector<char> data;
        BlockResult b = CaptureBlock(0, f, 8192, data);
        ASSERT_EQ(b.code, 0u) << b.failedCall << "\n" << DriverLog();
        ASSERT_TRUE(b.completed);
        EXPECT_EQ(b.flags & (WHDR_DONE | WHDR_DEVICEERROR), WHDR_DONE);
        const SineFit fit = FitSine(Channel(data, f, 1, 8192), 1000.0, 44100);
        EXPECT_NEAR(Db(fit.amplitude / 0.5), 0.0, 0.1);
        EXPECT_EQ(out.Stop(), 0u);
    }

    std::unique_ptr<SecondSoundServer> server_;
    std::unique_ptr<ServerEnvironment> env_;
};

// Each call meets a freshly stopped server (nothing of an earlier call still waits for it), so
// each of them runs into the server's silence itself. The output side's capabilities and query
// take the same way as the input side's.
TEST_F(StoppedServer, EveryCallAnswersInTimeWithTheDeviceError)
{
    const WaveFormat f = Format(44100, 16);
    LoopedOutput loop;
    HWAVEOUT opened = nullptr;
    Receiver rx;
    HWAVEIN in = nullptr;
    HWAVEOUT out = nullptr;
    WaveInCaps inCaps;
    struct Call {
        const char* name;
        std::function<void()> before;  // while the server answers
        std::function<MMRESULT()> call;
        std::function<void()> after;   // once it answers again
    };
    const std::vector<Call> calls = {
        {"waveInGetDevCaps", [] {}, [&] { return waveInGetDevCaps(0, &inCaps, sizeof inCaps); }, [] {}},
        {"waveInOpen format query", [] {}, [&] { return waveInOpen(nullptr, 0, &f, nullptr, 0, WAVE_FORMAT_QUERY); },
         [] {}},
        {"waveInOpen", [] {}, [&] { return waveInOpen(&in, 0, &f, &rx, 0, CALLBACK_WINDOW); }, [] {}},
        {"waveOutOpen", [] {}, [&] { return waveOutOpen(&out, 0, &f, nullptr, 0, CALLBACK_NULL); }, [] {}},
        {"waveOutReset of a playing loop",
         [&] {
             ASSERT_EQ(loop.Start(0, f, ThousandHertzLoop(f, 0.5)), 0u) << DriverLog();
             DelayMs(300);
         },
         [&] { return waveOutReset(loop.Handle()); },
         [&] { EXPECT_EQ(loop.Stop(), 0u) << "a given-up output is closed at once"; }},
        {"waveOutClose of an open output",
         [&] { ASSERT_EQ(waveOutOpen(&opened, 0, &f, nullptr, 0, CALLBACK_NULL), 0u) << DriverLog(); },
         [&] { return waveOutClose(opened); },
         [&] {
             // Given up, the handle closes at once; the backend closes the device by itself.
             if (waveOutClose(opened) == 0)
                 opened = nullptr;
             EXPECT_EQ(opened, nullptr);
         }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        c.before();
        server_->Freeze();
        QElapsedTimer t;
        t.start();
        const MMRESULT code = c.call();
        const qint64 ms = t.elapsed();
        std::printf("[ answer   ] %s: %lld ms\n", c.name, static_cast<long long>(ms));
        EXPECT_EQ(code, MMSYSERR_NODRIVER);
        EXPECT_LT(ms, kAnswerBoundMs);
        const std::string log = DriverLog();
        EXPECT_NE(log.find("no answer within 1 s"), std::string::npos) << log;
        server_->Thaw();
        ASSERT_TRUE(server_->Answers());
        c.after();
        DelayMs(100);  // what waited for the server ends now
    }
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
    ExpectTheDeviceWorksAgain();
}

// A call after one that went unanswered does not wait the whole deadline again.
TEST_F(StoppedServer, LaterCallsGiveUpAtOnceWhileTheServerStaysStopped)
{
    const WaveFormat f = Format(44100, 16);
    server_->Freeze();
    WaveInCaps caps;
    EXPECT_EQ(waveInGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NODRIVER);
    EXPECT_STREQ(caps.szPname, "ALSA default In") << "the name is there all the same";
    EXPECT_EQ(waveInOpen(nullptr, 0, &f, nullptr, 0, WAVE_FORMAT_QUERY), MMSYSERR_NODRIVER);
    const std::string log = DriverLog();
    EXPECT_NE(log.find("not tried, an earlier call has had no answer yet"), std::string::npos) << log;
    ExpectTheDeviceWorksAgain();
}

TEST_F(StoppedServer, BlockInFlightEndsWithTheDeviceErrorAndALogLine)
{
    const WaveFormat f = Format(44100, 16);
    LoopedOutput loop;
    ASSERT_EQ(loop.Start(0, f, ThousandHertzLoop(f, 0.5)), 0u) << DriverLog();
    DelayMs(300);
    Receiver rx;
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, 0, &f, &rx, 0, CALLBACK_WINDOW), 0u) << DriverLog();
    const uint32_t frames = 66150;  // 1.5 s
    std::vector<char> data(size_t(frames) * f.nBlockAlign);
    WaveHeader hdr;
    hdr.lpData = data.data();
    hdr.dwBufferLength = static_cast<uint32_t>(data.size());
    ASSERT_EQ(waveInPrepareHeader(h, &hdr, 32), 0u);
    ASSERT_EQ(waveInAddBuffer(h, &hdr, 32), 0u);
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(waveInStart(h), 0u);
    DelayMs(300);
    server_->Freeze();
    // The block's duration and a second, and the warm-up of a fresh stream.
    EXPECT_TRUE(rx.WaitFor(1, 1500 + 1000 + 600 + 1500)) << "the block never ended";
    if (!rx.completions.empty()) {
        EXPECT_EQ(rx.completions[0].flags & (WHDR_DONE | WHDR_DEVICEERROR), WHDR_DONE | WHDR_DEVICEERROR);
        EXPECT_LT(rx.completions[0].bytes, hdr.dwBufferLength);
    }
    EXPECT_EQ(waveInGetStreamError(h), WAVERR_STALLED);  // told apart from a device gone
    QElapsedTimer stop;
    stop.start();
    EXPECT_EQ(loop.Stop(), 0u) << "the generator's stop";
    EXPECT_LT(stop.elapsed(), kAnswerBoundMs);
    for (const char* call : {"unprepare", "reset", "close"}) {
        QElapsedTimer c;
        c.start();
        const std::string name = call;
        const MMRESULT r = name == "unprepare" ? waveInUnprepareHeader(h, &hdr, 32)
            : name == "reset"                  ? waveInReset(h)
                                               : waveInClose(h);
        EXPECT_EQ(r, 0u) << call;
        EXPECT_LT(c.elapsed(), kAnswerBoundMs) << call;
    }
    const std::string log = DriverLog();
    EXPECT_NE(log.find("capture stalled"), std::string::npos) << log;
    ExpectTheDeviceWorksAgain();
}

}  // namespace

namespace {

// Another program's steady sine of whole periods in each 48 frames (1 kHz at 48 kHz), played by
// the server's own player into this test's sink for as long as the object lives.
class ExternalSine {
public:
    static constexpr uint32_t kRate = 48000;
    static constexpr int kPeriod = 48;
    static constexpr double kAmplitude = 0.5;

    ExternalSine()
    {
        const QString pacat = QStandardPaths::findExecutable(QStringLiteral("pacat"));
        if (pacat.isEmpty() || !dir_.isValid())
            return;
        const QString raw = dir_.filePath(QStringLiteral("sine.raw"));
        std::vector<int16_t> samples;
        for (uint32_t k = 0; k < 30 * kRate; ++k) {
            const auto s = static_cast<int16_t>(
                std::lround(32767.0 * kAmplitude * std::sin(2.0 * std::numbers::pi * double(k % kPeriod) / kPeriod)));
            samples.push_back(s);
            samples.push_back(s);
        }
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(int16_t)));
        f.close();
        player_.start(pacat, {"--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=2", raw});
        started_ = player_.waitForStarted(5000);
    }
    ~ExternalSine()
    {
        player_.kill();
        player_.waitForFinished(2000);
    }
    bool Started() const { return started_; }

private:
    QTemporaryDir dir_;
    QProcess player_;
    bool started_ = false;
};

// The RMS of each whole period of the left channel, in dB against the sine's own.
std::vector<double> PeriodLevels(const std::vector<char>& data)
{
    const auto* s = reinterpret_cast<const int16_t*>(data.data());
    const size_t frames = data.size() / 4;
    const double expected = 32767.0 * ExternalSine::kAmplitude / std::sqrt(2.0);
    std::vector<double> levels;
    for (size_t p = 0; p + ExternalSine::kPeriod <= frames; p += ExternalSine::kPeriod) {
        double sum = 0.0;
        for (size_t k = p; k < p + ExternalSine::kPeriod; ++k)
            sum += double(s[2 * k]) * double(s[2 * k]);
        levels.push_back(10.0 * std::log10(std::max(sum / ExternalSine::kPeriod, 1e-12) / (expected * expected)));
    }
    return levels;
}

}  // namespace

// A fresh stream drops the server's start-up before its first block: a signal from another
// program is there at its level from the block's first period on, without leading zeros or a
// ramp, in every one of several fresh starts.
TEST(AlsaFreshStream, AnotherProgramsSignalIsThereAtItsLevelFromTheFirstPeriod)
{
    REQUIRE_RIG();
    ExternalSine sine;
    if (!sine.Started())
        GTEST_SKIP() << "pacat is not installed";
    const WaveFormat f = Format(ExternalSine::kRate, 16);
    PulsePair pair;
    std::vector<char> data;
    // Until the player's sine has reached the sink's monitor.
    bool arrived = false;
    for (int attempt = 0; attempt < 50 && !arrived; ++attempt) {
        ASSERT_EQ(CaptureDirect(*pair.in, f, 4800, data).code, 0u) << DriverLog();
        const std::vector<double> levels = PeriodLevels(data);
        arrived = !levels.empty() && std::all_of(levels.begin(), levels.end(), [](double l) { return std::abs(l) < 0.1; });
    }
    ASSERT_TRUE(arrived) << "the other program's sine never reached the monitor";
    for (int start = 0; start < 5; ++start) {
        SCOPED_TRACE("fresh start " + std::to_string(start));
        CloseWarmAlsaCaptures();
        const uint32_t opens = AlsaCaptureOpenCount();
        ASSERT_EQ(CaptureDirect(*pair.in, f, 4800, data).code, 0u) << DriverLog();
        EXPECT_EQ(AlsaCaptureOpenCount(), opens + 1) << "the stream was not fresh";
        const std::vector<double> levels = PeriodLevels(data);
        ASSERT_EQ(levels.size(), 100u);
        for (size_t p = 0; p < levels.size(); ++p)
            EXPECT_NEAR(levels[p], 0.0, 0.1) << "period " << p;
    }
    CloseWarmAlsaCaptures();
}

// A stream opened for long blocks serves short ones as it runs; one opened for short blocks is
// opened anew with long periods for a long block; a quick capture has a stream of its own.
TEST(AlsaCapturePace, ALongStreamServesShortBlocksAndAShortOneMakesWayForALongBlock)
{
    REQUIRE_RIG();
    const WaveFormat f = Format(48000, 16);
    std::vector<char> data;
    CloseWarmAlsaCaptures();
    struct Back {
        ~Back()
        {
            SetCaptureBlockHint(0);
            SetQuickCapture(false);
            CloseWarmAlsaCaptures();
        }
    } back;
    struct Step {
        const char* what;
        uint32_t frames;
        bool quick;
        bool opensAfresh;
    } steps[] = {
        {"a short block opens the stream", 2304, false, true},
        {"a long block opens it anew with long periods", 18432, false, true},
        {"a short block is served by the long stream", 2304, false, false},
        {"a long block again", 18432, false, false},
        {"a quick capture has its own stream", 2304, true, true},
        {"a long block after it opens anew", 18432, false, true},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        SetQuickCapture(st.quick);
        SetCaptureBlockHint(st.frames);
        const uint32_t opens = AlsaCaptureOpenCount();
        const BlockResult b = CaptureBlock(0, f, st.frames, data);
        ASSERT_EQ(b.code, 0u) << b.failedCall << "\n" << DriverLog();
        EXPECT_EQ(b.bytes, st.frames * f.nBlockAlign);
        EXPECT_EQ(AlsaCaptureOpenCount(), opens + (st.opensAfresh ? 1u : 0u));
    }
}
