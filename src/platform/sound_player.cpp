// The sound player: libsndfile reads the file on the player's thread, which converts it to the
// device's format (two channels, the device's bits, the file's rate when the device takes it);
// the interface thread then queues it as one looping buffer that the driver repeats gaplessly.
#include "platform/sound_player.h"

#include <QCoreApplication>
#include <QObject>

#include <sndfile.h>

#include <algorithm>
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
    SF_INFO info{};
    uint32_t fileRate = 0;
    uint32_t playRate = 0;
    uint16_t bytesPerSample = 2;
    std::vector<double> first;  // the first chunk, read while PlaySound checked the file
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::vector<char> data;     // the converted sound
    std::string error;
};

struct Player {
    std::function<SoundPlayerOutput()> output;
    std::shared_ptr<Job> job;
    std::thread worker;
    HWAVEOUT handle = nullptr;
    WaveHeader header{};
    std::vector<char> data;
    bool loop = false;
    bool playing = false;
    bool queued = false;
    uint64_t generation = 0;
    std::string error;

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
// file's own. Cut off at the lower Nyquist frequency, Blackman window.
bool Resample(const std::vector<float>& stereo, uint32_t fromRate, uint32_t toRate, uint16_t bytes,
              const std::atomic<bool>& cancel, std::vector<char>& out)
{
    const auto n = static_cast<int64_t>(stereo.size() / 2);
    const double step = static_cast<double>(fromRate) / toRate;  // input samples per output sample
    const auto m = std::max<int64_t>(1, std::llround(static_cast<double>(n) / step));
    const double cutoff = std::min(1.0, 1.0 / step);
    const int half = static_cast<int>(std::ceil(KernelHalfWidth / cutoff));
    out.reserve(static_cast<size_t>(m) * 2 * bytes);
    std::vector<double> weights(2 * static_cast<size_t>(half));
    for (int64_t k = 0; k < m; ++k) {
        if ((k & 4095) == 0 && cancel.load(std::memory_order_relaxed))
            return false;
        const double t = static_cast<double>(k) * step;
        const auto i0 = static_cast<int64_t>(std::floor(t));
        double sum = 0.0;
        for (int j = -half + 1; j <= half; ++j) {
            const double u = t - static_cast<double>(i0 + j);
            const double a = M_PI * cutoff * u;
            const double sinc = std::abs(a) < 1e-12 ? 1.0 : std::sin(a) / a;
            const double w = 0.42 + 0.5 * std::cos(M_PI * u / half) + 0.08 * std::cos(2 * M_PI * u / half);
            weights[static_cast<size_t>(j + half - 1)] = cutoff * sinc * w;
            sum += weights[static_cast<size_t>(j + half - 1)];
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
    sf_close(job.file);
    job.file = nullptr;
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

// Opens the file and reads its first chunk: a file that is no sound, holds no frame or would
// be too large is refused here, before anything plays.
std::shared_ptr<Job> OpenSound(const char* path, const SoundPlayerOutput& out, std::string& error)
{
    auto job = std::make_shared<Job>();
    job->file = sf_open(path, SFM_READ, &job->info);
    if (!job->file) {
        error = std::string("not a readable sound file: ") + sf_strerror(nullptr);
        return nullptr;
    }
    const SF_INFO& info = job->info;
    const uint16_t bits = out.format.wBitsPerSample;
    job->bytesPerSample = static_cast<uint16_t>(bits == 8 ? 1 : bits == 16 ? 2 : 4);
    if (info.channels < 1 || info.samplerate <= 0 || static_cast<uint32_t>(info.samplerate) > MaxCarriedRate
        || info.frames <= 0) {
        error = "the file holds no sound";
    } else {
        job->fileRate = static_cast<uint32_t>(info.samplerate);
        // The file's own rate when the device takes it: no conversion, no loss.
        const WaveFormat own = StereoFormat(job->fileRate, bits);
        job->playRate = waveOutOpen(nullptr, out.device, &own, nullptr, 0, WAVE_FORMAT_QUERY) == 0
                            ? job->fileRate
                            : out.format.nSamplesPerSec;
        const double frames = static_cast<double>(info.frames) * job->playRate / job->fileRate;
        const double inputBytes = job->playRate != job->fileRate ? 8.0 * static_cast<double>(info.frames) : 0.0;
        if (frames * 2 * job->bytesPerSample + inputBytes > static_cast<double>(MaxSoundPlayerBytes)) {
            error = "the file is too long to be played in a loop";
        } else {
            job->first.resize(static_cast<size_t>(ChunkFrames * info.channels));
            const sf_count_t got = sf_readf_double(job->file, job->first.data(), ChunkFrames);
            if (got <= 0)
                error = "no samples could be read";
            else
                job->first.resize(static_cast<size_t>(got * info.channels));
        }
    }
    if (!error.empty()) {
        sf_close(job->file);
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
    if (p.job && p.job->file)
        sf_close(p.job->file);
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
    if (!sound)
        return true;
    if (!(flags & SND_FILENAME) || ((flags & SND_LOOP) && !(flags & SND_ASYNC))) {
        p.error = "unsupported flags";
        return false;
    }
    const SoundPlayerOutput out = p.output ? p.output() : DefaultOutput();
    std::string error;
    std::shared_ptr<Job> job = OpenSound(sound, out, error);
    if (!job) {
        p.error = error;
        return false;
    }
    const WaveFormat format = StereoFormat(job->playRate, out.format.wBitsPerSample);
    if (MMRESULT r = waveOutOpen(&p.handle, out.device, &format, nullptr, 0, CALLBACK_NULL)) {
        p.handle = nullptr;
        sf_close(job->file);
        p.error = "the device did not open: " + WaveOutErrorText(r);
        return false;
    }
    waveOutPause(p.handle);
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
