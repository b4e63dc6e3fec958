// The mixer calls over the virtual card's mixer: its lines, controls and list texts, the effect
// of the recording source and the volumes on what the virtual input carries, change messages for
// the program's own and another program's changes, the restore at close, and the error codes.
#include "platform/messages.h"
#include "platform/mixer.h"
#include "platform/virtual_card.h"
#include "platform/wave_driver.h"
#include "mixer_test_support.h"
#include "wave_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace wavetest;
using namespace mixertest;

namespace {

// The virtual card's devices chosen, its mixer at its start values and held by no program.
class VirtualMixer : public ::testing::Test {
protected:
    // The values are reset first, so that no test starts from what an earlier one left behind.
    void SetUp() override
    {
        ResetVirtualMixer();
        SetMixerWaveDevices(VirtualCardInputId(), VirtualCardOutputId());
    }
    // Closing comes before the reset because a close writes values back to the mixer. Tests that
    // close the handle themselves set h_ to null, which keeps it from being closed twice here.
    void TearDown() override
    {
        if (h_)
            mixerClose(h_);
        ResetVirtualMixer();
    }
    // Kept out of SetUp because some tests need the mixer unopened. The receiver rx_ is a member
    // of the fixture, so it outlives the handle that TearDown closes.
    void Open()
    {
        ASSERT_EQ(mixerOpen(&h_, 0, &rx_, 0, CALLBACK_WINDOW), 0u);
        ASSERT_NE(h_, nullptr);
    }
    // Uses h_, so Open has to come first.
    uint32_t Id(uint32_t lineType, uint32_t controlType) { return ControlId(h_, lineType, controlType); }

    HMIXER h_ = nullptr;
    ChangeReceiver rx_;
};

// ---- Lines, controls and list texts ---------------------------------------------------------------

TEST_F(VirtualMixer, HasTheSpeakersAndTheRecordingLineWithTheirSources)
{
    EXPECT_EQ(mixerGetNumDevs(), 1u);
    Open();
    MIXERCAPSA caps{};
    ASSERT_EQ(mixerGetDevCapsA(0, &caps, sizeof caps), 0u);
    EXPECT_STREQ(caps.szPname, kVirtualCardName);
    EXPECT_EQ(caps.cDestinations, 2u);
    MIXERCAPSA byHandle{};
    // The device argument also takes an open handle cast to an integer, and it must lead to the
    // same mixer as device number 0.
    ASSERT_EQ(mixerGetDevCapsA(reinterpret_cast<uintptr_t>(h_), &byHandle, sizeof byHandle), 0u);
    EXPECT_EQ(byHandle.cDestinations, 2u);

    struct Expected {
        uint32_t destination, source;  // source ~0u: the destination itself
        uint32_t componentType;
        const char* name;
        std::vector<uint32_t> controlTypes;
    };
    // The order inside controlTypes matters: the loop below compares by index, so volume has to be
    // reported before mute.
    const Expected lines[] = {
        {0, ~0u, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers",
         {MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CONTROLTYPE_MUTE}},
        {0, 0, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Wave", {MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CONTROLTYPE_MUTE}},
        {0, 1, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, "CD", {MIXERCONTROL_CONTROLTYPE_VOLUME, MIXERCONTROL_CONTROLTYPE_MUTE}},
        {1, ~0u, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording", {MIXERCONTROL_CONTROLTYPE_MUX}},
        {1, 0, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", {MIXERCONTROL_CONTROLTYPE_VOLUME}},
        {1, 1, MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In", {MIXERCONTROL_CONTROLTYPE_VOLUME}},
    };
    for (const Expected& e : lines) {
        SCOPED_TRACE(e.name);
        MIXERLINEA line{};
        line.cbStruct = sizeof line;
        line.dwDestination = e.destination;
        line.dwSource = e.source == ~0u ? 0 : e.source;
        // A destination is asked for by its number alone, a source by its destination and its
        // index there. The marker ~0u never reaches the mixer; dwSource is 0 in that case.
        const uint32_t query = e.source == ~0u ? MIXER_GETLINEINFOF_DESTINATION : MIXER_GETLINEINFOF_SOURCE;
        ASSERT_EQ(mixerGetLineInfoA(h_, &line, query | MIXER_OBJECTF_HMIXER), 0u);
        EXPECT_EQ(line.dwComponentType, e.componentType);
        EXPECT_STREQ(line.szShortName, e.name);
        EXPECT_TRUE(line.fdwLine & MIXERLINE_LINEF_ACTIVE);
        EXPECT_EQ((line.fdwLine & MIXERLINE_LINEF_SOURCE) != 0, e.source != ~0u);
        // Both destinations have two sources in the table, and a source has nothing connected to
        // it.
        EXPECT_EQ(line.cConnections, e.source == ~0u ? 2u : 0u);
        ASSERT_EQ(line.cControls, e.controlTypes.size());
        const std::vector<MIXERCONTROLA> controls = LineControls(h_, line);
        // This must be fatal, because the loop indexes the expected types with the position in the
        // returned list.
        ASSERT_EQ(controls.size(), e.controlTypes.size());
        for (size_t i = 0; i < controls.size(); ++i) {
            EXPECT_EQ(controls[i].dwControlType, e.controlTypes[i]);
            EXPECT_EQ(controls[i].cbStruct, sizeof(MIXERCONTROLA));
            if (controls[i].dwControlType == MIXERCONTROL_CONTROLTYPE_VOLUME) {
                EXPECT_EQ(controls[i].Bounds.dwMinimum, 0u);
                EXPECT_EQ(controls[i].Bounds.dwMaximum, 65535u);
            }
        }
        // The same line found by its ID and, for the first of a kind, by its type.
        MIXERLINEA byId{};
        // The lookups by ID and by type each start from a zeroed structure, so the fields checked
        // afterwards come from that query and not from the one before.
        byId.cbStruct = sizeof byId;
        byId.dwLineID = line.dwLineID;
        ASSERT_EQ(mixerGetLineInfoA(h_, &byId, MIXER_GETLINEINFOF_LINEID), 0u);
        EXPECT_EQ(byId.dwComponentType, e.componentType);
        EXPECT_EQ(byId.dwDestination, e.destination);
        MIXERLINEA byType{};
        byType.cbStruct = sizeof byType;
        byType.dwComponentType = e.componentType;
        ASSERT_EQ(mixerGetLineInfoA(h_, &byType, MIXER_GETLINEINFOF_COMPONENTTYPE), 0u);
        // The component types in the table are all different, so the first line of a type is also
        // the only one listed, and its ID must match.
        EXPECT_EQ(byType.dwLineID, line.dwLineID);
    }
}

TEST_F(VirtualMixer, SelectorListsTheRecordingSourcesWithTheMicrophoneSelected)
{
    Open();
    const uint32_t mux = Id(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX);
    MIXERLINECONTROLSA lc{};
    MIXERCONTROLA c{};
    lc.cbStruct = sizeof lc;
    // The control is looked up by its own ID, so no line ID is filled in.
    lc.dwControlID = mux;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof c;
    lc.pamxctrl = &c;
    ASSERT_EQ(mixerGetLineControlsA(h_, &lc, MIXER_GETLINECONTROLSF_ONEBYID), 0u);
    EXPECT_EQ(c.cMultipleItems, 2u);
    EXPECT_TRUE(c.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE);
    const std::vector<MIXERCONTROLDETAILS_LISTTEXTA> texts = ListTexts(h_, mux, 2);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_STREQ(texts[0].szName, "Microphone");
    EXPECT_EQ(texts[0].dwParam2, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
    EXPECT_STREQ(texts[1].szName, "Line In");
    EXPECT_EQ(texts[1].dwParam2, MIXERLINE_COMPONENTTYPE_SRC_LINE);
    // Each item names its source line.
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    // dwParam1 of a list text holds the ID of the source line, while dwParam2 holds that line's
    // component type. Looking up the ID must give the same type, which ties the two together.
    line.dwLineID = texts[1].dwParam1;
    ASSERT_EQ(mixerGetLineInfoA(h_, &line, MIXER_GETLINEINFOF_LINEID), 0u);
    EXPECT_EQ(line.dwComponentType, MIXERLINE_COMPONENTTYPE_SRC_LINE);
    // A selector has one value per item, 1 for the selected one, so {1, 0} means microphone on and
    // line input off.
    EXPECT_EQ(GetValues(h_, mux, 2), (std::vector<uint32_t>{1, 0}));
    // The microphone must not start at 0; otherwise the restore test, which sets it to 0, would
    // make no change there.
    EXPECT_GT(GetValues(h_, Id(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_VOLUME))[0], 0u);
}

// ---- What the virtual input carries -------------------------------------------------------------

struct InputCase {
    const char* name;
    uint32_t item;  // selected recording source: 0 microphone, 1 line input
    // Volumes run from 0 to 65535, and a mute value other than 0 silences its stage.
    uint32_t micVolume, lineVolume, masterVolume, masterMute, waveVolume, waveMute;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class VirtualMixerInput : public VirtualMixer, public ::testing::WithParamInterface<InputCase> {};

// Sets the selector, volumes and mutes through the mixer, plays a sine on the virtual output,
// records the virtual input and fits the sine's amplitude. That amplitude must equal the played
// one times the factor computed from the same settings.
TEST_P(VirtualMixerInput, CarriesThePlayedSineScaledByTheLaw)
{
    const InputCase& k = GetParam();
    Open();
    ASSERT_EQ(SetValues(h_, Id(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX),
                        {k.item == 0 ? 1u : 0u, k.item == 1 ? 1u : 0u}),
              0u);
    ASSERT_EQ(SetValues(h_, Id(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_VOLUME), {k.micVolume}), 0u);
    ASSERT_EQ(SetValues(h_, Id(MIXERLINE_COMPONENTTYPE_SRC_LINE, MIXERCONTROL_CONTROLTYPE_VOLUME), {k.lineVolume}), 0u);
    ASSERT_EQ(SetValues(h_, Id(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME), {k.masterVolume}), 0u);
    ASSERT_EQ(SetValues(h_, Id(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_MUTE), {k.masterMute}), 0u);
    ASSERT_EQ(SetValues(h_, Id(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_VOLUME), {k.waveVolume}), 0u);
    ASSERT_EQ(SetValues(h_, Id(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_MUTE), {k.waveMute}), 0u);

    // The law, computed here: loop = master * wave (0 when muted), input = selected volume
    // times the loop for the line input, times silence for the microphone.
    const double loop = (k.masterMute ? 0.0 : k.masterVolume / 65535.0) * (k.waveMute ? 0.0 : k.waveVolume / 65535.0);
    const double input = k.item == 1 ? k.lineVolume / 65535.0 * loop : 0.0;
    const double played = 0.5;

    const WaveFormat f = Format(48000, 32);
    LoopedOutput out;
    // One period of 1000 Hz at 48000 Hz is 48 frames. The lengths 4800 and 9600 are whole
    // multiples of it, so the repeated loop has no jump and the fit covers complete periods.
    ASSERT_EQ(out.Start(VirtualCardOutputId(), f, SineLoop(f, 1000.0, played, 4800)), 0u);
    std::vector<char> data;
    ASSERT_EQ(CaptureBlock(VirtualCardInputId(), f, 9600, data).code, 0u);
    const double amplitude = FitSine(Channel(data, f, 0, 9600), 1000.0, 48000).amplitude;
    // The left input's noise floor (-100 dBFS rms) leaves far less than 1e-4 in the fit.
    EXPECT_NEAR(amplitude, played * input, 1e-4 + played * input * 1e-3);
}

// The cases mostly move one factor at a time away from full. LineFull also sets a microphone
// volume, which must have no effect while the line input is selected, and MicrophoneHearsNoLoop
// has everything open and still expects no sine.
INSTANTIATE_TEST_SUITE_P(
    Settings, VirtualMixerInput,
    ::testing::Values(InputCase{"LineFull", 1, 49152, 65535, 65535, 0, 65535, 0},
                      InputCase{"LineAt40Percent", 1, 49152, 26214, 65535, 0, 65535, 0},
                      InputCase{"MasterAt20Percent", 1, 0, 65535, 13107, 0, 65535, 0},
                      InputCase{"WaveHalfMasterHalf", 1, 0, 65535, 32767, 0, 32767, 0},
                      InputCase{"MasterMuted", 1, 0, 65535, 65535, 1, 65535, 0},
                      InputCase{"WaveMuted", 1, 0, 65535, 65535, 0, 65535, 1},
                      InputCase{"MicrophoneHearsNoLoop", 0, 65535, 65535, 65535, 0, 65535, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualMixer, MicrophoneCarriesTheNoiseFloorScaledByItsVolume)
{
    Open();
    const uint32_t mic = Id(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const WaveFormat f = Format(48000, 32);
    // Records a block and returns the root mean square of its first channel. The frame count comes
    // from the recorded bytes divided by the bytes per frame, so the mean covers what was really
    // delivered.
    auto rms = [&] {
        std::vector<char> data;
        EXPECT_EQ(CaptureBlock(VirtualCardInputId(), f, 48000, data).code, 0u);
        double sum = 0.0;
        const std::vector<double> x = Channel(data, f, 0, data.size() / f.nBlockAlign);
        for (double v : x)
            sum += v * v;
        return std::sqrt(sum / double(x.size()));
    };
    ASSERT_EQ(SetValues(h_, mic, {65535}), 0u);
    const double full = rms();
    ASSERT_EQ(SetValues(h_, mic, {16384}), 0u);
    const double quarter = rms();
    // Noise floor -100 dBFS and hum -96 dBFS peak: about 1.3e-5 rms together.
    EXPECT_GT(full, 5e-6);
    EXPECT_LT(full, 5e-5);
    // Comparing two recordings cancels the absolute noise level. The expected ratio is 16384 /
    // 65535, about 0.25, and the tolerance accepts roughly 0.23 to 0.27.
    EXPECT_NEAR(quarter / full, 16384.0 / 65535.0, 0.02);
}

TEST_F(VirtualMixer, UnopenedMixerLeavesTheLoopbackPlain)
{
    // No program holds the mixer: the microphone's start selection does not cut the loop.
    const WaveFormat f = Format(48000, 16);
    LoopedOutput out;
    // Nothing is opened, so the full 0.5 must come back. With the mixer open and the microphone
    // selected, as it is at the start, the same sine would be recorded as 0.
    ASSERT_EQ(out.Start(VirtualCardOutputId(), f, SineLoop(f, 1000.0, 0.5, 4800)), 0u);
    std::vector<char> data;
    ASSERT_EQ(CaptureBlock(VirtualCardInputId(), f, 9600, data).code, 0u);
    EXPECT_NEAR(FitSine(Channel(data, f, 0, 9600), 1000.0, 48000).amplitude, 0.5, 0.001);
}

// ---- Change messages ------------------------------------------------------------------------------

TEST_F(VirtualMixer, OwnAndOutsideChangesReachTheCallbackWindow)
{
    Open();
    const uint32_t master = Id(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const uint32_t mux = Id(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX);
    const uint32_t line = Id(MIXERLINE_COMPONENTTYPE_SRC_LINE, MIXERCONTROL_CONTROLTYPE_VOLUME);

    ASSERT_EQ(SetValues(h_, master, {1000}), 0u);
    // Waiting here, before the outside changes, fixes the order: entry 0 is the program's own
    // change.
    ASSERT_TRUE(rx_.WaitFor(1, 2000));
    EXPECT_EQ(rx_.changes[0].handle, reinterpret_cast<uintptr_t>(h_));
    EXPECT_EQ(rx_.changes[0].control, master);

    ASSERT_TRUE(ChangeVirtualMixerFromOutside(mux, {0, 1}));
    ASSERT_TRUE(ChangeVirtualMixerFromOutside(line, {30000}));
    // The receiver's count is cumulative, so 3 means the first message plus the two outside
    // changes.
    ASSERT_TRUE(rx_.WaitFor(3, 2000));
    EXPECT_EQ(rx_.changes[1].control, mux);
    EXPECT_EQ(rx_.changes[2].control, line);
    EXPECT_EQ(GetValues(h_, mux, 2), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(GetValues(h_, line)[0], 30000u);

    // A value the control already has is no change and brings no message.
    ASSERT_EQ(SetValues(h_, master, {1000}), 0u);
    ASSERT_TRUE(ChangeVirtualMixerFromOutside(line, {30000}));
    // Messages are posted from inside the event loop, so one round may only post a message and the
    // next deliver it. Two rounds give an unwanted message the chance to show up.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(rx_.changes.size(), 3u);
}

TEST_F(VirtualMixer, ChangeArrivesInTheEventLoopAsSoonAsItIsMade)
{
    Open();
    const uint32_t line = Id(MIXERLINE_COMPONENTTYPE_SRC_LINE, MIXERCONTROL_CONTROLTYPE_VOLUME);
    // No message before the loop runs (it is posted from the loop, not from the setter), then one
    // round of the loop delivers it: the descriptor wakes it, no timer has to run out.
    ASSERT_TRUE(ChangeVirtualMixerFromOutside(line, {123}));
    // The setter returns without delivering anything, so the time measured below belongs to the
    // event loop alone.
    EXPECT_TRUE(rx_.changes.empty());
    QElapsedTimer t;
    t.start();
    // Up to three rounds are allowed, because the message may be posted in one and delivered in a
    // later one; the loop stops once it has arrived.
    for (int i = 0; i < 3 && rx_.changes.empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1000);
    ASSERT_EQ(rx_.changes.size(), 1u);
    EXPECT_LT(t.elapsed(), 200);
}

// ---- The restore at close ---------------------------------------------------------------------------

TEST_F(VirtualMixer, CloseRestoresOwnChangesKeepsOutsideOnesAndWritesNothingElse)
{
    Open();
    const uint32_t master = Id(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const uint32_t cdMute = Id(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, MIXERCONTROL_CONTROLTYPE_MUTE);
    const uint32_t cdVolume = Id(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const uint32_t mux = Id(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX);
    const uint32_t mic = Id(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const uint32_t line = Id(MIXERLINE_COMPONENTTYPE_SRC_LINE, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const uint32_t waveVolume = Id(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_VOLUME);
    // Taken before the first write and indexed in this order: 0 master, 1 CD mute, 2 CD volume, 3
    // selector, 4 microphone.
    const std::vector<uint32_t> start[] = {VirtualMixerValues(master), VirtualMixerValues(cdMute),
                                           VirtualMixerValues(cdVolume), VirtualMixerValues(mux),
                                           VirtualMixerValues(mic)};

    // The program: master down, the CD muted and silent, line input selected, microphone at 0;
    // the wave volume set to the value it has (no write).
    const uint64_t writesBefore = VirtualMixerWriteCount();
    ASSERT_EQ(SetValues(h_, master, {13107}), 0u);
    // The second write to the same control must not replace the remembered start value: the close
    // has to bring back the start value, not 13107.
    ASSERT_EQ(SetValues(h_, master, {20000}), 0u);
    ASSERT_EQ(SetValues(h_, cdMute, {1}), 0u);
    ASSERT_EQ(SetValues(h_, cdVolume, {0}), 0u);
    ASSERT_EQ(SetValues(h_, mux, {0, 1}), 0u);
    ASSERT_EQ(SetValues(h_, mic, {0}), 0u);
    ASSERT_EQ(SetValues(h_, waveVolume, {65535}), 0u);
    ASSERT_EQ(SetValues(h_, line, {65535}), 0u);
    // Eight sets give six writes: master twice, then CD mute, CD volume, selector and microphone
    // once each. The wave and line volumes already stand at 65535, so setting them writes nothing.
    EXPECT_EQ(VirtualMixerWriteCount() - writesBefore, 6u);

    // Another program: the microphone back up and the CD volume its own way.
    ASSERT_TRUE(ChangeVirtualMixerFromOutside(mic, {40000}));
    ASSERT_TRUE(ChangeVirtualMixerFromOutside(cdVolume, {5000}));

    // Counted after the outside changes, so that the difference below holds just the writes of the
    // close.
    const uint64_t writesAtClose = VirtualMixerWriteCount();
    ASSERT_EQ(mixerClose(h_), 0u);
    h_ = nullptr;
    EXPECT_EQ(VirtualMixerValues(master), start[0]);
    EXPECT_EQ(VirtualMixerValues(cdMute), start[1]);
    EXPECT_EQ(VirtualMixerValues(cdVolume), (std::vector<uint32_t>{5000}));
    EXPECT_EQ(VirtualMixerValues(mux), start[3]);
    EXPECT_EQ(VirtualMixerValues(mic), (std::vector<uint32_t>{40000}));
    // Three controls written back (master, CD mute, selector), nothing else.
    EXPECT_EQ(VirtualMixerWriteCount() - writesAtClose, 3u);
}

TEST_F(VirtualMixer, QuitRestoresWhileTheHandleIsStillOpen)
{
    Open();
    const uint32_t master = Id(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const std::vector<uint32_t> start = VirtualMixerValues(master);
    ASSERT_EQ(SetValues(h_, master, {100}), 0u);
    // The application's last signal before the loop ends, as a quit from elsewhere sends it.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(VirtualMixerValues(master), start);
    // The handle still works, and its close restores what was changed after.
    ASSERT_EQ(SetValues(h_, master, {200}), 0u);
    ASSERT_EQ(mixerClose(h_), 0u);
    h_ = nullptr;
    EXPECT_EQ(VirtualMixerValues(master), start);
}

TEST_F(VirtualMixer, TwoHandlesRestoreTheStartValuesAtTheLastClose)
{
    Open();
    HMIXER second = nullptr;
    ChangeReceiver rx2;
    ASSERT_EQ(mixerOpen(&second, 0, &rx2, 0, CALLBACK_WINDOW), 0u);
    const uint32_t master = Id(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const std::vector<uint32_t> start = VirtualMixerValues(master);
    ASSERT_EQ(SetValues(h_, master, {100}), 0u);
    ASSERT_EQ(SetValues(second, master, {200}), 0u);
    // Both handles hear the change made through either.
    EXPECT_GE(rx2.WaitForControl(master, 2000), 0);
    ASSERT_EQ(mixerClose(second), 0u);
    // The handle that wrote 200 is closed, but the value stays because the other handle is still
    // open. The last close brings back the value from before both changes.
    EXPECT_EQ(VirtualMixerValues(master), (std::vector<uint32_t>{200}));
    ASSERT_EQ(mixerClose(h_), 0u);
    h_ = nullptr;
    EXPECT_EQ(VirtualMixerValues(master), start);
}

// ---- Errors -----------------------------------------------------------------------------------------

TEST_F(VirtualMixer, BadCallsGetTheirCodesAndChangeNothing)
{
    Open();
    const uint32_t master = Id(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const uint32_t mux = Id(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX);
    // The baseline for the check after the loop: a refused set must not count as a write.
    const uint64_t writes = VirtualMixerWriteCount();

    struct SetCase {
        const char* name;
        uint32_t control;
        std::vector<uint32_t> values;
        MMRESULT code;
    };
    // 65536 is one above the maximum of 65535. The selector needs exactly one item set, so both
    // none and two are refused.
    const SetCase sets[] = {
        {"volume above its maximum", master, {65536}, MIXERR_INVALVALUE},
        {"selector with no item", mux, {0, 0}, MIXERR_INVALVALUE},
        {"selector with two items", mux, {1, 1}, MIXERR_INVALVALUE},
        {"unknown control", 4711, {1}, MIXERR_INVALCONTROL},
    };
    for (const SetCase& c : sets)
        EXPECT_EQ(SetValues(h_, c.control, c.values), c.code) << c.name;
    EXPECT_EQ(VirtualMixerWriteCount(), writes);

    // The address of the receiver serves as a handle that is not null but was never returned by
    // mixerOpen.
    HMIXER closed = reinterpret_cast<HMIXER>(&rx_);
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    EXPECT_EQ(mixerGetLineInfoA(closed, &line, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mixerClose(closed), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mixerClose(nullptr), MMSYSERR_INVALHANDLE);
    // The destinations are 0 and 1, and destination 1 has the sources 0 and 1, so the number 2 is
    // the first invalid one in both queries.
    line.dwDestination = 2;
    EXPECT_EQ(mixerGetLineInfoA(h_, &line, MIXER_GETLINEINFOF_DESTINATION), MIXERR_INVALLINE);
    line.dwDestination = 1;
    line.dwSource = 2;
    EXPECT_EQ(mixerGetLineInfoA(h_, &line, MIXER_GETLINEINFOF_SOURCE), MIXERR_INVALLINE);
    // Destination 1 is valid, so the structure size is the sole reason for this refusal.
    line.cbStruct = 24;
    EXPECT_EQ(mixerGetLineInfoA(h_, &line, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_INVALPARAM);
    EXPECT_EQ(mixerGetLineInfoA(h_, nullptr, 0), MMSYSERR_INVALPARAM);

    // A list text of a control without items, and item counts that do not fit.
    MIXERCONTROLDETAILS_LISTTEXTA text{};
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = master;
    d.cChannels = 1;
    d.cbDetails = sizeof text;
    d.paDetails = &text;
    EXPECT_EQ(mixerGetControlDetailsA(h_, &d, MIXER_GETCONTROLDETAILSF_LISTTEXT), MMSYSERR_INVALPARAM);
    uint32_t values[4] = {};
    d.cbDetails = 4;
    d.paDetails = values;
    // A volume control has no items, so asking for two must fail. The selector has two, so three
    // do not fit either.
    d.cMultipleItems = 2;
    EXPECT_EQ(mixerGetControlDetailsA(h_, &d, 0), MMSYSERR_INVALPARAM);
    d.dwControlID = mux;
    d.cMultipleItems = 3;
    EXPECT_EQ(mixerGetControlDetailsA(h_, &d, 0), MMSYSERR_INVALPARAM);
    // Two items fit the selector again, which leaves the null buffer as the one thing wrong.
    d.cMultipleItems = 2;
    d.paDetails = nullptr;
    EXPECT_EQ(mixerGetControlDetailsA(h_, &d, 0), MMSYSERR_INVALPARAM);

    EXPECT_EQ(mixerOpen(nullptr, 0, &rx_, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    HMIXER other = nullptr;
    // The card has a single mixer, number 0, so 1 is already past the end.
    EXPECT_EQ(mixerOpen(&other, 1, &rx_, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mixerOpen(&other, 0, nullptr, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    // The handle must still be null after the refused opens, so there is nothing to close.
    EXPECT_EQ(other, nullptr);
    MIXERCAPSA caps{};
    EXPECT_EQ(mixerGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mixerGetDevCapsA(0, nullptr, sizeof caps), MMSYSERR_INVALPARAM);
}

TEST_F(VirtualMixer, TheInputsCardDecidesAndTheOutputsWhenTheInputHasNone)
{
    struct Case {
        uint32_t in, out, devices;
    };
    // 99 stands for a device number past the list. The second case shows the fallback: the input
    // has no card, so the output's card supplies the mixer.
    const Case cases[] = {
        {VirtualCardInputId(), 99, 1},
        {99, VirtualCardOutputId(), 1},
        {99, 99, 0},
    };
    for (const Case& c : cases) {
        SetMixerWaveDevices(c.in, c.out);
        EXPECT_EQ(mixerGetNumDevs(), c.devices) << c.in << " " << c.out;
    }
}

TEST_F(VirtualMixer, DevicesWithoutAMixerHaveNone)
{
    // Device numbers past the lists: no card, so no mixer device.
    SetMixerWaveDevices(99, 99);
    EXPECT_EQ(mixerGetNumDevs(), 0u);
    HMIXER h = nullptr;
    EXPECT_EQ(mixerOpen(&h, 0, &rx_, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
    // The refused open must leave the handle null, and since h_ was never opened, TearDown only
    // resets the mixer.
    EXPECT_EQ(h, nullptr);
    MIXERCAPSA caps{};
    EXPECT_EQ(mixerGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
}

TEST_F(VirtualMixer, CallerWithFewerSlotsGetsTheFirstControlsAndItems)
{
    Open();
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwDestination = 0;
    ASSERT_EQ(mixerGetLineInfoA(h_, &line, MIXER_GETLINEINFOF_DESTINATION), 0u);
    MIXERCONTROLA one{};
    MIXERLINECONTROLSA lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = line.dwLineID;
    // The speakers line has two controls, volume and mute. With room for one, the call must
    // succeed, return the volume and report 1 as the number filled in.
    lc.cControls = 1;
    lc.cbmxctrl = sizeof one;
    lc.pamxctrl = &one;
    ASSERT_EQ(mixerGetLineControlsA(h_, &lc, MIXER_GETLINECONTROLSF_ALL), 0u);
    EXPECT_EQ(lc.cControls, 1u);
    EXPECT_EQ(one.dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const uint32_t mux = Id(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX);
    // The first of the two items is the microphone, selected at the start, so a buffer of one
    // value holds 1.
    EXPECT_EQ(GetValues(h_, mux, 1), (std::vector<uint32_t>{1}));
    // Selecting among the first items only: the items left out count as not selected.
    EXPECT_EQ(SetValues(h_, mux, {0}, true), MIXERR_INVALVALUE);
}

}  // namespace
