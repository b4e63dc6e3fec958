// The device test's subcommand: options, the offscreen application and session of the other
// subcommands, the run with its progress on a terminal, the JSON and the report.
#include "cli/cli_test.h"

#include "app/command_line.h"
#include "app/program.h"
#include "cli/cli_session.h"
#include "cli/cli_text.h"
#include "device_test/device_test_io.h"
#include "device_test/device_test_json.h"
#include "device_test/device_test_report.h"
#include "device_test/device_test_run.h"
#include "platform/program_dir.h"
#include "audio/sound_system.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cstdio>

#ifndef ZV_VERSION
// Used when the build passes no ZV_VERSION; the text ends up in the report's version field.
#define ZV_VERSION "unknown"
#endif

namespace {

// Hands the code back unchanged so that a caller can print and leave in one statement, as in
// return Fail(text, code). The line goes to stderr, which keeps stdout for the help text and the
// JSON.
int Fail(const QString& line, int code)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    return code;
}

// Qt's debug, info and warning messages are dropped here; critical and fatal ones still reach
// stderr. After a fatal message Qt ends the process once this handler returns.
void QuietToolkit(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}


// Everything ReadOptions takes from the command line. The initial values hold for options that
// were not given; earlier has content only when compare is not empty, so test compare before using
// it.
struct TestRequest {
    CliRequest devices;
    DeviceTestOptions options;
    int settleMs = 150;
    QString report, compare;
    EarlierDeviceTest earlier;
};

// Reads the options; an empty text on success, else the line naming the bad argument.
QString ReadOptions(const QStringList& arguments, char language, TestRequest& r, bool& help, QString& helpText)
{
    QCommandLineParser p;
    // Reads -rate like --rate; by default Qt would take it as the bundled short options r, a, t
    // and e.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addHelpOption();
    // A null value marks a plain switch, any other text is the placeholder shown in the help and
    // makes the option take a value. The German texts hold umlauts, so the descriptions are
    // decoded as UTF-8.
    const struct {
        const char* name;
        const char* value;
        const char* german;
        const char* english;
    } options[] = {
        {"device", "DEVICE", "Eingabegerät nach Nummer oder Name", "input device by number or name"},
        {"output", "DEVICE", "Ausgabegerät nach Nummer oder Name", "output device by number or name"},
        {"rate", "HZ", "Abtastrate", "sample rate"},
        {"bits", "BITS", "Bits je Abtastwert (8, 16, 24)", "bits per sample (8, 16, 24)"},
        {"quick", nullptr, "schneller Durchlauf (weniger Punkte, unter 30 s)", "quick run (fewer points, under 30 s)"},
        {"figures", "LIST", "nur diese Kennwerte: response,noise,dynamic,thd,curves,imd,crosstalk,balance",
         "only these figures: response,noise,dynamic,thd,curves,imd,crosstalk,balance"},
        {"settle", "MS", "Wartezeit nach jedem neuen Signal in ms", "settle delay after every new signal in ms"},
        {"report", "FILE.html", "den Bericht als HTML-Datei schreiben", "write the report as an HTML file"},
        {"compare", "OLD.json", "einen früheren Lauf (seine JSON-Ausgabe) danebenstellen",
         "put an earlier run (its JSON output) beside this one"},
    };
    for (const auto& o : options)
        p.addOption(o.value ? QCommandLineOption(QString::fromLatin1(o.name), QString::fromUtf8(language == 'D' ? o.german : o.english),
                                                 QString::fromLatin1(o.value))
                            : QCommandLineOption(QString::fromLatin1(o.name), QString::fromUtf8(language == 'D' ? o.german : o.english)));
    // parse() reports errors back, where process() would print and exit by itself. It skips the
    // first entry as the program name, hence the one put in front.
    if (!p.parse(QStringList{QStringLiteral("zorvatone")} + arguments))
        return QStringLiteral("zorvatone: ") + p.errorText() +
               Pick(language, " (zorvatone test --help nennt die Optionen)", " (zorvatone test --help lists the options)");
    // Help is answered before any value is checked, so --help --rate 5 still prints the help. It
    // shares the empty return text with success: the caller has to look at help as well.
    if (p.isSet(QStringLiteral("help"))) {
        help = true;
        // Under the program's own name (Qt would name the executable, or "<executable_name>"
        // before an application object exists), without Qt's own options.
        helpText = p.helpText();
        // The match starts at the line break before the option and stops short of the next one, so
        // the entry disappears without leaving a blank line.
        static const QRegularExpression qtOwn(QStringLiteral("\n  --help-all[^\n]*"));
        helpText.remove(qtOwn);
        // Only the first line, Qt's usage line, is exchanged; a text without a line break is
        // replaced whole.
        const auto firstLineEnd = helpText.indexOf(QLatin1Char('\n'));
        helpText.replace(0, firstLineEnd < 0 ? helpText.size() : firstLineEnd,
                         Pick(language, "Aufruf: zorvatone test [Optionen]", "Usage: zorvatone test [options]"));
        return {};
    }
    // One positional argument is allowed because the list starts at argv[1], where the
    // subcommand's own word stands. The second one, index 1, is the first that is too many.
    if (p.positionalArguments().size() > 1)
        return Pick(language, "zorvatone: unerwartetes Argument '", "zorvatone: unexpected argument '") +
               p.positionalArguments().value(1) + QLatin1Char('\'');
    // The three texts go through a single arg() call, which fills all places in one pass: a typed
    // value such as "%3" is quoted as it is and not filled in again.
    auto bad = [&](const char* name, const QString& why) {
        return QStringLiteral("zorvatone: --%1 %2: %3").arg(QString::fromLatin1(name), p.value(QString::fromLatin1(name)), why);
    };
    r.devices.command = CliCommand::Measure;
    r.devices.inputDevice = p.value(QStringLiteral("device"));
    r.devices.outputDevice = p.value(QStringLiteral("output"));
    bool ok = true;
    // Without the option the request keeps its own default. "48000" passes, "48k" fails in toInt,
    // and 7999 fails the range.
    if (p.isSet(QStringLiteral("rate"))) {
        const int rate = p.value(QStringLiteral("rate")).toInt(&ok);
        if (!ok || rate < 8000 || rate > 768000)
            return bad("rate", Pick(language, "erwartet eine ganze Zahl von 8000 bis 768000",
                                    "expects a whole number from 8000 to 768000"));
        r.devices.rate = rate;
    }
    if (p.isSet(QStringLiteral("bits"))) {
        const int bits = p.value(QStringLiteral("bits")).toInt(&ok);
        if (!ok || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
            return bad("bits", Pick(language, "erwartet 8, 16, 24 oder 32", "expects 8, 16, 24 or 32"));
        r.devices.bits = bits;
    }
    if (p.isSet(QStringLiteral("settle"))) {
        r.settleMs = p.value(QStringLiteral("settle")).toInt(&ok);
        if (!ok || r.settleMs < 0 || r.settleMs > 10000)
            return bad("settle", Pick(language, "erwartet eine ganze Zahl von 0 bis 10000", "expects a whole number from 0 to 10000"));
    }
    r.options.quick = p.isSet(QStringLiteral("quick"));
    if (p.isSet(QStringLiteral("figures"))) {
        // Cleared first, since the loop only switches groups on; without --figures the default
        // choice in the options stays.
        r.options.chosen.fill(false);
        for (const QString& word : p.value(QStringLiteral("figures")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // The position of the name among the groups is also its index in chosen. Case and
            // surrounding blanks do not count, so "thd, IMD" picks two groups, and a repeated name
            // changes nothing.
            int found = -1;
            for (int i = 0; i < kDeviceTestGroupCount; ++i)
                if (word.trimmed().compare(QString::fromLatin1(DeviceTestGroupName(i)), Qt::CaseInsensitive) == 0)
                    found = i;
            if (found < 0)
                return bad("figures", Pick(language, "erwartet eine Liste aus ", "expects a list of ") +
                                          QStringLiteral("response, noise, dynamic, thd, curves, imd, crosstalk, balance"));
            r.options.chosen[static_cast<std::size_t>(found)] = true;
        }
        // A list such as "," has no parts left after the split, so the loop never runs and nothing
        // would be measured.
        if (std::none_of(r.options.chosen.begin(), r.options.chosen.end(), [](bool b) { return b; }))
            return bad("figures", Pick(language, "nennt keinen Kennwert", "names no figure"));
    }
    r.report = p.value(QStringLiteral("report"));
    // Checked here so that a wrong name is reported before the measurement starts. An empty name
    // given with --report is refused too, so later code can take a non-empty report as "report
    // wanted".
    if (p.isSet(QStringLiteral("report")) &&
        !r.report.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) && !r.report.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive))
        return bad("report", Pick(language, "der Dateiname endet nicht auf .html", "the file name does not end in .html"));
    r.compare = p.value(QStringLiteral("compare"));
    // The earlier run is read completely before a device is opened. An empty file name fails at
    // open(), so after success a non-empty compare means that earlier is filled.
    if (p.isSet(QStringLiteral("compare"))) {
        QFile f(r.compare);
        if (!f.open(QIODevice::ReadOnly))
            return bad("compare", f.errorString());
        // An earlier result is a few hundred kilobytes at most; a larger file is not one.
        if (f.size() > 16 * 1024 * 1024)
            return bad("compare", Pick(language, "die Datei ist zu groß", "the file is too large"));
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &e);
        if (doc.isNull() || !doc.isObject())
            return bad("compare", Pick(language, "kein JSON: ", "no JSON: ") + e.errorString());
        const QJsonObject o = doc.object();
        // A missing key yields an empty text or object, so both checks cope with foreign JSON. The
        // second also fills earlier.figures and is reached only when the command matches.
        if (o.value(QStringLiteral("command")).toString() != QLatin1String("test") ||
            !FiguresFromJson(o.value(QStringLiteral("figures")).toObject(), r.earlier.figures))
            return bad("compare", Pick(language, "keine Ausgabe von zorvatone test", "no output of zorvatone test"));
        r.earlier.date = o.value(QStringLiteral("date")).toString();
        r.earlier.file = QFileInfo(r.compare).fileName();
    }
    return {};
}

}  // namespace

// Returns the exit code of the process. Arguments are settled first, then Qt, the session and the
// devices are set up, the test runs, and the report is written before the JSON.
int RunDeviceTestCommand(int argc, char** argv)
{
    const char language = CommandLineLanguage();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    TestRequest r;
    bool help = false;
    QString helpText;
    if (const QString bad = ReadOptions(arguments, language, r, help, helpText); !bad.isEmpty())
        return Fail(bad, kCliBadArguments);
    // Output is buffered, so a closed pipe or full disk may show only when flushing.
    if (help) {
        std::fputs(helpText.toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // Has to be set before QApplication is constructed, which picks its platform plugin then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietToolkit);
    // Qt sees only the program name and cannot take the test's options for its own. QApplication
    // keeps referring to both variables, so they must outlive app.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    PrepareApplication();

    // Declared after app and therefore destroyed before it.
    CliSession session(ProgramFile("zvt14a.cfg"), language);
    if (const CliFailure f = session.Start(); f.failed())
        return Fail(f.text, f.code);
    if (const CliFailure f = session.Choose(r.devices, true, true); f.failed())
        return Fail(f.text, f.code);

    SoundSystemTestIo io(r.settleMs);
    LogSweepResponse sweep;
    DeviceTest test(io, sweep, r.options);
    const QStringList names = test.StepNames(language);
    QString error;
    const bool ran = test.Run(
        [&](int step, int total, double fraction) {
            // Steps count from 0 and are shown from 1: step 2 of 9 at fraction 0.456 gives "3/9",
            // the name and "45 %", cut and not rounded. At fraction 0 the percentage is left out.
            if (step < total)
                ShowProgress(QStringLiteral("%1/%2 %3%4")
                                 .arg(step + 1)
                                 .arg(total)
                                 .arg(names.value(step))
                                 .arg(fraction > 0.0 ? QStringLiteral(" %1 %").arg(int(fraction * 100)) : QString()));
        },
        {}, error);
    if (!ran)
        return Fail(session.DeviceFailureText(QString::fromStdString(DeviceName('I', session.InputNumber())), error),
                    kCliDeviceError);

    // Taken once, in UTC, so that JSON and report carry the same time.
    const QString date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    int32_t inRate = 0, outRate = 0, inBits = 0, outBits = 0;
    GetRates(inRate, outRate);
    GetBits(inBits, outBits);
    QJsonObject doc = DeviceTestDocument(test.Figures(), r.options, r.settleMs, date, session.DevicesJson(true, true),
                                         session.FormatJson(true), session.InputFullScaleMv());
    if (!r.compare.isEmpty())
        doc[QStringLiteral("compare")] = QJsonObject{{QStringLiteral("file"), r.compare}, {QStringLiteral("date"), r.earlier.date}};
    // A report that cannot be written ends the command before the JSON is printed; the "report"
    // key thus appears only for a file that was written.
    if (!r.report.isEmpty()) {
        DeviceTestReportInfo info;
        info.inputDevice = QString::fromStdString(DeviceName('I', session.InputNumber()));
        info.outputDevice = QString::fromStdString(DeviceName('O', session.OutputNumber()));
        info.rate = inRate;
        info.bits = inBits;
        info.date = date;
        info.version = QStringLiteral(ZV_VERSION);
        info.quick = r.options.quick;
        info.fullScaleMv = session.InputFullScaleMv();
        info.language = language;
        info.configFile = session.ConfigFile();
        QString writeError;
        const QString html = DeviceTestReportHtml(test.Figures(), info, r.compare.isEmpty() ? nullptr : &r.earlier);
        if (!WriteDeviceTestReport(r.report, html, &writeError))
            return Fail(QStringLiteral("zorvatone: --report %1: %2").arg(r.report, writeError), kCliBadArguments);
        doc[QStringLiteral("report")] = r.report;
    }
    // toJson() delivers UTF-8, which goes out unconverted, unlike the messages in the local
    // encoding.
    std::fputs(QJsonDocument(doc).toJson(QJsonDocument::Indented).constData(), stdout);
    if (std::fflush(stdout) != 0)
        return Fail(Pick(language, "zorvatone: die Standardausgabe ist nicht schreibbar", "zorvatone: standard output cannot be written"),
                    kCliDeviceError);
    // Says that the test ran and its output was written; the figures themselves are not judged
    // here.
    return kCliPassed;
}
