// The standard device test as a list of steps over the loop out -> device -> in: each step plays
// one signal (or runs the response), records one block and reads its figures with the analysis
// readouts. The run reports each step before it starts and can be cancelled between and within
// steps.
#pragma once

#include "device_test/device_test_figures.h"
#include "device_test/device_test_io.h"
#include "device_test/response_source.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// The groups of figures a run can measure, in the order it measures them.
enum class DeviceTestGroup { Response, Noise, DynamicRange, Thd, Curves, Imd, Crosstalk, Balance };
inline constexpr int kDeviceTestGroupCount = 8;

struct DeviceTestOptions {
    std::array<bool, kDeviceTestGroupCount> chosen{true, true, true, true, true, true, true, true};
    bool quick = false;  // fewer points on the curves and the response
};

// Every spectrum of the test: 16384 points of the analyzer's default window; the block holds
// that many frames after a lead-in that lets the device's filters settle.
inline constexpr int32_t kDeviceTestFftSize = 16384;
inline constexpr int32_t kDeviceTestWindow = 8;
inline constexpr int32_t kDeviceTestLeadIn = 4096;
// The test tone of AES17 (a prime, so that its harmonics do not fall on the bins of a whole
// number of periods of the common rates).
inline constexpr double kTestToneHz = 997.0;
inline constexpr int kTestLevelDb = -1;
inline constexpr int kDynamicRangeLevelDb = -60;
inline constexpr double kBandLowHz = 20.0;
inline constexpr double kBandHighHz = 20000.0;

class DeviceTest {
public:
    DeviceTest(DeviceTestIo& io, FrequencyResponseSource& response, DeviceTestOptions options);

    // The steps' names in the language ('D' or 'E'), in the order they run.
    QStringList StepNames(char language) const;
    int StepCount() const { return static_cast<int>(steps_.size()); }

    // Runs the steps; progress(index, total) before each, and while the response runs
    // (fraction 0..1 of that step). False with error set when a step failed or cancelled() said
    // so; the figures measured until then stay.
    bool Run(const std::function<void(int step, int total, double fraction)>& progress,
             const std::function<bool()>& cancelled, QString& error);

    // How far a run is when step has done the share within (0..1) of its work: the response
    // counts for as many blocks as it measures points (half a block each), every other step
    // for one.
    double OverallFraction(int step, double within) const;

    const DeviceTestFigures& Figures() const { return figures_; }
    int32_t Rate() const { return rate_; }

private:
    struct Step {
        const char* german;
        const char* english;
        std::function<bool(QString& error)> run;
        double weight = 1.0;
    };
    void BuildSteps();

    DeviceTestIo& io_;
    FrequencyResponseSource& response_;
    DeviceTestOptions options_;
    int32_t rate_ = 0;
    std::vector<Step> steps_;
    DeviceTestFigures figures_;
    std::function<bool()> cancelled_;
    std::function<void(double)> responseProgress_;
};

// The levels and frequencies of the two curves (quick: fewer).
std::vector<double> ThdnCurveLevels(bool quick);
std::vector<double> ThdnCurveFrequencies(bool quick, int32_t rate);
// The response's points over 20 Hz .. 20 kHz.
int ResponsePoints(bool quick);
// The points measured besides inside each interval that holds a corner.
int CornerRefinePoints(bool quick);
// Intervals of the response's grid at most this wide (a ratio of frequencies, a twelfth of an
// octave) are dense enough for the corners: no points are added inside them.
inline constexpr double kCornerRefineAbove = 1.0594630943592953;
// The length of the log sweep that measures the response.
double ResponseSweepSeconds(bool quick);
// What the response step weighs in the run's progress, in one-block steps (its time).
double ResponseStepWeight(bool quick);
// What the response step counts as its points for the progress: the sweep's and the refinement
// of four corners.
int ResponseWeightPoints(bool quick);
// The crosstalk frequencies: 100 Hz, 1 kHz and 10 kHz.
std::vector<double> CrosstalkFrequencies();
