// Spectrum, level and THD+N from the command line: the interface's SpectrumAnalyzer in single
// mode with stand-ins for its window, tab and readouts; the readouts keep the finished spectra,
// whose level and THD+N come from the analysis functions the interface's readout uses.
#include "cli/cli_measurements.h"
#include "cli/cli_text.h"
#include "cli/picture_diagram.h"

#include "analysis/harmonic_breakdown.h"
#include "analysis/thd_status_line.h"
#include "analysis/thdn.h"
#include "audio/sound_system.h"
#include "diagram/diagram_window.h"
#include "dsp/fft.h"
#include "dsp/response_curve.h"
#include "generator/output.h"
#include "platform/messages.h"
#include "spectrum/spectrum_analyzer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QObject>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Keeps the points of the finished spectrum and draws them into the picture's diagram too.
class CliSpectrumDiagram : public PictureDiagram<SpectrumDiagram> {
public:
    using PictureDiagram::PictureDiagram;

    // Called once per point by the analyzer. The three vectors grow together and so keep one
    // length; index 5 on empty vectors makes them six long, with zeros at the places not yet set.
    int SetPoint(const float values[2], int mode, float xValue, int index) override
    {
        // A nonzero result refuses the point. Valid indices are 0 to 16383, and the check must
        // precede the cast, which would turn a negative index into a huge one.
        if (index < 0 || index >= 16384)
            return 1;
        const auto i = static_cast<std::size_t>(index);
        if (i >= x.size()) {
            x.resize(i + 1);
            left.resize(i + 1);
            right.resize(i + 1);
        }
        x[i] = xValue;
        left[i] = values[0];
        right[i] = values[1];
        return picture_ ? picture_->SetPoint(values, mode, xValue, index) : 0;
    }
    void GetXRange(int32_t& xmin, int32_t& xmax) override
    {
        // Without a picture the caller's range is left untouched. With one, the range passes
        // through int locals in both directions.
        if (picture_) {
            int lo = xmin, hi = xmax;
            picture_->GetXRange(lo, hi);
            xmin = lo;
            xmax = hi;
        }
    }
    // Kept points and picture are emptied together; otherwise points of a longer earlier curve
    // would remain behind a shorter new one, as SetPoint() never shrinks the vectors.
    void ClearCurves() override
    {
        x.clear();
        left.clear();
        right.clear();
        if (picture_)
            picture_->ClearCurves();
    }

    std::vector<float> x, left, right;
};

class CliPanel : public SpectrumPanel {
public:
    int32_t AveragesValue() override { return averages; }
    void ShowAverages(int32_t count) override
    {
        // The count is what is left to do, so the difference is what is done: 8 averages with a
        // count of 5 shows "averages 3/8". A single measurement shows no progress.
        if (running && averages > 1)
            ShowProgress(QStringLiteral("averages %1/%2").arg(averages - count).arg(averages));
    }
    // Keeps the highest count seen, so a later call with a smaller one, such as a reset to zero,
    // does not hide an overload from the result.
    void ShowOverload(int32_t count) override { overloads = std::max(overloads, count); }
    void LockWhileRunning(bool on) override { running = on; }
    void ShowTabState(const TSpectrumState&, bool, bool) override {}
    void CheckLevelUnit(int) override {}
    void RefreshCalibrationLabel() override {}

    int32_t averages = 1;
    int32_t overloads = 0;
    bool running = false;
};

class CliSpectrumHost : public SpectrumHost {
public:
    void SetHelpContext(int) override {}
    void PostSpectrumNext() override { postMessage(&receiver, UM_SPECTRUMNEXT); }
    void ShowMessage(MessageKind kind, const QString& text, int) override
    {
        if (kind == MessageKind::Error || kind == MessageKind::Warning)
            error = text;
    }
    void CloseMainWindow() override { error = QStringLiteral("Memory Error"); }
    // The analyzer waits when it leaves its tab, so that a block or a request still queued is
    // handled while its buffers exist. Here the measurement has ended by then: its last block
    // was handled and nothing records any more, so what is queued is handled now without the
    // wait.
    void Delay(uint32_t) override { PumpMessages(); }

    // Has no handler at first, because the analyzer it must call is built after the host and needs
    // the host itself.
    MessageHandler receiver{UM_SPECTRUMNEXT, nullptr};
    QString error;
};

// The interface's readouts, keeping the spectra they were given.
class CliReadouts : public SpectrumReadouts {
public:
    explicit CliReadouts(bool thd) : thd_(thd) {}

    bool LevelMeasurementOn() override { return true; }
    bool ThdMeasurementOn() override { return thd_; }
    void SetAnalysisInputs(double sampleRate, int32_t fftSize, int32_t windowType) override
    {
        Analysis().analysisSampleRate = sampleRate;
        Analysis().analysisFftSize = fftSize;
        Analysis().analysisWindowType = windowType;
        Analysis().binWidth = sampleRate / fftSize;
        bins = fftSize / 2;
    }
    QString FormatLevelReadout(const float* l, const float* r, const QString& unitText, double unitOffsetDb) override
    {
        left.assign(l, l + bins);
        right.assign(r, r + bins);
        levelText = QString::fromStdString(::FormatLevelReadout(l, r, unitText.toStdString(), unitOffsetDb));
        return levelText;
    }
    QString FormatThdReadout(const float* l, const float* r) override
    {
        thdText = QString::fromStdString(FormatThdStatusLine(l, r));
        return thdText;
    }
    double ComputeBandLevel(const float* spectrum, double unitOffsetDb) override
    {
        return ::ComputeBandLevel(spectrum, unitOffsetDb, kLnToDb);
    }
    double FundamentalThreshold() override { return Analysis().fundamentalThreshold; }

    int32_t bins = 0;
    std::vector<float> left, right;
    QString levelText, thdText;

private:
    bool thd_;
};

double Rounded(double v, int decimals)
{
    // With three decimals 1.23456 becomes 1234.56, then 1235, then 1.235.
    const double f = std::pow(10.0, decimals);
    return std::nearbyint(v * f) / f;
}

QString Number(double v, int decimals)
{
    // Fixed notation with a decimal point whatever the locale, so that a comma in a CSV row can
    // only separate columns.
    return QString::number(v, 'f', decimals);
}

}  // namespace

// Starts the tone of --tone on the output; a failure is the output device's.
static CliFailure StartCliTone(CliSession& session, double frequency, double levelDb)
{
    TGeneratorParams& p = GeneratorParams();
    p.Frequency = static_cast<float>(frequency);
    SetToneLevel(p, levelDb);
    p.PhaseL = p.PhaseR = 0;
    p.Waveform = 0;
    p.LoopMode = true;
    const int e = StartOutput(p, static_cast<float>(frequency));
    if (e != 0)
        return {kCliDeviceError, session.DeviceFailureText(QString::fromStdString(DeviceName('O', session.OutputNumber())),
                                                           QString::fromStdString(SoundErrorText(e)))};
    return {};
}

CliOutcome MeasureSpectrum(CliSession& session, const CliRequest& r, TDiagramm* picture)
{
    CliOutcome out;
    const char language = session.Language();
    const bool tone = r.toneHz.has_value();
    out.failure = session.Choose(r, true, tone);
    if (out.failure.failed())
        return out;
    int32_t inRate = 0, outRate = 0;
    GetRates(inRate, outRate);
    if (tone && *r.toneHz >= outRate / 2.0) {
        out.failure = {kCliBadArguments, QStringLiteral("zorvatone: --tone %1: ").arg(*r.toneHz) +
                                             Pick(language, "liegt nicht unter der halben Abtastrate (%1 Hz)",
                                                  "does not lie below half the sample rate (%1 Hz)")
                                                 .arg(outRate / 2.0)};
        return out;
    }
    // A band that starts at or above half the sample rate holds nothing to measure: its level
    // would read as silence.
    if (r.bandLow >= inRate / 2.0) {
        out.failure = {kCliBadArguments, QStringLiteral("zorvatone: --band %1:%2: ").arg(r.bandLow).arg(r.bandHigh) +
                                             Pick(language, "beginnt nicht unter der halben Abtastrate (%1 Hz)",
                                                  "does not begin below half the sample rate (%1 Hz)")
                                                 .arg(inRate / 2.0)};
        return out;
    }

    // The analysis settings the readouts use: the band, the weighting, the fundamental found in
    // each spectrum.
    AnalysisSettings& a = Analysis();
    a.lowFrequency = r.bandLow;
    a.highFrequency = r.bandHigh;
    // --tone F (or --fundamental F) fixes the fundamental at F: a quiet tone lies below any
    // threshold a search could use. Otherwise each spectrum is searched for it.
    a.fundamentalAuto = !r.fundamentalHz.has_value();
    if (r.fundamentalHz)
        a.fundamental = *r.fundamentalHz;
    if (r.thresholdDb)
        a.fundamentalThreshold = std::pow(10.0, *r.thresholdDb / 20.0);
    // The readout carries the harmonic breakdown as the interface's does with its option on.
    a.harmonicBreakdownOn = r.kind == MeasureKind::Thdn;
    SelectWeighting(r.weighting);
    SetReadoutLanguage(language);

    TSpectrumState state = session.StoredSpectrum();
    state.fftPoints = r.fft;
    state.windowType = r.window;
    state.levelUnit = static_cast<uint8_t>(r.unit);
    const float fullScaleMv = session.InputFullScaleMv();
    const ResponseCurve noCorrection;
    CliSpectrumDiagram diagram(picture);
    SoundSystemLink audio;
    CliReadouts readouts(r.kind == MeasureKind::Thdn);
    CliPanel panel;
    CliSpectrumHost host;
    SpectrumAnalyzer analyzer(state, fullScaleMv, noCorrection, diagram, audio, readouts, panel, host);
    analyzer.SetLanguage(language);
    host.receiver.SetHandler([&analyzer] { analyzer.SpectrumNext(); });

    if (tone) {
        out.failure = StartCliTone(session, *r.toneHz, r.levelDb);
        if (out.failure.failed())
            return out;
        // The input's stream starts while the tone settles; the tone reaches the input before
        // the first block is taken (a sound server's latency can ask for more: --settle).
        StartInputAhead();
        DelayMs(static_cast<uint32_t>(r.settleMs));
    } else {
        StartInputAhead();
    }
    analyzer.SpectrumTabEnter();
    state.measureLeft = r.left;
    state.measureRight = r.right;
    analyzer.RunningGroupClick(0);
    panel.averages = r.averages;
    analyzer.StartButtonClick();
    const qint64 limitMs = 30000 + 2000LL * r.averages;
    WaitUntil([&] { return !state.running || !host.error.isEmpty(); }, static_cast<int>(std::min<qint64>(limitMs, INT_MAX)));
    const bool timedOut = state.running;
    analyzer.StopButtonClick();
    analyzer.SpectrumTabLeave();
    StopOutput();
    const QString inputName = QString::fromStdString(DeviceName('I', session.InputNumber()));
    if (!host.error.isEmpty() || timedOut || readouts.left.empty()) {
        out.failure = {kCliDeviceError,
                       session.DeviceFailureText(inputName, !host.error.isEmpty() ? host.error
                                                            : Pick(language, "kein Block kam an", "no block arrived"))};
        return out;
    }

    out.settings = QJsonObject{
        {QStringLiteral("fft"), r.fft},
        {QStringLiteral("window"), QString::fromLatin1(WindowCaption(r.window))},
        {QStringLiteral("averages"), r.averages},
        {QStringLiteral("weighting"), QString::fromStdString(r.weighting)},
        {QStringLiteral("band"), QJsonArray{r.bandLow, r.bandHigh}},
        {QStringLiteral("unit"), UnitName(r.unit)},
        {QStringLiteral("channels"), r.left && r.right ? QStringLiteral("both") : r.left ? QStringLiteral("left") : QStringLiteral("right")},
    };
    if (r.kind == MeasureKind::Thdn) {
        out.settings[QStringLiteral("fundamental")] =
            r.fundamentalHz ? QJsonValue(*r.fundamentalHz) : QJsonValue(QStringLiteral("auto"));
        out.settings[QStringLiteral("threshold")] = Rounded(20.0 * std::log10(a.fundamentalThreshold), 1);
    }
    if (tone)
        out.settings[QStringLiteral("tone")] =
            QJsonObject{{QStringLiteral("frequency"), *r.toneHz}, {QStringLiteral("level"), r.levelDb},
                        {QStringLiteral("settle"), r.settleMs}};

    const double unitOffset = analyzer.CurrentLevelScaling().unitOffset;
    QJsonObject channels;
    const bool thd = r.kind == MeasureKind::Thdn;
    out.csv << (thd ? QStringLiteral("channel,level,fundamental,thdn,thdn_percent,h2,h3,h4,h5,h6,h7,h8,h9,thd,thd_percent,noise")
                    : QStringLiteral("channel,level"));
    struct Channel {
        const char* name;
        bool on;
        const std::vector<float>& spectrum;
    } list[] = {{"left", r.left, readouts.left}, {"right", r.right, readouts.right}};
    for (const Channel& c : list) {
        if (!c.on)
            continue;
        CliChecked checked;
        checked.where = QString::fromLatin1(c.name);
        QJsonObject o;
        // The analysis settings as the measurement left them (a search overwrites the
        // fundamental), so each channel starts from the same.
        const double askedFundamental = a.fundamental;
        QStringList notMeasured;
        QString reason;
        const double level = ::ComputeBandLevel(c.spectrum.data(), unitOffset, kLnToDb);
        o[QStringLiteral("level")] = Rounded(level, 3);
        if (level <= -192.0)
            notMeasured << QStringLiteral("level");  // the band holds nothing
        else
            checked.values.push_back({QStringLiteral("level"), level});
        QString row = checked.where + QLatin1Char(',') + Number(level, 3);
        if (thd) {
            const double thdn = ComputeThdN(c.spectrum.data(), kLnToDb);
            const bool found = a.fundamental != 0.0;
            const bool leakage = a.thdnLimitedByLeakage;
            const double percent = 100.0 * std::pow(10.0, thdn / 20.0);
            // The harmonic breakdown at the fundamental just found: H2 .. H9 relative to it, THD
            // of the harmonics alone, THD+N and the noise; a harmonic above half the sample rate
            // (or the band) is not counted and gives no value. Its centre of power between the
            // bins is the fundamental's measured frequency.
            const HarmonicBreakdown b = ComputeHarmonicBreakdown(c.spectrum.data());
            const double fundamental = !found ? 0.0 : b.valid ? b.fundamentalHz : a.fundamental;
            a.fundamental = askedFundamental;
            if (!found) {
                notMeasured << QStringLiteral("thdn") << QStringLiteral("frequency") << QStringLiteral("thd")
                            << QStringLiteral("noise");
                reason = QStringLiteral("no fundamental");
            } else if (leakage) {
                // The window leaks more of the fundamental past the notch than the residual holds.
                notMeasured << QStringLiteral("thdn") << QStringLiteral("noise");
                reason = QStringLiteral("window leakage");
            }
            if (found && !b.valid)
                notMeasured << QStringLiteral("thd") << QStringLiteral("noise");
            o[QStringLiteral("fundamental")] = Rounded(fundamental, 3);
            o[QStringLiteral("thdn")] = Rounded(thdn, 3);
            o[QStringLiteral("thdnPercent")] = Rounded(percent, 6);
            if (!notMeasured.contains(QStringLiteral("thdn")))
                checked.values.push_back({QStringLiteral("thdn"), thdn});
            if (found) {
                checked.values.push_back({QStringLiteral("frequency"), fundamental});
                checked.frequency = fundamental;
            }
            row += QLatin1Char(',') + Number(fundamental, 3) + QLatin1Char(',') + Number(thdn, 3) + QLatin1Char(',') +
                   Number(percent, 6);
            QJsonObject h;
            QJsonArray orders;
            for (std::size_t k = 0; k < b.harmonicDb.size(); ++k) {
                const int order = static_cast<int>(k) + 2;
                QJsonObject entry{{QStringLiteral("order"), order}, {QStringLiteral("counted"), b.valid && b.counted[k]}};
                if (b.valid && b.counted[k]) {
                    entry[QStringLiteral("level")] = Rounded(b.harmonicDb[k], 3);
                    checked.values.push_back({QStringLiteral("h%1").arg(order), b.harmonicDb[k]});
                    row += QLatin1Char(',') + Number(b.harmonicDb[k], 3);
                } else {
                    entry[QStringLiteral("level")] = QJsonValue::Null;
                    notMeasured << QStringLiteral("h%1").arg(order);
                    row += QLatin1Char(',');
                }
                orders.append(entry);
            }
            h[QStringLiteral("valid")] = b.valid;
            h[QStringLiteral("fundamental")] = QJsonObject{{QStringLiteral("frequency"), Rounded(b.fundamentalHz, 3)},
                                                           {QStringLiteral("level"), Rounded(b.fundamentalDb, 3)}};
            h[QStringLiteral("orders")] = orders;
            h[QStringLiteral("thd")] = Rounded(b.thdDb, 3);
            h[QStringLiteral("thdPercent")] = Rounded(b.thdPercent, 6);
            h[QStringLiteral("thdn")] = Rounded(b.thdnDb, 3);
            h[QStringLiteral("thdnPercent")] = Rounded(b.thdnPercent, 6);
            h[QStringLiteral("noise")] = Rounded(b.noiseDb, 3);
            o[QStringLiteral("harmonics")] = h;
            if (b.valid) {
                if (!notMeasured.contains(QStringLiteral("thd")))
                    checked.values.push_back({QStringLiteral("thd"), b.thdDb});
                if (!notMeasured.contains(QStringLiteral("noise")))
                    checked.values.push_back({QStringLiteral("noise"), b.noiseDb});
            }
            row += QLatin1Char(',') + Number(b.thdDb, 3) + QLatin1Char(',') + Number(b.thdPercent, 6) + QLatin1Char(',') +
                   Number(b.noiseDb, 3);
        }
        notMeasured.removeDuplicates();
        QJsonArray notMeasuredJson;
        for (const QString& q : notMeasured)
            notMeasuredJson.append(q);
        o[QStringLiteral("notMeasured")] = notMeasuredJson;
        if (!reason.isEmpty())
            o[QStringLiteral("reason")] = reason;
        checked.notMeasured = notMeasured;
        channels[checked.where] = o;
        out.csv << row;
        out.checked.push_back(std::move(checked));
    }
    out.results[QStringLiteral("channels")] = channels;
    out.results[QStringLiteral("overloads")] = panel.overloads;
    out.results[QStringLiteral("readout")] = thd ? readouts.thdText : readouts.levelText;

    if (r.kind == MeasureKind::Spectrum) {
        // The diagram's points: the levels in the chosen unit at each bin.
        QJsonArray f, left, right;
        out.csv = QStringList{QStringLiteral("frequency,left,right")};
        for (std::size_t i = 0; i < diagram.x.size(); ++i) {
            f.append(Rounded(diagram.x[i], 3));
            left.append(Rounded(diagram.left[i], 3));
            right.append(Rounded(diagram.right[i], 3));
            out.csv << Number(diagram.x[i], 3) + QLatin1Char(',') + Number(diagram.left[i], 3) + QLatin1Char(',') +
                           Number(diagram.right[i], 3);
        }
        out.results[QStringLiteral("spectrum")] = QJsonObject{
            {QStringLiteral("frequency"), f}, {QStringLiteral("left"), left}, {QStringLiteral("right"), right}};
    }
    return out;
}
