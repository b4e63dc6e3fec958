// The lines and controls made of a card's simple-mixer elements, for cards described here as ALSA
// reports them: an HDA codec with a capture source enum, an AC'97 codec with capture switches, a
// sound server, a card without capture and one with nothing to steer.
#include "platform/alsa_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

AlsaElementTraits Playback(const char* name, bool volume = true, bool mute = true)
{
    AlsaElementTraits e;
    e.name = name;
    e.playbackVolume = volume;
    e.playbackSwitch = mute;
    e.playbackMax = 87;
    return e;
}

AlsaElementTraits Capture(const char* name, bool volume, bool sw)
{
    AlsaElementTraits e;
    e.name = name;
    e.captureVolume = volume;
    e.captureSwitch = sw;
    e.captureMax = 63;
    return e;
}

AlsaElementTraits CaptureEnum(const char* name, std::vector<std::string> items)
{
    AlsaElementTraits e;
    e.name = name;
    e.enumerated = true;
    e.enumCapture = true;
    e.enumItems = std::move(items);
    return e;
}

// A line as "type name [control types]" per source, for comparing whole layouts at once.
std::string Describe(const MixerLineLayout& line)
{
    std::string text = std::to_string(line.componentType) + " " + line.name + " [";
    for (const MixerControlLayout& c : line.controls) {
        text += c.type == MIXERCONTROL_CONTROLTYPE_VOLUME ? "V" : c.type == MIXERCONTROL_CONTROLTYPE_MUTE ? "M" : "X";
        for (const std::string& item : c.items)
            text += ":" + item;
        text += " ";
    }
    text += "]";
    return text;
}

std::vector<std::string> Describe(const std::vector<MixerLineLayout>& destinations)
{
    std::vector<std::string> text;
    for (const MixerLineLayout& d : destinations) {
        text.push_back(Describe(d));
        for (const MixerLineLayout& s : d.sources)
            text.push_back("  " + Describe(s));
    }
    return text;
}

const AlsaControlWiring* Wiring(const std::vector<AlsaControlWiring>& wiring, uint32_t id)
{
    for (const AlsaControlWiring& w : wiring)
        if (w.id == id)
            return &w;
    return nullptr;
}

struct CardCase {
    const char* name;
    std::vector<AlsaElementTraits> elements;
    std::vector<std::string> layout;
};

class AlsaMixerLayout : public ::testing::TestWithParam<CardCase> {};

TEST_P(AlsaMixerLayout, MakesTheLinesTheProgramSteers)
{
    std::vector<MixerLineLayout> destinations;
    std::vector<AlsaControlWiring> wiring;
    BuildAlsaMixerLayout(GetParam().elements, destinations, wiring);
    EXPECT_EQ(Describe(destinations), GetParam().layout);
    // Every control has its wiring, and control IDs are unique.
    if (std::string(GetParam().name) == "EnumGainIsTheCaptureElement") {
        ASSERT_EQ(destinations.size(), 1u);
        ASSERT_EQ(destinations[0].controls.size(), 2u);
        EXPECT_EQ(destinations[0].controls[1].shortName, "Capture");
    }
    std::vector<uint32_t> ids;
    for (const MixerLineLayout& d : destinations) {
        for (const MixerControlLayout& c : d.controls)
            ids.push_back(c.id);
        for (const MixerLineLayout& s : d.sources)
            for (const MixerControlLayout& c : s.controls)
                ids.push_back(c.id);
    }
    for (uint32_t id : ids)
        EXPECT_NE(Wiring(wiring, id), nullptr) << id;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

// Speakers 4, wave-in 7; sources: wave 4104, microphone 4099, line 4098, CD 4101, analog 4106.
INSTANTIATE_TEST_SUITE_P(
    Cards, AlsaMixerLayout,
    ::testing::Values(
        // The capture master ("Capture") belongs to the recording line itself: as a source the
        // program would set it to 0 whenever the line input is chosen. Headphone and Speaker
        // are the output path, no sources.
        CardCase{"HdaWithInputSourceEnum",
                 {Playback("Master"), Playback("Headphone"), Playback("Speaker"), Playback("PCM", true, false),
                  Playback("Front Mic"), Capture("Capture", true, true), CaptureEnum("Input Source", {"Mic", "Line", "Front Mic"})},
                 {"4 Speakers [V M ]", "  4104 PCM [V ]", "  4099 Front Mic [V M ]",
                  "7 Recording Control [X:Mic:Line:Front Mic V ]", "  4099 Mic []", "  4098 Line []",
                  "  4099 Front Mic []"}},
        // Per-source capture volumes of the enum's items become the sources' volumes.
        CardCase{"EnumWithVolumePerItem",
                 {Playback("Master"), Capture("Mic", true, false), Capture("Line", true, false),
                  CaptureEnum("Capture Source", {"Mic", "Line"})},
                 {"4 Speakers [V M ]", "7 Recording Control [X:Mic:Line ]", "  4099 Mic [V ]", "  4098 Line [V ]"}},
        CardCase{"Ac97WithCaptureSwitches",
                 {Playback("Master"), Playback("PCM"), Playback("CD"), Playback("Line"), Playback("Mic"),
                  Capture("CD", true, true), Capture("Line", true, true), Capture("Mic", true, true)},
                 {"4 Speakers [V M ]", "  4104 PCM [V M ]", "  4101 CD [V M ]", "  4098 Line [V M ]",
                  "  4099 Mic [V M ]", "7 Recording Control [X:CD:Line:Mic ]", "  4101 CD [V ]", "  4098 Line [V ]",
                  "  4099 Mic [V ]"}},
        // A sound server's plugin: master and one capture, which the program takes as its line.
        CardCase{"SoundServer",
                 {Playback("Master"), Capture("Capture", true, true)},
                 {"4 Speakers [V M ]", "7 Recording Control [X:Capture ]", "  4098 Capture [V ]"}},
        // A boost stage beside a switched capture is no source: the program would set it to 0
        // as a source not chosen, and without its switch there could be no selector.
        CardCase{"BoostBesideSwitchedCapture",
                 {Playback("Master"), Capture("Capture", true, true), Capture("Mic Boost", true, false)},
                 {"4 Speakers [V M ]", "7 Recording Control [X:Capture ]", "  4098 Capture [V ]"}},
        // The enum's gain is "Capture", not a boost stage listed before it.
        CardCase{"EnumGainIsTheCaptureElement",
                 {Capture("Internal Mic Boost", true, false), Capture("Capture", true, true),
                  CaptureEnum("Input Source", {"Mic", "Line"})},
                 {"7 Recording Control [X:Mic:Line V ]", "  4099 Mic []", "  4098 Line []"}},
        // No capture switch at all: the sources, and no selector.
        CardCase{"CaptureWithoutSwitch",
                 {Playback("Master"), Capture("Capture", true, false)},
                 {"4 Speakers [V M ]", "7 Recording Control []", "  4098 Capture [V ]"}},
        CardCase{"NoCapture", {Playback("Master"), Playback("PCM")}, {"4 Speakers [V M ]", "  4104 PCM [V M ]"}},
        CardCase{"OnlyTheOutputPath", {Playback("Headphone"), Playback("Speaker"), Playback("IEC958", false, true)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlsaMixerLayoutWiring, SelectorAndVolumesNameTheirElements)
{
    const std::vector<AlsaElementTraits> elements = {Playback("Master"), Capture("Line", true, true),
                                                     Capture("Mic", true, true)};
    std::vector<MixerLineLayout> destinations;
    std::vector<AlsaControlWiring> wiring;
    BuildAlsaMixerLayout(elements, destinations, wiring);
    ASSERT_EQ(destinations.size(), 2u);
    const MixerControlLayout& mux = destinations[1].controls.at(0);
    const AlsaControlWiring* w = Wiring(wiring, mux.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->role, AlsaRole::Selector);
    EXPECT_EQ(w->switches, (std::vector<int>{1, 2}));
    const AlsaControlWiring* mic = Wiring(wiring, destinations[1].sources.at(1).controls.at(0).id);
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(mic->role, AlsaRole::CaptureVolume);
    EXPECT_EQ(mic->element, 2);
    const AlsaControlWiring* master = Wiring(wiring, destinations[0].controls.at(0).id);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->role, AlsaRole::PlaybackVolume);
    EXPECT_EQ(master->element, 0);
}

// Playback elements of the card's output path are no sources: the program mutes every source
// but its own wave output, and muting these would silence the card.
TEST(AlsaMixerElements, OutputPathIsNoSourceAndInputsKeepTheirKind)
{
    struct Case {
        const char* name;
        uint32_t playback;  // 0: not a source of the speakers line
        uint32_t capture;
    };
    const Case cases[] = {
        {"Headphone", 0, MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
        {"Speaker", 0, MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
        {"Front", 0, MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
        {"Line Out", 0, MIXERLINE_COMPONENTTYPE_SRC_LINE},
        {"Master", 0, MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
        {"PCM", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
        {"CD", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},
        {"Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
        {"Front Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
        {"Line", MIXERLINE_COMPONENTTYPE_SRC_LINE, MIXERLINE_COMPONENTTYPE_SRC_LINE},
        {"Capture", 0, MIXERLINE_COMPONENTTYPE_SRC_LINE},
        {"Aux", MIXERLINE_COMPONENTTYPE_SRC_ANALOG, MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AlsaPlaybackSourceType(c.name), c.playback) << c.name;
        EXPECT_EQ(AlsaCaptureSourceType(c.name), c.capture) << c.name;
    }
}

}  // namespace
