// The calibration's measuring loop without its window: one 8000-frame block after the other, the
// level indicator of each block, and the end of the loop on "End", on hiding or on a failed
// capture. The audio layer comes through CalibrationAudio, so a test can drive it on the virtual
// card or on a stand-in that fails.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Frames of one calibration block; the indicator's scale (sum / 50) is made for this size.
inline constexpr int32_t kCalibrationFrames = 8000;

// The indicator text of one block: "over n" when n samples overloaded, else the mean absolute
// level as "%4.1f%%": the sum of |x| over all samples of both channels, divided by 50.
QString CalibrationIndicator(const float* samples, int32_t sampleCount, int32_t overloads);

// The audio layer's capture cycle as the loop uses it.
class CalibrationAudio {
public:
    virtual ~CalibrationAudio() = default;
    // 0 when recording runs, else the driver's code; the handler is called once the block is in.
    virtual int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) = 0;
    virtual const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) = 0;
    virtual int SoundStatus() = 0;
    virtual std::string SoundErrorText(int code) = 0;
};

// The audio layer of sound_system.h.
class SoundSystemCalibrationAudio : public CalibrationAudio {
public:
    int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) override;
    const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) override;
    int SoundStatus() override;
    std::string SoundErrorText(int code) override;
};

class CalibrationLoop {
public:
    // postNext queues UM_CALIBNEXT to the dialog, whose handler calls CalibNext.
    CalibrationLoop(CalibrationAudio& audio, std::function<void()> postNext);
    ~CalibrationLoop();
    CalibrationLoop(const CalibrationLoop&) = delete;
    CalibrationLoop& operator=(const CalibrationLoop&) = delete;

    // The dialog was filled: no loop, nothing measured, the indicator back at "under".
    void Reset();
    // Starts the loop unless it runs; false when it was running already (nothing is asked then).
    bool Begin();
    // Ends the loop: the block in flight is still shown but asks for no next one.
    void End() { calibrating_ = false; }
    // Handler of UM_CALIBNEXT: asks for the next block while the loop runs.
    void CalibNext();
    // The block handler.
    void CalibrationBlock();

    bool Calibrating() const { return calibrating_; }
    bool Measured() const { return measured_; }
    const QString& Indicator() const { return indicator_; }

    // Called with the new text after every measured block.
    std::function<void(const QString&)> onIndicator;
    // Called once when a capture failed and the loop ended with it: the text of the failure
    // (prefix, the driver's text, ")").
    std::function<void(const QString&)> onFailure;

    // Message prefixes in the interface language ('D' or 'E'; others change nothing).
    void SetLanguage(char letter);

private:
    void Fail(const QString& prefix, const QString& reason);

    CalibrationAudio& audio_;
    std::function<void()> postNext_;
    bool calibrating_ = false;
    bool measured_ = false;
    QString indicator_ = QStringLiteral("under");
    QString startFailurePrefix_, blockFailurePrefix_, notClosedText_;
    // The block handler holds this weakly, so a block that arrives after the loop is gone finds
    // nobody.
    std::shared_ptr<CalibrationLoop*> self_;
};
