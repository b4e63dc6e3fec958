// The sweep's step handler, block evaluation and tab set-up and tear-down.
#include "sweep/sweep_engine.h"

#include "dsp/biquad.h"
#include "dsp/response_curve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int32_t kBlockBytes = 262144;
constexpr double kBandPassQ = 80.0;

QString PeakText(double mean)
{
    return QString::number(mean * kMeanToPeak, 'f', 2).left(8);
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

SweepBlockResult EvaluateSweepBlock(float* block, int32_t frames, int32_t rate, float frequency)
{
    SweepBlockResult r;
    if (!block || frames < 4 || rate <= 0 || !(frequency > 0.0f))
        return r;
    // The designer takes whole hertz; at Q 80 the pass band is only f/80 wide, so half a hertz
    // off at 20 Hz would cost several dB. Designing at a hundred times the rate for a hundred
    // times the frequency gives the same digital filter at the exact step frequency.
    const int32_t previousRate = FilterSampleRate();
    BiquadCoefficients k{};
    SetFilterSampleRate(rate * 100);
    DesignBiquad(FilterKind::BandPass, static_cast<int32_t>(std::lround(frequency * 100.0)), k, kBandPassQ, 0.0);
    SetFilterSampleRate(previousRate);

    // A Q of 80 needs about Q/pi = 25 periods to settle from rest, more than a block holds at
    // low frequencies. A tone at the centre frequency passes unchanged, so in the steady state
    // the past outputs equal the past inputs, both the tone itself. The tone's part at f is
    // fitted over whole periods (two raw frames would carry the quantisation into the seed's
    // slope: a tenth of the level at 20 Hz and 16 bits), and the history is seeded with it at
    // the first eighth; what comes before (the device under test's own start-up, whose ringing
    // in the filter would outlast the block) is never evaluated.
    const int32_t seed = std::max(2, frames / 8);
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    const double periodFrames = rate / static_cast<double>(frequency);
    const double fitPeriods = std::floor((frames - seed) / periodFrames);
    const int32_t fitEnd = fitPeriods >= 1.0
                               ? std::min(frames, seed + static_cast<int32_t>(std::lround(fitPeriods * periodFrames)))
                               : frames;
    for (int c = 0; c < 2; ++c) {
        double sinPart = 0.0, cosPart = 0.0;
        for (int32_t i = seed; i < fitEnd; ++i) {
            const double phase = w * (i - seed);
            sinPart += block[2 * i + c] * std::sin(phase);
            cosPart += block[2 * i + c] * std::cos(phase);
        }
        const double scale = 2.0 / std::max(1, fitEnd - seed);
        sinPart *= scale;
        cosPart *= scale;
        auto tone = [&](int32_t back) { return sinPart * std::sin(-w * back) + cosPart * std::cos(-w * back); };
        double x1 = tone(1), x2 = tone(2);
        double y1 = x1, y2 = x2;
        for (int32_t i = seed; i < frames; ++i) {
            const double x = block[2 * i + c];
            const double y = k.b0 * x + k.b1 * x1 + k.b2 * x2 + k.a1 * y1 + k.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            block[2 * i + c] = static_cast<float>(y);
        }
    }

    // Means over the frames from the first fifth on, cut to whole half periods so that a part
    // period does not tilt the mean of |sin|.
    const int32_t start = frames / 5;
    const double halfPeriod = rate / (2.0 * frequency);
    int32_t end = frames;
    const double halves = std::floor((frames - start) / halfPeriod);
    if (halves >= 1.0)
        end = std::min(frames, start + static_cast<int32_t>(std::lround(halves * halfPeriod)));
    double sumR = 0.0, sumL = 0.0;
    for (int32_t i = start; i < end; ++i) {
        sumR += std::fabs(block[2 * i]);
        sumL += std::fabs(block[2 * i + 1]);
    }
    const double count = std::max(1, end - start);
    r.meanRight = sumR / count;
    r.meanLeft = sumL / count;

    // Phase: the share of frames where both channels have the same sign, and the sign of the
    // left channel at the right channel's upward zero crossings for the direction.
    // The count runs over whole periods from the first eighth on: a part period would tilt the
    // share of same-sign frames by up to its length over the block's.
    const int32_t phaseStart = frames / 8;
    int32_t phaseEnd = frames - 7;
    const double period = rate / static_cast<double>(frequency);
    const double periods = std::floor((phaseEnd - phaseStart) / period);
    if (periods >= 1.0)
        phaseEnd = std::min(phaseEnd, phaseStart + static_cast<int32_t>(std::lround(periods * period)));
    int64_t all = 0, same = 0, direction = 0;
    for (int32_t j = phaseStart; j < phaseEnd && j + 1 < frames; ++j) {
        const float a = block[2 * j], b = block[2 * j + 1];
        ++all;
        if ((a > 0 && b > 0) || (a <= 0 && b <= 0))
            ++same;
        // The left channel is read where the right one crosses zero between the two frames:
        // at a small phase the frame before the crossing would often show the wrong sign.
        const float next = block[2 * (j + 1)];
        if (a < 0 && next >= 0) {
            const double t = -a / static_cast<double>(next - a);
            const double bAtCrossing = b + t * (block[2 * (j + 1) + 1] - b);
            direction += bAtCrossing > 0 ? 1 : -1;
        }
    }
    if (all > 0) {
        const double share = static_cast<double>(same) / static_cast<double>(all);
        r.phase = direction <= 0 ? 180.0 - 180.0 * share : 180.0 * share - 180.0;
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
    if (!audio_.LoopMode() && !s_.running)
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
    if (audio_.LoopMode())
        audio_.StopOutput();
    int32_t samples = 0, overloads = 0, tag = 0;
    const float* data = audio_.FetchBlock(samples, overloads, tag);
    if (!data || samples < 2)
        return;
    const int32_t index = captureStep_;
    const float f = captureFrequency_;
    const int32_t frames = samples / 2;
    // The block handed out is the layer's own buffer, filtered in place as the layer allows.
    float* block = const_cast<float*>(data);
    const SweepBlockResult r = EvaluateSweepBlock(block, frames, captureRate_, f);

    if (overloads < 1)
        host_.ShowLevel(PeakText(r.meanLeft) + QStringLiteral("FS ") + PeakText(r.meanRight) + QStringLiteral("FS"),
                        false);
    else
        host_.ShowLevel(QStringLiteral("Over ") + QString::number(overloads), true);

    float values[2] = {0.0f, 0.0f};
    if (r.meanRight != 0.0 && r.meanLeft != 0.0) {
        if (s_.monoWithReference) {
            values[0] = static_cast<float>(20.0 * std::log10(r.meanRight / r.meanLeft));
            values[1] = static_cast<float>(r.phase);
        } else {
            values[0] = static_cast<float>(
                ApplyResponseCurve(inputCorrection_, +1, f, 20.0 * std::log10(r.meanRight * kMeanToPeak)));
            values[1] = static_cast<float>(
                ApplyResponseCurve(inputCorrection_, +1, f, 20.0 * std::log10(r.meanLeft * kMeanToPeak)));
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

void SweepEngine::dowoberr(int code)
{
    STOPbutClick();
    host_.ShowMessage(MessageKind::Error,
                      QStringLiteral("ERROR at Frequency Output (") + QString::fromStdString(audio_.SoundErrorText(code)) +
                          QStringLiteral(")"),
                      17);
}
