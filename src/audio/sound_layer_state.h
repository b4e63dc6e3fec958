// The audio device layer's shared state and the helpers its parts share: the capture cycle,
// the survey, the sound-system start and stop, the sound settings and the device records all
// work on the one Layer record. Internal to src/audio/.
#pragma once

#include "audio/sound_system.h"
#include "platform/wave_driver.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace soundlayer {

constexpr uint32_t InputBufferBytes = 262144;
constexpr std::size_t SampleBlockFloats = 65536;
constexpr uint32_t PlaybackBuffer0Bytes = 65536;
constexpr uint32_t HeaderSize = 32;
constexpr int MaxAuxEntries = 10;
constexpr int StatusNoMemory = 3;
constexpr int StatusNotClosed = 9;

struct AuxEntry {
    std::string name;
    AuxCaps caps;
    uint32_t volume = 0;
    bool present = false;
};

struct PlaybackPair {
    std::unique_ptr<WaveHeader> header;
    std::unique_ptr<char[]> buffer;
    uint32_t bytes = 0;
};

struct Layer {
    std::string configFile;
    bool configChosen = false;

    std::array<DeviceFormat, DeviceRecordCount> in{}, out{};
    int inDevice = 0, outDevice = 0;
    uint32_t inputFormats = 0;
    std::vector<uint32_t> surveyedInputFormats;  // per input device
    QStringList featureLog;

    int soundStatus = 0;
    uint32_t savedWaveOutVolume = 0xFFFFFFFFu;
    std::array<AuxEntry, MaxAuxEntries> aux{};
    int32_t sineBufferBytes = 24576;

    std::unique_ptr<WaveHeader> inputHeader;
    std::unique_ptr<char[]> inputBuffer;
    std::array<PlaybackPair, PlaybackPairCount> playback{};
    std::unique_ptr<float[]> sampleBlock;
    bool running = false;

    HWAVEIN hWaveIn = nullptr;
    bool inputOpen = false, inputStarted = false;
    bool completionSeen = false;  // the current block's message has been handed on
    bool discarding = false;      // stale completion messages are being swallowed
    BlockHandler blockHandler;
    BlockTap blockTap;
    bool idleCapture = false;  // the block in flight is the level meters' own
    WaveHeader* doneHeader = nullptr;

    OutputHooks hooks;
    bool loopMode = true;

    std::optional<DeviceNameList> names;
};

Layer& L();
std::string FormatLine(const char* format, uint32_t value);
void ChooseDefaultConfigFile();
void DrainDriverLog();
void LogCodeAndText(const char* prefix, MMRESULT e);
void DiscardStaleCompletions();
void CloseAfterFailure();
void ResetAndCloseInput();
void ComputeDerivedFields(WaveFormat& f);
void SetFormat(DeviceFormat& r, const std::string& name, int32_t rate, int channels, int32_t bits,
               bool swap);
int ReportedBits(const DeviceFormat& r);
DeviceFormat& CurrentIn();
DeviceFormat& CurrentOut();
bool CreateBuffers();
void FreeBuffers();

}  // namespace soundlayer
