// The spectrum analyzer's measurement: entering and leaving its tab, start and stop, the block
// handler with averaging and level scaling, and the hand-off of each finished spectrum to the
// diagram and the readouts. It owns no window; everything outside comes through the interfaces of
// analyzer_interfaces.h.
#pragma once

#include "spectrum/analyzer_interfaces.h"
#include "spectrum/spectrum_state.h"

#include <QString>

#include <cstdint>
#include <memory>

struct ResponseCurve;

// Entries of each of the four work buffers: the largest block (N + N/8 frames for N = 16384)
// fits, and so does any spectrum.
inline constexpr int32_t kSpectrumBufferSize = 65536;
// Bins of the largest spectrum (16384 points).
inline constexpr int32_t kMaxReadoutBins = 8192;
// The level that stands for "no signal".
inline constexpr float kNoSignalDb = -192.0f;
// The audio layer's code for an input device that could not be closed after a block.
inline constexpr int kInputNotClosed = 9;

// How the magnitudes of one spectrum become levels in the chosen unit: a bin's level is
// ln(magnitude)·scale + offset; offset already holds unitOffset.
struct LevelScale {
    float scale = 0.0f;
    float offset = 0.0f;
    float unitOffset = 0.0f;
    QString unitText;  // at most 5 characters
};
// unit 0 dBFS, 1 dBV, 2 dBu, 3 dBm, anything else plain dB. fullScaleMv is the voltage of a
// full-scale input sample; one that is not a positive number gives no unit offset.
LevelScale LevelScaling(int unit, float calScale, float calOffset, float fullScaleMv);

// The left-axis caption of a unit ("Level [dB FS]" for 0 and for anything unknown).
QString LevelCaption(int unit);

// The FFT size of an item of the size selector: 4096, 8192, 16384 for items 1..3, else 2048.
int32_t FftSizeOfItem(int index);
// The item of an FFT size (0 for every size that is not one of the four).
int FftItemOfSize(int32_t n);

class SpectrumAnalyzer {
public:
    // state and inputFullScaleMv belong to the main window's settings and outlive the analyzer;
    // correction is the input correction taken off every level.
    SpectrumAnalyzer(TSpectrumState& state, const float& inputFullScaleMv, const ResponseCurve& correction,
                     SpectrumDiagram& diagram, SpectrumAudio& audio, SpectrumReadouts& readouts,
                     SpectrumPanel& panel, SpectrumHost& host);
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    void MarkSpectrumBuffersAbsent();
    void SpectrumTabEnter();
    void SpectrumTabLeave();
    void StartButtonClick();
    void StopButtonClick();
    void SetSpectrumRunning(bool on);
    // The block handler: the audio layer calls it once per completed block.
    void SpectrumBlock();
    // Handler of UM_SPECTRUMNEXT: asks for the next block.
    void SpectrumNext();

    // The tab's controls.
    void FFTwinGroupClick(int index);
    void FFTpointsgroupClick(int index);
    void RunningGroupClick(int index);
    void MeasureLeftClick(bool checked) { state_.measureLeft = checked; }
    void MeasureRightClick(bool checked) { state_.measureRight = checked; }
    // The unit menu (dbFS1Click .. dbm1Click with unit 0..3).
    void LevelUnitClick(int unit);

    // The message prefixes follow the interface language ('D' or 'E'; others change nothing).
    void SetLanguage(char letter);

    const TSpectrumState& State() const { return state_; }
    LevelScale CurrentLevelScaling() const;

private:
    bool CreateBuffers();
    void ClearAccumulators();
    void Averaging();
    // Stores one finished spectrum into the diagram; false when a store failed.
    bool DrawSpectrum(int32_t fs, const LevelScale& s);
    void ReportCaptureFailure(const QString& prefix, int code);
    void TakeComment();

    TSpectrumState& state_;
    const float& inputFullScaleMv_;
    const ResponseCurve& correction_;
    SpectrumDiagram& diagram_;
    SpectrumAudio& audio_;
    SpectrumReadouts& readouts_;
    SpectrumPanel& panel_;
    SpectrumHost& host_;
    QString startFailurePrefix_, restartFailurePrefix_, notClosedText_;
    // The block handler holds this weakly, so a block that arrives after the analyzer is gone
    // finds nobody.
    std::shared_ptr<SpectrumAnalyzer*> self_;
};
