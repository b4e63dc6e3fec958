// The wave device interface: device counts and capabilities, format queries, block capture with a
// completion message, looped playback, volumes and error texts. One device list joins the ALSA
// backend (real sound cards and sound servers) and the built-in virtual sound card.
//
// Threads. Every function here is called on the interface thread. Capture and playback run on
// backend threads that own the device while a block records or a loop plays; they touch no
// program state and reach the program only through postMessage(MM_WIM_DATA). No call waits for
// a device longer than about a second: the ALSA backend's open, format query, capabilities,
// drop, drain and close, which wait for as long as a stopped sound server does, run on its
// backend threads, and past the deadline the call fails with MMSYSERR_NODRIVER, the driver log
// names the unanswered call, and the backend thread is left to close its device alone. Once
// waveInReset/waveInClose (waveOutReset/waveOutClose) returned, no backend thread touches the
// header or its buffer any more, answered or not. A capture thread keeps its device for a
// short while after a block's close, so that back-to-back blocks join (waveInStart).
//
// Codes. Every call returns an MMRESULT: 0 (MMSYSERR_NOERROR) on success, else one of the small
// codes below. Output calls use the same small numbers as input calls; both error-text calls
// know every code.
#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using MMRESULT = uint32_t;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;         // unspecified failure (ALSA I/O error etc.)
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;   // device number not below the device count
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;     // device already open (by us or another program)
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;   // null, closed or foreign handle
constexpr MMRESULT MMSYSERR_NODRIVER = 6;      // device vanished (unplugged) or cannot be reached
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_BADERRNUM = 9;     // the error-text calls for an unknown code
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;   // null pointer, size 0, empty buffer
constexpr MMRESULT WAVERR_BADFORMAT = 32;      // the device refuses the format
constexpr MMRESULT WAVERR_STILLPLAYING = 33;   // header still queued, or close while recording
constexpr MMRESULT WAVERR_UNPREPARED = 34;     // header not prepared
constexpr MMRESULT WAVERR_SYNC = 35;
// This driver's own: a running stream stalled, its device delivered (capture) or took
// (playback) nothing for a second or more: a sound server that stopped answering. Told apart
// from a device that is gone (MMSYSERR_NODRIVER), which it is treated as otherwise.
constexpr MMRESULT WAVERR_STALLED = 36;

// Open flags.
constexpr uint32_t WAVE_FORMAT_QUERY = 0x0001;   // only ask whether the format is accepted
constexpr uint32_t CALLBACK_NULL = 0x00000000;   // no completion messages (playback)
constexpr uint32_t CALLBACK_WINDOW = 0x00010000; // completion messages to the target QObject

// Header flags.
constexpr uint32_t WHDR_DONE = 0x00000001;       // the backend is finished with the buffer
constexpr uint32_t WHDR_PREPARED = 0x00000002;
constexpr uint32_t WHDR_BEGINLOOP = 0x00000004;  // first buffer of a loop (playback)
constexpr uint32_t WHDR_ENDLOOP = 0x00000008;    // last buffer of a loop (playback)
constexpr uint32_t WHDR_INQUEUE = 0x00000010;    // added / written, not yet done
// Set together with WHDR_DONE when the block ended early because the device failed (for example
// a USB card unplugged mid-block, or a sound server that stopped answering: no frame for a
// second, or the block not full within its duration and a second): dwBytesRecorded holds what
// arrived before the failure, and waveInGetStreamError names the code. The block is delivered
// as usual (never a hang).
constexpr uint32_t WHDR_DEVICEERROR = 0x80000000;

// Standard format bits of dwFormats (rate kHz, Mono/Stereo, bits). Only 8 and 16 bits have bits;
// 24/32-bit support is found with a WAVE_FORMAT_QUERY open.
constexpr uint32_t WAVE_FORMAT_1M08 = 0x00000001;  // 11025 Hz
constexpr uint32_t WAVE_FORMAT_1S08 = 0x00000002;
constexpr uint32_t WAVE_FORMAT_1M16 = 0x00000004;
constexpr uint32_t WAVE_FORMAT_1S16 = 0x00000008;
constexpr uint32_t WAVE_FORMAT_2M08 = 0x00000010;  // 22050 Hz
constexpr uint32_t WAVE_FORMAT_2S08 = 0x00000020;
constexpr uint32_t WAVE_FORMAT_2M16 = 0x00000040;
constexpr uint32_t WAVE_FORMAT_2S16 = 0x00000080;
constexpr uint32_t WAVE_FORMAT_4M08 = 0x00000100;  // 44100 Hz
constexpr uint32_t WAVE_FORMAT_4S08 = 0x00000200;
constexpr uint32_t WAVE_FORMAT_4M16 = 0x00000400;
constexpr uint32_t WAVE_FORMAT_4S16 = 0x00000800;
constexpr uint32_t WAVE_FORMAT_48M08 = 0x00001000; // 48000 Hz
constexpr uint32_t WAVE_FORMAT_48S08 = 0x00002000;
constexpr uint32_t WAVE_FORMAT_48M16 = 0x00004000;
constexpr uint32_t WAVE_FORMAT_48S16 = 0x00008000;
constexpr uint32_t WAVE_FORMAT_96M08 = 0x00010000; // 96000 Hz
constexpr uint32_t WAVE_FORMAT_96S08 = 0x00020000;
constexpr uint32_t WAVE_FORMAT_96M16 = 0x00040000;
constexpr uint32_t WAVE_FORMAT_96S16 = 0x00080000;

// dwSupport bits of output capabilities.
constexpr uint32_t WAVECAPS_VOLUME = 0x0004;
constexpr uint32_t WAVECAPS_LRVOLUME = 0x0008;
constexpr uint32_t WAVECAPS_SAMPLEACCURATE = 0x0020;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// The highest sample rate the driver carries, Hz.
constexpr uint32_t MaxCarriedRate = 768000;

// The format handed to the driver (18 bytes on the original platform). PCM only: wFormatTag 1,
// nBlockAlign = nChannels * container bytes, nAvgBytesPerSec = nBlockAlign * nSamplesPerSec.
// wBitsPerSample 8 (unsigned, 128 = zero), 16 or 32 (signed little-endian); 24-bit samples travel
// as 32 (left-justified in the 32-bit container, the low byte zero on real 24-bit hardware).
struct WaveFormat {
    uint16_t wFormatTag = WAVE_FORMAT_PCM;
    uint16_t nChannels = 2;
    uint32_t nSamplesPerSec = 44100;
    uint32_t nAvgBytesPerSec = 176400;
    uint16_t nBlockAlign = 4;
    uint16_t wBitsPerSample = 16;
    uint16_t cbSize = 0;
};

// One data buffer travelling to the driver. The caller owns the record and its buffer and keeps
// both alive from prepare until unprepare. The size argument of the header calls is the record's
// size as the callers know it (32); any non-zero value is accepted.
struct WaveHeader {
    char* lpData = nullptr;        // the data buffer
    uint32_t dwBufferLength = 0;   // bytes in lpData (capture: frames * nBlockAlign)
    uint32_t dwBytesRecorded = 0;  // capture: bytes filled by the backend (whole frames)
    uintptr_t dwUser = 0;          // the caller's value, never touched by the driver
    uint32_t dwFlags = 0;          // WHDR_*
    uint32_t dwLoops = 0;          // playback: how often a looping header is played
    WaveHeader* lpNext = nullptr;  // unused
    uintptr_t reserved = 0;        // unused
};

// Device capabilities as the driver reports them. szPname holds at most 31 characters and a
// terminating zero; names are stable from run to run (they key the stored sound settings).
struct WaveInCaps {
    uint16_t wMid = 0;
    uint16_t wPid = 0;
    uint32_t vDriverVersion = 0;
    char szPname[32] = {};
    uint32_t dwFormats = 0;   // WAVE_FORMAT_* bits of the formats the device accepts
    uint16_t wChannels = 0;   // 1 mono, 2 stereo
    uint16_t wReserved1 = 0;
};

struct WaveOutCaps {
    uint16_t wMid = 0;
    uint16_t wPid = 0;
    uint32_t vDriverVersion = 0;
    char szPname[32] = {};
    uint32_t dwFormats = 0;
    uint16_t wChannels = 0;
    uint16_t wReserved1 = 0;
    uint32_t dwSupport = 0;   // WAVECAPS_* bits
};

struct AuxCaps {
    uint16_t wMid = 0;
    uint16_t wPid = 0;
    uint32_t vDriverVersion = 0;
    char szPname[32] = {};
    uint16_t wTechnology = 0;
    uint16_t wReserved1 = 0;
    uint32_t dwSupport = 0;
};

// Open device handles; opaque, null when nothing is open.
struct WaveInStream;
struct WaveOutStream;
using HWAVEIN = WaveInStream*;
using HWAVEOUT = WaveOutStream*;

// ---- Device list --------------------------------------------------------------------------------
// The list is built on first use: ALSA devices first (the `default` PCM, one `hw:` device per
// card, the sound server's sinks, sources and monitors through ALSA's pulse plugin, the ALSA
// hints that open), at most MaxWaveDevices per direction, the virtual card always among them (it
// takes the last place when ALSA offers more; it is device 0 when ALSA offers nothing), then the
// ALSA names the user added. Device numbers stay as they are until RefreshWaveDevices.
inline constexpr uint32_t MaxWaveDevices = 16;

// Surveys the devices again (a card plugged in, a sink loaded, the server restarted): numbers
// may move, a name keeps its device. False, with the list as it was, while a handle is open.
bool RefreshWaveDevices();
// Adds the ALSA PCM pcm ("sysdefault:CARD=PCH", "plughw:1,0") as device "alsa:NAME In" (input)
// or "alsa:NAME Out" and returns its number (that of the listed one when it is there already).
// -1 when it does not open, error then holding ALSA's own text of why. It stays listed through
// later surveys while it opens.
int AddNamedAlsaDevice(bool input, const std::string& pcm, std::string& error);
// The name of device id as its capabilities give it (without asking the device), "" beyond the
// devices.
std::string WaveDeviceName(bool input, uint32_t id);
// What device id is: "virtual", "card" (a card's hw: device), "server-sink", "server-source",
// "server-monitor" (the sound server's own devices) or "alsa" (an ALSA PCM by name, the default
// device among them); "" beyond the devices.
std::string WaveDeviceKind(bool input, uint32_t id);

uint32_t waveInGetNumDevs();
uint32_t waveOutGetNumDevs();

// Capabilities of device id. MMSYSERR_BADDEVICEID when id is not below the count,
// MMSYSERR_INVALPARAM for a null record or size 0, MMSYSERR_NODRIVER when the device cannot be
// reached right now (its name is still filled in).
MMRESULT waveInGetDevCaps(uint32_t id, WaveInCaps* caps, uint32_t capsSize);
MMRESULT waveOutGetDevCaps(uint32_t id, WaveOutCaps* caps, uint32_t capsSize);
// The name the capabilities of device id carry (szPname), without asking the device: a sound
// server's device answers a capabilities call only through a connection of its own. "" when id
// is not below the count.
std::string WaveInDeviceName(uint32_t id);
std::string WaveOutDeviceName(uint32_t id);

// The device number of the virtual card in each direction (always present).
uint32_t VirtualCardInputId();
uint32_t VirtualCardOutputId();

// The input and the output of one card are listed under different names: the card's name with
// " In" or " Out" appended, the card's part cut so that the whole fits the 31 characters of a
// capabilities name. What is kept per device name (the sound settings) is then each direction's
// own instead of one set that the output, written last, would decide.
std::string InputDeviceName(std::string_view card);
std::string OutputDeviceName(std::string_view card);
// The card's part of a name made by InputDeviceName (input true) or OutputDeviceName, else "".
// Settings written while both directions carried the card's bare name are kept under it.
std::string CardNameOfDevice(std::string_view device, bool input);

// Before the first device call: leave the ALSA devices out, so that the list is the virtual card
// alone (tests of the program's own logic). Also set by ZORVATONE_WAVE_DEVICES=virtual.
void UseOnlyVirtualCard(bool only);

// The configuration file whose section VIRTUALCARD holds the virtual card's model and injected
// failures. The card reads the section at every open (also a format query) and every capability
// call, so a change takes effect at the next open. Empty path: built-in defaults.
void SetVirtualCardConfigFile(const std::string& path);

// Lines the backends want in the feature log (a device lost mid-block, a stream that could not
// be restarted, ...), oldest first; the call empties the list.
std::vector<std::string> TakeWaveDriverLog();

// ---- Capture ------------------------------------------------------------------------------------
// Call order per block: waveInOpen -> waveInPrepareHeader -> waveInAddBuffer -> waveInStart ->
// (MM_WIM_DATA posted to the target) -> waveInUnprepareHeader -> waveInReset -> waveInClose.

// dwFlags & WAVE_FORMAT_QUERY: only asks whether device id accepts format (phwi may be null,
// nothing is opened): 0 or WAVERR_BADFORMAT. Otherwise opens the device: *phwi receives the
// handle. With CALLBACK_WINDOW every completed header is reported by
//   postMessage(target, MM_WIM_DATA, wParam = the HWAVEIN, lParam = the WaveHeader*)
// from the backend thread; instance is not used. Codes: MMSYSERR_BADDEVICEID, WAVERR_BADFORMAT
// (format refused; also a format that is not PCM, or nBlockAlign / nAvgBytesPerSec that do not
// match), MMSYSERR_INVALPARAM (null format or, when opening, null phwi), MMSYSERR_ALLOCATED (the
// device is busy), MMSYSERR_NODRIVER (cannot be reached), MMSYSERR_ERROR.
MMRESULT waveInOpen(HWAVEIN* phwi, uint32_t id, const WaveFormat* format, QObject* target,
                    uintptr_t instance, uint32_t dwFlags);
// Asks device id about each of formats as WAVE_FORMAT_QUERY asks about one: the codes in order
// (0 or WAVERR_BADFORMAT, ...), all MMSYSERR_BADDEVICEID for an id not below the count. A sound
// server's device is reached once for all of them instead of once for each.
std::vector<MMRESULT> waveInQueryFormats(uint32_t id, const std::vector<WaveFormat>& formats);
// Starts device id's capture stream in format ahead of the first block, so that its start-up (a
// sound server's connection and the warm-up the stream drops) passes while the program does
// other things, a tone settles for instance; the next open in that format takes the stream over.
// A stream not taken over within about 1.5 s closes again. Devices without such a start-up (the
// virtual card) ignore it. Codes as waveInOpen.
MMRESULT waveInStartAhead(uint32_t id, const WaveFormat* format);
// Marks the header prepared (WHDR_PREPARED); MMSYSERR_INVALPARAM when lpData is null or
// dwBufferLength holds less than one frame.
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WaveHeader* hdr, uint32_t hdrSize);
// Queues the prepared header for recording: clears WHDR_DONE, sets WHDR_INQUEUE,
// dwBytesRecorded = 0. One header at a time is queued. WAVERR_UNPREPARED, WAVERR_STILLPLAYING
// (a header is already queued).
MMRESULT waveInAddBuffer(HWAVEIN hwi, WaveHeader* hdr, uint32_t hdrSize);
// Starts recording into the queued header. Blocks requested back to back form one stream: while
// the device's stream still runs (its last block ended less than about 1.5 s ago, same format)
// a block begins with the frame after the last one of the device's previous block, without a
// lost or repeated frame, when it is started within one block's length of that block's end.
// Started later, it holds the newest frames instead (up to its length; those already there
// complete it at once), so the delay behind the device never grows. The first block of a
// stream, and the first after MarkInputSignalChanged, holds only frames that arrive after this
// call (warm-up frames of a fresh stream are dropped before). When the header is full the
// backend sets dwBytesRecorded, clears WHDR_INQUEUE, sets WHDR_DONE and posts MM_WIM_DATA.
// Starting a started stream does nothing and returns 0.
MMRESULT waveInStart(HWAVEIN hwi);
// Stops recording; a header still queued is marked done with what it holds and reported by one
// more MM_WIM_DATA (as on the original platform), so the target must ignore a message whose
// header it did not expect. The backend thread is stopped when this returns.
MMRESULT waveInReset(HWAVEIN hwi);
// Clears WHDR_PREPARED. WAVERR_STILLPLAYING while the header is still queued and recording.
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WaveHeader* hdr, uint32_t hdrSize);
// Closes the handle (which becomes invalid). WAVERR_STILLPLAYING while a header is queued and
// recording runs (reset first). The stream itself keeps running for a short while, so that the
// next block of the same device and format joins this one (waveInStart).
MMRESULT waveInClose(HWAVEIN hwi);
// What the inputs receive changes from now on (a recording source or a mixer level moved, for
// example): the next block of every input holds only frames that arrive after this call
// instead of joining its predecessor. The output calls that change what is played
// (waveOutWrite, waveOutPause, waveOutRestart, waveOutReset, waveOutClose, a new volume) do this
// themselves.
void MarkInputSignalChanged();
// The next block of input device id joins its previous block (as waveInStart describes) although
// the inputs' signal changed since that block began: the caller changed it on purpose and records
// the change itself (a measurement that starts its own output between two blocks of one recording,
// so that it knows the recording's frame at which the output started).
void waveInJoinNextBlock(uint32_t id);
// Capture streams opened while this is on read their device in short stretches (a hundredth of a
// second instead of a twenty-fifth): a block then completes within about 10 ms of its last frame
// instead of 40 ms, at the price of more wake-ups. For a measurement each of whose blocks waits
// for a changed output to settle (the steps of a sweep), where that wait adds to every block.
// A stream running in the other kind is closed and opened anew at the next block. Off at start.
void SetQuickCapture(bool on);
bool QuickCapture();
// The length in frames of the block the next capture open is for (the capture cycle sets it
// before every open). A stream opened for blocks of 0.3 s or more on a sound server reads its
// device in stretches of 400 ms instead of 40 ms; it serves shorter blocks too, while a stream
// opened for short blocks is closed and opened anew at the next long one, as with
// SetQuickCapture. 0 at start.
void SetCaptureBlockHint(uint32_t frames);
uint32_t CaptureBlockHint();
// Ends the capture streams kept running between blocks that no open handle holds: the next block
// of every input opens its device afresh. The sound system's stop calls it, so that restarting
// the sound system starts the devices anew.
void CloseIdleCaptureStreams();
// The code with which the last block of the handle ended: 0, or e.g. MMSYSERR_NODRIVER when the
// device disappeared (see WHDR_DEVICEERROR). MMSYSERR_INVALHANDLE for a bad handle.
MMRESULT waveInGetStreamError(HWAVEIN hwi);
// The text of code into text (at most size - 1 characters and a terminating zero).
// MMSYSERR_BADERRNUM (text empty) for an unknown code; MMSYSERR_INVALPARAM when size is 0.
MMRESULT waveInGetErrorText(MMRESULT code, char* text, uint32_t size);

// ---- Playback -----------------------------------------------------------------------------------
// Call order: waveOutOpen(query) -> waveOutOpen(CALLBACK_NULL) -> waveOutPause ->
// waveOutPrepareHeader -> waveOutWrite -> waveOutRestart ... waveOutReset ->
// waveOutUnprepareHeader -> waveOutClose.

// As waveInQueryFormats, for output device id.
std::vector<MMRESULT> waveOutQueryFormats(uint32_t id, const std::vector<WaveFormat>& formats);
// As waveInOpen. Without WAVE_FORMAT_QUERY, phwo receives the handle; no completion messages are
// sent (target may be null, CALLBACK_NULL). The device starts in the running state: a written
// header plays at once unless waveOutPause was called before.
MMRESULT waveOutOpen(HWAVEOUT* phwo, uint32_t id, const WaveFormat* format, QObject* target,
                     uintptr_t instance, uint32_t dwFlags);
// Holds the output: written data waits (silence plays) until waveOutRestart.
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WaveHeader* hdr, uint32_t hdrSize);
// Queues a prepared header. A header with WHDR_BEGINLOOP | WHDR_ENDLOOP plays dwLoops times
// (dwLoops 0 counts as 1; 2147483647 is "until reset"); once the device has played it, it is
// marked WHDR_DONE. Other headers play once. WAVERR_UNPREPARED, WAVERR_STILLPLAYING (one header at a time),
// MMSYSERR_INVALPARAM (length not a whole number of frames or empty).
MMRESULT waveOutWrite(HWAVEOUT hwo, WaveHeader* hdr, uint32_t hdrSize);
// Resumes a paused output.
MMRESULT waveOutRestart(HWAVEOUT hwo);
// Stops playback at once, drops what the device holds and marks a queued header done; nothing
// more of the header is played when this returns. MMSYSERR_NODRIVER when the device did not
// answer within the deadline (the header is done all the same, and the handle can be closed).
MMRESULT waveOutReset(HWAVEOUT hwo);
// WAVERR_STILLPLAYING while the header is queued and playing.
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WaveHeader* hdr, uint32_t hdrSize);
// WAVERR_STILLPLAYING while a header is still playing (reset first).
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutGetErrorText(MMRESULT code, char* text, uint32_t size);
// The code with which the device was lost while it played (a sound server that died or stopped
// taking frames): MMSYSERR_NODRIVER and the like; 0 while it plays or stopped on purpose.
// MMSYSERR_INVALHANDLE for a bad handle.
MMRESULT waveOutGetStreamError(HWAVEOUT hwo);
// Frames of the last written header the device has taken so far into *frames;
// MMSYSERR_NOTSUPPORTED when the device does not count them (the virtual card).
MMRESULT waveOutGetPosition(HWAVEOUT hwo, uint64_t* frames);

// Volume of output device id: low 16 bits left, high 16 bits right, 0 .. 0xFFFF. It scales what
// is played on that device (kept by the driver for the run, 0xFFFFFFFF at start).
// MMSYSERR_BADDEVICEID, MMSYSERR_INVALPARAM (null pointer).
MMRESULT waveOutGetVolume(uint32_t id, uint32_t* volume);
MMRESULT waveOutSetVolume(uint32_t id, uint32_t volume);

// Convenience forms of the two text calls: the text, or "" for an unknown code.
std::string WaveInErrorText(MMRESULT code);
std::string WaveOutErrorText(MMRESULT code);

// ---- Aux and MIDI devices -----------------------------------------------------------------------
// There are none on this platform: the counts are 0 and every call on an id gives
// MMSYSERR_BADDEVICEID.
uint32_t auxGetNumDevs();
MMRESULT auxGetDevCaps(uint32_t id, AuxCaps* caps, uint32_t capsSize);
MMRESULT auxGetVolume(uint32_t id, uint32_t* volume);
MMRESULT auxSetVolume(uint32_t id, uint32_t volume);
uint32_t midiOutGetNumDevs();
