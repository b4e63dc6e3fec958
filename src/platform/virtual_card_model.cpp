// The virtual card's settings (section VIRTUALCARD), its device-under-test model and the capture
// quantiser.
#include "platform/virtual_card.h"

#include "platform/profile_values.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <sstream>

namespace {

constexpr const char* kSection = "VIRTUALCARD";
constexpr int32_t kMaxDelay = 4800;

// A level outside [low, high] (or not finite) is unreadable and keeps the default: a gain of
// 1e39 dB would turn every sample into infinity.
double Decimal(const ProfileReader& r, const char* key, double fallback, double low, double high)
{
    const double v = r.DecimalOr(key, "", fallback);
    return std::isfinite(v) && v >= low && v <= high ? v : fallback;
}

int32_t Integer(const ProfileReader& r, const char* key, int32_t fallback)
{
    return r.IntegerOr(key, "", fallback);
}

// "8,16,24" -> {8, 16, 24}; nullopt-like empty result with ok = false when a part does not parse.
std::vector<int32_t> IntegerList(const std::string& text, bool& ok)
{
    std::vector<int32_t> values;
    ok = true;
    std::string part;
    std::stringstream in(text);
    while (std::getline(in, part, ',')) {
        part.erase(0, part.find_first_not_of(" \t"));
        part.erase(part.find_last_not_of(" \t") + 1);
        if (part.empty())
            continue;
        auto v = ParseProfileInteger(part);
        if (!v) {
            ok = false;
            return {};
        }
        values.push_back(*v);
    }
    return values;
}

double DbToAmplitude(double db)
{
    return db <= -192.0 ? 0.0 : std::pow(10.0, db / 20.0);
}

std::complex<double> SectionResponse(const BiquadCoefficients& k, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 - k.a1 * z1 - k.a2 * z2);
}

}  // namespace

VirtualCardSettings ReadVirtualCardSettings(const std::string& file)
{
    VirtualCardSettings s;
    if (file.empty())
        return s;
    ProfileReader r(file, kSection, 256);
    s.gainDb = Decimal(r, "Gain", s.gainDb, -192.0, 60.0);
    s.lowCut = std::max(0, Integer(r, "LowCut", s.lowCut));
    s.highCut = std::max(0, Integer(r, "HighCut", s.highCut));
    s.harmonic2Db = Decimal(r, "Harmonic2", s.harmonic2Db, -400.0, 20.0);
    s.harmonic3Db = Decimal(r, "Harmonic3", s.harmonic3Db, -400.0, 20.0);
    s.noiseFloorDb = Decimal(r, "NoiseFloor", s.noiseFloorDb, -400.0, 20.0);
    s.humDb = Decimal(r, "Hum", s.humDb, -400.0, 20.0);
    s.humFrequency = std::max(0, Integer(r, "HumFrequency", s.humFrequency));
    s.dcDb = Decimal(r, "DC", s.dcDb, -400.0, 0.0);
    s.delayFrames = std::clamp(Integer(r, "Delay", s.delayFrames), 0, kMaxDelay);
    s.invert = Integer(r, "Invert", 0) != 0;
    s.crosstalkDb = Decimal(r, "Crosstalk", s.crosstalkDb, -400.0, 0.0);
    bool ok = false;
    const std::string bits = r.Text("Bits", "");
    if (!bits.empty()) {
        auto list = IntegerList(bits, ok);
        if (ok && !list.empty())
            s.bits = list;
    }
    s.minRate = std::max(1, Integer(r, "MinRate", s.minRate));
    s.maxRate = std::max(s.minRate, Integer(r, "MaxRate", s.maxRate));
    auto refused = IntegerList(r.Text("RefuseRates", ""), ok);
    if (ok)
        s.refusedRates = refused;
    return s;
}

uint32_t ReadVirtualCardFailure(const std::string& file, const char* key)
{
    if (file.empty())
        return 0;
    const int32_t code = ProfileReader(file, kSection, 256).IntegerOr(key, "0", 0);
    return code > 0 ? static_cast<uint32_t>(code) : 0;
}

bool VirtualCardAccepts(const VirtualCardSettings& s, const WaveFormat& f)
{
    const int32_t bits = f.wBitsPerSample == 32 ? 24 : f.wBitsPerSample;
    if (std::find(s.bits.begin(), s.bits.end(), bits) == s.bits.end()
        && !(bits == 24 && std::find(s.bits.begin(), s.bits.end(), 32) != s.bits.end()))
        return false;
    const auto rate = static_cast<int64_t>(f.nSamplesPerSec);
    if (rate < s.minRate || rate > s.maxRate)
        return false;
    return std::find(s.refusedRates.begin(), s.refusedRates.end(), rate) == s.refusedRates.end();
}

VirtualCardModel::VirtualCardModel(const VirtualCardSettings& settings, int32_t rate)
    : settings_(settings), rate_(std::max(1, rate))
{
    gain_ = std::pow(10.0, settings.gainDb / 20.0);
    // x + a2 x^2 + a3 x^3 turns a full-scale sine into harmonics of a2/2 and a3/4.
    a2_ = 2.0 * DbToAmplitude(settings.harmonic2Db);
    a3_ = 4.0 * DbToAmplitude(settings.harmonic3Db);
    noiseSigma_ = DbToAmplitude(settings.noiseFloorDb);
    humAmplitude_ = DbToAmplitude(settings.humDb);
    dc_ = DbToAmplitude(settings.dcDb);
    crosstalk_ = DbToAmplitude(settings.crosstalkDb);
    humStep_ = 2.0 * std::numbers::pi * settings.humFrequency / rate_;
    humStepSin_ = std::sin(humStep_);
    humStepCos_ = std::cos(humStep_);
    // The program's own second-order Butterworth sections. The designer keeps its sample rate
    // in one global of the interface thread: it is set for the design and given back after.
    const int32_t previousRate = FilterSampleRate();
    SetFilterSampleRate(rate_);
    if (settings.lowCut > 0 && settings.lowCut < rate_ / 2)
        DesignBiquad(FilterKind::HighPass, settings.lowCut, sections_[sectionCount_++], std::numbers::sqrt2 / 2, 0.0);
    if (settings.highCut > 0 && settings.highCut < 0.49 * rate_)
        DesignBiquad(FilterKind::LowPass, settings.highCut, sections_[sectionCount_++], std::numbers::sqrt2 / 2, 0.0);
    SetFilterSampleRate(previousRate);
    delay_.assign(static_cast<size_t>(settings.delayFrames) + 1, 0.0);
}

double VirtualCardModel::Noise()
{
    // Gaussian by the polar form of Box-Muller over a xorshift generator: the same noise in
    // every run, two values per logarithm and no sine or cosine (the card runs all the time a
    // measurement does, so its cost counts).
    if (spareValid_) {
        spareValid_ = false;
        return spare_;
    }
    auto uniform = [this] {
        noiseState_ ^= noiseState_ >> 12;
        noiseState_ ^= noiseState_ << 25;
        noiseState_ ^= noiseState_ >> 27;
        return ((noiseState_ * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
    };
    double u = 0.0, v = 0.0, q = 0.0;
    do {
        u = 2.0 * uniform() - 1.0;
        v = 2.0 * uniform() - 1.0;
        q = u * u + v * v;
    } while (q >= 1.0 || q < 1e-300);
    const double m = std::sqrt(-2.0 * std::log(q) / q);
    spare_ = v * m;
    spareValid_ = true;
    return u * m;
}

void VirtualCardModel::Process(double& left, double& right)
{
    const double playedLeft = left;
    double x = gain_ * right;
    x = x + a2_ * x * x + a3_ * x * x * x;
    for (int i = 0; i < sectionCount_; ++i) {
        const BiquadCoefficients& k = sections_[i];
        double* h = history_[i];
        const double y = k.b0 * x + k.b1 * h[0] + k.b2 * h[1] + k.a1 * h[2] + k.a2 * h[3];
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        x = y;
    }
    delay_[delayPos_] = x;
    delayPos_ = (delayPos_ + 1) % delay_.size();
    right = delay_[delayPos_];  // the oldest value: settings.delayFrames frames ago
    if (settings_.invert)
        right = -right;
    right += crosstalk_ * playedLeft;

    double common = dc_;
    if (humAmplitude_ > 0.0) {
        // The hum's phasor turns by one step per frame; it is set anew from the phase every
        // second, so rounding never lets its length drift.
        common += humAmplitude_ * humSin_;
        const double c = humCos_ * humStepCos_ - humSin_ * humStepSin_;
        humSin_ = humSin_ * humStepCos_ + humCos_ * humStepSin_;
        humCos_ = c;
        if (++humFrames_ >= rate_) {
            humFrames_ = 0;
            humPhase_ = std::fmod(humPhase_ + humStep_ * rate_, 2.0 * std::numbers::pi);
            humSin_ = std::sin(humPhase_);
            humCos_ = std::cos(humPhase_);
        }
    }
    if (noiseSigma_ > 0.0) {
        left += noiseSigma_ * Noise();
        right += noiseSigma_ * Noise();
    }
    left += common;
    right += common;
}

double VirtualCardModel::Magnitude(double f) const
{
    const double w = 2.0 * std::numbers::pi * f / rate_;
    std::complex<double> h = gain_;
    for (int i = 0; i < sectionCount_; ++i)
        h *= SectionResponse(sections_[i], w);
    return std::abs(h);
}

double VirtualCardModel::Phase(double f) const
{
    const double w = 2.0 * std::numbers::pi * f / rate_;
    std::complex<double> h = 1.0;
    for (int i = 0; i < sectionCount_; ++i)
        h *= SectionResponse(sections_[i], w);
    return std::arg(h) - w * settings_.delayFrames + (settings_.invert ? std::numbers::pi : 0.0);
}

void QuantiseSample(double x, uint16_t bits, char* p)
{
    if (!std::isfinite(x))
        x = 0.0;
    switch (bits) {
    case 8: {
        const double raw = std::clamp(std::nearbyint(x * 128.0), -128.0, 127.0);
        p[0] = static_cast<char>(static_cast<int>(raw) + 128);
        break;
    }
    case 16: {
        const auto raw = static_cast<int16_t>(std::clamp(std::nearbyint(x * 32768.0), -32768.0, 32767.0));
        std::memcpy(p, &raw, 2);
        break;
    }
    default: {
        const auto raw = static_cast<int32_t>(
            std::clamp(std::nearbyint(x * 2147483648.0), -2147483648.0, 2147483647.0));
        std::memcpy(p, &raw, 4);
        break;
    }
    }
}
