// 24-bit samples between the program's 32-bit containers and devices that only carry S24_LE
// (low three bytes of four) or S24_3LE (packed in three).
#include "platform/alsa_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Sample24 {
    int32_t container;              // as the program holds it (top three bytes)
    unsigned char low4[4];          // S24_LE on the device
};

class AlsaPcm24 : public ::testing::TestWithParam<Sample24> {};

TEST_P(AlsaPcm24, ContainersAndDeviceSamplesMapBothWays)
{
    const Sample24 c = GetParam();
    char container[4];
    std::memcpy(container, &c.container, 4);

    char four[4], three[3];
    ContainersToPcm24(container, 1, Pcm24::LowThreeOfFour, four);
    EXPECT_EQ(std::memcmp(four, c.low4, 4), 0);
    ContainersToPcm24(container, 1, Pcm24::Packed, three);
    EXPECT_EQ(std::memcmp(three, c.low4, 3), 0);

    char back[4];
    int32_t v;
    Pcm24ToContainers(reinterpret_cast<const char*>(c.low4), 1, Pcm24::LowThreeOfFour, back);
    std::memcpy(&v, back, 4);
    EXPECT_EQ(v, c.container);
    Pcm24ToContainers(three, 1, Pcm24::Packed, back);
    std::memcpy(&v, back, 4);
    EXPECT_EQ(v, c.container);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AlsaPcm24,
    ::testing::Values(Sample24{0, {0, 0, 0, 0}}, Sample24{0x7FFFFF00, {0xFF, 0xFF, 0x7F, 0x00}},
                      Sample24{static_cast<int32_t>(0x80000000), {0x00, 0x00, 0x80, 0xFF}},
                      Sample24{-256, {0xFF, 0xFF, 0xFF, 0xFF}}, Sample24{0x12345600, {0x56, 0x34, 0x12, 0x00}},
                      Sample24{static_cast<int32_t>(0xEDCBA900), {0xA9, 0xCB, 0xED, 0xFF}}));

TEST(AlsaPcm24Blocks, LowByteOfAContainerIsDroppedAndTopByteOfADeviceSampleIgnored)
{
    // Full 32-bit values lose their low byte on the way out; a driver's garbage top byte does
    // not reach the container on the way in.
    const int32_t containers[3] = {0x7FFFFFFF, -1, 0x000001FF};
    char packed[9];
    ContainersToPcm24(reinterpret_cast<const char*>(containers), 3, Pcm24::Packed, packed);
    std::vector<int32_t> back(3);
    Pcm24ToContainers(packed, 3, Pcm24::Packed, reinterpret_cast<char*>(back.data()));
    EXPECT_EQ(back, (std::vector<int32_t>{0x7FFFFF00, -256, 0x00000100}));

    const unsigned char garbage[8] = {0x01, 0x00, 0x00, 0x5A, 0xFF, 0xFF, 0xFF, 0x00};
    Pcm24ToContainers(reinterpret_cast<const char*>(garbage), 2, Pcm24::LowThreeOfFour,
                      reinterpret_cast<char*>(back.data()));
    EXPECT_EQ(back[0], 0x100);
    EXPECT_EQ(back[1], -256);
}

}  // namespace
