// Conversion of a recorded block of raw PCM bytes into the program's float pairs: full scale
// +-1.0, DC offsets applied per device position, channel pairs ordered, overloads counted.
#pragma once

#include <cstddef>
#include <cstdint>

struct BlockConversion {
    int bitsPerSample = 16;  // 8, 16, 24 or 32 (24-bit samples travel in 32-bit containers)
    bool swapChannels = false;  // keep the device order (left first) instead of exchanging pairs
    bool dcAuto = false;        // offsets from the block's own means instead of the fixed ones
    float dcLeft = 0.0f;        // added to the device's even positions (first channel)
    float dcRight = 0.0f;       // added to the odd positions
};

struct ConvertedBlock {
    int32_t sampleCount = 0;  // S: floats written (recorded bytes / bytes per sample)
    int32_t overloads = 0;    // samples at or beyond the ends of the integer range
};

// Bytes of one sample in its container: 1, 2 or 4.
int BytesPerSample(int bitsPerSample);
// The integer value of full scale used for the offsets: 128, 32768 or 2147483647.
double FullScaleOf(int bytesPerSample);

// Converts bytesRecorded bytes of data into out (capacity floats). The sample count is limited
// to the capacity, so a driver that reports more bytes than the block holds cannot overrun it.
ConvertedBlock ConvertCaptureBlock(const uint8_t* data, uint32_t bytesRecorded,
                                   const BlockConversion& how, float* out, std::size_t capacity);
