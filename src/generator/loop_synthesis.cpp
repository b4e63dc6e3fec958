// The loop buffer's contents: the length search for whole periods, the sine, square and noise
// synthesis, the sample encoding and the noise generator.
#include "generator/output.h"

#include "audio/sound_system.h"
#include "dsp/biquad.h"
#include "platform/math_helpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace {

constexpr int32_t LoopBufferBytes = 65536;
// Noise, and a tone of which not one period fits, fill this much: a multiple of every frame size
// (2, 4 and 8 bytes) just below the buffer.
constexpr int32_t NoiseLoopBytes = 65520;
// The search may stop at the first exact seam once the buffer holds at least this much, so that
// a short loop is not repeated by the driver thousands of times a second.
constexpr int32_t ShortestExactLoop = 4096;
// A frequency so far above the rate that the periods add almost no bytes would make the length
// search endless; no sensible tone needs more periods than this.
constexpr int32_t MostPeriods = 1 << 21;
constexpr int32_t SilentLevel = -100;

int32_t loopPrecision = 0;
int32_t loopPeriods = 0;  // whole periods in the last tone length, 0 when not one fits
uint32_t noiseState = 0;

double Gain(int32_t level, float fineDb)
{
    return level == SilentLevel ? 0.0 : Pow10((level + double(fineDb)) / 20.0);
}

// The loop of two tones holds whole periods of both: it is made of periods of their common
// divisor (whole hertz). Where not even one fits the buffer (997 and 1000 Hz), the loop takes the
// length between half and all of the buffer at which both tones come closest to whole periods,
// and each is rounded to them: a few tenths of a hertz off, up to 1.5 Hz at 48 kHz for tones
// only a few hertz apart.
float TwoToneLoopFrequency(float first, float second)
{
    const auto a = static_cast<int64_t>(std::nearbyint(first));
    const auto b = static_cast<int64_t>(std::nearbyint(second));
    if (!(a > 0 && b > 0))
        return first;
    return static_cast<float>(std::gcd(a, b));
}

int32_t ClosestTwoToneFrames(int32_t rate, int32_t capacity, float first, float second)
{
    int32_t best = capacity;
    double bestError = 2.0;
    for (int32_t n = capacity / 2; n <= capacity; ++n) {
        double error = 0.0;
        for (double f : {double(first), double(second)}) {
            const double cycles = f * n / rate;
            error = std::max(error, std::fabs(cycles - std::nearbyint(cycles)) * rate / n);
        }
        if (error < bestError) {
            bestError = error;
            best = n;
        }
    }
    return best;
}

struct TwoToneSteps {
    double w1 = 0.0, w2 = 0.0;         // radians per frame
    double first = 0.0, second = 0.0;  // amplitudes, first + second = 1
};

TwoToneSteps TwoToneLoop(int32_t rate, int32_t frames, float first, float second, float ratio)
{
    TwoToneSteps s;
    if (frames <= 0 || rate <= 0)
        return s;
    auto step = [&](float f) {
        const double cycles = std::max(1.0, std::nearbyint(double(f) * frames / rate));
        return 2.0 * std::numbers::pi * cycles / frames;
    };
    s.w1 = step(first);
    s.w2 = step(second);
    const double r = std::isfinite(ratio) && ratio > 0.0f ? double(ratio) : 1.0;
    s.first = r / (r + 1.0);
    s.second = 1.0 / (r + 1.0);
    return s;
}

}  // namespace

TwoTonePair SmpteTones()
{
    return {60.0f, 7000.0f, 4.0f};
}

TwoTonePair CcifTones(int32_t rate)
{
    return rate < 48000 ? TwoTonePair{18000.0f, 19000.0f, 1.0f} : TwoTonePair{19000.0f, 20000.0f, 1.0f};
}

int32_t LoopPrecision()
{
    return loopPrecision;
}

double NextRandom()
{
    noiseState = noiseState * 134775813u + 1u;  // modulo 2^32 by unsigned arithmetic
    return noiseState / 4294967296.0;
}

void SetNoiseState(uint32_t state)
{
    noiseState = state;
}

int32_t LoopBufferLength(int32_t rate, int32_t bytesPerSample, float frequency)
{
    const double periodFrames = double(rate) / double(frequency);
    int32_t best = 1;
    int32_t bestError = 1000000;
    // A frequency of 0, below 0 or not a number gives no period at all: the tone then fills the
    // whole noise length, as one too long period does.
    const bool usable = std::isfinite(periodFrames) && periodFrames > 0.0;
    for (int32_t d = 1; usable && d <= MostPeriods; ++d) {
        const double bytes = std::nearbyint(2.0 * d * bytesPerSample * rate / double(frequency));
        const double frames = double(d) * rate / double(frequency);
        const double error = std::nearbyint((frames - std::floor(frames)) * 1000.0);
        if (error <= bestError && bytes <= LoopBufferBytes) {
            bestError = static_cast<int32_t>(error);
            best = d;
        }
        if (bytes >= NoiseLoopBytes || (error == 0.0 && bytes >= ShortestExactLoop))
            break;
    }
    loopPrecision = bestError;
    loopPeriods = usable && bestError < 1000000 ? best : 0;
    if (!usable)
        return NoiseLoopBytes;
    const double bytes = std::nearbyint(2.0 * best * bytesPerSample * rate / double(frequency));
    const int32_t frame = 2 * bytesPerSample;
    // Any length beyond the buffer is cut by the caller; the clamp only keeps the conversion sound.
    const auto length = static_cast<int64_t>(std::min(bytes, 2147483647.0));
    return static_cast<int32_t>(length - length % frame);
}

void WriteFrame(int32_t bytesPerSample, uint8_t*& cursor, double left, double right)
{
    for (double x : {left, right}) {
        // Values beyond full scale (a shaped noise peak) are held at it instead of wrapping round
        // to the opposite extreme, which would be a full-scale click; a value that is not a
        // number (a tone of no real frequency) is silence.
        x = std::isnan(x) ? 0.0 : std::clamp(x, -1.0, 1.0);
        switch (bytesPerSample) {
        case 1:
            *cursor++ = static_cast<uint8_t>((static_cast<int32_t>(std::nearbyint(127.0 * x)) + 128) & 0xFF);
            break;
        case 2: {
            const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::nearbyint(32767.0 * x)));
            *cursor++ = static_cast<uint8_t>(v & 0xFF);
            *cursor++ = static_cast<uint8_t>(v >> 8);
            break;
        }
        default: {
            // 2147483392 = 8388607 * 256: full scale of a 24-bit sample in its 32-bit container.
            const auto v = static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(2147483392.0 * x)));
            for (int i = 0; i < 4; ++i)
                *cursor++ = static_cast<uint8_t>(v >> (8 * i));
            break;
        }
        }
    }
}

void WriteMonoFrame(int32_t bytesPerSample, uint8_t*& cursor, double value)
{
    WriteFrame(bytesPerSample, cursor, value, value);
}

int32_t FillLoopBuffer(int32_t rate, const TGeneratorParams& p, uint8_t* buffer, float frequency,
                       int32_t bytesPerSample)
{
    const int32_t b = bytesPerSample;
    if (!buffer || rate <= 0 || (b != 1 && b != 2 && b != 4))
        return 0;
    const bool noise = p.Waveform == 2 || p.Waveform == 3;
    const bool twoTones = p.Waveform == kWaveformTwoTones;
    int32_t length = noise                 ? NoiseLoopBytes
                     : twoTones            ? LoopBufferLength(rate, b, TwoToneLoopFrequency(frequency, p.Frequency2))
                     : p.Waveform == kWaveformSilence ? ShortestExactLoop
                                           : LoopBufferLength(rate, b, frequency);
    if (length > LoopBufferBytes || length < 0)
        length = NoiseLoopBytes;

    double w = std::numbers::pi * frequency / rate;
    // A tone is computed at the loop's own frequency, its whole periods over exactly its frames:
    // at the requested one the phase would jump by the seam error (LoopPrecision thousandths of
    // a sample) at every repetition, a click of about -76 dB for 997 Hz at 44100 Hz. The loop's
    // frequency, loopPeriods * rate / frameCount, differs from the requested one by the seam
    // over the loop's length: by at most (LoopPrecision + 0.5) / 1000 of a frame over frameCount
    // frames (the half thousandth is the rounding of the seam). That is 0.28 ppm for 997 Hz at
    // 44100 Hz and 16 bits, but 3.4 ppm at 24 bits, whose 8192 frames hold only 43 periods. The
    // search counts a seam just short of a whole frame as almost a frame off, so it may keep a
    // short loop with a small seam over a long one with a smaller share: 1520.6 Hz at 44100 Hz
    // and 16 bits plays as one period of 29 frames, 61 ppm high. Over 20 Hz .. 20 kHz at 44.1,
    // 48 and 96 kHz a tone moves by up to 36 ppm at 8 bits, 81 ppm at 16 bits and 228 ppm at
    // 24 bits (above 100 Hz: 31, 65 and 134 ppm). No loop of whole frames within the buffer can
    // do much better everywhere: next to a frequency whose period is a whole number of frames,
    // the nearest loop frequencies lie about one part in the largest frame count apart.
    int32_t frameCount = length / (2 * b);
    if (!noise && !twoTones && loopPeriods > 0 && length <= LoopBufferBytes && frameCount > 0)
        w = std::numbers::pi * loopPeriods / frameCount;
    TwoToneSteps two;
    if (twoTones) {
        if (loopPeriods == 0 || loopPrecision != 0) {
            frameCount = ClosestTwoToneFrames(rate, LoopBufferBytes / (2 * b), frequency, p.Frequency2);
            length = frameCount * 2 * b;
        }
        two = TwoToneLoop(rate, frameCount, frequency, p.Frequency2, p.TwoToneRatio);
    }
    const double gL = Gain(p.LevelL, p.LevelFineDb);
    const double gR = Gain(p.LevelR, p.LevelFineDb);
    const double phiL = p.PhaseL / 180.0 * std::numbers::pi;
    const double phiR = p.PhaseR / 180.0 * std::numbers::pi;
    const bool samePhase = phiL == phiR;
    const bool mono = samePhase && gL == gR;

    BiquadCoefficients pink[kPinkNoiseSlots] = {};
    PinkNoiseShaper& shaper = PinkShaper();
    if (p.Waveform == 3) {
        SetFilterSampleRate(rate);
        SetupPinkNoiseShaper(pink);
    }

    const int32_t n = frameCount;
    uint8_t* cursor = buffer;
    for (int32_t k = 1; k <= n; ++k) {
        // The first frame is at phase 0: the loop's end joins its start without a step.
        const double t = 2.0 * (k - 1) * w;
        double left = 0.0, right = 0.0;
        switch (p.Waveform) {
        case 0:
        case 1:
            left = std::sin(t + phiL);
            right = mono ? left : std::sin(t + phiR);
            if (p.Waveform == 1) {
                left = left > 0.0 ? 1.0 : -1.0;
                right = right > 0.0 ? 1.0 : -1.0;
            }
            break;
        case kWaveformTwoTones: {
            const double k0 = k - 1.0;
            left = two.first * std::sin(k0 * two.w1 + phiL) + two.second * std::sin(k0 * two.w2 + phiL);
            right = mono ? left : two.first * std::sin(k0 * two.w1 + phiR) + two.second * std::sin(k0 * two.w2 + phiR);
            break;
        }
        case 2:
        case 3:
            left = 2.0 * NextRandom() - 1.0;
            if (p.Waveform == 3)
                FilterPinkNoiseSample(pink, shaper.histories, left);
            // Any phase difference turns the right channel's polarity round.
            right = samePhase ? left : -left;
            break;
        default:  // digital silence, and a user file, which the sound player plays
            break;
        }
        if (mono)
            WriteMonoFrame(b, cursor, gL * left);
        else
            WriteFrame(b, cursor, gL * left, gR * right);
    }

    if (WaveHeader* h = PlaybackHeader(0); h && buffer == reinterpret_cast<uint8_t*>(PlaybackBuffer(0))) {
        h->lpData = PlaybackBuffer(0);
        h->dwBufferLength = static_cast<uint32_t>(length);
        h->dwBytesRecorded = 0;
        h->dwUser = 0;
        h->dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
        h->dwLoops = 2147483647;
        h->lpNext = nullptr;
        h->reserved = 0;
    }
    return length;
}
