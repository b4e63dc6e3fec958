// ALSA capture and playback for the wave devices. Every PCM is opened non-blocking with an
// explicit buffer (half a second) and period (a twenty-fifth): the library's default buffer on a
// sound-server PCM is about 24 seconds and would make every block wait for it. Each PCM lives on
// a backend thread of its own; the interface thread waits for those threads with a deadline.
#include "platform/alsa_backend.h"

#include "platform/capture_ring.h"
#include "platform/pulse_devices.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A warm capture stream is closed after this long without a block.
constexpr auto kWarmIdle = std::chrono::milliseconds(1500);
// A fresh stream drops this much before its first block: a graph-based server may start a
// stream with a quantum or two of zeros (1024 frames at 48 kHz are 21 ms) and a resampler's
// filter needs a few milliseconds to fill. PulseAudio delivers the source's own frames from the
// first one on; more than this would only delay every measurement that opens the input afresh.
constexpr double kFreshDropSeconds = 0.045;
// At most this long is spent dropping leading exact zeros of a fresh stream.
constexpr double kLeadingZerosMaxSeconds = 0.5;

// How a capture stream opened now reads its device: its period.
enum class CapturePace { Normal, Quick, Long };
CapturePace PaceFor(const WaveFormat& f)
{
    if (QuickCapture())
        return CapturePace::Quick;
    return CaptureBlockHint() >= uint64_t{f.nSamplesPerSec} * 3 / 10 ? CapturePace::Long : CapturePace::Normal;
}

// Whether a stream running at pace serves a block that wants another. A stream of long periods
// serves short blocks as well (it waits for a block's end by the clock), so the level meters'
// short blocks between a long spectrum's do not open the device afresh each time.
bool PaceServes(CapturePace running, CapturePace wanted)
{
    return running == wanted || (running == CapturePace::Long && wanted == CapturePace::Normal);
}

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
    // A sound server that many clients reach at once turns some away for a moment; it is asked
    // again for about three quarters of a second. Where no server listens at all (the pulse
    // plugin is configured, the server is not running) the refusal is final at once: asking
    // again would only make every start and every device survey wait that long for nothing.
    int e = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
        e = snd_pcm_open(pcm, name.c_str(), dir, SND_PCM_NONBLOCK);
        if (e != -ECONNREFUSED && e != -EAGAIN)
            return e;
        if (attempt == 0 && !SoundServerMayListen())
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
                   snd_pcm_uframes_t& period, PcmLayout& layout, CapturePace pace = CapturePace::Normal)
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
    // Capture wakes every 40 ms, so a block completes within that of its last frame while the
    // stream runs all through a measurement; a quick capture (SetQuickCapture) every 10 ms, as a
    // sound server then hands the frames over in stretches that short (a sweep step waited for
    // a whole stretch beyond its block, 50 ms on average). A sound server's PCM (an I/O plugin,
    // whose frames come as the server sends them, not as a period fills) opened for long blocks
    // (SetCaptureBlockHint) has periods of 400 ms: its reader wakes about twice a block instead
    // of 25 times a second, and a block still completes within a server's stretch of its last
    // frame, as the engine waits for that frame by the clock. A card's own PCM keeps 40 ms: its
    // frames become readable only as its periods fill. Playback repeats a loop that never changes
    // while it plays, so it writes 100 ms at a time into half a second (a stop drops the buffer
    // at once either way). Few wakeups keep the program's share of a core small.
    const bool playback = dir == SND_PCM_STREAM_PLAYBACK;
    const bool longPeriods = !playback && pace == CapturePace::Long && snd_pcm_type(pcm) == SND_PCM_TYPE_IOPLUG;
    period = std::max<snd_pcm_uframes_t>(128, playback                       ? rate / 10
                                              : pace == CapturePace::Quick ? rate / 100
                                              : longPeriods                ? rate * 2 / 5
                                                                           : rate / 25);
    snd_pcm_uframes_t buffer = std::max<snd_pcm_uframes_t>({1024, rate / 2, 4 * period});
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

// A wait on a PCM that another thread can cut short: the PCM's poll descriptors and an eventfd
// polled together. Without it a reset or a close would wait for the engine thread's next turn
// (the next period, or the 50 ms the wait is bounded by), and every stop would cost that.
class PcmWait {
public:
    PcmWait() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~PcmWait()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    PcmWait(const PcmWait&) = delete;
    PcmWait& operator=(const PcmWait&) = delete;

    // Any thread: the engine thread's wait (the current or the next one) returns at once.
    void Wake()
    {
        const uint64_t one = 1;
        if (fd_ >= 0 && write(fd_, &one, sizeof one) < 0) {
            // The counter is full: a wake is pending anyway.
        }
    }

    // The engine thread: as snd_pcm_wait(pcm, timeoutMs), and 0 also after a wake. 1 means the
    // PCM is ready or has an error, which its next read or write tells.
    int Wait(snd_pcm_t* pcm, int timeoutMs)
    {
        const int count = snd_pcm_poll_descriptors_count(pcm);
        if (fd_ < 0 || count <= 0)
            return snd_pcm_wait(pcm, timeoutMs);
        fds_.resize(static_cast<size_t>(count) + 1);
        if (snd_pcm_poll_descriptors(pcm, fds_.data(), static_cast<unsigned>(count)) != count)
            return snd_pcm_wait(pcm, timeoutMs);
        fds_[static_cast<size_t>(count)] = pollfd{fd_, POLLIN, 0};
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                return 0;
            const int r = poll(fds_.data(), fds_.size(), static_cast<int>(left));
            if (r < 0 && errno != EINTR)
                return -errno;
            if (r <= 0)
                continue;  // interrupted, or the time is up (the next turn returns 0)
            if (fds_[static_cast<size_t>(count)].revents & POLLIN) {
                uint64_t counter = 0;
                if (read(fd_, &counter, sizeof counter) < 0) {
                    // Already read: nothing pending.
                }
                return 0;
            }
            // A plugin's descriptor (a sound server's) may wake without frames: its revents say.
            unsigned short revents = 0;
            const int e = snd_pcm_poll_descriptors_revents(pcm, fds_.data(), static_cast<unsigned>(count), &revents);
            if (e < 0)
                return e;
            if (revents & (POLLIN | POLLOUT | POLLERR | POLLNVAL))
                return 1;
        }
    }

private:
    const int fd_;
    std::vector<pollfd> fds_;  // the engine thread only
};

std::atomic<uint32_t> captureOpens{0};
// Playback streams of this program that are open right now (any ALSA device).
std::atomic<int> openPlaybacks{0};

// ---- Backend threads and their deadlines ---------------------------------------------------------
// A sound server that stops answering (stopped, not dead) keeps the pulse plugin waiting in
// open, drop, drain and close for as long as it is stopped. So every PCM lives on a backend
// thread from its open to its close, and the interface thread waits for that thread at most
// kAnswerDeadline. Past it the call fails with MMSYSERR_NODRIVER and the thread is left to finish
// alone: when its call returns it closes its PCM and ends, touching nothing of its callers.

// How long the interface thread waits for an answer of a backend thread.
constexpr auto kAnswerDeadline = std::chrono::milliseconds(1000);
// A running capture stream that delivers no frame for this long has stalled (a stream delivers
// its frames at least every 400 ms).
constexpr auto kStallLimit = std::chrono::milliseconds(1000);
// A capture engine's waits: between blocks this long; while a block fills until the frames it
// misses are due, at least kIdleReadMs and at most a quarter of the stream's buffer (so the
// device never overruns), and never more than kLongestReadMs.
constexpr int kIdleReadMs = 50;
constexpr int kLongestReadMs = 400;

// A playback stream whose device took no frame for this long is lost (a frozen server); a
// server that only hiccups takes frames again well within it.
constexpr auto kPlaybackStallLimit = std::chrono::milliseconds(2000);
// How long a call waits for an earlier, unanswered thread of the same PCM to end before it gives
// up at once: right after a server answers again such threads end within milliseconds, while a
// stopped server would cost every further call the whole deadline.
constexpr auto kStuckGrace = std::chrono::milliseconds(200);

// One backend thread as its callers see it.
struct ThreadCore {
    explicit ThreadCore(std::string pcmName) : pcm(std::move(pcmName)) {}
    const std::string pcm;
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;  // the thread has closed its PCM and ends

    void Finish()
    {
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    }
    bool Finished()
    {
        std::lock_guard lock(mutex);
        return finished;
    }
    bool WaitFinished(Clock::time_point until)
    {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, until, [this] { return finished; });
    }
};

// Threads that nobody waits for any more (a deadline passed, or their stream stalled), kept
// until they end so that later calls on the same PCM know the device has not answered yet.
std::mutex stuckMutex;
std::vector<std::shared_ptr<ThreadCore>> stuckThreads;

void MarkStuck(const std::shared_ptr<ThreadCore>& core)
{
    std::lock_guard lock(stuckMutex);
    stuckThreads.push_back(core);
}

void GiveUp(const std::shared_ptr<ThreadCore>& core, const char* call)
{
    MarkStuck(core);
    AppendWaveDriverLog("ALSA " + core->pcm + ": no answer within 1 s (" + call + "), the stream is given up");
}

// True when no unanswered thread of pcm is left, waiting until `until` at most for them to end.
bool NoneStuck(const std::string& pcm, Clock::time_point until)
{
    std::vector<std::shared_ptr<ThreadCore>> same;
    {
        std::lock_guard lock(stuckMutex);
        std::erase_if(stuckThreads, [](const std::shared_ptr<ThreadCore>& c) { return c->Finished(); });
        for (const std::shared_ptr<ThreadCore>& c : stuckThreads)
            if (c->pcm == pcm)
                same.push_back(c);
    }
    for (const std::shared_ptr<ThreadCore>& c : same)
        if (!c->WaitFinished(until))
            return false;
    return true;
}

// Before a new call on pcm: false, with a log line, while an earlier call is still unanswered.
bool MayAsk(const std::string& pcm, const char* call, Clock::time_point deadline)
{
    if (NoneStuck(pcm, std::min(deadline, Clock::now() + kStuckGrace)))
        return true;
    AppendWaveDriverLog("ALSA " + pcm + ": " + call + " not tried, an earlier call has had no answer yet");
    return false;
}

// Starts body on a thread of its own; false when the system has no thread to give.
bool StartThread(std::function<void()> body)
{
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        AppendWaveDriverLog("ALSA: no backend thread could be started");
        return false;
    }
}

// Runs job on a thread of its own and waits for its result until deadline. False when the
// deadline passed or no thread could be had; a job past the deadline finishes alone, closing
// what it opened, so it must hold copies of everything it uses.
template <typename Result>
bool RunWithDeadline(const std::string& pcm, const char* call, Clock::time_point deadline,
                     std::function<Result()> job, Result& result)
{
    if (!MayAsk(pcm, call, deadline))
        return false;
    struct Shared {
        explicit Shared(const std::string& name) : core(name) {}
        ThreadCore core;
        Result result{};
    };
    auto shared = std::make_shared<Shared>(pcm);
    const std::shared_ptr<ThreadCore> core(shared, &shared->core);
    const bool started = StartThread([shared, job = std::move(job)] {
        Result r = job();
        {
            std::lock_guard lock(shared->core.mutex);
            shared->result = std::move(r);
        }
        shared->core.Finish();
    });
    if (!started)
        return false;
    if (!core->WaitFinished(deadline)) {
        GiveUp(core, call);
        return false;
    }
    std::lock_guard lock(core->mutex);
    result = shared->result;
    return true;
}

struct CapsAnswer {
    int error = 0;
    uint32_t formats = 0;
    uint16_t channels = 0;
};

// ---- Capture engine ------------------------------------------------------------------------------
// One capture PCM on a thread of its own, which opens it, reads it and closes it. The thread
// reads the PCM all the time, with or without a block in flight, into a ring of the latest frames
// (in the wave format) and moves them from there into the block in flight. So a block that joins
// its predecessor begins with the frame after that block's last one: what arrived in between
// waited in the ring. After kWarmIdle without a block the thread closes the PCM and ends.
//
// The ring is guarded by the engine's mutex rather than lock-free: handing a block over (which
// frames it gets, whether it is full at once, the completion call) has to happen in one step
// with the ring's read position, so a lock-free ring would still need the lock around it. Both
// threads hold the lock only to copy frames (one read of the PCM, or at a start what the block
// takes from the ring, at most one block); the thread never holds it during an ALSA call.
class CaptureEngine : public std::enable_shared_from_this<CaptureEngine> {
public:
    CaptureEngine(std::string pcmName, const WaveFormat& f, CapturePace pace)
        : name_(std::move(pcmName)), format_(f), pace_(pace), core_(std::make_shared<ThreadCore>(name_)),
          ring_(f.nBlockAlign, RingFrames(f))
    {
        idleSince_ = Clock::now();
    }

    // Starts the thread, which opens and starts the PCM, and waits for the open until deadline.
    MMRESULT Launch(Clock::time_point deadline)
    {
        auto self = shared_from_this();
        if (!StartThread([self] { self->Main(); }))
            return MMSYSERR_NOMEM;
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [this] { return opened_; })) {
            quit_ = true;  // the thread closes the PCM as soon as the open returns
            wait_.Wake();
            lock.unlock();
            GiveUp(core_, "snd_pcm_open");
            return MMSYSERR_NODRIVER;
        }
        if (openError_ < 0) {
            AppendWaveDriverLog(Describe(name_, "capture open failed", openError_));
            return CodeOf(openError_);
        }
        return MMSYSERR_NOERROR;
    }

    // Ends the engine: a block in flight ends with an error, the thread closes the PCM. Waits
    // for that until deadline, unless the stream has stalled (its close may wait for as long as
    // the server does).
    void Shutdown(Clock::time_point deadline)
    {
        bool stalled = false;
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            wait_.Wake();
            stalled = stalled_;
            if (filling_) {
                // Never leave a block waiting for ever.
                filling_ = false;
                done_(filled_, MMSYSERR_NODRIVER);
                done_ = nullptr;
            }
        }
        if (!stalled && !core_->WaitFinished(deadline))
            GiveUp(core_, "snd_pcm_close");
    }

    const WaveFormat& Format() const { return format_; }
    CapturePace Pace() const { return pace_; }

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

    MMRESULT Start(char* buffer, uint32_t length, BlockStart how, CaptureDone done)
    {
        std::lock_guard lock(mutex_);
        if (ended_)
            return MMSYSERR_NODRIVER;
        const uint32_t align = format_.nBlockAlign;
        buffer_ = buffer;
        length_ = length - length % align;
        filled_ = 0;
        done_ = std::move(done);
        filling_ = true;
        deadlinePending_ = true;
        const uint32_t frames = length_ / align;
        if (how == BlockStart::Fresh) {
            // Frames from now on only: what the ring and the device hold arrived before.
            ring_.Clear();
            drainDevice_ = true;
            ++epoch_;
        } else if (!joinable_ || ring_.Frames() > frames) {
            // More than a block behind, or nothing to join: the newest frames, so the delay
            // never grows.
            ring_.KeepNewest(frames);
        }
        FillFromRing();
        return MMSYSERR_NOERROR;
    }

    uint32_t Stop()
    {
        std::lock_guard lock(mutex_);
        const uint32_t bytes = filling_ ? filled_ : 0;
        if (filling_)
            joinable_ = true;  // the ring goes on after the last frame this block got
        filling_ = false;
        buffer_ = nullptr;
        done_ = nullptr;
        return bytes;
    }

private:
    // The ring holds what a block may still want: at least a second, and twice the longest
    // block the program asks for (32768 frames), so a block that keeps up always joins.
    static uint32_t RingFrames(const WaveFormat& f) { return std::max<uint32_t>(65536, f.nSamplesPerSec); }

    void Main()
    {
        snd_pcm_t* pcm = nullptr;
        snd_pcm_uframes_t period = 0;
        PcmLayout layout;
        const int e = OpenConfigured(name_, SND_PCM_STREAM_CAPTURE, format_, &pcm, period, layout, pace_);
        if (e == 0) {
            pcm_ = pcm;
            period_ = period;
            layout_ = layout;
            pcmFrameBytes_ = format_.nChannels * layout.sampleBytes;
            snd_pcm_uframes_t buffer = 0, ignored = 0;
            if (snd_pcm_get_params(pcm, &buffer, &ignored) == 0 && format_.nSamplesPerSec > 0)
                longestWaitMs_ = static_cast<int>(std::clamp<uint64_t>(uint64_t{buffer} * 250 / format_.nSamplesPerSec,
                                                                       kIdleReadMs, kLongestReadMs));
            scratch_.resize(size_t(period_) * 4 * pcmFrameBytes_);
            if (layout_.packing != Pcm24::None)
                converted_.resize(size_t(period_) * 4 * format_.nBlockAlign);
        }
        {
            std::lock_guard lock(mutex_);
            opened_ = true;
            openError_ = e;
            changed_.notify_all();
        }
        if (e == 0) {
            if (!quit_ && StartStream())
                Run();
            snd_pcm_close(pcm_);
        }
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        core_->Finish();
    }

    // Ends the block in flight with the device-error code.
    void EndBlockWithError(MMRESULT code = MMSYSERR_NODRIVER)
    {
        ended_ = true;
        if (filling_) {
            filling_ = false;
            done_(filled_, code);
            done_ = nullptr;
        }
    }

    void EndWithError(int err)
    {
        // The device failed: the block in flight ends with what it has.
        AppendWaveDriverLog(Describe(name_, "capture device lost", err));
        std::lock_guard lock(mutex_);
        EndBlockWithError();
    }

    // The stream delivers nothing (a server that stopped answering): the block in flight ends
    // with an error, and the close that follows may wait for as long as the server does.
    void Stalled(const std::string& what)
    {
        AppendWaveDriverLog("ALSA " + name_ + ": " + what);
        MarkStuck(core_);
        std::lock_guard lock(mutex_);
        stalled_ = true;
        EndBlockWithError(WAVERR_STALLED);
    }

    // Starts the stream and drops its warm-up: a fixed stretch, then, while one of the program's
    // own playback streams is open, leading exact zeros for at most kLeadingZerosMaxSeconds (a
    // fresh server stream may start with a run of zeros before the tone arrives). Without a tone
    // of its own the zeros are the input itself: a silent input is measured at once.
    bool StartStream()
    {
        int e = snd_pcm_start(pcm_);
        if (e < 0 && e != -EBADFD) {
            EndWithError(e);
            return false;
        }
        const uint64_t rate = format_.nSamplesPerSec;
        const uint64_t fixed = static_cast<uint64_t>(kFreshDropSeconds * rate);
        const uint64_t zerosMax =
            openPlaybacks.load() > 0 ? static_cast<uint64_t>(kLeadingZerosMaxSeconds * rate) : 0;
        uint64_t dropped = 0;
        lastFrames_ = Clock::now();
        while (!quit_) {
            const snd_pcm_sframes_t n = ReadSome();
            if (n < 0)
                return false;
            if (n == 0)
                continue;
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
    // the device is gone or has stalled (then the engine has ended).
    snd_pcm_sframes_t ReadSome(int waitMs = kIdleReadMs)
    {
        int w = wait_.Wait(pcm_, waitMs);
        if (w < 0 && w != -EPIPE && w != -ESTRPIPE) {
            EndWithError(w);
            return -1;
        }
        const snd_pcm_uframes_t maxFrames = scratch_.size() / pcmFrameBytes_;
        snd_pcm_sframes_t n = snd_pcm_readi(pcm_, scratch_.data(), maxFrames);
        // The pulse plugin answers 0 frames, not -EAGAIN, once the server has ended the stream
        // (its source unloaded): that too is a stream that delivers nothing.
        if (n == -EAGAIN || n == 0) {
            if (Clock::now() - lastFrames_ > kStallLimit) {
                Stalled("capture stalled, no frames for 1 s (the device does not answer)");
                return -1;
            }
            return 0;
        }
        lastFrames_ = Clock::now();
        if (n == -EPIPE || n == -ESTRPIPE) {
            // Overrun: the frames are no longer contiguous, so a block in flight starts again
            // and what the ring holds cannot be joined to what follows.
            int e = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
            if (e >= 0)
                e = snd_pcm_start(pcm_);
            if (e < 0 && e != -EBADFD) {
                EndWithError(e);
                return -1;
            }
            std::lock_guard lock(mutex_);
            ring_.Clear();
            joinable_ = false;
            if (filling_) {
                AppendWaveDriverLog(Describe(name_, "capture overrun, block restarted", static_cast<int>(n)));
                filled_ = 0;
                blockDeadline_ = BlockDeadline();
            }
            return 0;
        }
        if (n < 0) {
            EndWithError(static_cast<int>(n));
            return -1;
        }
        return n;
    }

    // Reads and drops what the device holds, without waiting: it is older than a fresh block.
    void DrainDevice()
    {
        const snd_pcm_uframes_t maxFrames = scratch_.size() / pcmFrameBytes_;
        while (true) {
            const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
            if (avail <= 0)
                break;
            if (snd_pcm_readi(pcm_, scratch_.data(), std::min<snd_pcm_uframes_t>(avail, maxFrames)) <= 0)
                break;
        }
    }

    // How long the next wait may last while a block fills (lock held): until the frames it still
    // misses are due, at least kIdleReadMs and at most longestWaitMs_. A sound server's PCM wakes
    // its reader only once a whole period has gathered (or not at all before the wait ends), so
    // the reader would otherwise wake every 50 ms all through a long block for frames nobody
    // waits for yet.
    int WaitForRestOfBlockMs() const
    {
        const uint64_t missing = (length_ - filled_) / format_.nBlockAlign;
        const uint64_t ms = (missing * 1000 + format_.nSamplesPerSec - 1) / format_.nSamplesPerSec + 1;
        return static_cast<int>(std::clamp<uint64_t>(ms, kIdleReadMs, longestWaitMs_));
    }

    // A block is full after its duration; a second more and the stream counts as stalled.
    Clock::time_point BlockDeadline() const
    {
        const auto duration = std::chrono::microseconds(uint64_t(length_) * 1000000 / format_.nAvgBytesPerSec);
        return Clock::now() + duration + kAnswerDeadline;
    }

    // Moves frames from the ring into the block in flight and completes it when full (lock held).
    void FillFromRing()
    {
        const uint32_t align = format_.nBlockAlign;
        filled_ += ring_.Take(buffer_ + filled_, (length_ - filled_) / align) * align;
        if (filled_ < length_)
            return;
        filling_ = false;
        joinable_ = true;  // the ring goes on after this block's last frame
        done_(filled_, MMSYSERR_NOERROR);
        done_ = nullptr;
        buffer_ = nullptr;
        idleSince_ = Clock::now();
    }

    void Run()
    {
        while (true) {
            uint64_t epoch;
            bool drain;
            bool late;
            int waitMs = kIdleReadMs;
            {
                std::lock_guard lock(mutex_);
                if (quit_)
                    break;
                if (!claimed_ && !filling_ && Clock::now() - idleSince_ > kWarmIdle) {
                    ended_ = true;
                    break;
                }
                if (deadlinePending_) {
                    deadlinePending_ = false;
                    blockDeadline_ = BlockDeadline();
                }
                late = filling_ && Clock::now() > blockDeadline_;
                drain = drainDevice_;
                drainDevice_ = false;
                epoch = epoch_;
                if (filling_)
                    waitMs = WaitForRestOfBlockMs();
            }
            if (late) {
                Stalled("capture block not filled within its duration and 1 s");
                break;
            }
            if (drain) {
                DrainDevice();
                continue;
            }
            const snd_pcm_sframes_t n = ReadSome(waitMs);
            if (n < 0)
                return;
            if (n == 0)
                continue;
            const auto frames = static_cast<uint32_t>(n);
            const char* data = scratch_.data();
            if (layout_.packing != Pcm24::None) {
                Pcm24ToContainers(scratch_.data(), frames * format_.nChannels, layout_.packing, converted_.data());
                data = converted_.data();
            }
            std::lock_guard lock(mutex_);
            // A fresh block was started while these frames were read: they arrived before it.
            if (epoch != epoch_)
                continue;
            if (ring_.Append(data, frames) > 0)
                joinable_ = false;  // frames after the last block's end were lost
            if (filling_)
                FillFromRing();
        }
    }

    const std::string name_;
    const WaveFormat format_;
    const CapturePace pace_;  // the periods it was opened with
    const std::shared_ptr<ThreadCore> core_;

    // The engine's thread only, from the open on.
    snd_pcm_t* pcm_ = nullptr;
    snd_pcm_uframes_t period_ = 0;
    int longestWaitMs_ = kIdleReadMs;  // a quarter of the buffer, set at the open
    PcmLayout layout_;
    uint32_t pcmFrameBytes_ = 0;
    std::vector<char> scratch_;    // one read as the PCM delivers it
    std::vector<char> converted_;  // the same in 32-bit containers (24-bit layouts)
    Clock::time_point lastFrames_;

    std::mutex mutex_;
    std::condition_variable changed_;
    PcmWait wait_;
    std::atomic<bool> quit_{false};
    bool opened_ = false;
    int openError_ = 0;
    bool ended_ = false;
    bool stalled_ = false;
    bool claimed_ = false;
    bool filling_ = false;
    bool drainDevice_ = false;     // a fresh block wants what the device holds dropped
    bool deadlinePending_ = false; // a block was started; its deadline counts from the thread's next turn
    bool joinable_ = false;        // the ring begins right after the last block's last frame
    uint64_t epoch_ = 0;           // counts fresh starts
    CaptureRing ring_;
    char* buffer_ = nullptr;
    uint32_t length_ = 0;
    uint32_t filled_ = 0;
    CaptureDone done_;
    Clock::time_point idleSince_;
    Clock::time_point blockDeadline_;
};

// The warm engines by PCM name (interface thread only); the ones left at exit are ended.
struct WarmEngines {
    std::map<std::string, std::shared_ptr<CaptureEngine>> engines;
    ~WarmEngines()
    {
        const auto deadline = Clock::now() + kAnswerDeadline;
        for (auto& [name, engine] : engines)
            engine->Shutdown(deadline);
    }
};

std::map<std::string, std::shared_ptr<CaptureEngine>>& Warm()
{
    static WarmEngines warm;
    return warm.engines;
}

// Ends the engine of pcm unless it is in use; true when none is left.
bool Retire(const std::string& pcm, Clock::time_point deadline)
{
    auto& warm = Warm();
    auto it = warm.find(pcm);
    if (it == warm.end())
        return true;
    if (it->second->Claimed())
        return false;
    const std::shared_ptr<CaptureEngine> engine = std::move(it->second);
    warm.erase(it);
    engine->Shutdown(deadline);
    return true;
}

class AlsaCapture : public CaptureStream {
public:
    explicit AlsaCapture(std::shared_ptr<CaptureEngine> engine) : engine_(std::move(engine)) {}
    ~AlsaCapture() override { Close(); }

    MMRESULT Start(char* buffer, uint32_t length, BlockStart how, CaptureDone done) override
    {
        return engine_ ? engine_->Start(buffer, length, how, std::move(done)) : MMSYSERR_INVALHANDLE;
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

// The capabilities of a PCM, asked on a backend thread.
MMRESULT CapsOf(const std::string& pcmName, snd_pcm_stream_t dir, uint32_t& formats, uint16_t& channels)
{
    CapsAnswer a;
    const bool answered = RunWithDeadline<CapsAnswer>(pcmName, "capabilities", Clock::now() + kAnswerDeadline,
                                                      [pcmName, dir] {
                                                          CapsAnswer r;
                                                          snd_pcm_t* pcm = nullptr;
                                                          r.error = OpenPcm(&pcm, pcmName, dir);
                                                          if (r.error < 0)
                                                              return r;
                                                          r.formats = MaskFromParams(pcm, IsHardware(pcmName), r.channels);
                                                          snd_pcm_close(pcm);
                                                          return r;
                                                      },
                                                      a);
    if (!answered)
        return MMSYSERR_NODRIVER;
    if (a.error < 0)
        return a.error == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
    formats = a.formats;
    channels = a.channels;
    return MMSYSERR_NOERROR;
}

// Each format tested on one open of the PCM; every code the open's failure when it fails.
std::vector<MMRESULT> QueryPcmEach(const std::string& pcmName, snd_pcm_stream_t dir, const std::vector<WaveFormat>& formats,
                                   Clock::time_point deadline)
{
    struct EachAnswer {
        int openError = 0;
        std::vector<int> formatErrors;
    };
    EachAnswer a;
    const bool answered = RunWithDeadline<EachAnswer>(pcmName, "format query", deadline,
                                                      [pcmName, dir, formats] {
                                                          EachAnswer r;
                                                          snd_pcm_t* pcm = nullptr;
                                                          r.openError = OpenPcm(&pcm, pcmName, dir);
                                                          if (r.openError < 0)
                                                              return r;
                                                          snd_pcm_hw_params_t* hw;
                                                          snd_pcm_hw_params_alloca(&hw);
                                                          for (const WaveFormat& f : formats)
                                                              r.formatErrors.push_back(TestFormat(pcm, hw, f, IsHardware(pcmName)));
                                                          snd_pcm_close(pcm);
                                                          return r;
                                                      },
                                                      a);
    if (!answered)
        return std::vector<MMRESULT>(formats.size(), MMSYSERR_NODRIVER);
    if (a.openError < 0) {
        AppendWaveDriverLog(Describe(pcmName, "cannot be reached", a.openError));
        return std::vector<MMRESULT>(formats.size(), CodeOf(a.openError));
    }
    std::vector<MMRESULT> results;
    for (int e : a.formatErrors)
        results.push_back(e < 0 ? WAVERR_BADFORMAT : MMSYSERR_NOERROR);
    return results;
}

// One format tested: the open's failure code, or whether the format is taken.
MMRESULT QueryPcm(const std::string& pcmName, snd_pcm_stream_t dir, const WaveFormat& f, Clock::time_point deadline)
{
    return QueryPcmEach(pcmName, dir, {f}, deadline).front();
}

// A card's PCM "hw:N,D" has the card's mixer "hw:N"; any other PCM ("default", "pulse") the
// control device of the same name, which for a sound server's plugin is the server's mixer.
std::string AlsaMixerOfPcm(const std::string& pcm)
{
    if (pcm.rfind("hw:", 0) == 0)
        return pcm.substr(0, pcm.find(','));
    return pcm;
}

class AlsaInput : public WaveInDevice {
public:
    AlsaInput(std::string pcm, std::string name) : pcm_(std::move(pcm)), name_(std::move(name)) {}

    std::string Name() const override { return name_; }
    std::string MixerName() const override { return AlsaMixerOfPcm(pcm_); }
    std::string Kind() const override { return IsHardware(pcm_) ? "card" : "alsa"; }

    MMRESULT Caps(WaveInCaps& caps) override
    {
        CopyDeviceName(name_, caps.szPname);
        Retire(pcm_, Clock::now() + kAnswerDeadline);
        return CapsOf(pcm_, SND_PCM_STREAM_CAPTURE, caps.dwFormats, caps.wChannels);
    }

    MMRESULT Query(const WaveFormat& f) override
    {
        const auto deadline = Clock::now() + kAnswerDeadline;
        auto& warm = Warm();
        if (auto it = warm.find(pcm_); it != warm.end() && it->second->Alive()) {
            const WaveFormat& w = it->second->Format();
            if (w.nSamplesPerSec == f.nSamplesPerSec && w.wBitsPerSample == f.wBitsPerSample
                && w.nChannels == f.nChannels)
                return MMSYSERR_NOERROR;  // running right now in this format
            if (!Retire(pcm_, deadline))
                return MMSYSERR_ALLOCATED;
        }
        return QueryPcm(pcm_, SND_PCM_STREAM_CAPTURE, f, deadline);
    }

    std::vector<MMRESULT> QueryEach(const std::vector<WaveFormat>& formats) override
    {
        // A running stream keeps the device busy for other formats: it is closed first, as a
        // capabilities call closes it.
        const auto deadline = Clock::now() + kAnswerDeadline;
        if (!Retire(pcm_, deadline))
            return std::vector<MMRESULT>(formats.size(), MMSYSERR_ALLOCATED);
        return QueryPcmEach(pcm_, SND_PCM_STREAM_CAPTURE, formats, deadline);
    }

    MMRESULT Open(const WaveFormat& f, std::unique_ptr<CaptureStream>& stream) override
    {
        const auto deadline = Clock::now() + kAnswerDeadline;
        auto& warm = Warm();
        if (auto it = warm.find(pcm_); it != warm.end()) {
            const WaveFormat& w = it->second->Format();
            const bool same = w.nSamplesPerSec == f.nSamplesPerSec && w.wBitsPerSample == f.wBitsPerSample
                && w.nChannels == f.nChannels && PaceServes(it->second->Pace(), PaceFor(f));
            if (same && it->second->Claim()) {
                stream = std::make_unique<AlsaCapture>(it->second);
                return MMSYSERR_NOERROR;
            }
            if (!Retire(pcm_, deadline))  // another format or period, or ended: closed before the new one opens
                return MMSYSERR_ALLOCATED;
        }
        if (!MayAsk(pcm_, "capture open", deadline))
            return MMSYSERR_NODRIVER;
        auto engine = std::make_shared<CaptureEngine>(pcm_, f, PaceFor(f));
        if (MMRESULT r = engine->Launch(deadline))
            return r;
        ++captureOpens;
        engine->Claim();
        warm[pcm_] = engine;
        stream = std::make_unique<AlsaCapture>(engine);
        return MMSYSERR_NOERROR;
    }

    // A warm engine, not claimed: the next Open in this format claims it, and it ends by itself
    // after kWarmIdle otherwise.
    MMRESULT StartAhead(const WaveFormat& f) override
    {
        const auto deadline = Clock::now() + kAnswerDeadline;
        auto& warm = Warm();
        if (auto it = warm.find(pcm_); it != warm.end()) {
            const WaveFormat& w = it->second->Format();
            if (w.nSamplesPerSec == f.nSamplesPerSec && w.wBitsPerSample == f.wBitsPerSample
                && w.nChannels == f.nChannels && PaceServes(it->second->Pace(), PaceFor(f)) && it->second->Alive())
                return MMSYSERR_NOERROR;  // running in this format and period already
            if (!Retire(pcm_, deadline))
                return MMSYSERR_ALLOCATED;
        }
        if (!MayAsk(pcm_, "capture open", deadline))
            return MMSYSERR_NODRIVER;
        auto engine = std::make_shared<CaptureEngine>(pcm_, f, PaceFor(f));
        if (MMRESULT r = engine->Launch(deadline))
            return r;
        ++captureOpens;
        warm[pcm_] = engine;
        return MMSYSERR_NOERROR;
    }

private:
    std::string pcm_;
    std::string name_;
};

// ---- Playback ------------------------------------------------------------------------------------
// One playback PCM on a thread of its own, which opens it, plays what it is given, drops it on a
// reset and closes it. The interface thread asks for these through the engine's mutex and waits
// for the answer at most kAnswerDeadline.
class PlaybackEngine : public std::enable_shared_from_this<PlaybackEngine> {
public:
    PlaybackEngine(std::string pcmName, const WaveFormat& f, const std::atomic<uint32_t>* volume)
        : name_(std::move(pcmName)), format_(f), core_(std::make_shared<ThreadCore>(name_)), volume_(volume)
    {
    }

    MMRESULT Launch(Clock::time_point deadline)
    {
        auto self = shared_from_this();
        if (!StartThread([self] { self->Main(); }))
            return MMSYSERR_NOMEM;
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [this] { return opened_; })) {
            GiveUpLocked(lock, "snd_pcm_open");
            return MMSYSERR_NODRIVER;
        }
        if (openError_ < 0) {
            AppendWaveDriverLog(Describe(name_, "playback open failed", openError_));
            return CodeOf(openError_);
        }
        return MMSYSERR_NOERROR;
    }

    void Pause(bool on)
    {
        {
            std::lock_guard lock(mutex_);
            paused_ = on;
        }
        changed_.notify_all();  // a thread holding back a paused loop plays it now
    }

    MMRESULT Play(const char* data, uint32_t length, uint32_t loops)
    {
        if (MMRESULT r = Reset())
            return r;
        std::lock_guard lock(mutex_);
        if (lost_ || quit_)
            return MMSYSERR_NODRIVER;
        loop_.assign(data, data + length);
        loops_ = loops;
        ++generation_;
        framesTaken_ = 0;
        playing_ = true;
        busy_ = true;
        changed_.notify_all();
        return MMSYSERR_NOERROR;
    }

    // Stops playing and drops what the device holds.
    MMRESULT Reset()
    {
        const auto deadline = Clock::now() + kAnswerDeadline;
        std::unique_lock lock(mutex_);
        if (quit_)
            return MMSYSERR_NOERROR;  // closed or given up: nothing of it plays any more
        const uint64_t asked = ++resetAsked_;
        interrupt_ = true;
        wait_.Wake();
        changed_.notify_all();
        if (!changed_.wait_until(lock, deadline, [&] { return resetDone_ >= asked || ended_; })) {
            GiveUpLocked(lock, "snd_pcm_drop");
            return MMSYSERR_NODRIVER;
        }
        return MMSYSERR_NOERROR;
    }

    bool Busy() { return busy_; }

    MMRESULT StreamError()
    {
        std::lock_guard lock(mutex_);
        return lost_ ? lostCode_ : MMSYSERR_NOERROR;
    }

    int64_t FramesTaken() const { return static_cast<int64_t>(framesTaken_.load()); }

    MMRESULT Close()
    {
        const auto deadline = Clock::now() + kAnswerDeadline;
        {
            std::lock_guard lock(mutex_);
            if (quit_)
                return MMSYSERR_NOERROR;  // closed, or given up and left to close alone
            quit_ = true;
            interrupt_ = true;
            wait_.Wake();
            playing_ = false;
            busy_ = false;
            changed_.notify_all();
        }
        if (core_->WaitFinished(deadline))
            return MMSYSERR_NOERROR;
        std::unique_lock lock(mutex_);
        GiveUpLocked(lock, "snd_pcm_close");
        return MMSYSERR_NODRIVER;
    }

private:
    // Leaves the thread to finish alone: it plays nothing more and no longer reads the volume
    // word, which belongs to the caller.
    void GiveUpLocked(std::unique_lock<std::mutex>& lock, const char* call)
    {
        quit_ = true;
        interrupt_ = true;
        wait_.Wake();
        playing_ = false;
        busy_ = false;
        volume_ = nullptr;
        changed_.notify_all();
        lock.unlock();
        GiveUp(core_, call);
    }

    void Main()
    {
        snd_pcm_t* pcm = nullptr;
        snd_pcm_uframes_t period = 0;
        PcmLayout layout;
        const int e = OpenConfigured(name_, SND_PCM_STREAM_PLAYBACK, format_, &pcm, period, layout);
        if (e == 0) {
            ++openPlaybacks;  // before the open is answered: a capture started next sees it
            pcm_ = pcm;
            period_ = period;
            layout_ = layout;
            pcmFrameBytes_ = format_.nChannels * layout.sampleBytes;
            snd_pcm_uframes_t buffer = 0, ignored = 0;
            bufferFrames_ = snd_pcm_get_params(pcm, &buffer, &ignored) == 0 ? buffer : 4 * period;
        }
        {
            std::lock_guard lock(mutex_);
            opened_ = true;
            openError_ = e;
            changed_.notify_all();
        }
        if (e == 0) {
            Serve();
            snd_pcm_close(pcm_);
            --openPlaybacks;
        }
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        }
        core_->Finish();
    }

    void Serve()
    {
        uint64_t generation = 0;
        size_t pos = 0;
        uint32_t loopsLeft = 0;
        while (true) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return quit_ || resetAsked_ != resetDone_ || playing_; });
                if (quit_)
                    return;
                if (resetAsked_ != resetDone_) {
                    const uint64_t asked = resetAsked_;
                    const bool lost = lost_;
                    lock.unlock();
                    if (!lost) {
                        snd_pcm_drop(pcm_);
                        snd_pcm_prepare(pcm_);
                    }
                    lock.lock();
                    resetDone_ = asked;
                    playing_ = false;
                    busy_ = false;
                    interrupt_ = quit_ || resetAsked_ != resetDone_;
                    changed_.notify_all();
                    continue;
                }
                if (generation != generation_) {
                    generation = generation_;
                    pos = 0;
                    loopsLeft = loops_;
                }
            }
            PlayPeriod(pos, loopsLeft);
        }
    }

    // Writes the next period of the loop (silence while paused). After the last period of a
    // play of a given count the play is done only once the device has played it.
    void PlayPeriod(size_t& pos, uint32_t& loopsLeft)
    {
        const uint32_t align = format_.nBlockAlign;
        const uint32_t chunkBytes = static_cast<uint32_t>(period_) * align;
        chunk_.resize(chunkBytes);
        packed_.resize(size_t(period_) * pcmFrameBytes_);
        if (paused_) {
            // A loop queued on a paused stream (open, pause, write, restart) must sound from its
            // first frame at the restart. Silence written meanwhile would sit in the buffer ahead
            // of it: when the restart came late (the interface thread held up under load) the
            // whole half-second buffer was silence, and a sweep step captured its block before
            // its tone arrived. So a stream that has not started yet gets nothing, and a running
            // one only enough silence to keep it from running dry: at most two periods queued.
            if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
                const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
                if (avail >= 0 && bufferFrames_ > static_cast<snd_pcm_uframes_t>(avail)
                    && bufferFrames_ - static_cast<snd_pcm_uframes_t>(avail) < 2 * period_) {
                    std::fill(chunk_.begin(), chunk_.end(), format_.wBitsPerSample == 8 ? char(0x80) : char(0));
                    WriteAll(chunk_.data(), period_, false);
                    return;
                }
            }
            WaitWhilePaused(std::chrono::microseconds(uint64_t(period_) * 500000 / format_.nSamplesPerSec));
            return;
        }
        // loop_ is replaced only by a Play after a reset that this thread has served, never
        // while it plays.
        uint32_t filled = 0;
        bool finished = false;
        while (filled < chunkBytes) {
            const size_t take = std::min<size_t>(chunkBytes - filled, loop_.size() - pos);
            std::memcpy(chunk_.data() + filled, loop_.data() + pos, take);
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
        uint32_t volume = 0xFFFFFFFFu;
        {
            std::lock_guard lock(mutex_);
            if (volume_)
                volume = volume_->load();
        }
        ApplyWaveVolume(chunk_.data(), filled, format_, volume);
        const char* out = chunk_.data();
        if (layout_.packing != Pcm24::None) {
            ContainersToPcm24(chunk_.data(), filled / 4, layout_.packing, packed_.data());
            out = packed_.data();
        }
        if (!WriteAll(out, filled / align, true) || !finished)
            return;
        WaitPlayed();
        std::lock_guard lock(mutex_);
        playing_ = false;
        busy_ = false;
    }

    // Waits until the stream is resumed, reset or closed, or for at most the given time.
    void WaitWhilePaused(std::chrono::microseconds most)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, most, [this] { return !paused_ || quit_ || resetAsked_ != resetDone_; });
    }

    // Waits until the device has played what was written: a close right after the last write
    // would drop what the device still holds (its quarter second of buffer and, on a server, the
    // sink's latency). The PCM's own drain waits for that; it is not interrupted, so a reset or
    // close asked meanwhile is served after it, well within its deadline.
    void WaitPlayed()
    {
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(pcm_);  // less than the start threshold was written
        snd_pcm_nonblock(pcm_, 0);  // a non-blocking drain only marks the stream as draining
        snd_pcm_drain(pcm_);
        snd_pcm_nonblock(pcm_, 1);
        snd_pcm_prepare(pcm_);
    }

    // Writes frames, waiting for room; false when the device is gone, has stalled or the thread
    // was interrupted (a reset or close asked for). counted: the frames are the play's own.
    bool WriteAll(const char* p, snd_pcm_uframes_t frames, bool counted)
    {
        auto lastTaken = Clock::now();
        while (frames > 0 && !interrupt_) {
            int w = wait_.Wait(pcm_, 50);
            if (w < 0 && w != -EPIPE && w != -ESTRPIPE) {
                Lost(w);
                return false;
            }
            if (interrupt_)
                break;
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, p, frames);
            if (n == -EAGAIN || n == 0) {
                // A frozen server keeps the connection and takes nothing: without this the
                // output would stay "playing" in silence for ever.
                if (Clock::now() - lastTaken > kPlaybackStallLimit) {
                    AppendWaveDriverLog("ALSA " + name_ + ": playback stalled, no frame taken for 2 s (the device does not answer)");
                    MarkLost(WAVERR_STALLED);
                    return false;
                }
                continue;
            }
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
            lastTaken = Clock::now();
            if (counted)
                framesTaken_ += static_cast<uint64_t>(n);
            p += size_t(n) * pcmFrameBytes_;
            frames -= static_cast<snd_pcm_uframes_t>(n);
        }
        return !interrupt_;
    }

    void Lost(int err)
    {
        AppendWaveDriverLog(Describe(name_, "playback device lost", err));
        // A lost server connection is a device that cannot be reached, whatever errno it gave.
        const MMRESULT code = CodeOf(err);
        MarkLost(code == MMSYSERR_ERROR ? MMSYSERR_NODRIVER : code);
    }

    void MarkLost(MMRESULT code)
    {
        std::lock_guard lock(mutex_);
        lost_ = true;
        lostCode_ = code;
        playing_ = false;
        busy_ = false;
    }

    const std::string name_;
    const WaveFormat format_;
    const std::shared_ptr<ThreadCore> core_;

    // The engine's thread only, from the open on.
    snd_pcm_t* pcm_ = nullptr;
    snd_pcm_uframes_t period_ = 0;
    snd_pcm_uframes_t bufferFrames_ = 0;
    PcmLayout layout_;
    uint32_t pcmFrameBytes_ = 0;
    std::vector<char> chunk_;
    std::vector<char> packed_;

    std::mutex mutex_;
    std::condition_variable changed_;
    PcmWait wait_;
    const std::atomic<uint32_t>* volume_;  // null once given up
    bool opened_ = false;
    int openError_ = 0;
    bool ended_ = false;
    bool quit_ = false;
    bool lost_ = false;
    MMRESULT lostCode_ = MMSYSERR_NOERROR;
    bool playing_ = false;
    uint64_t resetAsked_ = 0;
    uint64_t resetDone_ = 0;
    uint64_t generation_ = 0;
    std::vector<char> loop_;
    uint32_t loops_ = 1;
    std::atomic<bool> interrupt_{false};  // a reset or close waits for the thread
    std::atomic<bool> paused_{false};
    std::atomic<bool> busy_{false};
    std::atomic<uint64_t> framesTaken_{0};  // of the current play; the thread adds to it
};

class AlsaPlayback : public PlaybackStream {
public:
    explicit AlsaPlayback(std::shared_ptr<PlaybackEngine> engine) : engine_(std::move(engine)) {}
    ~AlsaPlayback() override { engine_->Close(); }

    MMRESULT Pause() override
    {
        engine_->Pause(true);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Restart() override
    {
        engine_->Pause(false);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Play(const char* data, uint32_t length, uint32_t loops) override
    {
        return engine_->Play(data, length, loops);
    }

    MMRESULT Reset() override { return engine_->Reset(); }
    bool Busy() override { return engine_->Busy(); }
    MMRESULT Close() override { return engine_->Close(); }
    MMRESULT StreamError() override { return engine_->StreamError(); }
    int64_t FramesTaken() override { return engine_->FramesTaken(); }

private:
    std::shared_ptr<PlaybackEngine> engine_;
};

class AlsaOutput : public WaveOutDevice {
public:
    AlsaOutput(std::string pcm, std::string name) : pcm_(std::move(pcm)), name_(std::move(name)) {}

    std::string Name() const override { return name_; }
    std::string MixerName() const override { return AlsaMixerOfPcm(pcm_); }
    std::string Kind() const override { return IsHardware(pcm_) ? "card" : "alsa"; }

    MMRESULT Caps(WaveOutCaps& caps) override
    {
        CopyDeviceName(name_, caps.szPname);
        if (MMRESULT r = CapsOf(pcm_, SND_PCM_STREAM_PLAYBACK, caps.dwFormats, caps.wChannels))
            return r;
        caps.dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Query(const WaveFormat& f) override
    {
        return QueryPcm(pcm_, SND_PCM_STREAM_PLAYBACK, f, Clock::now() + kAnswerDeadline);
    }

    std::vector<MMRESULT> QueryEach(const std::vector<WaveFormat>& formats) override
    {
        return QueryPcmEach(pcm_, SND_PCM_STREAM_PLAYBACK, formats, Clock::now() + kAnswerDeadline);
    }

    MMRESULT Open(const WaveFormat& f, const std::atomic<uint32_t>* volume,
                  std::unique_ptr<PlaybackStream>& stream) override
    {
        const auto deadline = Clock::now() + kAnswerDeadline;
        if (!MayAsk(pcm_, "playback open", deadline))
            return MMSYSERR_NODRIVER;
        auto engine = std::make_shared<PlaybackEngine>(pcm_, f, volume);
        if (MMRESULT r = engine->Launch(deadline))
            return r;
        stream = std::make_unique<AlsaPlayback>(engine);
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

// Whether pcm is there. One that does not answer in time counts as there: it is listed, its
// calls fail until it answers, and it can be used once it does.
bool CanOpen(const std::string& pcm, snd_pcm_stream_t dir)
{
    // A sound server refuses connections for a moment while many clients connect at once (a
    // desktop starting up): a refused open of the default device (the server's route) is tried
    // twice more before the device is left out of the list for the whole run.
    // A card's own device answers at once: only the server's route is asked again.
    const int attempts = pcm == "default" ? 3 : 1;
    int e = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0 && !SoundServerMayListen())
            break;
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool answered = RunWithDeadline<int>(pcm, "open", Clock::now() + kAnswerDeadline,
                                                   [pcm, dir] {
                                                       snd_pcm_t* h = nullptr;
                                                       const int r = OpenPcm(&h, pcm, dir);
                                                       if (r == 0)
                                                           snd_pcm_close(h);
                                                       return r;
                                                   },
                                                   e);
        if (!answered || e == -EBUSY)
            return true;  // present, only in use or not answering right now
        if (e == 0 || e == -ENOENT)
            break;
    }
    if (e != 0 && e != -ENOENT)
        AppendWaveDriverLog("ALSA " + pcm + (dir == SND_PCM_STREAM_CAPTURE ? " capture" : " playback") +
                            ": not listed (" + snd_strerror(e) + ")");
    return e == 0;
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

int TryAlsaOpen(const std::string& pcm, bool capture)
{
    QuietAlsa();
    const snd_pcm_stream_t dir = capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    int e = 0;
    const bool answered = RunWithDeadline<int>(pcm, "open", Clock::now() + kAnswerDeadline,
                                               [pcm, dir] {
                                                   snd_pcm_t* h = nullptr;
                                                   const int r = OpenPcm(&h, pcm, dir);
                                                   if (r == 0)
                                                       snd_pcm_close(h);
                                                   return r;
                                               },
                                               e);
    return answered ? e : -ETIMEDOUT;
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
    const auto deadline = Clock::now() + kAnswerDeadline;
    auto& warm = Warm();
    for (auto it = warm.begin(); it != warm.end();) {
        if (it->second->Claimed()) {
            ++it;
        } else {
            const std::shared_ptr<CaptureEngine> engine = std::move(it->second);
            it = warm.erase(it);
            engine->Shutdown(deadline);
        }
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
