// The JSON of every command validates against the schema kept in docs/ (checked with Python's
// jsonschema), and the schema rejects documents that break it.
#include "cli_fixture.h"

#include <QFile>

namespace {

// Validates each file against the schema; one line per file: "<file> valid" or
// "<file> invalid: <first error>".
QStringList Validate(const QStringList& files)
{
    // The validator first checks the schema itself, so a malformed schema raises and ends Python
    // with a nonzero exit code before any file is judged. Of a file's errors only the first by
    // path is printed, which keeps the output at one line per file, in the order given.
    const QString script = QStringLiteral(
        "import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "jsonschema.Draft202012Validator.check_schema(schema)\n"
        "v = jsonschema.Draft202012Validator(schema)\n"
        "for f in sys.argv[2:]:\n"
        "    errors = sorted(v.iter_errors(json.load(open(f))), key=lambda e: e.path)\n"
        "    print(f, 'valid' if not errors else 'invalid: ' + errors[0].message)\n");
    QProcess p;
    // After -c, sys.argv[1] is the schema and the files start at sys.argv[2], so the schema has to
    // come first.
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script,
                                                   QStringLiteral(ZV_SOURCE_DIR "/docs/measurement-result.schema.json")} +
                                           files);
    // EXPECT and not ASSERT, since the fatal kind returns without a value and this function
    // returns a list. After a failure the code runs on, and the callers notice it by the missing
    // verdicts. No output at all still splits into one empty string, so a single file's verdict
    // must be compared by text, not by count.
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
}

TEST_F(CliTest, EveryCommandsJsonValidatesAgainstTheSchema)
{
    WriteSettings(QuietCard("Harmonic2=-60\nHarmonic3=-70\n"));
    const QString mask = QDir(dir.path()).filePath(QStringLiteral("mask.txt"));
    WriteAll(mask.toStdString(), "100 -1 1\n1000 -1 1\n");
    const QList<QStringList> commands{
        {"devices"},
        {"measure", "level", "--tone", "1000", "--unit", "dBV"},
        {"measure", "thdn", "--tone", "1000", "--level", "-6.5", "--limit", "thdn<-60", "--limit", "h2<-50"},
        {"measure", "thdn", "--channel", "left"},  // silence: no fundamental
        {"measure", "thdn", "--tone", "8000", "--rate", "22050", "--fft", "2048"},  // H2 and up above 11 kHz
        {"measure", "spectrum", "--tone", "440", "--fft", "2048", "--window", "Blackman", "--png",
         QDir(dir.path()).filePath(QStringLiteral("spectrum.png"))},
        {"measure", "sweep", "--from", "100", "--to", "1000", "--steps", "3", "--settle", "0", "--mask", mask},
        {"measure", "sweep", "--stereo", "--from", "100", "--to", "1000", "--steps", "2", "--settle", "0", "--level", "-3.2"},
        {"measure", "response", "--length", "0.5", "--harmonics", "--impulse", "--mask", mask},
        {"measure", "response", "--length", "0.5", "--stereo", "--impulse", "--delay", "10", "--smoothing", "1/3", "--level", "-6.5"},
        {"measure", "response", "--length", "0.5", "--stereo", "--noise-floor", "--from", "100", "--to", "1000"},
        {"generate", "--noise", "--duration", "0.1", "--level", "-10.5"},
    };
    // Read before the first command, so that one comparison after the loop covers them all.
    const std::string before = ReadAll(file);
    QStringList files;
    for (const QStringList& arguments : commands) {
        const CliRun r = Run(arguments);
        // Exit code 1 still comes with a complete result: a limit or the mask was not met. Codes 2
        // and 3 are refusals and device failures, which leave no JSON to validate.
        ASSERT_LE(r.code(), 1) << arguments.join(' ').toStdString() << r.run.err.toStdString();
        const QString json = QDir(dir.path()).filePath(QStringLiteral("result%1.json").arg(files.size()));
        // The file closes at the end of each pass, which flushes it to disk before Python reads
        // it.
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r.run.out.toUtf8());
        files << json;
    }
    EXPECT_EQ(ReadAll(file), before);  // no command writes the settings
    const QStringList verdicts = Validate(files);
    // Fatal, because the loop below indexes verdicts by the position of the file.
    ASSERT_EQ(verdicts.size(), files.size()) << verdicts.join('\n').toStdString();
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(verdicts[i], files[i] + QStringLiteral(" valid")) << commands[i].join(' ').toStdString();
}

// Takes one good result and breaks it in one place per copy, so that each rejection is due to that
// break alone.
TEST_F(CliTest, TheSchemaRejectsBrokenResults)
{
    const CliRun r = Run({"measure", "thdn", "--tone", "1000"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    // Each pair is matched as text, so it depends on the program's JSON layout (one space after
    // the colon) and on the values of this very run, such as an FFT of 4096. The last one
    // misspells a key and leaves its value alone.
    struct Break {
        const char* from;
        const char* to;
    } breaks[] = {
        {"\"passed\": true", "\"passed\": \"yes\""},
        {"\"command\": \"measure thdn\"", "\"command\": \"measure distortion\""},
        {"\"fft\": 4096", "\"fft\": 1000"},
        {"\"order\": 2", "\"order\": 1"},
        {"\"thdn\":", "\"thdN\":"},
    };
    QStringList files;
    for (const Break& b : breaks) {
        // A fresh copy each time, so the breaks do not add up.
        QString text = r.run.out;
        // Without this a pattern that no longer occurs would leave the document whole, and the
        // test would blame the schema for accepting it.
        ASSERT_TRUE(text.contains(QLatin1String(b.from))) << b.from;
        // Replaces the first occurrence only; later ones, such as further "passed" entries, stay
        // as they were.
        text.replace(text.indexOf(QLatin1String(b.from)), int(strlen(b.from)), QLatin1String(b.to));
        const QString json = QDir(dir.path()).filePath(QStringLiteral("broken%1.json").arg(files.size()));
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        files << json;
    }
    const QStringList verdicts = Validate(files);
    ASSERT_EQ(verdicts.size(), files.size());
    // Only the start is compared, since the validator's message follows it.
    for (int i = 0; i < files.size(); ++i)
        EXPECT_TRUE(verdicts[i].startsWith(files[i] + QStringLiteral(" invalid"))) << breaks[i].to;
}

}  // namespace
