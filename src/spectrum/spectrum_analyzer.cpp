// The spectrum analyzer's measurement engine.
#include "spectrum/spectrum_analyzer.h"

#include "dsp/fft.h"
#include "dsp/response_curve.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Measures spectra as a chain of single captures. StartButtonClick opens the first; SpectrumBlock
// transforms the delivered block, averages it, draws a finished average and then either ends the
// run or posts a request, which leads to SpectrumNext and the next capture. The settings, buffers
// and countdown shared by these steps live in state_. SpectrumTabEnter has to come first, since it
// allocates the buffers and sets tabActive; SpectrumTabLeave frees them, and the flags running and
// tabActive keep a late block away from them.
constexpr int kSoundErrorHelpContext = 17;
constexpr int kTabHelpContext = 6;
constexpr int32_t kMaxAverages = 9999;

QString Fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

template <typename T>
void FreeBuffer(std::vector<T>& buffer)
{
    std::vector<T>().swap(buffer);
}

// The lowest frequency of a run's x axis: the bin spacing rounded down to an even number, at
// least 1 Hz.
int32_t RunLowestFrequency(int32_t fs, int32_t n)
{
    const int32_t lowest = 2 * (((fs / 2) / n) / 2);
    return std::max(lowest, int32_t{1});
}

}  // namespace

// A level is ln(magnitude) * scale + offset, so choosing a unit only shifts the offset. With a
// full scale of 2000 mV, unit 1 adds 20 log10(2000 / 1000) = 6.02 dB and unit 2 adds 20 log10(2000
// / 775) = 8.23 dB. The unit's share is also kept apart in unitOffset, because the readouts need
// it without the calibration offset.
LevelScale LevelScaling(int unit, float calScale, float calOffset, float fullScaleMv)
{
    // A voltage that is not a positive number cannot be referred to 1 V or 0.775 V: the levels
    // stay those of full scale rather than becoming infinite.
    const bool voltageKnown = std::isfinite(fullScaleMv) && fullScaleMv > 0.0f;
    auto relativeTo = [&](double referenceMv) {
        return voltageKnown ? static_cast<float>(20.0 * std::log10(static_cast<double>(fullScaleMv) / referenceMv))
                            : 0.0f;
    };
    LevelScale s;
    s.scale = calScale;
    switch (unit) {
    case 0: s.unitText = QStringLiteral("dbFS"); break;
    case 1:
        s.unitOffset = relativeTo(1000.0);
        s.unitText = QStringLiteral("dbV");
        break;
    case 2:
        s.unitOffset = relativeTo(775.0);
        s.unitText = QStringLiteral("dbu");
        break;
    case 3:
        // The same reference as unit 2, so the two differ only in their text.
        s.unitOffset = relativeTo(775.0);
        s.unitText = QStringLiteral("dbm");
        break;
    default: s.unitText = QStringLiteral("dB"); break;
    }
    s.offset = calOffset + s.unitOffset;
    return s;
}

QString LevelCaption(int unit)
{
    switch (unit) {
    case 1: return QStringLiteral("Level [dBV]");
    case 2: return QStringLiteral("Level [dBu]");
    case 3: return QStringLiteral("Level [dBm]");
    default: return QStringLiteral("Level [dB FS]");
    }
}

// Any index outside 1 to 3 gives 2048, including the -1 of a selector without a choice.
int32_t FftSizeOfItem(int index)
{
    switch (index) {
    case 1: return 4096;
    case 2: return 8192;
    case 3: return 16384;
    default: return 2048;
    }
}

int FftItemOfSize(int32_t n)
{
    switch (n) {
    case 4096: return 1;
    case 8192: return 2;
    case 16384: return 3;
    default: return 0;
    }
}

// The interface objects belong to the caller and must outlive the analyzer. self_ is the only
// strong owner of a pointer to this object; the capture handlers hold weak references to it, which
// expire when the analyzer is destroyed, so a block delivered afterwards calls nothing.
SpectrumAnalyzer::SpectrumAnalyzer(TSpectrumState& state, const float& inputFullScaleMv,
                                   const ResponseCurve& correction, SpectrumDiagram& diagram,
                                   SpectrumAudio& audio, SpectrumReadouts& readouts, SpectrumPanel& panel,
                                   SpectrumHost& host)
    : state_(state), inputFullScaleMv_(inputFullScaleMv), correction_(correction), diagram_(diagram),
      audio_(audio), readouts_(readouts), panel_(panel), host_(host),
      self_(std::make_shared<SpectrumAnalyzer*>(this))
{
}

SpectrumAnalyzer::~SpectrumAnalyzer() = default;

LevelScale SpectrumAnalyzer::CurrentLevelScaling() const
{
    return LevelScaling(state_.levelUnit, state_.calScale, state_.calOffset, inputFullScaleMv_);
}

// The two prefixes end in an open parenthesis that the message code closes after the error text,
// so a changed prefix must keep it. A letter other than D or E leaves the present texts in place.
void SpectrumAnalyzer::SetLanguage(char letter)
{
    if (letter == 'D') {
        startFailurePrefix_ = QStringLiteral("Probleme beim Sample (");
        restartFailurePrefix_ = QStringLiteral("Probleme beim Beginn Samplen (");
        notClosedText_ = QStringLiteral("Eingangsger\u00e4t l\u00e4sst sich nicht schlie\u00dfen");
    } else if (letter == 'E') {
        startFailurePrefix_ = QStringLiteral("Problems while Start Sampling (");
        restartFailurePrefix_ = QStringLiteral("Problems while Open Sampling (");
        notClosedText_ = QStringLiteral("input device could not be closed");
    }
}

// ---- buffers ---------------------------------------------------------------------------------

void SpectrumAnalyzer::MarkSpectrumBuffersAbsent()
{
    FreeBuffer(state_.specRight);
    FreeBuffer(state_.specLeft);
    FreeBuffer(state_.accRight);
    FreeBuffer(state_.accLeft);
    FreeBuffer(state_.rmsRight);
    FreeBuffer(state_.rmsLeft);
    FreeBuffer(state_.powerRight);
    FreeBuffer(state_.powerLeft);
}

bool SpectrumAnalyzer::CreateBuffers()
{
    try {
        for (std::vector<float>* b : {&state_.specRight, &state_.specLeft, &state_.accRight, &state_.accLeft})
            b->assign(kSpectrumBufferSize, 0.0f);
        for (std::vector<float>* b : {&state_.rmsRight, &state_.rmsLeft})
            b->assign(kMaxReadoutBins, 0.0f);
        for (std::vector<double>* b : {&state_.powerRight, &state_.powerLeft})
            b->assign(kMaxReadoutBins, 0.0);
    } catch (const std::bad_alloc&) {
        MarkSpectrumBuffersAbsent();
        return false;
    }
    return true;
}

void SpectrumAnalyzer::ClearAccumulators()
{
    std::fill(state_.accRight.begin(), state_.accRight.end(), 0.0f);
    std::fill(state_.accLeft.begin(), state_.accLeft.end(), 0.0f);
    std::fill(state_.powerRight.begin(), state_.powerRight.end(), 0.0);
    std::fill(state_.powerLeft.begin(), state_.powerLeft.end(), 0.0);
}

// ---- the tab ---------------------------------------------------------------------------------

void SpectrumAnalyzer::SpectrumTabEnter()
{
    host_.SetHelpContext(kTabHelpContext);
    if (!CreateBuffers()) {
        host_.ShowMessage(MessageKind::Error, QStringLiteral("Memory Error ( <256k )"), 0);
        host_.CloseMainWindow();
        return;
    }
    state_.running = false;
    // Mode 1 measures on and on: SpectrumBlock asks for another block after each one until the run
    // is stopped.
    state_.runMode = 1;
    // Stored values the selectors do not offer take the settings' defaults: a window number
    // beyond the nine would leave an empty window table (every bin silent), a unit beyond the
    // four would leave the unit menu without a check.
    if (state_.windowType < 0 || state_.windowType >= kWindowTypeCount)
        state_.windowType = 8;
    // The round trip keeps the four offered sizes and turns any other into 2048: 5000 becomes item
    // 0, and item 0 is 2048.
    state_.fftPoints = FftSizeOfItem(FftItemOfSize(state_.fftPoints));
    if (state_.levelUnit > 3)
        state_.levelUnit = 0;
    state_.measureRight = true;
    state_.measureLeft = true;
    panel_.ShowTabState(state_, readouts_.ThdMeasurementOn(), readouts_.LevelMeasurementOn());
    MakeWindow(state_.windowType, state_.fftPoints);
    // Written as a negation so that a NaN bound, for which every comparison is false, also leads
    // to the default range, like an empty or reversed one.
    if (!(state_.yMax > state_.yMin)) {
        state_.yMax = 0.0f;
        state_.yMin = -110.0f;
    }
    if (state_.xMax <= state_.xMin) {
        state_.xMax = 28000;
        state_.xMin = 10;
    }
    diagram_.SetLeftCaption(LevelCaption(state_.levelUnit));
    panel_.CheckLevelUnit(state_.levelUnit);
    panel_.RefreshCalibrationLabel();
    diagram_.SetXCaption(QStringLiteral("Frequency [Hz]"));
    diagram_.InitDiagram(QString::fromStdString(state_.diagramComment), state_.fftPoints / 2, state_.yMax,
                         state_.yMin, state_.xMax, state_.xMin);
    // InitDiagram takes both y bounds by reference and may have changed them, so this sets what it
    // handed back. Note the order: minimum first here, maximum first there.
    diagram_.SetYRange(state_.yMin, state_.yMax);
    diagram_.Show();
    // Set last: from now on a start is accepted, and leaving the tab reads the ranges back from
    // the diagram.
    state_.tabActive = true;
}

void SpectrumAnalyzer::SpectrumTabLeave()
{
    if (state_.tabActive) {
        // The ranges have to be fetched before ResetRanges drops them; they are what the next
        // entry to the tab starts with. Without tabActive the diagram's ranges are not the
        // spectrum's and must not overwrite the stored ones.
        diagram_.GetXRange(state_.xMin, state_.xMax);
        diagram_.GetYRange(state_.yMin, state_.yMax);
        diagram_.ResetRanges();
    }
    MarkSpectrumBuffersAbsent();
    // Both flags have to be down before Delay runs, because Delay handles messages and can let the
    // block handler in while the buffers are already empty.
    state_.tabActive = false;
    SetSpectrumRunning(false);
    // A block or a next-block request still queued is handled now; the block handler finds the
    // run stopped and leaves the freed buffers alone.
    host_.Delay(100);
    diagram_.Hide();
}

void SpectrumAnalyzer::FFTwinGroupClick(int index)
{
    if (index >= 0 && index < kWindowTypeCount)
        state_.windowType = index;
    MakeWindow(state_.windowType, state_.fftPoints);
}

void SpectrumAnalyzer::FFTpointsgroupClick(int index)
{
    state_.fftPoints = FftSizeOfItem(index);
    // With another size the same bin index stands for another frequency, so neither the drawn
    // points nor the sums collected so far can be combined with new blocks.
    diagram_.ClearCurves();
    MakeWindow(state_.windowType, state_.fftPoints);
    ClearAccumulators();
}

void SpectrumAnalyzer::RunningGroupClick(int index)
{
    diagram_.SetStatusText(QString());
    state_.runMode = index;
    if (index == 2) {
        // A trigger compares every block: the average in progress ends with the next block.
        state_.averageCount = 1;
        // With a count of 1, Averaging only counts down and bypasses the sums, so the next block
        // is judged by its own spectrum. Sums already collected stay unused until
        // SetSpectrumRunning clears them.
        state_.averageLeft = 1;
        panel_.ShowAverages(1);
    }
}

// Changes the captions at once but not the points already stored: those keep the former unit's
// offset until the next finished average is drawn with the new scaling.
void SpectrumAnalyzer::LevelUnitClick(int unit)
{
    state_.levelUnit = static_cast<uint8_t>(unit);
    panel_.RefreshCalibrationLabel();
    diagram_.SetLeftCaption(LevelCaption(unit));
    diagram_.Repaint();
    panel_.CheckLevelUnit(unit);
}

// ---- a run -----------------------------------------------------------------------------------

void SpectrumAnalyzer::TakeComment()
{
    // Only the spectrum's own diagram: on another tab the diagram holds that tab's comment.
    if (state_.tabActive)
        state_.diagramComment = diagram_.GetComment().left(120).toStdString();
}

void SpectrumAnalyzer::SetSpectrumRunning(bool on)
{
    panel_.LockWhileRunning(on);
    state_.running = on;
    // Done on stopping as well as on starting: an interrupted run leaves its countdown in the
    // field, and the next start would take that number as the size of the average.
    panel_.ShowAverages(state_.averageCount);
    state_.averageLeft = state_.averageCount;
    // The average starts afresh, so what a stopped run had summed must not enter it.
    ClearAccumulators();
}

void SpectrumAnalyzer::StartButtonClick()
{
    TakeComment();
    const int32_t fs = audio_.InputRate();
    // While a run goes on the field shows its countdown, which must not become the average's size.
    if (state_.running)
        return;
    state_.averageCount = std::clamp(panel_.AveragesValue(), int32_t{1}, kMaxAverages);
    if (!audio_.InputUsable() || !state_.tabActive)
        return;
    const int32_t n = state_.fftPoints;
    if (diagram_.InitDiagram(QString::fromStdString(state_.diagramComment), n / 2 - 1, state_.yMax, state_.yMin,
                             fs / 2, RunLowestFrequency(fs, n))) {
        SetSpectrumRunning(false);
        host_.ShowMessage(MessageKind::Warning, QStringLiteral("Diagram Error"), 0);
        return;
    }
    const int e = audio_.StartCapture(n + n / 8, 0, [weak = std::weak_ptr<SpectrumAnalyzer*>(self_)] {
        if (const auto self = weak.lock())
            (*self)->SpectrumBlock();
    });
    if (e == 0) {
        SetSpectrumRunning(true);
    } else {
        SetSpectrumRunning(false);
        ReportCaptureFailure(startFailurePrefix_, e);
    }
}

void SpectrumAnalyzer::StopButtonClick()
{
    TakeComment();
    // Only the flag goes down; a capture under way is not cancelled. Its block still reaches
    // SpectrumBlock, which fetches it and then drops it.
    SetSpectrumRunning(false);
}

// Continues a run after the request posted by SpectrumBlock. On success it leaves running, the
// countdown and the sums alone, since an average may be only partly collected;
// SetSpectrumRunning(true) here would restart that average with each block.
void SpectrumAnalyzer::SpectrumNext()
{
    const int32_t n = state_.fftPoints;
    const int e = audio_.StartCapture(n + n / 8, 0, [weak = std::weak_ptr<SpectrumAnalyzer*>(self_)] {
        if (const auto self = weak.lock())
            (*self)->SpectrumBlock();
    });
    if (e != 0) {
        SetSpectrumRunning(false);
        ReportCaptureFailure(restartFailurePrefix_, e);
    }
    TakeComment();
}

void SpectrumAnalyzer::ReportCaptureFailure(const QString& prefix, int code)
{
    host_.ShowMessage(MessageKind::Error,
                      prefix + QString::fromStdString(audio_.SoundErrorText(code)) + QStringLiteral(")"),
                      kSoundErrorHelpContext);
}

void SpectrumAnalyzer::Averaging()
{
    state_.averageLeft -= 1;
    if (state_.averageCount == 1)
        return;
    panel_.ShowAverages(state_.averageLeft);
    // Only the N/2 bins are spectrum; the entries above hold transform scratch.
    const auto bins = static_cast<std::size_t>(state_.fftPoints / 2);
    for (std::size_t i = 0; i < bins; ++i) {
        const float r = state_.specRight[i], l = state_.specLeft[i];
        state_.accRight[i] += r;
        state_.accLeft[i] += l;
        state_.powerRight[i] += double{r} * r;
        state_.powerLeft[i] += double{l} * l;
    }
    if (state_.averageLeft == 0) {
        const auto count = static_cast<float>(state_.averageCount);
        for (std::size_t i = 0; i < bins; ++i) {
            state_.specRight[i] = state_.accRight[i] / count;
            state_.accRight[i] = 0.0f;
            state_.specLeft[i] = state_.accLeft[i] / count;
            state_.accLeft[i] = 0.0f;
            state_.rmsRight[i] = static_cast<float>(std::sqrt(state_.powerRight[i] / count));
            state_.powerRight[i] = 0.0;
            state_.rmsLeft[i] = static_cast<float>(std::sqrt(state_.powerLeft[i] / count));
            state_.powerLeft[i] = 0.0;
        }
    }
}

bool SpectrumAnalyzer::DrawSpectrum(int32_t fs, const LevelScale& s)
{
    const int32_t bins = state_.fftPoints / 2;
    const auto half = static_cast<float>(fs / 2);
    auto level = [&](float magnitude, float f) {
        // No energy in the bin (or nothing sensible computed from it): no signal, uncorrected.
        if (!(magnitude > 0.0f))
            return kNoSignalDb;
        const double raw = std::log(static_cast<double>(magnitude)) * s.scale + s.offset;
        const double corrected = ApplyResponseCurve(correction_, +1, f, raw);
        return std::isfinite(corrected) ? static_cast<float>(corrected) : kNoSignalDb;
    };
    // Another picture may have set the diagram up for its own points while the run goes on (the
    // correction test that the editor's "Save & Test" draws holds 1001): the spectrum takes the
    // diagram back for all its bins, or only the first thousand would be drawn.
    const int32_t havePoints = diagram_.GetPointCount();
    if (havePoints >= 0 && havePoints != bins - 1) {
        float yMax = state_.yMax;
        float yMin = state_.yMin;
        if (diagram_.InitDiagram(QString::fromStdString(state_.diagramComment), bins - 1, yMax, yMin, fs / 2,
                                 RunLowestFrequency(fs, state_.fftPoints)))
            return false;
    }
    bool stored = true;
    for (int32_t i = 0; i < bins; ++i) {
        const float f = static_cast<float>(i) / static_cast<float>(bins) * half;
        const std::size_t k = static_cast<std::size_t>(i);
        const float yL = state_.measureLeft ? state_.specLeft[k] : 0.0f;
        const float yR = state_.measureRight ? state_.specRight[k] : 0.0f;
        const float values[2] = {level(yL, f), level(yR, f)};
        if (diagram_.SetPoint(values, 2, f, i) != 0) {
            stored = false;
            break;
        }
    }
    diagram_.Repaint();
    return stored;
}

void SpectrumAnalyzer::SpectrumBlock()
{
    const int32_t fs = audio_.InputRate();
    int32_t sampleCount = 0, overloads = 0, userValue = 0;
    const float* block = audio_.FetchBlock(sampleCount, overloads, userValue);
    const int status = audio_.SoundStatus();
    // A block that arrives after a stop (or after leaving the tab) is dropped unseen.
    if (!state_.running || !state_.tabActive)
        return;
    if (!block || status != 0) {
        // Without a block the device is unusable until the sound system restarts (or it failed
        // while recording): asking for more would wait for ever.
        SetSpectrumRunning(false);
        const QString text = status == kInputNotClosed || status == 0
                                 ? notClosedText_
                                 : QString::fromStdString(audio_.SoundErrorText(status));
        host_.ShowMessage(MessageKind::Error, restartFailurePrefix_ + text + QStringLiteral(")"),
                          kSoundErrorHelpContext);
        return;
    }

    panel_.ShowOverload(overloads);
    const int32_t n = state_.fftPoints;
    const int32_t frames = std::clamp(sampleCount / 2, int32_t{0}, n);
    // Pairs hold the right channel first and the left second; a short block is padded with
    // silence rather than with the previous spectrum.
    auto take = [&](std::vector<float>& buffer, int element) {
        for (int32_t i = 0; i < frames; ++i)
            buffer[static_cast<std::size_t>(i)] = block[2 * i + element];
        std::fill(buffer.begin() + frames, buffer.begin() + n, 0.0f);
        FftMagnitude(buffer.data(), n, state_.windowType);
    };
    if (state_.measureRight)
        take(state_.specRight, 0);
    if (state_.measureLeft)
        take(state_.specLeft, 1);
    const LevelScale s = CurrentLevelScaling();
    Averaging();

    double act = 1.0, trig = 1.0;
    if (state_.averageLeft == 0) {
        state_.averageLeft = state_.averageCount;
        panel_.ShowAverages(state_.averageCount);
        readouts_.SetAnalysisInputs(static_cast<double>(fs), n, state_.windowType);
        // One block is its own mean power; an average of several hands over the root mean
        // square of the blocks' magnitudes.
        const bool averaged = state_.averageCount > 1;
        const float* left = averaged ? state_.rmsLeft.data() : state_.specLeft.data();
        const float* right = averaged ? state_.rmsRight.data() : state_.specRight.data();
        if (readouts_.LevelMeasurementOn())
            diagram_.SetStatusText(readouts_.FormatLevelReadout(left, right, s.unitText, s.unitOffset));
        if (readouts_.ThdMeasurementOn())
            diagram_.SetStatusText(readouts_.FormatThdReadout(left, right));
        if (state_.runMode == 2) {
            const double aL = readouts_.ComputeBandLevel(left, s.unitOffset);
            const double aR = readouts_.ComputeBandLevel(right, s.unitOffset);
            act = (aL != 0.0 && aR != 0.0) ? (aL + aR) / 2.0 : kNoSignalDb;
            const double threshold = readouts_.FundamentalThreshold();
            trig = threshold > 0.0 ? 20.0 * std::log10(threshold) : kNoSignalDb;
            diagram_.SetStatusText(QStringLiteral("act. level ") + Fixed(act, 2) + s.unitText +
                                   QStringLiteral("    trigg level ") + Fixed(trig, 1) + s.unitText);
        }
        readouts_.SpectrumFinished(left, right, state_.measureLeft, state_.measureRight, s.unitText, s.unitOffset);
        diagram_.ShowCurves(state_.measureLeft, state_.measureRight);
        diagram_.ShowAxes(true, false);
        if (!DrawSpectrum(fs, s)) {
            SetSpectrumRunning(false);
            host_.ShowMessage(MessageKind::Warning, QStringLiteral("Diagram error"), 0);
            return;
        }
    }

    if (!state_.running)
        return;
    switch (state_.runMode) {
    case 2:
        // A block that finishes no average leaves act = trig = 1 and so ends the run: averages
        // raised again after choosing the trigger end it after its first block.
        if (act >= trig)
            SetSpectrumRunning(false);
        else
            host_.PostSpectrumNext();
        break;
    case 1: host_.PostSpectrumNext(); break;
    default:
        if (state_.averageLeft == state_.averageCount)
            SetSpectrumRunning(false);
        else
            host_.PostSpectrumNext();
        break;
    }
}
