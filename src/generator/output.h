// The looped output of the test signal: the shared generator parameters and the start and stop
// of the output on the output device in use.
#pragma once

#include <cstdint>
#include <string>

// The one set of generator parameters, shared by the generator window, the sweep and the output.
struct TGeneratorParams {
    float Frequency = 1000.0f;  // Hz, 1..48000
    int32_t LevelL = 0;         // dB, 0 down to -100 (-100: silent)
    int32_t LevelR = 0;
    int32_t PhaseL = 0;         // degrees
    int32_t PhaseR = 0;
    int32_t Waveform = 0;       // 0 sine, 1 square, 2 white noise, 3 pink noise, 4 user file
    std::string UserFile;       // path of the user wave file
    bool UserPlaying = false;   // the sound player plays the user file
    bool LoopMode = true;       // loop switch of the tone generation (BELOOP)
};

TGeneratorParams& GeneratorParams();

// 0 when the output plays or the device was already open, else the driver's error code.
int StartOutput(const TGeneratorParams& p, float frequency);
void StopOutput();
bool IsOutputPlaying();
bool LoopMode();
void SetLoopMode(bool on);
// The seam figure of the last tone buffer, in thousandths of a sample.
int32_t LoopPrecision();
