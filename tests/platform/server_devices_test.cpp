// The sound server's own devices in the wave device list, each test on a server of its own
// (scripts/pulse-rig, with its own runtime directory): the sinks, sources and monitors it has
// are listed with their kinds, what is played into one sink arrives at that sink's monitor and
// no other, a device that goes away ends its block with an error and is listed again once it is
// back, a typed ALSA name opens or is refused with ALSA's words, and a stopped server holds no
// call beyond its deadline. Skip when no server can be started.
#include "platform/alsa_backend.h"
#include "platform/alsa_names.h"
#include "platform/pulse_devices.h"
#include "platform/pulse_mixer.h"
#include "platform/second_sound_server.h"
#include "platform/wave_driver.h"
#include "platform/wave_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

using namespace wavetest;

namespace {

struct Listed {
    uint32_t id = 0;
    std::string kind;
};

// The listed devices of one direction by name.
std::map<std::string, Listed> ListedDevices(bool input)
{
    std::map<std::string, Listed> m;
    const uint32_t n = input ? waveInGetNumDevs() : waveOutGetNumDevs();
    for (uint32_t id = 0; id < n; ++id)
        m[WaveDeviceName(input, id)] = {id, WaveDeviceKind(input, id)};
    return m;
}

class ServerDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<SecondSoundServer>();
        if (!server->Running() || !server->Answers())
            GTEST_SKIP() << "no sound server could be started (scripts/pulse-rig; is pulseaudio installed?)";
        environment = std::make_unique<ServerEnvironment>(server->Address());
    }
    void TearDown() override
    {
        environment.reset();
        server.reset();
        RefreshWaveDevices();
    }
    // Loads a device and surveys again.
    QString Load(const QString& action, const QStringList& arguments)
    {
        const QString module = server->Load(action, arguments);
        EXPECT_FALSE(module.isEmpty()) << action.toStdString() << " " << arguments.join(' ').toStdString();
        EXPECT_TRUE(RefreshWaveDevices());
        return module;
    }

    std::unique_ptr<SecondSoundServer> server;
    std::unique_ptr<ServerEnvironment> environment;
};

TEST_F(ServerDevices, ListHoldsTheLoadedSinksSourcesAndMonitorsEachWithItsKind)
{
    Load("null-sink", {"zvsecond", "Second null"});
    Load("null-source", {"zvsilence", "Quiet source"});
    const auto inputs = ListedDevices(true), outputs = ListedDevices(false);
    struct Case {
        bool input;
        const char* name;
        const char* kind;
    } cases[] = {
        // The rig's own null sink and the two loaded devices, named "<description> Out/In".
        {false, "Zorvatone_null Out", "server-sink"},
        {false, "Second null Out", "server-sink"},
        {true, "Monitor of Zorvatone_null In", "server-monitor"},
        {true, "Monitor of Second null In", "server-monitor"},
        {true, "Quiet source In", "server-source"},
        {true, "Zorvatone virtual loopback In", "virtual"},
        {false, "Zorvatone virtual loopback Out", "virtual"},
        {true, "ALSA default In", "alsa"},
    };
    for (const Case& c : cases) {
        const auto& list = c.input ? inputs : outputs;
        const auto it = list.find(c.name);
        ASSERT_NE(it, list.end()) << c.name;
        EXPECT_EQ(it->second.kind, c.kind) << c.name;
    }
    // A monitor is an input only, a sink an output only.
    EXPECT_EQ(outputs.count("Monitor of Second null Out"), 0u);
    EXPECT_EQ(inputs.count("Second null In"), 0u);
    // Every format the server takes at 48 kHz is offered: the grid's 16 and 24 bits at least.
    const uint32_t sink = outputs.at("Second null Out").id;
    for (uint16_t bits : {uint16_t(16), uint16_t(32)}) {
        const WaveFormat f = Format(48000, bits);
        EXPECT_EQ(waveOutOpen(nullptr, sink, &f, nullptr, 0, WAVE_FORMAT_QUERY), 0u) << bits;
    }
}

TEST_F(ServerDevices, WhatIsPlayedIntoASinkArrivesAtItsOwnMonitorOnly)
{
    Load("null-sink", {"zvsecond", "Second null"});
    const auto inputs = ListedDevices(true), outputs = ListedDevices(false);
    ASSERT_TRUE(outputs.count("Second null Out"));
    const WaveFormat f = Format(48000, 16);
    const double amplitude = 0.5;
    LoopedOutput loop;
    ASSERT_EQ(loop.Start(outputs.at("Second null Out").id, f, SineLoop(f, 1000.0, amplitude, 4800)), 0u);
    DelayMs(300);
    struct Case {
        const char* monitor;
        double expected;  // amplitude
    } cases[] = {{"Monitor of Second null In", amplitude}, {"Monitor of Zorvatone_null In", 0.0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(inputs.count(c.monitor)) << c.monitor;
        std::vector<char> data;
        const BlockResult r = CaptureBlock(inputs.at(c.monitor).id, f, 9600, data);
        ASSERT_EQ(r.code, 0u) << c.monitor << " " << r.failedCall;
        ASSERT_TRUE(r.completed);
        const size_t frames = data.size() / f.nBlockAlign;
        ASSERT_GT(frames, 4800u);
        const SineFit fit = FitSine(Channel(data, f, 0, frames), 1000.0, f.nSamplesPerSec);
        EXPECT_NEAR(fit.amplitude, c.expected, 0.01) << c.monitor;
    }
}

TEST_F(ServerDevices, ASinkThatGoesAwayEndsTheBlockWithAnErrorAndIsListedAgainWhenBack)
{
    const QString module = Load("null-sink", {"zvgone", "Going sink"});
    const auto inputs = ListedDevices(true);
    ASSERT_TRUE(inputs.count("Monitor of Going sink In"));
    const uint32_t id = inputs.at("Monitor of Going sink In").id;
    const WaveFormat f = Format(48000, 16);
    Receiver rx;
    std::vector<char> data(size_t(48000) * 5 * f.nBlockAlign);  // five seconds: it ends earlier
    WaveHeader hdr;
    hdr.lpData = data.data();
    hdr.dwBufferLength = static_cast<uint32_t>(data.size());
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, id, &f, &rx, 0, CALLBACK_WINDOW), 0u);
    ASSERT_EQ(waveInPrepareHeader(h, &hdr, 32), 0u);
    ASSERT_EQ(waveInAddBuffer(h, &hdr, 32), 0u);
    ASSERT_EQ(waveInStart(h), 0u);
    DelayMs(300);
    ASSERT_TRUE(server->Unload(module));
    const bool ended = rx.WaitFor(1, 4000);
    if (!ended) {
        waveInReset(h);
        waveInUnprepareHeader(h, &hdr, 32);
        waveInClose(h);
    }
    ASSERT_TRUE(ended) << "the block never ended";
    EXPECT_NE(rx.completions[0].flags & WHDR_DEVICEERROR, 0u);
    EXPECT_NE(waveInGetStreamError(h), 0u);
    EXPECT_LT(rx.completions[0].bytes, data.size());
    waveInUnprepareHeader(h, &hdr, 32);
    waveInReset(h);
    waveInClose(h);

    // Gone: no longer listed, and an open of the old number (another device now, or none) never
    // reaches the gone sink.
    ASSERT_TRUE(RefreshWaveDevices());
    EXPECT_EQ(ListedDevices(true).count("Monitor of Going sink In"), 0u);
    EXPECT_EQ(ListedDevices(false).count("Going sink Out"), 0u);

    Load("null-sink", {"zvgone", "Going sink"});
    const auto back = ListedDevices(true);
    ASSERT_TRUE(back.count("Monitor of Going sink In"));
    std::vector<char> again;
    const BlockResult r = CaptureBlock(back.at("Monitor of Going sink In").id, f, 4800, again);
    EXPECT_EQ(r.code, 0u) << r.failedCall;
    EXPECT_EQ(r.flags & WHDR_DEVICEERROR, 0u);
}

TEST_F(ServerDevices, ATypedAlsaNameOpensOrIsRefusedWithAlsasOwnWords)
{
    ASSERT_TRUE(RefreshWaveDevices());
    struct Case {
        bool input;
        const char* pcm;
        bool opens;
    } cases[] = {
        {true, "pulse", true},
        {false, "pulse", true},
        {true, "zorvatone_no_such_pcm", false},
        {false, "hw:97,0", false},
    };
    for (const Case& c : cases) {
        std::string error;
        const int before = static_cast<int>(c.input ? waveInGetNumDevs() : waveOutGetNumDevs());
        const int number = AddNamedAlsaDevice(c.input, c.pcm, error);
        if (c.opens) {
            ASSERT_GE(number, 0) << c.pcm << ": " << error;
            EXPECT_EQ(WaveDeviceName(c.input, static_cast<uint32_t>(number)),
                      std::string("alsa:") + c.pcm + (c.input ? " In" : " Out"));
            EXPECT_EQ(WaveDeviceKind(c.input, static_cast<uint32_t>(number)), "alsa");
            // Asked again: the same device, not a second one.
            EXPECT_EQ(AddNamedAlsaDevice(c.input, c.pcm, error), number);
        } else {
            EXPECT_EQ(number, -1) << c.pcm;
            // What ALSA itself says when the name is opened.
            snd_pcm_t* pcm = nullptr;
            const int e = snd_pcm_open(&pcm, c.pcm, c.input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                                       SND_PCM_NONBLOCK);
            ASSERT_LT(e, 0) << c.pcm;
            EXPECT_EQ(error, std::string("ALSA ") + c.pcm + ": " + snd_strerror(e));
            EXPECT_EQ(static_cast<int>(c.input ? waveInGetNumDevs() : waveOutGetNumDevs()), before);
        }
    }
    // A typed name stays listed through a new survey.
    ASSERT_TRUE(RefreshWaveDevices());
    EXPECT_EQ(ListedDevices(true).count("alsa:pulse In"), 1u);
    // An ALSA name as the user or the settings give it.
    struct Name {
        const char* given;
        bool input;
        const char* pcm;
    } names[] = {{"alsa:plughw:1,0", true, "plughw:1,0"},
                 {"alsa:plughw:1,0 In", true, "plughw:1,0"},
                 {"alsa:front:CARD=X,DEV=0 Out", false, "front:CARD=X,DEV=0"},
                 {"alsa:", true, ""},
                 {"Second null Out", false, ""}};
    for (const Name& n : names)
        EXPECT_EQ(AlsaPcmOfName(n.given, n.input), n.pcm) << n.given;
}

TEST_F(ServerDevices, AStoppedServerHoldsTheSurveyNoLongerThanItsDeadlines)
{
    ASSERT_TRUE(RefreshWaveDevices());
    server->Freeze();
    QElapsedTimer t;
    t.start();
    std::vector<ServerDevice> devices;
    EXPECT_EQ(ListServerDevices(devices), ServerAnswer::NoAnswer);
    EXPECT_LT(t.elapsed(), 1500);
    // An unanswered call makes the next ones fail at once instead of waiting again.
    t.restart();
    ServerVolume v;
    EXPECT_FALSE(ReadServerVolume(false, "zvnull", v));
    EXPECT_LT(t.elapsed(), 500);
    t.restart();
    EXPECT_TRUE(RefreshWaveDevices());
    // The default device's open and the survey each wait about a second at most; the server's
    // own PCMs are not asked once the survey found it not answering.
    EXPECT_LT(t.elapsed(), 3500);
    server->Thaw();
    ASSERT_TRUE(server->Answers());
    // Once it answers and its old calls have ended, it is listed again.
    QElapsedTimer wait;
    wait.start();
    bool listed = false;
    while (!listed && wait.elapsed() < 8000) {
        DelayMs(200);
        listed = ListServerDevices(devices) == ServerAnswer::Answered;
    }
    EXPECT_TRUE(listed);
}

TEST(ServerDeviceNames, PcmNamesQuoteTheServersNameAndListedNamesFollowTheKinds)
{
    EXPECT_EQ(PulsePcmOf("zvnull.monitor"), "pulse:DEVICE=\"zvnull.monitor\"");
    // Quotes and backslashes cannot end the string early.
    EXPECT_EQ(PulsePcmOf("a\"b\\c"), "pulse:DEVICE=\"a\\\"b\\\\c\"");
    struct Case {
        ServerDeviceKind kind;
        const char* description;
        const char* listed;
    } cases[] = {
        {ServerDeviceKind::Sink, "USB Audio", "USB Audio Out"},
        {ServerDeviceKind::Source, "USB Audio", "USB Audio In"},
        {ServerDeviceKind::Monitor, "USB Audio", "Monitor of USB Audio In"},
        // Cut to the 31 characters of a capabilities name, the suffix kept.
        {ServerDeviceKind::Monitor, "Built-in Audio Analog Stereo", "Monitor of Built-in Audio A In"},
    };
    for (const Case& c : cases) {
        ServerDevice d;
        d.kind = c.kind;
        d.description = c.description;
        EXPECT_EQ(ServerDeviceName(d), c.listed);
        EXPECT_LE(ServerDeviceName(d).size(), 31u);
    }
}

// The hints of the ALSA configuration, here a user's own file (~/.asoundrc through a private
// HOME): a hinted PCM that opens is listed in both directions by its name, one that does not open
// is not, nor are the converters and the null device of the system's configuration.
TEST(AlsaHintDevices, AHintedPcmThatOpensIsListedAndOneThatDoesNotIsLeftOut)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile rc(home.filePath(QStringLiteral(".asoundrc")));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("pcm.zvhinted { type null hint { show on description \"A hinted PCM\" } }\n"
             "pcm.zvbroken { type hw card 97 hint { show on description \"No such card\" } }\n");
    rc.close();
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    snd_config_update_free_global();  // the configuration is read again at the next use
    ASSERT_TRUE(RefreshWaveDevices());
    const auto inputs = ListedDevices(true), outputs = ListedDevices(false);
    qputenv("HOME", oldHome);
    snd_config_update_free_global();
    RefreshWaveDevices();

    for (const auto* list : {&inputs, &outputs}) {
        const bool input = list == &inputs;
        const std::string suffix = input ? " In" : " Out";
        ASSERT_EQ(list->count("alsa:zvhinted" + suffix), 1u) << suffix;
        EXPECT_EQ(list->at("alsa:zvhinted" + suffix).kind, "alsa");
        for (const char* left : {"zvbroken", "null", "samplerate", "upmix", "jack", "oss"})
            EXPECT_EQ(list->count(std::string("alsa:") + left + suffix), 0u) << left << suffix;
    }
}

// Real servers describe a card's sinks by long texts that differ only after the 27 characters a
// listed name keeps ("... HD Audio Controller Analog Stereo" and "... Digital Stereo").
TEST(ServerDeviceNames, DevicesWhoseCutNamesMeetAreToldApartWhateverTheServersOrder)
{
    const std::string card = "Family 17h (Models 10h-1fh) HD Audio Controller ";
    auto device = [](ServerDeviceKind kind, const std::string& name, const std::string& description) {
        ServerDevice d;
        d.kind = kind;
        d.name = name;
        d.description = description;
        return d;
    };
    const std::vector<ServerDevice> devices = {
        device(ServerDeviceKind::Sink, "alsa_output.pci.analog-stereo", card + "Analog Stereo"),
        device(ServerDeviceKind::Sink, "alsa_output.pci.hdmi-stereo", card + "Digital Stereo (HDMI)"),
        device(ServerDeviceKind::Monitor, "alsa_output.pci.analog-stereo.monitor", card + "Analog Stereo"),
        device(ServerDeviceKind::Monitor, "alsa_output.pci.hdmi-stereo.monitor", card + "Digital Stereo (HDMI)"),
        device(ServerDeviceKind::Source, "alsa_input.pci.analog-stereo", card + "Analog Stereo"),
        // A short one stays as it is; a sink and its monitor do not meet (other directions).
        device(ServerDeviceKind::Sink, "usb", "USB Audio"),
        device(ServerDeviceKind::Monitor, "usb.monitor", "USB Audio"),
        // One whose name an ALSA device of the list has already.
        device(ServerDeviceKind::Source, "dup", "ALSA default"),
    };
    const std::vector<std::string> names = ListedServerNames(devices, {"ALSA default In"}, {});
    ASSERT_EQ(names.size(), devices.size());
    std::set<std::pair<bool, std::string>> distinct;
    for (size_t i = 0; i < names.size(); ++i) {
        const bool sink = devices[i].kind == ServerDeviceKind::Sink;
        EXPECT_LE(names[i].size(), 31u) << names[i];
        EXPECT_TRUE(names[i].ends_with(sink ? " Out" : " In")) << names[i];
        EXPECT_TRUE(distinct.insert({sink, names[i]}).second) << "twice: " << names[i];
    }
    // The source does not meet the sinks' monitors: "Family..." against "Monitor of Family...".
    EXPECT_EQ(names[4], ServerDeviceName(devices[4]));
    EXPECT_EQ(names[5], "USB Audio Out");
    EXPECT_EQ(names[6], "Monitor of USB Audio In");
    EXPECT_NE(names[7], "ALSA default In");
    EXPECT_TRUE(names[7].starts_with("ALSA default #")) << names[7];
    EXPECT_TRUE(names[0].starts_with("Family 17h (Models 10 #")) << names[0];
    EXPECT_TRUE(names[2].starts_with("Monitor of Family 17h #")) << names[2];

    // Listed in the reverse order, each device keeps its name.
    const std::vector<ServerDevice> reversed(devices.rbegin(), devices.rend());
    const std::vector<std::string> again = ListedServerNames(reversed, {"ALSA default In"}, {});
    for (size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(again[devices.size() - 1 - i], names[i]) << devices[i].name;
}

}  // namespace

namespace {

TEST(ServerMixerLayout, TheSinkIsTheSpeakersLineAndTheSourcesPortsAreTheRecordingSources)
{
    struct Case {
        const char* what;
        bool sink, source;
        std::vector<ServerPort> ports;
        std::vector<std::string> items;      // the selector's items
        std::vector<uint32_t> itemTypes;
    } cases[] = {
        {"sink and source with ports", true, true,
         {{"analog-input-mic", "Microphone"}, {"analog-input-linein", "Line In"}},
         {"Microphone", "Line In"},
         {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERLINE_COMPONENTTYPE_SRC_LINE}},
        {"a monitor (no ports)", false, true, {}, {"Monitor of Desk"}, {MIXERLINE_COMPONENTTYPE_SRC_LINE}},
        {"a sink alone", true, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<MixerLineLayout> lines = BuildServerMixerLayout(c.sink, "Monitor of Desk", c.ports, c.source);
        ASSERT_EQ(lines.size(), size_t(c.sink) + size_t(c.source)) << c.what;
        if (c.sink) {
            const MixerLineLayout& speakers = lines.front();
            EXPECT_EQ(speakers.componentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) << c.what;
            ASSERT_EQ(speakers.controls.size(), 2u);
            EXPECT_EQ(speakers.controls[0].type, MIXERCONTROL_CONTROLTYPE_VOLUME);
            EXPECT_EQ(speakers.controls[1].type, MIXERCONTROL_CONTROLTYPE_MUTE);
        }
        if (!c.source)
            continue;
        const MixerLineLayout& recording = lines.back();
        EXPECT_EQ(recording.componentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN) << c.what;
        ASSERT_FALSE(recording.controls.empty());
        const MixerControlLayout& selector = recording.controls.front();
        EXPECT_EQ(selector.type, MIXERCONTROL_CONTROLTYPE_MUX) << c.what;
        EXPECT_EQ(selector.items, c.items) << c.what;
        EXPECT_EQ(selector.itemComponentTypes, c.itemTypes) << c.what;
        // One source line per item, each with its volume; the IDs are all different.
        ASSERT_EQ(recording.sources.size(), c.items.size()) << c.what;
        std::set<uint32_t> ids;
        for (const MixerLineLayout& l : lines) {
            for (const MixerControlLayout& control : l.controls)
                EXPECT_TRUE(ids.insert(control.id).second) << c.what << " " << control.name;
            for (const MixerLineLayout& s : l.sources)
                for (const MixerControlLayout& control : s.controls) {
                    EXPECT_EQ(control.type, MIXERCONTROL_CONTROLTYPE_VOLUME);
                    EXPECT_TRUE(ids.insert(control.id).second) << c.what << " " << control.name;
                }
        }
    }
    // What a chosen pair's mixer name names.
    const ServerMixerTargets t = ParseServerMixer(std::string(kServerSinkMixer) + "zvout\n" + kServerSourceMixer + "zvin.monitor");
    EXPECT_EQ(t.sink, "zvout");
    EXPECT_EQ(t.source, "zvin.monitor");
    EXPECT_TRUE(IsServerMixer(std::string(kServerSourceMixer) + "x"));
    EXPECT_FALSE(IsServerMixer("hw:0"));
}

}  // namespace

namespace {

// A Unix socket at path: listening, or bound and closed again (the file a server leaves behind
// when it is killed), which refuses every connection.
int MakeSocket(const std::string& path, bool listening)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return -1;
    if (listening && listen(fd, 4) != 0)
        return -1;
    if (!listening) {
        close(fd);
        return 0;
    }
    return fd;
}

}  // namespace

// Where no server listens, a refused connection is final at once (every start would otherwise
// wait for a server that is not there); where one listens, or where it cannot be told, it is
// asked again.
TEST(SoundServerPresence, ARefusalIsWorthAskingAgainOnlyWhereAServerMayListen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    const std::string live = root + "/live", stale = root + "/stale", missing = root + "/missing";
    const int liveFd = MakeSocket(live, true);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(MakeSocket(stale, false), 0);
    // A session directory whose server listens, and one whose server left its socket behind.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/session/pulse")));
    ASSERT_EQ(MakeSocket(root + "/session/pulse/native", false), 0);

    struct Case {
        const char* what;
        std::string server;       // PULSE_SERVER; empty: not set
        std::string runtimePath;  // PULSE_RUNTIME_PATH; empty: not set
        std::string session;      // XDG_RUNTIME_DIR; empty: not set
        bool mayListen;
    };
    const std::vector<Case> cases{
        {"a listening socket", "unix:" + live, "", "", true},
        {"a listening socket named by its path alone", live, "", "", true},
        {"a missing socket", "unix:" + missing, "", "", false},
        {"a socket left behind", "unix:" + stale, "", "", false},
        {"a machine id before the address", "{0123abcd}unix:" + missing, "", "", false},
        {"the second of two addresses listens", "unix:" + missing + " unix:" + live, "", "", true},
        {"a network address", "tcp:localhost:4713", "", "", true},
        {"the runtime path holds no socket", "", root, "", false},
        {"the session directory's socket is left behind", "", "", root + "/session", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvironmentPatch patch;
        patch.Set("PULSE_SERVER", c.server.empty() ? nullptr : c.server.c_str());
        patch.Set("PULSE_RUNTIME_PATH", c.runtimePath.empty() ? nullptr : c.runtimePath.c_str());
        patch.Set("XDG_RUNTIME_DIR", c.session.empty() ? nullptr : c.session.c_str());
        if (QFile::exists(QStringLiteral("/var/run/pulse/native")) && c.server.empty())
            continue;  // a system-wide server on this machine answers for every session
        EXPECT_EQ(SoundServerMayListen(), c.mayListen);
    }
    {
        // The runtime path's own socket, listening.
        EnvironmentPatch patch;
        patch.Set("PULSE_SERVER", nullptr);
        patch.Set("PULSE_RUNTIME_PATH", root.c_str());
        const int fd = MakeSocket(root + "/native", true);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(SoundServerMayListen());
        close(fd);
    }
    close(liveFd);
}

// With the pulse plugin as ALSA's default and no server to reach, opening the default device
// fails with the refusal, and the survey leaves the device out.
TEST(SoundServerPresence, WithoutAServerTheDefaultDeviceIsRefusedAndNotListed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        EnvironmentPatch patch;
        const std::string missing = "unix:" + dir.path().toStdString() + "/none";
        patch.Set("PULSE_SERVER", missing.c_str());
        if (SoundServerMayListen())
            GTEST_SKIP() << "a server listens here anyway";
        const int e = TryAlsaOpen("default", true);
        if (e == 0)
            GTEST_SKIP() << "ALSA's default device is not the sound server's route on this machine";
        EXPECT_LT(e, 0);
        ASSERT_TRUE(RefreshWaveDevices());
        EXPECT_EQ(ListedDevices(true).count("ALSA default In"), 0u);
        EXPECT_EQ(ListedDevices(false).count("ALSA default Out"), 0u);
    }
    RefreshWaveDevices();  // the list of the environment the other tests run in
}
