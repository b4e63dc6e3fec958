// The sound player: libsndfile reads the file on the player's thread, which converts it to the
// device's format (two channels, the device's bits, the file's rate when the device takes it);
// the interface thread then queues it as one looping buffer that the driver repeats gaplessly.
#include "platform/sound_player.h"

#include <QCoreApplication>
#include <QObject>

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t HeaderSize = 32;
constexpr uint32_t Forever = 0x7FFFFFFF;
// Frames read per step; the player's thread looks at the cancel flag after each.
constexpr sf_count_t ChunkFrames = 4096;
// Half the length of the resampling kernel, in input samples at the lower of the two rates.
constexpr int KernelHalfWidth = 24;

// Work handed to the player's thread and what it hands back.
struct Job {
    SNDFILE* file = nullptr;
    int fd = -1;  // the file's descriptor, ours: libsndfile reads through it
    SF_INFO info{};
    uint32_t fileRate = 0;
    uint32_t playRate = 0;
    uint16_t bytesPerSample = 2;
    std::vector<double> first;  // the first chunk, read while PlaySound checked the file
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::vector<char> data;     // the converted sound
    std::string error;

    ~Job() { Close(); }
    void Close()
    {
        if (file)
            sf_close(file);
        file = nullptr;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

struct Player {
    std::function<SoundPlayerOutput()> output;
    std::shared_ptr<Job> job;
    std::thread worker;
    HWAVEOUT handle = nullptr;
    WaveHeader header{};
    std::vector<char> data;
    bool loop = false;
    uint32_t rate = 0;  // of what is queued
    bool playing = false;
    bool queued = false;
    uint64_t generation = 0;
    std::string error;
    SoundFileCheck fileCheck;

    // At the process's end the reading stops before the thread object goes.
    ~Player()
    {
        if (job)
            job->cancel.store(true);
        if (worker.joinable())
            worker.join();
    }
};

Player& ThePlayer()
{
    static Player p;
    return p;
}

// The object through which the player's thread reaches the interface thread. It is never
// deleted, so a thread still finishing at the very end posts to a live object; the application's
// end stops the player first.
QObject* InterfaceContext()
{
    static QObject* context = [] {
        auto* c = new QObject;
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, c, [] { StopSound(); });
        return c;
    }();
    return context;
}

SoundPlayerOutput DefaultOutput()
{
    SoundPlayerOutput o;
    o.device = VirtualCardOutputId();
    return o;
}

WaveFormat StereoFormat(uint32_t rate, uint16_t bits)
{
    WaveFormat f;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<uint16_t>(2 * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

// One sample of full scale ±1 in the device's encoding. The scale is that of the file's own
// integers (2^(bits-1)), so a file of the device's bits arrives bit for bit.
void Encode(double x, uint16_t bytes, std::vector<char>& out)
{
    x = std::clamp(std::isfinite(x) ? x : 0.0, -1.0, 1.0);
    switch (bytes) {
    case 1: {
        const auto v = static_cast<int>(std::min(127.0, std::nearbyint(x * 128.0)));
        out.push_back(static_cast<char>(static_cast<uint8_t>(v + 128)));
        break;
    }
    case 2: {
        const auto v = static_cast<int16_t>(std::min(32767.0, std::nearbyint(x * 32768.0)));
        const auto u = static_cast<uint16_t>(v);
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
        break;
    }
    default: {
        const auto v = static_cast<int32_t>(std::min(2147483647.0, std::nearbyint(x * 2147483648.0)));
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
        break;
    }
    }
}

// Left and right of one frame of the file: mono on both channels, else its first two channels.
void EncodeFrame(const double* frame, int channels, uint16_t bytes, std::vector<char>& out)
{
    Encode(frame[0], bytes, out);
    Encode(frame[channels > 1 ? 1 : 0], bytes, out);
}

// A sound whose rate the device does not take: windowed-sinc interpolation on the loop as a
// circle (the samples before the first are the last ones), so the seam stays as smooth as the
// file's own. Cut off at the lower Nyquist frequency, Blackman window. The kernel is symmetric
// and depends only on the distance over its half width, so it is tabulated once per conversion
// (KernelTableSteps points over the half width, linear between them: the error lies below
// 1e-6 of full scale) and every tap costs a lookup instead of a sine and two cosines.
constexpr int KernelTableSteps = 1024 * KernelHalfWidth;

bool Resample(const std::vector<float>& stereo, uint32_t fromRate, uint32_t toRate, uint16_t bytes,
              const std::atomic<bool>& cancel, std::vector<char>& out)
{
    const auto n = static_cast<int64_t>(stereo.size() / 2);
    const double step = static_cast<double>(fromRate) / toRate;  // input samples per output sample
    const auto m = std::max<int64_t>(1, std::llround(static_cast<double>(n) / step));
    const double cutoff = std::min(1.0, 1.0 / step);
    const int half = static_cast<int>(std::ceil(KernelHalfWidth / cutoff));
    // kernel[i]: the kernel at i / KernelTableSteps of the half width (two more for the edge).
    std::vector<double> kernel(KernelTableSteps + 2, 0.0);
    for (int i = 0; i <= KernelTableSteps; ++i) {
        const double x = static_cast<double>(i) / KernelTableSteps;
        const double a = M_PI * cutoff * half * x;
        const double sinc = a < 1e-12 ? 1.0 : std::sin(a) / a;
        kernel[static_cast<size_t>(i)] = sinc * (0.42 + 0.5 * std::cos(M_PI * x) + 0.08 * std::cos(2 * M_PI * x));
    }
    out.reserve(static_cast<size_t>(m) * 2 * bytes);
    std::vector<double> weights(2 * static_cast<size_t>(half));
    for (int64_t k = 0; k < m; ++k) {
        if ((k & 4095) == 0 && cancel.load(std::memory_order_relaxed))
            return false;
        const double t = static_cast<double>(k) * step;
        const auto i0 = static_cast<int64_t>(std::floor(t));
        double sum = 0.0;
        for (int j = -half + 1; j <= half; ++j) {
            const double at = std::abs(t - static_cast<double>(i0 + j)) / half * KernelTableSteps;
            const auto i = std::min<size_t>(static_cast<size_t>(at), KernelTableSteps);
            const double frac = at - static_cast<double>(i);
            const double w = kernel[i] + frac * (kernel[i + 1] - kernel[i]);
            weights[static_cast<size_t>(j + half - 1)] = w;
            sum += w;
        }
        double frame[2] = {0.0, 0.0};
        for (int j = -half + 1; j <= half; ++j) {
            const int64_t i = ((i0 + j) % n + n) % n;
            const double w = weights[static_cast<size_t>(j + half - 1)] / sum;
            frame[0] += w * stereo[2 * static_cast<size_t>(i)];
            frame[1] += w * stereo[2 * static_cast<size_t>(i) + 1];
        }
        EncodeFrame(frame, 2, bytes, out);
    }
    return true;
}

// The player's thread: the rest of the file, converted.
void Convert(Job& job)
{
    const int channels = job.info.channels;
    const bool resample = job.fileRate != job.playRate;
    std::vector<float> stereo;  // only when resampling: the whole file first
    std::vector<double> chunk = std::move(job.first);
    sf_count_t frames = static_cast<sf_count_t>(chunk.size()) / channels;
    sf_count_t total = 0;
    for (;;) {
        if (job.cancel.load(std::memory_order_relaxed))
            break;
        for (sf_count_t f = 0; f < frames; ++f) {
            const double* frame = chunk.data() + f * channels;
            if (resample) {
                stereo.push_back(static_cast<float>(std::clamp(frame[0], -1.0, 1.0)));
                stereo.push_back(static_cast<float>(std::clamp(frame[channels > 1 ? 1 : 0], -1.0, 1.0)));
            } else {
                EncodeFrame(frame, channels, job.bytesPerSample, job.data);
            }
        }
        total += frames;
        chunk.resize(static_cast<size_t>(ChunkFrames * channels));
        frames = sf_readf_double(job.file, chunk.data(), ChunkFrames);
        if (frames <= 0)
            break;  // the end, or a damaged rest: what was read plays
    }
    job.Close();
    if (!job.cancel.load() && resample && total > 0
        && !Resample(stereo, job.fileRate, job.playRate, job.bytesPerSample, job.cancel, job.data))
        job.data.clear();
    if (!job.cancel.load() && job.data.empty())
        job.error = "no samples could be read";
    job.finished.store(true);
}

void CloseDevice(Player& p)
{
    if (!p.handle)
        return;
    waveOutReset(p.handle);
    waveOutUnprepareHeader(p.handle, &p.header, HeaderSize);
    waveOutClose(p.handle);
    p.handle = nullptr;
}

// Interface thread, once the player's thread is done: the converted file goes to the device as
// one buffer, looping or once.
void Queue(Player& p)
{
    if (p.worker.joinable())
        p.worker.join();
    std::shared_ptr<Job> job = std::move(p.job);
    if (!job || !p.handle)
        return;
    if (!job->error.empty()) {
        p.error = job->error;
        p.playing = false;
        CloseDevice(p);
        return;
    }
    p.data = std::move(job->data);
    p.header = WaveHeader{};
    p.header.lpData = p.data.data();
    p.header.dwBufferLength = static_cast<uint32_t>(p.data.size());
    MMRESULT r = waveOutPrepareHeader(p.handle, &p.header, HeaderSize);
    if (r == MMSYSERR_NOERROR) {
        if (p.loop) {
            p.header.dwFlags |= WHDR_BEGINLOOP | WHDR_ENDLOOP;
            p.header.dwLoops = Forever;
        }
        r = waveOutWrite(p.handle, &p.header, HeaderSize);
    }
    if (r == MMSYSERR_NOERROR)
        r = waveOutRestart(p.handle);
    p.queued = r == MMSYSERR_NOERROR;
    if (r != MMSYSERR_NOERROR) {
        p.error = "the device refused the sound: " + WaveOutErrorText(r);
        p.playing = false;
        CloseDevice(p);
    }
}

// Opens a regular file only, and without blocking: the open of a FIFO would wait for a writer
// and its reads for data, a device's reads may never end. The descriptor is checked after the
// open (not the name before it), so nothing can be swapped in between.
bool OpenRegularSound(const char* path, Job& job, SoundFileCheck& check)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        check.fault = SoundFileFault::Unreadable;
        check.detail = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        check.fault = SoundFileFault::NotRegularFile;
        check.detail = "not a regular file";
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    job.fd = fd;
    job.file = sf_open_fd(fd, SFM_READ, &job.info, SF_FALSE);
    if (!job.file) {
        check.fault = SoundFileFault::Unreadable;
        check.detail = sf_strerror(nullptr);
        job.Close();
        return false;
    }
    const SF_INFO& info = job.info;
    check.rate = info.samplerate;
    if (info.channels < 1 || info.frames <= 0) {
        check.fault = SoundFileFault::NoSound;
        check.detail = "the file holds no sound";
    } else if (info.samplerate < static_cast<int>(MinSoundFileRate)
               || info.samplerate > static_cast<int>(MaxSoundFileRate)) {
        check.fault = SoundFileFault::RateOutOfRange;
        check.detail = "the file's sample rate (" + std::to_string(info.samplerate) + " Hz) lies outside "
                       + std::to_string(MinSoundFileRate) + " to " + std::to_string(MaxSoundFileRate) + " Hz";
    }
    if (check.fault != SoundFileFault::None) {
        job.Close();
        return false;
    }
    return true;
}

// Bytes and kernel taps of playing `frames` frames of fileRate at playRate.
bool ConversionTooCostly(uint64_t frames, uint32_t fileRate, uint32_t playRate, uint16_t bytesPerSample)
{
    const double step = static_cast<double>(fileRate) / playRate;
    const double out = static_cast<double>(frames) / step;
    const bool resample = fileRate != playRate;
    const double inputBytes = resample ? 8.0 * static_cast<double>(frames) : 0.0;
    if (out * 2 * bytesPerSample + inputBytes > static_cast<double>(MaxSoundPlayerBytes))
        return true;
    if (!resample)
        return false;
    const double cutoff = std::min(1.0, 1.0 / step);
    const double taps = out * 2.0 * std::ceil(KernelHalfWidth / cutoff);
    return taps > static_cast<double>(MaxSoundPlayerTaps);
}

// Opens the file and reads its first chunk: a file that is no sound, holds no frame or would
// be too large is refused here, before anything plays.
std::shared_ptr<Job> OpenSound(const char* path, const SoundPlayerOutput& out, SoundFileCheck& check)
{
    auto job = std::make_shared<Job>();
    if (!OpenRegularSound(path, *job, check)) {
        if (check.fault == SoundFileFault::Unreadable)
            check.detail = "not a readable sound file: " + check.detail;
        return nullptr;
    }
    const SF_INFO& info = job->info;
    const uint16_t bits = out.format.wBitsPerSample;
    job->bytesPerSample = static_cast<uint16_t>(bits == 8 ? 1 : bits == 16 ? 2 : 4);
    job->fileRate = static_cast<uint32_t>(info.samplerate);
    // The file's own rate when the device takes it: no conversion, no loss.
    const WaveFormat own = StereoFormat(job->fileRate, bits);
    job->playRate = job->fileRate <= MaxCarriedRate
                            && waveOutOpen(nullptr, out.device, &own, nullptr, 0, WAVE_FORMAT_QUERY) == 0
                        ? job->fileRate
                        : out.format.nSamplesPerSec;
    if (job->playRate == 0 || ConversionTooCostly(static_cast<uint64_t>(info.frames), job->fileRate, job->playRate,
                                                  job->bytesPerSample)) {
        check.fault = SoundFileFault::TooLong;
        check.detail = "the file is too long to be played in a loop";
    } else {
        job->first.resize(static_cast<size_t>(ChunkFrames * info.channels));
        const sf_count_t got = sf_readf_double(job->file, job->first.data(), ChunkFrames);
        if (got <= 0) {
            check.fault = SoundFileFault::NoSound;
            check.detail = "no samples could be read";
        } else {
            job->first.resize(static_cast<size_t>(got * info.channels));
        }
    }
    if (check.fault != SoundFileFault::None) {
        job->Close();
        return nullptr;
    }
    return job;
}

}  // namespace

void SetSoundPlayerOutput(std::function<SoundPlayerOutput()> output)
{
    ThePlayer().output = std::move(output);
}

void StopSound()
{
    Player& p = ThePlayer();
    ++p.generation;
    if (p.job)
        p.job->cancel.store(true);
    if (p.worker.joinable())
        p.worker.join();  // the thread ends at its next chunk
    if (p.job)
        p.job->Close();
    p.job.reset();
    CloseDevice(p);
    p.data.clear();
    p.data.shrink_to_fit();
    p.playing = false;
    p.queued = false;
}

bool PlaySound(const char* sound, uint32_t flags)
{
    StopSound();
    Player& p = ThePlayer();
    p.error.clear();
    p.fileCheck = {};
    if (!sound)
        return true;
    if (!(flags & SND_FILENAME) || ((flags & SND_LOOP) && !(flags & SND_ASYNC))) {
        p.error = "unsupported flags";
        return false;
    }
    const SoundPlayerOutput out = p.output ? p.output() : DefaultOutput();
    SoundFileCheck check;
    std::shared_ptr<Job> job = OpenSound(sound, out, check);
    if (!job) {
        p.error = check.detail;
        p.fileCheck = check;
        return false;
    }
    const WaveFormat format = StereoFormat(job->playRate, out.format.wBitsPerSample);
    if (MMRESULT r = waveOutOpen(&p.handle, out.device, &format, nullptr, 0, CALLBACK_NULL)) {
        p.handle = nullptr;
        job->Close();
        p.error = "the device did not open: " + WaveOutErrorText(r);
        return false;
    }
    waveOutPause(p.handle);
    p.rate = format.nSamplesPerSec;
    p.loop = (flags & SND_LOOP) != 0;
    p.playing = true;
    p.job = job;
    const uint64_t generation = p.generation;
    QObject* context = InterfaceContext();
    const bool async = (flags & SND_ASYNC) != 0;
    p.worker = std::thread([job, generation, context, async] {
        Convert(*job);
        if (async)
            QMetaObject::invokeMethod(context, [generation] {
                Player& player = ThePlayer();
                if (player.generation == generation)
                    Queue(player);
            }, Qt::QueuedConnection);
    });
    if (!async)
        Queue(p);
    return p.playing;
}

bool SoundPlaying()
{
    return ThePlayer().playing;
}

bool SoundQueued()
{
    return ThePlayer().queued;
}

std::string SoundPlayerError()
{
    return ThePlayer().error;
}

SoundFileCheck SoundPlayerFileCheck()
{
    return ThePlayer().fileCheck;
}

SoundFileCheck CheckSoundFile(const char* path)
{
    SoundFileCheck check;
    Job job;
    if (!OpenRegularSound(path, job, check))
        return check;
    // The bound at the file's own rate and four bytes a sample: the most it takes unconverted.
    if (ConversionTooCostly(static_cast<uint64_t>(job.info.frames), static_cast<uint32_t>(job.info.samplerate),
                            static_cast<uint32_t>(job.info.samplerate), 4)) {
        check.fault = SoundFileFault::TooLong;
        check.detail = "the file is too long to be played in a loop";
    }
    job.Close();
    return check;
}

MMRESULT SoundStreamError()
{
    Player& p = ThePlayer();
    return p.queued && p.handle ? waveOutGetStreamError(p.handle) : MMSYSERR_NOERROR;
}

bool SoundFramesTaken(uint64_t& frames, uint32_t& rate)
{
    Player& p = ThePlayer();
    frames = 0;
    rate = p.rate;
    return p.queued && p.handle && waveOutGetPosition(p.handle, &frames) == MMSYSERR_NOERROR;
}
