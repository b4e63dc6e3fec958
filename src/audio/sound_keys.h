// Key rules of the sound settings (section SDSOUND): the key base made from a device name and
// the acceptance of a stored sine-buffer size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* SoundSection = "SDSOUND";
// The audio layer reads its keys through a buffer of this size.
inline constexpr std::size_t SoundReadBuffer = 30;

// The device name with every blank replaced by "_", "[" by "(" and "]" by ")".
std::string DeviceKeyBase(std::string_view deviceName);

// The sine-buffer size that a stored SINWAVERAM2 value leaves: a value strictly between 256 and
// 65536 rounded down to a multiple of 8, otherwise (also when unparsable) the current size.
int32_t AcceptedSineBufferBytes(std::optional<int32_t> stored, int32_t current);

// A stored bit-depth value: above 1000 means swapped channels, with 1000 taken off.
struct StoredBits {
    int32_t bits = 16;
    bool swap = false;
};
StoredBits DecodeStoredBits(std::optional<int32_t> stored);
int32_t EncodeStoredBits(int32_t bitsAsStored, bool swap);

// What a load takes from the stored values: a bit depth (after the swap convention) of 8, 16, 24
// or 32, and a rate or user rate of 1 .. MaxCarriedRate Hz. Anything else counts as unreadable
// and gives the default (16 bits without swap, or fallback): the format record holds these in
// unsigned fields, where a stored -5 Hz would wrap and be written back as 4294967291.
StoredBits AcceptedStoredBits(std::optional<int32_t> stored);
int32_t AcceptedStoredRate(std::optional<int32_t> stored, int32_t fallback);
