// Block conversion: sample formats, overloads, channel order and DC offsets on raw bytes.
#include "audio/sample_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Packs the values as 16-bit little-endian samples. The cast to int16_t means a value outside
// -32768..32767 would wrap instead of failing; -32768 becomes 00 80 and 1000 becomes E8 03.
std::vector<uint8_t> Bytes16(const std::vector<int>& samples)
{
    std::vector<uint8_t> out;
    for (int s : samples) {
        const auto u = static_cast<uint16_t>(static_cast<int16_t>(s));
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

// Packs the values as 32-bit little-endian samples. The parameter is int64_t so that -2147483648LL
// can stand in one list with plain int literals; 0x7FFFFF00 comes out as 00 FF FF 7F.
std::vector<uint8_t> Bytes32(const std::vector<int64_t>& samples)
{
    std::vector<uint8_t> out;
    for (int64_t s : samples) {
        const auto u = static_cast<uint32_t>(static_cast<int32_t>(s));
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<uint8_t>(u >> (8 * k)));
    }
    return out;
}

// One buffer and the number of overloads it must give. The bytes have to match the depth: one per
// sample at 8 bits, two at 16, and four at both 24 and 32, because 24-bit samples travel in 32-bit
// containers.
struct OverloadCase {
    const char* name;
    int bits;
    std::vector<uint8_t> data;
    int expectedOverloads;
};

class OverloadCounting : public ::testing::TestWithParam<OverloadCase> {};

TEST_P(OverloadCounting, CountsOnlySamplesAtTheEndsOfTheRange)
{
    const OverloadCase& c = GetParam();
    std::vector<float> out(64, -9.0f);
    BlockConversion how;
    how.bitsPerSample = c.bits;
    const ConvertedBlock r = ConvertCaptureBlock(c.data.data(), static_cast<uint32_t>(c.data.size()),
                                                 how, out.data(), out.size());
    EXPECT_EQ(r.overloads, c.expectedOverloads);
}

// The near misses fix the thresholds. At 8 bits 0 and 255 count, 1 and 254 do not. At 32 bits
// -2147483647 counts as well as -2147483648, hence 3 in ends32, while -2147483646 does not. At 24
// bits 0x7FFFFF00 counts, and 0x7FFFFE00, one 24-bit step lower, does not.
INSTANTIATE_TEST_SUITE_P(
    Formats, OverloadCounting,
    ::testing::Values(
        OverloadCase{"silence8", 8, {128, 128, 128, 128}, 0},
        OverloadCase{"ends8", 8, {0, 255, 1, 254}, 2},
        OverloadCase{"ends16", 16, Bytes16({32767, -32768, 32766, -32767}), 2},
        OverloadCase{"inside16", 16, Bytes16({32766, -32767, 0, 1}), 0},
        OverloadCase{"ends32", 32, Bytes32({2147483647, -2147483647, -2147483648LL, 0x7FFFFEFF}), 3},
        OverloadCase{"inside32", 32, Bytes32({0x7FFFFEFF, -2147483646, 0, 256}), 0},
        OverloadCase{"ends24as32", 24, Bytes32({2147483647, 0}), 1},
        // Real 24-bit hardware: full scale is 0x7FFFFF00 and 0x80000000 in the container.
        OverloadCase{"ends24hardware", 24, Bytes32({0x7FFFFF00, -2147483648LL, 0x7FFFFE00, -0x7FFFFF00}), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockConversion, EightBitSilenceIsZero)
{
    const std::vector<uint8_t> data(16, 128);
    std::vector<float> out(16, -9.0f);
    const ConvertedBlock r = ConvertCaptureBlock(data.data(), 16, BlockConversion{8}, out.data(), out.size());
    EXPECT_EQ(r.sampleCount, 16);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(BlockConversion, FullScaleValuesOfEachDepth)
{
    // Worked values: 8-bit 0 gives (0 - 128) / 128 = -1 and 192 gives 64 / 128 = 0.5. The 32-bit
    // divisor is 2147483647, so -2147483647 is exactly -1 and 1073741824 lands slightly above 0.5.
    struct Case {
        int bits;
        std::vector<uint8_t> data;
        float first, second;  // device positions 0 and 1 (exchanged in the output)
    } cases[] = {
        {8, {0, 192}, -1.0f, 0.5f},
        {16, Bytes16({-32768, 16384}), -1.0f, 0.5f},
        {32, Bytes32({-2147483647, 1073741824}), -1.0f, static_cast<float>(1073741824.0 / 2147483647.0)},
    };
    for (const Case& c : cases) {
        std::vector<float> out(2);
        BlockConversion how;
        how.bitsPerSample = c.bits;
        ConvertCaptureBlock(c.data.data(), static_cast<uint32_t>(c.data.size()), how, out.data(), 2);
        EXPECT_FLOAT_EQ(out[1], c.first) << c.bits;
        EXPECT_FLOAT_EQ(out[0], c.second) << c.bits;
    }
}

TEST(BlockConversion, PairsAreExchangedUnlessTheSwapFlagKeepsTheDeviceOrder)
{
    // L0 R0 L1 R1
    const std::vector<uint8_t> data = Bytes16({1000, 2000, 3000, 4000});
    std::vector<float> out(4);
    // The defaults are relied on here: 16 bits, pairs exchanged, no offsets. Dividing by 32768 is
    // exact in a float, so the vectors can be compared with ==.
    BlockConversion how;
    ConvertCaptureBlock(data.data(), 8, how, out.data(), 4);
    EXPECT_EQ(out, (std::vector<float>{2000 / 32768.f, 1000 / 32768.f, 4000 / 32768.f, 3000 / 32768.f}));
    how.swapChannels = true;
    ConvertCaptureBlock(data.data(), 8, how, out.data(), 4);
    EXPECT_EQ(out, (std::vector<float>{1000 / 32768.f, 2000 / 32768.f, 3000 / 32768.f, 4000 / 32768.f}));
}

TEST(BlockConversion, AutomaticOffsetRemovesEachChannelsMean)
{
    // Even positions +1000, odd 0: everything converts to 0.
    std::vector<int> samples;
    // 256 samples per channel at a constant level make both means exact, 1000 and 0, so the output
    // can be compared with 0 without a tolerance.
    for (int i = 0; i < 512; ++i)
        samples.push_back(i % 2 == 0 ? 1000 : 0);
    const std::vector<uint8_t> data = Bytes16(samples);
    std::vector<float> out(512, -9.0f);
    BlockConversion how;
    how.dcAuto = true;
    how.dcLeft = 0.25f;  // ignored in automatic mode
    how.dcRight = -0.25f;
    ConvertCaptureBlock(data.data(), static_cast<uint32_t>(data.size()), how, out.data(), out.size());
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

TEST(BlockConversion, AutomaticOffsetFollowsTheDevicePositionNotTheOutputOrder)
{
    // Left (even) alternates around +0.5, right (odd) holds -1000: means 16384 and -1000.
    const std::vector<uint8_t> data = Bytes16({16384 + 100, -1000, 16384 - 100, -1000});
    std::vector<float> out(4);
    // Left is 16484 and 16284 with mean 16384, leaving +100 and -100; right is constant and leaves
    // 0. If the means went by output place, 16384 would be taken from the right samples.
    BlockConversion how;
    how.dcAuto = true;
    ConvertCaptureBlock(data.data(), 8, how, out.data(), 4);
    EXPECT_FLOAT_EQ(out[1], 100 / 32768.f);   // left, exchanged to the second place
    EXPECT_FLOAT_EQ(out[3], -100 / 32768.f);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
}

TEST(BlockConversion, ManualOffsetsAddToTheDevicesEvenAndOddPositions)
{
    // Silent samples make the output equal to the offsets, which shows directly that dcLeft
    // belongs to the even device positions and moves with its sample when the order changes.
    const std::vector<uint8_t> data = Bytes16({0, 0, 0, 0});
    std::vector<float> out(4);
    BlockConversion how;
    how.dcLeft = 0.01f;
    how.dcRight = -0.02f;
    ConvertCaptureBlock(data.data(), 8, how, out.data(), 4);
    EXPECT_FLOAT_EQ(out[0], -0.02f);  // right first
    EXPECT_FLOAT_EQ(out[1], 0.01f);
    how.swapChannels = true;
    ConvertCaptureBlock(data.data(), 8, how, out.data(), 4);
    EXPECT_FLOAT_EQ(out[0], 0.01f);
    EXPECT_FLOAT_EQ(out[1], -0.02f);
}

TEST(BlockConversion, CountFollowsTheRecordedBytesAndNeverExceedsTheBlock)
{
    const std::vector<uint8_t> data = Bytes16(std::vector<int>(40, 5));
    // One float more than the capacity passed in: element 16 is a guard that changes if the
    // converter writes past its limit.
    std::vector<float> out(16 + 1, 7.0f);
    BlockConversion how;
    // 7 bytes of 16-bit samples are 3 whole samples.
    EXPECT_EQ(ConvertCaptureBlock(data.data(), 7, how, out.data(), 16).sampleCount, 3);
    // 80 bytes would be 40 samples; the block holds 16.
    const ConvertedBlock r = ConvertCaptureBlock(data.data(), 80, how, out.data(), 16);
    EXPECT_EQ(r.sampleCount, 16);
    EXPECT_EQ(out[16], 7.0f);  // nothing written past the block
    EXPECT_EQ(ConvertCaptureBlock(data.data(), 0, how, out.data(), 16).sampleCount, 0);
}

// Every value of each depth, in both channel orders and with offsets, arrives as its integer
// over the depth's full scale plus its channel's offset, rounded once to a single.
TEST(BlockConversion, EveryValueIsItsIntegerOverTheFullScalePlusItsOffset)
{
    struct Depth {
        int bits;
        double fullScale;
        std::vector<int64_t> values;
    };
    std::vector<int64_t> all8, all16, some32;
    for (int v = -128; v < 128; ++v)
        all8.push_back(v);
    for (int v = -32768; v < 32768; ++v)
        all16.push_back(v);
    // The step is 8323202, which covers the 32-bit range in 517 points. It is not a multiple of
    // 256, so the low byte varies too.
    for (int64_t v = -2147483648LL; v <= 2147483647LL; v += 65537 * 127 + 3)
        some32.push_back(v);
    some32.push_back(2147483647LL);
    const Depth depths[] = {{8, 128.0, all8}, {16, 32768.0, all16}, {32, 2147483647.0, some32}};
    for (const Depth& d : depths) {
        std::vector<uint8_t> data;
        for (int64_t v : d.values) {
            if (d.bits == 8) {
                data.push_back(static_cast<uint8_t>(v + 128));
            } else {
                const auto u = static_cast<uint32_t>(static_cast<int32_t>(v));
                for (int k = 0; k < d.bits / 8; ++k)
                    data.push_back(static_cast<uint8_t>(u >> (8 * k)));
            }
        }
        for (bool swap : {false, true}) {
            SCOPED_TRACE(testing::Message() << d.bits << " bits, swap " << swap);
            BlockConversion how;
            // The 32-bit values are converted as depth 24. Both use the 4-byte container, so this
            // holds the 24-bit path to the divisor 2147483647 as well.
            how.bitsPerSample = d.bits == 32 ? 24 : d.bits;
            how.swapChannels = swap;
            how.dcLeft = 0.001;
            how.dcRight = -0.002;
            // An odd count: the last sample has no partner and stays only where it still fits.
            const size_t count = d.values.size() - 1;
            // One element more than the count leaves room for the unpaired last sample: at 8 bits
            // there are 255 samples, and number 254 is exchanged to place 255.
            std::vector<float> out(d.values.size(), 9.0f);
            const ConvertedBlock r = ConvertCaptureBlock(data.data(), static_cast<uint32_t>(count * (d.bits / 8)), how,
                                                         out.data(), out.size());
            ASSERT_EQ(r.sampleCount, static_cast<int32_t>(count));
            for (size_t i = 0; i < count; ++i) {
                // The offset goes by device position, not by output place, and is read back from
                // how, so the expectation uses whatever precision the fields keep.
                const double offset = i % 2 == 0 ? how.dcLeft : how.dcRight;
                const size_t place = swap ? i : (i ^ 1u);
                // The sum is formed in double and cast once. Adding the offset after a cast to
                // float would round twice and could differ in the last bit, which this exact
                // comparison would catch.
                ASSERT_EQ(out[place], static_cast<float>(static_cast<double>(d.values[i]) / d.fullScale + offset))
                    << "sample " << i;
            }
        }
    }
}

}  // namespace
