// Where the device test's frequency response comes from: one narrow interface, the log sweep
// behind it on the devices and stand-ins in the tests. The figures (the -0.5 dB and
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
    // Logarithmically spaced, both ends included. A source that reads the whole band from one
    // measurement (the log sweep) may return more, at its own density.
    int points = 50;
    double levelDb = -1.0;   // the sine's level on both outputs, dB of full scale
    double sweepSeconds = 2.0;  // the length of a continuous sweep (a source of steps ignores it)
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

// The log sweep (LogSweepRun) on the program's audio layer: one sweep over the band on both
// outputs, each input deconvolved against the played sweep (no reference channel, so each
// channel reads its own response), read at pointsPerOctave points per octave or the request's
// count if that is denser. Progress reports the share of the recording made (done of total).
class LogSweepResponse : public FrequencyResponseSource {
public:
    static constexpr int kDefaultPointsPerOctave = 24;
    explicit LogSweepResponse(int pointsPerOctave = kDefaultPointsPerOctave) : pointsPerOctave_(pointsPerOctave) {}
    bool Measure(const ResponseRequest& request, std::vector<ResponsePoint>& points, QString& error) override;

private:
    int pointsPerOctave_;
};
