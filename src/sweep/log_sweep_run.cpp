// The log sweep on the devices: the sweep buffer played once on the output device, the input's
// blocks joined into one recording per run, the analysis at the end.
#include "sweep/log_sweep_run.h"

#include "audio/sound_system.h"
#include "generator/output.h"
#include "platform/wave_driver.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kHeaderSize = 32;
// What one capture block holds at most (the audio layer cuts longer requests to this).
constexpr int32_t kBlockFrames = 32768;

int OutputCode(MMRESULT e)
{
    return static_cast<int>(e);
}

// A block of the run. The input is read in short stretches (a quick capture): a block then
// completes within about 10 ms of its last frame, which bounds the frames that arrive after the
// first block's last one before the output starts (counted as latency), and shortens the waits
// for the pre-roll and the first block.
int Capture(int32_t frames, int32_t user, BlockHandler handler)
{
    SetQuickCapture(true);
    const int e = ::StartCapture(frames, user, std::move(handler));
    SetQuickCapture(false);
    return e;
}

}  // namespace

// The sweep's own playback: one header played once, on a handle of its own (the generator's
// looped output is not playing while a sweep runs).
struct LogSweepRun::Output {
    HWAVEOUT handle = nullptr;
    WaveHeader header{};
    std::vector<char> data;
    bool prepared = false;
};

LogSweepRun::LogSweepRun() : output_(std::make_unique<Output>()) {}

LogSweepRun::~LogSweepRun()
{
    StopOutputDevice();
    if (prepared_.valid())
        prepared_.wait();
}

std::shared_ptr<LogSweepDeconvolver> LogSweepRun::TakeDeconvolver()
{
    std::shared_ptr<LogSweepDeconvolver> d;
    if (prepared_.valid()) {
        try {
            d = prepared_.get();
        } catch (const std::exception&) {
            d.reset();  // made here instead
        }
    }
    return d ? d : SharedLogSweepDeconvolver(plan_, inRate_, wanted_);
}

double LogSweepRun::Progress() const
{
    return wanted_ > 0 ? std::min(1.0, static_cast<double>(current_.size() / 2) / wanted_) : 0.0;
}

int LogSweepRun::Start(const LogSweepRunSettings& settings, std::function<void(const LogSweepOutcome&)> done)
{
    if (running_)
        return 0;
    settings_ = settings;
    settings_.averages = std::clamp(settings.averages, 1, 64);
    done_ = std::move(done);
    GetRates(inRate_, outRate_);
    plan_ = MakeLogSweepPlan(settings_.asked, outRate_, inRate_);
    firstBlock_ = VirtualOutput() ? 0
                                  : std::max<int32_t>(256, static_cast<int32_t>(std::lround(kLogSweepFirstBlockSeconds * inRate_)));
    leadFrames_ = firstBlock_ + static_cast<int32_t>(std::llround(kLogSweepLeadSeconds * inRate_));
    const double seconds = kLogSweepLeadSeconds + plan_.seconds + kLogSweepTailSeconds;
    wanted_ = firstBlock_ + static_cast<int32_t>(std::ceil(seconds * inRate_));
    recordings_.clear();
    silent_.clear();
    overloads_ = 0;
    run_ = 0;
    if (prepared_.valid())
        prepared_.wait();
    try {
        prepared_ = std::async(std::launch::async,
                               [plan = plan_, rate = inRate_, frames = wanted_, harmonics = settings_.options.harmonics] {
                                   std::shared_ptr<LogSweepDeconvolver> d = SharedLogSweepDeconvolver(plan, rate, frames);
                                   d->Prepare(harmonics);
                                   return d;
                               });
    } catch (const std::exception&) {
        prepared_ = {};  // no thread to be had: made at the end
    }
    stop_ = false;
    running_ = true;
    const int e = StartOneRun();
    if (e != 0)
        running_ = false;
    return e;
}

void LogSweepRun::Stop()
{
    if (running_)
        stop_ = true;
}

int LogSweepRun::StartOutput(bool silent)
{
    Output& o = *output_;
    const int device = OutputDevice();
    SetOutFormat(device, std::string(), outRate_, 0, 0, false);
    const WaveFormat format = OutputRecord(device).wfx;
    MMRESULT e = waveOutOpen(nullptr, static_cast<uint32_t>(device), &format, nullptr, 0, WAVE_FORMAT_QUERY);
    if (e != MMSYSERR_NOERROR)
        return OutputCode(e);
    e = waveOutOpen(&o.handle, static_cast<uint32_t>(device), &format, nullptr, 0, CALLBACK_NULL);
    if (e != MMSYSERR_NOERROR) {
        o.handle = nullptr;
        return OutputCode(e);
    }
    waveOutPause(o.handle);

    // Lead, sweep and tail at the output's rate, the same on both channels (the silent run: the
    // same length of silence).
    const int32_t bytes = format.wBitsPerSample / 8;
    const std::vector<double> sweep = LogSweepSignal(plan_, outRate_);
    const auto lead = static_cast<size_t>(std::llround(kLogSweepLeadSeconds * outRate_));
    const auto tail = static_cast<size_t>(std::llround(kLogSweepTailSeconds * outRate_));
    o.data.assign((lead + sweep.size() + tail) * format.nBlockAlign, 0);
    auto* cursor = reinterpret_cast<uint8_t*>(o.data.data());
    for (size_t i = 0; i < lead + sweep.size() + tail; ++i) {
        const double x = !silent && i >= lead && i - lead < sweep.size() ? sweep[i - lead] : 0.0;
        WriteFrame(bytes, cursor, x, x);
    }
    if (bytes == 1)  // 8-bit silence is 128
        for (size_t i = 0; i < (silent ? o.data.size() : lead * 2); ++i)
            o.data[i] = static_cast<char>(0x80);

    o.header = WaveHeader{};
    o.header.lpData = o.data.data();
    o.header.dwBufferLength = static_cast<uint32_t>(o.data.size());
    e = waveOutPrepareHeader(o.handle, &o.header, kHeaderSize);
    if (e == MMSYSERR_NOERROR) {
        o.prepared = true;
        e = waveOutWrite(o.handle, &o.header, kHeaderSize);
    }
    if (e != MMSYSERR_NOERROR) {
        StopOutputDevice();
        return OutputCode(e);
    }
    return 0;
}

void LogSweepRun::StopOutputDevice()
{
    Output& o = *output_;
    if (!o.handle)
        return;
    waveOutReset(o.handle);
    if (o.prepared)
        waveOutUnprepareHeader(o.handle, &o.header, kHeaderSize);
    o.prepared = false;
    waveOutClose(o.handle);
    o.handle = nullptr;
}

bool LogSweepRun::VirtualOutput() const
{
    return static_cast<uint32_t>(OutputDevice()) == VirtualCardOutputId();
}

int LogSweepRun::StartOneRun()
{
    current_.clear();
    current_.reserve(2 * static_cast<size_t>(wanted_));
    if (firstBlock_ == 0) {
        // The virtual card: the output starts first and the capture right after it, with the
        // frames from then on (the output's start marks the input's signal changed); the lead of
        // silence covers the moment between.
        phase_ = Phase::Recording;
        failedSide_ = 'O';
        if (const int e = StartSweep(); e != 0)
            return e;
        failedSide_ = 'I';
        const int e = Capture(std::min(wanted_, kBlockFrames), 0, [this] { Block(); });
        if (e != 0)
            StopOutputDevice();
        return e;
    }
    // A device: the capture stream runs before the output opens (the pre-roll block, dropped);
    // only the first run needs it, the later ones find the stream running.
    failedSide_ = 'I';
    if (run_ == 0) {
        phase_ = Phase::Preroll;
        return Capture(firstBlock_, 0, [this] { Block(); });
    }
    phase_ = Phase::Preroll;
    Block();  // no block fetched: goes on as after the pre-roll
    return 0;
}

// Opens the output with the run's signal and, on the virtual card, starts it.
int LogSweepRun::StartSweep()
{
    if (const int e = StartOutput(SilentRun()); e != 0)
        return e;
    if (firstBlock_ != 0)
        return 0;  // started once the first block is in
    if (const MMRESULT e = waveOutRestart(output_->handle); e != MMSYSERR_NOERROR) {
        StopOutputDevice();
        return OutputCode(e);
    }
    return 0;
}

void LogSweepRun::Block()
{
    if (!running_)
        return;
    if (phase_ == Phase::Preroll) {
        // After the pre-roll (fetched when there was one): the output opened, paused, and the
        // first block of the recording started.
        if (run_ == 0) {
            int32_t samples = 0, overloads = 0, user = 0;
            const float* block = ::FetchBlock(samples, overloads, user);
            if (!block || samples <= 0) {
                Finish(SoundStatus() != 0 ? SoundStatus() : static_cast<int>(MMSYSERR_ERROR), 'I');
                return;
            }
        }
        if (stop_) {
            Finish(0, 0);
            return;
        }
        if (const int e = StartSweep(); e != 0) {
            Finish(e, 'O');
            return;
        }
        phase_ = Phase::FirstBlock;
        if (const int e = Capture(firstBlock_, 0, [this] { Block(); }); e != 0)
            Finish(e, 'I');
        return;
    }
    int32_t samples = 0, overloads = 0, user = 0;
    const float* block = ::FetchBlock(samples, overloads, user);
    if (!block || samples <= 0) {
        Finish(SoundStatus() != 0 ? SoundStatus() : static_cast<int>(MMSYSERR_ERROR), 'I');
        return;
    }
    overloads_ += overloads;
    const auto need = static_cast<size_t>(2 * static_cast<int64_t>(wanted_)) - current_.size();
    current_.insert(current_.end(), block, block + std::min<size_t>(need, static_cast<size_t>(samples)));
    if (stop_) {
        Finish(0, 0);
        return;
    }
    if (phase_ == Phase::FirstBlock) {
        // The recording's first block is in: the output starts now, and the next block joins
        // this one although the output's start marks the input's signal changed.
        phase_ = Phase::Recording;
        if (const MMRESULT e = waveOutRestart(output_->handle); e != MMSYSERR_NOERROR) {
            Finish(OutputCode(e), 'O');
            return;
        }
        waveInJoinNextBlock(static_cast<uint32_t>(InputDevice()));
    }
    const auto have = static_cast<int32_t>(current_.size() / 2);
    if (have < wanted_) {
        // Started at once, the next block begins with the frame after this one's last.
        const int e = Capture(std::min(wanted_ - have, kBlockFrames), 0, [this] { Block(); });
        if (e != 0)
            Finish(e, 'I');
        return;
    }
    StopOutputDevice();
    if (SilentRun())
        silent_ = std::move(current_);
    else
        recordings_.push_back(std::move(current_));
    current_.clear();
    if (++run_ < settings_.averages + (settings_.noiseFloor ? 1 : 0)) {
        if (const int e = StartOneRun(); e != 0)
            Finish(e, failedSide_);
        return;
    }
    Finish(0, 0);
}

void LogSweepRun::Finish(int error, char side)
{
    StopOutputDevice();
    running_ = false;
    LogSweepOutcome out;
    out.error = error;
    out.failedSide = side;
    out.stopped = stop_ && error == 0;
    out.overloads = overloads_;
    out.plan = plan_;
    out.inputRate = inRate_;
    out.outputRate = outRate_;
    if (error == 0 && !out.stopped && !recordings_.empty()) {
        LogSweepOptions o = settings_.options;
        o.leadFrames = leadFrames_;
        const std::shared_ptr<LogSweepDeconvolver> deconvolver = TakeDeconvolver();
        out.result = AnalyseLogSweep(plan_, *deconvolver, recordings_, o, silent_.empty() ? nullptr : &silent_);
    } else if (prepared_.valid()) {
        prepared_.wait();  // no other transform is planned while it runs
        prepared_ = {};
    }
    recordings_.clear();
    silent_.clear();
    stop_ = false;
    if (done_) {
        const auto done = done_;
        done(out);
    }
}
