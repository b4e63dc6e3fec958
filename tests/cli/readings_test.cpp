// The command line's readings as a user gets them, on the virtual card, against what its
// documented model puts on the inputs: noise read the same with one average or many, the THD+N
// of a quiet tone in noise, an offset that is neither level nor distortion, the fundamental's
// measured frequency, and limits that fail on what was not measured.
#include "cli_fixture.h"

#include <QJsonArray>

#include <cmath>
#include <string>

namespace {

// The card with only the given keys of its model (no noise, no hum unless given).
std::string Card(const std::string& keys)
{
    return "[MAIN]\nINDEVNAME=Zorvatone virtual loopback In\nOUTDEVNAME=Zorvatone virtual loopback Out\n"
           "[VIRTUALCARD]\n" +
           keys;
}

QJsonObject Channel(const CliRun& r, const char* name)
{
    return r.json[QStringLiteral("results")][QStringLiteral("channels")][QLatin1String(name)].toObject();
}

constexpr int kRate = 44100;
constexpr double kDefaultWindowOffsetDb = 8.17;

// Mean of w² over one period of the default window (Rife-Vinc3, gain 5 dB), from its formula.
double DefaultWindowMeanSquare(int n)
{
    const double a[5] = {0.2734375, -0.4375, 0.21875, -0.0625, 0.0078125};
    const double g = std::pow(10.0, 5.0 / 20.0);
    double sum = 0.0;
    for (int m = 0; m < n; ++m) {
        double v = 0.0;
        for (int k = 0; k < 5; ++k)
            v += a[k] * std::cos(2.0 * std::acos(-1.0) * k * m / n);
        sum += g * g * v * v;
    }
    return sum / n;
}

// The share of the N/2 bins of a white spectrum that lie in low..high, beyond the offset's lobe
// (bins 0..4 of the default window) and outside a notch of ±12 bins round a fundamental.
double BinShare(int n, double low, double high, double fundamental = 0.0)
{
    const double bw = static_cast<double>(kRate) / n;
    int count = 0;
    for (int i = 5; i < n / 2; ++i) {
        const double f = i * bw;
        if (f < low || f > high)
            continue;
        if (fundamental > 0.0 && f >= fundamental - 12 * bw && f <= fundamental + 12 * bw)
            continue;
        ++count;
    }
    return count / (n / 2.0);
}

// White noise of rms sigma reads, in a band holding the share F of its bins, as a sine of power
// sigma²·F: the default window puts (A/2)²·mean(w²) of a sine of peak A into the spectrum and
// its constant 8.17 dB stands for the rest.
double NoiseBandLevel(double sigmaDb, int n, double share)
{
    const double sigma2 = std::pow(10.0, sigmaDb / 10.0);
    return 10.0 * std::log10(sigma2 * share * DefaultWindowMeanSquare(n) / 2.0) + kDefaultWindowOffsetDb;
}

}  // namespace

// The readouts take the mean of the blocks' powers: the mean of magnitudes read white noise
// 1.0 dB low with 4 averages and more with 32 (the Rayleigh bias).
TEST_F(CliTest, NoiseReadsTheSameWithOneAverageOrMany)
{
    WriteSettings(Card("NoiseFloor=-60\nHum=-400\n"));
    const int n = 16384;
    const double expected = NoiseBandLevel(-60.0, n, BinShare(n, 20, 20000));
    double one = 0.0;
    for (const char* averages : {"1", "4", "32"}) {
        const CliRun r = Run({"measure", "level", "--fft", QString::number(n), "--averages", averages});
        ASSERT_EQ(r.code(), 0) << averages << r.run.err.toStdString();
        for (const char* channel : {"left", "right"}) {
            SCOPED_TRACE(std::string(channel) + " with " + averages + " averages");
            const double level = Channel(r, channel)[QStringLiteral("level")].toDouble();
            // One block of 16384 frames holds some 7400 bins: its reading scatters by about
            // 0.1 dB, the mean of 32 by a fiftieth of that.
            EXPECT_NEAR(level, expected, std::string(averages) == "32" ? 0.1 : 0.3);
            if (std::string(averages) == "1" && std::string(channel) == "left")
                one = level;
            if (std::string(averages) == "32" && std::string(channel) == "left")
                EXPECT_NEAR(level, one, 0.25);
        }
    }
}

// A tone at -60 dBFS lies below the fundamental search's threshold: --tone makes it the
// fundamental, and its THD+N is the noise outside the notch against the whole.
TEST_F(CliTest, AQuietToneHasTheThdnOfTheNoiseBesideIt)
{
    WriteSettings(Card("NoiseFloor=-120\nHum=-400\n"));
    const int n = 4096;
    const double tone = 997.0, amplitude = 1e-3;
    const double sigma2 = 1e-12;
    // Residual and total as shares of the N/2 bins; a sine of peak A has the power A²/2.
    const double residual = sigma2 * BinShare(n, 20, 20000, tone);
    const double total = amplitude * amplitude / 2.0 + sigma2 * BinShare(n, 0, kRate / 2.0);
    const double expected = 10.0 * std::log10(residual / total);  // about -57.4 dB
    // 24-bit samples: 16 bits would add their own quantisation noise, 40 dB above the card's.
    const CliRun r = Run({"measure", "thdn", "--tone", "997", "--level", "-60", "--fft", QString::number(n),
                          "--averages", "8", "--bits", "24"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    const QJsonObject left = Channel(r, "left");
    EXPECT_NEAR(left[QStringLiteral("thdn")].toDouble(), expected, 1.0);
    EXPECT_NEAR(left[QStringLiteral("level")].toDouble(), -60.0, 0.2);
    EXPECT_NEAR(left[QStringLiteral("fundamental")].toDouble(), tone, 0.05);
    EXPECT_FALSE(left[QStringLiteral("notMeasured")].toArray().contains(QStringLiteral("thdn")));
    // Without a fixed fundamental the search finds nothing at -60 dBFS, and says so; a lower
    // threshold finds the tone again.
    const CliRun searched = Run({"measure", "thdn", "--tone", "997", "--level", "-60", "--fundamental", "auto"});
    ASSERT_EQ(searched.code(), 0) << searched.run.err.toStdString();
    EXPECT_EQ(Channel(searched, "left")[QStringLiteral("reason")].toString(), QStringLiteral("no fundamental"));
    const CliRun lowered = Run({"measure", "thdn", "--tone", "997", "--level", "-60", "--fundamental", "auto",
                                "--threshold", "-80", "--fft", QString::number(n), "--averages", "8", "--bits", "24"});
    ASSERT_EQ(lowered.code(), 0) << lowered.run.err.toStdString();
    EXPECT_NEAR(Channel(lowered, "left")[QStringLiteral("thdn")].toDouble(), expected, 1.0);
}

// The card's x² term puts an offset beside its second harmonic, and the DC key one of its own:
// neither is level or distortion.
TEST_F(CliTest, AnOffsetIsNeitherLevelNorDistortion)
{
    WriteSettings(Card("NoiseFloor=-400\nHum=-400\nHarmonic2=-60\nHarmonic3=-400\nDC=-40\n"));
    for (const char* fft : {"4096", "8192"}) {
        SCOPED_TRACE(fft);
        const CliRun r = Run({"measure", "thdn", "--tone", "1000", "--level", "-6", "--fft", fft, "--bits", "24"});
        ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
        // H2 of a sine of peak 0.5 on the right path: -60 + 20·log10(0.5) dB.
        const double h2 = -60.0 + 20.0 * std::log10(0.5);
        const QJsonObject right = Channel(r, "right"), left = Channel(r, "left");
        EXPECT_NEAR(right[QStringLiteral("thdn")].toDouble(), h2, 0.1);
        EXPECT_NEAR(right[QStringLiteral("harmonics")][QStringLiteral("orders")][0][QStringLiteral("level")].toDouble(),
                    h2, 0.1);
        // The left input is the tone as played plus the offset: 24-bit samples leave its
        // THD+N near -140 dB, where the offset at -40 dBFS read -34 dB.
        EXPECT_LT(left[QStringLiteral("thdn")].toDouble(), -130.0);
        EXPECT_NEAR(left[QStringLiteral("level")].toDouble(), -6.0, 0.1);
    }
}

// The fundamental's frequency is the centre of power of its lobe, not the strongest bin: 1000.37
// Hz lies 0.6 bins from a bin at 16384 points, where the bin read 1001 Hz.
TEST_F(CliTest, TheFundamentalIsReportedAtItsMeasuredFrequency)
{
    struct Case {
        QStringList extra;
        QStringList limits;
        int code;
    } cases[] = {
        {{}, {"frequency>1000.32", "frequency<1000.42"}, 0},
        {{"--fundamental", "auto"}, {"frequency>1000.32", "frequency<1000.42"}, 0},
        {{}, {"frequency>1000.5"}, 1},
    };
    for (const Case& c : cases) {
        QStringList arguments{"measure", "thdn", "--tone", "1000.37", "--level", "-6", "--fft", "16384"};
        arguments << c.extra;
        for (const QString& limit : c.limits)
            arguments << QStringLiteral("--limit") << limit;
        const std::string what = arguments.join(' ').toStdString();
        const CliRun r = Run(arguments);
        EXPECT_EQ(r.code(), c.code) << what << r.run.err.toStdString();
        for (const char* channel : {"left", "right"})
            EXPECT_NEAR(Channel(r, channel)[QStringLiteral("fundamental")].toDouble(), 1000.37, 0.05)
                << what << channel;
    }
}

// A limit on what was not measured fails, and its entry says the value is not valid.
TEST_F(CliTest, LimitsFailOnWhatWasNotMeasured)
{
    struct Case {
        QStringList arguments;
        QString limit;
        const char* reason;
    } cases[] = {
        // Nothing played: no fundamental, so neither THD+N nor a frequency.
        {{"measure", "thdn"}, "thdn<-45", "no fundamental"},
        {{"measure", "thdn"}, "frequency>10", "no fundamental"},
        // The ninth harmonic of 1 kHz lies above half of 8000 Hz.
        {{"measure", "thdn", "--tone", "1000", "--rate", "8000"}, "h9<-60", nullptr},
        // Nothing in a band that leaves out every signal: no level.
        {{"measure", "level", "--band", "5000:10000"}, "level<0", nullptr},
    };
    for (const Case& c : cases) {
        const std::string what = (c.arguments.join(' ') + " " + c.limit).toStdString();
        const CliRun r = Run(c.arguments + QStringList{"--limit", c.limit});
        EXPECT_EQ(r.code(), 1) << what << r.run.err.toStdString();
        EXPECT_FALSE(r.json[QStringLiteral("passed")].toBool()) << what;
        const QJsonArray entries = r.json[QStringLiteral("limits")].toArray();
        ASSERT_EQ(entries.size(), 2) << what;  // both channels
        for (const QJsonValue& e : entries) {
            EXPECT_FALSE(e[QStringLiteral("valid")].toBool()) << what;
            EXPECT_TRUE(e[QStringLiteral("value")].isNull()) << what;
            EXPECT_FALSE(e[QStringLiteral("passed")].toBool()) << what;
        }
        if (c.reason)
            EXPECT_EQ(Channel(r, "left")[QStringLiteral("reason")].toString(), QLatin1String(c.reason)) << what;
    }
}
