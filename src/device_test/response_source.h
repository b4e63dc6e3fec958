// Where the device test's frequency response comes from: one narrow interface, so that the
// stepped sweep (today) and the log sweep can each stand behind it. The figures (the -0.5 dB and
// -3 dB points, the ripple) are computed from its points in device_test_figures.cpp, whatever
// measured them.
#pragma once

#include <QString>

#include <functional>
#include <vector>

// Both inputs' levels at one frequency, dB of full scale (peak of the sine as it arrives).
struct ResponsePoint {
    double frequency = 0.0;
    double left = -192.0;
    double right = -192.0;
};

struct ResponseRequest {
    double fromHz = 20.0;
    double toHz = 20000.0;
    int points = 50;         // logarithmically spaced, both ends included
    double levelDb = -1.0;   // the sine's level on both outputs, dB of full scale
    // Called after each point (done of total); asked between points, true ends the measurement
    // with a failure.
    std::function<void(int done, int total)> progress;
    std::function<bool()> cancelled;
};

class FrequencyResponseSource {
public:
    virtual ~FrequencyResponseSource() = default;
    // The points from fromHz to toHz, rising; false with error set when the measurement failed
    // or was cancelled.
    virtual bool Measure(const ResponseRequest& request, std::vector<ResponsePoint>& points, QString& error) = 0;
};

// The stepped sine sweep of the sweep tab (SweepEngine in its stereo mode) on the program's
// audio layer: one settled sine and one block per point. settleMs: the sweep's start delay.
class SteppedSweepResponse : public FrequencyResponseSource {
public:
    explicit SteppedSweepResponse(int settleMs = 100) : settleMs_(settleMs) {}
    bool Measure(const ResponseRequest& request, std::vector<ResponsePoint>& points, QString& error) override;

private:
    int settleMs_;
};
