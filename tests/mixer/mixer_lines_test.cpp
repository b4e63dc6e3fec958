// The mixer classes on a scripted card: what they build from the queries (limits, failed
// queries), which controls they write (only those that must change), what goes back at the end,
// and how the mixer form passes on the change messages.
#include "mixer/mixer_form.h"
#include "scripted_mixer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace card;

// Reads the first value of a control straight from the scripted card, past the classes under test.
// The result of Find is dereferenced unchecked, so the id must exist on the card. Controls with
// one value per item, such as Mux, are compared as whole vectors instead.
uint32_t ValueOf(ScriptedMixer& m, uint32_t id)
{
    return m.Find(id)->values[0];
}

// Selector items and sources share one numbering on this card: the selected index 0 is the
// microphone in the name list, and the index 1 found for the line input is the place of "Line In"
// in the same list.
TEST(MixerLines, BuildsBothDestinationsWithSourcesControlsAndItemNames)
{
    ScriptedMixer m;
    UsualCard(m);
    Tmixu mixu(ScriptedMixer::Calls());
    ASSERT_NE(mixu.Mixer()->SpeakersLine(), nullptr);
    ASSERT_NE(mixu.Mixer()->RecordingLine(), nullptr);
    EXPECT_EQ(mixu.Mixer()->SpeakersLine()->SourceCount(), 2u);
    EXPECT_EQ(mixu.Mixer()->SpeakersLine()->ControlCount(), 4u);
    const Tmixu::RecordSourceList list = mixu.GetRecordSourceList();
    EXPECT_EQ(list.names, (QStringList{"Microphone", "Line In"}));
    EXPECT_EQ(list.selected, 0);
    EXPECT_EQ(mixu.FindLineInSource(), 1);
    EXPECT_EQ(mixu.GetMasterVolume(), 40000u);
    // Building reads; it writes nothing.
    EXPECT_TRUE(m.writes.empty());
}

// The card offers 20 recording sources, 20 selector items and 24 speaker controls (the usual four
// plus 20), and the classes keep 16 of each.
TEST(MixerLines, LinesControlsAndItemsAreTakenUpToTheSixteenth)
{
    ScriptedMixer m;
    UsualCard(m);
    ScriptedLine& rec = m.destinations[1];
    rec.controls[0].items.clear();
    rec.controls[0].values.assign(20, 0);
    // The one set value stands at index 17, past the limit, so the list has to fall back to 0
    // instead of reporting an index it has no name for.
    rec.controls[0].values[17] = 1;
    rec.sources.clear();
    // Source i gets volume control 100 + i with the start value 5. As 5 differs from both 0 and
    // 1234, the checks below can tell a silenced source and a set one from one left alone.
    for (uint32_t i = 0; i < 20; ++i) {
        rec.controls[0].items.push_back("Source with a long name " + std::to_string(i));
        rec.sources.push_back({MIXERLINE_COMPONENTTYPE_SRC_ANALOG, "s", true,
                               {{100 + i, MIXERCONTROL_CONTROLTYPE_VOLUME, {}, {5}}}, {}});
    }
    for (uint32_t i = 0; i < 20; ++i)
        m.destinations[0].controls.push_back({200 + i, MIXERCONTROL_CONTROLTYPE_EQUALIZER, {}, {0}});
    Tmixu mixu(ScriptedMixer::Calls());
    EXPECT_EQ(mixu.Mixer()->RecordingLine()->SourceCount(), 16u);
    EXPECT_EQ(mixu.Mixer()->SpeakersLine()->ControlCount(), 16u);
    const Tmixu::RecordSourceList list = mixu.GetRecordSourceList();
    ASSERT_EQ(list.names.size(), 16);
    EXPECT_EQ(list.names[3], "Source with a lo");  // the first 16 characters
    // The selected item lies beyond the sixteenth: none of those taken is selected.
    EXPECT_EQ(list.selected, 0);
    // The second argument is the index of the source that takes the volume. Another source that
    // was built is turned down to 0, as control 103 shows.
    mixu.SetRecordVolume(1234, 2);
    EXPECT_EQ(ValueOf(m, 102), 1234u);
    EXPECT_EQ(ValueOf(m, 103), 0u);
    EXPECT_EQ(ValueOf(m, 117), 5u);  // not built, not touched
}

// Each case breaks one thing on a fresh card and states which lines still exist and where the line
// input is found. Operations are called just for a line the case lacks, so the empty write log
// proves that they do nothing without it.
TEST(MixerLines, FailedQueriesLeaveTheirObjectsOutAndTheOperationsDoNothing)
{
    struct Case {
        const char* what;
        void (*script)(ScriptedMixer&);
        bool speakers, recording;
        int lineIn;
    } cases[] = {
        {"open fails", [](ScriptedMixer& m) { m.openFails = true; }, false, false, -1},
        {"capabilities fail", [](ScriptedMixer& m) { m.capsFail = true; }, false, false, -1},
        {"speakers query fails", [](ScriptedMixer& m) { m.failingLineQueries = {0}; }, false, true, 1},
        {"inactive speakers", [](ScriptedMixer& m) { m.destinations[0].active = false; }, false, true, 1},
        // The line input's own query fails: the source is left out, the others keep their numbers.
        {"line input query fails", [](ScriptedMixer& m) { m.failingLineQueries = {101}; }, true, true, -1},
        {"no destinations", [](ScriptedMixer& m) { m.destinations.clear(); }, false, false, -1},
    };
    for (const Case& c : cases) {
        ScriptedMixer m;
        UsualCard(m);
        // The script has to run before Tmixu is built, because the constructor makes the queries.
        c.script(m);
        {
            // The inner scope ends Tmixu before the last two checks: its destructor closes the
            // card, and anything it wrote back would show in the log too.
            Tmixu mixu(ScriptedMixer::Calls());
            EXPECT_EQ(mixu.Mixer()->SpeakersLine() != nullptr, c.speakers) << c.what;
            EXPECT_EQ(mixu.Mixer()->RecordingLine() != nullptr, c.recording) << c.what;
            EXPECT_EQ(mixu.FindLineInSource(), c.lineIn) << c.what;
            if (!c.speakers) {
                EXPECT_EQ(mixu.GetMasterVolume(), 0u) << c.what;
                mixu.PreparePlaybackMixer(1000);
                mixu.SetMasterVolume(1000);
            }
            if (!c.recording) {
                EXPECT_TRUE(mixu.GetRecordSourceList().names.isEmpty()) << c.what;
                EXPECT_EQ(mixu.SelectRecordSource(1), -1) << c.what;
                mixu.SetRecordVolume(1000, 1);
            }
            // Source 0 being the microphone shows that the recording line did not take the place
            // of the lost speakers line.
            if (c.recording && !c.speakers)
                EXPECT_EQ(mixu.Mixer()->RecordingLine()->Source(0)->ComponentType(),
                          MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE) << c.what;
            // A source left out reads as null at its own index, so code that walks the sources has
            // to check the pointer.
            if (c.lineIn < 0 && c.recording)
                EXPECT_EQ(mixu.Mixer()->RecordingLine()->Source(1), nullptr) << c.what;
        }
        EXPECT_TRUE(m.writes.empty()) << c.what;
        EXPECT_FALSE(m.open) << c.what;
    }
    // A line whose control query fails has no controls: its volume is never written.
    ScriptedMixer m;
    UsualCard(m);
    // Only the microphone's control query fails; the source itself is still built, with zero
    // controls. Setting the volume of source 1 would otherwise turn the microphone down to 0.
    m.failingControlQueries = {ScriptedMixer::LineId(1, 0)};
    Tmixu mixu(ScriptedMixer::Calls());
    EXPECT_EQ(mixu.Mixer()->RecordingLine()->Source(0)->ControlCount(), 0u);
    mixu.SetRecordVolume(5000, 1);
    EXPECT_EQ(m.WritesTo(MicVol), 0u);
    EXPECT_EQ(ValueOf(m, LineVol), 5000u);
}

TEST(MixerLines, PreparePlaybackWritesOnlyWhatMustChangeAndNeverDipsTheWaveOutput)
{
    ScriptedMixer m;
    UsualCard(m);
    Tmixu mixu(ScriptedMixer::Calls());
    mixu.PreparePlaybackMixer(40000);
    EXPECT_EQ(m.WritesTo(Master), 0u);  // already there
    EXPECT_EQ(ValueOf(m, MasterMute), 0u);
    EXPECT_EQ(ValueOf(m, Bass), 0x8000u);
    EXPECT_EQ(m.WritesTo(Eq), 0u);
    EXPECT_EQ(ValueOf(m, WaveVol), 0xFFFFu);
    EXPECT_EQ(ValueOf(m, WaveMute), 0u);
    EXPECT_EQ(ValueOf(m, CdVol), 0u);
    EXPECT_EQ(ValueOf(m, CdMute), 1u);
    for (const ScriptedWrite& w : m.writes)
        if (w.controlId == WaveVol)
            EXPECT_EQ(w.values[0], 0xFFFFu) << "the wave output was turned down on the way";
    const size_t first = m.writes.size();
    // The six are the master mute, the bass, and volume and mute of both the wave output and the
    // CD. The master volume already had its value, and Eq is left alone.
    EXPECT_EQ(first, 6u);
    // Every later activation finds everything in place.
    mixu.PreparePlaybackMixer(40000);
    // Choosing source 0 adds no write either, since the microphone is what the card had selected
    // from the start.
    mixu.SelectRecordSource(0);
    EXPECT_EQ(m.writes.size(), first);
}

// The inner scope is the program's run; leaving it destroys Tmixu, which puts the found values
// back. A control that no longer holds what the program wrote is skipped: CdVol was set to 0,
// reads 777 at the end and stays so, while CdMute still holds the program's 1 and returns to 0.
TEST(MixerLines, TheEndPutsBackWhatTheProgramChangedButNotWhatAnotherProgramChangedSince)
{
    ScriptedMixer m;
    UsualCard(m);
    {
        Tmixu mixu(ScriptedMixer::Calls());
        // 10000 differs from the card's 40000, so here the master volume is written and has to be
        // restored as well.
        mixu.PreparePlaybackMixer(10000);
        mixu.SelectRecordSource(1);
        // The user turns the CD up again in another program while the program runs.
        m.Find(CdVol)->values = {777};
    }
    EXPECT_EQ(ValueOf(m, Master), 40000u);
    EXPECT_EQ(ValueOf(m, MasterMute), 1u);
    EXPECT_EQ(ValueOf(m, Bass), 1000u);
    EXPECT_EQ(ValueOf(m, WaveVol), 30000u);
    EXPECT_EQ(ValueOf(m, WaveMute), 1u);
    EXPECT_EQ(ValueOf(m, CdMute), 0u);  // unmuted at start: unmuted again
    EXPECT_EQ(ValueOf(m, CdVol), 777u);
    EXPECT_EQ(m.Find(Mux)->values, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(m.WritesTo(Eq), 0u);
    EXPECT_FALSE(m.open);
}

TEST(MixerLines, ChangeMessagesReachTheirEventsOnlyForSelectorsWatchedVolumesAndTheMaster)
{
    ScriptedMixer m;
    UsualCard(m);
    Tmixu mixu(ScriptedMixer::Calls());
    int selections = 0, masters = 0;
    std::vector<uint32_t> volumes;
    mixu.InSelMixChange = [&] { ++selections; };
    mixu.InVolMixChange = [&](TsrcCtr* c) { volumes.push_back(c->Id()); };
    mixu.OutMasterVolMixChange = [&] { ++masters; };
    mixu.ClearWatchMask();
    mixu.WatchSource(1);
    // The mask has one bit per source index: source 1 gives 1 << 1 = 2.
    EXPECT_EQ(mixu.WatchMask(), 2u);

    m.ChangeFromOutside(Mux, {0, 1});
    m.ChangeFromOutside(MicVol, {5});       // not watched
    m.ChangeFromOutside(LineVol, {30000});  // watched
    m.ChangeFromOutside(Master, {100});
    m.ChangeFromOutside(CdVol, {1});        // a playback source: nobody listens
    postMessage(&mixu, MM_MIXM_LINE_CHANGE, 0, 0);
    // No event loop runs in this test, so the posted messages are delivered here; the counters
    // mean nothing before this call.
    QCoreApplication::sendPostedEvents(&mixu);
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(mixu.GetRecordSourceList().selected, 1);  // read again before the event
    EXPECT_EQ(volumes, (std::vector<uint32_t>{LineVol}));
    EXPECT_EQ(masters, 1);
    EXPECT_EQ(mixu.LineChangeCount(), 1);
    EXPECT_TRUE(m.writes.empty());
}

}  // namespace
