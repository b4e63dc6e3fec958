// The command-line measurements run as a user runs them, the program file without any window
// system: results against the virtual card's documented model, the exit codes and messages of
// bad arguments and failing devices, limits and masks, CSV, the settings file left as it was,
// and two instances at once.
#include "cli_fixture.h"

#include "audio/wave_file_fixtures.h"
#include "mixer/pulse_volume.h"
#include "platform/second_sound_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QJsonArray>

#include <cmath>
#include <csignal>
#include <cstdlib>

#include <sys/stat.h>

namespace {

// The card's right path turns a sine of peak A into harmonics at Harmonic2 + 20·log10(A) and
// Harmonic3 + 40·log10(A) dB below the fundamental (virtual_card.h).
struct ModelHarmonics {
    // The two harmonics and their power sum in dB relative to the fundamental, not in dBFS. With a
    // tone at -6 dBFS an h2 of -66 dB is therefore a harmonic at -72 dBFS.
    double h2, h3, thd;
};
// Works out what the right channel must show for the Harmonic2 and Harmonic3 settings and a tone
// level in dBFS. Expected(-60, -70, -6) gives h2 = -60 - 6 = -66 dB and h3 = -70 - 12 = -82 dB,
// and the sum of their powers is -65.9 dB. H3 falls twice as fast as H2 when the level drops, so
// the same card gives another THD at another level.
ModelHarmonics Expected(double harmonic2Db, double harmonic3Db, double levelDb)
{
    const double a = std::pow(10.0, levelDb / 20.0);
    ModelHarmonics m;
    m.h2 = harmonic2Db + 20.0 * std::log10(a);
    m.h3 = harmonic3Db + 40.0 * std::log10(a);
    // Powers are added, not dB values: 10^-6.6 + 10^-8.2 = 2.58e-7, which is -65.9 dB, only 0.1 dB
    // above H2 alone.
    m.thd = 10.0 * std::log10(std::pow(10.0, m.h2 / 10.0) + std::pow(10.0, m.h3 / 10.0));
    return m;
}

// A channel that the result leaves out comes back as an empty object, with no failure here. A
// number read from it is then 0.0, so a test that expects a value near 0 would not notice the gap.
// The values expected in these tests lie far enough from 0 to fail.
QJsonObject Channel(const CliRun& r, const char* name)
{
    return r.json[QStringLiteral("results")][QStringLiteral("channels")][QLatin1String(name)].toObject();
}

TEST_F(CliTest, ThdnOfAToneOnTheVirtualCardFollowsTheModel)
{
    // A tone of whole periods in 16-bit samples has a quantisation error that repeats with it:
    // harmonics of its own some 120 dB down that move H3 (-88 dBFS) by a few tenths of a dB.
    // The stored 24-bit format of the card's devices leaves the model's harmonics alone.
    WriteSettings(QuietCard("Harmonic2=-60\nHarmonic3=-70\n") +
                  "[SDSOUND]\nZorvatone_virtual_loopback_Indb=32\nZorvatone_virtual_loopback_Outdb=32\n");
    // Taken before the program runs, so that the comparison at the end shows any byte the run
    // changed in the settings file.
    const std::string before = ReadAll(file);
    const CliRun r = Run({"measure", "thdn", "--tone", "1000", "--level", "-6"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    EXPECT_TRUE(r.run.err.isEmpty()) << r.run.err.toStdString();
    const ModelHarmonics m = Expected(-60, -70, -6);
    const QJsonObject right = Channel(r, "right"), left = Channel(r, "left");
    EXPECT_NEAR(right[QStringLiteral("thdn")].toDouble(), m.thd, 0.2);
    // The percentage is a ratio of amplitudes, hence the division by 20: -65.9 dB is 0.0507 %. The
    // tolerance of 0.002 is about 0.3 dB at this value, slightly wider than the one on the dB
    // figure.
    EXPECT_NEAR(right[QStringLiteral("thdnPercent")].toDouble(), 100.0 * std::pow(10.0, m.thd / 20.0), 0.002);
    EXPECT_NEAR(right[QStringLiteral("fundamental")].toDouble(), 1000.0, 11.0);  // one bin of 4096 at 44100 Hz
    // The breakdown: H2 and H3 where the model puts them, H4 .. H9 absent (the model has none),
    // THD the power sum of the harmonics, THD+N no less than THD and near it without noise.
    const QJsonObject h = right[QStringLiteral("harmonics")].toObject();
    // Checked with ASSERT, as is the number of orders below, because the code after them indexes
    // the array and compares values that mean nothing without a breakdown.
    ASSERT_TRUE(h[QStringLiteral("valid")].toBool());
    const QJsonArray orders = h[QStringLiteral("orders")].toArray();
    ASSERT_EQ(orders.size(), 8);
    EXPECT_EQ(orders[0][QStringLiteral("order")].toInt(), 2);
    EXPECT_NEAR(orders[0][QStringLiteral("level")].toDouble(), m.h2, 0.2);
    EXPECT_NEAR(orders[1][QStringLiteral("level")].toDouble(), m.h3, 0.2);
    // Collects the powers of the orders relative to the fundamental, to recompute THD from the
    // program's own figures and not from the model.
    double sum = 0.0;
    for (const QJsonValue& o : orders) {
        EXPECT_TRUE(o[QStringLiteral("counted")].toBool());  // 9 kHz lies below 22.05 kHz
        if (o[QStringLiteral("order")].toInt() > 3)
            EXPECT_LT(o[QStringLiteral("level")].toDouble(), -110.0) << o[QStringLiteral("order")].toInt();
        sum += std::pow(10.0, o[QStringLiteral("level")].toDouble() / 10.0);
    }
    // Two checks from different sides: the tight one (0.01 dB) ties THD to the listed orders, the
    // wider one (0.2 dB) ties it to the card's model. An order missing from the list, or one
    // counted twice, shows up in the first.
    const double thd = h[QStringLiteral("thd")].toDouble();
    EXPECT_NEAR(thd, 10.0 * std::log10(sum), 0.01);
    EXPECT_NEAR(thd, m.thd, 0.2);
    EXPECT_NEAR(h[QStringLiteral("thdPercent")].toDouble(), 100.0 * std::pow(10.0, thd / 20.0), 1e-4);
    // THD+N holds the noise besides the harmonics, so it cannot be lower than THD; the 0.01 dB
    // leaves room for rounding only.
    EXPECT_GE(h[QStringLiteral("thdn")].toDouble(), thd - 0.01);
    // The result carries THD+N twice, once for the channel and once inside the breakdown. They
    // must agree to 0.1 dB.
    EXPECT_NEAR(h[QStringLiteral("thdn")].toDouble(), right[QStringLiteral("thdn")].toDouble(), 0.1);
    // Noise 20 dB below the harmonics has a hundredth of their power and would raise the sum by
    // just 0.04 dB. This is what lets THD+N be compared with the model's THD above.
    EXPECT_LT(h[QStringLiteral("noise")].toDouble(), thd - 20.0);
    // The left input is the reference: the tone as it was played.
    EXPECT_LT(left[QStringLiteral("thdn")].toDouble(), -85.0);
    // Distortion at -66 dB adds next to nothing to the level, so both channels must read the
    // tone's -6 dB although only the right one is distorted.
    for (const QJsonObject& c : {left, right})
        EXPECT_NEAR(c[QStringLiteral("level")].toDouble(), -6.0, 0.2);
    const QJsonObject settings = r.json[QStringLiteral("settings")].toObject();
    EXPECT_EQ(settings[QStringLiteral("fft")].toInt(), 4096);
    EXPECT_EQ(settings[QStringLiteral("tone")][QStringLiteral("level")].toInt(), -6);
    EXPECT_EQ(r.json[QStringLiteral("format")][QStringLiteral("rate")].toInt(), 44100);
    EXPECT_EQ(r.json[QStringLiteral("format")][QStringLiteral("bits")].toInt(), 24);
    EXPECT_EQ(r.json[QStringLiteral("device")][QStringLiteral("input")][QStringLiteral("name")].toString(),
              QStringLiteral("Zorvatone virtual loopback In"));
    EXPECT_TRUE(r.json[QStringLiteral("results")][QStringLiteral("readout")].toString().startsWith(
        QStringLiteral("THD+N:")));
    EXPECT_TRUE(r.json[QStringLiteral("passed")].toBool());
    EXPECT_EQ(ReadAll(file), before);
}

// Runs the same tone with different options and checks one channel's level and whether the other
// channel appears in the JSON at all.
TEST_F(CliTest, LevelUnitBandAndChannelChoiceShapeTheResult)
{
    // INPUT is the full scale in mV that the unit conversion rests on. The dBu case below depends
    // on it: -10 + 20·log10(1000/775) = -7.8.
    WriteSettings(QuietCard("[EICH]\nINPUT=1000\n"));
    struct Case {
        QStringList arguments;
        const char* channel;
        // The expected level in the unit asked for. A value below -100 is no exact expectation: it
        // tells the loop to check only that the level is low.
        double level;
        bool otherChannelReported;
    } cases[] = {
        {{"measure", "level", "--tone", "1000", "--level", "-10"}, "left", -10.0, true},
        // 1000 mV full scale: dBV equals dBFS, dBu lies 2.2 dB above.
        {{"measure", "level", "--tone", "1000", "--level", "-10", "--unit", "dBu", "--channel", "right"}, "right",
         -10.0 + 20.0 * std::log10(1000.0 / 775.0), false},
        // A band that leaves out the tone holds (almost) nothing.
        {{"measure", "level", "--tone", "1000", "--level", "-10", "--band", "5000:10000"}, "left", -120.0, true},
    };
    for (const Case& c : cases) {
        const CliRun r = Run(c.arguments);
        ASSERT_EQ(r.code(), 0) << c.arguments.join(' ').toStdString() << r.run.err.toStdString();
        const double level = Channel(r, c.channel)[QStringLiteral("level")].toDouble();
        // What remains outside the tone's band is leakage and rounding, which has no exact value.
        // An upper bound of -60 dB, 50 dB under the tone, is enough to show that the band was
        // applied.
        if (c.level < -100.0)
            EXPECT_LT(level, -60.0) << c.arguments.join(' ').toStdString();
        else
            EXPECT_NEAR(level, c.level, 0.2) << c.arguments.join(' ').toStdString();
        // The name is turned into a std::string since == on two const char pointers would compare
        // addresses, not text.
        const char* other = std::string(c.channel) == "left" ? "right" : "left";
        EXPECT_EQ(!Channel(r, other).isEmpty(), c.otherChannelReported) << c.arguments.join(' ').toStdString();
    }
}

TEST_F(CliTest, SpectrumHoldsEveryBinWithTheToneAtItsFrequency)
{
    // The window's name holds a space and travels as one argument of the list; there is no shell
    // to split it.
    const CliRun r = Run({"measure", "spectrum", "--tone", "3000", "--level", "-20", "--fft", "8192", "--window",
                          "van Hann", "--averages", "3"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    const QJsonObject spectrum = r.json[QStringLiteral("results")][QStringLiteral("spectrum")].toObject();
    const QJsonArray f = spectrum[QStringLiteral("frequency")].toArray();
    const QJsonArray right = spectrum[QStringLiteral("right")].toArray();
    // A transform of 8192 samples gives 4096 bins, half its length. Both arrays must have that
    // size, because the peak's index found in one is used in the other.
    ASSERT_EQ(f.size(), 4096);
    ASSERT_EQ(right.size(), 4096);
    // Looks for the loudest bin of the right channel. Bin 0 is the starting value, so the loop
    // begins at 1, and of two equal bins the lower one stays.
    qsizetype peak = 0;
    for (qsizetype i = 1; i < right.size(); ++i)
        if (right[i].toDouble() > right[peak].toDouble())
            peak = i;
    // The bins are 44100 / 8192 = 5.38 Hz apart and 3000 Hz lies between two of them: bin 557 is
    // at 2998.5 Hz and bin 558 at 3003.9 Hz. One bin's width is allowed for that reason.
    EXPECT_NEAR(f[peak].toDouble(), 3000.0, 44100.0 / 8192);
    EXPECT_EQ(r.json[QStringLiteral("settings")][QStringLiteral("window")].toString(), QStringLiteral("van Hann"));
    EXPECT_EQ(r.json[QStringLiteral("settings")][QStringLiteral("averages")].toInt(), 3);
}

// A sweep of N steps has N + 1 points because both ends are measured, so four steps give five rows
// and two steps give three.
TEST_F(CliTest, CsvGivesAHeaderAndOneRowPerChannelOrPoint)
{
    struct Case {
        QStringList arguments;
        const char* header;
        int rows;  // 0: one per device, the virtual card's two among them
    } cases[] = {
        {{"measure", "thdn", "--tone", "1000", "--csv"},
         "channel,level,fundamental,thdn,thdn_percent,h2,h3,h4,h5,h6,h7,h8,h9,thd,thd_percent,noise", 2},
        {{"measure", "level", "--tone", "1000", "--csv", "--channel", "left"}, "channel,level", 1},
        {{"measure", "sweep", "--from", "100", "--to", "1000", "--steps", "4", "--settle", "0", "--csv"},
         "frequency,level,phase", 5},
        {{"measure", "sweep", "--from", "100", "--to", "1000", "--steps", "2", "--settle", "0", "--stereo", "--csv"},
         "frequency,right,left", 3},
        {{"devices", "--csv"}, "direction,number,name,rates,bits", 0},
    };
    for (const Case& c : cases) {
        const CliRun r = Run(c.arguments);
        ASSERT_EQ(r.code(), 0) << c.arguments.join(' ').toStdString() << r.run.err.toStdString();
        // The line break at the end of the output is trimmed first; split would otherwise return
        // an empty last entry and the row count would be one too high.
        const QStringList lines = r.run.out.trimmed().split(QLatin1Char('\n'));
        EXPECT_EQ(lines.value(0), QString::fromLatin1(c.header)) << c.arguments.join(' ').toStdString();
        if (c.rows > 0) {
            // One line more than the rows, for the header.
            EXPECT_EQ(lines.size(), c.rows + 1) << r.run.out.toStdString();
        } else {
            // The number of devices depends on the machine, so only the card's two names are
            // looked for. The comma and quote on each side show that the name stands as a quoted
            // field of its own between other columns.
            EXPECT_TRUE(r.run.out.contains(QStringLiteral(",\"Zorvatone virtual loopback In\",")))
                << r.run.out.toStdString();
            EXPECT_TRUE(r.run.out.contains(QStringLiteral(",\"Zorvatone virtual loopback Out\",")))
                << r.run.out.toStdString();
        }
    }
}

TEST_F(CliTest, DevicesListsTheVirtualCardWithTheRatesAndBitsItAccepts)
{
    // 32000 lies between MinRate and MaxRate and is refused on its own, so the list must have a
    // gap there and not merely end at the limits.
    WriteSettings(QuietCard("Bits=16,24\nMinRate=22050\nMaxRate=48000\nRefuseRates=32000\n"));
    const CliRun r = Run({"devices"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    for (const char* direction : {"inputs", "outputs"}) {
        const QJsonArray list = r.json[QStringLiteral("results")][QLatin1String(direction)].toArray();
        // Stays empty if the card is not in the list. The names end in In or Out depending on the
        // direction, so the search compares only what they have in common.
        QJsonObject card;
        for (const QJsonValue& d : list)
            if (d[QStringLiteral("name")].toString().startsWith(QStringLiteral("Zorvatone virtual loopback")))
                card = d.toObject();
        ASSERT_FALSE(card.isEmpty()) << direction;
        // The arrays are compared whole: a rate too many, one missing or another order makes the
        // test fail.
        EXPECT_EQ(card[QStringLiteral("rates")].toArray(), (QJsonArray{22050, 44100, 48000})) << direction;
        EXPECT_EQ(card[QStringLiteral("bits")].toArray(), (QJsonArray{16, 24})) << direction;
    }
}

// A command that draws no picture starts no window system: the toolkit's platform (and with it
// its fonts) is never loaded, which would cost every command a few dozen milliseconds of start;
// one that draws a picture loads it and draws. The dynamic loader's own report tells which
// libraries a run loaded.
TEST_F(CliTest, OnlyACommandThatDrawsAPictureStartsTheToolkitsPlatform)
{
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    const QString png = QDir(dir.path()).filePath(QStringLiteral("thdn.png"));
    struct Case {
        QStringList command;
        bool draws;
    };
    const Case cases[] = {
        {{"devices"}, false},
        {{"measure", "thdn", "--device", "virtual", "--output", "virtual", "--tone", "1000"}, false},
        {{"measure", "sweep", "--device", "virtual", "--output", "virtual", "--steps", "5"}, false},
        {{"measure", "response", "--device", "virtual", "--output", "virtual", "--length", "0.5"}, false},
        {{"generate", "--device", "virtual", "--duration", "0.2"}, false},
        {{"measure", "thdn", "--device", "virtual", "--output", "virtual", "--tone", "1000", "--png", png}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.join(' ').toStdString());
        const CliRun r = Finish(RunProgram(BuiltProgram(), c.command, env));
        ASSERT_TRUE(r.run.finished);
        EXPECT_EQ(r.run.status, QProcess::NormalExit);
        EXPECT_EQ(r.code(), 0);
        const QString first = c.command[0] == QStringLiteral("measure") ? c.command.mid(0, 2).join(' ') : c.command[0];
        EXPECT_EQ(r.json[QStringLiteral("command")].toString(), first);
        EXPECT_EQ(r.run.err.contains(QStringLiteral("libqoffscreen")), c.draws);
    }
    EXPECT_TRUE(QFile::exists(png));
}

// Every bad argument gives its exit code, one line naming it and nothing on standard output;
// the settings file stays as it was byte for byte.
TEST_F(CliTest, BadArgumentsAndFailingDevicesGiveTheirCodeAMessageAndNoOutput)
{
    struct Case {
        QStringList arguments;
        const char* card;  // extra VIRTUALCARD keys
        int code;
        const char* message;
    } cases[] = {
        {{"measure", "level", "--bogus"}, "", 2, "unknown option '--bogus'"},
        {{"measure", "level", "--fft"}, "", 2, "the option '--fft' needs a value"},
        {{"measure", "level", "--rate", "32000"}, "RefuseRates=32000\n", 2, "--rate 32000"},
        {{"measure", "level", "--bits", "8"}, "Bits=16,24\n", 2, "--bits 8"},
        {{"measure", "spectrum", "--fft", "1000"}, "", 2, "--fft 1000"},
        {{"measure", "thdn", "--band", "20000:100"}, "", 2, "--band 20000:100"},
        {{"measure", "thdn", "--window", "Kaiser"}, "", 2, "--window Kaiser"},
        {{"measure", "thdn", "--weighting", "Z Weighting"}, "", 2, "--weighting Z Weighting"},
        {{"measure", "level", "--unit", "volts"}, "", 2, "--unit volts"},
        {{"measure", "level", "--device", "7"}, "", 2, "--device 7"},
        {{"measure", "level", "--device", "no such card"}, "", 2, "--device no such card"},
        {{"measure", "level", "--limit", "thdn<-80"}, "", 2, "--limit thdn<-80"},
        {{"measure", "thdn", "--limit", "distortion<1"}, "", 2, "--limit distortion<1"},
        {{"measure", "thdn", "--tone", "30000"}, "", 2, "--tone 30000"},
        {{"measure", "sweep", "--mask", "/nonexistent/mask.txt"}, "", 2, "--mask /nonexistent/mask.txt"},
        {{"measure", "sweep", "--to", "30000"}, "", 2, "--to 30000"},
        {{"measure", "sweep", "--from", "5000", "--to", "100"}, "", 2, "--to 100"},
        {{"measure", "sweep", "--fft", "4096"}, "", 2, "--fft"},
        {{"measure", "sweep", "--log", "--lin"}, "", 2, "--lin"},
        {{"measure", "noise"}, "", 2, "measure noise"},
        {{"generate", "--wave", "/nonexistent/tone.wav"}, "", 2, "--wave /nonexistent/tone.wav"},
        {{"generate", "--level", "-300"}, "", 2, "--level -300"},
        {{"generate", "--duration", "x"}, "", 2, "--duration x"},
        {{"measure", "level", "--png", "picture.jpg"}, "", 2, "--png picture.jpg"},
        // 24 bits travel in 32-bit words: 32 would measure at 24.
        {{"measure", "level", "--bits", "32"}, "", 2, "--bits 32"},
        // Nothing of the band lies below half of 44100 Hz.
        {{"measure", "thdn", "--band", "30000:40000"}, "", 2, "--band 30000:40000"},
        {{"measure", "level", "--band", "22050:30000"}, "", 2, "--band 22050:30000"},
        {{"measure", "level", "--device", ""}, "", 2, "--device : expects a device number or name"},
        {{"generate", "--device", " "}, "", 2, "--device  : expects a device number or name"},
        {{"measure", "thdn", "--tone", "1000", "--output", ""}, "", 2, "--output : expects"},
        // Without a tone nothing plays: an output given is no part of the measurement.
        {{"measure", "level", "--output", "99"}, "", 2, "--output 99: applies only with --tone"},
        {{"measure", "spectrum", "--output", "Zorvatone virtual loopback Out"}, "", 2, "applies only with --tone"},
        {{"measure", "thdn", "--tone", "1000", "--output", "99"}, "", 2, "--output 99: no such device"},
        {{"measure", "thdn", "--tone", "1000"}, "FailOpen=4\n", 3, "Zorvatone virtual loopback In"},
        {{"measure", "thdn", "--tone", "1000"}, "FailOutOpen=4\n", 3, "Zorvatone virtual loopback Out"},
        {{"measure", "sweep", "--steps", "2"}, "FailStart=4\n", 3, "Zorvatone virtual loopback In"},
        {{"measure", "sweep", "--steps", "2"}, "FailOutOpen=4\n", 3, "Zorvatone virtual loopback Out"},
        {{"generate", "--duration", "0.1"}, "FailOutOpen=4\n", 3, "Zorvatone virtual loopback Out"},
        // A device lost while it plays (a sound server that died) is the device's failure.
        {{"generate", "--duration", "2"}, "LoseOutput=6\n", 3, "Zorvatone virtual loopback Out"},
    };
    for (const Case& c : cases) {
        const std::string settings = QuietCard(c.card);
        WriteSettings(settings);
        const CliRun r = Run(c.arguments);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_TRUE(r.run.finished) << what;
        EXPECT_EQ(r.code(), c.code) << what << ": " << r.run.err.toStdString();
        EXPECT_TRUE(r.run.out.isEmpty()) << what << ": " << r.run.out.toStdString();
        const QStringList lines = r.run.err.trimmed().split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), 1) << what << ": " << r.run.err.toStdString();
        EXPECT_TRUE(r.run.err.startsWith(QStringLiteral("zorvatone: "))) << what << ": " << r.run.err.toStdString();
        EXPECT_TRUE(r.run.err.contains(QString::fromLatin1(c.message))) << what << ": " << r.run.err.toStdString();
        EXPECT_EQ(ReadAll(file), settings) << what;
    }
}

// Only the text is translated. The exit code, the program's name in front and the option as typed
// stay the same as in English.
TEST_F(CliTest, MessagesFollowTheLocale)
{
    QProcessEnvironment env = Environment();
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the test does not depend
    // on the locale it is started in.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    const ProgramRun r = RunProgram(BuiltProgram(), {"measure", "spectrum", "--fft", "1000"}, env);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("erwartet 2048, 4096, 8192 oder 16384"))) << r.err.toStdString();
    const ProgramRun unknown = RunProgram(BuiltProgram(), {"devices", "--gibtsnicht"}, env);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.startsWith(QStringLiteral("zorvatone: unbekannte Option '--gibtsnicht'")))
        << unknown.err.toStdString();
}

// Each limit is checked on both channels, and one failed check is enough for exit code 1. With
// thdn<-70 the right channel fails at -65.9 dB while the reference passes: one failed entry. With
// level>=-3 both channels fail at -6 dB: two.
TEST_F(CliTest, LimitsDecideTheExitCodeForEveryChannel)
{
    WriteSettings(QuietCard("Harmonic2=-60\nHarmonic3=-70\n"));
    // The right channel's THD+N lies near -65.9 dB, the reference's far below; both near -6 dB.
    struct Case {
        QStringList limits;
        int code;
        // Counts checks, not limits: one limit can fail on both channels and then counts twice.
        int failedEntries;
    } cases[] = {
        {{"thdn<-60"}, 0, 0},
        {{"thdn<-70"}, 1, 1},
        {{"thdn<=-60", "level>-7", "level<-5"}, 0, 0},
        {{"level>=-3"}, 1, 2},
        {{"frequency>990", "frequency<1010"}, 0, 0},
    };
    for (const Case& c : cases) {
        QStringList arguments{"measure", "thdn", "--tone", "1000", "--level", "-6"};
        // The option is repeated for each limit and the limits add up; a later one does not
        // replace an earlier one.
        for (const QString& limit : c.limits)
            arguments << QStringLiteral("--limit") << limit;
        const CliRun r = Run(arguments);
        const std::string what = c.limits.join(' ').toStdString();
        EXPECT_EQ(r.code(), c.code) << what << r.run.err.toStdString();
        // The JSON is read after exit code 1 too: a missed limit is a result, and the output is
        // complete, unlike with code 2.
        const QJsonArray entries = r.json[QStringLiteral("limits")].toArray();
        EXPECT_EQ(entries.size(), 2 * c.limits.size()) << what;
        int failed = 0;
        // An entry without a "passed" value reads as false and counts as failed.
        for (const QJsonValue& e : entries)
            failed += e[QStringLiteral("passed")].toBool() ? 0 : 1;
        EXPECT_EQ(failed, c.failedEntries) << what;
        EXPECT_EQ(r.json[QStringLiteral("passed")].toBool(), c.code == 0) << what;
    }
}

TEST_F(CliTest, SweepPointsAreCheckedAgainstTheMask)
{
    // The device under test falls off above its 2 kHz low-pass.
    WriteSettings(QuietCard("LowCut=0\nHighCut=2000\n"));
    const QString mask = QDir(dir.path()).filePath(QStringLiteral("mask.txt"));
    struct Case {
        const char* text;
        int code;
        int failures;
    } cases[] = {
        {"# frequency  min  max\n100 -1 1\n1000 -1.5 1\n", 0, 0},
        {"100, -1, 1\n10000, -1, 1\n", 1, 2},  // 5 and 10 kHz lie below -1 dB
        {"100;-60;1\n10000;-60;1\n", 0, 0},
    };
    for (const Case& c : cases) {
        WriteAll(mask.toStdString(), c.text);
        const CliRun r = Run({"measure", "sweep", "--from", "100", "--to", "10000", "--steps", "4", "--settle", "0",
                              "--mask", mask});
        EXPECT_EQ(r.code(), c.code) << c.text << r.run.err.toStdString();
        EXPECT_EQ(r.json[QStringLiteral("results")][QStringLiteral("maskFailures")].toInt(), c.failures) << c.text;
        EXPECT_EQ(r.json[QStringLiteral("passed")].toBool(), c.code == 0) << c.text;
    }
    // The mask's bounds come in thousandths of a dB, in the JSON as in the CSV, whose rows carry
    // them with the verdict (empty beyond the mask's span). Between 100 Hz and 1 kHz the lower
    // bound runs from -1 to -1.5 dB over log frequency.
    WriteAll(mask.toStdString(), "100 -1 1\n1000 -1.5 1\n");
    const QStringList sweep{"measure", "sweep", "--from", "100", "--to", "10000", "--steps", "3", "--settle", "0", "--mask", mask};
    const CliRun json = Run(sweep);
    const QJsonArray points = json.json[QStringLiteral("results")][QStringLiteral("points")].toArray();
    ASSERT_EQ(points.size(), 4);
    const double f1 = points[1].toObject()[QStringLiteral("frequency")].toDouble();
    const double low1 = points[1].toObject()[QStringLiteral("mask")][QStringLiteral("low")].toDouble();
    EXPECT_NEAR(low1, -1.0 - 0.5 * std::log10(f1 / 100.0), 0.0006);
    EXPECT_NEAR(low1 * 1000.0, std::nearbyint(low1 * 1000.0), 1e-6) << "not rounded: " << low1;
    const CliRun csv = Run(QStringList(sweep) << QStringLiteral("--csv"));
    ASSERT_EQ(csv.code(), 0) << csv.run.err.toStdString();
    const QStringList rows = csv.run.out.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], QStringLiteral("frequency,level,phase,mask_low,mask_high,mask_passed"));
    const QStringList second = rows[2].split(QLatin1Char(','));
    ASSERT_EQ(second.size(), 6);
    EXPECT_NEAR(second[3].toDouble(), low1, 0.0006);
    EXPECT_EQ(second[4], QStringLiteral("1.000"));
    EXPECT_EQ(second[5], QStringLiteral("1"));
    EXPECT_TRUE(rows[4].endsWith(QStringLiteral(",,,"))) << rows[4].toStdString();  // 10 kHz: beyond the mask

    WriteAll(mask.toStdString(), "100 -1 1\n50 -1 1\n");
    const CliRun bad = Run({"measure", "sweep", "--mask", mask});
    EXPECT_EQ(bad.code(), 2);
    EXPECT_TRUE(bad.run.err.contains(QStringLiteral("line 2"))) << bad.run.err.toStdString();
    EXPECT_TRUE(bad.run.out.isEmpty());
}

// The mask's bounds run straight over the logarithm of frequency between its lines: half-way
// from 100 Hz to 10 kHz lies 1 kHz, where a flat device 20 dB down meets the middle of a mask
// falling from [-5, 5] to [-45, -35]. Taken linearly, 1 kHz would lie near 100 Hz's bounds.
TEST_F(CliTest, TheMaskRunsStraightOverLogFrequency)
{
    WriteSettings(QuietCard("Gain=-20\nLowCut=0\nHighCut=0\n"));
    const QString mask = QDir(dir.path()).filePath(QStringLiteral("mask.txt"));
    struct Case {
        const char* text;
        int failures;
    } cases[] = {
        {"100 -5 5\n10000 -45 -35\n", 0},
        // Bounds of 1 kHz from a line a tenth of the way (linear) would hold the point: they do not.
        {"100 -30 -10\n10000 -70 -50\n", 2},
    };
    for (const Case& c : cases) {
        WriteAll(mask.toStdString(), c.text);
        const CliRun r = Run({"measure", "sweep", "--from", "1000", "--to", "1001", "--steps", "1", "--settle", "0",
                              "--mask", mask});
        EXPECT_EQ(r.code(), c.failures > 0 ? 1 : 0) << c.text << r.run.err.toStdString();
        EXPECT_EQ(r.json[QStringLiteral("results")][QStringLiteral("maskFailures")].toInt(), c.failures) << c.text;
    }
}

TEST_F(CliTest, StereoSweepGivesBothChannelsLevels)
{
    // The gain acts on the right path alone: the left input is the reference and stays at -10 dB,
    // the right one reads -10 - 6 = -16 dB. Both cut-offs are 0 so that the same two levels hold
    // at every point.
    WriteSettings(QuietCard("Gain=-6\nLowCut=0\nHighCut=0\n"));
    const CliRun r = Run({"measure", "sweep", "--stereo", "--from", "200", "--to", "2000", "--steps", "2", "--level",
                          "-10", "--settle", "0"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    const QJsonArray points = r.json[QStringLiteral("results")][QStringLiteral("points")].toArray();
    ASSERT_EQ(points.size(), 3);
    for (const QJsonValue& p : points) {
        EXPECT_NEAR(p[QStringLiteral("left")].toDouble(), -10.0, 0.3);
        EXPECT_NEAR(p[QStringLiteral("right")].toDouble(), -16.0, 0.3);
    }
    EXPECT_EQ(r.json[QStringLiteral("settings")][QStringLiteral("mode")].toString(), QStringLiteral("stereo"));
}

// --level takes tenths of a dB: the virtual card's left input is the output as it is, so the
// measured level moves by exactly the tenths asked for, against the level at whole -6 dB.
TEST_F(CliTest, TheOutputLevelTakesTenthsOfADecibel)
{
    auto levelAt = [this](const char* level, QJsonObject* settings = nullptr) {
        const CliRun r = Run({"measure", "level", "--tone", "1000", "--channel", "left", "--level", level});
        EXPECT_EQ(r.code(), 0) << level << r.run.err.toStdString();
        if (settings)
            *settings = r.json[QStringLiteral("settings")].toObject();
        return Channel(r, "left")[QStringLiteral("level")].toDouble();
    };
    const double whole = levelAt("-6");
    const struct {
        const char* asked;
        double level;  // as the settings give it back
    } cases[] = {{"-6.5", -6.5}, {"-6.3", -6.3}, {"-5.9", -5.9}, {"-6.56", -6.6}, {"-20.7", -20.7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        QJsonObject settings;
        const double measured = levelAt(c.asked, &settings);
        EXPECT_DOUBLE_EQ(settings[QStringLiteral("tone")][QStringLiteral("level")].toDouble(), c.level);
        EXPECT_NEAR(measured - whole, c.level + 6.0, 0.02);
    }
    // The sweep plays its tone at the tenths as well.
    WriteSettings(QuietCard("LowCut=0\nHighCut=0\n"));
    auto sweepLeft = [this](const char* level) {
        const CliRun r = Run({"measure", "sweep", "--stereo", "--from", "1000", "--to", "1100", "--steps", "1", "--level",
                              level, "--settle", "0"});
        EXPECT_EQ(r.code(), 0) << r.run.err.toStdString();
        return r.json[QStringLiteral("results")][QStringLiteral("points")].toArray()[0][QStringLiteral("left")].toDouble();
    };
    EXPECT_NEAR(sweepLeft("-10.4") - sweepLeft("-10"), -0.4, 0.05);
    const CliRun comma = Run({"measure", "level", "--tone", "1000", "--level", "-6,5"});
    EXPECT_EQ(comma.code(), 2);
}

TEST_F(CliTest, GeneratePlaysForTheDurationAsked)
{
    // The clock starts before the program does and includes its start-up, so the time can only be
    // checked from below. The program's own figure is checked separately further on.
    QElapsedTimer t;
    t.start();
    const CliRun r = Run({"generate", "--frequency", "440", "--level", "-10", "--duration", "0.5"});
    EXPECT_GE(t.elapsed(), 500);
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    EXPECT_GE(r.json[QStringLiteral("results")][QStringLiteral("played")].toDouble(), 0.5);
    EXPECT_EQ(r.json[QStringLiteral("settings")][QStringLiteral("signal")].toString(), QStringLiteral("tone"));
    EXPECT_EQ(r.json[QStringLiteral("device")][QStringLiteral("output")][QStringLiteral("name")].toString(),
              QStringLiteral("Zorvatone virtual loopback Out"));
    // Generating needs no recording device, so the result must not name one.
    EXPECT_FALSE(r.json[QStringLiteral("device")].toObject().contains(QStringLiteral("input")));
}

TEST_F(CliTest, GenerateTakesAWaveFileAndRefusesOneThatIsNoSound)
{
    const std::string wave = QDir(dir.path()).filePath(QStringLiteral("tone.wav")).toStdString();
    ASSERT_TRUE(WriteSineWave(wave, SF_FORMAT_PCM_16, 2, 44100, 441.0, 0.5, 0.5, 4410));
    const CliRun played = Run({"generate", "--wave", QString::fromStdString(wave), "--duration", "0.2"});
    ASSERT_EQ(played.code(), 0) << played.run.err.toStdString();
    EXPECT_EQ(played.json[QStringLiteral("settings")][QStringLiteral("signal")].toString(), QStringLiteral("wave file"));
    EXPECT_EQ(played.json[QStringLiteral("settings")][QStringLiteral("file")].toString(), QString::fromStdString(wave));

    // Each a fault of the file: exit 2 with the file's reason, nothing played; the FIFO neither
    // blocks the open nor waits for a writer.
    const QString fifo = QDir(dir.path()).filePath(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const std::string slow = QDir(dir.path()).filePath(QStringLiteral("slow.wav")).toStdString();
    ASSERT_TRUE(WriteSineWave(slow, SF_FORMAT_PCM_16, 1, 2, 0.5, 0.5, 0.5, 2000));
    const std::string fast = QDir(dir.path()).filePath(QStringLiteral("fast.wav")).toStdString();
    ASSERT_TRUE(WriteSineWave(fast, SF_FORMAT_PCM_16, 1, 8000000, 1000.0, 0.5, 0.5, 8000));
    const std::string junk = QDir(dir.path()).filePath(QStringLiteral("junk.wav")).toStdString();
    WriteBytes(junk, "RIFF but not a wave file at all");
    const std::string huge = QDir(dir.path()).filePath(QStringLiteral("huge.wav")).toStdString();
    ASSERT_TRUE(WriteSparseWave(huge, 44100, 0xFFFFFF00u));  // 4 GB, 13.5 hours
    const struct {
        const char* name;
        QString path;
        const char* reason;
    } cases[] = {
        {"not a wave file", QString::fromStdString(junk), "cannot be read as a sound file"},
        {"a FIFO", fifo, "is not a regular file"},
        {"a folder", dir.path(), "is not a regular file"},
        {"a device", QStringLiteral("/dev/zero"), "is not a regular file"},
        {"2 Hz", QString::fromStdString(slow), "has a sample rate of 2 Hz"},
        {"8 MHz", QString::fromStdString(fast), "has a sample rate of 8000000 Hz"},
        {"4 GB", QString::fromStdString(huge), "is too long to be played in a loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer t;
        t.start();
        const CliRun refused = Run({"generate", "--wave", c.path, "--duration", "0.2"});
        EXPECT_TRUE(refused.run.finished);
        EXPECT_EQ(refused.code(), 2);
        EXPECT_TRUE(refused.run.out.isEmpty());
        EXPECT_TRUE(refused.run.err.startsWith(QStringLiteral("zorvatone: --wave "))) << refused.run.err.toStdString();
        EXPECT_TRUE(refused.run.err.contains(QLatin1String(c.reason))) << refused.run.err.toStdString();
        EXPECT_LT(t.elapsed(), 20000);
    }
}

// --png and --svg write the measurement's diagram at the diagram window's stored size; a file
// that cannot be written is a bad argument and leaves no output.
TEST_F(CliTest, PicturesShowTheMeasuredDiagram)
{
    WriteSettings(QuietCard() + "[DIAGRAMM]\nWIDTH=600\nHEIGHT=400\n");
    const std::string before = ReadAll(file);
    const QString png = QDir(dir.path()).filePath(QStringLiteral("spectrum.png"));
    const QString svg = QDir(dir.path()).filePath(QStringLiteral("sweep.svg"));
    const CliRun spectrum = Run({"measure", "spectrum", "--tone", "1000", "--level", "-6", "--png", png});
    ASSERT_EQ(spectrum.code(), 0) << spectrum.run.err.toStdString();
    EXPECT_EQ(spectrum.json[QStringLiteral("pictures")].toArray(), QJsonArray{png});
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(600, 400));
    // The plot's background, grid, texts and the curves: many colours, not an empty window.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8);

    const CliRun sweep = Run({"measure", "sweep", "--from", "100", "--to", "10000", "--steps", "5", "--settle", "0",
                              "--svg", svg});
    ASSERT_EQ(sweep.code(), 0) << sweep.run.err.toStdString();
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("<svg"))) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Frequency [Hz]")));
    // The phase is measured against the reference: it has its curve and its right axis.
    EXPECT_TRUE(text.contains(QStringLiteral("Phase [°]"))) << "no phase axis";
    const QString sweepPng = QDir(dir.path()).filePath(QStringLiteral("sweep.png"));
    ASSERT_EQ(Run({"measure", "sweep", "--from", "100", "--to", "10000", "--steps", "20", "--settle", "0", "--png", sweepPng}).code(), 0);
    const QImage sweepImage(sweepPng);
    ASSERT_FALSE(sweepImage.isNull());
    int phasePixels = 0;  // curve 2 in its colour, blue
    for (int y = 0; y < sweepImage.height(); ++y)
        for (int x = 0; x < sweepImage.width(); ++x)
            phasePixels += QColor(sweepImage.pixel(x, y)) == QColor(0, 0, 255);
    EXPECT_GT(phasePixels, 100);
    EXPECT_EQ(ReadAll(file), before);

    const CliRun unwritable = Run({"measure", "level", "--png", "/nonexistent/folder/level.png"});
    EXPECT_EQ(unwritable.code(), 2);
    EXPECT_TRUE(unwritable.run.out.isEmpty());
    EXPECT_TRUE(unwritable.run.err.startsWith(QStringLiteral("zorvatone: --png /nonexistent/folder/level.png: ")))
        << unwritable.run.err.toStdString();
}

// Progress goes to standard error only when that is a terminal: a pipe gets none, a terminal
// (a pseudo-terminal made by Python's pty) gets the steps, and standard output keeps the JSON.
TEST_F(CliTest, ProgressGoesToATerminalOnly)
{
    // Both runs use the same arguments, so the only difference is what standard error is connected
    // to. Three steps make the four points the progress counts to.
    const QStringList sweep{"measure", "sweep", "--from", "100", "--to", "1000", "--steps", "3", "--settle", "0"};
    const CliRun piped = Run(sweep);
    ASSERT_EQ(piped.code(), 0);
    EXPECT_TRUE(piped.run.err.isEmpty()) << piped.run.err.toStdString();

    // The helper gives the program a terminal as standard error and a pipe as standard output. It
    // closes its own copy of the slave end; while that stayed open, reading the master would not
    // end when the program exits. On Linux the end shows as an OSError, hence the except. Standard
    // output is read only afterwards, so the JSON has to fit into the pipe's buffer, which it does
    // with four points.
    const QString script = QStringLiteral(
        "import os, pty, subprocess, sys\n"
        "master, slave = pty.openpty()\n"
        "p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=slave)\n"
        "os.close(slave)\n"
        "seen = b''\n"
        "while True:\n"
        "    try:\n"
        "        chunk = os.read(master, 4096)\n"
        "    except OSError:\n"
        "        break\n"
        "    if not chunk:\n"
        "        break\n"
        "    seen += chunk\n"
        "sys.stdout.buffer.write(p.stdout.read())\n"
        "sys.stderr.buffer.write(seen)\n"
        "sys.exit(p.wait())\n");
    QProcess p;
    p.setProcessEnvironment(Environment());
    // With -c the script's own arguments start at sys.argv[1], so the program's path comes first
    // there and the sweep's arguments follow.
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script, BuiltProgram()} + sweep);
    // Also false when python3 cannot be started, so a missing interpreter fails here and not in
    // the comparisons below.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString progress = QString::fromUtf8(p.readAllStandardError());
    const QJsonObject json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    for (const char* step : {"step 1/4", "step 4/4: 1000.0 Hz"})
        EXPECT_TRUE(progress.contains(QLatin1String(step))) << step << " in " << progress.toStdString();
    EXPECT_EQ(json[QStringLiteral("results")][QStringLiteral("points")].toArray().size(), 4);
}

TEST_F(CliTest, HelpListsTheCommandsAndEachCommandsOptions)
{
    const CliRun general = Run({"--help"});
    EXPECT_EQ(general.code(), 0);
    for (const char* word : {"devices", "measure sweep", "measure response", "generate", "test", "--csv"})
        EXPECT_TRUE(general.run.out.contains(QLatin1String(word))) << word;
    // Each command's help is headed by the program's own name and lists only its own options.
    const struct {
        QStringList arguments;
        const char* usage;
        std::vector<const char*> listed, absent;
    } cases[] = {
        {{"measure", "thdn", "--help"}, "Usage: zorvatone measure thdn [options]",
         {"--tone", "--band", "--limit", "--png", "--fundamental", "--level"}, {"--mask", "--from", "--steps", "--wave"}},
        {{"measure", "sweep", "--help"}, "Usage: zorvatone measure sweep [options]",
         {"--from", "--to", "--steps", "--mask", "--stereo", "--level"}, {"--fft", "--band", "--tone", "--wave"}},
        {{"measure", "spectrum", "--help"}, "Usage: zorvatone measure spectrum [options]",
         {"--fft", "--window", "--averages"}, {"--mask", "--from", "--duration", "--fundamental", "--help-all"}},
        {{"measure", "level", "--help"}, "Usage: zorvatone measure level [options]",
         {"--band", "--weighting", "--unit"}, {"--fundamental", "--threshold", "--mask"}},
        {{"generate", "--help"}, "Usage: zorvatone generate [options]",
         {"--frequency", "--wave", "--duration", "--level"}, {"--fft", "--mask", "--png"}},
        {{"devices", "--help"}, "Usage: zorvatone devices [options]", {"--csv"}, {"--fft", "--level"}},
        {{"measure", "response", "--help"}, "Usage: zorvatone measure response [options]",
         {"--from", "--length", "--smoothing", "--impulse", "--harmonics"}, {"--fft", "--steps", "--tone", "--wave"}},
        {{"test", "--help"}, "Usage: zorvatone test [options]", {"--quick", "--report", "--compare"}, {"--fft", "--help-all"}},
        {{"measure", "--help"}, "Usage: zorvatone measure spectrum|level|thdn|sweep|response [options]",
         {"--fft", "--mask", "measure KIND --help"}, {"--wave", "--duration"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CliRun help = Run(c.arguments);
        EXPECT_EQ(help.code(), 0);
        EXPECT_EQ(help.run.out.section(QLatin1Char('\n'), 0, 0), QLatin1String(c.usage)) << help.run.out.toStdString();
        EXPECT_FALSE(help.run.out.contains(QLatin1String("executable_name")));
        for (const char* option : c.listed)
            EXPECT_TRUE(help.run.out.contains(QLatin1String(option))) << option;
        for (const char* option : c.absent)
            EXPECT_FALSE(help.run.out.contains(QLatin1String(option) + QLatin1Char(' '))) << option;
    }
}

// Each process has a virtual card of its own: two runs at once, on cards with different
// distortion, each measure their own card in real time.
TEST_F(CliTest, TwoInstancesAtOnceMeasureTheirOwnDevices)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // H3 is set so low that only H2 counts: -66 dB here and -46 dB on the other card. The 20 dB
    // between them make it plain if one run measured the other's card.
    WriteSettings(QuietCard("Harmonic2=-60\nHarmonic3=-192\n"));
    WriteAll(QDir(other.path()).filePath(QStringLiteral("zvt14a.cfg")).toStdString(),
             QuietCard("Harmonic2=-40\nHarmonic3=-192\n"));
    const QStringList arguments{"measure", "thdn", "--tone", "1000", "--level", "-6", "--averages", "4"};
    QProcessEnvironment otherEnv = Environment(false);
    // Points the second process to a folder of its own, where its settings file was written just
    // above. The first keeps the fixture's folder.
    otherEnv.insert(QStringLiteral("ZORVATONE_CONFIG_DIR"), other.path());
    QProcess a, b;
    // Both are started before either is waited for. Waiting for the first in between would run
    // them one after the other and test nothing about running together.
    LaunchProgram(a, BuiltProgram(), arguments, Environment(false));
    LaunchProgram(b, BuiltProgram(), arguments, otherEnv);
    const CliRun ra = Finish(FinishProgram(a)), rb = Finish(FinishProgram(b));
    ASSERT_EQ(ra.code(), 0) << ra.run.err.toStdString();
    ASSERT_EQ(rb.code(), 0) << rb.run.err.toStdString();
    EXPECT_NEAR(Channel(ra, "right")[QStringLiteral("thdn")].toDouble(), Expected(-60, -192, -6).thd, 0.2);
    EXPECT_NEAR(Channel(rb, "right")[QStringLiteral("thdn")].toDouble(), Expected(-40, -192, -6).thd, 0.2);
}

// Two devices at once: one instance plays and records on a sound server's null sink through
// ALSA's default device, the other on its virtual card; each measures its own tone.
TEST_F(CliTest, TwoInstancesOnTwoDevicesAtOnce)
{
    // Without a sound server the test is skipped, not failed. The pointer is checked before the
    // character it points to, as getenv returns null for a variable that is not set.
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server)
        GTEST_SKIP() << "PULSE_SERVER is not set: start scripts/pulse-rig first";
    // A server of its own, so that other tests' sounds stay out of its sink.
    wavetest::SecondSoundServer own;
    if (!own.Running())
        GTEST_SKIP() << "a second server could not be started";
    WriteSettings(QuietCard("Harmonic2=-50\nHarmonic3=-192\n"));
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // An empty settings file, so that this instance has no virtual card configured and works with
    // the system's devices.
    WriteAll(QDir(other.path()).filePath(QStringLiteral("zvt14a.cfg")).toStdString(), "");
    QProcessEnvironment alsaEnv = Environment(false);
    alsaEnv.insert(QStringLiteral("ZORVATONE_CONFIG_DIR"), other.path());
    // Replaces the value taken over from the surrounding environment: this process must reach the
    // server started above, not the shared one.
    alsaEnv.insert(QStringLiteral("PULSE_SERVER"), own.Address());
    // Lists the devices in the same environment first. Where ALSA's default device is missing, the
    // measurement would end with a bad argument, so the test is skipped before anything is
    // launched.
    const CliRun listed = Finish(RunProgram(BuiltProgram(), {"devices"}, alsaEnv));
    if (!listed.run.out.contains(QStringLiteral("\"ALSA default In\"")))
        GTEST_SKIP() << "no ALSA default device";

    // Declared after the server, so they are destroyed before it: the server outlives both
    // processes even when an assertion leaves the test early.
    QProcess onServer, onCard;
    // The server's latency: the tone reaches the sink's monitor after some hundred ms.
    LaunchProgram(onServer, BuiltProgram(),
                  {"measure", "level", "--device", "ALSA default In", "--output", "ALSA default Out", "--rate", "48000",
                   "--tone", "997", "--level", "-10", "--settle", "2500", "--averages", "4", "--channel", "left"},
                  alsaEnv);
    // In real time, 40 blocks of 4608 frames take about 4 s: the card's run spans the other's
    // settle delay and capture.
    LaunchProgram(onCard, BuiltProgram(), {"measure", "thdn", "--tone", "1000", "--level", "-6", "--averages", "40"},
                  Environment(false));
    const CliRun a = Finish(FinishProgram(onServer)), b = Finish(FinishProgram(onCard));
    ASSERT_EQ(a.code(), 0) << a.run.err.toStdString();
    ASSERT_EQ(b.code(), 0) << b.run.err.toStdString();
    EXPECT_EQ(a.json[QStringLiteral("device")][QStringLiteral("input")][QStringLiteral("name")].toString(),
              QStringLiteral("ALSA default In"));
    EXPECT_EQ(a.json[QStringLiteral("format")][QStringLiteral("rate")].toInt(), 48000);
    // A whole dB is allowed here, against 0.2 dB for the virtual card, since the signal passes
    // through ALSA and the sound server.
    EXPECT_NEAR(Channel(a, "left")[QStringLiteral("level")].toDouble(), -10.0, 1.0);
    // The card's run must be as exact as it is alone: -50 - 6 = -56 dB, with H3 too low to matter.
    EXPECT_NEAR(Channel(b, "right")[QStringLiteral("thdn")].toDouble(), Expected(-50, -192, -6).thd, 0.2);
}

// generate on the ALSA default device while its sound server is killed or stays frozen: it ends
// with the device's failure (exit 3) soon after, not with success at the end of the duration.
// A server that freezes a second before the end (below the stall limit) leaves a run that
// succeeds, and played counts what the device took, not the time that passed.
TEST_F(CliTest, GenerateOnALostServerFailsAndPlayedCountsWhatTheDeviceTook)
{
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server)
        GTEST_SKIP() << "PULSE_SERVER is not set: start scripts/pulse-rig first";
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    WriteAll(QDir(other.path()).filePath(QStringLiteral("zvt14a.cfg")).toStdString(), "");
    struct Case {
        const char* what;
        bool kill;  // else frozen
        double duration;
        int faultAfterMs;  // after the server has the stream
    } cases[] = {
        {"killed", true, 8.0, 500},
        {"frozen", false, 8.0, 500},
        {"frozen for the last second", false, 4.0, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wavetest::SecondSoundServer own;
        if (!own.Running() || !own.Answers())
            GTEST_SKIP() << "a second server could not be started";
        QProcessEnvironment env = Environment(false);
        env.insert(QStringLiteral("ZORVATONE_CONFIG_DIR"), other.path());
        env.insert(QStringLiteral("PULSE_SERVER"), own.Address());
        QProcess p;
        LaunchProgram(p, BuiltProgram(),
                      {"generate", "--device", "ALSA default Out", "--frequency", "1000", "--level", "-20", "--duration",
                       QString::number(c.duration)},
                      env);
        // Playing once the server has its stream.
        for (int i = 0; i < 100 && pulsetest::Pactl(own.Address(), {"list", "short", "sink-inputs"}).trimmed().isEmpty(); ++i)
            DelayMs(50);
        DelayMs(static_cast<uint32_t>(c.faultAfterMs));
        QElapsedTimer t;
        t.start();
        if (c.kill)
            own.Kill();
        else
            own.Freeze();
        const CliRun r = Finish(FinishProgram(p, 20000));
        const qint64 ended = t.elapsed();
        own.Thaw();
        ASSERT_TRUE(r.run.finished);
        if (c.faultAfterMs + 2000 > c.duration * 1000) {
            ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
            const double played = r.json[QStringLiteral("results")][QStringLiteral("played")].toDouble();
            // The device took nothing for about the last second; what it holds (a quarter
            // second) was taken before.
            EXPECT_LT(played, c.duration - 0.4);
            EXPECT_GT(played, c.duration - 1.8);
        } else {
            EXPECT_EQ(r.code(), 3) << r.run.err.toStdString();
            EXPECT_TRUE(r.run.err.contains(QStringLiteral("ALSA default Out"))) << r.run.err.toStdString();
            // A frozen server is told as a stalled stream, a killed one as a device gone.
            EXPECT_EQ(r.run.err.contains(QStringLiteral("stalled")), !c.kill) << r.run.err.toStdString();
            // The stall limit of 2 s, and the second each call on the frozen server may wait.
            EXPECT_LT(ended, 5000) << "it ran on after the loss";
        }
    }
}

// measure on the ALSA default device while its sound server freezes: the failure says that the
// stream stalled, not only that sampling had problems.
TEST_F(CliTest, AMeasurementWhoseStreamStallsSaysSo)
{
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server)
        GTEST_SKIP() << "PULSE_SERVER is not set: start scripts/pulse-rig first";
    wavetest::SecondSoundServer own;
    if (!own.Running() || !own.Answers())
        GTEST_SKIP() << "a second server could not be started";
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    WriteAll(QDir(other.path()).filePath(QStringLiteral("zvt14a.cfg")).toStdString(), "");
    QProcessEnvironment env = Environment(false);
    env.insert(QStringLiteral("ZORVATONE_CONFIG_DIR"), other.path());
    env.insert(QStringLiteral("PULSE_SERVER"), own.Address());
    QProcess p;
    // 200 blocks of 2304 frames: about 10 s in real time.
    LaunchProgram(p, BuiltProgram(), {"measure", "thdn", "--device", "ALSA default In", "--averages", "200"}, env);
    for (int i = 0; i < 100 && pulsetest::Pactl(own.Address(), {"list", "short", "source-outputs"}).trimmed().isEmpty(); ++i)
        DelayMs(50);
    DelayMs(500);
    own.Freeze();
    const CliRun r = Finish(FinishProgram(p, 20000));
    own.Thaw();
    ASSERT_TRUE(r.run.finished);
    EXPECT_EQ(r.code(), 3) << r.run.err.toStdString();
    EXPECT_TRUE(r.run.err.contains(QStringLiteral("ALSA default In"))) << r.run.err.toStdString();
    EXPECT_TRUE(r.run.err.contains(QStringLiteral("stream stalled"))) << r.run.err.toStdString();
}

// A stored format the card refuses: the command line takes the first one the card does take
// (the stored depth first), tells it, and leaves the stored format as it is.
TEST_F(CliTest, AStoredFormatTheCardRefusesFallsBackToOneItTakes)
{
    struct Case {
        const char* stored;  // SDSOUND keys of the virtual card
        const char* card;    // its VIRTUALCARD keys
        int rate, bits;      // what the card takes first
    } cases[] = {
        {"Zorvatone_virtual_loopback_Insf=96000\nZorvatone_virtual_loopback_Outsf=96000\n", "RefuseRates=96000\n", 44100, 16},
        {"Zorvatone_virtual_loopback_Insf=96000\nZorvatone_virtual_loopback_Outsf=96000\n"
         "Zorvatone_virtual_loopback_Indb=24\nZorvatone_virtual_loopback_Outdb=24\n",
         "RefuseRates=96000,44100\n", 48000, 24},
        {"Zorvatone_virtual_loopback_Indb=8\nZorvatone_virtual_loopback_Outdb=8\n", "Bits=16,24\n", 44100, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        const std::string settings = QuietCard(c.card) + "[SDSOUND]\n" + c.stored;
        WriteSettings(settings);
        for (const QStringList& arguments : {QStringList{"measure", "thdn", "--tone", "1000"}, QStringList{"generate", "--duration", "0.1"}}) {
            const CliRun r = Run(arguments);
            ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
            const QJsonObject format = r.json[QStringLiteral("format")].toObject();
            EXPECT_EQ(format[QStringLiteral("rate")].toInt(), c.rate);
            EXPECT_EQ(format[QStringLiteral("bits")].toInt(), c.bits);
            EXPECT_TRUE(r.run.err.contains(QStringLiteral("does not take the stored format"))) << r.run.err.toStdString();
            EXPECT_EQ(ReadAll(file), settings);
        }
    }
}

// A command ended by a termination signal while it measures for its picture: it ends by the
// signal as before, and its temporary folder (the diagram's copy of the settings) is gone.
TEST_F(CliTest, ATerminationSignalLeavesNoTemporaryFolder)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        QProcessEnvironment env = Environment(false);  // in real time: the run lasts
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        const QString png = QDir(dir.path()).filePath(QStringLiteral("thdn.png"));
        QProcess p;
        LaunchProgram(p, BuiltProgram(), {"measure", "thdn", "--averages", "400", "--png", png}, env);
        ASSERT_TRUE(p.waitForStarted(10000));
        const auto folders = [&] {
            return QDir(temp.path()).entryList({QStringLiteral("Zorvatone-*")}, QDir::Dirs | QDir::Hidden);
        };
        QElapsedTimer t;
        t.start();
        while ((folders().isEmpty() || !Catches(p.processId(), signal)) && p.state() == QProcess::Running &&
               t.elapsed() < 20000)
            DelayMs(20);
        ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
        ASSERT_EQ(folders().size(), 1);
        DelayMs(300);  // measuring now
        ::kill(static_cast<pid_t>(p.processId()), signal);
        const ProgramRun r = FinishProgram(p, 20000);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.status, QProcess::CrashExit) << "it ends by the signal";
        EXPECT_TRUE(folders().isEmpty()) << folders().join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(png));
    }
}

// The stored diagram size decides the picture's: from a settings file of extreme values it is
// the interface's largest or the command line's smallest (the sanitizer build runs these too).
TEST_F(CliTest, PicturesFromExtremeStoredSizesStayWithinTheDiagramsRange)
{
    struct Case {
        const char* fixture;
        int width, height;
    } cases[] = {
        {"extreme_settings_max.cfg", 1024, 768},
        {"extreme_settings_min.cfg", 200, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        WriteSettings(ReadAll(std::string(ZV_SOURCE_DIR "/tests/data/") + c.fixture));
        const QString png = QDir(dir.path()).filePath(QStringLiteral("spectrum.png"));
        QFile::remove(png);
        const CliRun r = Run({"measure", "spectrum", "--png", png});
        ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
        const QImage image(png);
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        const CliRun level = Run({"measure", "thdn", "--tone", "1000"});
        EXPECT_EQ(level.code(), 0) << level.run.err.toStdString();
    }
}

}  // namespace
