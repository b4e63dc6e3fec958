// The inside of the wave device interface: what a backend (ALSA, the virtual card) offers per
// listed device. The handle bookkeeping, header flags and completion messages are common and
// live in wave_driver.cpp; a backend only moves samples.
#pragma once

#include "platform/wave_driver.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Called once per started block from the backend's thread: bytes filled (whole frames) and 0, or
// the code with which the device failed.
using CaptureDone = std::function<void(uint32_t bytes, MMRESULT error)>;

// Where a started block begins.
enum class BlockStart {
    // With the frames that arrive from now on (the first block of a stream, or one after the
    // signal changed).
    Fresh,
    // With the frame after the last one of the device's previous block, when that block ended at
    // most one block's length ago; a later block holds the newest frames (as many as are there,
    // up to the block's length), so the delay never grows. With no previous block: the newest.
    Join,
};

// One capture stream of a device. Its state outlives the handle: a backend keeps the stream
// running for a short while after a close, and a block of the next handle of the same device
// and format joins the last one.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // Begins filling buffer (length bytes, whole frames). done may be called before this
    // returns, when the frames the block joins were all there already.
    virtual MMRESULT Start(char* buffer, uint32_t length, BlockStart how, CaptureDone done) = 0;
    // Stops filling. When this returns, done has been called or never will be, and the backend
    // no longer touches the buffer. Returns the bytes filled when done was not called; a block
    // that joins this one begins after them.
    virtual uint32_t Stop() = 0;
    // Releases the device. On failure the stream stays as it was and may be closed again.
    virtual MMRESULT Close() = 0;
    // The code a call of that name ("FailAddBuffer", "FailStart", "FailClose", ...) is told to
    // fail with; 0 for real devices.
    virtual MMRESULT InjectedFailure(const char* /*call*/) { return 0; }
};

class PlaybackStream {
public:
    virtual ~PlaybackStream() = default;
    virtual MMRESULT Pause() = 0;
    virtual MMRESULT Restart() = 0;
    // Plays a copy of data (length bytes, whole frames) loops times (0x7FFFFFFF: until reset).
    virtual MMRESULT Play(const char* data, uint32_t length, uint32_t loops) = 0;
    // Stops playing at once; nothing more is played when it returns. A backend that must wait
    // for its device waits about a second at most, then answers MMSYSERR_NODRIVER and gives the
    // stream up (later calls return at once, Close releases it).
    virtual MMRESULT Reset() = 0;
    // True until the device has played what was written (or the stream was reset).
    virtual bool Busy() = 0;
    virtual MMRESULT Close() = 0;
    virtual MMRESULT InjectedFailure(const char* /*call*/) { return 0; }
    // The code the device was lost with while it played (gone, or it took nothing for a while),
    // 0 otherwise.
    virtual MMRESULT StreamError() { return 0; }
    // Frames of the current play the device has taken, -1 when the backend does not count them.
    virtual int64_t FramesTaken() { return -1; }
};

// The mixer of a device's card, as MixerName gives it: an ALSA control device ("hw:1",
// "default"), this name for the virtual card's own mixer, or "" when the device has none.
inline constexpr const char* kVirtualCardMixer = "virtual card";

// The mixer of wave device id (input or output), "" when there is none or id is out of range.
std::string WaveDeviceMixer(bool input, uint32_t id);

class WaveInDevice {
public:
    virtual ~WaveInDevice() = default;
    virtual std::string Name() const = 0;
    virtual std::string MixerName() const { return ""; }
    // What the device is (WaveDeviceKind).
    virtual std::string Kind() const { return "alsa"; }
    virtual MMRESULT Caps(WaveInCaps& caps) = 0;
    virtual MMRESULT Query(const WaveFormat& format) = 0;
    virtual MMRESULT Open(const WaveFormat& format, std::unique_ptr<CaptureStream>& stream) = 0;
    // Query for each format, in order (see waveInQueryFormats).
    virtual std::vector<MMRESULT> QueryEach(const std::vector<WaveFormat>& formats)
    {
        std::vector<MMRESULT> results;
        for (const WaveFormat& f : formats)
            results.push_back(Query(f));
        return results;
    }
    // Starts the stream of the next Open in format now (see waveInStartAhead).
    virtual MMRESULT StartAhead(const WaveFormat& /*format*/) { return MMSYSERR_NOERROR; }
};

class WaveOutDevice {
public:
    virtual ~WaveOutDevice() = default;
    virtual std::string Name() const = 0;
    virtual std::string MixerName() const { return ""; }
    virtual std::string Kind() const { return "alsa"; }
    virtual MMRESULT Caps(WaveOutCaps& caps) = 0;
    virtual MMRESULT Query(const WaveFormat& format) = 0;
    // volume: the device's volume word (low 16 bits left, high right), read by the backend while
    // it plays.
    virtual MMRESULT Open(const WaveFormat& format, const std::atomic<uint32_t>* volume,
                          std::unique_ptr<PlaybackStream>& stream) = 0;
    virtual std::vector<MMRESULT> QueryEach(const std::vector<WaveFormat>& formats)
    {
        std::vector<MMRESULT> results;
        for (const WaveFormat& f : formats)
            results.push_back(Query(f));
        return results;
    }
};

// A format this driver can carry at all: PCM, 1 or 2 channels, 8/16/32 bits, a positive rate,
// block align and byte rate that match.
bool IsCarriableFormat(const WaveFormat& format);

// Appends a line to the driver's log (any thread); TakeWaveDriverLog empties it.
void AppendWaveDriverLog(std::string line);

// Copies name into a capabilities name field, cut to 31 bytes.
void CopyDeviceName(const std::string& name, char (&field)[32]);

// Scales one block of samples of the given format by a volume word (low 16 bits left, high 16
// bits right). 0xFFFFFFFF leaves the samples as they are.
void ApplyWaveVolume(char* data, uint32_t bytes, const WaveFormat& format, uint32_t volume);
