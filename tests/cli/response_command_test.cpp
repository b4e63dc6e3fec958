// "zorvatone measure response": the log sweep's JSON and CSV on the virtual card against the
// card's model computed here (level, phase, delay, harmonics), its limits and mask, its
// picture, and its bad arguments and failing devices.
#include "cli_fixture.h"

#include <QImage>
#include <QJsonArray>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// The card's Butterworth sections by the bilinear transform with pre-warping: the analog
// prototype at tan(πf/fs)/tan(πfc/fs).
std::complex<double> Section(bool highPass, double f, double fc, double fs)
{
    const double u = std::tan(kPi * f / fs) / std::tan(kPi * fc / fs);
    const std::complex<double> s(0.0, u);
    return (highPass ? s * s : std::complex<double>(1.0)) / (s * s + std::numbers::sqrt2 * s + 1.0);
}

double WrapDegrees(double d)
{
    d = std::remainder(d, 360.0);
    return d <= -180.0 ? d + 360.0 : d;
}

QJsonArray Points(const CliRun& r)
{
    return r.json[QStringLiteral("results")][QStringLiteral("points")].toArray();
}

}  // namespace

// Right against left through LowCut=100, HighCut=5000 with Delay=48 given back as --delay: the
// sections' level and their own phase at every point.
TEST_F(CliTest, ResponseReadsTheCardsBandPassAndItsOwnPhase)
{
    WriteSettings(QuietCard("LowCut=100\nHighCut=5000\nDelay=48\n"));
    const CliRun r = Run({"measure", "response", "--rate", "48000", "--from", "20", "--to", "20000", "--level", "-1",
                          "--delay", "48"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    EXPECT_EQ(r.json[QStringLiteral("command")].toString(), QStringLiteral("measure response"));
    const QJsonObject delay = r.json[QStringLiteral("results")][QStringLiteral("delay")].toObject();
    EXPECT_EQ(delay[QStringLiteral("removedFrames")].toInt(), 48);
    // The impulse peak lies at the delay plus the sections' own short lag.
    EXPECT_GE(delay[QStringLiteral("frames")].toInt(), 48);
    EXPECT_LE(delay[QStringLiteral("frames")].toInt(), 51);
    const QJsonArray points = Points(r);
    ASSERT_GT(points.size(), 400);  // 48 a octave
    for (const QJsonValue& v : points) {
        const QJsonObject p = v.toObject();
        const double f = p[QStringLiteral("frequency")].toDouble();
        const std::complex<double> h = Section(true, f, 100, 48000) * Section(false, f, 5000, 48000);
        EXPECT_NEAR(p[QStringLiteral("level")].toDouble(), 20.0 * std::log10(std::abs(h)), 0.05) << f;
        EXPECT_NEAR(WrapDegrees(p[QStringLiteral("phase")].toDouble() - std::arg(h) * 180.0 / kPi), 0.0, 0.5) << f;
    }
}

// Without the band-pass the delay is the card's: 48 frames, 1 ms at 48 kHz. In stereo mode each
// channel is read against the played sweep: the left flat, the right at its gain, each with its
// impulse response (peak at its delay).
TEST_F(CliTest, ResponseFindsTheDelayAndReadsEachChannelInStereo)
{
    WriteSettings(QuietCard("LowCut=0\nHighCut=0\nDelay=48\nGain=-6\n"));
    const CliRun ref = Run({"measure", "response", "--rate", "48000", "--length", "1"});
    ASSERT_EQ(ref.code(), 0) << ref.run.err.toStdString();
    const QJsonObject delay = ref.json[QStringLiteral("results")][QStringLiteral("delay")].toObject();
    EXPECT_EQ(delay[QStringLiteral("frames")].toInt(), 48);
    EXPECT_DOUBLE_EQ(delay[QStringLiteral("ms")].toDouble(), 1.0);

    const CliRun st = Run({"measure", "response", "--rate", "48000", "--length", "1", "--stereo", "--impulse",
                           "--from", "100", "--to", "10000"});
    ASSERT_EQ(st.code(), 0) << st.run.err.toStdString();
    const QJsonObject results = st.json[QStringLiteral("results")].toObject();
    EXPECT_EQ(results[QStringLiteral("mode")].toString(), QStringLiteral("stereo"));
    EXPECT_EQ(results[QStringLiteral("delay")][QStringLiteral("frames")].toInt(), 48);
    const QJsonObject left = results[QStringLiteral("left")].toObject();
    EXPECT_EQ(left[QStringLiteral("delay")][QStringLiteral("frames")].toInt(), 0);
    const QJsonArray right = results[QStringLiteral("points")].toArray();
    const QJsonArray leftPoints = left[QStringLiteral("points")].toArray();
    ASSERT_EQ(right.size(), leftPoints.size());
    // The card's output is 32767/32768 of full scale for 1.0, its input reads 1/32768 steps.
    const double played = 20.0 * std::log10(32767.0 / 32768.0);
    for (int i = 0; i < right.size(); ++i) {
        EXPECT_NEAR(right[i][QStringLiteral("level")].toDouble(), -6.0 + played, 0.05);
        EXPECT_NEAR(leftPoints[i][QStringLiteral("level")].toDouble(), played, 0.05);
        EXPECT_NEAR(WrapDegrees(leftPoints[i][QStringLiteral("phase")].toDouble()), 0.0, 0.5);
    }
    for (const QJsonObject& o : {results[QStringLiteral("impulse")].toObject(), left[QStringLiteral("impulse")].toObject()}) {
        const QJsonArray values = o[QStringLiteral("values")].toArray();
        ASSERT_EQ(values.size(), 240 + 2400 + 1);  // 5 ms before the peak, 50 ms after, at 48 kHz
        EXPECT_NEAR(o[QStringLiteral("stepMs")].toDouble(), 1000.0 / 48000, 1e-9);
        int peak = 0;
        for (int i = 0; i < values.size(); ++i)
            if (std::fabs(values[i].toDouble()) > std::fabs(values[peak].toDouble()))
                peak = i;
        EXPECT_EQ(peak, 240);
    }
    EXPECT_NEAR(results[QStringLiteral("impulse")][QStringLiteral("startMs")].toDouble(), 1.0 - 5.0, 1e-6);
}

// H2..H5 with --harmonics (null above the band), and limits on level and harmonics decide the
// exit code; a harmonic's limit looks at the points that give it (up to a fifth of the top for
// H5).
TEST_F(CliTest, ResponseHarmonicsAndTheirLimits)
{
    WriteSettings(QuietCard("LowCut=0\nHighCut=0\nHarmonic2=-60\nHarmonic3=-70\n"));
    const QStringList base{"measure", "response", "--rate", "48000", "--level", "-2", "--harmonics",
                           "--from", "100", "--to", "12000"};
    const CliRun r = Run(base + QStringList{"--limit", "h2<-55", "--limit", "h3<-65"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString() << r.run.out.toStdString().substr(0, 2000);
    const double a = std::pow(10.0, -2.0 / 20.0);
    for (const QJsonValue& v : Points(r)) {
        const QJsonObject p = v.toObject();
        const double f = p[QStringLiteral("frequency")].toDouble();
        if (3 * f <= 12000.0) {
            EXPECT_NEAR(p[QStringLiteral("h2")].toDouble(), -60.0 + 20.0 * std::log10(a), 1.0) << f;
            EXPECT_NEAR(p[QStringLiteral("h3")].toDouble(), -70.0 + 40.0 * std::log10(a), 1.0) << f;
        }
        EXPECT_EQ(p[QStringLiteral("h5")].isNull(), 5 * f > 12000.0) << f;
    }
    EXPECT_EQ(Run(base + QStringList{"--limit", "h2<-70"}).code(), 1);
    const CliRun h5 = Run(base + QStringList{"--limit", "h5<0"});
    EXPECT_EQ(h5.code(), 0);
    int checked = 0;
    for (const QJsonValue& v : h5.json[QStringLiteral("limits")].toArray())
        checked += v[QStringLiteral("valid")].toBool() ? 1 : 0;
    EXPECT_EQ(checked, static_cast<int>(std::floor(std::log2(12000.0 / 5 / 100) * 48)) + 1);
    const CliRun level = Run(base + QStringList{"--limit", "level>-1"});
    EXPECT_EQ(level.code(), 0) << level.run.err.toStdString() << level.run.out.toStdString().substr(0, 300);
    EXPECT_EQ(Run({"measure", "response", "--limit", "h2<-50"}).code(), 2);  // without --harmonics
}

// CSV: a header and one row per point, the harmonics' columns empty where not measured; the
// mask checks the level; the picture is the response diagram.
TEST_F(CliTest, ResponseCsvMaskAndPicture)
{
    WriteSettings(QuietCard("LowCut=0\nHighCut=0\n"));
    const CliRun csv = Run({"measure", "response", "--from", "100", "--to", "1000", "--smoothing", "1/6", "--csv",
                            "--harmonics"});
    ASSERT_EQ(csv.code(), 0) << csv.run.err.toStdString();
    const QStringList lines = csv.run.out.trimmed().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("frequency,level,phase,groupDelay,h2,h3,h4,h5"));
    EXPECT_EQ(lines.size(), 1 + 161);  // 48 a octave over log2(10) octaves and both ends
    EXPECT_TRUE(lines.constLast().startsWith(QStringLiteral("1000.000,"))) << lines.constLast().toStdString();
    EXPECT_TRUE(lines.constLast().endsWith(QStringLiteral(",,,,"))) << lines.constLast().toStdString();

    const QString mask = QDir(dir.path()).filePath(QStringLiteral("mask.txt"));
    struct Case {
        const char* text;
        int code;
        bool failures;
    } cases[] = {{"100 -0.5 0.5\n1000 -0.5 0.5\n", 0, false}, {"100 0.2 1\n1000 0.2 1\n", 1, true}};
    for (const Case& c : cases) {
        WriteAll(mask.toStdString(), c.text);
        const CliRun r = Run({"measure", "response", "--from", "100", "--to", "1000", "--length", "0.5", "--mask", mask});
        EXPECT_EQ(r.code(), c.code) << c.text << r.run.err.toStdString();
        EXPECT_EQ(r.json[QStringLiteral("results")][QStringLiteral("maskFailures")].toInt() > 0, c.failures);
    }

    WriteSettings(QuietCard("LowCut=0\nHighCut=0\n") + "[DIAGRAMM]\nWIDTH=600\nHEIGHT=400\n");
    const QString png = QDir(dir.path()).filePath(QStringLiteral("response.png"));
    const CliRun pic = Run({"measure", "response", "--length", "0.5", "--png", png});
    ASSERT_EQ(pic.code(), 0) << pic.run.err.toStdString();
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(600, 400));
}

// --noise-floor: a silent run after the sweep gives every point its "noise" (both channels in
// stereo mode, a CSV column), on the level's scale: the card's NoiseFloor=-60 lies far below the
// flat 0 dB response and rises with frequency (3 dB an octave for white noise against the log
// sweep, where one window reads it); a limit on noise decides the exit code. Without the option no point has one.
TEST_F(CliTest, ResponseNoiseFloorFromASilentRun)
{
    WriteSettings("[MAIN]\nINDEVNAME=Zorvatone virtual loopback In\nOUTDEVNAME=Zorvatone virtual loopback Out\n"
                  "[VIRTUALCARD]\nNoiseFloor=-60\nHum=-192\nLowCut=0\nHighCut=0\n");
    const QStringList base{"measure", "response", "--rate", "48000", "--bits", "24", "--length", "1", "--level", "-1",
                           "--smoothing", "1/3", "--from", "100", "--to", "10000"};
    const CliRun r = Run(base + QStringList{"--stereo", "--noise-floor", "--limit", "noise<-30"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    EXPECT_TRUE(r.json[QStringLiteral("settings")][QStringLiteral("noiseFloor")].toBool());
    const QJsonObject results = r.json[QStringLiteral("results")].toObject();
    for (const QJsonArray& points : {results[QStringLiteral("points")].toArray(),
                                     results[QStringLiteral("left")][QStringLiteral("points")].toArray()}) {
        ASSERT_GT(points.size(), 300);
        auto floorNear = [&](double f) {
            double sum = 0.0;
            int count = 0;
            for (const QJsonValue& v : points)
                if (std::fabs(std::log2(v[QStringLiteral("frequency")].toDouble() / f)) <= 0.5) {
                    sum += std::pow(10.0, v[QStringLiteral("noise")].toDouble() / 10.0);
                    ++count;
                }
            return 10.0 * std::log10(sum / count);
        };
        for (const QJsonValue& v : points) {
            ASSERT_TRUE(v[QStringLiteral("noise")].isDouble());
            EXPECT_NEAR(v[QStringLiteral("level")].toDouble(), 0.0, 0.3);
            EXPECT_LT(v[QStringLiteral("noise")].toDouble(), -40.0);
        }
        // Above 16 times the swept band's lowest frequency (50 Hz here), where the short window
        // alone reads the response.
        EXPECT_NEAR(floorNear(6400.0) - floorNear(1600.0), 2 * 10.0 * std::log10(2.0), 1.0);
    }
    EXPECT_EQ(Run(base + QStringList{"--noise-floor", "--limit", "noise<-90"}).code(), 1);
    const CliRun csv = Run(base + QStringList{"--noise-floor", "--csv"});
    ASSERT_EQ(csv.code(), 0) << csv.run.err.toStdString();
    EXPECT_EQ(csv.run.out.section(QLatin1Char('\n'), 0, 0), QStringLiteral("frequency,level,phase,groupDelay,noise"));
    // The log sweep plays: its output device may be named.
    const CliRun without = Run(base + QStringList{"--output", "Zorvatone virtual loopback Out"});
    ASSERT_EQ(without.code(), 0) << without.run.err.toStdString();
    for (const QJsonValue& v : Points(without))
        EXPECT_FALSE(v.toObject().contains(QStringLiteral("noise")));
}

TEST_F(CliTest, ResponseRefusesBadArgumentsAndReportsFailingDevices)
{
    struct Case {
        QStringList arguments;
        const char* card;
        int code;
        const char* message;
    } cases[] = {
        {{"measure", "response", "--smoothing", "1/5"}, "", 2, "--smoothing 1/5"},
        {{"measure", "response", "--length", "30"}, "", 2, "--length 30"},
        {{"measure", "response", "--averages", "65"}, "", 2, "--averages 65"},
        {{"measure", "response", "--to", "30000"}, "", 2, "--to 30000"},
        {{"measure", "response", "--steps", "3"}, "", 2, "--steps"},
        {{"measure", "response", "--delay", "-1"}, "", 2, "--delay -1"},
        {{"measure", "response", "--reference", "--stereo"}, "", 2, "--stereo"},
        {{"measure", "response", "--length", "0.5"}, "FailStart=4\n", 3, "Zorvatone virtual loopback In"},
        {{"measure", "response", "--length", "0.5"}, "FailOutOpen=4\n", 3, "Zorvatone virtual loopback Out"},
    };
    for (const Case& c : cases) {
        const std::string settings = QuietCard(c.card);
        WriteSettings(settings);
        const CliRun r = Run(c.arguments);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(r.code(), c.code) << what << ": " << r.run.err.toStdString();
        EXPECT_TRUE(r.run.out.isEmpty()) << what;
        EXPECT_TRUE(r.run.err.startsWith(QStringLiteral("zorvatone: "))) << what << ": " << r.run.err.toStdString();
        EXPECT_TRUE(r.run.err.contains(QString::fromLatin1(c.message))) << what << ": " << r.run.err.toStdString();
        EXPECT_EQ(ReadAll(file), settings) << what;
    }
}
