// Helpers of the wave device tests: a completion receiver, one whole capture block through the
// interface's call order, looped playback, sine fitting to read level, frequency and glitches,
// and a marked loop that tells where in it a captured frame lies (seams between blocks).
#pragma once

#include "platform/messages.h"
#include "platform/wave_driver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace wavetest {

// Collects the MM_WIM_DATA messages posted by the backend threads.
class Receiver : public QObject {
public:
    struct Completion {
        uintptr_t handle;
        WaveHeader* header;
        uint32_t bytes;
        uint32_t flags;
    };
    std::vector<Completion> completions;

    // Processes events until n completions arrived or timeoutMs passed; true when they did.
    bool WaitFor(size_t n, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (completions.size() < n && t.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return completions.size() >= n;
    }

protected:
    void customEvent(QEvent* e) override
    {
        if (auto* m = AsProgramMessage(e); m && m->message == MM_WIM_DATA) {
            auto* h = reinterpret_cast<WaveHeader*>(m->lParam);
            completions.push_back({m->wParam, h, h->dwBytesRecorded, h->dwFlags});
            m->handled = true;
        }
    }
};

inline WaveFormat Format(uint32_t rate, uint16_t bits, uint16_t channels = 2)
{
    WaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    f.cbSize = 0;
    return f;
}

// Reads sample i of channel c of an interleaved buffer as full scale +-1.
inline double SampleAt(const std::vector<char>& data, const WaveFormat& f, size_t frame, int c)
{
    const char* p = data.data() + frame * f.nBlockAlign + c * (f.wBitsPerSample / 8);
    switch (f.wBitsPerSample) {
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

// Writes x at frame/channel in the generator's encoding.
inline void PutSample(std::vector<char>& data, const WaveFormat& f, size_t frame, int c, double x)
{
    char* p = data.data() + frame * f.nBlockAlign + c * (f.wBitsPerSample / 8);
    switch (f.wBitsPerSample) {
    case 8: *p = static_cast<char>(static_cast<int>(std::nearbyint(127.0 * x)) + 128); break;
    case 16: {
        const auto v = static_cast<int16_t>(std::nearbyint(32767.0 * x));
        std::memcpy(p, &v, 2);
        break;
    }
    default: {
        const auto v = static_cast<int32_t>(std::nearbyint(2147483392.0 * x));
        std::memcpy(p, &v, 4);
        break;
    }
    }
}

// A loop buffer of `frames` frames holding a sine of the given amplitude on both channels.
inline std::vector<char> SineLoop(const WaveFormat& f, double frequency, double amplitude, size_t frames,
                                  double phaseRight = 0.0)
{
    std::vector<char> data(frames * f.nBlockAlign);
    for (size_t k = 0; k < frames; ++k) {
        const double t = 2.0 * std::numbers::pi * frequency * k / f.nSamplesPerSec;
        PutSample(data, f, k, 0, amplitude * std::sin(t));
        if (f.nChannels == 2)
            PutSample(data, f, k, 1, amplitude * std::sin(t + phaseRight));
    }
    return data;
}

// Least-squares fit of a + b sin + c cos at a known frequency over one channel.
struct SineFit {
    double amplitude = 0.0;
    double phase = 0.0;       // of sin(wt + phase)
    double offset = 0.0;
    double residualRms = 0.0; // what the sine does not explain
    double maxResidual = 0.0; // the largest single deviation (a glitch shows here)
};

inline SineFit FitSine(const std::vector<double>& x, double frequency, double rate)
{
    const size_t n = x.size();
    double s[3][3] = {}, r[3] = {};
    for (size_t k = 0; k < n; ++k) {
        const double w = 2.0 * std::numbers::pi * frequency * k / rate;
        const double v[3] = {1.0, std::sin(w), std::cos(w)};
        for (int i = 0; i < 3; ++i) {
            r[i] += v[i] * x[k];
            for (int j = 0; j < 3; ++j)
                s[i][j] += v[i] * v[j];
        }
    }
    // Gaussian elimination of the 3x3 normal equations.
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            const double m = s[j][i] / s[i][i];
            for (int c = i; c < 3; ++c)
                s[j][c] -= m * s[i][c];
            r[j] -= m * r[i];
        }
    }
    double p[3];
    for (int i = 2; i >= 0; --i) {
        double v = r[i];
        for (int c = i + 1; c < 3; ++c)
            v -= s[i][c] * p[c];
        p[i] = v / s[i][i];
    }
    SineFit fit;
    fit.offset = p[0];
    fit.amplitude = std::hypot(p[1], p[2]);
    fit.phase = std::atan2(p[2], p[1]);
    double sum = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const double w = 2.0 * std::numbers::pi * frequency * k / rate;
        const double e = x[k] - (p[0] + p[1] * std::sin(w) + p[2] * std::cos(w));
        sum += e * e;
        fit.maxResidual = std::max(fit.maxResidual, std::abs(e));
    }
    fit.residualRms = std::sqrt(sum / n);
    return fit;
}

// The frequency from the rising zero crossings (linearly interpolated), Hz.
inline double ZeroCrossingFrequency(const std::vector<double>& x, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t k = 1; k < x.size(); ++k) {
        if (x[k - 1] < 0.0 && x[k] >= 0.0) {
            const double t = (k - 1) + (-x[k - 1]) / (x[k] - x[k - 1]);
            if (first < 0.0)
                first = t;
            else
                ++count;
            last = t;
        }
    }
    return count > 0 ? count * rate / (last - first) : 0.0;
}

inline std::vector<double> Channel(const std::vector<char>& data, const WaveFormat& f, int c, size_t frames)
{
    std::vector<double> x(frames);
    for (size_t k = 0; k < frames; ++k)
        x[k] = SampleAt(data, f, k, c);
    return x;
}

// One capture block through the whole call order: query, open, prepare, add, start, completion,
// unprepare, reset, close. Returns the first failing code (0 when all went through); data
// receives the block (dwBytesRecorded bytes).
struct BlockResult {
    MMRESULT code = 0;
    const char* failedCall = "";
    uint32_t bytes = 0;
    uint32_t flags = 0;
    bool completed = false;
};

inline BlockResult CaptureBlock(uint32_t device, const WaveFormat& f, uint32_t frames, std::vector<char>& data,
                                int timeoutMs = 20000)
{
    BlockResult res;
    Receiver rx;
    data.assign(size_t(frames) * f.nBlockAlign, 0);
    WaveHeader hdr;
    hdr.lpData = data.data();
    hdr.dwBufferLength = static_cast<uint32_t>(data.size());
    hdr.dwUser = 77;
    hdr.dwLoops = 1;
    auto fail = [&](const char* call, MMRESULT code) {
        res.code = code;
        res.failedCall = call;
        return res;
    };
    if (MMRESULT r = waveInOpen(nullptr, device, &f, nullptr, 0, WAVE_FORMAT_QUERY))
        return fail("query", r);
    HWAVEIN h = nullptr;
    if (MMRESULT r = waveInOpen(&h, device, &f, &rx, 0, CALLBACK_WINDOW))
        return fail("open", r);
    auto closeAll = [&] {
        waveInReset(h);
        waveInUnprepareHeader(h, &hdr, 32);
        waveInClose(h);
    };
    if (MMRESULT r = waveInPrepareHeader(h, &hdr, 32)) {
        closeAll();
        return fail("prepare", r);
    }
    if (MMRESULT r = waveInAddBuffer(h, &hdr, 32)) {
        closeAll();
        return fail("addbuffer", r);
    }
    if (MMRESULT r = waveInStart(h)) {
        closeAll();
        return fail("start", r);
    }
    res.completed = rx.WaitFor(1, timeoutMs);
    if (res.completed) {
        res.bytes = rx.completions[0].bytes;
        res.flags = rx.completions[0].flags;
    }
    waveInUnprepareHeader(h, &hdr, 32);
    waveInReset(h);
    if (MMRESULT r = waveInClose(h))
        return fail("close", r);
    data.resize(res.bytes);
    return res;
}

// ---- Where a captured frame lies in the played loop ----------------------------------------------
// A marked loop: the left channel a sine with a period of 47 frames (a prime, so that no stretch
// a device is likely to lose or repeat, such as one of its periods, is a whole number of sine
// periods and hides), the right channel a ramp from -0.9 to 0.9 over the whole loop that tells
// each frame's place in it.
struct MarkedLoop {
    WaveFormat format;
    uint32_t frames = 0;
    double frequency = 0.0;
    std::vector<char> data;
};

constexpr uint32_t kMarkedSinePeriod = 47;

inline MarkedLoop MakeMarkedLoop(const WaveFormat& f, uint32_t sinePeriods, double amplitude = 0.5)
{
    MarkedLoop loop;
    loop.format = f;
    loop.frames = kMarkedSinePeriod * sinePeriods;
    loop.frequency = double(f.nSamplesPerSec) / kMarkedSinePeriod;
    loop.data.assign(size_t(loop.frames) * f.nBlockAlign, 0);
    for (uint32_t k = 0; k < loop.frames; ++k) {
        PutSample(loop.data, f, k, 0, amplitude * std::sin(2.0 * std::numbers::pi * k / kMarkedSinePeriod));
        PutSample(loop.data, f, k, 1, -0.9 + 1.8 * k / loop.frames);
    }
    return loop;
}

// What PutSample's full scale reads back as through SampleAt (a played 1.0 arrives a little
// smaller).
inline double PlayedScale(uint16_t bits)
{
    return bits == 8 ? 127.0 / 128.0 : bits == 16 ? 32767.0 / 32768.0 : 2147483392.0 / 2147483648.0;
}

// The place in the loop (frames, 0 .. loopFrames) that the frames first .. first+count-1 of a
// block captured in format f show for the block's frame 0: the mean of (ramp place - index) over
// them, so quantisation averages out. played: the format the loop was played in.
inline double LoopPlaceOfFrameZero(const std::vector<char>& data, const WaveFormat& f, const WaveFormat& played,
                                   uint32_t loopFrames, size_t first, size_t count)
{
    const double scale = PlayedScale(played.wBitsPerSample);
    double reference = 0.0, sum = 0.0;
    for (size_t k = first; k < first + count; ++k) {
        const double v = SampleAt(data, f, k, 1) / scale;
        double d = (v + 0.9) / 1.8 * loopFrames - double(k);
        if (k == first)
            reference = d;
        d -= loopFrames * std::nearbyint((d - reference) / loopFrames);  // across the ramp's wrap
        sum += d;
    }
    const double place = std::fmod(sum / double(count), double(loopFrames));
    return place < 0 ? place + loopFrames : place;
}

// a - b on the loop's circle, in (-loopFrames/2, loopFrames/2].
inline double LoopDifference(double a, double b, uint32_t loopFrames)
{
    return std::remainder(a - b, double(loopFrames));
}

// How block b continues block a (both captured in format f from a marked loop): the frames lost
// (> 0) or repeated (< 0) at the seam, read from the ramp beside it.
inline double SeamOffsetFrames(const std::vector<char>& a, const std::vector<char>& b, const WaveFormat& f,
                               const MarkedLoop& loop, size_t window = 256)
{
    const size_t na = a.size() / f.nBlockAlign;
    const double endOfA = LoopPlaceOfFrameZero(a, f, loop.format, loop.frames, na - window, window) + double(na);
    const double startOfB = LoopPlaceOfFrameZero(b, f, loop.format, loop.frames, 0, window);
    return LoopDifference(startOfB, endOfA, loop.frames);
}

// The largest deviation from one sine fitted over the joined blocks within `around` frames of
// the seam: a lost or repeated frame leaves the sine's own size there, a join the noise.
inline double SeamResidual(const std::vector<char>& a, const std::vector<char>& b, const WaveFormat& f,
                           double frequency, size_t around = 200)
{
    std::vector<char> joined(a);
    joined.insert(joined.end(), b.begin(), b.end());
    const size_t na = a.size() / f.nBlockAlign;
    const size_t n = joined.size() / f.nBlockAlign;
    const std::vector<double> x = Channel(joined, f, 0, n);
    const SineFit fit = FitSine(x, frequency, f.nSamplesPerSec);
    double worst = 0.0;
    for (size_t k = na - std::min(na, around); k < std::min(n, na + around); ++k) {
        const double w = 2.0 * std::numbers::pi * frequency * double(k) / f.nSamplesPerSec;
        worst = std::max(worst, std::abs(x[k] - fit.offset - fit.amplitude * std::sin(w + fit.phase)));
    }
    return worst;
}

// Sets or clears an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// A looped output in the generator's call order; Stop() ends it.
class LoopedOutput {
public:
    // restartAfterMs: how long the device stays paused between the write and the restart (an
    // interface thread held up there).
    MMRESULT Start(uint32_t device, const WaveFormat& f, std::vector<char> loop, uint32_t restartAfterMs = 0)
    {
        loop_ = std::move(loop);
        if (MMRESULT r = waveOutOpen(nullptr, device, &f, nullptr, 0, WAVE_FORMAT_QUERY))
            return r;
        if (MMRESULT r = waveOutOpen(&h_, device, &f, nullptr, 0, CALLBACK_NULL))
            return r;
        waveOutPause(h_);
        hdr_ = WaveHeader{};
        hdr_.lpData = loop_.data();
        hdr_.dwBufferLength = static_cast<uint32_t>(loop_.size());
        hdr_.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
        hdr_.dwLoops = 2147483647;
        if (MMRESULT r = waveOutPrepareHeader(h_, &hdr_, 32))
            return r;
        if (MMRESULT r = waveOutWrite(h_, &hdr_, 32))
            return r;
        if (restartAfterMs > 0)
            DelayMs(restartAfterMs);
        return waveOutRestart(h_);
    }
    MMRESULT Stop()
    {
        if (!h_)
            return 0;
        waveOutReset(h_);
        waveOutUnprepareHeader(h_, &hdr_, 32);
        MMRESULT r = waveOutClose(h_);
        if (r == 0)
            h_ = nullptr;
        return r;
    }
    ~LoopedOutput() { Stop(); }
    HWAVEOUT Handle() const { return h_; }

private:
    HWAVEOUT h_ = nullptr;
    WaveHeader hdr_;
    std::vector<char> loop_;
};

}  // namespace wavetest
