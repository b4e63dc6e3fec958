// Key rules of the sound settings.
#include "audio/sound_keys.h"

#include "platform/wave_driver.h"

std::string DeviceKeyBase(std::string_view deviceName)
{
    // The order of replacement does not matter, since no replacement is itself replaced: "Card
    // [A=1]" becomes "Card_(A-1)".
    std::string key(deviceName);
    for (char& c : key) {
        if (c == ' ')
            c = '_';
        else if (c == '[')
            c = '(';
        else if (c == ']')
            c = ')';
        else if (c == '=')
            c = '-';  // an ALSA name's arguments ("CARD=PCH"): the key ends at the first "="
    }
    return key;
}

int32_t AcceptedSineBufferBytes(std::optional<int32_t> stored, int32_t current)
{
    if (!stored || *stored <= 256 || *stored >= 65536)
        return current;
    // 5001 leaves remainder 1 and gives 5000; the smallest accepted value, 257, gives 256.
    return *stored - *stored % 8;
}

StoredBits DecodeStoredBits(std::optional<int32_t> stored)
{
    StoredBits result;
    if (!stored)
        return result;
    result.bits = *stored;
    // 1016 gives 16 bits with swap, while exactly 1000 stays 1000 without swap.
    if (result.bits > 1000) {
        result.swap = true;
        result.bits -= 1000;
    }
    return result;
}

int32_t EncodeStoredBits(int32_t bitsAsStored, bool swap)
{
    return bitsAsStored + (swap ? 1000 : 0);
}

StoredBits AcceptedStoredBits(std::optional<int32_t> stored)
{
    // The depth is tested after the swap offset is off: 1024 passes as 24 with swap, but 1012
    // leaves 12 and loses its swap as well.
    const StoredBits b = DecodeStoredBits(stored);
    if (b.bits == 8 || b.bits == 16 || b.bits == 24 || b.bits == 32)
        return b;
    return StoredBits{};
}

int32_t AcceptedStoredRate(std::optional<int32_t> stored, int32_t fallback)
{
    // Values below 1 are refused first, so the cast to unsigned cannot wrap a negative rate.
    if (!stored || *stored < 1 || static_cast<uint32_t>(*stored) > MaxCarriedRate)
        return fallback;
    return *stored;
}
