// Shared set-up of the calibration tests: the dialog on the audio layer of the virtual card (from
// the audio tests' fixture), a stand-in main window that counts the messages the dialog sends, and
// an audio link that counts the captures asked for and the blocks in flight.
#pragma once

#include "audio/audio_fixture.h"

#include "calibration/calibration_dialog.h"
#include "platform/message_box.h"
#include "platform/messages.h"

#include <QLabel>
#include <QLineEdit>
#include <QObject>

#include <algorithm>
#include <memory>
#include <vector>

// The main window as the dialog sees it: UM_STOPALL and UM_CALIBRATED are counted.
class MessageCounter : public QObject {
public:
    int stopAll = 0, calibrated = 0;

protected:
    void customEvent(QEvent* e) override
    {
        ProgramMessageEvent* m = AsProgramMessage(e);
        if (!m)
            return;
        m->handled = true;
        if (m->message == UM_STOPALL)
            ++stopAll;
        else if (m->message == UM_CALIBRATED)
            ++calibrated;
    }
};

// The real audio layer, counting starts and fetches; a block is in flight from its start to its
// fetch.
class CountingCalibrationAudio : public SoundSystemCalibrationAudio {
public:
    int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) override
    {
        ++starts;
        framesAsked.push_back(frames);
        const int e = SoundSystemCalibrationAudio::StartCapture(frames, userValue, std::move(handler));
        if (e == 0)
            maxInFlight = std::max(maxInFlight, ++inFlight);
        return e;
    }
    const float* FetchBlock(int32_t& sampleCount, int32_t& overloads, int32_t& userValue) override
    {
        ++fetches;
        inFlight = std::max(0, inFlight - 1);
        return SoundSystemCalibrationAudio::FetchBlock(sampleCount, overloads, userValue);
    }
    int starts = 0, fetches = 0, inFlight = 0, maxInFlight = 0;
    std::vector<int32_t> framesAsked;
};

class CalibrationDialogTest : public AudioLayerTest {
protected:
    void SetUp() override
    {
        AudioLayerTest::SetUp();
        SetRates(static_cast<int32_t>(kRate), static_cast<int32_t>(kRate));
        SetMessageBoxHook([this](MessageKind kind, const QString&, const QString& text, int context) {
            boxes.push_back({kind, text, context});
        });
        dialog = std::make_unique<TEichDlg>(nullptr, &audio);
        dialog->SetLanguage('E');
        dialog->FillCalibrationDialog(&mainWindow, 497.0f, 8.685889f, 12.6f);
        dialog->show();
    }
    void TearDown() override
    {
        // The loop ends first and its block in flight is fetched, so the next test finds the
        // device closed.
        dialog->Loop().End();
        WaitFor([this] { return audio.inFlight == 0; }, 5000);
        dialog.reset();
        SetMessageBoxHook(nullptr);
        AudioLayerTest::TearDown();
    }

    template <typename W>
    W* Control(const char* name)
    {
        W* w = dialog->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString Indicator() { return Control<QLabel>("Label3")->text(); }
    bool WaitForFetches(int count) { return WaitFor([this, count] { return audio.fetches >= count; }); }

    // A sine of 2 periods in 400 frames (220.5 Hz at 44100 Hz), left channel only: a
    // calibration block of 8000 frames holds exactly 20 loops, whatever the loop's phase at its
    // start. Its samples lie half a sample off the zero crossings, so none falls on the crest
    // (amplitude 1 stays below full scale) and the mean of |x| is 2/pi within 0.01 %.
    static std::vector<int16_t> CalibrationSine(double amplitude)
    {
        std::vector<int16_t> s(800, 0);
        for (std::size_t i = 0; i < 400; ++i) {
            const double v = amplitude * std::sin(2 * M_PI * 2 * (double(i) + 0.5) / 400.0);
            s[2 * i] = static_cast<int16_t>(std::lround(std::clamp(v * 32768.0, -32768.0, 32767.0)));
        }
        return s;
    }

    struct Box {
        MessageKind kind;
        QString text;
        int helpContext;
    };

    static constexpr uint32_t kRate = 44100;
    CountingCalibrationAudio audio;
    MessageCounter mainWindow;
    std::vector<Box> boxes;
    std::unique_ptr<TEichDlg> dialog;
};
