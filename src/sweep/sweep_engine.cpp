// The sweep's step handler, block evaluation and tab set-up and tear-down.
#include "sweep/sweep_engine.h"

#include "dsp/response_curve.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

namespace {

constexpr int32_t kBlockBytes = 262144;

QString PeakText(double peak)
{
    return QString::number(peak, 'f', 2).left(8);
}

}  // namespace

int32_t SweepBlockMs(int32_t inputRate, int32_t inBytes, float frequency)
{
    inputRate = std::max(inputRate, 1);
    inBytes = std::max(inBytes, 1);
    const int64_t floatsMs = int64_t{kBlockBytes} * 1000 / (int64_t{8} * inputRate);
    const double periods = frequency > 0.0f ? std::trunc(50000.0 / frequency) : 1e9;
    int64_t t = std::min<int64_t>(floatsMs, static_cast<int64_t>(std::min(periods, 1e9)));
    if (t < 10)
        t = 10;
    const int64_t rawMs = int64_t{kBlockBytes} * 1000 / (int64_t{2} * inBytes * inputRate);
    if (t > rawMs)
        t = rawMs;
    return static_cast<int32_t>(t);
}

float SweepStepFrequency(const TSweepSettings& s, int32_t index)
{
    if (s.linearSteps) {
        const float step = s.steps != 0 ? static_cast<float>(s.toHz - s.fromHz) / static_cast<float>(s.steps) : 0.0f;
        return static_cast<float>(s.fromHz) + step * static_cast<float>(index);
    }
    return LogStepFrequency(s.fromHz, s.toHz, s.steps, index);
}

namespace {

// Solves the symmetric system g x = r (n unknowns, 2 or 3) by elimination with pivoting; false
// when it is singular against the size of its entries.
template <int n>
bool SolveNormalEquations(double (&g)[n][n], double (&r)[n], double (&x)[n])
{
    double scale = 0.0;
    for (int i = 0; i < n; ++i)
        scale = std::max(scale, std::fabs(g[i][i]));
    if (!(scale > 0.0))
        return false;
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int row = col + 1; row < n; ++row)
            if (std::fabs(g[row][col]) > std::fabs(g[pivot][col]))
                pivot = row;
        if (std::fabs(g[pivot][col]) < 1e-9 * scale)
            return false;
        std::swap(g[col], g[pivot]);
        std::swap(r[col], r[pivot]);
        for (int row = col + 1; row < n; ++row) {
            const double f = g[row][col] / g[col][col];
            for (int k = col; k < n; ++k)
                g[row][k] -= f * g[col][k];
            r[row] -= f * r[col];
        }
    }
    for (int row = n - 1; row >= 0; --row) {
        double v = r[row];
        for (int k = row + 1; k < n; ++k)
            v -= g[row][k] * x[k];
        x[row] = v / g[row][row];
    }
    return true;
}

}  // namespace

SweepBlockResult EvaluateSweepBlock(const float* block, int32_t frames, int32_t rate, float frequency)
{
    SweepBlockResult r;
    if (!block || frames < 4 || rate <= 0 || !(frequency > 0.0f))
        return r;
    // The first eighth is the device under test's start-up and never evaluated; from there the
    // largest whole number of periods (a part period would weigh the fit's errors unevenly).
    const int32_t start = frames / 8;
    const double period = rate / static_cast<double>(frequency);
    const double periods = std::floor((frames - start) / period);
    int32_t count = frames - start;
    if (periods >= 1.0)
        count = std::min(count, static_cast<int32_t>(std::lround(periods * period)));

    // Sums of the normal equations over the window, for the model a cos + b sin + c; the phasor
    // turns by w per frame and is set exactly every 1024 frames, so rounding never builds up.
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    double cc = 0.0, cs = 0.0, ss = 0.0, c1 = 0.0, s1 = 0.0;
    double xc[2] = {0.0, 0.0}, xs[2] = {0.0, 0.0}, x1[2] = {0.0, 0.0};
    const double stepCos = std::cos(w), stepSin = std::sin(w);
    double pc = 1.0, ps = 0.0;
    // The longest stretch in which neither channel changes: a tone of a least step's amplitude
    // changes within every half period.
    int32_t still = 0, longestStill = 0;
    for (int32_t n = 0; n < count; ++n) {
        if ((n & 1023) == 0) {
            pc = std::cos(w * n);
            ps = std::sin(w * n);
        }
        const float* frame = block + 2 * static_cast<size_t>(start + n);
        cc += pc * pc;
        cs += pc * ps;
        ss += ps * ps;
        c1 += pc;
        s1 += ps;
        for (int ch = 0; ch < 2; ++ch) {
            const double x = frame[ch];
            xc[ch] += x * pc;
            xs[ch] += x * ps;
            x1[ch] += x;
        }
        if (n > 0 && frame[0] == frame[-2] && frame[1] == frame[-1])
            longestStill = std::max(longestStill, ++still);
        else
            still = 0;
        const double next = pc * stepCos - ps * stepSin;
        ps = ps * stepCos + pc * stepSin;
        pc = next;
    }
    r.signalMissing = longestStill + 1 > std::max(16.0, period / 2.0);

    std::complex<double> phasor[2];
    for (int ch = 0; ch < 2; ++ch) {
        double a = 0.0, b = 0.0;
        double g[3][3] = {{cc, cs, c1}, {cs, ss, s1}, {c1, s1, static_cast<double>(count)}};
        double rhs[3] = {xc[ch], xs[ch], x1[ch]};
        double x[3] = {};
        if (SolveNormalEquations(g, rhs, x)) {
            a = x[0];
            b = x[1];
        } else {
            // At half the rate the sine is zero at every frame: only the cosine can be seen.
            double g2[2][2] = {{cc, c1}, {c1, static_cast<double>(count)}};
            double rhs2[2] = {xc[ch], x1[ch]};
            double x2[2] = {};
            if (SolveNormalEquations(g2, rhs2, x2))
                a = x2[0];
        }
        // a cos(wn) + b sin(wn) is the real part of (a - jb) e^(jwn).
        phasor[ch] = {a, -b};
    }
    r.peakRight = std::abs(phasor[0]);
    r.peakLeft = std::abs(phasor[1]);
    if (r.peakRight > 0.0 && r.peakLeft > 0.0) {
        r.phase = std::arg(phasor[0] * std::conj(phasor[1])) * 180.0 / std::numbers::pi;
        if (r.phase <= -180.0)
            r.phase += 360.0;
    }
    return r;
}

SweepEngine::SweepEngine(TSweepSettings& settings, const ResponseCurve& inputCorrection,
                         const ResponseCurve& outputCorrection, SweepDiagram& diagram, SweepAudio& audio,
                         SweepHost& host)
    : s_(settings), inputCorrection_(inputCorrection), outputCorrection_(outputCorrection), diagram_(diagram),
      audio_(audio), host_(host)
{
}

void SweepEngine::EnterSweepTab()
{
    diagram_.ResetRanges();
    host_.SetHelpContext(9);
    s_.stepIndex = 0;
    s_.currentFrequency = static_cast<float>(s_.fromHz);
    s_.blockFrames = 8000;
    diagram_.Show();
    host_.EnableAnalyseMenu(false);
    if (!(s_.levelMax > s_.levelMin)) {
        s_.levelMax = 5.0f;
        s_.levelMin = -40.0f;
    }
    diagram_.ShowCurves(true, s_.measurePhase);
    diagram_.ShowAxes(true, s_.measurePhase);
    diagram_.SetLeftCaption(QStringLiteral("Level [dB]"));
    diagram_.SetRightCaption(QStringLiteral("Phase [°]"));
    diagram_.SetXCaption(QStringLiteral("Frequency [Hz]"));
    diagram_.SetYRange(s_.levelMin, s_.levelMax);
    diagram_.SetY2Range(s_.phaseMin, s_.phaseMax);
    float yMax = s_.levelMax, yMin = s_.levelMin;
    diagram_.InitDiagram(QString::fromStdString(s_.comment), s_.steps, yMax, yMin, s_.toHz, s_.fromHz);
    s_.levelMax = yMax;
    s_.levelMin = yMin;
    host_.ShowGeneratorWindow(true);
    sweepTabActive_ = true;
    diagram_.SetStatusText(QString());
    s_.startRequested = s_.stopRequested = s_.running = false;
}

void SweepEngine::LeaveSweepTab()
{
    if (s_.running)
        audio_.StopOutput();
    s_.stopRequested = true;
    host_.PostSweepNext();
    diagram_.ShowCurves(true, false);
    diagram_.ShowAxes(true, false);
    if (sweepTabActive_) {
        diagram_.GetYRange(s_.levelMin, s_.levelMax);
        diagram_.ResetRanges();
    }
    sweepTabActive_ = false;
    diagram_.Hide();
    host_.ShowGeneratorWindow(false);
    host_.EnableAnalyseMenu(true);
}

void SweepEngine::wobbelnButClick()
{
    if (s_.running || s_.startRequested)
        return;
    // The sweep needs the output for its own tone: while the generator plays, START says so
    // where the sweep shows its state instead of doing nothing without a word.
    if (audio_.IsOutputPlaying()) {
        host_.ShowLevel(host_.German() ? QStringLiteral("Generator läuft") : QStringLiteral("Generator playing"),
                        true);
        return;
    }
    s_.startRequested = true;
    host_.PostSweepNext();
}

void SweepEngine::STOPbutClick()
{
    s_.stopRequested = s_.running;
}

void SweepEngine::WobDialogButClick(const std::function<bool()>& showDialog)
{
    if (s_.running || s_.startRequested || !showDialog)
        return;
    if (showDialog()) {
        diagram_.ShowCurves(true, s_.measurePhase);
        diagram_.ShowAxes(true, s_.measurePhase);
        diagram_.SetY2Range(s_.phaseMin, s_.phaseMax);
        diagram_.SetXRange(s_.fromHz, s_.toHz);
    }
    diagram_.Repaint();
}

void SweepEngine::FinishStep()
{
    host_.LockWhileRunning(s_.running);
    // At the end the tone stops, and a device held open between the steps is closed; a tone
    // the generator plays on its own (no sweep ran) plays on.
    if (!s_.running && (!audio_.LoopMode() || !audio_.IsOutputPlaying()))
        audio_.StopOutput();
}

void SweepEngine::SweepStep()
{
    // A message handed over inside the settle delay of a running step only counts for a stop (the
    // tab left); a stray one must not start a second step beside the outer one.
    if (inStep_ && !s_.stopRequested)
        return;
    if (s_.startRequested) {
        diagram_.ClearCurves();
        const QString comment = diagram_.GetComment().left(120);
        s_.comment = comment.toStdString();
        s_.stepIndex = 0;
        float yMax = s_.levelMax, yMin = s_.levelMin;
        diagram_.InitDiagram(comment, s_.steps + 1, yMax, yMin, s_.toHz, s_.fromHz);
        if (s_.monoWithReference)
            diagram_.SetY2Range(s_.phaseMin, s_.phaseMax);
        else
            diagram_.SetY2Range(s_.levelMin, s_.levelMax);
        s_.startRequested = false;
        s_.running = true;
        silentRepeats_ = 0;
    }
    if (s_.stopRequested) {
        s_.stopRequested = false;
        s_.running = false;
    }
    if (s_.running) {
        s_.running = audio_.InputUsable();
        if (s_.running) {
            int32_t inRate = 0, outRate = 0, inBits = 0, outBits = 0;
            audio_.GetRates(inRate, outRate);
            audio_.GetBits(inBits, outBits);
            const int32_t inBytes = std::max(1, inBits / 8);
            const float f = SweepStepFrequency(s_, s_.stepIndex);
            s_.currentFrequency = f;
            const int32_t t = SweepBlockMs(inRate, inBytes, f);
            s_.blockFrames = static_cast<int32_t>(int64_t{inRate} * t / 1000);
            host_.ShowFrequency(QString::number(f, 'f', 1));
            s_.running = (outRate / 2 >= f) && (inRate / 2 >= f);
            if (!s_.running) {
                host_.ShowMessage(MessageKind::Information,
                                  host_.German() ? QStringLiteral("In/Out Freq. > Samplefrequenz/2 ! Wobbeln stoppt ")
                                                 : QStringLiteral("In/Out Freq. > Sample-Freq./2 ! Stop Sweeping "),
                                  0);
            } else {
                const auto level = static_cast<int32_t>(
                    std::nearbyint(ApplyResponseCurve(outputCorrection_, +1, f, s_.digitalLevel)));
                int code = audio_.StartTone(f, level);
                if (code != 0) {
                    s_.running = false;
                    dowoberr(code);
                } else {
                    inStep_ = true;
                    host_.Delay(static_cast<uint32_t>(std::max(0, s_.startSineMs)));
                    inStep_ = false;
                    // Leaving the tab during the delay ended the sweep already (the nested
                    // message cleared running): this step must not capture and go on.
                    if (s_.running) {
                        // The tag keeps its documented layout (the step index's low nine bits
                        // above the frequency); the engine itself remembers the full index.
                        const uint32_t tag = static_cast<uint32_t>(std::lround(f * 100.0)) +
                                             (static_cast<uint32_t>(s_.stepIndex) & 511u) * 8388608u;
                        captureStep_ = s_.stepIndex;
                        captureFrequency_ = f;
                        captureRate_ = inRate;
                        code = audio_.StartCapture(s_.blockFrames, static_cast<int32_t>(tag), [this] { SweepBlock(); });
                        if (code != 0) {
                            s_.running = false;
                            dowoberr(code);
                        } else {
                            s_.stepIndex += 1;
                            s_.running = s_.stepIndex <= s_.steps;
                        }
                    }
                }
            }
        }
    }
    FinishStep();
}

void SweepEngine::SweepBlock()
{
    // The tone sounds only while its block is captured. Its device stays open when another step
    // follows (on a sound server a close and an open cost a connection each, every step).
    if (audio_.LoopMode()) {
        if (s_.running && !s_.stopRequested && sweepTabActive_)
            audio_.HoldOutput();
        else
            audio_.StopOutput();
    }
    int32_t samples = 0, overloads = 0, tag = 0;
    const float* data = audio_.FetchBlock(samples, overloads, tag);
    if (!data || samples < 2)
        return;
    const int32_t index = captureStep_;
    const float f = captureFrequency_;
    const int32_t frames = samples / 2;
    const SweepBlockResult r = EvaluateSweepBlock(data, frames, captureRate_, f);
    if (r.signalMissing) {
        RepeatOrStop(index, f);
        return;
    }
    silentRepeats_ = 0;

    if (overloads < 1)
        host_.ShowLevel(PeakText(r.peakLeft) + QStringLiteral("FS ") + PeakText(r.peakRight) + QStringLiteral("FS"),
                        false);
    else
        host_.ShowLevel(QStringLiteral("Over ") + QString::number(overloads), true);

    float values[2] = {0.0f, 0.0f};
    if (r.peakRight != 0.0 && r.peakLeft != 0.0) {
        if (s_.monoWithReference) {
            values[0] = static_cast<float>(20.0 * std::log10(r.peakRight / r.peakLeft));
            values[1] = static_cast<float>(r.phase);
        } else {
            values[0] = static_cast<float>(
                ApplyResponseCurve(inputCorrection_, +1, f, 20.0 * std::log10(r.peakRight)));
            values[1] = static_cast<float>(
                ApplyResponseCurve(inputCorrection_, +1, f, 20.0 * std::log10(r.peakLeft)));
        }
    }
    if (s_.measurePhase) {
        diagram_.ShowCurves(true, true);
        diagram_.ShowAxes(true, true);
    } else if (s_.monoWithReference) {
        diagram_.ShowCurves(true, false);
        diagram_.ShowAxes(true, false);
    } else {
        diagram_.ShowCurves(true, true);
        diagram_.ShowAxes(true, false);
    }
    if (diagram_.SetPoint(values, 2, f, index) == 0)
        diagram_.Repaint();
    host_.PostSweepNext();
}

void SweepEngine::RepeatOrStop(int32_t index, float frequency)
{
    // A stop asked for, or the tab left, ends the sweep as the next message would anyway.
    if (!sweepTabActive_ || s_.stopRequested)
        return host_.PostSweepNext();
    if (silentRepeats_ < kSilentStepRetries) {
        // The same step once more, tone and settle delay included; after the last step running
        // was already cleared, and is set again for this one.
        ++silentRepeats_;
        s_.stepIndex = index;
        s_.running = true;
        host_.LockWhileRunning(true);
        host_.PostSweepNext();
        return;
    }
    silentRepeats_ = 0;
    s_.running = false;
    FinishStep();
    const QString hz = QString::number(frequency, 'f', 1);
    host_.ShowMessage(MessageKind::Warning,
                      host_.German() ? QStringLiteral("Kein Signal am Eingang bei %1 Hz ! Wobbeln stoppt ").arg(hz)
                                     : QStringLiteral("No signal at the input at %1 Hz ! Stop Sweeping ").arg(hz),
                      9);
}

void SweepEngine::dowoberr(int code)
{
    STOPbutClick();
    host_.ShowMessage(MessageKind::Error,
                      QStringLiteral("ERROR at Frequency Output (") + QString::fromStdString(audio_.SoundErrorText(code)) +
                          QStringLiteral(")"),
                      17);
}
