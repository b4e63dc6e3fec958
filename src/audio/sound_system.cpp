// The sound-system start and stop (buffers, volumes, settings) and the configuration file it uses;
// the playback resources it owns from start to stop.
#include "audio/sound_layer_state.h"

#include "audio/sample_conversion.h"
#include "audio/sound_keys.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/profile_values.h"
#include "platform/program_dir.h"

#include <QCoreApplication>

#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

using namespace soundlayer;


int StartSoundSystem()
{
    ChooseDefaultConfigFile();
    Layer& l = L();
    if (l.running)  // a second start replaces the resources of the first
        FreeBuffers();
    l.soundStatus = 0;

    uint32_t volume = 0xFFFFFFFFu;
    if (waveOutGetVolume(static_cast<uint32_t>(l.outDevice), &volume) == MMSYSERR_NOERROR)
        l.savedWaveOutVolume = volume;
    const uint32_t nAux = std::min<uint32_t>(auxGetNumDevs(), MaxAuxEntries);
    for (AuxEntry& a : l.aux)
        a = AuxEntry{};
    for (uint32_t i = 0; i < nAux; ++i) {
        AuxEntry& a = l.aux[i];
        if (auxGetDevCaps(i, &a.caps, sizeof a.caps) == MMSYSERR_NOERROR) {
            a.present = true;
            a.name = CutText(a.caps.szPname, MaxDeviceNameLength);
            auxGetVolume(i, &a.volume);
        }
    }

    // An input the last stop could not close is tried once more, so that a reset can recover.
    if (l.hWaveIn) {
        ResetAndCloseInput();
        DiscardStaleCompletions();
    }

    if (!CreateBuffers()) {
        FreeBuffers();
        l.soundStatus = StatusNoMemory;
        return StatusNoMemory;
    }
    l.running = true;
    LoadSoundSettings();
    return l.soundStatus;
}

void StopSoundSystem()
{
    Layer& l = L();
    SaveSoundSettings();
    if (l.hooks.stopOutput)
        l.hooks.stopOutput();
    waveOutSetVolume(static_cast<uint32_t>(l.outDevice), l.savedWaveOutVolume);
    for (uint32_t i = 0; i < MaxAuxEntries; ++i)
        if (l.aux[i].present)
            auxSetVolume(i, l.aux[i].volume);
    ResetAndCloseInput();
    CloseIdleCaptureStreams();  // a restart opens the input device anew
    // A completion message still queued is consumed now, while the buffers still exist.
    const auto in = static_cast<std::size_t>(l.inDevice);
    if (in < l.surveyedInputFormats.size() && l.surveyedInputFormats[in] != 0)
        DiscardStaleCompletions();
    DrainDriverLog();
    FreeBuffers();
}

bool SoundSystemRunning()
{
    return L().running;
}

void SetSoundConfigFile(const std::string& path)
{
    Layer& l = L();
    l.configChosen = true;
    l.configFile = path;
    SetVirtualCardConfigFile(path);
}

const std::string& SoundConfigFile()
{
    ChooseDefaultConfigFile();
    return L().configFile;
}

// ---- Playback resources and output hooks -----------------------------------------------------

WaveHeader* PlaybackHeader(int index)
{
    if (index < 0 || index >= PlaybackPairCount)
        return nullptr;
    return L().playback[static_cast<std::size_t>(index)].header.get();
}

char* PlaybackBuffer(int index)
{
    if (index < 0 || index >= PlaybackPairCount)
        return nullptr;
    return L().playback[static_cast<std::size_t>(index)].buffer.get();
}

uint32_t PlaybackBufferBytes(int index)
{
    if (index < 0 || index >= PlaybackPairCount)
        return 0;
    return L().playback[static_cast<std::size_t>(index)].bytes;
}

void SetOutputHooks(OutputHooks hooks)
{
    L().hooks = std::move(hooks);
}

bool IsOutputPlaying()
{
    const Layer& l = L();
    return l.hooks.isOutputPlaying ? l.hooks.isOutputPlaying() : false;
}

bool LoopMode()
{
    const Layer& l = L();
    return l.hooks.getLoopMode ? l.hooks.getLoopMode() : l.loopMode;
}

void SetLoopMode(bool on)
{
    Layer& l = L();
    if (l.hooks.setLoopMode)
        l.hooks.setLoopMode(on);
    else
        l.loopMode = on;
}
