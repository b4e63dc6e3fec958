// Biquad design by the bilinear transform, the stereo block filter and the pink-noise shaper.
#include "dsp/biquad.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kSqrt2 = 1.41421356237309504880;
constexpr double kLn10 = 2.30258509299404568402;

// Module state: the rate of the next design and the scratch values of the last one.
struct DesignState {
    int32_t filterSampleRate = 0;
    double t = 0.0;
    double t2 = 0.0;
    double v = 1.0;
    double w = 1.0;
    double omega = 0.0;
    double omega2 = 0.0;
    double b = 0.0;
    double n2 = 0.0, n1 = 0.0, n0 = 0.0, d2 = 0.0, d1 = 0.0, d0 = 0.0;
};

DesignState state;
PinkNoiseShaper shaper;

constexpr BiquadCoefficients kBypassRecord{1.0, 0.0, 0.0, 0.0, 0.0};

bool AllFinite(const BiquadCoefficients& c)
{
    return std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a1) &&
           std::isfinite(c.a2);
}

// One step of the difference equation on a history.
inline double Step(const BiquadCoefficients& c, BiquadHistory& h, double input)
{
    h.x2 = h.x1;
    h.y2 = h.y1;
    h.x1 = h.x0;
    h.y1 = h.y0;
    h.x0 = input;
    h.y0 = c.b0 * h.x0 + c.b1 * h.x1 + c.b2 * h.x2 + c.a1 * h.y1 + c.a2 * h.y2;
    return h.y0;
}

}  // namespace

void SetFilterSampleRate(int32_t rate)
{
    state.filterSampleRate = rate;
    state.t = rate != 0 ? 1.0 / rate : 0.0;
    state.t2 = state.t * state.t;
}

int32_t FilterSampleRate()
{
    return state.filterSampleRate;
}

double PrewarpFrequency(double f)
{
    const double fs = state.filterSampleRate;
    if (state.filterSampleRate <= 0)
        return f;
    return fs / kPi * std::tan(kPi * f / fs);
}

int DesignBiquad(uint8_t kind, int32_t frequency, BiquadCoefficients& coefficients, double q, double gainDb)
{
    if (kind > FilterKind::AllPass)
        return 0;
    DesignState& s = state;
    const int32_t rate = s.filterSampleRate;
    // The pre-warping tangent reaches π/2 at half the rate: designs there or above are made at
    // the highest whole frequency below it.
    int32_t f0 = frequency;
    if (rate > 0 && 2 * static_cast<int64_t>(f0) >= rate)
        f0 = (rate - 1) / 2;

    const double g = gainDb;
    const double a = std::fabs(g) / 20.0;
    s.v = std::exp(a * kLn10);
    s.w = std::exp(a / kSqrt2 * kLn10);
    s.omega = kTwoPi * PrewarpFrequency(f0);
    s.omega2 = s.omega * s.omega;
    const double halfBand = f0 / (2.0 * q);
    const double f1 = std::sqrt(static_cast<double>(f0) * f0 + halfBand * halfBand) - halfBand;
    const double cw = PrewarpFrequency(f0);
    const double dw = PrewarpFrequency(f1);
    s.b = (cw * cw / dw - dw) / cw;

    if (kind == FilterKind::Bypass || rate <= 0 || f0 < 0) {
        coefficients = kBypassRecord;
        return 0;
    }

    const double v = s.v;
    const double w = s.w;
    const double om = s.omega;
    const double om2 = s.omega2;
    const double b = s.b;
    double k = kSqrt2;
    if (g != 0.0) {
        const double denominator = v * v - w * w;
        // A gain so small that V and W round to the same value is flat like 0 dB.
        if (denominator > 0.0)
            k = std::sqrt((w * w - 1.0) / denominator);
    }
    double& n2 = s.n2;
    double& n1 = s.n1;
    double& n0 = s.n0;
    double& d2 = s.d2;
    double& d1 = s.d1;
    double& d0 = s.d0;
    switch (kind) {
    case FilterKind::LowShelf:
        if (g >= 0.0) {
            n2 = 1; n1 = 2.0 * std::sqrt(v) * om; n0 = v * om2;
            d2 = 1; d1 = (v + 1.0) * om / w; d0 = om2;
        } else {
            n2 = 1; n1 = (v + 1.0) * om / w; n0 = om2;
            d2 = 1; d1 = 2.0 * std::sqrt(v) * om; d0 = v * om2;
        }
        break;
    case FilterKind::HighShelf:
        if (g >= 0.0) {
            n2 = v; n1 = 2.0 * std::sqrt(v) * om; n0 = om2;
            d2 = 1; d1 = (v + 1.0) * om / w; d0 = om2;
        } else {
            n2 = 1; n1 = (v + 1.0) * om / w; n0 = om2;
            d2 = v; d1 = 2.0 * std::sqrt(v) * om; d0 = om2;
        }
        break;
    case FilterKind::Peaking:
        if (g > 0.0) {
            n2 = 1; n1 = k * v * b * om; n0 = om2;
            d2 = 1; d1 = k * b * om; d0 = om2;
        } else {
            n2 = 1; n1 = k * b * om; n0 = om2;
            d2 = 1; d1 = k * v * b * om; d0 = om2;
        }
        break;
    case FilterKind::LowPass:
        n2 = 0; n1 = 0; n0 = om2;
        d2 = 1; d1 = kSqrt2 * om; d0 = om2;
        break;
    case FilterKind::HighPass:
        n2 = 1; n1 = 0; n0 = 0;
        d2 = 1; d1 = kSqrt2 * om; d0 = om2;
        break;
    case FilterKind::BandPass:
        n2 = 0; n1 = b * om; n0 = 0;
        d2 = 1; d1 = b * om; d0 = om2;
        break;
    case FilterKind::Notch:
        n2 = 1; n1 = 0; n0 = om2;
        d2 = 1; d1 = b * om; d0 = om2;
        break;
    case FilterKind::AllPass:
        n2 = 1; n1 = -2.0 * om; n0 = om2;
        d2 = 1; d1 = 2.0 * om; d0 = om2;
        break;
    default:
        break;
    }

    const double t = s.t;
    const double t2 = s.t2;
    const double a0 = d0 * t2 + 2.0 * d1 * t + 4.0 * d2;
    BiquadCoefficients result;
    result.b0 = (n0 * t2 + 2.0 * n1 * t + 4.0 * n2) / a0;
    result.b1 = (2.0 * n0 * t2 - 8.0 * n2) / a0;
    result.b2 = (n0 * t2 - 2.0 * n1 * t + 4.0 * n2) / a0;
    result.a1 = -(2.0 * d0 * t2 - 8.0 * d2) / a0;
    result.a2 = -(d0 * t2 - 2.0 * d1 * t + 4.0 * d2) / a0;
    // A Q of zero, a frequency of 0 Hz for the band kinds or an absurd gain cannot be designed;
    // such a section passes the signal unchanged rather than filling it with NaN.
    coefficients = AllFinite(result) ? result : kBypassRecord;
    return 0;
}

int FilterStereoBlock(const BiquadCoefficients& coefficients, int32_t frames, float* samples)
{
    if (samples == nullptr || frames <= 0)
        return 0;
    const BiquadCoefficients c = coefficients;
    // The two channels are independent; running them side by side in one loop gives each the
    // same sequence of operations as running them one after the other.
    BiquadHistory first{};
    BiquadHistory second{};
    for (int32_t frame = 0; frame < frames; ++frame) {
        float* pair = samples + 2 * static_cast<size_t>(frame);
        pair[0] = static_cast<float>(Step(c, first, pair[0]));

        second.x2 = second.x1;
        second.y2 = second.y1;
        second.x1 = second.x0;
        second.y1 = second.y0;
        second.x0 = pair[1];
        double y = c.b0 * second.x0 + c.b1 * second.x1 + c.b2 * second.x2 + c.a1 * second.y1 + c.a2 * second.y2;
        if (y > 1.0)
            y = 1.0;
        second.y0 = y;
        pair[1] = static_cast<float>(y);
    }
    return 0;
}

PinkNoiseShaper& PinkShaper()
{
    return shaper;
}

void SetupPinkNoiseShaper(BiquadCoefficients coefficients[kPinkNoiseSlots])
{
    PinkNoiseShaper& p = shaper;
    for (int32_t i = 0; i < kPinkNoiseSlots; ++i) {
        p.kind[i] = FilterKind::Peaking;
        p.frequency[i] = 20 << i;
        p.q[i] = 1.0;
        p.gainDb[i] = 2.0 - i;
    }
    const int32_t rate = state.filterSampleRate;
    const int32_t half = rate / 2;
    // At most 12 peaking bands, so that the closing shelf always finds a slot.
    p.stageCount = 1;
    for (int32_t i = 0; i < kPinkNoiseSlots - 1 && p.frequency[i] < half; ++i) {
        ++p.stageCount;
        DesignBiquad(p.kind[i], p.frequency[i], coefficients[i], p.q[i], p.gainDb[i]);
    }
    const int32_t last = p.stageCount - 1;
    p.kind[last] = FilterKind::HighShelf;
    p.frequency[last] = static_cast<int32_t>(std::nearbyint(rate / 2.4));
    p.gainDb[last] = -30.0;
    p.q[last] = 1.0;
    DesignBiquad(p.kind[last], p.frequency[last], coefficients[last], p.q[last], p.gainDb[last]);
    for (BiquadHistory& h : p.histories)
        h = BiquadHistory{};
}

int FilterPinkNoiseSample(const BiquadCoefficients coefficients[kPinkNoiseSlots],
                          BiquadHistory histories[kPinkNoiseSlots], double& value)
{
    int32_t stages = shaper.stageCount;
    if (stages > kPinkNoiseSlots)
        stages = kPinkNoiseSlots;
    double x = value;
    for (int32_t i = 0; i < stages; ++i)
        x = Step(coefficients[i], histories[i], x);
    if (stages > 0)
        value = x;
    return 0;
}
