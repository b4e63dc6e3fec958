// The calibration's measuring loop and its level indicator.
#include "calibration/calibration_loop.h"

#include "audio/sound_system.h"

#include <cmath>

namespace {
// The audio layer's code for an input device that could not be closed after a block.
constexpr int kInputNotClosed = 9;
}  // namespace

QString CalibrationIndicator(const float* samples, int32_t sampleCount, int32_t overloads)
{
    if (overloads != 0)
        return QStringLiteral("over ") + QString::number(overloads);
    // Summed in single precision as the indicator always was; with 8000 frames a full-scale
    // sine in one channel and silence in the other gives 8000 * 2/pi / 50 = 101.9 %.
    float sum = 0.0f;
    for (int32_t i = 0; i < sampleCount; ++i)
        sum += std::fabs(samples[i]);
    sum = sum / 50.0f;
    // QString's own formatting: "." whatever the locale.
    return QString::asprintf("%4.1f%%", static_cast<double>(sum));
}

int SoundSystemCalibrationAudio::StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler)
{
    return ::StartCapture(frames, userValue, std::move(handler));
}

const float* SoundSystemCalibrationAudio::FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue)
{
    return ::FetchBlock(sampleCount, overloads, userValue);
}

int SoundSystemCalibrationAudio::SoundStatus()
{
    return ::SoundStatus();
}

std::string SoundSystemCalibrationAudio::SoundErrorText(int code)
{
    return ::SoundErrorText(code);
}

CalibrationLoop::CalibrationLoop(CalibrationAudio& audio, std::function<void()> postNext)
    : audio_(audio), postNext_(std::move(postNext)), self_(std::make_shared<CalibrationLoop*>(this))
{
    SetLanguage('E');
}

CalibrationLoop::~CalibrationLoop() = default;

void CalibrationLoop::SetLanguage(char letter)
{
    if (letter == 'D') {
        startFailurePrefix_ = QStringLiteral("Probleme beim Beginn Samplen (");
        blockFailurePrefix_ = QStringLiteral("Probleme beim Sample (");
        notClosedText_ = QStringLiteral("Eingangsger\u00e4t l\u00e4sst sich nicht schlie\u00dfen");
    } else if (letter == 'E') {
        startFailurePrefix_ = QStringLiteral("Problems while Open Sampling (");
        blockFailurePrefix_ = QStringLiteral("Problems while Start Sampling (");
        notClosedText_ = QStringLiteral("input device could not be closed");
    }
}

void CalibrationLoop::Reset()
{
    calibrating_ = false;
    measured_ = false;
    indicator_ = QStringLiteral("under");
    if (onIndicator)
        onIndicator(indicator_);
}

bool CalibrationLoop::Begin()
{
    if (calibrating_)
        return false;
    calibrating_ = true;
    if (postNext_)
        postNext_();
    return true;
}

void CalibrationLoop::CalibNext()
{
    if (!calibrating_)
        return;
    const int e = audio_.StartCapture(kCalibrationFrames, 0, [weak = std::weak_ptr<CalibrationLoop*>(self_)] {
        if (const auto self = weak.lock())
            (*self)->CalibrationBlock();
    });
    if (e != 0)
        Fail(startFailurePrefix_, QString::fromStdString(audio_.SoundErrorText(e)));
}

void CalibrationLoop::CalibrationBlock()
{
    int32_t sampleCount = 0, overloads = 0, userValue = 0;
    const float* block = audio_.FetchBlock(sampleCount, overloads, userValue);
    const int status = audio_.SoundStatus();
    if (!block || status != 0) {
        // Without a block no next one will come: the loop ends here, and says why, instead of
        // standing as running while nothing is measured. The indicator keeps its last text.
        if (calibrating_)
            Fail(blockFailurePrefix_, status == kInputNotClosed || status == 0
                                          ? notClosedText_
                                          : QString::fromStdString(audio_.SoundErrorText(status)));
        return;
    }
    indicator_ = CalibrationIndicator(block, sampleCount, overloads);
    if (onIndicator)
        onIndicator(indicator_);
    if (calibrating_ && postNext_)
        postNext_();
    measured_ = true;
}

void CalibrationLoop::Fail(const QString& prefix, const QString& reason)
{
    calibrating_ = false;
    if (onFailure)
        onFailure(prefix + reason + QStringLiteral(")"));
}
