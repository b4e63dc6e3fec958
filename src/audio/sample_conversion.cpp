// Capture block conversion: one pass, two with the automatic DC offset.
#include "audio/sample_conversion.h"

namespace {

// Raw integer value of sample i (8-bit samples are offset binary, 128 = zero).
inline int64_t RawSample(const uint8_t* data, int bytes, std::size_t i)
{
    switch (bytes) {
    case 1:
        return int64_t{data[i]} - 128;
    case 2: {
        const uint8_t* p = data + 2 * i;
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    }
    default: {
        const uint8_t* p = data + 4 * i;
        const uint32_t u = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                           (uint32_t{p[3]} << 24);
        return static_cast<int32_t>(u);
    }
    }
}

inline bool IsOverload(int bytes, int64_t raw)
{
    switch (bytes) {
    case 1:
        return raw == -128 || raw == 127;
    case 2:
        return raw == -32768 || raw == 32767;
    default:
        // 24-bit samples travel left-justified in 32-bit containers: their largest value is
        // 0x7FFFFF00, which must count as overloaded just as 2147483647 does.
        return raw <= -2147483647 || raw >= 0x7FFFFF00;
    }
}

}  // namespace

int BytesPerSample(int bitsPerSample)
{
    if (bitsPerSample == 8)
        return 1;
    if (bitsPerSample == 16)
        return 2;
    return 4;
}

double FullScaleOf(int bytesPerSample)
{
    if (bytesPerSample == 1)
        return 128.0;
    if (bytesPerSample == 2)
        return 32768.0;
    return 2147483647.0;
}

ConvertedBlock ConvertCaptureBlock(const uint8_t* data, uint32_t bytesRecorded,
                                   const BlockConversion& how, float* out, std::size_t capacity)
{
    ConvertedBlock result;
    if (!data || !out)
        return result;
    const int bytes = BytesPerSample(how.bitsPerSample);
    std::size_t count = bytesRecorded / static_cast<uint32_t>(bytes);
    if (count > capacity)
        count = capacity;
    result.sampleCount = static_cast<int32_t>(count);
    if (count == 0)
        return result;

    const double fullScale = FullScaleOf(bytes);
    double offEven = how.dcLeft;
    double offOdd = how.dcRight;
    if (how.dcAuto) {
        // Each channel holds S/2 samples, so 2*sum/S is its mean; 64-bit sums never overflow
        // for the at most 65536 samples of a block.
        int64_t sumEven = 0, sumOdd = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (i % 2 == 0)
                sumEven += RawSample(data, bytes, i);
            else
                sumOdd += RawSample(data, bytes, i);
        }
        const double s = static_cast<double>(count);
        offEven = -(2.0 * static_cast<double>(sumEven) / s) / fullScale;
        offOdd = -(2.0 * static_cast<double>(sumOdd) / s) / fullScale;
    }

    int32_t overloads = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int64_t raw = RawSample(data, bytes, i);
        if (IsOverload(bytes, raw))
            ++overloads;
        const double value = static_cast<double>(raw) / fullScale + ((i % 2 == 0) ? offEven : offOdd);
        const std::size_t d = how.swapChannels ? i : (i ^ 1u);
        // An odd count leaves the last sample without a partner; it is kept only when its
        // exchanged place still lies inside the block.
        if (d < capacity)
            out[d] = static_cast<float>(value);
    }
    result.overloads = overloads;
    return result;
}
