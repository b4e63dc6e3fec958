// The lines and controls made of a card's simple-mixer elements (see alsa_mixer.h).
#include "platform/alsa_mixer.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

uint32_t ControlId(size_t element, AlsaRole role)
{
    return static_cast<uint32_t>(element + 1) * 8 + static_cast<uint32_t>(role);
}

MixerControlLayout VolumeLayout(uint32_t id, const std::string& name, long min, long max)
{
    MixerControlLayout c;
    c.id = id;
    c.type = MIXERCONTROL_CONTROLTYPE_VOLUME;
    c.shortName = name.substr(0, 15);
    c.name = name + " Volume";
    c.steps = static_cast<uint32_t>(std::clamp<long>(max - min + 1, 2, 65536));
    return c;
}

MixerControlLayout MuteLayout(uint32_t id, const std::string& name)
{
    MixerControlLayout c;
    c.id = id;
    c.type = MIXERCONTROL_CONTROLTYPE_MUTE;
    c.shortName = name.substr(0, 15);
    c.name = name + " Mute";
    c.maximum = 1;
    return c;
}

}  // namespace

// Playback elements that feed the speakers as a source. Elements of the output path itself
// (headphone, speaker, front, surround, ...) are left out: muting them, as the program does with
// the sources other than its own wave output, would silence the card.
uint32_t AlsaPlaybackSourceType(const std::string& element)
{
    const std::string n = Lower(element);
    if (n == "pcm" || n == "wave")
        return MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    if (n == "cd")
        return MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
    if (n == "mic" || n == "front mic" || n == "rear mic" || n == "internal mic")
        return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    if (n == "line" || n == "line in")
        return MIXERLINE_COMPONENTTYPE_SRC_LINE;
    if (n == "aux" || n == "video" || n == "phone" || n == "beep" || n == "pc speaker" || n == "synth")
        return MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
    return 0;
}

// Capture sources by name. A lone "Capture" element (a sound server's) records what the user
// chose to record there: the program treats it as its line input.
uint32_t AlsaCaptureSourceType(const std::string& element)
{
    const std::string n = Lower(element);
    if (StartsWith(n, "mic") || n.find(" mic") != std::string::npos)
        return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    if (StartsWith(n, "line") || n == "capture")
        return MIXERLINE_COMPONENTTYPE_SRC_LINE;
    if (n == "cd")
        return MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
    return MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
}

void BuildAlsaMixerLayout(const std::vector<AlsaElementTraits>& elements, std::vector<MixerLineLayout>& destinations,
                          std::vector<AlsaControlWiring>& wiring)
{
    destinations.clear();
    wiring.clear();
    std::vector<size_t> capture;
    int captureEnum = -1;
    MixerLineLayout speakers{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", "Speakers", 2, true, {}, {}};
    for (size_t k = 0; k < elements.size(); ++k) {
        const AlsaElementTraits& e = elements[k];
        const bool master = Lower(e.name) == "master";
        const uint32_t sourceType = master ? 0 : AlsaPlaybackSourceType(e.name);
        if ((master || sourceType) && (e.playbackVolume || e.playbackSwitch)) {
            std::vector<MixerControlLayout> controls;
            if (e.playbackVolume) {
                controls.push_back(VolumeLayout(ControlId(k, AlsaRole::PlaybackVolume), e.name, e.playbackMin, e.playbackMax));
                wiring.push_back({ControlId(k, AlsaRole::PlaybackVolume), AlsaRole::PlaybackVolume, static_cast<int>(k), {}});
            }
            if (e.playbackSwitch) {
                controls.push_back(MuteLayout(ControlId(k, AlsaRole::PlaybackMute), e.name));
                wiring.push_back({ControlId(k, AlsaRole::PlaybackMute), AlsaRole::PlaybackMute, static_cast<int>(k), {}});
            }
            if (master) {
                if (speakers.controls.empty())
                    speakers.controls = std::move(controls);
            } else {
                speakers.sources.push_back({sourceType, e.name.substr(0, 15), e.name, e.playbackMono ? 1u : 2u, true,
                                            std::move(controls), {}});
            }
        }
        if (e.enumCapture) {
            if (captureEnum < 0)
                captureEnum = static_cast<int>(k);
        } else if (!e.enumerated && (e.captureVolume || e.captureSwitch)) {
            capture.push_back(k);
        }
    }
    if (!speakers.controls.empty() || !speakers.sources.empty())
        destinations.push_back(std::move(speakers));
    if (capture.empty() && captureEnum < 0)
        return;

    MixerLineLayout recording{MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording", "Recording Control", 2, true, {}, {}};
    MixerControlLayout mux;
    mux.id = static_cast<uint32_t>(AlsaRole::Selector);
    mux.type = MIXERCONTROL_CONTROLTYPE_MUX;
    mux.shortName = "Recording Src";
    mux.name = "Recording Source";
    mux.maximum = 1;
    auto captureVolume = [&](size_t k) {
        const AlsaElementTraits& e = elements[k];
        wiring.push_back({ControlId(k, AlsaRole::CaptureVolume), AlsaRole::CaptureVolume, static_cast<int>(k), {}});
        return VolumeLayout(ControlId(k, AlsaRole::CaptureVolume), e.name, e.captureMin, e.captureMax);
    };
    auto sourceLine = [&](const std::string& name, uint32_t type, int volumeElement) {
        MixerLineLayout s{type, name.substr(0, 15), name, 2, true, {}, {}};
        if (volumeElement >= 0 && elements[static_cast<size_t>(volumeElement)].captureVolume)
            s.controls.push_back(captureVolume(static_cast<size_t>(volumeElement)));
        return s;
    };
    if (captureEnum >= 0) {
        // The selector's items are the sources; an item's volume is the capture element of the
        // same name, if the card has one. The card's overall capture gain belongs to the line
        // itself: as a source it would be turned to 0 whenever another item is chosen.
        std::vector<bool> used(capture.size(), false);
        for (const std::string& item : elements[static_cast<size_t>(captureEnum)].enumItems) {
            int volume = -1;
            for (size_t j = 0; j < capture.size() && volume < 0; ++j) {
                if (!used[j] && Lower(elements[capture[j]].name) == Lower(item)) {
                    volume = static_cast<int>(capture[j]);
                    used[j] = true;
                }
            }
            const uint32_t type = AlsaCaptureSourceType(item);
            mux.items.push_back(item);
            mux.itemComponentTypes.push_back(type);
            recording.sources.push_back(sourceLine(item, type, volume));
        }
        // The gain is the element named "Capture" when there is one (a boost stage is not).
        int gain = -1;
        for (size_t j = 0; j < capture.size(); ++j) {
            if (used[j] || !elements[capture[j]].captureVolume)
                continue;
            if (gain < 0)
                gain = static_cast<int>(capture[j]);
            if (Lower(elements[capture[j]].name) == "capture") {
                gain = static_cast<int>(capture[j]);
                break;
            }
        }
        if (gain >= 0)
            recording.controls.push_back(captureVolume(static_cast<size_t>(gain)));
        if (!mux.items.empty())
            wiring.push_back({mux.id, AlsaRole::Selector, captureEnum, {}});
    } else {
        // The capture elements that can be switched are the sources, and their capture switches
        // together the selector (one on, the others off); volume-only elements beside them are
        // boost stages, left alone. Without any switch, every capture element is a source and
        // there is no selector.
        std::vector<size_t> switched;
        for (size_t k : capture)
            if (elements[k].captureSwitch)
                switched.push_back(k);
        AlsaControlWiring switches{mux.id, AlsaRole::Selector, -1, {}};
        for (size_t k : switched.empty() ? capture : switched) {
            const uint32_t type = AlsaCaptureSourceType(elements[k].name);
            recording.sources.push_back(sourceLine(elements[k].name, type, static_cast<int>(k)));
            if (!switched.empty()) {
                mux.items.push_back(elements[k].name);
                mux.itemComponentTypes.push_back(type);
                switches.switches.push_back(static_cast<int>(k));
            }
        }
        if (!switched.empty())
            wiring.push_back(std::move(switches));
    }
    if (!mux.items.empty())
        recording.controls.insert(recording.controls.begin(), mux);
    destinations.push_back(std::move(recording));
}
