// The built-in virtual sound card "Zorvatone virtual loopback": what is played on its output
// arrives at its input, the left input as it is, the right input through a model of a device
// under test; both inputs carry the model's noise floor and hum, and capture is quantised to the
// chosen format with clipping.
//
// Its section VIRTUALCARD of the configuration file (SetVirtualCardConfigFile) holds, all
// optional (an absent or unreadable key keeps its default):
//   Gain=0.0            dB, gain of the right path (-192 .. 60; levels below: -400 .. 20)
//   LowCut=20           Hz, second-order high-pass of the right path (0: none)
//   HighCut=20000       Hz, second-order low-pass of the right path (0 or >= rate/2: none)
//   Harmonic2=-80.0     dB, second harmonic of a full-scale sine on the right path
//   Harmonic3=-90.0     dB, third harmonic of a full-scale sine on the right path
//     The right path distorts as x + a2·x² + a3·x³ (after Gain), so a sine of peak A (full
//     scale 1) there has its second harmonic at Harmonic2 + 20·log10(A) dB and its third at
//     Harmonic3 + 40·log10(A) dB below the fundamental: 1 dB less input lowers H2 by 1 dB and
//     H3 by 2 dB. (The fundamental itself grows by the factor 1 + 3·10^(Harmonic3/20)·A².)
//   NoiseFloor=-100.0   dBFS rms, white noise on both inputs (-192 or less: none)
//   Hum=-96.0           dBFS peak, mains hum on both inputs (-192 or less: none)
//   HumFrequency=50     Hz
//   DC=                 dBFS, a constant offset on both inputs (absent or -192 or less: none)
//   Delay=0             frames the right path lags behind the left (0 .. 4800)
//   Invert=0            1: the right path's polarity is inverted (its phase turns by 180 degrees)
//   Crosstalk=          dB, the share of the played left channel that leaks into the right input
//                       (-400 .. 0; absent or -192 or less: none). It is added after the right
//                       path, undistorted and unfiltered, as a coupling between the two lines
//                       would: a tone played on the left alone reads on the right at Crosstalk
//                       dB below the left input. Nothing leaks from right into left.
//   Bits=8,16,24        bit depths the card accepts (24 travels as 32)
//   MinRate=8000, MaxRate=96000, RefuseRates=   accepted rates; RefuseRates a list of refused ones
//   FailOpen=0 FailPrepare=0 FailAddBuffer=0 FailStart=0 FailClose=0         capture calls
//   FailOutOpen=0 FailOutPrepare=0 FailOutWrite=0 FailOutClose=0              playback calls
//   FailOutReset=0   the reset reports the code after it has stopped playback (a stalled server)
//   LoseOutput=0     a playing output is lost with this code (as a sound server that dies): it
//                    falls silent and waveOutGetStreamError reports the code
//     a non-zero value is the code that call returns (the failure keys are read at every call)
// The clock runs in real time unless ZORVATONE_VIRTUAL_CLOCK=fast: a block then completes as fast
// as it can be computed.
//
// The card's mixer (mixer device 0 when a virtual device is chosen, SetMixerWaveDevices) has two
// destinations with these lines and controls (control IDs in brackets, start values after "="):
//   0 "Speakers" (component 4): VOLUME [1] = 65535, MUTE [2] = 0
//       source 0 "Wave" (0x1008): VOLUME [3] = 65535, MUTE [4] = 0
//       source 1 "CD" (0x1005):   VOLUME [5] = 32768, MUTE [6] = 0   (no disc: heard nowhere)
//   1 "Recording" (component 7): MUX [7] with the items "Microphone", "Line In" = Microphone
//       source 0 "Microphone" (0x1003): VOLUME [8] = 49152
//       source 1 "Line In" (0x1002):    VOLUME [9] = 65535
// What is played passes the playback side and reaches the input through the selected recording
// source, volumes taken linearly (v / 65535), a set mute as 0:
//   loop    = played * Speakers VOLUME/65535 * Wave VOLUME/65535   (0 when either is muted)
//   input   = model(line input selected ? loop : silence) * selected source's VOLUME/65535
// so with the microphone selected the input carries only the model's noise floor and hum, scaled
// by the microphone's volume. The mixer takes hold once a program opens it (mixerOpen); until
// then, as with a card whose mixer nobody set up, the loop reaches the input unscaled through
// the line input, so that the wave devices alone behave as a plain loopback. Its state lasts for
// the process (there is one card per process).
#pragma once

#include "dsp/biquad.h"
#include "platform/wave_backend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The card's name; its devices are listed as "Zorvatone virtual loopback In" and "... Out".
inline constexpr const char* kVirtualCardName = "Zorvatone virtual loopback";

struct VirtualCardSettings {
    double gainDb = 0.0;
    int32_t lowCut = 20;
    int32_t highCut = 20000;
    double harmonic2Db = -80.0;
    double harmonic3Db = -90.0;
    double noiseFloorDb = -100.0;
    double humDb = -96.0;
    int32_t humFrequency = 50;
    double dcDb = -192.0;  // no offset
    int32_t delayFrames = 0;
    bool invert = false;
    double crosstalkDb = -400.0;  // none
    std::vector<int32_t> bits{8, 16, 24};
    int32_t minRate = 8000;
    int32_t maxRate = 96000;
    std::vector<int32_t> refusedRates;

    bool operator==(const VirtualCardSettings&) const = default;
};

// The settings of the section in file (defaults for an empty path or an absent file).
VirtualCardSettings ReadVirtualCardSettings(const std::string& file);
// The code the named failure key asks for (0: none).
uint32_t ReadVirtualCardFailure(const std::string& file, const char* key);
// Whether the card accepts the format under these settings.
bool VirtualCardAccepts(const VirtualCardSettings& settings, const WaveFormat& format);

// The device-under-test model at one sample rate; processes one frame of the played signal into
// one frame of input (before quantisation). Made on the interface thread (it designs its
// band-pass with the program's filter designer); used by the capture thread after.
class VirtualCardModel {
public:
    VirtualCardModel(const VirtualCardSettings& settings, int32_t rate);

    // left, right: the played frame (full scale +-1); returns the input frame in place.
    void Process(double& left, double& right);
    // The right path's linear response at frequency f (gain and band-pass; distortion, delay and
    // noise aside), as magnitude.
    double Magnitude(double f) const;
    // The right path's phase at f, radians, delay and inversion included.
    double Phase(double f) const;

    const VirtualCardSettings& Settings() const { return settings_; }
    int32_t Rate() const { return rate_; }

private:
    double Noise();

    VirtualCardSettings settings_;
    int32_t rate_;
    double gain_ = 1.0;
    double a2_ = 0.0, a3_ = 0.0;
    double dc_ = 0.0;
    double crosstalk_ = 0.0;
    double noiseSigma_ = 0.0, humAmplitude_ = 0.0, humStep_ = 0.0, humPhase_ = 0.0;
    double humSin_ = 0.0, humCos_ = 1.0, humStepSin_ = 0.0, humStepCos_ = 1.0;  // the hum's phasor
    int32_t humFrames_ = 0;
    int sectionCount_ = 0;
    BiquadCoefficients sections_[2]{};
    double history_[2][4]{};  // x1 x2 y1 y2 per section
    std::vector<double> delay_;
    size_t delayPos_ = 0;
    uint64_t noiseState_ = 0x2545F4914F6CDD1Dull;
    bool spareValid_ = false;
    double spare_ = 0.0;
};

// Quantises x (full scale +-1) to one sample of bits 8 (offset binary), 16 or 32 with clipping
// and writes it little-endian at p.
void QuantiseSample(double x, uint16_t bits, char* p);

std::unique_ptr<WaveInDevice> MakeVirtualCardInput();
// Ends the input's timeline on the real clock: the next block begins with frames from its start.
void EndVirtualCardTimeline();
std::unique_ptr<WaveOutDevice> MakeVirtualCardOutput();

// ---- The card's mixer ---------------------------------------------------------------------------
// The mixer's effect on the input at the moment (mixer held by no program yet: 1, 1, true).
struct VirtualMixerGains {
    double loop = 1.0;        // factor on what is played before it enters the loop
    double input = 1.0;       // factor on what the input carries
    bool lineSelected = true; // false: the recording source hears silence (only noise and hum)
    uint64_t generation = 0;  // counts every change of the three above
};
VirtualMixerGains CurrentVirtualMixerGains();
// Test hook, "another program" (interface thread): sets the control's values (one per item of the MUX, else one) as
// a mixer program would, and every open handle of the mixer is told by MM_MIXM_CONTROL_CHANGE
// through the same path as the program's own changes. False for an unknown ID or a bad value.
bool ChangeVirtualMixerFromOutside(uint32_t controlID, const std::vector<uint32_t>& values);
// The control's current values (empty for an unknown ID).
std::vector<uint32_t> VirtualMixerValues(uint32_t controlID);
// Counts the values written into the mixer so far (the program's and the outside's).
uint64_t VirtualMixerWriteCount();
// Back to the start values, held by no program (tests).
void ResetVirtualMixer();
