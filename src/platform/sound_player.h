// The sound player: a wave file played (once or in a gapless loop) on a wave-output device until
// stopped. libsndfile reads the file; the samples are converted to the device's format.
//
// Threads. PlaySound, StopSound and SoundPlaying are called on the interface thread, which is
// also the one that makes every wave-output call. Reading and converting the file runs on the
// player's own thread; when it is done, the interface thread queues the converted file as one
// looping buffer and the driver's playback thread repeats it, so nothing of the program runs
// while the sound plays. StopSound cancels the reading at its next chunk and resets the device,
// which answers at once (or within the driver's deadline of about a second).
#pragma once

#include "platform/wave_driver.h"

#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t SND_SYNC = 0x00000000;      // PlaySound returns when the sound is queued
constexpr uint32_t SND_ASYNC = 0x00000001;     // PlaySound returns while the file is still read
constexpr uint32_t SND_LOOP = 0x00000008;      // repeat until stopped (with SND_ASYNC only)
constexpr uint32_t SND_FILENAME = 0x00020000;  // the sound names a file

// Where the player plays: the device number and the format the device is set to. The player
// keeps the file's own rate when the device takes it, else converts to the format's rate; it
// always plays two channels of the format's bits.
struct SoundPlayerOutput {
    uint32_t device = 0;
    WaveFormat format;
};
// Asked at every PlaySound; unset, the player plays on the virtual card at 44100 Hz, 16 bits.
void SetSoundPlayerOutput(std::function<SoundPlayerOutput()> output);

// Stops what plays, then (sound not null) starts the file. True when the file is a readable
// sound with at least one frame and the device opened; false otherwise (nothing plays then).
// A null sound only stops and returns true.
bool PlaySound(const char* sound, uint32_t flags);
void StopSound();
// True from an accepted PlaySound until StopSound or the next PlaySound.
bool SoundPlaying();
// True once the converted sound is on the device (it is then heard).
bool SoundQueued();
// Why the last PlaySound refused or its sound failed later, for the feature log; "" otherwise.
std::string SoundPlayerError();

// Files whose converted form would need more than this many bytes are refused.
constexpr uint64_t MaxSoundPlayerBytes = 256ull << 20;
