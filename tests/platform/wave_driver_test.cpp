// The wave device interface on the virtual card: the device list, argument and call-order
// codes, header flags, completion messages, reset mid-block, volumes, error texts, aux and MIDI.
#include "platform/messages.h"
#include "platform/virtual_card.h"
#include "platform/wave_backend.h"
#include "platform/wave_driver.h"
#include "wave_test_support.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace wavetest;

namespace {

// Both ids are asked for at the time of the call, and the first test below pins them to the last
// place of their lists.
uint32_t In() { return VirtualCardInputId(); }
uint32_t Out() { return VirtualCardOutputId(); }

TEST(WaveDriverList, VirtualCardIsAlwaysAmongTheListedDevices)
{
    const uint32_t ins = waveInGetNumDevs(), outs = waveOutGetNumDevs();
    ASSERT_GE(ins, 1u);
    ASSERT_LE(ins, MaxWaveDevices);
    ASSERT_GE(outs, 1u);
    ASSERT_LE(outs, MaxWaveDevices);
    // Ids run from 0, so the last place is the count less one: with three inputs listed the
    // virtual card is number 2.
    EXPECT_EQ(In(), ins - 1) << "the virtual card comes after the ALSA devices";
    EXPECT_EQ(Out(), outs - 1);
    WaveInCaps in;
    ASSERT_EQ(waveInGetDevCaps(In(), &in, sizeof in), 0u);
    EXPECT_STREQ(in.szPname, "Zorvatone virtual loopback In");
    WaveOutCaps out;
    ASSERT_EQ(waveOutGetDevCaps(Out(), &out, sizeof out), 0u);
    EXPECT_STREQ(out.szPname, "Zorvatone virtual loopback Out");
    std::vector<std::string> inNames, outNames;
    for (uint32_t id = 0; id < ins; ++id) {
        WaveInCaps caps;
        const MMRESULT r = waveInGetDevCaps(id, &caps, sizeof caps);
        // Real hardware on the test machine may be absent or in use, so these two failures pass
        // here. The name has to be filled in even then, since the checks below read it whatever
        // the call returned.
        EXPECT_TRUE(r == 0 || r == MMSYSERR_NODRIVER || r == MMSYSERR_ALLOCATED) << r;
        EXPECT_GT(std::strlen(caps.szPname), 0u);
        EXPECT_LE(std::strlen(caps.szPname), 31u);
        inNames.emplace_back(caps.szPname);
    }
    for (uint32_t id = 0; id < outs; ++id) {
        WaveOutCaps caps;
        waveOutGetDevCaps(id, &caps, sizeof caps);
        outNames.emplace_back(caps.szPname);
    }
    // Settings are kept per device name: no input may share its name with an output.
    for (const std::string& i : inNames)
        for (const std::string& o : outNames)
            EXPECT_NE(i, o);
}

// The card part is cut to 27 bytes because " Out" adds four more and the whole may not exceed 31.
// Inputs are cut at the same place although " In" is shorter, so both directions give back the
// same card part.
TEST(WaveDriverList, DirectionNamesFitTheCapabilitiesAndGiveTheCardBack)
{
    const std::string longCard = "hw:1 A card with a very long name indeed";
    // "\xc3\xa4" (a-umlaut) spans the cut at 27 bytes: it goes as a whole.
    const std::string umlautCard = "hw:2 Twenty-six bytes here\xc3\xa4 and more";
    // Where the cut falls decides the last two rows. "hw:3 Name with a blank at" has 25 bytes and
    // two blanks follow, so the cut leaves trailing blanks, which are dropped. In the umlaut row
    // 26 bytes come before the two-byte letter, so a cut at 27 would split it and the result stops
    // at 26.
    struct Case {
        std::string card, input, output, cardPart;
    } cases[] = {
        {kVirtualCardName, "Zorvatone virtual loopback In", "Zorvatone virtual loopback Out", kVirtualCardName},
        {"ALSA default", "ALSA default In", "ALSA default Out", "ALSA default"},
        {longCard, "hw:1 A card with a very lon In", "hw:1 A card with a very lon Out", "hw:1 A card with a very lon"},
        {"hw:3 Name with a blank at  the cut", "hw:3 Name with a blank at In", "hw:3 Name with a blank at Out",
         "hw:3 Name with a blank at"},
        {umlautCard, "hw:2 Twenty-six bytes here In", "hw:2 Twenty-six bytes here Out", "hw:2 Twenty-six bytes here"},
    };
    for (const Case& c : cases) {
        const std::string in = InputDeviceName(c.card), out = OutputDeviceName(c.card);
        EXPECT_EQ(in, c.input) << c.card;
        EXPECT_EQ(out, c.output) << c.card;
        EXPECT_LE(out.size(), 31u) << c.card;
        // For a long name the way back gives the shortened card part, not the full card name, so a
        // lookup by card has to compare against the cut form.
        EXPECT_EQ(CardNameOfDevice(in, true), c.cardPart) << c.card;
        EXPECT_EQ(CardNameOfDevice(out, false), c.cardPart) << c.card;
        // The other direction's rule does not match.
        EXPECT_EQ(CardNameOfDevice(in, false), "") << c.card;
        EXPECT_EQ(CardNameOfDevice(out, true), "") << c.card;
    }
    // An empty answer means no match. The suffix needs its blank, so "ALSA defaultIn" fails, and a
    // bare " In" has no card in front of it.
    for (const char* other : {"", " In", "Out", "plain name", "ALSA defaultIn"})
        EXPECT_EQ(CardNameOfDevice(other, true), "") << other;
}

TEST(WaveDriverList, NumbersBeyondTheListAreBadDeviceIds)
{
    // The count itself is the first number past the end, which makes this the tightest case for
    // the range check.
    const uint32_t badIn = waveInGetNumDevs(), badOut = waveOutGetNumDevs();
    const WaveFormat f = Format(44100, 16);
    WaveInCaps ic;
    WaveOutCaps oc;
    HWAVEIN hi = nullptr;
    HWAVEOUT ho = nullptr;
    uint32_t v = 0;
    Receiver rx;
    // A braced list is evaluated from left to right, so the index printed on a failure is the
    // position of the call below. Queries pass a null handle pointer because they open nothing.
    // The last entry checks that the largest 32-bit number gets no special meaning as a default
    // device.
    const MMRESULT results[] = {
        waveInGetDevCaps(badIn, &ic, sizeof ic),
        waveOutGetDevCaps(badOut, &oc, sizeof oc),
        waveInOpen(nullptr, badIn, &f, nullptr, 0, WAVE_FORMAT_QUERY),
        waveInOpen(&hi, badIn, &f, &rx, 0, CALLBACK_WINDOW),
        waveOutOpen(nullptr, badOut, &f, nullptr, 0, WAVE_FORMAT_QUERY),
        waveOutOpen(&ho, badOut, &f, nullptr, 0, CALLBACK_NULL),
        waveOutGetVolume(badOut, &v),
        waveOutSetVolume(badOut, 0),
        waveInOpen(nullptr, 0xFFFFFFFFu, &f, nullptr, 0, WAVE_FORMAT_QUERY),
    };
    for (size_t i = 0; i < std::size(results); ++i)
        EXPECT_EQ(results[i], MMSYSERR_BADDEVICEID) << "call " << i;
    // Both handles started as null, so this shows that a refused open stores nothing the caller
    // might later try to close.
    EXPECT_EQ(hi, nullptr);
    EXPECT_EQ(ho, nullptr);
}

struct BadFormatCase {
    // Becomes the last part of the test's name, so it has to be made of letters, digits or
    // underscores and differ from the other rows.
    const char* name;
    WaveFormat format;
};

// Works on its own copy, so a table row can start from a consistent format and spoil chosen
// fields. The change is a plain function pointer, which means the lambdas passed here cannot
// capture anything.
WaveFormat With(WaveFormat f, void (*change)(WaveFormat&))
{
    change(f);
    return f;
}

class WaveDriverFormats : public ::testing::TestWithParam<BadFormatCase> {};

// The query and the real open have to agree on the refusal, and the real open has to leave the
// handle null, which is why nothing is closed here.
TEST_P(WaveDriverFormats, InconsistentFormatsAreRefusedBeforeTheDevice)
{
    const WaveFormat f = GetParam().format;
    EXPECT_EQ(waveInOpen(nullptr, In(), &f, nullptr, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    EXPECT_EQ(waveOutOpen(nullptr, Out(), &f, nullptr, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    HWAVEIN h = nullptr;
    Receiver rx;
    EXPECT_EQ(waveInOpen(&h, In(), &f, &rx, 0, CALLBACK_WINDOW), WAVERR_BADFORMAT);
    EXPECT_EQ(h, nullptr);
}

// Format() derives block size and byte rate from its arguments, so the six-channel and zero-rate
// rows agree within themselves and are refused for the value alone. The two "Wrong" rows spoil one
// derived field each: 44100 Hz, 16 bits and two channels make 4 bytes a frame and 176400 bytes a
// second.
INSTANTIATE_TEST_SUITE_P(
    Table, WaveDriverFormats,
    ::testing::Values(
        BadFormatCase{"notPcm", With(Format(44100, 16), [](WaveFormat& f) { f.wFormatTag = 3; })},
        BadFormatCase{"sixChannels", Format(44100, 16, 6)},
        BadFormatCase{"packed24", With(Format(44100, 16), [](WaveFormat& f) {
                          // Two channels of 3 bytes make 6 bytes a frame, so the derived fields
                          // fit and the refusal has to come from the sample width.
                          f.wBitsPerSample = 24;
                          f.nBlockAlign = 6;
                          f.nAvgBytesPerSec = 6 * 44100;
                      })},
        BadFormatCase{"blockAlignWrong", With(Format(44100, 16), [](WaveFormat& f) { f.nBlockAlign = 8; })},
        BadFormatCase{"byteRateWrong", With(Format(44100, 16), [](WaveFormat& f) { f.nAvgBytesPerSec = 44100; })},
        BadFormatCase{"rateZero", Format(0, 16)}),
    [](const auto& info) { return std::string(info.param.name); });

// A batch query answers each format as a query of its own would, refusals of the driver and of
// the device alike; a device number beyond the list refuses them all.
TEST(WaveDriverFormats, ABatchQueryAnswersEachFormatAsASingleQueryDoes)
{
    // The first three are accepted. 192000 and 4000 Hz lie outside the card's range, and the last
    // two fail the consistency check, so both kinds of refusal go through the batch.
    const std::vector<WaveFormat> formats{
        Format(44100, 16),      Format(8000, 8, 1),  Format(96000, 32),
        Format(192000, 16),     Format(4000, 16),    Format(44100, 16, 6),
        With(Format(48000, 16), [](WaveFormat& f) { f.nBlockAlign = 8; }),
    };
    const std::vector<MMRESULT> in = waveInQueryFormats(In(), formats);
    const std::vector<MMRESULT> out = waveOutQueryFormats(Out(), formats);
    ASSERT_EQ(in.size(), formats.size());
    ASSERT_EQ(out.size(), formats.size());
    // Counted so that the comparison cannot pass merely because the batch and the single query
    // refuse everything alike.
    int accepted = 0, refused = 0;
    for (size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(in[i], waveInOpen(nullptr, In(), &formats[i], nullptr, 0, WAVE_FORMAT_QUERY)) << "format " << i;
        EXPECT_EQ(out[i], waveOutOpen(nullptr, Out(), &formats[i], nullptr, 0, WAVE_FORMAT_QUERY)) << "format " << i;
        (in[i] == 0 ? accepted : refused) += 1;
    }
    EXPECT_EQ(accepted, 3) << "the card's defaults take 8000 .. 96000 Hz at 8, 16 and 24 bits";
    EXPECT_EQ(refused, 4);
    for (MMRESULT r : waveInQueryFormats(waveInGetNumDevs(), formats))
        EXPECT_EQ(r, MMSYSERR_BADDEVICEID);
    for (MMRESULT r : waveOutQueryFormats(waveOutGetNumDevs(), formats))
        EXPECT_EQ(r, MMSYSERR_BADDEVICEID);
    EXPECT_TRUE(waveInQueryFormats(In(), {}).empty());
}

// The name without a capabilities call is the capabilities' name, for every listed device.
TEST(WaveDriverList, DeviceNamesWithoutACapabilitiesCallAreTheCapabilitiesNames)
{
    for (uint32_t id = 0; id < waveInGetNumDevs(); ++id) {
        WaveInCaps caps;
        // The result is dropped on purpose: a device that is busy or missing still reports its
        // name, and the name is what is compared.
        waveInGetDevCaps(id, &caps, sizeof caps);
        EXPECT_EQ(WaveInDeviceName(id), std::string(caps.szPname)) << "input " << id;
    }
    for (uint32_t id = 0; id < waveOutGetNumDevs(); ++id) {
        WaveOutCaps caps;
        waveOutGetDevCaps(id, &caps, sizeof caps);
        EXPECT_EQ(WaveOutDeviceName(id), std::string(caps.szPname)) << "output " << id;
    }
    // A number past the end gives an empty name, as there is no result code to carry the error.
    EXPECT_EQ(WaveInDeviceName(waveInGetNumDevs()), "");
    EXPECT_EQ(WaveOutDeviceName(waveOutGetNumDevs()), "");
    // The virtual card has no start-up to take ahead: the call is answered and changes nothing.
    const WaveFormat f = Format(44100, 16);
    EXPECT_EQ(waveInStartAhead(In(), &f), 0u);
    EXPECT_EQ(waveInStartAhead(waveInGetNumDevs(), &f), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveInStartAhead(In(), nullptr), MMSYSERR_INVALPARAM);
}

TEST(WaveDriverArguments, NullPointersAreInvalidParameters)
{
    const WaveFormat f = Format(44100, 16);
    Receiver rx;
    EXPECT_EQ(waveInOpen(nullptr, In(), nullptr, nullptr, 0, WAVE_FORMAT_QUERY), MMSYSERR_INVALPARAM);
    // Leaving out the handle pointer is accepted for a query but not for a real open.
    EXPECT_EQ(waveInOpen(nullptr, In(), &f, &rx, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    HWAVEIN h = nullptr;
    // CALLBACK_WINDOW needs a receiver to post to; with CALLBACK_NULL, as in the next call, a null
    // receiver is fine and the missing handle pointer is the fault.
    EXPECT_EQ(waveInOpen(&h, In(), &f, nullptr, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(nullptr, Out(), &f, nullptr, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInGetDevCaps(In(), nullptr, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutGetVolume(Out(), nullptr), MMSYSERR_INVALPARAM);
    // This header has no buffer, which would earn MMSYSERR_INVALPARAM on a valid handle, so the
    // codes below also show that the handle is checked first.
    WaveHeader hdr;
    EXPECT_EQ(waveInPrepareHeader(nullptr, &hdr, 32), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInStart(nullptr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInClose(nullptr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutWrite(nullptr, &hdr, 32), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(nullptr), MMSYSERR_INVALHANDLE);
}

// One open virtual input with a header, for the call-order cases.
class WaveInCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(waveInOpen(&h_, In(), &format_, &rx_, 0, CALLBACK_WINDOW), 0u);
        // 4096 frames of 4 bytes. The fill value 1 serves as a marker: the test of cut lengths
        // looks for it just past the recorded part.
        buffer_.assign(4096 * 4, 1);
        hdr_.lpData = buffer_.data();
        hdr_.dwBufferLength = static_cast<uint32_t>(buffer_.size());
        // An arbitrary caller's value; the driver has to hand it back unchanged with the finished
        // block.
        hdr_.dwUser = 0xC0FFEE;
    }
    // Reset comes first because a queued header can be neither unprepared nor closed over. The
    // result of unprepare is ignored, since a test may have prepared nothing or unprepared the
    // header already. A null handle means the test closed the device itself or the open failed.
    void TearDown() override
    {
        if (h_) {
            waveInReset(h_);
            waveInUnprepareHeader(h_, &hdr_, 32);
            EXPECT_EQ(waveInClose(h_), 0u);
        }
        // Takes in completions posted by the reset while the header still exists, because the
        // receiver reads the header's fields when a message arrives.
        PumpMessages();
    }

    WaveFormat format_ = Format(44100, 16);
    Receiver rx_;
    HWAVEIN h_ = nullptr;
    std::vector<char> buffer_;
    WaveHeader hdr_;
};

TEST_F(WaveInCalls, WholeBlockCompletesWithItsHeader)
{
    ASSERT_EQ(waveInPrepareHeader(h_, &hdr_, 32), 0u);
    EXPECT_EQ(hdr_.dwFlags, WHDR_PREPARED);
    ASSERT_EQ(waveInAddBuffer(h_, &hdr_, 32), 0u);
    EXPECT_EQ(hdr_.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    ASSERT_EQ(waveInStart(h_), 0u);
    EXPECT_EQ(waveInStart(h_), 0u) << "a second start is harmless";
    ASSERT_TRUE(rx_.WaitFor(1, 10000));
    // Gives a wrong second message time to arrive before the count is checked.
    DelayMs(20);
    PumpMessages();
    ASSERT_EQ(rx_.completions.size(), 1u) << "one block, one message";
    EXPECT_EQ(rx_.completions[0].header, &hdr_);
    EXPECT_EQ(rx_.completions[0].handle, reinterpret_cast<uintptr_t>(h_));
    EXPECT_EQ(hdr_.dwBytesRecorded, hdr_.dwBufferLength);
    // Completion swaps WHDR_INQUEUE for WHDR_DONE and leaves WHDR_PREPARED set, so the caller
    // still has to unprepare the header.
    EXPECT_EQ(hdr_.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(hdr_.dwUser, 0xC0FFEEu);
    EXPECT_EQ(waveInGetStreamError(h_), 0u);
    // The order the capture cycle uses after the block.
    EXPECT_EQ(waveInUnprepareHeader(h_, &hdr_, 32), 0u);
    EXPECT_EQ(hdr_.dwFlags & WHDR_PREPARED, 0u);
    EXPECT_EQ(waveInReset(h_), 0u);
    EXPECT_EQ(waveInClose(h_), 0u);
    EXPECT_EQ(waveInClose(h_), MMSYSERR_INVALHANDLE);
    // Keeps TearDown from using the closed handle.
    h_ = nullptr;
    PumpMessages();
    EXPECT_EQ(rx_.completions.size(), 1u) << "reset after the block posts nothing more";
}

TEST_F(WaveInCalls, BufferLengthIsCutToWholeFrames)
{
    // 16383 bytes hold 4095 whole frames (16380 bytes) and 3 bytes over.
    hdr_.dwBufferLength = 4095 * 4 + 3;
    ASSERT_EQ(waveInPrepareHeader(h_, &hdr_, 32), 0u);
    ASSERT_EQ(waveInAddBuffer(h_, &hdr_, 32), 0u);
    ASSERT_EQ(waveInStart(h_), 0u);
    ASSERT_TRUE(rx_.WaitFor(1, 10000));
    EXPECT_EQ(hdr_.dwBytesRecorded, 4095u * 4);
    // Index 16380 is the first byte after the last whole frame.
    EXPECT_EQ(buffer_[4095 * 4], 1) << "nothing written past the whole frames";
}

TEST_F(WaveInCalls, CallOrderFaultsHaveTheirCodes)
{
    EXPECT_EQ(waveInAddBuffer(h_, &hdr_, 32), WAVERR_UNPREPARED);
    WaveHeader empty;
    EXPECT_EQ(waveInPrepareHeader(h_, &empty, 32), MMSYSERR_INVALPARAM);
    // A copy of the good header, so the length is its one fault.
    WaveHeader tiny = hdr_;
    tiny.dwBufferLength = 3;  // less than one frame
    EXPECT_EQ(waveInPrepareHeader(h_, &tiny, 32), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInPrepareHeader(h_, &hdr_, 0), MMSYSERR_INVALPARAM);
    // Nothing is started from here on, so the block cannot complete and the header stays queued
    // however fast the virtual clock runs.
    ASSERT_EQ(waveInPrepareHeader(h_, &hdr_, 32), 0u);
    ASSERT_EQ(waveInAddBuffer(h_, &hdr_, 32), 0u);
    EXPECT_EQ(waveInAddBuffer(h_, &hdr_, 32), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInUnprepareHeader(h_, &hdr_, 32), WAVERR_STILLPLAYING);
    HWAVEIN second = nullptr;
    // The virtual input takes one open at a time, even from the same caller with the same format.
    EXPECT_EQ(waveInOpen(&second, In(), &format_, &rx_, 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
    EXPECT_EQ(second, nullptr);
}

TEST_F(WaveInCalls, ResetMidBlockReportsWhatArrived)
{
    // A long block on the real-time clock, stopped early.
    const char* saved = std::getenv("ZORVATONE_VIRTUAL_CLOCK");
    const std::string keep = saved ? saved : "";
    // With the variable gone the card runs in real time; otherwise the block might be finished
    // before the reset. It is put back straight after the start, so the clock has to be chosen by
    // then.
    unsetenv("ZORVATONE_VIRTUAL_CLOCK");
    std::vector<char> big(44100 * 4 * 10);  // ten seconds
    hdr_.lpData = big.data();
    hdr_.dwBufferLength = static_cast<uint32_t>(big.size());
    ASSERT_EQ(waveInPrepareHeader(h_, &hdr_, 32), 0u);
    ASSERT_EQ(waveInAddBuffer(h_, &hdr_, 32), 0u);
    ASSERT_EQ(waveInStart(h_), 0u);
    if (!keep.empty())
        setenv("ZORVATONE_VIRTUAL_CLOCK", keep.c_str(), 1);
    // The refused close leaves the device open and recording, as the reset below depends on.
    EXPECT_EQ(waveInClose(h_), WAVERR_STILLPLAYING);
    // About 8820 of the block's 441000 frames pass in this time, so the recorded length should
    // fall well inside the limits checked below.
    DelayMs(200);
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(waveInReset(h_), 0u);
    // Nearly ten seconds of the block are still to come, so a reset that waited for its end would
    // clearly exceed this limit.
    EXPECT_LT(t.elapsed(), 2000) << "reset must not wait for the block";
    ASSERT_TRUE(rx_.WaitFor(1, 2000));
    EXPECT_EQ(rx_.completions[0].header, &hdr_);
    EXPECT_GT(hdr_.dwBytesRecorded, 0u);
    EXPECT_LT(hdr_.dwBytesRecorded, hdr_.dwBufferLength);
    EXPECT_EQ(hdr_.dwBytesRecorded % 4, 0u);
    EXPECT_EQ(hdr_.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(waveInUnprepareHeader(h_, &hdr_, 32), 0u);
}

// A start with an empty queue succeeds and stays in force, so the buffer added later needs no
// second start.
TEST_F(WaveInCalls, AddBufferAfterStartRecordsAtOnce)
{
    ASSERT_EQ(waveInStart(h_), 0u);
    ASSERT_EQ(waveInPrepareHeader(h_, &hdr_, 32), 0u);
    ASSERT_EQ(waveInAddBuffer(h_, &hdr_, 32), 0u);
    ASSERT_TRUE(rx_.WaitFor(1, 10000));
    EXPECT_EQ(hdr_.dwBytesRecorded, hdr_.dwBufferLength);
}

TEST(WaveOutCalls, CallOrderFaultsHaveTheirCodes)
{
    const WaveFormat f = Format(44100, 16);
    // At 44100 Hz a 1000 Hz period is 44.1 frames long, so 1323 frames hold exactly 30 periods and
    // the loop joins without a jump.
    std::vector<char> loop = SineLoop(f, 1000.0, 0.5, 1323);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, Out(), &f, nullptr, 0, CALLBACK_NULL), 0u);
    HWAVEOUT second = nullptr;
    EXPECT_EQ(waveOutOpen(&second, Out(), &f, nullptr, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    WaveHeader hdr;
    hdr.lpData = loop.data();
    hdr.dwBufferLength = 1323 * 4 - 2;  // not whole frames
    hdr.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    // Enough repeats to keep the header queued until the reset, which the WAVERR_STILLPLAYING
    // checks rely on.
    hdr.dwLoops = 2147483647;
    EXPECT_EQ(waveOutWrite(h, &hdr, 32), WAVERR_UNPREPARED);
    // Prepare takes the odd length and the write refuses it, unlike an input, which cuts the
    // length to whole frames. The length may be corrected afterwards without preparing again.
    ASSERT_EQ(waveOutPrepareHeader(h, &hdr, 32), 0u);
    EXPECT_EQ(waveOutWrite(h, &hdr, 32), MMSYSERR_INVALPARAM);
    hdr.dwBufferLength = 1323 * 4;
    ASSERT_EQ(waveOutWrite(h, &hdr, 32), 0u);
    EXPECT_TRUE(hdr.dwFlags & WHDR_INQUEUE);
    EXPECT_EQ(waveOutWrite(h, &hdr, 32), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, 32), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutReset(h), 0u);
    // Read without any wait: the output has no callback, so the header has to be marked done by
    // the time reset returns.
    EXPECT_EQ(hdr.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, 32), 0u);
    EXPECT_EQ(hdr.dwFlags & WHDR_PREPARED, 0u);
    EXPECT_EQ(waveOutClose(h), 0u);
    EXPECT_EQ(waveOutPause(h), MMSYSERR_INVALHANDLE);
}

TEST(WaveOutVolume, IsKeptPerDevice)
{
    uint32_t v = 0;
    ASSERT_EQ(waveOutGetVolume(Out(), &v), 0u);
    // Full volume is the starting value, so any test that changes it has to restore it, as the
    // last line here does.
    EXPECT_EQ(v, 0xFFFFFFFFu);
    ASSERT_EQ(waveOutSetVolume(Out(), 0x12345678u), 0u);
    ASSERT_EQ(waveOutGetVolume(Out(), &v), 0u);
    EXPECT_EQ(v, 0x12345678u);
    waveOutSetVolume(Out(), 0xFFFFFFFFu);
}

struct TextCase {
    MMRESULT code;
    bool known;
};

class WaveErrorTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(WaveErrorTexts, EveryCodeHasATextInBothDirections)
{
    const TextCase c = GetParam();
    // Neither buffer is initialised, yet both are read as strings below even for unknown codes.
    // The call therefore has to write an empty string when it returns MMSYSERR_BADERRNUM.
    char in[256], out[256];
    EXPECT_EQ(waveInGetErrorText(c.code, in, sizeof in), c.known ? 0u : MMSYSERR_BADERRNUM);
    EXPECT_EQ(waveOutGetErrorText(c.code, out, sizeof out), c.known ? 0u : MMSYSERR_BADERRNUM);
    EXPECT_STREQ(in, out);
    EXPECT_EQ(std::strlen(in) > 0, c.known);
    EXPECT_EQ(WaveInErrorText(c.code), std::string(in));
}

INSTANTIATE_TEST_SUITE_P(Codes, WaveErrorTexts,
                         ::testing::Values(TextCase{0, true}, TextCase{1, true}, TextCase{2, true},
                                           TextCase{4, true}, TextCase{5, true}, TextCase{6, true},
                                           TextCase{7, true}, TextCase{8, true}, TextCase{11, true},
                                           TextCase{32, true}, TextCase{33, true}, TextCase{34, true},
                                           TextCase{12, false}, TextCase{1001, false}, TextCase{999999, false}));

TEST(WaveErrorTexts, AreCutToTheBuffer)
{
    char text[8];
    std::memset(text, 'x', sizeof text);
    // Five bytes leave room for four characters and the terminator, and text[5] is the first byte
    // outside.
    ASSERT_EQ(waveInGetErrorText(WAVERR_BADFORMAT, text, 5), 0u);
    EXPECT_STREQ(text, "The ");
    EXPECT_EQ(text[5], 'x') << "nothing written past the buffer";
    EXPECT_EQ(waveInGetErrorText(WAVERR_BADFORMAT, text, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutGetErrorText(WAVERR_BADFORMAT, nullptr, 10), MMSYSERR_INVALPARAM);
}

TEST(WaveAuxAndMidi, ThereAreNone)
{
    EXPECT_EQ(auxGetNumDevs(), 0u);
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
    AuxCaps caps;
    uint32_t v = 0;
    EXPECT_EQ(auxGetDevCaps(0, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(auxGetVolume(0, &v), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(auxSetVolume(0, v), MMSYSERR_BADDEVICEID);
}

TEST(WaveDriverLog, TakingEmptiesIt)
{
    // The log is shared by the whole process, so whatever earlier tests left in it is dropped
    // first.
    TakeWaveDriverLog();
    AppendWaveDriverLog("one");
    AppendWaveDriverLog("two");
    // Entries come back in the order they were appended.
    EXPECT_EQ(TakeWaveDriverLog(), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(TakeWaveDriverLog().empty());
}

}  // namespace
