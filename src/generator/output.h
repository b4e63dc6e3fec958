// The looped wave output: the generator parameters, one buffer of whole signal periods (or a
// stretch of noise) computed per start and repeated by the device until the output is stopped.
#pragma once

#include <cstdint>
#include <string>

struct TGeneratorParams {
    float Frequency = 1000.0f;  // Hz
    int32_t LevelL = 0;         // dB, 0 down to -100 (silent)
    int32_t LevelR = 0;
    // Tenths of a dB added to both levels (the command line's --level -6.5: -6 and -0.5); the
    // window's whole-dB levels leave it 0. A silent level stays silent.
    float LevelFineDb = 0.0f;
    int32_t PhaseL = 0;         // degrees
    int32_t PhaseR = 0;
    // 0 sine, 1 square, 2 white noise, 3 pink noise, 4 user file, 5 two tones, 6 digital silence
    int32_t Waveform = 0;
    std::string UserFile;       // at most 120 characters
    bool UserPlaying = false;   // the sound player plays UserFile
    bool LoopMode = true;       // loop switch of the tone generation (BELOOP)
    // Two tones: the first at the frequency the output is started with, the second here, the
    // first's amplitude TwoToneRatio times the second's; the level is the peak of their sum.
    float Frequency2 = 7000.0f;
    float TwoToneRatio = 4.0f;
};

inline constexpr int32_t kWaveformTwoTones = 5;
inline constexpr int32_t kWaveformSilence = 6;

// The standard pairs of intermodulation tests: SMPTE / DIN (60 Hz and 7 kHz, 4 : 1) and CCIF
// (19 and 20 kHz, 1 : 1; below 48 kHz 18 and 19 kHz, which stay clear of the anti-alias filter
// a 44.1 kHz converter starts at 20 kHz).
struct TwoTonePair {
    float first, second, ratio;
};
TwoTonePair SmpteTones();
TwoTonePair CcifTones(int32_t rate);

// The one record of the program run.
TGeneratorParams& GeneratorParams();

// Starts the looped output of the described signal at frequency on the current output device at
// its current rate. 0 when it plays or was already playing, else the driver's code.
int StartOutput(const TGeneratorParams& p, float frequency);
// Stops and closes the output; harmless when nothing plays.
void StopOutput();
// Stops the output at once but keeps the device open: the next StartOutput on the same device
// and format plays there without the query and open (on a sound server each costs a connection),
// as the steps of a sweep do. StopOutput closes it; IsOutputPlaying is false meanwhile.
void HoldOutput();
// Whether the device is open and silent, held for the next start.
bool OutputHeld();
// The code with which the playing output's device was lost (a sound server that died or took
// nothing for a while; the driver's log line goes to the feature log), 0 while it plays or when
// nothing plays. The caller stops the output and tells it.
int OutputStreamError();
// Frames the device has taken of the playing output; false when the device does not count them.
bool OutputFramesTaken(uint64_t& frames);

// These three belong to the audio layer's interface (audio/sound_system.h); they answer from the
// output's state once JoinOutputToAudioLayer has run (StartOutput and WireGenerator do).
bool IsOutputPlaying();
bool LoopMode();
void SetLoopMode(bool on);
void JoinOutputToAudioLayer();

// Length in bytes of a tone buffer holding the number of periods whose sample count lies closest
// above a whole number; sets LoopPrecision. The loop then plays the tone at its own frequency,
// off the requested one by at most (LoopPrecision + 0.5) / 1000 frames over its frame count (up
// to 81 ppm at 16 bits and 228 ppm at 24 bits over the audio band; see FillLoopBuffer).
int32_t LoopBufferLength(int32_t rate, int32_t bytesPerSample, float frequency);
// The seam of the last computed tone buffer in thousandths of a sample (1000000: not one
// period fits).
int32_t LoopPrecision();
// Computes the samples of p at frequency into buffer (65536 bytes long) and fills the loop
// header for it. Returns the length in bytes.
int32_t FillLoopBuffer(int32_t rate, const TGeneratorParams& p, uint8_t* buffer, float frequency,
                       int32_t bytesPerSample);
// Encodes one frame (left first) at the cursor and advances it by two samples.
void WriteFrame(int32_t bytesPerSample, uint8_t*& cursor, double left, double right);
void WriteMonoFrame(int32_t bytesPerSample, uint8_t*& cursor, double value);

// The noise generator: 0 <= value < 1, a fixed sequence from state 0 at program start.
double NextRandom();
void SetNoiseState(uint32_t state);
