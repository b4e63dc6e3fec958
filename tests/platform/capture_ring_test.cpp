// The ring of capture frames: frames come out in arrival order across the wrap, a full ring
// loses its oldest frames (and says how many), and a late block keeps only the newest.
#include "platform/capture_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Frames of two 32-bit words, k and ~k, so a frame cut in half or shifted by a word shows.
constexpr uint32_t kFrameBytes = 8;

std::vector<char> Frames(uint32_t first, uint32_t count)
{
    std::vector<char> d(size_t(count) * kFrameBytes);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t words[2] = {first + i, ~(first + i)};
        std::memcpy(d.data() + size_t(i) * kFrameBytes, words, kFrameBytes);
    }
    return d;
}

// The frame numbers in d, or 0xFFFFFFFF for a frame whose two words do not belong together.
std::vector<uint32_t> Numbers(const std::vector<char>& d, uint32_t count)
{
    std::vector<uint32_t> n;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t words[2];
        std::memcpy(words, d.data() + size_t(i) * kFrameBytes, kFrameBytes);
        n.push_back(words[1] == ~words[0] ? words[0] : 0xFFFFFFFFu);
    }
    return n;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> r;
    for (uint32_t i = 0; i < count; ++i)
        r.push_back(first + i);
    return r;
}

struct Step {
    char op;          // 'a' append n new frames, 't' take n, 'k' keep the newest n
    uint32_t n;
    uint32_t result;  // frames lost (a), taken (t) or dropped (k)
    uint32_t firstTaken = 0;  // t: the number of the first frame taken
};

struct RingCase {
    const char* name;
    uint32_t capacity;
    std::vector<Step> steps;
    std::vector<uint32_t> left;  // what a final take of everything yields
};

class CaptureRingCases : public ::testing::TestWithParam<RingCase> {};

TEST_P(CaptureRingCases, FramesComeOutInArrivalOrder)
{
    const RingCase& c = GetParam();
    CaptureRing ring(kFrameBytes, c.capacity);
    uint32_t next = 0;  // the number of the next appended frame
    for (size_t s = 0; s < c.steps.size(); ++s) {
        const Step& st = c.steps[s];
        SCOPED_TRACE("step " + std::to_string(s));
        switch (st.op) {
        case 'a': {
            const std::vector<char> d = Frames(next, st.n);
            EXPECT_EQ(ring.Append(d.data(), st.n), st.result);
            next += st.n;
            break;
        }
        case 't': {
            std::vector<char> out(size_t(st.n) * kFrameBytes);
            const uint32_t got = ring.Take(out.data(), st.n);
            EXPECT_EQ(got, st.result);
            EXPECT_EQ(Numbers(out, got), Range(st.firstTaken, got));
            break;
        }
        case 'k': EXPECT_EQ(ring.KeepNewest(st.n), st.result); break;
        }
        EXPECT_LE(ring.Frames(), c.capacity);
    }
    const uint32_t held = ring.Frames();
    std::vector<char> out(size_t(held) * kFrameBytes);
    ASSERT_EQ(ring.Take(out.data(), held), held);
    EXPECT_EQ(Numbers(out, held), c.left);
    EXPECT_EQ(ring.Frames(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CaptureRingCases,
    ::testing::Values(
        RingCase{"withinCapacity", 8, {{'a', 5, 0}, {'t', 2, 2, 0}}, Range(2, 3)},
        RingCase{"takeAndAppendAcrossTheWrap", 8, {{'a', 6, 0}, {'t', 4, 4, 0}, {'a', 5, 0}, {'t', 3, 3, 4}},
                 Range(7, 4)},
        RingCase{"fullRingLosesTheOldest", 8, {{'a', 6, 0}, {'a', 5, 3}}, Range(3, 8)},
        RingCase{"fullAfterTheWrapLosesTheOldest", 8, {{'a', 7, 0}, {'t', 5, 5, 0}, {'a', 9, 3}}, Range(8, 8)},
        RingCase{"appendBeyondTheCapacityKeepsItsNewest", 8, {{'a', 2, 0}, {'a', 20, 14}}, Range(14, 8)},
        RingCase{"exactlyFull", 8, {{'a', 3, 0}, {'a', 5, 0}}, Range(0, 8)},
        RingCase{"takeMoreThanHeld", 8, {{'a', 3, 0}, {'t', 10, 3, 0}, {'a', 2, 0}}, Range(3, 2)},
        RingCase{"keepNewestAcrossTheWrap", 8, {{'a', 6, 0}, {'t', 5, 5, 0}, {'a', 6, 0}, {'k', 4, 3}},
                 Range(8, 4)},
        RingCase{"keepMoreThanHeldDropsNothing", 8, {{'a', 3, 0}, {'k', 5, 0}}, Range(0, 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureRing, ClearEmptiesAndTheNextFramesStartAfresh)
{
    CaptureRing ring(kFrameBytes, 4);
    std::vector<char> d = Frames(0, 3);
    ring.Append(d.data(), 3);
    ring.Clear();
    EXPECT_EQ(ring.Frames(), 0u);
    d = Frames(10, 4);
    EXPECT_EQ(ring.Append(d.data(), 4), 0u) << "a cleared ring has its whole capacity";
    std::vector<char> out(4 * kFrameBytes);
    ASSERT_EQ(ring.Take(out.data(), 4), 4u);
    EXPECT_EQ(Numbers(out, 4), Range(10, 4));
}

}  // namespace
