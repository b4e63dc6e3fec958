// The mixer of the sound server's own devices: the volume and mute of the chosen sink as the
// speakers line, and the volume, mute and ports of the chosen source (a monitor among them) as
// the recording line, read and written through libpulse. The restore at close puts back each
// channel's own volume.
#include "platform/pulse_mixer.h"

#include "platform/pulse_devices.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Control IDs.
constexpr uint32_t kSinkVolume = 1;
constexpr uint32_t kSinkMute = 2;
constexpr uint32_t kSourceMute = 3;
constexpr uint32_t kPortSelector = 7;
constexpr uint32_t kFirstSourceVolume = 16;  // one per recording source line (port)

constexpr double kServerNorm = 65536.0;  // the server's 100 %

uint32_t ToControl(uint32_t server)
{
    return static_cast<uint32_t>(std::min(65535.0, std::nearbyint(server * 65535.0 / kServerNorm)));
}

uint32_t ToServer(uint32_t control)
{
    return static_cast<uint32_t>(std::nearbyint(std::min<uint32_t>(control, 65535) * kServerNorm / 65535.0));
}

class ServerMixerBackend : public MixerBackend {
public:
    ServerMixerBackend(ServerMixerTargets targets, std::vector<ServerPort> ports)
        : targets_(std::move(targets)), ports_(std::move(ports))
    {
        layout_ = BuildServerMixerLayout(!targets_.sink.empty(), targets_.sourceDescription, ports_,
                                         !targets_.source.empty());
    }

    std::string Name() const override { return "Sound server"; }
    const std::vector<MixerLineLayout>& Destinations() const override { return layout_; }

    MMRESULT Read(uint32_t id, std::vector<uint32_t>& values) override
    {
        const bool source = id != kSinkVolume && id != kSinkMute;
        const std::string& name = source ? targets_.source : targets_.sink;
        if (name.empty() || !Known(id))
            return MIXERR_INVALCONTROL;
        ServerVolume v;
        if (!ReadServerVolume(source, name, v))
            return MMSYSERR_NODRIVER;
        if (id == kSinkMute || id == kSourceMute) {
            values = {v.mute ? 1u : 0u};
        } else if (id == kPortSelector) {
            values.assign(std::max<size_t>(1, ports_.size()), 0);
            values[ActiveItem(v)] = 1;
        } else if (id - kFirstSourceVolume != ActiveItem(v) && source) {
            values = {parked_[id]};
        } else {
            values = {ToControl(*std::max_element(v.channels.begin(), v.channels.end()))};
        }
        return MMSYSERR_NOERROR;
    }

    MMRESULT Write(uint32_t id, const std::vector<uint32_t>& values) override
    {
        const bool source = id != kSinkVolume && id != kSinkMute;
        const std::string& name = source ? targets_.source : targets_.sink;
        if (name.empty() || !Known(id) || values.empty())
            return MIXERR_INVALCONTROL;
        bool ok = true;
        if (id == kSinkMute || id == kSourceMute) {
            ok = WriteServerMute(source, name, values[0] != 0);
        } else if (id == kPortSelector) {
            const auto it = std::find_if(values.begin(), values.end(), [](uint32_t x) { return x != 0; });
            const size_t item = static_cast<size_t>(it - values.begin());
            if (item < ports_.size())
                ok = WriteServerPort(source, name, ports_[item].name);
        } else {
            ServerVolume v;
            if (!ReadServerVolume(source, name, v))
                return MMSYSERR_NODRIVER;
            if (source && id - kFirstSourceVolume != ActiveItem(v)) {
                parked_[id] = values[0];
                return MMSYSERR_NOERROR;
            }
            // The loudest channel takes the value, the others keep their share of it: the
            // balance the user set stays.
            const uint32_t target = ToServer(values[0]);
            const uint32_t loudest = *std::max_element(v.channels.begin(), v.channels.end());
            for (uint32_t& c : v.channels)
                c = loudest == 0 ? target
                                 : static_cast<uint32_t>(std::nearbyint(double(c) * target / loudest));
            ok = WriteServerVolume(source, name, v.channels);
        }
        return ok ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
    }

    std::vector<int> ChangeDescriptors() override { return {}; }
    std::vector<uint32_t> TakeChanges() override { return {}; }

    // A volume is kept per channel in the server's own units, so that the restore puts back a
    // balance the one value would lose.
    std::vector<long> Exact(uint32_t id) override
    {
        if (id == kSinkMute || id == kSourceMute || id == kPortSelector)
            return MixerBackend::Exact(id);
        const bool source = id != kSinkVolume;
        ServerVolume v;
        if (!ReadServerVolume(source, source ? targets_.source : targets_.sink, v))
            return {};
        if (source && id - kFirstSourceVolume != ActiveItem(v))
            return {-1 - static_cast<long>(parked_[id])};  // a parked value, not the server's
        return {v.channels.begin(), v.channels.end()};
    }
    MMRESULT WriteExact(uint32_t id, const std::vector<long>& exact) override
    {
        if (id == kSinkMute || id == kSourceMute || id == kPortSelector)
            return MixerBackend::WriteExact(id, exact);
        if (exact.size() == 1 && exact[0] < 0) {
            parked_[id] = static_cast<uint32_t>(-1 - exact[0]);
            return MMSYSERR_NOERROR;
        }
        const bool source = id != kSinkVolume;
        std::vector<uint32_t> channels;
        for (long x : exact)
            channels.push_back(static_cast<uint32_t>(std::max(0L, x)));
        return WriteServerVolume(source, source ? targets_.source : targets_.sink, channels) ? MMSYSERR_NOERROR
                                                                                            : MMSYSERR_NODRIVER;
    }

private:
    bool Known(uint32_t id) const
    {
        if (id == kSinkVolume || id == kSinkMute)
            return !targets_.sink.empty();
        if (id == kSourceMute || id == kPortSelector)
            return !targets_.source.empty();
        return !targets_.source.empty() && id >= kFirstSourceVolume
            && id < kFirstSourceVolume + std::max<size_t>(1, ports_.size());
    }

    // The selector's item of the source's active port (0 without ports).
    uint32_t ActiveItem(const ServerVolume& v) const
    {
        for (size_t i = 0; i < ports_.size(); ++i)
            if (ports_[i].name == v.activePort)
                return static_cast<uint32_t>(i);
        return 0;
    }

    ServerMixerTargets targets_;
    std::vector<ServerPort> ports_;
    std::vector<MixerLineLayout> layout_;
    // The source has one volume, that of its active port: the program turns the other ports'
    // lines down as it does a card's other recording sources, and those values are kept here
    // instead of reaching the server.
    std::map<uint32_t, uint32_t> parked_;
};

}  // namespace

std::vector<MixerLineLayout> BuildServerMixerLayout(bool sink, const std::string& sourceDescription,
                                                    const std::vector<ServerPort>& ports, bool source)
{
    auto volume = [](uint32_t id, const char* name) {
        return MixerControlLayout{id, MIXERCONTROL_CONTROLTYPE_VOLUME, name, name, {}, {}, 0, 65535, 65536};
    };
    auto mute = [](uint32_t id, const char* name) {
        return MixerControlLayout{id, MIXERCONTROL_CONTROLTYPE_MUTE, name, name, {}, {}, 0, 1, 0};
    };
    std::vector<MixerLineLayout> layout;
    if (sink)
        layout.push_back({MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", "Speakers", 2, true,
                          {volume(kSinkVolume, "Master Volume"), mute(kSinkMute, "Master Mute")}, {}});
    if (!source)
        return layout;
    // The ports are the recording sources and the selector's items; a source without ports is
    // one source of its own name. Every item's volume is the source's volume.
    MixerLineLayout recording{MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording", "Recording Control", 2, true, {}, {}};
    MixerControlLayout selector{kPortSelector, MIXERCONTROL_CONTROLTYPE_MUX, "Recording Src", "Recording Source",
                                {}, {}, 0, 1, 0};
    std::vector<std::string> items;
    for (const ServerPort& p : ports)
        items.push_back(p.description.empty() ? p.name : p.description);
    if (items.empty())
        items.push_back(sourceDescription.empty() ? std::string("Input") : sourceDescription);
    for (size_t i = 0; i < items.size(); ++i) {
        const uint32_t type = ports.empty() ? MIXERLINE_COMPONENTTYPE_SRC_LINE : AlsaLikeSourceType(items[i]);
        selector.items.push_back(items[i]);
        selector.itemComponentTypes.push_back(type);
        MixerControlLayout v = volume(kFirstSourceVolume + static_cast<uint32_t>(i), "Capture Volume");
        recording.sources.push_back({type, items[i].substr(0, 15), items[i], 2, true, {v}, {}});
    }
    recording.controls.push_back(selector);
    recording.controls.push_back(mute(kSourceMute, "Capture Mute"));
    layout.push_back(std::move(recording));
    return layout;
}

uint32_t AlsaLikeSourceType(const std::string& item)
{
    std::string lower;
    for (char c : item)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("mic") != std::string::npos)
        return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
    return MIXERLINE_COMPONENTTYPE_SRC_LINE;
}

ServerMixerTargets ParseServerMixer(const std::string& mixerName)
{
    ServerMixerTargets t;
    size_t from = 0;
    while (from <= mixerName.size()) {
        const size_t end = std::min(mixerName.find('\n', from), mixerName.size());
        const std::string part = mixerName.substr(from, end - from);
        if (part.rfind(kServerSinkMixer, 0) == 0)
            t.sink = part.substr(std::string(kServerSinkMixer).size());
        else if (part.rfind(kServerSourceMixer, 0) == 0)
            t.source = part.substr(std::string(kServerSourceMixer).size());
        from = end + 1;
    }
    return t;
}

std::unique_ptr<MixerBackend> MakeServerMixer(const std::string& mixerName, MMRESULT& code)
{
    ServerMixerTargets t = ParseServerMixer(mixerName);
    code = MMSYSERR_NOERROR;
    std::vector<ServerPort> ports;
    // The source's ports and description come from the server; one that no longer answers, or
    // no longer has the device, has no mixer to offer.
    if (!t.source.empty()) {
        ServerVolume v;
        if (!ReadServerVolume(true, t.source, v)) {
            code = MMSYSERR_NODRIVER;
            return nullptr;
        }
        ports = v.ports;
        t.sourceDescription = v.description;
    }
    if (!t.sink.empty()) {
        ServerVolume v;
        if (!ReadServerVolume(false, t.sink, v)) {
            code = MMSYSERR_NODRIVER;
            return nullptr;
        }
    }
    if (t.sink.empty() && t.source.empty()) {
        code = MMSYSERR_BADDEVICEID;
        return nullptr;
    }
    if (t.sourceDescription.empty())
        t.sourceDescription = t.source;
    return std::make_unique<ServerMixerBackend>(std::move(t), std::move(ports));
}
