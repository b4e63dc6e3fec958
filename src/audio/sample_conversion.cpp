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

// raw / fullScale. For 8 and 16 bits the full scale is a power of two, whose reciprocal is
// exact: the product is the quotient bit for bit, and it vectorizes.
template <int Bytes>
inline double Scaled(int32_t raw, double fullScale)
{
    if constexpr (Bytes == 1)
        return static_cast<double>(raw) * (1.0 / 128.0);
    else if constexpr (Bytes == 2)
        return static_cast<double>(raw) * (1.0 / 32768.0);
    else
        return static_cast<double>(raw) / fullScale;
}

// The conversion of count samples of one size: the overloads counted. Each value is
// raw / fullScale plus its channel's offset, in double, stored as a single; the pairs exchanged
// unless swap (the block holds the right channel first).
template <int Bytes>
int32_t ConvertSamples(const uint8_t* data, std::size_t count, double fullScale, double offEven, double offOdd,
                       bool swap, float* out, std::size_t capacity)
{
    int32_t overloads = 0;
    const std::size_t pairs = count / 2;
    const std::size_t even = swap ? 0 : 1, odd = swap ? 1 : 0;
    for (std::size_t p = 0; p < pairs; ++p) {
        // Every sample size fits 32 bits, which convert to double in vector registers.
        const auto a = static_cast<int32_t>(RawSample(data, Bytes, 2 * p));
        const auto b = static_cast<int32_t>(RawSample(data, Bytes, 2 * p + 1));
        overloads += IsOverload(Bytes, a) + IsOverload(Bytes, b);
        out[2 * p + even] = static_cast<float>(Scaled<Bytes>(a, fullScale) + offEven);
        out[2 * p + odd] = static_cast<float>(Scaled<Bytes>(b, fullScale) + offOdd);
    }
    if (count % 2 != 0) {
        // An odd count leaves the last sample without a partner; it is kept only when its
        // exchanged place still lies inside the block.
        const std::size_t i = count - 1;
        const auto raw = static_cast<int32_t>(RawSample(data, Bytes, i));
        overloads += IsOverload(Bytes, raw);
        const std::size_t d = swap ? i : (i ^ 1u);
        if (d < capacity)
            out[d] = static_cast<float>(Scaled<Bytes>(raw, fullScale) + offEven);
    }
    return overloads;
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

    result.overloads = bytes == 1   ? ConvertSamples<1>(data, count, fullScale, offEven, offOdd, how.swapChannels, out, capacity)
                       : bytes == 2 ? ConvertSamples<2>(data, count, fullScale, offEven, offOdd, how.swapChannels, out, capacity)
                                    : ConvertSamples<4>(data, count, fullScale, offEven, offOdd, how.swapChannels, out, capacity);
    return result;
}
