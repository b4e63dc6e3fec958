// "zorvatone test" as a user runs it on the virtual card: the JSON with every figure and its
// unit (valid against the schema in docs/), the crosstalk key read back, the HTML report with its
// table, standards, devices and inline pictures, an earlier run put beside it, and the arguments
// it refuses before touching a device.
#include "cli_fixture.h"

#include <QFile>
#include <QJsonArray>

namespace {

// Gives an empty text for a file that cannot be opened as well as for an empty one, so a caller
// checks for emptiness before looking for parts in it.
QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Hands the file and the schema to Python's jsonschema and returns its one printed line: "valid",
// or "invalid: " with the message of the first error in path order. If the script itself fails,
// its traceback goes to standard error and the result is empty, which also differs from "valid".
QString Validity(const QString& json)
{
    const QString script = QStringLiteral(
        "import json, sys, jsonschema\n"
        "v = jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))\n"
        "errors = sorted(v.iter_errors(json.load(open(sys.argv[2]))), key=lambda e: e.path)\n"
        "print('valid' if not errors else 'invalid: ' + errors[0].message)\n");
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"), script, QStringLiteral(ZV_SOURCE_DIR "/docs/measurement-result.schema.json"), json});
    // Twice Qt's default wait of 30 s, as the interpreter has to start and load jsonschema first.
    EXPECT_TRUE(p.waitForFinished(60000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class DeviceTestCommand : public CliTest {
protected:
    // The virtual card as the stored device with only these model keys.
    static std::string Card(const std::string& keys)
    {
        // Unlike QuietCard this sets no NoiseFloor or Hum, so a test that depends on either passes
        // it in keys, each entry ending in a newline.
        return "[MAIN]\nINDEVNAME=Zorvatone virtual loopback In\nOUTDEVNAME=Zorvatone virtual loopback Out\n"
               "[VIRTUALCARD]\n" +
               keys;
    }
    QString Path(const char* name) const { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }
    // Stores the text the program printed, not the parsed object written out again, so the schema
    // check and --compare work on the program's own output. The file is closed when f goes out of
    // scope, before another process reads it. A failed ASSERT leaves only this function; the
    // calling test runs on.
    void Save(const CliRun& r, const QString& path) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r.run.out.toUtf8());
    }
};

}  // namespace

TEST_F(DeviceTestCommand, QuickRunGivesEveryFigureWithItsUnitAndTheReport)
{
    WriteSettings(Card("NoiseFloor=-100\nHum=-96\nCrosstalk=-80\n"));
    const QString report = Path("report.html");
    const CliRun r = Run({"test", "--quick", "--settle", "20", "--bits", "24", "--rate", "48000", "--report", report});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    const QJsonObject f = r.json[QStringLiteral("figures")].toObject();
    // A figure without a unit fails here too: a missing key reads as an empty string.
    for (const char* name : {"response", "noiseLevel", "noiseLevelA", "dynamicRange", "thdn", "thd", "thdnOverLevel",
                             "thdnOverFrequency", "imdSmpte", "imdCcif", "crosstalk", "balance", "phase"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(f.contains(QLatin1String(name)));
        EXPECT_FALSE(f[QLatin1String(name)].toObject()[QStringLiteral("unit")].toString().isEmpty());
    }
    EXPECT_EQ(f[QStringLiteral("noiseLevel")][QStringLiteral("unit")].toString(), QStringLiteral("dBFS"));
    EXPECT_TRUE(f[QStringLiteral("noiseLevel")][QStringLiteral("left")].isDouble());
    EXPECT_TRUE(f[QStringLiteral("noiseLevel")][QStringLiteral("dBV")][QStringLiteral("right")].isDouble());
    // The card's crosstalk key, read back in the one direction it leaks.
    const QJsonArray crosstalk = f[QStringLiteral("crosstalk")][QStringLiteral("points")].toArray();
    // The size is asserted first, since the loop below would pass without checking anything on an
    // empty array.
    ASSERT_EQ(crosstalk.size(), 3);
    for (const QJsonValue& p : crosstalk) {
        // A missing key would read as 0 dB and fail both limits: 0 is neither within 0.3 of -80
        // nor below -110.
        EXPECT_NEAR(p[QStringLiteral("leftToRight")].toDouble(), -80.0, 0.3);
        EXPECT_LT(p[QStringLiteral("rightToLeft")].toDouble(), -110.0);
    }
    EXPECT_EQ(r.json[QStringLiteral("command")].toString(), QStringLiteral("test"));
    EXPECT_EQ(r.json[QStringLiteral("report")].toString(), report);
    const QString json = Path("run.json");
    Save(r, json);
    EXPECT_EQ(Validity(json), QStringLiteral("valid"));

    const QString html = ReadText(report);
    ASSERT_FALSE(html.isEmpty());
    // The device names come from the settings written above, the rate and bits from the arguments
    // of this run.
    for (const char* part : {"<!DOCTYPE html>", "AES17-2020", "IEC 60268-3", "SMPTE RP120", "Zorvatone virtual loopback In",
                             "Zorvatone virtual loopback Out", "48000 Hz, 24 bits", "Crosstalk into the channel"}) {
        SCOPED_TRACE(part);
        EXPECT_TRUE(html.contains(QLatin1String(part)));
    }
    EXPECT_TRUE(html.contains(QStringLiteral("Zorvatone ") + QStringLiteral(ZV_VERSION)));
    EXPECT_TRUE(html.contains(r.json[QStringLiteral("date")].toString()));
    // Self-contained: the three curves are inline pictures, nothing is fetched from elsewhere.
    EXPECT_EQ(html.count(QStringLiteral("<svg")), 3);
    EXPECT_FALSE(html.contains(QStringLiteral("src=\"http")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
}

TEST_F(DeviceTestCommand, CompareShowsTheEarlierRunBesideAndGermanTextsFollowTheLanguage)
{
    WriteSettings(Card("NoiseFloor=-100\n"));
    const CliRun first = Run({"test", "--quick", "--settle", "20", "--figures", "thd,curves"});
    ASSERT_EQ(first.code(), 0) << first.run.err.toStdString();
    const QString old = Path("old.json");
    Save(first, old);
    // The same settings file is rewritten between the runs. Both runs get the same figures and
    // settling, so the added second harmonic is what sets their THD apart.
    WriteSettings(Card("NoiseFloor=-100\nHarmonic2=-60\n"));
    const QString report = Path("compare.html");
    const CliRun second = Run({"test", "--quick", "--settle", "20", "--figures", "thd,curves", "--compare", old, "--report", report});
    ASSERT_EQ(second.code(), 0) << second.run.err.toStdString();
    EXPECT_EQ(second.json[QStringLiteral("compare")][QStringLiteral("file")].toString(), old);
    const QString html = ReadText(report);
    EXPECT_TRUE(html.contains(QStringLiteral("Left (earlier)")));
    EXPECT_TRUE(html.contains(QStringLiteral("now (1), earlier (2)")));
    EXPECT_TRUE(html.contains(first.json[QStringLiteral("date")].toString()));
    // The right channel's THD now (H2 at -61 dB) and before (at -81 dB) both stand in the table.
    const double now = second.json[QStringLiteral("figures")][QStringLiteral("thd")][QStringLiteral("right")].toDouble();
    const double then = first.json[QStringLiteral("figures")][QStringLiteral("thd")][QStringLiteral("right")].toDouble();
    EXPECT_NEAR(now, -61.0, 0.5);
    EXPECT_LT(then, -75.0);
    // The report must show the figure rounded to one decimal with a plain hyphen as the minus
    // sign: a reading of -61.04 is looked for as "-61.0".
    EXPECT_TRUE(html.contains(QString::number(now, 'f', 1)));
    EXPECT_TRUE(html.contains(QString::number(then, 'f', 1)));

    QProcessEnvironment env = Environment();
    // Replaces the LC_ALL=C that Environment() sets. The program is started through RunProgram
    // directly because Run builds its own environment and would lose this change.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    const QString german = Path("bericht.html");
    const CliRun de = Finish(RunProgram(BuiltProgram(), {"test", "--quick", "--figures", "noise", "--report", german}, env));
    ASSERT_EQ(de.code(), 0) << de.run.err.toStdString();
    const QString text = ReadText(german);
    EXPECT_TRUE(text.contains(QStringLiteral("Gerätetest")));
    EXPECT_TRUE(text.contains(QStringLiteral("Rauschpegel A-bewertet")));
}

TEST_F(DeviceTestCommand, RefusesBadArgumentsBeforeAnyDevice)
{
    WriteAll(Path("notjson.json").toStdString(), "{ no json");
    // Well-formed JSON, but from another command. With notjson.json, which does not parse, and
    // missing.json, which is never written, the --compare cases cover three different failures.
    WriteAll(Path("other.json").toStdString(), "{\"command\": \"measure thdn\", \"figures\": {}}");
    const struct {
        QStringList arguments;
        const char* names;  // what the message names
    } cases[] = {
        {{"test", "--report", "out.txt"}, "--report out.txt"},
        {{"test", "--figures", "noise,loudness"}, "--figures noise,loudness"},
        {{"test", "--compare", Path("missing.json")}, "--compare"},
        {{"test", "--compare", Path("notjson.json")}, "--compare"},
        {{"test", "--compare", Path("other.json")}, "no output of zorvatone test"},
        {{"test", "--bits", "12"}, "--bits 12"},
        {{"test", "--settle", "-5"}, "--settle -5"},
        {{"test", "--level", "-6"}, "level"},
        {{"test", "--rate", "44100", "--device", "nosuchcard"}, "--device nosuchcard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CliRun r = Run(c.arguments);
        // A refusal is exit code 2 with the reason on standard error and nothing on standard
        // output, so a script reading the JSON never gets a partial result.
        EXPECT_EQ(r.code(), 2) << r.run.err.toStdString();
        EXPECT_TRUE(r.run.err.contains(QLatin1String(c.names))) << r.run.err.toStdString();
        EXPECT_TRUE(r.run.out.isEmpty());
    }
}
