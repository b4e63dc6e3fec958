// Key rules of the sound settings.
#include "audio/sound_keys.h"

#include <gtest/gtest.h>

namespace {

// Blanks become underscores, square brackets turn round and "=" becomes "-", while colons and
// commas pass through unchanged.
TEST(DeviceKeyBase, BlanksAndBracketsAreReplaced)
{
    EXPECT_EQ(DeviceKeyBase("Line [USB] In"), "Line_(USB)_In");
    EXPECT_EQ(DeviceKeyBase("Line [1] In"), "Line_(1)_In");
    EXPECT_EQ(DeviceKeyBase("Zorvatone virtual loopback"), "Zorvatone_virtual_loopback");
    EXPECT_EQ(DeviceKeyBase("plain"), "plain");
    // An ALSA name's "=" would end the key in the file.
    EXPECT_EQ(DeviceKeyBase("alsa:front:CARD=PCH,DEV=0 In"), "alsa:front:CARD-PCH,DEV-0_In");
}

// Both limits are refused, so 256 and 65536 give the fallback 24576, yet 257 is accepted and
// rounds down to 256.
TEST(SineBufferSize, OnlyValuesStrictlyInsideTheRangeAreTakenRoundedDownToEight)
{
    struct Case {
        std::optional<int32_t> stored;
        int32_t expected;
    } cases[] = {
        {4101, 4096}, {30001, 30000}, {256, 24576}, {65536, 24576}, {257, 256},
        {65535, 65528}, {100, 24576}, {70000, 24576}, {-5, 24576}, {std::nullopt, 24576},
    };
    // An absent value shows as -1 in a failure message, which no case stores.
    for (const Case& c : cases)
        EXPECT_EQ(AcceptedSineBufferBytes(c.stored, 24576), c.expected) << c.stored.value_or(-1);
}

// The swap flag is an added 1000: 1016 gives 16 bits swapped, but 1000 itself stays a plain bit
// count. An absent value means 16, unswapped.
TEST(StoredBits, AboveThousandMeansSwappedChannels)
{
    struct Case {
        std::optional<int32_t> stored;
        int32_t bits;
        bool swap;
    } cases[] = {{1016, 16, true}, {16, 16, false}, {1032, 32, true}, {1000, 1000, false},
                 {8, 8, false}, {std::nullopt, 16, false}};
    for (const Case& c : cases) {
        const StoredBits b = DecodeStoredBits(c.stored);
        EXPECT_EQ(b.bits, c.bits);
        EXPECT_EQ(b.swap, c.swap);
    }
    // Encoding must mirror the decoding above: 16 + 1000 = 1016.
    EXPECT_EQ(EncodeStoredBits(16, true), 1016);
    EXPECT_EQ(EncodeStoredBits(32, false), 32);
}

}  // namespace
