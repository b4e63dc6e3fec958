// ALSA capture and playback for the wave devices. Every PCM is opened non-blocking with an
// explicit buffer (a quarter second) and period (a fiftieth): the library's default buffer on a
// sound-server PCM is about 24 seconds and would make every block wait for it.
#include "platform/alsa_backend.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A warm capture stream is closed after this long without a block.
constexpr auto kWarmIdle = std::chrono::milliseconds(1500);
// A fresh stream drops this much before its first block: some servers start a stream with
// zeros and their resamplers need a moment to settle.
constexpr double kFreshDropSeconds = 0.1;
// At most this long is spent dropping leading exact zeros of a fresh stream.
constexpr double kLeadingZerosMaxSeconds = 0.5;

// How the samples of a wave format travel on the PCM. 32-bit containers go to a device without
// a 32-bit format as 24 bits, in the low three bytes of four or packed in three (USB cards).
struct PcmLayout {
    snd_pcm_format_t format = SND_PCM_FORMAT_S16_LE;
    Pcm24 packing = Pcm24::None;
    uint32_t sampleBytes = 2;
};

std::vector<PcmLayout> Layouts(uint16_t bits)
{
    switch (bits) {
    case 8: return {{SND_PCM_FORMAT_U8, Pcm24::None, 1}};
    case 16: return {{SND_PCM_FORMAT_S16_LE, Pcm24::None, 2}};
    default:
        return {{SND_PCM_FORMAT_S32_LE, Pcm24::None, 4},
                {SND_PCM_FORMAT_S24_LE, Pcm24::LowThreeOfFour, 4},
                {SND_PCM_FORMAT_S24_3LE, Pcm24::Packed, 3}};
    }
}

// The code for an ALSA error: busy devices, vanished devices and refused formats apart.
MMRESULT CodeOf(int err)
{
    switch (-err) {
    case 0: return MMSYSERR_NOERROR;
    case EBUSY:
    case EAGAIN: return MMSYSERR_ALLOCATED;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ECONNREFUSED:
    case ESHUTDOWN:
    case EBADFD: return MMSYSERR_NODRIVER;
    case ENOMEM: return MMSYSERR_NOMEM;
    case EINVAL: return WAVERR_BADFORMAT;
    default: return MMSYSERR_ERROR;
    }
}

std::string Describe(const std::string& pcm, const char* what, int err)
{
    return std::string("ALSA ") + pcm + ": " + what + " (" + snd_strerror(err) + ")";
}

bool IsHardware(const std::string& pcm)
{
    return pcm.rfind("hw:", 0) == 0;
}

// snd_pcm_open, tried again a few times when a sound server turns the connection away: a
// server's listen queue is short, and many clients connecting at once are refused for a moment.
int OpenPcm(snd_pcm_t** pcm, const std::string& name, snd_pcm_stream_t dir)
{
    int e = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        e = snd_pcm_open(pcm, name.c_str(), dir, SND_PCM_NONBLOCK);
        if (e != -ECONNREFUSED && e != -EAGAIN)
            return e;
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + 10 * attempt));
    }
    return e;
}

// Whether the hardware parameters accept the format (params is a fresh "any" set); layout
// receives the first sample layout that works.
int TestFormat(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, const WaveFormat& f, bool hardware,
               PcmLayout* layout = nullptr)
{
    int e = -EINVAL;
    for (const PcmLayout& l : Layouts(f.wBitsPerSample)) {
        if ((e = snd_pcm_hw_params_any(pcm, params)) < 0)
            return e;
        if (hardware)
            snd_pcm_hw_params_set_rate_resample(pcm, params, 0);
        if ((e = snd_pcm_hw_params_test_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
            return e;
        if ((e = snd_pcm_hw_params_test_format(pcm, params, l.format)) < 0)
            continue;
        if ((e = snd_pcm_hw_params_test_channels(pcm, params, f.nChannels)) < 0)
            continue;
        if ((e = snd_pcm_hw_params_test_rate(pcm, params, f.nSamplesPerSec, 0)) < 0)
            continue;
        if (layout)
            *layout = l;
        return 0;
    }
    return e;
}

// Opens and configures pcm for f; the stream is prepared, not started.
int OpenConfigured(const std::string& name, snd_pcm_stream_t dir, const WaveFormat& f, snd_pcm_t** out,
                   snd_pcm_uframes_t& period, PcmLayout& layout)
{
    snd_pcm_t* pcm = nullptr;
    int e = OpenPcm(&pcm, name, dir);
    if (e < 0)
        return e;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    const bool hardware = IsHardware(name);
    e = TestFormat(pcm, hw, f, hardware, &layout);
    if (e < 0) {
        snd_pcm_close(pcm);
        return -EINVAL;
    }
    snd_pcm_hw_params_any(pcm, hw);
    if (hardware)
        snd_pcm_hw_params_set_rate_resample(pcm, hw, 0);
    unsigned rate = f.nSamplesPerSec;
    snd_pcm_uframes_t buffer = std::max<snd_pcm_uframes_t>(1024, rate / 4);
    period = std::max<snd_pcm_uframes_t>(128, rate / 50);
    if ((e = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0
        || (e = snd_pcm_hw_params_set_format(pcm, hw, layout.format)) < 0
        || (e = snd_pcm_hw_params_set_channels(pcm, hw, f.nChannels)) < 0
        || (e = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0
        || (e = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) < 0
        || (e = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr)) < 0
        || (e = snd_pcm_hw_params(pcm, hw)) < 0) {
        snd_pcm_close(pcm);
        return e;
    }
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if (dir == SND_PCM_STREAM_PLAYBACK)
        snd_pcm_sw_params_set_start_threshold(pcm, sw, period);
    snd_pcm_sw_params(pcm, sw);
    *out = pcm;
    return 0;
}

std::atomic<uint32_t> captureOpens{0};

// ---- Capture engine ------------------------------------------------------------------------------
// One running capture PCM with its thread. Between blocks the thread reads and drops what
// arrives, so the next block of the same device and format starts at once; after kWarmIdle
// without a block it closes the PCM and ends.
class CaptureEngine {
public:
    CaptureEngine(std::string pcmName, const WaveFormat& f, snd_pcm_t* pcm, snd_pcm_uframes_t period,
                  const PcmLayout& layout)
        : name_(std::move(pcmName)), format_(f), pcm_(pcm), period_(period), layout_(layout),
          pcmFrameBytes_(f.nChannels * layout.sampleBytes)
    {
        scratch_.resize(size_t(period_) * 4 * pcmFrameBytes_);
        idleSince_ = Clock::now();
        thread_ = std::thread([this] { Run(); });
    }

    ~CaptureEngine()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            if (filling_) {
                // Never leave a block waiting for ever.
                filling_ = false;
                done_(filled_, MMSYSERR_NODRIVER);
            }
        }
        if (thread_.joinable())
            thread_.join();
        if (pcm_)
            snd_pcm_close(pcm_);
    }

    const WaveFormat& Format() const { return format_; }

    bool Alive()
    {
        std::lock_guard lock(mutex_);
        return !ended_;
    }

    // Claims the engine for one open stream; false when it has ended or is claimed.
    bool Claim()
    {
        std::lock_guard lock(mutex_);
        if (ended_ || claimed_)
            return false;
        claimed_ = true;
        return true;
    }

    void Release()
    {
        std::lock_guard lock(mutex_);
        claimed_ = false;
        idleSince_ = Clock::now();
    }

    bool Claimed()
    {
        std::lock_guard lock(mutex_);
        return claimed_;
    }

    MMRESULT Start(char* buffer, uint32_t length, CaptureDone done)
    {
        std::lock_guard lock(mutex_);
        if (ended_)
            return MMSYSERR_NODRIVER;
        buffer_ = buffer;
        length_ = length;
        filled_ = 0;
        done_ = std::move(done);
        filling_ = true;
        dropAvailable_ = true;  // what sits in the ring buffer arrived before the start
        ++epoch_;
        return MMSYSERR_NOERROR;
    }

    uint32_t Stop()
    {
        std::lock_guard lock(mutex_);
        const uint32_t bytes = filling_ ? filled_ : 0;
        filling_ = false;
        buffer_ = nullptr;
        done_ = nullptr;
        ++epoch_;
        return bytes;
    }

private:
    void EndWithError(int err)
    {
        // The device failed: the block in flight ends with what it has.
        AppendWaveDriverLog(Describe(name_, "capture device lost", err));
        std::lock_guard lock(mutex_);
        ended_ = true;
        if (filling_) {
            filling_ = false;
            done_(filled_, MMSYSERR_NODRIVER);
            done_ = nullptr;
        }
    }

    // Starts the stream and drops its warm-up: a fixed stretch, then leading exact zeros for at
    // most kLeadingZerosMaxSeconds (a fresh server stream may start with a run of zeros).
    bool StartStream()
    {
        int e = snd_pcm_start(pcm_);
        if (e < 0 && e != -EBADFD) {
            EndWithError(e);
            return false;
        }
        const uint64_t rate = format_.nSamplesPerSec;
        const uint64_t fixed = static_cast<uint64_t>(kFreshDropSeconds * rate);
        const uint64_t zerosMax = static_cast<uint64_t>(kLeadingZerosMaxSeconds * rate);
        uint64_t dropped = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (!quit_) {
            const snd_pcm_sframes_t n = ReadSome();
            if (n < 0)
                return false;
            if (n == 0) {
                if (Clock::now() > deadline) {
                    EndWithError(-EIO);
                    return false;
                }
                continue;
            }
            dropped += n;
            if (dropped < fixed)
                continue;
            if (dropped < fixed + zerosMax && std::all_of(scratch_.begin(), scratch_.begin() + n * pcmFrameBytes_,
                                                          [this](char c) { return c == Silence(); }))
                continue;
            return true;
        }
        return false;
    }

    char Silence() const { return format_.wBitsPerSample == 8 ? char(0x80) : char(0); }

    // Waits for and reads what is available into scratch_: frames read, 0 for none yet, < 0 when
    // the device is gone (then the engine has ended).
    snd_pcm_sframes_t ReadSome()
    {
        int w = snd_pcm_wait(pcm_, 50);
        if (w < 0 && w != -EPIPE && w != -ESTRPIPE) {
            EndWithError(w);
            return -1;
        }
        const snd_pcm_uframes_t maxFrames = scratch_.size() / pcmFrameBytes_;
        snd_pcm_sframes_t n = snd_pcm_readi(pcm_, scratch_.data(), maxFrames);
        if (n == -EAGAIN)
            return 0;
        if (n == -EPIPE || n == -ESTRPIPE) {
            // Overrun: the frames are no longer contiguous, so a block in flight starts again.
            int e = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
            if (e >= 0)
                e = snd_pcm_start(pcm_);
            if (e < 0 && e != -EBADFD) {
                EndWithError(e);
                return -1;
            }
            std::lock_guard lock(mutex_);
            if (filling_) {
                AppendWaveDriverLog(Describe(name_, "capture overrun, block restarted", static_cast<int>(n)));
                filled_ = 0;
            }
            return 0;
        }
        if (n < 0) {
            EndWithError(static_cast<int>(n));
            return -1;
        }
        return n;
    }

    void Run()
    {
        if (!StartStream()) {
            std::lock_guard lock(mutex_);
            ended_ = true;
            return;
        }
        while (true) {
            uint64_t epoch;
            bool drop;
            {
                std::lock_guard lock(mutex_);
                if (quit_)
                    break;
                if (!claimed_ && !filling_ && Clock::now() - idleSince_ > kWarmIdle) {
                    ended_ = true;
                    break;
                }
                epoch = epoch_;
                drop = dropAvailable_;
                dropAvailable_ = false;
            }
            if (drop) {
                // Empty the ring buffer without waiting: those frames are older than the start.
                while (true) {
                    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
                    if (avail <= 0)
                        break;
                    const snd_pcm_uframes_t maxFrames = scratch_.size() / pcmFrameBytes_;
                    if (snd_pcm_readi(pcm_, scratch_.data(), std::min<snd_pcm_uframes_t>(avail, maxFrames)) <= 0)
                        break;
                }
                continue;
            }
            const snd_pcm_sframes_t n = ReadSome();
            if (n < 0)
                return;
            if (n == 0)
                continue;
            std::lock_guard lock(mutex_);
            // Frames read while the block was being started belong to no block.
            if (!filling_ || epoch != epoch_)
                continue;
            const uint32_t bytes = std::min<uint32_t>(length_ - filled_, static_cast<uint32_t>(n) * format_.nBlockAlign);
            if (layout_.packing == Pcm24::None)
                std::memcpy(buffer_ + filled_, scratch_.data(), bytes);
            else
                Pcm24ToContainers(scratch_.data(), bytes / 4, layout_.packing, buffer_ + filled_);
            filled_ += bytes;
            if (filled_ >= length_) {
                filling_ = false;
                done_(filled_, MMSYSERR_NOERROR);
                done_ = nullptr;
                idleSince_ = Clock::now();
            }
        }
        snd_pcm_drop(pcm_);
    }

    std::string name_;
    WaveFormat format_;
    snd_pcm_t* pcm_;
    snd_pcm_uframes_t period_;
    PcmLayout layout_;
    uint32_t pcmFrameBytes_;
    std::vector<char> scratch_;
    std::thread thread_;

    std::mutex mutex_;
    bool quit_ = false;
    bool ended_ = false;
    bool claimed_ = false;
    bool filling_ = false;
    bool dropAvailable_ = false;
    uint64_t epoch_ = 0;
    char* buffer_ = nullptr;
    uint32_t length_ = 0;
    uint32_t filled_ = 0;
    CaptureDone done_;
    Clock::time_point idleSince_;
};

// The warm engines by PCM name (interface thread only).
std::map<std::string, std::shared_ptr<CaptureEngine>>& Warm()
{
    static std::map<std::string, std::shared_ptr<CaptureEngine>> engines;
    return engines;
}

// Drops the engine of pcm unless it is in use; true when none is left.
bool Retire(const std::string& pcm)
{
    auto& warm = Warm();
    auto it = warm.find(pcm);
    if (it == warm.end())
        return true;
    if (it->second->Claimed())
        return false;
    warm.erase(it);
    return true;
}

class AlsaCapture : public CaptureStream {
public:
    explicit AlsaCapture(std::shared_ptr<CaptureEngine> engine) : engine_(std::move(engine)) {}
    ~AlsaCapture() override { Close(); }

    MMRESULT Start(char* buffer, uint32_t length, CaptureDone done) override
    {
        return engine_ ? engine_->Start(buffer, length, std::move(done)) : MMSYSERR_INVALHANDLE;
    }

    uint32_t Stop() override { return engine_ ? engine_->Stop() : 0; }

    MMRESULT Close() override
    {
        if (engine_) {
            engine_->Stop();
            engine_->Release();
            engine_.reset();
        }
        return MMSYSERR_NOERROR;
    }

private:
    std::shared_ptr<CaptureEngine> engine_;
};

uint32_t MaskFromParams(snd_pcm_t* pcm, bool hardware, uint16_t& channels)
{
    static const uint32_t rates[] = {11025, 22050, 44100, 48000, 96000};
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    uint32_t mask = 0;
    channels = 0;
    for (int r = 0; r < 5; ++r) {
        for (int bits = 0; bits < 2; ++bits) {
            for (int ch = 1; ch <= 2; ++ch) {
                WaveFormat f;
                f.nChannels = static_cast<uint16_t>(ch);
                f.wBitsPerSample = bits ? 16 : 8;
                f.nSamplesPerSec = rates[r];
                if (TestFormat(pcm, hw, f, hardware) == 0) {
                    // Per rate: mono 8, stereo 8, mono 16, stereo 16.
                    mask |= 1u << (4 * r + 2 * bits + (ch - 1));
                    channels = std::max<uint16_t>(channels, static_cast<uint16_t>(ch));
                }
            }
        }
    }
    if (channels == 0) {
        snd_pcm_hw_params_any(pcm, hw);
        unsigned maxChannels = 0;
        if (snd_pcm_hw_params_get_channels_max(hw, &maxChannels) == 0)
            channels = static_cast<uint16_t>(std::min(maxChannels, 2u));
    }
    return mask;
}

MMRESULT QueryPcm(const std::string& pcmName, snd_pcm_stream_t dir, const WaveFormat& f)
{
    snd_pcm_t* pcm = nullptr;
    int e = OpenPcm(&pcm, pcmName, dir);
    if (e < 0) {
        AppendWaveDriverLog(Describe(pcmName, "cannot be reached", e));
        return CodeOf(e);
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    e = TestFormat(pcm, hw, f, IsHardware(pcmName));
    snd_pcm_close(pcm);
    return e < 0 ? WAVERR_BADFORMAT : MMSYSERR_NOERROR;
}

class AlsaInput : public WaveInDevice {
public:
    AlsaInput(std::string pcm, std::string name) : pcm_(std::move(pcm)), name_(std::move(name)) {}

    std::string Name() const override { return name_; }

    MMRESULT Caps(WaveInCaps& caps) override
    {
        CopyDeviceName(name_, caps.szPname);
        Retire(pcm_);
        snd_pcm_t* pcm = nullptr;
        int e = OpenPcm(&pcm, pcm_, SND_PCM_STREAM_CAPTURE);
        if (e < 0)
            return e == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
        caps.dwFormats = MaskFromParams(pcm, IsHardware(pcm_), caps.wChannels);
        snd_pcm_close(pcm);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Query(const WaveFormat& f) override
    {
        auto& warm = Warm();
        if (auto it = warm.find(pcm_); it != warm.end() && it->second->Alive()) {
            const WaveFormat& w = it->second->Format();
            if (w.nSamplesPerSec == f.nSamplesPerSec && w.wBitsPerSample == f.wBitsPerSample
                && w.nChannels == f.nChannels)
                return MMSYSERR_NOERROR;  // running right now in this format
            if (!Retire(pcm_))
                return MMSYSERR_ALLOCATED;
        }
        return QueryPcm(pcm_, SND_PCM_STREAM_CAPTURE, f);
    }

    MMRESULT Open(const WaveFormat& f, std::unique_ptr<CaptureStream>& stream) override
    {
        auto& warm = Warm();
        if (auto it = warm.find(pcm_); it != warm.end()) {
            const WaveFormat& w = it->second->Format();
            const bool same = w.nSamplesPerSec == f.nSamplesPerSec && w.wBitsPerSample == f.wBitsPerSample
                && w.nChannels == f.nChannels;
            if (same && it->second->Claim()) {
                stream = std::make_unique<AlsaCapture>(it->second);
                return MMSYSERR_NOERROR;
            }
            if (it->second->Claimed())
                return MMSYSERR_ALLOCATED;
            warm.erase(it);  // another format, or ended: closed before the new one opens
        }
        snd_pcm_t* pcm = nullptr;
        snd_pcm_uframes_t period = 0;
        PcmLayout layout;
        int e = OpenConfigured(pcm_, SND_PCM_STREAM_CAPTURE, f, &pcm, period, layout);
        if (e < 0) {
            AppendWaveDriverLog(Describe(pcm_, "capture open failed", e));
            return CodeOf(e);
        }
        ++captureOpens;
        auto engine = std::make_shared<CaptureEngine>(pcm_, f, pcm, period, layout);
        engine->Claim();
        warm[pcm_] = engine;
        stream = std::make_unique<AlsaCapture>(engine);
        return MMSYSERR_NOERROR;
    }

private:
    std::string pcm_;
    std::string name_;
};

// ---- Playback ------------------------------------------------------------------------------------

class AlsaPlayback : public PlaybackStream {
public:
    AlsaPlayback(std::string name, const WaveFormat& f, snd_pcm_t* pcm, snd_pcm_uframes_t period,
                 const PcmLayout& layout, const std::atomic<uint32_t>* volume)
        : name_(std::move(name)), format_(f), pcm_(pcm), period_(period), layout_(layout),
          pcmFrameBytes_(f.nChannels * layout.sampleBytes), volume_(volume)
    {
    }
    ~AlsaPlayback() override
    {
        Reset();
        if (pcm_)
            snd_pcm_close(pcm_);
    }

    MMRESULT Pause() override
    {
        paused_ = true;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Restart() override
    {
        paused_ = false;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Play(const char* data, uint32_t length, uint32_t loops) override
    {
        Reset();
        if (lost_)
            return MMSYSERR_NODRIVER;
        loop_.assign(data, data + length);
        loops_ = loops;
        busy_ = true;
        quit_ = false;
        thread_ = std::thread([this] { Run(); });
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override
    {
        quit_ = true;
        if (thread_.joinable())
            thread_.join();
        busy_ = false;
        if (pcm_ && !lost_) {
            snd_pcm_drop(pcm_);
            snd_pcm_prepare(pcm_);
        }
        return MMSYSERR_NOERROR;
    }

    bool Busy() override { return busy_; }

    MMRESULT Close() override
    {
        Reset();
        if (pcm_) {
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
        }
        return MMSYSERR_NOERROR;
    }

private:
    // Writes frames, waiting for room; false when the device is gone or quit was asked.
    bool WriteAll(const char* p, snd_pcm_uframes_t frames)
    {
        while (frames > 0 && !quit_) {
            int w = snd_pcm_wait(pcm_, 50);
            if (w < 0 && w != -EPIPE && w != -ESTRPIPE) {
                Lost(w);
                return false;
            }
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, p, frames);
            if (n == -EAGAIN)
                continue;
            if (n == -EPIPE || n == -ESTRPIPE) {
                if (int e = snd_pcm_recover(pcm_, static_cast<int>(n), 1); e < 0) {
                    Lost(e);
                    return false;
                }
                continue;
            }
            if (n < 0) {
                Lost(static_cast<int>(n));
                return false;
            }
            p += size_t(n) * pcmFrameBytes_;
            frames -= static_cast<snd_pcm_uframes_t>(n);
        }
        return !quit_;
    }

    void Lost(int err)
    {
        AppendWaveDriverLog(Describe(name_, "playback device lost", err));
        lost_ = true;
        busy_ = false;
    }

    void Run()
    {
        const uint32_t align = format_.nBlockAlign;
        const uint32_t chunkBytes = static_cast<uint32_t>(period_) * align;
        std::vector<char> chunk(chunkBytes);
        std::vector<char> packed(size_t(period_) * pcmFrameBytes_);
        const char silence = format_.wBitsPerSample == 8 ? char(0x80) : char(0);
        size_t pos = 0;
        uint32_t loopsLeft = loops_;
        while (!quit_) {
            if (paused_) {
                std::fill(chunk.begin(), chunk.end(), silence);
                if (!WriteAll(chunk.data(), period_))
                    return;
                continue;
            }
            // Fill one period from the loop, wrapping at its end.
            uint32_t filled = 0;
            bool finished = false;
            while (filled < chunkBytes) {
                const size_t take = std::min<size_t>(chunkBytes - filled, loop_.size() - pos);
                std::memcpy(chunk.data() + filled, loop_.data() + pos, take);
                filled += static_cast<uint32_t>(take);
                pos += take;
                if (pos == loop_.size()) {
                    pos = 0;
                    if (loopsLeft != 0x7FFFFFFF && --loopsLeft == 0) {
                        finished = true;
                        break;
                    }
                }
            }
            ApplyWaveVolume(chunk.data(), filled, format_, volume_ ? volume_->load() : 0xFFFFFFFFu);
            const char* out = chunk.data();
            if (layout_.packing != Pcm24::None) {
                ContainersToPcm24(chunk.data(), filled / 4, layout_.packing, packed.data());
                out = packed.data();
            }
            if (!WriteAll(out, filled / align))
                return;
            if (finished) {
                busy_ = false;
                return;
            }
        }
    }

    std::string name_;
    WaveFormat format_;
    snd_pcm_t* pcm_;
    snd_pcm_uframes_t period_;
    PcmLayout layout_;
    uint32_t pcmFrameBytes_;
    const std::atomic<uint32_t>* volume_;
    std::vector<char> loop_;
    uint32_t loops_ = 1;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> lost_{false};
};

class AlsaOutput : public WaveOutDevice {
public:
    AlsaOutput(std::string pcm, std::string name) : pcm_(std::move(pcm)), name_(std::move(name)) {}

    std::string Name() const override { return name_; }

    MMRESULT Caps(WaveOutCaps& caps) override
    {
        CopyDeviceName(name_, caps.szPname);
        snd_pcm_t* pcm = nullptr;
        int e = OpenPcm(&pcm, pcm_, SND_PCM_STREAM_PLAYBACK);
        if (e < 0)
            return e == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
        caps.dwFormats = MaskFromParams(pcm, IsHardware(pcm_), caps.wChannels);
        caps.dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
        snd_pcm_close(pcm);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Query(const WaveFormat& f) override { return QueryPcm(pcm_, SND_PCM_STREAM_PLAYBACK, f); }

    MMRESULT Open(const WaveFormat& f, const std::atomic<uint32_t>* volume,
                  std::unique_ptr<PlaybackStream>& stream) override
    {
        snd_pcm_t* pcm = nullptr;
        snd_pcm_uframes_t period = 0;
        PcmLayout layout;
        int e = OpenConfigured(pcm_, SND_PCM_STREAM_PLAYBACK, f, &pcm, period, layout);
        if (e < 0) {
            AppendWaveDriverLog(Describe(pcm_, "playback open failed", e));
            return CodeOf(e);
        }
        stream = std::make_unique<AlsaPlayback>(pcm_, f, pcm, period, layout, volume);
        return MMSYSERR_NOERROR;
    }

private:
    std::string pcm_;
    std::string name_;
};

void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its own complaints (a missing card 0, an unknown PCM) to stderr; the codes say it.
void QuietAlsa()
{
    static const bool once = [] {
        snd_lib_error_set_handler(QuietAlsaErrors);
        return true;
    }();
    (void)once;
}

bool CanOpen(const std::string& pcm, snd_pcm_stream_t dir)
{
    snd_pcm_t* h = nullptr;
    int e = OpenPcm(&h, pcm, dir);
    if (e == -EBUSY)
        return true;  // present, only in use right now
    if (e < 0)
        return false;
    snd_pcm_close(h);
    return true;
}

}  // namespace

void AppendAlsaDevices(std::vector<std::unique_ptr<WaveInDevice>>& in,
                       std::vector<std::unique_ptr<WaveOutDevice>>& out, size_t maxEach)
{
    QuietAlsa();
    struct Candidate {
        std::string pcm, name;
    };
    std::vector<Candidate> candidates{{"default", "ALSA default"}};
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char* cardName = nullptr;
        std::string label = "hw:" + std::to_string(card);
        if (snd_card_get_name(card, &cardName) == 0 && cardName) {
            label += std::string(" ") + cardName;
            free(cardName);
        }
        candidates.push_back({"hw:" + std::to_string(card) + ",0", label});
    }
    for (const Candidate& c : candidates) {
        if (in.size() < maxEach && CanOpen(c.pcm, SND_PCM_STREAM_CAPTURE))
            in.push_back(MakeAlsaInput(c.pcm, InputDeviceName(c.name)));
        if (out.size() < maxEach && CanOpen(c.pcm, SND_PCM_STREAM_PLAYBACK))
            out.push_back(MakeAlsaOutput(c.pcm, OutputDeviceName(c.name)));
    }
}

std::unique_ptr<WaveInDevice> MakeAlsaInput(const std::string& pcm, const std::string& displayName)
{
    QuietAlsa();
    return std::make_unique<AlsaInput>(pcm, displayName);
}

std::unique_ptr<WaveOutDevice> MakeAlsaOutput(const std::string& pcm, const std::string& displayName)
{
    QuietAlsa();
    return std::make_unique<AlsaOutput>(pcm, displayName);
}

void CloseWarmAlsaCaptures()
{
    auto& warm = Warm();
    for (auto it = warm.begin(); it != warm.end();) {
        if (it->second->Claimed())
            ++it;
        else
            it = warm.erase(it);
    }
}

uint32_t AlsaCaptureOpenCount()
{
    return captureOpens.load();
}

void Pcm24ToContainers(const char* in, uint32_t samples, Pcm24 packing, char* out)
{
    const uint32_t step = packing == Pcm24::Packed ? 3 : 4;
    for (uint32_t i = 0; i < samples; ++i, in += step, out += 4) {
        const uint32_t v = static_cast<uint8_t>(in[0]) | uint32_t(static_cast<uint8_t>(in[1])) << 8
            | uint32_t(static_cast<uint8_t>(in[2])) << 16;
        const uint32_t container = v << 8;  // the top byte of a four-byte sample is ignored
        std::memcpy(out, &container, 4);
    }
}

void ContainersToPcm24(const char* in, uint32_t samples, Pcm24 packing, char* out)
{
    const uint32_t step = packing == Pcm24::Packed ? 3 : 4;
    for (uint32_t i = 0; i < samples; ++i, in += 4, out += step) {
        int32_t v;
        std::memcpy(&v, in, 4);
        const int32_t s24 = v >> 8;  // arithmetic: the sign is kept
        const auto u = static_cast<uint32_t>(s24);
        out[0] = static_cast<char>(u & 0xFF);
        out[1] = static_cast<char>((u >> 8) & 0xFF);
        out[2] = static_cast<char>((u >> 16) & 0xFF);
        if (step == 4)
            out[3] = static_cast<char>((u >> 24) & 0xFF);  // sign extension
    }
}
