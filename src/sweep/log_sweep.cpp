// The logarithmic sine sweep's signal, its deconvolution (FFTW for the long transforms) and the
// reading of the impulse responses.
#include "sweep/log_sweep.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <mutex>
#include <numbers>

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// Raised-cosine weight over a fade of length fade at distance d from the signal's edge.
double FadeWeight(double d, double fade)
{
    if (fade <= 0.0 || d >= fade)
        return 1.0;
    if (d <= 0.0)
        return 0.0;
    return 0.5 * (1.0 - std::cos(kPi * d / fade));
}

// One plan of a real transform of length n with its buffers (FFTW's aligned memory).
class RealTransform {
public:
    explicit RealTransform(int64_t n) : n_(n)
    {
        real_ = fftw_alloc_real(static_cast<size_t>(n));
        spectrum_ = fftw_alloc_complex(static_cast<size_t>(n / 2 + 1));
        const int size = static_cast<int>(n);
        forward_ = fftw_plan_dft_r2c_1d(size, real_, spectrum_, FFTW_ESTIMATE);
        backward_ = fftw_plan_dft_c2r_1d(size, spectrum_, real_, FFTW_ESTIMATE);
    }
    ~RealTransform()
    {
        fftw_destroy_plan(forward_);
        fftw_destroy_plan(backward_);
        fftw_free(real_);
        fftw_free(spectrum_);
    }
    RealTransform(const RealTransform&) = delete;
    RealTransform& operator=(const RealTransform&) = delete;

    int64_t Size() const { return n_; }
    int64_t Bins() const { return n_ / 2 + 1; }
    double* Real() { return real_; }
    Complex* Spectrum() { return reinterpret_cast<Complex*>(spectrum_); }
    void Forward() { fftw_execute(forward_); }
    // Overwrites the spectrum (FFTW's complex-to-real transform works in it).
    void Backward() { fftw_execute(backward_); }

private:
    int64_t n_;
    double* real_ = nullptr;
    fftw_complex* spectrum_ = nullptr;
    fftw_plan forward_ = nullptr;
    fftw_plan backward_ = nullptr;
};

}  // namespace

LogSweepPlan MakeLogSweepPlan(const LogSweepRequest& asked, int32_t outputRate, int32_t inputRate)
{
    LogSweepPlan p;
    const double rate = std::max(1000, std::min(outputRate, inputRate));
    const double top = 0.49 * rate;
    p.seconds = std::isfinite(asked.seconds) ? std::clamp(asked.seconds, kLogSweepMinSeconds, kLogSweepMaxSeconds) : 2.0;
    p.fromHz = std::isfinite(asked.fromHz) ? std::clamp(asked.fromHz, 1.0, top / 2.0) : 20.0;
    p.toHz = std::isfinite(asked.toHz) ? std::clamp(asked.toHz, p.fromHz * 1.01, 0.4999 * rate) : top;
    const double level = std::isfinite(asked.levelDb) ? std::min(asked.levelDb, 0.0) : 0.0;
    p.amplitude = std::pow(10.0, level / 20.0);
    // An octave below the band and half an octave above it where the rate leaves room: the fades
    // lie in those margins. The lower one is wide because the harmonics' impulses begin at k
    // times its edge, right where their lowest readings are made.
    p.f1 = std::max(std::min(p.fromHz, 1.0), p.fromHz / 2.0);
    p.f2 = std::max(p.toHz, std::min(p.toHz * std::numbers::sqrt2, top));
    p.rateL = p.seconds / std::log(p.f2 / p.f1);
    // Each fade covers its margin, and at least a few periods of its edge frequency (where the
    // margin is missing), but never more than a tenth of the sweep.
    const double marginIn = p.rateL * std::log(p.fromHz / p.f1);
    const double marginOut = p.rateL * std::log(p.f2 / p.toHz);
    p.fadeInSeconds = std::min(marginIn > 0.01 * p.seconds ? marginIn : 3.0 / p.f1, 0.1 * p.seconds);
    p.fadeOutSeconds = std::min(marginOut > 0.01 * p.seconds ? marginOut : 20.0 / p.f2, 0.1 * p.seconds);
    return p;
}

std::vector<double> LogSweepSignal(const LogSweepPlan& p, int32_t rate)
{
    const auto n = static_cast<int64_t>(std::llround(p.seconds * rate));
    std::vector<double> x(static_cast<size_t>(std::max<int64_t>(n, 1)));
    const double k = 2.0 * kPi * p.f1 * p.rateL;
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The phase grows to about 2π·f2·L (some 10^6 rad for 20 s): sin of a double keeps
        // the cycles exact there.
        const double phase = k * std::expm1(t / p.rateL);
        const double envelope = FadeWeight(t, p.fadeInSeconds) * FadeWeight(p.seconds - t, p.fadeOutSeconds);
        x[static_cast<size_t>(i)] = p.amplitude * envelope * std::sin(phase);
    }
    return x;
}

int64_t SmoothTransformLength(int64_t n)
{
    if (n <= 1)
        return 1;
    int64_t best = 1;
    while (best < n)
        best *= 2;
    for (int64_t a = 1; a < best; a *= 2)
        for (int64_t b = a; b < best; b *= 3)
            for (int64_t c = b; c < best; c *= 5)
                for (int64_t d = c; d < best; d *= 7)
                    if (d >= n)
                        best = d;
    return best;
}

struct LogSweepDeconvolver::Fft {
    explicit Fft(int64_t n) : transform(n), inverse(static_cast<size_t>(n / 2 + 1)) {}
    RealTransform transform;
    std::vector<Complex> inverse;  // the inverse filter's spectrum, scaled
};

LogSweepDeconvolver::LogSweepDeconvolver(const LogSweepPlan& plan, int32_t rate, int32_t recordFrames)
    : plan_(plan), rate_(std::max(1, rate))
{
    const std::vector<double> sweep = LogSweepSignal(plan, rate_);
    sweepFrames_ = static_cast<int64_t>(sweep.size());
    recordFrames_ = std::max<int64_t>(recordFrames, sweepFrames_);
    // The linear convolution of a recording with the inverse filter fits without wrapping.
    length_ = SmoothTransformLength(recordFrames_ + sweepFrames_ - 1);
    fft_ = std::make_unique<Fft>(length_);
    RealTransform& t = fft_->transform;
    const auto bins = static_cast<size_t>(t.Bins());

    // The inverse filter: the sweep reversed in time, its amplitude falling with the
    // instantaneous frequency (e^(-t/L)), so that the pink spectrum of the sweep turns white.
    double* r = t.Real();
    std::fill(r, r + length_, 0.0);
    for (int64_t i = 0; i < sweepFrames_; ++i)
        r[i] = sweep[static_cast<size_t>(sweepFrames_ - 1 - i)] * std::exp(-static_cast<double>(i) / rate_ / plan.rateL);
    t.Forward();
    std::vector<Complex>& inverse = fft_->inverse;
    std::copy(t.Spectrum(), t.Spectrum() + bins, inverse.begin());

    std::fill(r, r + length_, 0.0);
    std::copy(sweep.begin(), sweep.end(), r);
    t.Forward();
    std::vector<Complex> sweepSpectrum(t.Spectrum(), t.Spectrum() + bins);

    // Unit response of the played sweep in mid-band: the mean magnitude over a third of an
    // octave around the band's geometric centre.
    const double centre = std::sqrt(plan.f1 * plan.f2);
    const auto lo = static_cast<size_t>(std::ceil(centre * std::pow(2.0, -1.0 / 6.0) * length_ / rate_));
    const auto hi = std::min(bins - 1, static_cast<size_t>(centre * std::pow(2.0, 1.0 / 6.0) * length_ / rate_));
    double sum = 0.0;
    size_t count = 0;
    for (size_t k = lo; k <= hi; ++k, ++count)
        sum += std::abs(sweepSpectrum[k] * inverse[k]);
    const double scale = count > 0 && sum > 0.0 ? count / sum : 1.0;
    for (Complex& c : inverse)
        c *= scale;

    sweepDeconvolved_.resize(bins);
    for (size_t k = 0; k < bins; ++k)
        sweepDeconvolved_[k] = sweepSpectrum[k] * inverse[k];
}


LogSweepDeconvolver::Spectrum LogSweepDeconvolver::Deconvolved(const float* samples, int32_t stride, int32_t frames)
{
    RealTransform& t = fft_->transform;
    double* r = t.Real();
    std::fill(r, r + length_, 0.0);
    const int64_t n = std::min<int64_t>(std::max(frames, 0), recordFrames_);
    for (int64_t i = 0; i < n; ++i)
        r[i] = samples[i * stride];
    t.Forward();
    const Complex* s = t.Spectrum();
    const std::vector<Complex>& inverse = fft_->inverse;
    Spectrum out(static_cast<size_t>(t.Bins()));
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = s[k] * inverse[k];
    return out;
}

std::vector<double> LogSweepDeconvolver::Impulse(const Spectrum& spectrum)
{
    RealTransform& t = fft_->transform;
    const auto bins = static_cast<size_t>(t.Bins());
    std::copy(spectrum.begin(), spectrum.begin() + static_cast<std::ptrdiff_t>(std::min(bins, spectrum.size())), t.Spectrum());
    if (spectrum.size() < bins)
        std::fill(t.Spectrum() + spectrum.size(), t.Spectrum() + bins, Complex(0.0));
    t.Backward();
    std::vector<double> out(t.Real(), t.Real() + length_);
    const double norm = 1.0 / static_cast<double>(length_);
    for (double& v : out)
        v *= norm;
    return out;
}

namespace {

// Where the largest magnitude lies.
int64_t PeakIndex(const std::vector<double>& v)
{
    int64_t best = 0;
    double m = -1.0;
    for (size_t i = 0; i < v.size(); ++i) {
        const double a = std::fabs(v[i]);
        if (a > m) {
            m = a;
            best = static_cast<int64_t>(i);
        }
    }
    return best;
}

// A lag of a periodic impulse response of length n, from -n/2 on.
int64_t SignedLag(int64_t index, int64_t n)
{
    return index > n / 2 ? index - n : index;
}

// A window's weight at distance d (in frames) from its centre on a side of length side: flat
// over the inner half, a raised-cosine taper over the outer half.
double WindowWeight(double d, double side)
{
    if (side <= 0.0)
        return d == 0.0 ? 1.0 : 0.0;
    const double u = d / side;
    if (u <= 0.5)
        return 1.0;
    if (u >= 1.0)
        return 0.0;
    return 0.5 * (1.0 + std::cos(kPi * (u - 0.5) / 0.5));
}

// The spectrum of dense transforms of windowed stretches of the impulse responses. The stretch
// around `centre` is laid out with the centre at time 0 (what lies before wraps to the end), so
// the spectra carry no phase of the centre's lag.
class WindowedSpectra {
public:
    WindowedSpectra(int64_t size, int32_t rate) : transform_(size), rate_(rate) {}

    std::vector<Complex> Of(const std::vector<double>& v, int64_t centre, int64_t before, int64_t after)
    {
        if (v.empty())
            return std::vector<Complex>(static_cast<size_t>(transform_.Bins()));
        const int64_t m = transform_.Size();
        before = std::clamp<int64_t>(before, 0, m / 2 - 1);
        after = std::clamp<int64_t>(after, 0, m / 2 - 1);
        double* r = transform_.Real();
        std::fill(r, r + m, 0.0);
        const auto n = static_cast<int64_t>(v.size());
        for (int64_t i = -before; i <= after; ++i) {
            // The response's impulse is periodic in its length: what lies before lag 0 sits
            // at the end.
            const int64_t j = ((centre + i) % n + n) % n;
            const double w = WindowWeight(std::fabs(static_cast<double>(i)), static_cast<double>(i < 0 ? before : after));
            r[(i + m) % m] = v[static_cast<size_t>(j)] * w;
        }
        transform_.Forward();
        return {transform_.Spectrum(), transform_.Spectrum() + transform_.Bins()};
    }

    int64_t Size() const { return transform_.Size(); }
    double BinHz() const { return static_cast<double>(rate_) / static_cast<double>(transform_.Size()); }

private:
    RealTransform transform_;
    int32_t rate_;
};

// Reading a dense spectrum at any frequency: linear interpolation between bins, or the mean
// over a fraction of an octave (powers for the magnitude, complex values for the phase).
struct SpectrumReader {
    const std::vector<Complex>& s;
    double binHz;

    Complex At(double f) const
    {
        const double b = std::max(0.0, f / binHz);
        const auto i = static_cast<size_t>(b);
        if (i + 1 >= s.size())
            return s.back();
        const double t = b - static_cast<double>(i);
        return s[i] * (1.0 - t) + s[i + 1] * t;
    }

    // magnitude and mean complex value over 1/fraction octave around f (fraction 0: at f).
    void Smoothed(double f, int fraction, double& magnitude, Complex& mean) const
    {
        if (fraction > 0) {
            const double half = std::pow(2.0, 0.5 / fraction);
            const auto lo = static_cast<size_t>(std::ceil(f / half / binHz));
            const auto hi = std::min(s.size() - 1, static_cast<size_t>(std::floor(f * half / binHz)));
            if (hi > lo) {
                double power = 0.0;
                Complex sum = 0.0;
                for (size_t k = lo; k <= hi; ++k) {
                    power += std::norm(s[k]);
                    sum += s[k];
                }
                const auto count = static_cast<double>(hi - lo + 1);
                magnitude = std::sqrt(power / count);
                mean = sum / count;
                return;
            }
        }
        mean = At(f);
        magnitude = std::abs(mean);
    }
};

double Db(double magnitude)
{
    return magnitude > 0.0 ? std::max(-192.0, 20.0 * std::log10(magnitude)) : -192.0;
}

// The band edge of the ratios below the sweep: a fourth-order Butterworth high-pass at the
// sweep's lowest frequency, as the bilinear transform makes it (the analog prototype at
// tan(πf/fs)/tan(πfc/fs)). Causal, so what it rings lies after the impulse, inside the long side
// of the window; the readings divide it out again.
Complex EdgeHighPass(double f, double fc, double fs)
{
    if (f <= 0.0)
        return 0.0;
    const Complex s(0.0, std::tan(kPi * std::min(f, 0.4999 * fs) / fs) / std::tan(kPi * fc / fs));
    return (s * s * s * s) / ((s * s + 0.76536686473 * s + 1.0) * (s * s + 1.84775906502 * s + 1.0));
}

// The upper edge: 1 up to half way into the upper margin, falling along a raised cosine to 0 at
// the sweep's top (far above the band, so its short ringing on both sides does no harm).
double EdgeLowPass(double f, const LogSweepPlan& plan)
{
    const double flat = 0.5 * (plan.toHz + plan.f2);
    if (f >= plan.f2)
        return 0.0;
    if (f <= flat || plan.f2 <= flat)
        return 1.0;
    return 0.5 * (1.0 - std::cos(kPi * (plan.f2 - f) / (plan.f2 - flat)));
}

// The two edges per bin, computed once for a transform (a tangent per bin is dear on spectra of
// a million bins that several ratios share): for the ratios the product of both edges, for the
// windowed spectra the lower edge's reciprocal where it lets anything pass (else 0).
class EdgeTables {
public:
    EdgeTables(const LogSweepPlan& plan, int32_t rate) : plan_(plan), rate_(rate) {}

    const std::vector<Complex>& Both(size_t bins, double binHz)
    {
        if (both_.size() != bins || bothHz_ != binHz) {
            both_.resize(bins);
            for (size_t k = 0; k < bins; ++k) {
                const double f = static_cast<double>(k) * binHz;
                const double top = EdgeLowPass(f, plan_);
                both_[k] = top > 0.0 ? EdgeHighPass(f, plan_.f1, rate_) * top : Complex(0.0);
            }
            bothHz_ = binHz;
        }
        return both_;
    }

    const std::vector<Complex>& LowerReciprocal(size_t bins, double binHz)
    {
        if (lower_.size() != bins || lowerHz_ != binHz) {
            lower_.resize(bins);
            for (size_t k = 0; k < bins; ++k) {
                const Complex e = EdgeHighPass(static_cast<double>(k) * binHz, plan_.f1, rate_);
                lower_[k] = std::abs(e) > 1e-3 ? 1.0 / e : Complex(0.0);
            }
            lowerHz_ = binHz;
        }
        return lower_;
    }

private:
    LogSweepPlan plan_;
    int32_t rate_;
    std::vector<Complex> both_, lower_;
    double bothHz_ = 0.0, lowerHz_ = 0.0;
};

}  // namespace

struct LogSweepDeconvolver::Edges {
    Edges(const LogSweepPlan& plan, int32_t rate) : tables(plan, rate) {}
    EdgeTables tables;
};

LogSweepDeconvolver::~LogSweepDeconvolver() = default;

LogSweepDeconvolver::Edges& LogSweepDeconvolver::EdgeCache()
{
    if (!edges_)
        edges_ = std::make_unique<Edges>(plan_, rate_);
    return *edges_;
}

void LogSweepDeconvolver::Prepare(bool harmonics)
{
    EdgeCache().tables.Both(static_cast<size_t>(length_ / 2 + 1), static_cast<double>(rate_) / static_cast<double>(length_));
    if (harmonics)
        HarmonicCalibration();
}

namespace {

// The cross spectrum over the reference's power (a·b*/|b|² for one run; summed over runs the
// dual-channel estimate, which a delay common to both channels leaves as it is), limited to the
// swept band by the two edges. Outside the band the reference holds only noise and what is left
// of the inverse filter's ends.
LogSweepDeconvolver::Spectrum Ratio(const LogSweepDeconvolver::Spectrum& cross, const std::vector<double>& power,
                                    EdgeTables& edges, double binHz)
{
    const double peak = power.empty() ? 0.0 : *std::max_element(power.begin(), power.end());
    const double eps = peak * 1e-10;
    const std::vector<Complex>& edge = edges.Both(cross.size(), binHz);
    LogSweepDeconvolver::Spectrum out(cross.size());
    for (size_t k = 0; k < cross.size(); ++k) {
        const double p = power[k] + eps;
        out[k] = p > 0.0 ? edge[k] * (cross[k] / p) : Complex(0.0);
    }
    return out;
}

LogSweepDeconvolver::Spectrum Ratio(const LogSweepDeconvolver::Spectrum& a, const LogSweepDeconvolver::Spectrum& b,
                                    EdgeTables& edges, double binHz)
{
    LogSweepDeconvolver::Spectrum cross(a.size());
    std::vector<double> power(a.size());
    for (size_t k = 0; k < a.size(); ++k) {
        cross[k] = a[k] * std::conj(b[k]);
        power[k] = std::norm(b[k]);
    }
    return Ratio(cross, power, edges, binHz);
}

// A windowed spectrum with the lower edge's high-pass divided out where it lets anything pass.
void RemoveEdge(std::vector<Complex>& s, EdgeTables& edges, double binHz)
{
    const std::vector<Complex>& reciprocal = edges.LowerReciprocal(s.size(), binHz);
    for (size_t k = 0; k < s.size(); ++k)
        s[k] *= reciprocal[k];
}

// The window sides of the linear impulse: half way to the second harmonic's impulse before it;
// after it, as long as the lower edge's ringing lasts (its slowest poles decay with a time
// constant of 1/(0.38·2π·f1): ten of them) and at least as long as before.
struct WindowSides {
    int64_t before, after;
};

WindowSides LinearWindow(const LogSweepPlan& plan, int32_t rate, int64_t room)
{
    const double before = 0.5 * plan.rateL * std::log(2.0) * rate;
    const double ring = 2.0 * 10.0 / (0.38268 * 2.0 * kPi * plan.f1) * rate;
    const auto b = static_cast<int64_t>(before);
    return {b, std::max(b, std::min(static_cast<int64_t>(ring), room))};
}

// The readings of one response from its periodic impulse response h. calibration[k] is the
// windowed spectrum that a harmonic k + 2 of unit level gives (the sweep's own harmonic sweep
// through the same path), which holds the band edges of the harmonic's impulse.
// The linear part's spectrum of a periodic impulse response h read by the window at peak: the
// long side matters only near the lower edge, where its ringing lies; higher up the short
// symmetric window reads the response with less noise. They are blended from 8 to 16 times the
// sweep's lowest frequency.
std::vector<Complex> LinearSpectrum(const LogSweepPlan& plan, const std::vector<double>& h, int64_t peak,
                                    const WindowSides& sides, WindowedSpectra& spectra, EdgeTables& edges)
{
    const double binHz = spectra.BinHz();
    std::vector<Complex> response = spectra.Of(h, peak, sides.before, sides.after);
    RemoveEdge(response, edges, binHz);
    if (sides.after > sides.before) {
        std::vector<Complex> shortWindow = spectra.Of(h, peak, sides.before, sides.before);
        RemoveEdge(shortWindow, edges, binHz);
        for (size_t k = 0; k < response.size(); ++k) {
            const double f = static_cast<double>(k) * binHz;
            if (f <= 8.0 * plan.f1)
                continue;
            const double u = std::min(1.0, std::log2(f / (8.0 * plan.f1)));
            const double w = 0.5 * (1.0 - std::cos(kPi * u));
            response[k] = response[k] * (1.0 - w) + shortWindow[k] * w;
        }
    }
    return response;
}

LogSweepCurve ReadCurve(const LogSweepPlan& plan, int32_t rate, const std::vector<double>& h,
                        const LogSweepOptions& o, WindowedSpectra& spectra,
                        const std::vector<std::vector<Complex>>& calibration,
                        const std::vector<double>* noise, EdgeTables& edges)
{
    LogSweepCurve curve;
    const double fs = rate;
    const auto n = static_cast<int64_t>(h.size());
    const int64_t peak = PeakIndex(h);
    curve.delayFrames = static_cast<int32_t>(SignedLag(peak, n)) - (o.reference ? 0 : o.leadFrames);
    curve.removedDelay = o.givenDelay >= 0 ? o.givenDelay : curve.delayFrames;

    const double binHz = spectra.BinHz();
    // What lies after the impulse up to the fifth harmonic's impulse ahead of it (periodic h).
    const int64_t room = std::min<int64_t>(n - static_cast<int64_t>(plan.rateL * std::log(6.0) * fs), spectra.Size() / 2 - 1) -
                         static_cast<int64_t>(0.5 * plan.rateL * std::log(2.0) * fs);
    const WindowSides sides = LinearWindow(plan, rate, room);
    const std::vector<Complex> response = LinearSpectrum(plan, h, peak, sides, spectra, edges);
    std::vector<Complex> noiseSpectrum;
    if (noise)
        noiseSpectrum = LinearSpectrum(plan, *noise, peak, sides, spectra, edges);
    std::vector<std::vector<Complex>> harmonic;
    if (o.harmonics) {
        for (int k = 2; k <= kLogSweepHarmonics + 1; ++k) {
            const double centre = static_cast<double>(peak) - plan.rateL * std::log(double(k)) * fs;
            const auto before = static_cast<int64_t>(0.5 * plan.rateL * std::log((k + 1.0) / k) * fs);
            const auto after = static_cast<int64_t>(0.5 * plan.rateL * std::log(k / (k - 1.0)) * fs);
            harmonic.push_back(spectra.Of(h, std::llround(centre), before, after));
        }
    }

    const SpectrumReader reader{response, binHz};
    const double octaves = std::log2(plan.toHz / plan.fromHz);
    const int count = std::max(2, static_cast<int>(std::ceil(octaves * std::max(1, o.pointsPerOctave))) + 1);
    const double shift = static_cast<double>(curve.delayFrames - curve.removedDelay);
    curve.points.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        LogSweepPoint p;
        p.frequency = i == count - 1 ? plan.toHz : plan.fromHz * std::pow(plan.toHz / plan.fromHz, double(i) / (count - 1));
        const double f = p.frequency;
        double magnitude = 0.0;
        Complex mean;
        reader.Smoothed(f, o.smoothing, magnitude, mean);
        p.level = Db(magnitude);
        // The window starts at the peak, so its phase has the peak's lag removed; what of that
        // lag is not to be removed (a given delay) is turned back in.
        const double phase = std::arg(mean) - 2.0 * kPi * f * shift / fs;
        p.phase = std::remainder(phase, 2.0 * kPi) * 180.0 / kPi;
        if (p.phase <= -180.0)
            p.phase += 360.0;
        // The group delay from the phase difference across the smoothing band, at least 1/24
        // octave: over less the slope reads the window's fine ripple rather than the device.
        const int fraction = o.smoothing > 0 ? std::min(o.smoothing, 24) : 24;
        const double delta = std::max(binHz, f * (std::pow(2.0, 0.5 / fraction) - 1.0));
        const Complex up = reader.At(f + delta);
        const Complex down = reader.At(std::max(0.0, f - delta));
        const double slope = std::arg(up * std::conj(down)) / (2.0 * kPi * 2.0 * delta);
        p.groupDelayMs = (-slope + curve.delayFrames / fs) * 1000.0;
        if (noise) {
            double floor = 0.0;
            Complex ignored;
            SpectrumReader{noiseSpectrum, binHz}.Smoothed(f, o.smoothing, floor, ignored);
            p.noise = Db(floor);
        }
        for (int k = 0; k < kLogSweepHarmonics; ++k) {
            p.harmonic[k] = std::numeric_limits<double>::quiet_NaN();
            const double fk = (k + 2) * f;
            if (!o.harmonics || fk > plan.toHz || magnitude <= 0.0)
                continue;
            double hm = 0.0, unit = 0.0;
            Complex ignored;
            SpectrumReader{harmonic[static_cast<size_t>(k)], binHz}.Smoothed(fk, o.smoothing, hm, ignored);
            SpectrumReader{calibration[static_cast<size_t>(k)], binHz}.Smoothed(fk, o.smoothing, unit, ignored);
            if (hm > 0.0 && unit > 0.0)
                p.harmonic[k] = 20.0 * std::log10(hm / unit / magnitude);
        }
        curve.points.push_back(p);
    }

    // The impulse response from 5 ms before its peak to 50 ms after, on the measurement's time
    // axis (the peak at the delay).
    const auto before = static_cast<int64_t>(std::ceil(0.005 * fs));
    const auto after = static_cast<int64_t>(std::ceil(0.05 * fs));
    for (int64_t i = -before; i <= after; ++i)
        curve.impulse.push_back(h[static_cast<size_t>(((peak + i) % n + n) % n)]);
    curve.impulseStartMs = (curve.delayFrames - before) / fs * 1000.0;
    curve.impulseStepMs = 1000.0 / fs;
    return curve;
}

// The analysis' window size for a plan at a rate and a transform length (the harmonics'
// calibration is read with the same).
int64_t WindowedSpectraSize(const LogSweepPlan& plan, int32_t rate, int64_t length)
{
    const WindowSides sides = LinearWindow(plan, rate, length / 2);
    int64_t size = 1;
    while (size < std::max<int64_t>(2 * (sides.before + sides.after), 2 * static_cast<int64_t>(rate)))
        size *= 2;
    return size;
}

}  // namespace

const std::vector<LogSweepDeconvolver::Spectrum>& LogSweepDeconvolver::HarmonicCalibration()
{
    if (!calibration_.empty())
        return calibration_;
    const LogSweepPlan& plan = plan_;
    const int32_t rate = rate_;
    const double binHz = static_cast<double>(rate) / static_cast<double>(length_);
    EdgeTables& edges = EdgeCache().tables;
    WindowedSpectra spectra(WindowedSpectraSize(plan, rate, length_), rate);
    std::vector<Spectrum>& calibration = calibration_;
    // A harmonic of unit level: the sweep's own k-th harmonic sweep (its phase k·φ(t) under the
    // sweep's envelope) through the same ratio and window, one harmonic at a time (played as one
    // sum, the tails of their band edges would reach into each other's windows). sin kφ comes by
    // the recurrence sin((k+1)φ) = 2·cos φ·sin kφ − sin((k−1)φ).
    {
        const auto frames = static_cast<size_t>(SweepFrames());
        std::vector<std::vector<float>> harmonicSweeps(kLogSweepHarmonics, std::vector<float>(frames));
        const double c = 2.0 * kPi * plan.f1 * plan.rateL;
        for (size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double scale =
                plan.amplitude * FadeWeight(t, plan.fadeInSeconds) * FadeWeight(plan.seconds - t, plan.fadeOutSeconds);
            const double phi = c * std::expm1(t / plan.rateL);
            const double s1 = std::sin(phi), twoCos = 2.0 * std::cos(phi);
            double previous = s1, current = twoCos * s1;  // sin φ, sin 2φ
            for (int k = 2; k <= kLogSweepHarmonics + 1; ++k) {
                harmonicSweeps[static_cast<size_t>(k - 2)][i] = static_cast<float>(scale * current);
                const double next = twoCos * current - previous;
                previous = current;
                current = next;
            }
        }
        for (int k = 2; k <= kLogSweepHarmonics + 1; ++k) {
            const std::vector<double> g = Impulse(
                Ratio(Deconvolved(harmonicSweeps[static_cast<size_t>(k - 2)].data(), 1, static_cast<int32_t>(frames)),
                      SweepDeconvolved(), edges, binHz));
            const double centre = -plan.rateL * std::log(double(k)) * rate;
            const auto before = static_cast<int64_t>(0.5 * plan.rateL * std::log((k + 1.0) / k) * rate);
            const auto after = static_cast<int64_t>(0.5 * plan.rateL * std::log(k / (k - 1.0)) * rate);
            calibration.push_back(spectra.Of(g, std::llround(centre), before, after));
        }
    }
    return calibration_;
}

namespace {
std::mutex sharedMutex;
std::shared_ptr<LogSweepDeconvolver> shared;
int32_t sharedFrames = 0;

bool SamePlan(const LogSweepPlan& a, const LogSweepPlan& b)
{
    return a.fromHz == b.fromHz && a.toHz == b.toHz && a.f1 == b.f1 && a.f2 == b.f2 && a.seconds == b.seconds
           && a.rateL == b.rateL && a.amplitude == b.amplitude && a.fadeInSeconds == b.fadeInSeconds
           && a.fadeOutSeconds == b.fadeOutSeconds;
}
}  // namespace

std::shared_ptr<LogSweepDeconvolver> SharedLogSweepDeconvolver(const LogSweepPlan& plan, int32_t rate, int32_t recordFrames)
{
    std::lock_guard lock(sharedMutex);
    if (!shared || shared->Rate() != std::max(1, rate) || sharedFrames != recordFrames || !SamePlan(shared->Plan(), plan)) {
        shared.reset();  // its memory goes before the next one's is taken
        shared = std::make_shared<LogSweepDeconvolver>(plan, rate, recordFrames);
        sharedFrames = recordFrames;
    }
    return shared;
}

LogSweepResult AnalyseLogSweep(const LogSweepPlan& plan, LogSweepDeconvolver& deconvolver,
                               const std::vector<LogSweepRecording>& recordings, const LogSweepOptions& o,
                               const LogSweepRecording* silent)
{
    using Spectrum = LogSweepDeconvolver::Spectrum;
    LogSweepResult result;
    result.rate = deconvolver.Rate();
    result.reference = o.reference;
    if (recordings.empty())
        return result;
    const int32_t rate = deconvolver.Rate();
    const int curves = o.reference ? 1 : 2;
    std::vector<Spectrum> sum(static_cast<size_t>(curves));
    Spectrum cross;
    std::vector<double> power;
    int64_t firstLag = 0;
    const double binHz = static_cast<double>(rate) / static_cast<double>(deconvolver.Length());
    EdgeTables& edges = deconvolver.EdgeCache().tables;
    for (size_t r = 0; r < recordings.size(); ++r) {
        const LogSweepRecording& rec = recordings[r];
        const auto frames = static_cast<int32_t>(rec.size() / 2);
        const Spectrum right = deconvolver.Deconvolved(rec.data(), 2, frames);
        if (o.reference) {
            // Against the left channel: its cross spectrum and power add up over the runs; a
            // latency that moves between runs moves both channels and cancels.
            const Spectrum left = deconvolver.Deconvolved(rec.data() + 1, 2, frames);
            if (r == 0) {
                cross.assign(right.size(), Complex(0.0));
                power.assign(right.size(), 0.0);
            }
            for (size_t k = 0; k < right.size(); ++k) {
                cross[k] += right[k] * std::conj(left[k]);
                power[k] += std::norm(left[k]);
            }
            continue;
        }
        std::vector<Spectrum> q;
        q.push_back(Ratio(right, deconvolver.SweepDeconvolved(), edges, binHz));
        q.push_back(Ratio(deconvolver.Deconvolved(rec.data() + 1, 2, frames), deconvolver.SweepDeconvolved(), edges,
                          binHz));
        // Against the played sweep a run carries the devices' latency, which may differ from
        // run to run: each run is moved onto the first run's (the right channel's peak sets it).
        if (recordings.size() > 1) {
            const int64_t lag = PeakIndex(deconvolver.Impulse(q[0]));
            if (r == 0)
                firstLag = lag;
            const double move = static_cast<double>(firstLag - lag);
            const double n = static_cast<double>(deconvolver.Length());
            for (Spectrum& s : q)
                for (size_t k = 0; k < s.size(); ++k)
                    s[k] *= std::polar(1.0, -2.0 * kPi * static_cast<double>(k) * move / n);
        }
        for (int c = 0; c < curves; ++c) {
            Spectrum& acc = sum[static_cast<size_t>(c)];
            if (r == 0)
                acc = std::move(q[static_cast<size_t>(c)]);
            else
                for (size_t k = 0; k < acc.size(); ++k)
                    acc[k] += q[static_cast<size_t>(c)][k];
        }
    }
    // The silent run over the same references: the first run's left channel, or the played sweep.
    std::vector<Spectrum> noise;
    if (silent && silent->size() >= 2) {
        const auto frames = static_cast<int32_t>(silent->size() / 2);
        const Spectrum right = deconvolver.Deconvolved(silent->data(), 2, frames);
        if (o.reference) {
            const LogSweepRecording& rec = recordings.front();
            noise.push_back(Ratio(right, deconvolver.Deconvolved(rec.data() + 1, 2, static_cast<int32_t>(rec.size() / 2)),
                                  edges, binHz));
        } else {
            noise.push_back(Ratio(right, deconvolver.SweepDeconvolved(), edges, binHz));
            noise.push_back(Ratio(deconvolver.Deconvolved(silent->data() + 1, 2, frames), deconvolver.SweepDeconvolved(),
                                  edges, binHz));
        }
    }
    const double runs = static_cast<double>(recordings.size());
    WindowedSpectra spectra(WindowedSpectraSize(plan, rate, deconvolver.Length()), rate);

    static const std::vector<std::vector<Complex>> none;
    const std::vector<std::vector<Complex>>& calibration = o.harmonics ? deconvolver.HarmonicCalibration() : none;
    if (o.reference)
        sum[0] = Ratio(cross, power, edges, binHz);
    for (size_t c = 0; c < sum.size(); ++c) {
        Spectrum& s = sum[c];
        if (!o.reference)
            for (Complex& v : s)
                v /= runs;
        const std::vector<double> floor = c < noise.size() ? deconvolver.Impulse(noise[c]) : std::vector<double>();
        result.curves.push_back(
            ReadCurve(plan, rate, deconvolver.Impulse(s), o, spectra, calibration, c < noise.size() ? &floor : nullptr, edges));
    }
    return result;
}
