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
// The code with which the device was lost while the sound played, 0 otherwise (also while the
// file is still being read). The caller stops the sound and tells it.
MMRESULT SoundStreamError();
// Frames the device has taken of the queued sound and the rate they play at; false when the
// device does not count them.
bool SoundFramesTaken(uint64_t& frames, uint32_t& rate);
// Why the last PlaySound refused or its sound failed later, for the feature log; "" otherwise.
std::string SoundPlayerError();

// What is wrong with a file as a sound, so that a caller tells a file's fault as one (and not as
// the device's). Only a regular file is opened: a FIFO, a device or a directory would block the
// open or the reads without end.
enum class SoundFileFault {
    None,
    NotRegularFile,  // a FIFO, a device, a directory
    Unreadable,      // missing, no permission, or not a sound libsndfile reads
    NoSound,         // no channel or no frame
    RateOutOfRange,  // below MinSoundFileRate or above MaxSoundFileRate
    TooLong,         // its converted form or its conversion would cost too much
};
// Refuses rates no wave device plays; the lowest also bounds how far a file is stretched.
constexpr uint32_t MinSoundFileRate = 1000;
constexpr uint32_t MaxSoundFileRate = 768000;
struct SoundFileCheck {
    SoundFileFault fault = SoundFileFault::None;
    std::string detail;  // libsndfile's reason for Unreadable, else the English summary
    int rate = 0;        // the file's rate when it was read
};
// Opens the file (without blocking, regular files only), reads its header and closes it.
SoundFileCheck CheckSoundFile(const char* path);
// The file's fault behind the last PlaySound's refusal; fault None when it was the device's or
// there was none.
SoundFileCheck SoundPlayerFileCheck();

// Files whose converted form would need more than this many bytes are refused.
constexpr uint64_t MaxSoundPlayerBytes = 256ull << 20;
// And those whose rate conversion would take more than this many kernel taps (each a table
// lookup and two multiply-adds: a few seconds of one core at most; 48 taps per output frame
// when the rate rises, so about seven minutes of sound at 48 kHz).
constexpr uint64_t MaxSoundPlayerTaps = 1ull << 30;
