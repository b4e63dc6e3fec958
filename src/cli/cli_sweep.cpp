// The sweep from the command line: the interface's SweepEngine with stand-ins for its diagram
// window and main window, on the audio layer and output the interface uses.
#include "cli/cli_measurements.h"
#include "cli/cli_text.h"
#include "cli/picture_diagram.h"

#include "audio/sound_system.h"
#include "diagram/diagram_window.h"
#include "dsp/response_curve.h"
#include "platform/messages.h"
#include "sweep/sweep_adapters.h"
#include "sweep/sweep_engine.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QObject>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>

namespace {

// The stepped sweep's diagram keeps its points for the results.
class CliSweepDiagram : public PictureSweepDiagram {
public:
    using PictureSweepDiagram::PictureSweepDiagram;

    int SetPoint(const float values[2], int mode, float x, int index) override
    {
        points[index] = {values[0], values[1], x};
        return PictureSweepDiagram::SetPoint(values, mode, x, index);
    }
    void ClearCurves() override
    {
        points.clear();
        PictureSweepDiagram::ClearCurves();
    }

    struct Point {
        float curve1, curve2, x;
    };
    std::map<int, Point> points;
};

// The interface's audio link, remembering which side failed: the engine's message names the
// output for both.
class CliSweepAudio : public SoundSystemSweepLink {
public:
    int StartCapture(int32_t frames, int32_t userValue, std::function<void()> handler) override
    {
        const int e = SoundSystemSweepLink::StartCapture(frames, userValue, std::move(handler));
        if (e != 0)
            failedSide = 'I';
        return e;
    }
    int StartTone(float frequency, int32_t levelDb) override
    {
        // The sweep asks for its level rounded to whole dB (no correction applies here): the
        // level asked for on the command line is played instead, its whole dB toward 0 and the
        // tenths as the fine part, so that -99.6 dB is not rounded to silence.
        (void)levelDb;
        TGeneratorParams& p = GeneratorParams();
        SetToneLevel(p, requestedDb);
        const int e = SoundSystemSweepLink::StartTone(frequency, p.LevelL);
        if (e != 0)
            failedSide = 'O';
        return e;
    }
    char failedSide = 'I';
    double requestedDb = 0.0;
};

class CliSweepHost : public SweepHost {
public:
    CliSweepHost(char language, int steps) : language_(language), steps_(steps) {}

    void SetHelpContext(int) override {}
    // The step is queued rather than called, so SweepStep runs from the event loop after the
    // engine's current call has returned.
    void PostSweepNext() override { postMessage(&receiver, UM_SWEEPNEXT); }
    // The text is kept instead of shown. Once it is not empty, MeasureSweep's wait loop ends and
    // the text becomes part of the failure; a later message replaces an earlier one.
    void ShowMessage(MessageKind, const QString& text, int) override { error = text; }
    void Delay(uint32_t ms) override { DelayMs(ms); }
    void ShowFrequency(const QString& text) override
    {
        // A sweep of n steps has n + 1 points, so with 30 steps the first call shows "step 1/31".
        // shown_ is raised before it is printed, which makes the count start at 1.
        ShowProgress(QStringLiteral("%1 %2/%3: %4 Hz")
                         .arg(Pick(language_, "Schritt", "step"))
                         .arg(++shown_)
                         .arg(steps_ + 1)
                         .arg(text));
    }
    void ShowLevel(const QString&, bool overload) override { overloads += overload ? 1 : 0; }
    void LockWhileRunning(bool) override {}
    void EnableAnalyseMenu(bool) override {}
    void ShowGeneratorWindow(bool) override {}
    bool German() override { return language_ == 'D'; }

    // Has no handler at first, because the engine that handles the message needs this host for its
    // own construction; MeasureSweep sets it afterwards.
    MessageHandler receiver{UM_SWEEPNEXT, nullptr};
    QString error;
    int overloads = 0;

private:
    char language_;
    int steps_;
    int shown_ = 0;
};

}  // namespace

// Reads a mask file: per line a frequency (Hz), the lowest and the highest level (dB), separated
// by blanks, commas or semicolons, frequencies rising; "#" starts a comment.
bool ReadSweepMask(const QString& file, std::vector<std::array<double, 3>>& rows, QString& why, char language)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        why = f.errorString();
        return false;
    }
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    int lineNumber = 0;
    while (!f.atEnd()) {
        ++lineNumber;
        QString line = QString::fromUtf8(f.readLine());
        line = line.left(line.indexOf(QLatin1Char('#'))).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(separators, Qt::SkipEmptyParts);
        std::array<double, 3> row{};
        bool ok = fields.size() == 3;
        for (int i = 0; ok && i < 3; ++i)
            row[static_cast<std::size_t>(i)] = fields[i].toDouble(&ok);
        ok = ok && row[0] > 0.0 && row[1] <= row[2] && (rows.empty() || row[0] > rows.back()[0]);
        if (!ok) {
            why = Pick(language, "Zeile %1: erwartet Frequenz, Minimum, Maximum mit steigender Frequenz",
                       "line %1: expects frequency, minimum, maximum with rising frequency")
                      .arg(lineNumber);
            return false;
        }
        rows.push_back(row);
    }
    if (rows.empty()) {
        why = Pick(language, "keine Zeile", "no line");
        return false;
    }
    return true;
}

bool SweepMaskBounds(const std::vector<std::array<double, 3>>& rows, double f, double& low, double& high)
{
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const auto& a = rows[i];
        const auto& b = rows[i + 1];
        if (f < a[0] || f > b[0])
            continue;
        const double t = b[0] > a[0] ? std::log(f / a[0]) / std::log(b[0] / a[0]) : 0.0;
        low = a[1] + t * (b[1] - a[1]);
        high = a[2] + t * (b[2] - a[2]);
        return true;
    }
    if (rows.size() == 1 && f == rows[0][0]) {
        low = rows[0][1];
        high = rows[0][2];
        return true;
    }
    return false;
}

// What both sweeps check before they play: the mask file read, the devices chosen, the top of the
// band below half the rate both devices run at (returned in inRate and outRate).
CliFailure PrepareSweep(CliSession& session, const CliRequest& r, std::vector<std::array<double, 3>>& mask,
                        int32_t& inRate, int32_t& outRate)
{
    const char language = session.Language();
    QString why;
    if (!r.maskFile.isEmpty() && !ReadSweepMask(r.maskFile, mask, why, language))
        return {kCliBadArguments, QStringLiteral("zorvatone: --mask %1: %2").arg(r.maskFile, why)};
    const CliFailure chosen = session.Choose(r, true, true);
    if (chosen.failed())
        return chosen;
    GetRates(inRate, outRate);
    if (r.toHz > std::min(inRate, outRate) / 2)
        return {kCliBadArguments, QStringLiteral("zorvatone: --to %1: ").arg(r.toHz) +
                                      Pick(language, "liegt über der halben Abtastrate (%1 Hz)",
                                           "lies above half the sample rate (%1 Hz)")
                                          .arg(std::min(inRate, outRate) / 2)};
    return {};
}

CliOutcome MeasureSweep(CliSession& session, const CliRequest& r, TDiagramm* picture)
{
    CliOutcome out;
    const char language = session.Language();
    std::vector<std::array<double, 3>> maskRows;
    int32_t inRate = 0, outRate = 0;
    out.failure = PrepareSweep(session, r, maskRows, inRate, outRate);
    if (out.failure.failed())
        return out;

    TSweepSettings s = session.StoredSweep();
    s.fromHz = r.fromHz;
    s.toHz = r.toHz;
    s.steps = r.steps;
    s.linearSteps = r.linear;
    s.monoWithReference = r.reference;
    // Against the reference the phase is measured and given at every point: the picture draws
    // it on its right axis too, whatever the stored settings say. In stereo the second curve is
    // the left channel's level, on the left axis.
    s.measurePhase = r.reference;
    s.startSineMs = r.settleMs;
    s.digitalLevel = static_cast<float>(r.levelDb);
    const ResponseCurve noCorrection;
    CliSweepDiagram diagram(picture);
    CliSweepAudio audio;
    audio.requestedDb = r.levelDb;
    CliSweepHost host(language, r.steps);
    SweepEngine engine(s, noCorrection, noCorrection, diagram, audio, host);
    host.receiver.SetHandler([&engine] { engine.SweepStep(); });
    engine.EnterSweepTab();
    engine.wobbelnButClick();
    const qint64 limitMs = 30000 + int64_t{r.steps + 1} * (r.settleMs + 2000);
    const auto expected = static_cast<std::size_t>(r.steps) + 1;
    // Done when every point is in, on an error, or when the engine stopped short of the last
    // point (the last one arrives as the engine stops).
    WaitUntil(
        [&] {
            return diagram.points.size() >= expected || !host.error.isEmpty() ||
                   (!s.running && !s.startRequested && diagram.points.size() + 1 < expected);
        },
        static_cast<int>(std::min<qint64>(limitMs, INT_MAX)));
    // Leaving the tab hides the second curve and the right axis: the picture keeps what the run
    // showed.
    const bool secondCurve = picture && picture->Options().ShowCurve2;
    const bool rightAxis = picture && picture->RightAxisVisible();
    engine.LeaveSweepTab();
    QCoreApplication::processEvents();
    audio.StopOutput();
    if (picture) {
        picture->ShowCurves(true, secondCurve);
        picture->ShowAxes(true, rightAxis);
    }
    if (!host.error.isEmpty() || diagram.points.size() < expected) {
        const QString device = QString::fromStdString(
            audio.failedSide == 'O' ? DeviceName('O', session.OutputNumber()) : DeviceName('I', session.InputNumber()));
        out.failure = {kCliDeviceError,
                       session.DeviceFailureText(device, !host.error.isEmpty()
                                                             ? host.error
                                                             : Pick(language, "der Wobbeldurchlauf endete nicht",
                                                                    "the sweep did not finish"))};
        return out;
    }

    out.settings = QJsonObject{
        {QStringLiteral("from"), r.fromHz},
        {QStringLiteral("to"), r.toHz},
        {QStringLiteral("steps"), r.steps},
        {QStringLiteral("spacing"), r.linear ? QStringLiteral("lin") : QStringLiteral("log")},
        {QStringLiteral("mode"), r.reference ? QStringLiteral("reference") : QStringLiteral("stereo")},
        {QStringLiteral("level"), r.levelDb},
        {QStringLiteral("settle"), r.settleMs},
    };
    if (!r.maskFile.isEmpty())
        out.settings[QStringLiteral("mask")] = r.maskFile;
    const std::vector<std::array<double, 3>>& mask = maskRows;

    QJsonArray points;
    // Every number to 0.001 of its unit (Hz, dB, degrees), as the schema says.
    const auto thousandths = [](double v) { return std::nearbyint(v * 1000.0) / 1000.0; };
    // With a mask the rows carry its bounds and verdict at each point (empty outside its span).
    out.csv << (r.reference ? QStringLiteral("frequency,level,phase") : QStringLiteral("frequency,right,left")) +
                   (mask.empty() ? QString() : QStringLiteral(",mask_low,mask_high,mask_passed"));
    int failedMask = 0;
    for (const auto& [index, p] : diagram.points) {
        QJsonObject o{{QStringLiteral("frequency"), thousandths(p.x)}};
        CliChecked c;
        c.frequency = p.x;
        c.where = QStringLiteral("%1 Hz").arg(double(p.x), 0, 'f', 1);
        if (r.reference) {
            o[QStringLiteral("level")] = thousandths(p.curve1);
            o[QStringLiteral("phase")] = thousandths(p.curve2);
            c.values.push_back({QStringLiteral("level"), p.curve1});
        } else {
            o[QStringLiteral("right")] = thousandths(p.curve1);
            o[QStringLiteral("left")] = thousandths(p.curve2);
            c.values.push_back({QStringLiteral("level"), p.curve1});
        }
        double low = 0.0, high = 0.0;
        QString maskColumns = mask.empty() ? QString() : QStringLiteral(",,,");
        if (!mask.empty() && SweepMaskBounds(mask, p.x, low, high)) {
            const bool inside = p.curve1 >= low && p.curve1 <= high;
            o[QStringLiteral("mask")] = QJsonObject{{QStringLiteral("low"), thousandths(low)},
                                                    {QStringLiteral("high"), thousandths(high)},
                                                    {QStringLiteral("passed"), inside}};
            failedMask += inside ? 0 : 1;
            maskColumns = QStringLiteral(",%1,%2,%3").arg(low, 0, 'f', 3).arg(high, 0, 'f', 3).arg(inside ? 1 : 0);
        }
        out.csv << QStringLiteral("%1,%2,%3").arg(double(p.x), 0, 'f', 3).arg(double(p.curve1), 0, 'f', 3).arg(double(p.curve2), 0, 'f', 3) +
                       maskColumns;
        points.append(o);
        out.checked.push_back(std::move(c));
    }
    out.results[QStringLiteral("points")] = points;
    out.results[QStringLiteral("overloadedSteps")] = host.overloads;
    if (!mask.empty())
        out.results[QStringLiteral("maskFailures")] = failedMask;
    return out;
}
