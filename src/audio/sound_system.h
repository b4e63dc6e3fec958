// The audio device layer: capture of one block at a time with its conversion, the device
// records with their getters and setters, the device survey and feature log, the sound-system
// start and stop and the per-device sound settings (section SDSOUND of the configuration file).
// Everything here runs on the interface thread.
#pragma once

#include "audio/device_format.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <utility>

class QObject;

// ---- Capture ---------------------------------------------------------------------------------
using BlockHandler = std::function<void()>;

// Records frames frames from the current input device; handler is called once the block is
// complete (it is registered in every case). 0 when recording runs or was already running,
// else the driver's code.
int StartCapture(int32_t frames, int32_t userValue, BlockHandler handler);

// Starts the current input device's stream in the current input format ahead of the first
// block (see waveInStartAhead): its start-up then passes while a tone settles.
void StartInputAhead();

// The converted block (sampleCount floats, pairs in the program's order), or nullptr. Closes the
// input device. Valid until the next fetch.
const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue);

// Sees every block FetchBlock hands over (the same floats, count and overloads), whoever asked
// for it; an empty tap sees nothing. The level meters watch the input through it.
using BlockTap = std::function<void(const float* samples, int32_t sampleCount, int32_t overloads)>;
void SetBlockTap(BlockTap tap);

// A block of the level meters' own, asked for only while no measurement captures: any
// StartCapture that follows while it records drops it unseen and records its own block.
int StartIdleCapture(int32_t frames, BlockHandler handler);
// A block is being recorded (open or started), a measurement's or an idle one.
bool CaptureInFlight();

// The driver's text for a code, at most 255 characters (codes above 1000 are output codes).
std::string SoundErrorText(int code);

// The layer's last error code: 0, a driver code, 3 (no memory at start), 9 (input not closed).
int SoundStatus();

// The window that receives the driver's completion messages; created on first use.
QObject* CaptureWindow();
// Called by the hidden window for MM_WIM_DATA (wParam: the handle, lParam: the header).
void WimData(uintptr_t wParam, intptr_t lParam);

// ---- Devices and formats ---------------------------------------------------------------------
struct DeviceCounts {
    int inputs = 0;
    int outputs = 0;
};
DeviceCounts SurveyDevices();
// The survey without the feature log's per-device lines, for a run that never shows the feature
// list (the command line): the same counts and the same inputFormats, asked of the inputs from
// the last one back until one answers (the last one that answers wins either way), so the
// devices of a sound server are not each opened and asked for every format first.
DeviceCounts SurveyDeviceCounts();
// dwFormats of the last input device that answered the survey; 0: no input device is usable.
uint32_t InputFormats();

const QStringList& FeatureLogList();
void AppendFeatureLog(const std::string& line);

int StartSoundSystem();
void StopSoundSystem();
// Surveys the devices again (a card plugged in, a sink loaded or unloaded, the sound server
// restarted) and writes the survey into the feature log anew; device numbers may move, names
// keep their devices. Between StopSoundSystem and StartSoundSystem ("Reset Soundsystem"); false
// (nothing changed) while the sound system runs or a device is open.
bool ResurveyDevices();
void LoadSoundSettings();
// Reads the stored settings of one device into its record (kind 'I' or 'O').
void LoadDeviceSettings(char kind, int number);
void SaveSoundSettings();
// Read-only: SaveSoundSettings (and so StopSoundSystem) leaves the configuration file as it is.
// The command-line measurements read the settings of the interface but never write them.
void SetSoundSettingsReadOnly(bool readOnly);
bool SoundSystemRunning();

// The configuration file (default: "zvt14a.cfg" in the program directory). Its section
// VIRTUALCARD also configures the virtual sound card.
void SetSoundConfigFile(const std::string& path);
const std::string& SoundConfigFile();

std::string DeviceName(char kind, int number);
// Replaces the driver's device names (and counts) as the layer sees them; for tests of the
// settings keyed by names. An empty optional returns to the driver's list.
struct DeviceNameList {
    std::vector<std::string> inputs, outputs;
};
void OverrideDeviceNames(std::optional<DeviceNameList> names);
// What the device is: "virtual", "card", "server-sink", "server-source", "server-monitor" or
// "alsa" (an ALSA PCM by name); "" beyond the devices.
std::string DeviceKind(char kind, int number);
// The number of the device of that name. When none is listed and name is an ALSA name
// ("alsa:NAME", or "alsa:NAME In" / "alsa:NAME Out" as stored), the PCM NAME is added to the
// devices when it opens, with its stored settings. -1 otherwise, error then holding the device's
// own text (ALSA's) or "" when name is no ALSA name.
int ReachDevice(char kind, const std::string& name, std::string& error);
// The sound server's own name of a server device ("alsa_output.usb-...", "zvnull.monitor"), as
// pulse:NAME reaches it; "" for any other device and beyond the devices.
std::string DeviceServerName(char kind, int number);
void SelectInputDevice(int number);
void SelectOutputDevice(int number);
int InputDevice();
int OutputDevice();

void GetRates(int32_t& in, int32_t& out);
void SetRates(int32_t in, int32_t out);
void GetBits(int32_t& in, int32_t& out);
void SetBits(int32_t in, int32_t out);
void GetSwap(bool& in, bool& out);
void SetSwap(bool in, bool out);
void GetUserRates(int32_t& in, int32_t& out);
void SetUserRates(int32_t in, int32_t out);
void SetInFormat(int number, const std::string& name, int32_t rate, int channels, int32_t bits,
                 bool swap);
void SetOutFormat(int number, const std::string& name, int32_t rate, int channels, int32_t bits,
                  bool swap);
bool FormatSupported(int32_t rate, int32_t bits, bool input);
// FormatSupported for each (rate, bits) pair, asked of the device in one go.
std::vector<bool> FormatsSupported(const std::vector<std::pair<int32_t, int32_t>>& rateAndBits, bool input);

// Records by device number 0..2 (a copy; an empty record for other numbers).
DeviceFormat InputRecord(int number);
DeviceFormat OutputRecord(int number);

float GetDcLeft();
void SetDcLeft(float x);
float GetDcRight();
void SetDcRight(float x);
bool GetDcAuto();
void SetDcAuto(bool on);

// Size of playback buffers 1 and 2 (SINWAVERAM2).
int32_t SineBufferBytes();

// ---- Playback resources (owned here from start to stop; used by the output loop) --------------
inline constexpr int PlaybackPairCount = 3;
WaveHeader* PlaybackHeader(int index);
char* PlaybackBuffer(int index);
uint32_t PlaybackBufferBytes(int index);

// ---- What the output side supplies -----------------------------------------------------------
// The playback loop option and the output state live with the output loop; until it registers,
// the layer keeps the loop option itself and nothing plays.
struct OutputHooks {
    std::function<bool()> isOutputPlaying;
    std::function<void()> stopOutput;
    std::function<bool()> getLoopMode;
    std::function<void(bool)> setLoopMode;
};
void SetOutputHooks(OutputHooks hooks);
bool IsOutputPlaying();
bool LoopMode();
void SetLoopMode(bool on);
