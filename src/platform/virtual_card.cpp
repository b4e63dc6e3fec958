// The virtual card's devices: the looped output it holds, and the capture thread that pulls the
// output through the model at the input's rate and quantises it into the block. On the real
// clock the input keeps a timeline across blocks, as a running stream does: a block joins the
// previous one's last frame when started in time, and the output plays on while nobody captures.
#include "platform/virtual_card.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kEndless = 0x7FFFFFFF;
// The input's timeline ends after this long without a block, as an idle ALSA stream is closed.
constexpr auto kTimelineIdle = std::chrono::milliseconds(1500);

struct Card {
    std::mutex mutex;
    std::string configFile;

    // Output side.
    bool outOpen = false;
    bool outPaused = false;
    bool outPlaying = false;
    std::vector<double> loopLeft, loopRight;
    uint32_t outRate = 44100;
    double outPosition = 0.0;
    uint32_t loopsLeft = 0;
    const std::atomic<uint32_t>* volume = nullptr;
    uint64_t outGeneration = 0;  // counts every change of what is played

    // Input side.
    bool inOpen = false;
    std::unique_ptr<VirtualCardModel> model;
    uint64_t modelGeneration = ~0ull;
    uint64_t mixerGeneration = ~0ull;  // of the mixer's gains the model last settled with
    // The input's timeline on the real clock: when the last block ended (its last frame was due)
    // and in which format. Not kept on the fast clock, which has no time between blocks.
    bool inTimeline = false;
    Clock::time_point inEnd;
    WaveFormat inTimelineFormat;
};

Card& TheCard()
{
    static Card card;
    return card;
}

std::string ConfigFile()
{
    Card& c = TheCard();
    std::lock_guard lock(c.mutex);
    return c.configFile;
}

bool FastClock()
{
    const char* v = std::getenv("ZORVATONE_VIRTUAL_CLOCK");
    return v && std::strcmp(v, "fast") == 0;
}

bool SameFormat(const WaveFormat& a, const WaveFormat& b)
{
    return a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample && a.nChannels == b.nChannels;
}

Clock::duration FramesTime(uint64_t frames, uint32_t rate)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / rate));
}

double DecodeSample(const char* p, uint16_t bits)
{
    switch (bits) {
    case 8: return (static_cast<uint8_t>(*p) - 128) / 128.0;
    case 16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v / 32768.0;
    }
    default: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v / 2147483648.0;
    }
    }
}

// The next played frame at the input rate (card mutex held). Linear interpolation when the
// output runs at another rate; exact samples when the rates are equal.
void PullOutput(Card& c, double inRate, double& left, double& right)
{
    left = right = 0.0;
    const size_t n = c.loopLeft.size();
    if (!c.outPlaying || c.outPaused || n == 0)
        return;
    const auto i0 = static_cast<size_t>(c.outPosition);
    const double frac = c.outPosition - static_cast<double>(i0);
    const size_t i1 = (i0 + 1) % n;
    left = c.loopLeft[i0] + (c.loopLeft[i1] - c.loopLeft[i0]) * frac;
    right = c.loopRight[i0] + (c.loopRight[i1] - c.loopRight[i0]) * frac;
    if (c.volume) {
        const uint32_t v = c.volume->load(std::memory_order_relaxed);
        if (v != 0xFFFFFFFFu) {
            left *= (v & 0xFFFF) / 65535.0;
            right *= (v >> 16) / 65535.0;
        }
    }
    c.outPosition += c.outRate / inRate;
    while (c.outPosition >= static_cast<double>(n)) {
        c.outPosition -= static_cast<double>(n);
        if (c.loopsLeft != kEndless && --c.loopsLeft == 0) {
            c.outPlaying = false;
            break;
        }
    }
}

// The next input frame before quantisation (card mutex held): the played frame through the
// card's mixer and the model (the law is in virtual_card.h).
void NextInputFrame(Card& c, double inRate, const VirtualMixerGains& mixer, double& left, double& right)
{
    PullOutput(c, inRate, left, right);
    if (mixer.lineSelected) {
        left *= mixer.loop;
        right *= mixer.loop;
    } else {
        left = right = 0.0;
    }
    c.model->Process(left, right);
    left *= mixer.input;
    right *= mixer.input;
}

class VirtualCapture : public CaptureStream {
public:
    VirtualCapture(const WaveFormat& format, VirtualCardSettings settings, std::string configFile)
        : format_(format), settings_(std::move(settings)), configFile_(std::move(configFile))
    {
    }
    ~VirtualCapture() override
    {
        Stop();
        Close();
    }

    MMRESULT Start(char* buffer, uint32_t length, BlockStart how, CaptureDone done) override
    {
        Stop();
        stop_ = false;
        filled_ = 0;
        finished_ = false;
        // The clock is chosen when the block starts, and the model made, on the calling thread.
        const bool fast = FastClock();
        const uint32_t rate = format_.nSamplesPerSec;
        const uint32_t frames = length / format_.nBlockAlign;
        Clock::time_point t0 = Clock::now();
        uint64_t skip = 0;
        {
            Card& c = TheCard();
            std::lock_guard lock(c.mutex);
            if (!c.model || c.model->Rate() != static_cast<int32_t>(rate) || !(c.model->Settings() == settings_)) {
                c.model = std::make_unique<VirtualCardModel>(settings_, static_cast<int32_t>(rate));
                c.modelGeneration = ~0ull;  // a fresh model settles first
            }
            if (!fast && c.inTimeline && SameFormat(c.inTimelineFormat, format_) && t0 >= c.inEnd
                && t0 - c.inEnd <= kTimelineIdle) {
                // The card's clock went on by gap frames since the last block ended. A joining
                // block begins right there unless that is more than a block back; the frames it
                // leaves out (all of them for a fresh block) still pass, so the output plays on.
                const auto gap = static_cast<uint64_t>(std::chrono::duration<double>(t0 - c.inEnd).count() * rate);
                skip = how == BlockStart::Fresh ? gap : gap > frames ? gap - frames : 0;
                t0 = c.inEnd + FramesTime(skip, rate);
            }
        }
        thread_ = std::thread([this, buffer, length, fast, t0, skip, done = std::move(done)] {
            Run(buffer, length, fast, t0, skip, done);
        });
        return MMSYSERR_NOERROR;
    }

    uint32_t Stop() override
    {
        {
            std::lock_guard lock(waitMutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return finished_ ? 0u : filled_.load();
    }

    MMRESULT Close() override
    {
        if (closed_)
            return MMSYSERR_NOERROR;
        closed_ = true;
        Card& c = TheCard();
        std::lock_guard lock(c.mutex);
        c.inOpen = false;
        return MMSYSERR_NOERROR;
    }

    MMRESULT InjectedFailure(const char* call) override { return ReadVirtualCardFailure(configFile_, call); }

private:
    // Fills the block: frames i = 0 .. frames-1 exist once the card's clock has passed
    // t0 + (i + 1) / rate (at once on the fast clock); skip frames pass unrecorded first.
    void Run(char* buffer, uint32_t length, bool fast, Clock::time_point t0, uint64_t skip, const CaptureDone& done)
    {
        Card& c = TheCard();
        const int32_t rate = static_cast<int32_t>(format_.nSamplesPerSec);
        const uint32_t frames = length / format_.nBlockAlign;
        const uint32_t sampleBytes = format_.wBitsPerSample / 8;
        {
            // A fresh model, or a changed signal, first settles for 0.3 s of card time, so the
            // band-pass transients never reach a block (a real device would have settled while
            // the program waited). A buffer played once is no steady signal: it is heard from
            // its first frame, as a device plays it, and the model settles on silence instead.
            const VirtualMixerGains mixer = CurrentVirtualMixerGains();
            std::lock_guard lock(c.mutex);
            if (c.modelGeneration != c.outGeneration || c.mixerGeneration != mixer.generation) {
                c.modelGeneration = c.outGeneration;
                c.mixerGeneration = mixer.generation;
                const bool looped = c.loopsLeft == kEndless;
                for (int i = 0; i < rate * 3 / 10; ++i) {
                    double l = 0.0, r = 0.0;
                    if (looped)
                        NextInputFrame(c, rate, mixer, l, r);
                    else
                        c.model->Process(l, r);
                }
            }
            for (uint64_t i = 0; i < skip; ++i) {
                double l, r;
                NextInputFrame(c, rate, mixer, l, r);
            }
        }
        const uint32_t chunk = fast ? 4096 : std::max<uint32_t>(1, static_cast<uint32_t>(rate) / 100);
        uint32_t done_frames = 0;
        while (done_frames < frames) {
            const uint32_t n = std::min(chunk, frames - done_frames);
            if (!fast) {
                const auto due = t0 + FramesTime(done_frames + n, static_cast<uint32_t>(rate));
                std::unique_lock lock(waitMutex_);
                if (wake_.wait_until(lock, due, [this] { return stop_.load(); }))
                    break;
            } else if (stop_) {
                break;
            }
            {
                // The mixer is read once per chunk: a change made meanwhile holds from the next.
                const VirtualMixerGains mixer = CurrentVirtualMixerGains();
                std::lock_guard lock(c.mutex);
                char* p = buffer + size_t(done_frames) * format_.nBlockAlign;
                for (uint32_t i = 0; i < n; ++i) {
                    double l, r;
                    NextInputFrame(c, rate, mixer, l, r);
                    QuantiseSample(l, format_.wBitsPerSample, p);
                    if (format_.nChannels == 2)
                        QuantiseSample(r, format_.wBitsPerSample, p + sampleBytes);
                    p += format_.nBlockAlign;
                }
            }
            done_frames += n;
            filled_ = done_frames * format_.nBlockAlign;
        }
        {
            // The next block may join after the last frame this one got.
            std::lock_guard lock(c.mutex);
            c.inTimeline = !fast;
            c.inEnd = t0 + FramesTime(done_frames, static_cast<uint32_t>(rate));
            c.inTimelineFormat = format_;
        }
        if (done_frames < frames)
            return;  // stopped
        finished_ = true;
        done(frames * format_.nBlockAlign, MMSYSERR_NOERROR);
    }

    WaveFormat format_;
    VirtualCardSettings settings_;
    std::string configFile_;
    std::thread thread_;
    std::mutex waitMutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> filled_{0};
    std::atomic<bool> finished_{false};
    bool closed_ = false;
};

class VirtualPlayback : public PlaybackStream {
public:
    VirtualPlayback(const WaveFormat& format, std::string configFile)
        : format_(format), configFile_(std::move(configFile))
    {
    }
    ~VirtualPlayback() override { Close(); }

    MMRESULT Pause() override
    {
        Card& c = TheCard();
        std::lock_guard lock(c.mutex);
        c.outPaused = true;
        ++c.outGeneration;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Restart() override
    {
        Card& c = TheCard();
        std::lock_guard lock(c.mutex);
        c.outPaused = false;
        ++c.outGeneration;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Play(const char* data, uint32_t length, uint32_t loops) override
    {
        const uint32_t sampleBytes = format_.wBitsPerSample / 8;
        const uint32_t frames = length / format_.nBlockAlign;
        std::vector<double> left(frames), right(frames);
        for (uint32_t i = 0; i < frames; ++i) {
            const char* p = data + size_t(i) * format_.nBlockAlign;
            left[i] = DecodeSample(p, format_.wBitsPerSample);
            right[i] = format_.nChannels == 2 ? DecodeSample(p + sampleBytes, format_.wBitsPerSample) : left[i];
        }
        Card& c = TheCard();
        std::lock_guard lock(c.mutex);
        c.loopLeft = std::move(left);
        c.loopRight = std::move(right);
        c.outRate = format_.nSamplesPerSec;
        c.outPosition = 0.0;
        c.loopsLeft = loops == 0 ? 1 : loops;
        c.outPlaying = frames > 0;
        ++c.outGeneration;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override
    {
        Card& c = TheCard();
        std::lock_guard lock(c.mutex);
        c.outPlaying = false;
        c.loopLeft.clear();
        c.loopRight.clear();
        ++c.outGeneration;
        return MMSYSERR_NOERROR;
    }

    bool Busy() override
    {
        Card& c = TheCard();
        std::lock_guard lock(c.mutex);
        return c.outPlaying;
    }

    MMRESULT Close() override
    {
        if (closed_)
            return MMSYSERR_NOERROR;
        closed_ = true;
        Card& c = TheCard();
        std::lock_guard lock(c.mutex);
        c.outOpen = false;
        c.outPlaying = false;
        c.outPaused = false;
        c.loopLeft.clear();
        c.loopRight.clear();
        c.volume = nullptr;
        ++c.outGeneration;
        return MMSYSERR_NOERROR;
    }

    MMRESULT StreamError() override
    {
        const MMRESULT lost = ReadVirtualCardFailure(configFile_, "LoseOutput");
        if (lost != MMSYSERR_NOERROR)
            Reset();  // silent from now on, as a lost device is
        return lost;
    }

    MMRESULT InjectedFailure(const char* call) override { return ReadVirtualCardFailure(configFile_, call); }

private:
    WaveFormat format_;
    std::string configFile_;
    bool closed_ = false;
};

uint32_t FormatMask(const VirtualCardSettings& s)
{
    static const uint32_t rates[] = {11025, 22050, 44100, 48000, 96000};
    uint32_t mask = 0;
    for (int r = 0; r < 5; ++r) {
        for (int b = 0; b < 2; ++b) {
            WaveFormat f;
            f.nSamplesPerSec = rates[r];
            f.wBitsPerSample = b == 0 ? 8 : 16;
            if (!VirtualCardAccepts(s, f))
                continue;
            // Per rate four bits: mono 8, stereo 8, mono 16, stereo 16.
            mask |= (b == 0 ? 0x3u : 0xCu) << (4 * r);
        }
    }
    return mask;
}

class VirtualInput : public WaveInDevice {
public:
    std::string Name() const override { return InputDeviceName(kVirtualCardName); }
    std::string MixerName() const override { return kVirtualCardMixer; }
    std::string Kind() const override { return "virtual"; }

    MMRESULT Caps(WaveInCaps& caps) override
    {
        CopyDeviceName(Name(), caps.szPname);
        caps.dwFormats = FormatMask(ReadVirtualCardSettings(ConfigFile()));
        caps.wChannels = 2;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Query(const WaveFormat& format) override
    {
        return VirtualCardAccepts(ReadVirtualCardSettings(ConfigFile()), format) ? MMSYSERR_NOERROR
                                                                                 : WAVERR_BADFORMAT;
    }

    MMRESULT Open(const WaveFormat& format, std::unique_ptr<CaptureStream>& stream) override
    {
        const std::string file = ConfigFile();
        VirtualCardSettings settings = ReadVirtualCardSettings(file);
        if (!VirtualCardAccepts(settings, format))
            return WAVERR_BADFORMAT;
        if (uint32_t code = ReadVirtualCardFailure(file, "FailOpen"))
            return code;
        Card& c = TheCard();
        {
            std::lock_guard lock(c.mutex);
            if (c.inOpen)
                return MMSYSERR_ALLOCATED;
            c.inOpen = true;
        }
        stream = std::make_unique<VirtualCapture>(format, std::move(settings), file);
        return MMSYSERR_NOERROR;
    }
};

class VirtualOutput : public WaveOutDevice {
public:
    std::string Name() const override { return OutputDeviceName(kVirtualCardName); }
    std::string MixerName() const override { return kVirtualCardMixer; }
    std::string Kind() const override { return "virtual"; }

    MMRESULT Caps(WaveOutCaps& caps) override
    {
        CopyDeviceName(Name(), caps.szPname);
        caps.dwFormats = FormatMask(ReadVirtualCardSettings(ConfigFile()));
        caps.wChannels = 2;
        caps.dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_SAMPLEACCURATE;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Query(const WaveFormat& format) override
    {
        return VirtualCardAccepts(ReadVirtualCardSettings(ConfigFile()), format) ? MMSYSERR_NOERROR
                                                                                 : WAVERR_BADFORMAT;
    }

    MMRESULT Open(const WaveFormat& format, const std::atomic<uint32_t>* volume,
                  std::unique_ptr<PlaybackStream>& stream) override
    {
        const std::string file = ConfigFile();
        if (!VirtualCardAccepts(ReadVirtualCardSettings(file), format))
            return WAVERR_BADFORMAT;
        if (uint32_t code = ReadVirtualCardFailure(file, "FailOutOpen"))
            return code;
        Card& c = TheCard();
        {
            std::lock_guard lock(c.mutex);
            if (c.outOpen)
                return MMSYSERR_ALLOCATED;
            c.outOpen = true;
            c.outPaused = false;
            c.outPlaying = false;
            c.volume = volume;
            ++c.outGeneration;
        }
        stream = std::make_unique<VirtualPlayback>(format, file);
        return MMSYSERR_NOERROR;
    }
};

}  // namespace

void SetVirtualCardConfigFile(const std::string& path)
{
    Card& c = TheCard();
    std::lock_guard lock(c.mutex);
    c.configFile = path;
}

void EndVirtualCardTimeline()
{
    Card& c = TheCard();
    std::lock_guard lock(c.mutex);
    c.inTimeline = false;
}

std::unique_ptr<WaveInDevice> MakeVirtualCardInput()
{
    return std::make_unique<VirtualInput>();
}

std::unique_ptr<WaveOutDevice> MakeVirtualCardOutput()
{
    return std::make_unique<VirtualOutput>();
}
