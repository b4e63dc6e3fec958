// The loop buffer's computation: the length search for whole periods, the sample encodings, the
// phase and polarity of the channels, silent channels and the noise generator's sequence.
#include "generator/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// Stored sample i of a 16-bit buffer.
int16_t Sample16(const std::vector<uint8_t>& b, std::size_t i)
{
    int16_t v;
    std::memcpy(&v, b.data() + 2 * i, 2);
    return v;
}

struct LengthCase {
    int32_t rate;
    int32_t bytesPerSample;
    float frequency;
    int32_t bytes;      // what FillLoopBuffer fills
    int32_t precision;  // LoopPrecision afterwards
    int32_t periods;    // whole periods in it (0: not one fits)
};

class LoopLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LoopLength, HoldsTheClosestWholePeriodCount)
{
    const LengthCase c = GetParam();
    TGeneratorParams p;
    std::vector<uint8_t> buffer(65536);
    EXPECT_EQ(FillLoopBuffer(c.rate, p, buffer.data(), c.frequency, c.bytesPerSample), c.bytes);
    EXPECT_EQ(LoopPrecision(), c.precision);
    EXPECT_EQ(c.bytes % (2 * c.bytesPerSample), 0);
    if (std::isnan(c.frequency) || c.frequency == 0.0f) {
        // No tone at all: the buffer is silence, not a sample of whatever NaN converts to.
        for (int32_t i = 0; i < c.bytes / 2; ++i)
            ASSERT_EQ(Sample16(buffer, static_cast<std::size_t>(i)), 0) << i;
    }
    if (c.periods > 0) {
        EXPECT_EQ(LoopBufferLength(c.rate, c.bytesPerSample, c.frequency), c.bytes);
        const double frames = c.bytes / (2.0 * c.bytesPerSample);
        EXPECT_NEAR(frames * c.frequency / c.rate, c.periods, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, LoopLength,
    ::testing::Values(LengthCase{44100, 2, 1000.0f, 5292, 0, 30},     // 1323 frames
                      LengthCase{48000, 2, 1000.0f, 4224, 0, 22},     // first exact length >= 4096
                      LengthCase{44100, 2, 997.0f, 63872, 4, 361},
                      LengthCase{44100, 2, 1.0f, 65520, 1000000, 0},  // one period is too long
                      LengthCase{44100, 1, 1000.0f, 4410, 0, 50},     // 30 periods are short of 4096 bytes
                      LengthCase{44100, 4, 997.0f, 15216, 6, 43},     // 361 periods do not fit
                      // Frequencies no tone has: no endless search, no overrun, a full buffer.
                      LengthCase{44100, 2, 0.0f, 65520, 1000000, 0},
                      LengthCase{44100, 2, -5.0f, 65520, 1000000, 0},
                      LengthCase{44100, 2, NAN, 65520, 1000000, 0}));


// The loop plays a tone at its own frequency: its whole periods over its frames. Counted in the
// filled buffer (upward zero crossings round the loop), that frequency lies within the seam over
// the loop's length of the one asked for: (LoopPrecision + 0.5) / 1000 of a frame over the
// frame count.
TEST(LoopRetuning, TheToneLiesWithinTheSeamOverTheLoopsLength)
{
    struct Case {
        int32_t rate, bytesPerSample;
        float frequency;
        double ppm;  // how far the loop's frequency lies from it, about
    } cases[] = {
        {44100, 2, 997.0f, 0.25},      // 361 periods in 15968 frames
        {44100, 4, 997.0f, 3.2},       // 43 periods in 1902 frames
        {44100, 2, 1520.5969f, 61.0},  // one period of 29.0018 frames
        {96000, 4, 23.386488f, 228.0},  // one period of 4104.93 frames, cut to 4104: two do not fit
        {48000, 2, 1000.0f, 0.0},
    };
    for (const Case& c : cases) {
        TGeneratorParams p;
        std::vector<uint8_t> buffer(65536);
        const int32_t bytes = FillLoopBuffer(c.rate, p, buffer.data(), c.frequency, c.bytesPerSample);
        const int32_t frames = bytes / (2 * c.bytesPerSample);
        auto sample = [&](int32_t k) {
            const uint8_t* at = buffer.data() + static_cast<size_t>(k) * 2 * c.bytesPerSample;
            if (c.bytesPerSample == 2)
                return double(int16_t(at[0] | at[1] << 8));
            return double(int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24));
        };
        int periods = 0;
        for (int32_t k = 0; k < frames; ++k)
            periods += sample((k + frames - 1) % frames) < 0.0 && sample(k) >= 0.0 ? 1 : 0;
        const double played = double(periods) * c.rate / frames;
        const double off = std::fabs(played / c.frequency - 1.0);
        EXPECT_LE(off, (LoopPrecision() + 0.5) / (1000.0 * frames)) << c.frequency << " Hz";
        EXPECT_NEAR(off * 1e6, c.ppm, 0.05 * c.ppm + 0.01) << c.frequency << " Hz";
    }
}

// The bound over the audio band, as the search's comment states it: from 20 Hz to 20 kHz at
// 44.1, 48 and 96 kHz a tone moves by at most 36, 81 and 228 ppm at 8, 16 and 24 bits (31, 65
// and 134 ppm above 100 Hz), and never by more than the seam over the loop's length.
TEST(LoopRetuning, StaysWithinItsBoundOverTheAudioBand)
{
    struct Depth {
        int32_t bytesPerSample;
        double mostPpm, mostPpmAbove100;
    } depths[] = {{1, 36.0, 31.0}, {2, 81.0, 65.0}, {4, 228.0, 134.0}};
    for (const Depth& d : depths) {
        double worst = 0.0, worstAbove100 = 0.0;
        for (int32_t rate : {44100, 48000, 96000}) {
            constexpr int kSteps = 4000;
            for (int i = 0; i <= kSteps; ++i) {
                const auto f = static_cast<float>(20.0 * std::pow(1000.0, double(i) / kSteps));
                const int32_t frames = LoopBufferLength(rate, d.bytesPerSample, f) / (2 * d.bytesPerSample);
                const double periods = std::nearbyint(frames * double(f) / rate);
                const double off = std::fabs(periods * rate / frames / double(f) - 1.0);
                ASSERT_LE(off, (LoopPrecision() + 0.5) / (1000.0 * frames)) << f << " Hz at " << rate;
                worst = std::max(worst, off * 1e6);
                if (f >= 100.0f)
                    worstAbove100 = std::max(worstAbove100, off * 1e6);
            }
        }
        EXPECT_LE(worst, d.mostPpm) << d.bytesPerSample << " bytes";
        EXPECT_LE(worstAbove100, d.mostPpmAbove100) << d.bytesPerSample << " bytes";
        std::printf("%d bytes per sample: up to %.1f ppm, %.1f above 100 Hz\n", d.bytesPerSample, worst, worstAbove100);
    }
}

struct EncodingCase {
    int32_t bytesPerSample;
    double x;
    std::vector<uint8_t> bytes;  // little-endian, left sample (x) then right (-x)
};

class Encoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, StoresLeftThenRightLittleEndian)
{
    const EncodingCase c = GetParam();
    std::vector<uint8_t> buffer(16, 0xEE);
    uint8_t* cursor = buffer.data();
    WriteFrame(c.bytesPerSample, cursor, c.x, -c.x);
    EXPECT_EQ(cursor - buffer.data(), 2 * c.bytesPerSample);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 2 * c.bytesPerSample), c.bytes);
    EXPECT_EQ(buffer[static_cast<std::size_t>(2 * c.bytesPerSample)], 0xEE) << "wrote past the frame";

    // The mono form holds the one value twice.
    cursor = buffer.data();
    WriteMonoFrame(c.bytesPerSample, cursor, c.x);
    EXPECT_EQ(std::memcmp(buffer.data(), buffer.data() + c.bytesPerSample, c.bytesPerSample), 0);
    EXPECT_EQ(std::memcmp(buffer.data(), c.bytes.data(), c.bytesPerSample), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, Encoding,
    ::testing::Values(EncodingCase{1, 1.0, {255, 1}}, EncodingCase{1, 0.0, {128, 128}},
                      EncodingCase{1, 0.5, {192, 64}},  // round(63.5) = 64 (ties to even)
                      EncodingCase{2, 1.0, {0xFF, 0x7F, 0x01, 0x80}},  // 32767, -32767
                      EncodingCase{2, 0.0, {0, 0, 0, 0}},
                      EncodingCase{2, 1.5 / 32767, {2, 0, 0xFE, 0xFF}},  // round(1.5) = 2
                      EncodingCase{4, 1.0, {0x00, 0xFF, 0xFF, 0x7F, 0x00, 0x01, 0x00, 0x80}},
                      // Beyond full scale the value is held at it, never wrapped round.
                      EncodingCase{2, 1.25, {0xFF, 0x7F, 0x01, 0x80}},
                      EncodingCase{1, 1.25, {255, 1}},
                      EncodingCase{4, 3.0, {0x00, 0xFF, 0xFF, 0x7F, 0x00, 0x01, 0x00, 0x80}}));

class Synthesis : public ::testing::Test {
protected:
    // Fills a 16-bit buffer for p at 44100 Hz; the samples as stored.
    std::vector<int16_t> Fill(const TGeneratorParams& p, float frequency = 1000.0f)
    {
        std::vector<uint8_t> buffer(65536);
        const int32_t bytes = FillLoopBuffer(44100, p, buffer.data(), frequency, 2);
        std::vector<int16_t> s(static_cast<std::size_t>(bytes / 2));
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = Sample16(buffer, i);
        return s;
    }

    static TGeneratorParams Params(int32_t waveform, int32_t levelL, int32_t levelR, int32_t phaseL,
                                   int32_t phaseR)
    {
        TGeneratorParams p;
        p.Waveform = waveform;
        p.LevelL = levelL;
        p.LevelR = levelR;
        p.PhaseL = phaseL;
        p.PhaseR = phaseR;
        return p;
    }
};

TEST_F(Synthesis, SineHoldsWholePeriodsFrameByFrameWithEachChannelsLevelAndPhase)
{
    // 997 Hz: 361 periods in 15968 frames, played at 361 * 44100 / 15968 Hz so that the loop
    // repeats without a phase step.
    const std::vector<int16_t> s = Fill(Params(0, -6, -20, 30, -45), 997.0f);
    ASSERT_EQ(s.size(), 2u * 15968);
    const double gL = std::pow(10.0, -6 / 20.0), gR = 0.1;
    for (std::size_t k = 0; k < s.size() / 2; ++k) {
        const double t = 2 * std::numbers::pi * 361.0 * double(k) / 15968;
        ASSERT_NEAR(s[2 * k], 32767 * gL * std::sin(t + std::numbers::pi / 6), 0.5001) << k;
        ASSERT_NEAR(s[2 * k + 1], 32767 * gR * std::sin(t - std::numbers::pi / 4), 0.5001) << k;
    }
}

TEST_F(Synthesis, SineStartsAtPhaseZeroAndRightLeadsByItsPhase)
{
    const std::vector<int16_t> s = Fill(Params(0, 0, 0, 0, 90));
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 32767);
    // The loop joins without a step: the frame after the last is the first one again.
    const std::size_t frames = s.size() / 2;
    const double next = std::sin(2 * std::numbers::pi * 1000.0 * double(frames) / 44100);
    EXPECT_NEAR(next, 0.0, 1e-9);
}

TEST_F(Synthesis, SquareIsFullScaleAndZeroCountsAsLow)
{
    const std::vector<int16_t> s = Fill(Params(1, 0, 0, 0, 90));
    EXPECT_EQ(s[0], -32767);  // sin(0) = 0 gives -1
    EXPECT_EQ(s[1], 32767);
    int high = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        ASSERT_TRUE(s[k] == 32767 || s[k] == -32767) << k;
        high += s[k] > 0;
    }
    EXPECT_NEAR(double(high) / double(s.size()), 0.5, 0.02);
}

TEST_F(Synthesis, NoiseRightChannelTurnsPolarityOnAnyPhaseDifference)
{
    struct Case {
        int32_t waveform, phaseR;
        bool inverted;
    };
    for (const Case c : {Case{2, 0, false}, Case{2, 180, true}, Case{2, 1, true}, Case{3, 0, false},
                         Case{3, 90, true}}) {
        const std::vector<int16_t> s = Fill(Params(c.waveform, -3, -3, 0, c.phaseR));
        ASSERT_EQ(s.size(), 65520u / 2) << c.waveform;
        int nonZero = 0;
        for (std::size_t k = 0; k < s.size(); k += 2) {
            ASSERT_EQ(s[k + 1], c.inverted ? -s[k] : s[k]) << c.waveform << " " << c.phaseR << " " << k;
            nonZero += s[k] != 0;
        }
        EXPECT_GT(nonZero, 16000) << c.waveform;
    }
}

TEST_F(Synthesis, LevelMinus100IsExactSilenceOnThatChannelAtEveryDepth)
{
    for (int32_t waveform : {0, 1, 2, 3}) {
        for (int32_t b : {1, 2, 4}) {
            std::vector<uint8_t> buffer(65536, 0xEE);
            const int32_t bytes = FillLoopBuffer(44100, Params(waveform, 0, -100, 0, 0), buffer.data(), 440.0f, b);
            ASSERT_GT(bytes, 0);
            const uint8_t zero = b == 1 ? 128 : 0;
            bool leftMoves = false;
            for (int32_t i = 0; i < bytes; i += 2 * b) {
                for (int32_t j = 0; j < b; ++j)
                    ASSERT_EQ(buffer[static_cast<std::size_t>(i + b + j)], zero) << waveform << " " << b << " " << i;
                leftMoves = leftMoves || buffer[static_cast<std::size_t>(i + b - 1)] != zero;
            }
            EXPECT_TRUE(leftMoves) << waveform << " " << b;
        }
    }
}

TEST(NoiseGenerator, FollowsItsCongruentialSequence)
{
    SetNoiseState(0);
    for (uint32_t state : {1u, 134775814u, 3698175007u, 870078620u, 1172187917u})
        EXPECT_EQ(NextRandom(), state / 4294967296.0);
    // White noise is 2r - 1 of that sequence, one value per frame.
    SetNoiseState(0);
    TGeneratorParams p;
    p.Waveform = 2;
    std::vector<uint8_t> buffer(65536);
    ASSERT_EQ(FillLoopBuffer(44100, p, buffer.data(), 1000.0f, 2), 65520);
    SetNoiseState(0);
    for (std::size_t k = 0; k < 100; ++k) {
        const double x = 2 * NextRandom() - 1;
        EXPECT_EQ(Sample16(buffer, 2 * k), static_cast<int16_t>(std::nearbyint(32767 * x))) << k;
    }
    // The next buffer goes on with the sequence instead of repeating the first.
    SetNoiseState(0);
    for (int k = 0; k < 65520 / 4; ++k)
        NextRandom();
    const double after = NextRandom();
    SetNoiseState(0);
    FillLoopBuffer(44100, p, buffer.data(), 1000.0f, 2);
    std::vector<uint8_t> second(65536);
    FillLoopBuffer(44100, p, second.data(), 1000.0f, 2);
    EXPECT_EQ(Sample16(second, 0), static_cast<int16_t>(std::nearbyint(32767 * (2 * after - 1))));
}

}  // namespace

// ---- Two tones and digital silence ------------------------------------------------------------

namespace {

// Amplitude of the component that makes cycles periods over the frames of x (a direct DFT).
double ComponentAmplitude(const std::vector<double>& x, double cycles)
{
    double re = 0.0, im = 0.0;
    const auto n = static_cast<double>(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double t = 2.0 * std::numbers::pi * cycles * static_cast<double>(k) / n;
        re += x[k] * std::cos(t);
        im += x[k] * std::sin(t);
    }
    return 2.0 * std::hypot(re, im) / n;
}

struct TwoToneCase {
    const char* name;
    int32_t rate;
    float first, second, ratio;
    int32_t level;
    double toleranceHz;  // how far each tone may lie from its frequency
};

class TwoToneLoop : public ::testing::TestWithParam<TwoToneCase> {};

}  // namespace

// The loop holds whole periods of both tones (so it repeats without a seam), each at its share
// of the level: the first r/(r+1), the second 1/(r+1) of the level's peak.
TEST_P(TwoToneLoop, HoldsBothTonesAtTheirShareOfTheLevel)
{
    const TwoToneCase c = GetParam();
    TGeneratorParams p;
    p.Waveform = kWaveformTwoTones;
    p.Frequency2 = c.second;
    p.TwoToneRatio = c.ratio;
    p.LevelL = p.LevelR = c.level;
    std::vector<uint8_t> buffer(65536);
    const int32_t bytes = FillLoopBuffer(c.rate, p, buffer.data(), c.first, 4);
    ASSERT_GT(bytes, 0);
    ASSERT_EQ(bytes % 8, 0);
    const std::size_t frames = static_cast<std::size_t>(bytes) / 8;
    std::vector<double> left(frames), right(frames);
    for (std::size_t k = 0; k < frames; ++k) {
        int32_t l, r;
        std::memcpy(&l, buffer.data() + 8 * k, 4);
        std::memcpy(&r, buffer.data() + 8 * k + 4, 4);
        left[k] = l / 2147483392.0;
        right[k] = r / 2147483392.0;
    }
    const double peak = std::pow(10.0, c.level / 20.0);
    const double a1 = peak * c.ratio / (c.ratio + 1.0), a2 = peak / (c.ratio + 1.0);
    // Each tone is a whole number of periods over the loop, within the tolerance of its frequency.
    const double c1 = std::nearbyint(c.first * frames / c.rate), c2 = std::nearbyint(c.second * frames / c.rate);
    EXPECT_NEAR(c1 * c.rate / frames, c.first, c.toleranceHz);
    EXPECT_NEAR(c2 * c.rate / frames, c.second, c.toleranceHz);
    EXPECT_NEAR(ComponentAmplitude(left, c1), a1, 1e-6);
    EXPECT_NEAR(ComponentAmplitude(left, c2), a2, 1e-6);
    EXPECT_NEAR(ComponentAmplitude(right, c2), a2, 1e-6);
    // Nothing else: the residual after both tones is the quantisation's.
    double residual = 0.0, maxAbs = 0.0;
    for (std::size_t k = 0; k < frames; ++k) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(frames);
        const double model = a1 * std::sin(c1 * t) + a2 * std::sin(c2 * t);
        residual = std::max(residual, std::fabs(left[k] - model));
        maxAbs = std::max(maxAbs, std::fabs(left[k]));
    }
    EXPECT_LT(residual, 1e-8);
    EXPECT_LE(maxAbs, peak + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, TwoToneLoop,
    ::testing::Values(TwoToneCase{"smpte48k", 48000, 60.0f, 7000.0f, 4.0f, -1, 1e-6},
                      TwoToneCase{"smpte44k", 44100, 60.0f, 7000.0f, 4.0f, -1, 1e-6},
                      TwoToneCase{"ccif48k", 48000, 19000.0f, 20000.0f, 1.0f, -1, 1e-6},
                      TwoToneCase{"ccif44k", 44100, 18000.0f, 19000.0f, 1.0f, -6, 1e-6},
                      // No common period fits: each tone is rounded to whole periods of the loop.
                      TwoToneCase{"noCommonPeriod", 48000, 997.0f, 1000.0f, 2.0f, -3, 1.5},
                      TwoToneCase{"noCommonPeriodApart", 48000, 997.0f, 5003.0f, 1.0f, -3, 0.3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandardPairs, SmpteAndCcifFollowTheRate)
{
    EXPECT_EQ(SmpteTones().first, 60.0f);
    EXPECT_EQ(SmpteTones().second, 7000.0f);
    EXPECT_EQ(SmpteTones().ratio, 4.0f);
    EXPECT_EQ(CcifTones(48000).first, 19000.0f);
    EXPECT_EQ(CcifTones(96000).second, 20000.0f);
    EXPECT_EQ(CcifTones(44100).first, 18000.0f);
    EXPECT_EQ(CcifTones(44100).second, 19000.0f);
    EXPECT_EQ(CcifTones(44100).ratio, 1.0f);
}

// Digital silence, and a channel at the level "OFF": every sample is exactly zero, whatever the
// frequency the output is started with.
TEST(DigitalSilence, EverySampleIsZero)
{
    for (int32_t bytesPerSample : {2, 4}) {
        TGeneratorParams p;
        p.Waveform = kWaveformSilence;
        std::vector<uint8_t> buffer(65536, 0xAB);
        const int32_t bytes = FillLoopBuffer(48000, p, buffer.data(), 997.0f, bytesPerSample);
        ASSERT_GT(bytes, 0);
        for (int32_t i = 0; i < bytes; ++i)
            ASSERT_EQ(buffer[static_cast<std::size_t>(i)], 0) << i;
        TGeneratorParams off;
        off.LevelL = off.LevelR = -100;
        std::fill(buffer.begin(), buffer.end(), 0xAB);
        const int32_t offBytes = FillLoopBuffer(48000, off, buffer.data(), 1000.0f, bytesPerSample);
        for (int32_t i = 0; i < offBytes; ++i)
            ASSERT_EQ(buffer[static_cast<std::size_t>(i)], 0) << i;
    }
}
