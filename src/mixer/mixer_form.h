// The hidden mixer form Tmixu: owns the one Tumixer, receives the mixer's change messages and
// tells the main window through three events; the mixer operations the main window calls.
#pragma once

#include "mixer/mixer_lines.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class Tmixu : public QWidget {
    Q_OBJECT
public:
    // Opens mixer device 0 with this window as its callback window and builds its lines.
    explicit Tmixu(const MixerCalls& calls = PlatformMixerCalls(), QWidget* parent = nullptr);
    // Destroys the mixer: the controls put back what the program changed, then it is closed.
    ~Tmixu() override;

    // The recording source selection changed in the mixer.
    std::function<void()> InSelMixChange;
    // A watched recording volume changed; the argument is the changed control.
    std::function<void(TsrcCtr* sender)> InVolMixChange;
    // The master output volume changed.
    std::function<void()> OutMasterVolMixChange;

    struct RecordSourceList {
        QStringList names;  // item names of the selector, one per recording source
        int selected = 0;   // first item whose value is 1; 0 when none is
    };
    RecordSourceList GetRecordSourceList() const;
    void ClearWatchMask() { watchMask_ = 0; }
    void WatchSource(int n);
    uint32_t WatchMask() const { return watchMask_; }
    // Selects source n on every selector of the recording line: n, or -1 without a selector.
    int SelectRecordSource(int n);
    // The first source of the recording line that is a line input; -1 when there is none.
    int FindLineInSource() const;
    // The recording volume v for source n, 0 for every other recording source.
    void SetRecordVolume(uint32_t v, int n);
    void SetMasterVolume(uint32_t v);
    // The master volume now (0..65535); 0 without a speakers line.
    uint32_t GetMasterVolume() const;
    // Master volume v, tone controls in the middle, every playback source but the wave output
    // silenced, the wave output at full level.
    void PreparePlaybackMixer(uint32_t v);
    uint32_t GetControlValue(TsrcCtr& control) const { return control.ReadValue(); }

    Tumixer* Mixer() const { return mixer_.get(); }
    int LineChangeCount() const { return lineChanges_; }

    // Rebuilds the mixer (after SetMixerWaveDevices named other devices): the old one is put
    // back and closed first.
    void Reopen();

protected:
    void customEvent(QEvent* e) override;

private:
    void ControlChanged(uint32_t controlId);

    const MixerCalls* calls_;
    std::unique_ptr<Tumixer> mixer_;
    uint32_t watchMask_ = 0;
    int lineChanges_ = 0;
};
