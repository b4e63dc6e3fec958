// The three input and three output device records: names, formats, swap flags, user rates and
// DC offsets, with their getters and setters.
#include "audio/sound_layer_state.h"

#include "audio/sample_conversion.h"
#include "audio/sound_keys.h"
#include "platform/alsa_names.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/profile_values.h"
#include "platform/pulse_devices.h"
#include "platform/wave_backend.h"
#include "platform/program_dir.h"

#include <QCoreApplication>

#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

using namespace soundlayer;


// Reads and changes the per-device format records in the shared Layer state, and finds, names and
// chooses devices in both directions. Getters and setters without a device number work on the
// current device, so the device has to be chosen first; the DC offsets concern the input alone.
// Rate and depth changes go through SetFormat, with 0 or an empty name for what the caller does
// not set. Names given here replace the driver's names and counts until an empty optional is
// passed, but format queries still go to the driver.
void OverrideDeviceNames(std::optional<DeviceNameList> names)
{
    L().names = std::move(names);
}

namespace {
// With substituted names the list's size is the count, so the range checks agree with the names
// DeviceName can return.
uint32_t InputCount()
{
    return L().names ? static_cast<uint32_t>(L().names->inputs.size()) : waveInGetNumDevs();
}

uint32_t OutputCount()
{
    return L().names ? static_cast<uint32_t>(L().names->outputs.size()) : waveOutGetNumDevs();
}
}  // namespace

std::string DeviceName(char kind, int number)
{
    if (number < 0)
        return std::string();
    // The sign is tested before this cast, because -1 would turn into 4294967295.
    const auto id = static_cast<uint32_t>(number);
    if (const auto& names = L().names) {
        const auto& list = kind == 'I' ? names->inputs : names->outputs;
        // The line above takes the outputs for any kind but 'I', so an unknown kind has to be
        // turned away here.
        if ((kind != 'I' && kind != 'O') || id >= list.size())
            return std::string();
        return CutText(list[id], MaxDeviceNameLength);
    }
    // The capabilities' name, taken without a capabilities call (which opens a sound server's
    // device and asks it for every format).
    if (kind == 'I')
        return CutText(WaveInDeviceName(id), MaxDeviceNameLength);
    if (kind == 'O')
        return CutText(WaveOutDeviceName(id), MaxDeviceNameLength);
    return std::string();
}

std::string DeviceKind(char kind, int number)
{
    // Substituted names belong to no driver device, so the driver's answer for the same number
    // could describe a different one.
    if (number < 0 || L().names || (kind != 'I' && kind != 'O'))
        return std::string();
    return WaveDeviceKind(kind == 'I', static_cast<uint32_t>(number));
}

std::string DeviceServerName(char kind, int number)
{
    if (number < 0 || L().names || (kind != 'I' && kind != 'O'))
        return std::string();
    const std::string mixer = WaveDeviceMixer(kind == 'I', static_cast<uint32_t>(number));
    // Only a mixer name that begins with one of the two server prefixes yields a name, namely what
    // follows the prefix; other devices give an empty string.
    for (const std::string_view prefix : {std::string_view(kServerSinkMixer), std::string_view(kServerSourceMixer)})
        if (mixer.starts_with(prefix))
            return mixer.substr(prefix.size());
    return std::string();
}

// Returns the number of a listed device with exactly this name, or else tries to add the name as
// an ALSA device. The result is -1 on failure, and error stays empty when the name is empty, the
// kind is unknown or no adding was attempted.
int ReachDevice(char kind, const std::string& name, std::string& error)
{
    error.clear();
    if (name.empty() || (kind != 'I' && kind != 'O'))
        return -1;
    const bool input = kind == 'I';
    const uint32_t count = input ? InputCount() : OutputCount();
    // The list is searched first so that a device already present is not added twice. Devices from
    // DeviceRecordCount on have no record and are not matched.
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(DeviceRecordCount); ++i)
        if (DeviceName(kind, static_cast<int>(i)) == name)
            return static_cast<int>(i);
    const std::string pcm = AlsaPcmOfName(name, input);
    if (pcm.empty() || L().names)
        return -1;
    const int number = AddNamedAlsaDevice(input, pcm, error);
    // The number indexes the record arrays, so one beyond them cannot be used even if the device
    // was added.
    if (number < 0 || number >= DeviceRecordCount)
        return -1;
    // Started already: the new device's record is read as the start reads the others.
    if (L().running)
        LoadDeviceSettings(kind, number);
    return number;
}

void SelectInputDevice(int number)
{
    // The number must have both a record and a listed device. Anything else gives 0, which stays a
    // valid record index even when no device is listed.
    const bool valid = number >= 0 && number < DeviceRecordCount &&
                       static_cast<uint32_t>(number) < InputCount();
    L().inDevice = valid ? number : 0;
}

void SelectOutputDevice(int number)
{
    const bool valid = number >= 0 && number < DeviceRecordCount &&
                       static_cast<uint32_t>(number) < OutputCount();
    L().outDevice = valid ? number : 0;
}

int InputDevice()
{
    return L().inDevice;
}

int OutputDevice()
{
    return L().outDevice;
}

void GetRates(int32_t& in, int32_t& out)
{
    in = static_cast<int32_t>(CurrentIn().wfx.nSamplesPerSec);
    out = static_cast<int32_t>(CurrentOut().wfx.nSamplesPerSec);
}

void SetRates(int32_t in, int32_t out)
{
    // A rate of 0 or less leaves its direction alone: SetRates(48000, 0) changes the input only.
    if (in > 0)
        SetFormat(CurrentIn(), std::string(), in, 0, 0, false);
    if (out > 0)
        SetFormat(CurrentOut(), std::string(), out, 0, 0, false);
}

// Goes through ReportedBits because wBitsPerSample holds 32 for a 24-bit choice.
void GetBits(int32_t& in, int32_t& out)
{
    in = ReportedBits(CurrentIn());
    out = ReportedBits(CurrentOut());
}

void SetBits(int32_t in, int32_t out)
{
    // The swap flag stays as it is: only the depth changes.
    if (in > 0)
        SetFormat(CurrentIn(), std::string(), 0, 0, in, CurrentIn().swapChannels);
    if (out > 0)
        SetFormat(CurrentOut(), std::string(), 0, 0, out, CurrentOut().swapChannels);
}

void GetSwap(bool& in, bool& out)
{
    in = CurrentIn().swapChannels;
    out = CurrentOut().swapChannels;
}

void SetSwap(bool in, bool out)
{
    CurrentIn().swapChannels = in;
    CurrentOut().swapChannels = out;
}

void GetUserRates(int32_t& in, int32_t& out)
{
    in = CurrentIn().userRate;
    out = CurrentOut().userRate;
}

void SetUserRates(int32_t in, int32_t out)
{
    // Values of 0 or less keep the stored rate. The device is not asked here whether it accepts
    // the new one.
    if (in > 0)
        CurrentIn().userRate = in;
    if (out > 0)
        CurrentOut().userRate = out;
}

void SetInFormat(int number, const std::string& name, int32_t rate, int channels, int32_t bits,
                 bool swap)
{
    // The limit is the record table and not the device count, so a record can be set for a number
    // that has no device yet.
    if (number < 0 || number >= DeviceRecordCount)
        return;
    SetFormat(L().in[static_cast<std::size_t>(number)], name, rate, channels, bits, swap);
}

void SetOutFormat(int number, const std::string& name, int32_t rate, int channels, int32_t bits,
                  bool swap)
{
    if (number < 0 || number >= DeviceRecordCount)
        return;
    SetFormat(L().out[static_cast<std::size_t>(number)], name, rate, channels, bits, swap);
}

namespace {
// The stereo PCM format a rate and depth travel in (24 bits in 32-bit containers).
WaveFormat StereoFormat(int32_t rate, int32_t bits)
{
    // From here on the container counts: 24 bits at 44100 Hz give a block of 2 * 32 / 8 = 8 bytes
    // and 352800 bytes per second.
    if (bits == 24)
        bits = 32;
    WaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = static_cast<uint32_t>(rate);
    f.wBitsPerSample = static_cast<uint16_t>(bits);
    f.nBlockAlign = static_cast<uint16_t>(2 * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
    return f;
}
}  // namespace

// Asks about many formats of the current device in one driver call. The result has one entry per
// request in the same order, and requests with a rate or depth of 0 or less are false without
// being sent.
std::vector<bool> FormatsSupported(const std::vector<std::pair<int32_t, int32_t>>& rateAndBits, bool input)
{
    std::vector<bool> supported(rateAndBits.size(), false);
    std::vector<WaveFormat> formats;
    std::vector<size_t> where;
    for (size_t i = 0; i < rateAndBits.size(); ++i)
        if (rateAndBits[i].first > 0 && rateAndBits[i].second > 0) {
            formats.push_back(StereoFormat(rateAndBits[i].first, rateAndBits[i].second));
            where.push_back(i);
        }
    const Layer& l = L();
    const std::vector<MMRESULT> codes = input ? waveInQueryFormats(static_cast<uint32_t>(l.inDevice), formats)
                                              : waveOutQueryFormats(static_cast<uint32_t>(l.outDevice), formats);
    // The answers are numbered without the skipped requests, so where leads back to the original
    // place. For {0, 16} and {44100, 16} one format is sent, where holds 1, and codes[0] decides
    // supported[1]. Entries without an answer stay false.
    for (size_t k = 0; k < where.size() && k < codes.size(); ++k)
        supported[where[k]] = codes[k] == MMSYSERR_NOERROR;
    return supported;
}

bool FormatSupported(int32_t rate, int32_t bits, bool input)
{
    if (rate <= 0 || bits <= 0)
        return false;
    // The query must use the same container as the stored format, or the answer would be for a
    // format that is never opened.
    if (bits == 24)
        bits = 32;
    WaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = static_cast<uint32_t>(rate);
    f.wBitsPerSample = static_cast<uint16_t>(bits);
    f.nBlockAlign = static_cast<uint16_t>(2 * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
    const Layer& l = L();
    // WAVE_FORMAT_QUERY only asks whether the format would be accepted, so no handle is passed and
    // nothing has to be closed.
    const MMRESULT e =
        input ? waveInOpen(nullptr, static_cast<uint32_t>(l.inDevice), &f, nullptr, 0,
                           WAVE_FORMAT_QUERY)
              : waveOutOpen(nullptr, static_cast<uint32_t>(l.outDevice), &f, nullptr, 0,
                            WAVE_FORMAT_QUERY);
    return e == MMSYSERR_NOERROR;
}

// Returns a copy, so changes to it do not reach the stored record. A number outside the table
// gives a default record, with a user rate of 55200.
DeviceFormat InputRecord(int number)
{
    if (number < 0 || number >= DeviceRecordCount)
        return DeviceFormat{};
    return L().in[static_cast<std::size_t>(number)];
}

DeviceFormat OutputRecord(int number)
{
    if (number < 0 || number >= DeviceRecordCount)
        return DeviceFormat{};
    return L().out[static_cast<std::size_t>(number)];
}

float GetDcLeft()
{
    return CurrentIn().dcLeft;
}

void SetDcLeft(float x)
{
    // FetchBlock reads the offset anew for each block, so a change takes effect without reopening
    // the input.
    CurrentIn().dcLeft = x;
}

float GetDcRight()
{
    return CurrentIn().dcRight;
}

void SetDcRight(float x)
{
    CurrentIn().dcRight = x;
}

bool GetDcAuto()
{
    return CurrentIn().dcAuto;
}

void SetDcAuto(bool on)
{
    // Only the flag changes; the manual offsets keep their values for when it is switched off
    // again.
    CurrentIn().dcAuto = on;
}
