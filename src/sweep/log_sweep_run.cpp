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
    plan_ = MakeLogSweepPlan(settings_.spec, outRate_, inRate_);
    leadSeconds_ = static_cast<uint32_t>(OutputDevice()) == VirtualCardOutputId() ? kLogSweepLeadSeconds
                                                                                   : kLogSweepDeviceLeadSeconds;
    const double seconds = leadSeconds_ + plan_.seconds + kLogSweepTailSeconds;
    wanted_ = static_cast<int32_t>(std::ceil(seconds * inRate_));
    recordings_.clear();
    silent_.clear();
    overloads_ = 0;
    run_ = 0;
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
    const auto lead = static_cast<size_t>(std::llround(leadSeconds_ * outRate_));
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

int LogSweepRun::StartOneRun()
{
    current_.clear();
    current_.reserve(2 * static_cast<size_t>(wanted_));
    failedSide_ = 'O';
    if (const int e = StartOutput(SilentRun()); e != 0)
        return e;
    // The output starts first and the capture right after it: the lead of silence covers the
    // moment between, so the recording holds the sweep from its first frame.
    if (const MMRESULT e = waveOutRestart(output_->handle); e != MMSYSERR_NOERROR) {
        StopOutputDevice();
        return OutputCode(e);
    }
    failedSide_ = 'I';
    const int e = ::StartCapture(std::min(wanted_, kBlockFrames), 0, [this] { Block(); });
    if (e != 0)
        StopOutputDevice();
    return e;
}

void LogSweepRun::Block()
{
    if (!running_)
        return;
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
    const auto have = static_cast<int32_t>(current_.size() / 2);
    if (have < wanted_) {
        // Started at once, the next block begins with the frame after this one's last.
        const int e = ::StartCapture(std::min(wanted_ - have, kBlockFrames), 0, [this] { Block(); });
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
        o.leadFrames = static_cast<int32_t>(std::llround(leadSeconds_ * inRate_));
        LogSweepDeconvolver deconvolver(plan_, inRate_, wanted_);
        out.result = AnalyseLogSweep(plan_, deconvolver, recordings_, o, silent_.empty() ? nullptr : &silent_);
    }
    recordings_.clear();
    silent_.clear();
    stop_ = false;
    if (done_) {
        const auto done = done_;
        done(out);
    }
}
