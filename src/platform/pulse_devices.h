// The sound server's own devices: its sinks, sources and sinks' monitors found through libpulse's
// introspection (PulseAudio and PipeWire's pulse server both answer it), listed as wave devices
// that play and record through ALSA's pulse plugin with that sink or source as its device, and
// the server's volume, mute and ports of one sink or source for the mixer.
// Every call to the server runs on a thread of its own; the caller waits about a second at most.
#pragma once

#include "platform/wave_backend.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

enum class ServerDeviceKind { Sink, Source, Monitor };

struct ServerPort {
    std::string name;
    std::string description;
};

// One sink or source as the server describes it.
struct ServerDevice {
    ServerDeviceKind kind = ServerDeviceKind::Sink;
    std::string name;         // the server's name ("zvnull", "zvnull.monitor")
    std::string description;  // the server's description; a monitor's: its sink's
    uint32_t channels = 2;
    uint32_t rate = 48000;
    std::vector<ServerPort> ports;  // sources only
    std::string activePort;
};

// The sinks, then the sources (monitors among them) of the server that libpulse reaches
// (PULSE_SERVER or the session's server; never one started for the call).
enum class ServerAnswer {
    Answered,
    NoServer,  // none to reach (refused at once)
    NoAnswer,  // one is there and did not answer within the deadline (stopped, frozen)
};
ServerAnswer ListServerDevices(std::vector<ServerDevice>& devices, int deadlineMs = 1000);

// Whether a sound server may be listening where libpulse looks for it (PULSE_SERVER's local
// sockets, else the session's runtime directory and the system-wide socket): true when one of
// those sockets takes a connection or only turns it away for a moment (its queue is full), and
// when the server is named in a way this cannot check (a network address); false when no
// server listens on any of them (the socket missing, or left behind by a server that ended).
// A refused connection is worth asking again only while this is true.
bool SoundServerMayListen();

// True when the server answers and has a sink (source false) or source of that name now.
// Answers true when the server does not answer in time: only a present server's word counts.
bool ServerDeviceGone(bool source, const std::string& name);

// The ALSA PCM that reaches the sink or source through the pulse plugin:
// pulse:DEVICE="name", the name quoted so that no character of it can change the definition.
std::string PulsePcmOf(const std::string& serverName);

// The listed name of a server device: "<description> Out", "<description> In", "Monitor of
// <description> In".
std::string ServerDeviceName(const ServerDevice& device);

// The names the devices are listed by, in their order: ServerDeviceName's, except where two
// devices of one direction, or one of them and a device in taken (listed already), would share
// a name once cut to 31 characters: those carry " #" and four hex digits made from the server's
// name of the device, so each is told apart and keeps its name whatever order the server lists
// them in.
std::vector<std::string> ListedServerNames(const std::vector<ServerDevice>& devices,
                                           const std::set<std::string>& takenIn,
                                           const std::set<std::string>& takenOut);

// Appends the server's devices (up to maxEach per direction, counting what is listed already).
void AppendServerDevices(std::vector<std::unique_ptr<WaveInDevice>>& in,
                         std::vector<std::unique_ptr<WaveOutDevice>>& out, size_t maxEach,
                         const std::vector<ServerDevice>& devices);

// ---- Volume, mute and port of one sink or source ------------------------------------------------
// Volumes per channel in the server's units (0x10000 = 100 %).
struct ServerVolume {
    std::vector<uint32_t> channels;
    bool mute = false;
    std::string description;
    std::vector<ServerPort> ports;
    std::string activePort;
};
bool ReadServerVolume(bool source, const std::string& name, ServerVolume& volume);
bool WriteServerVolume(bool source, const std::string& name, const std::vector<uint32_t>& channels);
bool WriteServerMute(bool source, const std::string& name, bool mute);
bool WriteServerPort(bool source, const std::string& name, const std::string& port);

// The mixer name of a server device ("pulse-sink:NAME", "pulse-source:NAME"); a chosen pair
// joins both with a newline: the output's sink and the input's source.
inline constexpr const char* kServerSinkMixer = "pulse-sink:";
inline constexpr const char* kServerSourceMixer = "pulse-source:";
bool IsServerMixer(const std::string& mixerName);
