// Key rules of the sound settings.
#include "audio/sound_keys.h"

std::string DeviceKeyBase(std::string_view deviceName)
{
    std::string key(deviceName);
    for (char& c : key) {
        if (c == ' ')
            c = '_';
        else if (c == '[')
            c = '(';
        else if (c == ']')
            c = ')';
    }
    return key;
}

int32_t AcceptedSineBufferBytes(std::optional<int32_t> stored, int32_t current)
{
    if (!stored || *stored <= 256 || *stored >= 65536)
        return current;
    return *stored - *stored % 8;
}

StoredBits DecodeStoredBits(std::optional<int32_t> stored)
{
    StoredBits result;
    if (!stored)
        return result;
    result.bits = *stored;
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
