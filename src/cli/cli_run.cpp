// The command line's run: arguments, the toolkit's core (with its offscreen platform when a
// picture is drawn), the session on the stored settings (read, never written), the measurement,
// its limits and its output as JSON or CSV, and the diagram picture.
#include "cli/cli_run.h"

#include "app/command_line.h"
#include "app/program.h"
#include "cli/cli_measurements.h"
#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "cli/cli_test.h"
#include "cli/cli_text.h"
#include "diagram/diagram_window.h"
#include "platform/program_dir.h"
#include "platform/termination_signals.h"
#include "platform/wave_driver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#ifndef ZV_VERSION
#define ZV_VERSION "unknown"
#endif

namespace {

// Standard error carries the one line of a failure and the progress: what the toolkit has to say
// on the way (no runtime directory, a font substitute) is not for the user of a measurement.
// Critical and fatal messages still go through.
QtMessageHandler toolkitHandler = nullptr;
void QuietToolkitMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if ((type == QtCriticalMsg || type == QtFatalMsg) && toolkitHandler)
        toolkitHandler(type, context, text);
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

int Fail(const QString& line, int code)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    return code;
}

QString CommandName(const CliRequest& r)
{
    switch (r.command) {
    case CliCommand::Devices: return QStringLiteral("devices");
    case CliCommand::Generate: return QStringLiteral("generate");
    case CliCommand::Measure: break;
    }
    static const char* const kinds[] = {"spectrum", "level", "thdn", "sweep", "response"};
    return QStringLiteral("measure ") + QString::fromLatin1(kinds[static_cast<int>(r.kind)]);
}

// The quantities a measurement gives for its limits.
QStringList QuantitiesOf(const CliRequest& r)
{
    if (r.command != CliCommand::Measure)
        return {};
    if (r.kind == MeasureKind::Thdn)
        return {"level", "thdn", "frequency", "thd", "noise", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9"};
    if (r.kind == MeasureKind::Response) {
        QStringList q{"level"};
        if (r.harmonics)
            q << "h2" << "h3" << "h4" << "h5";
        if (r.noiseFloor)
            q << "noise";
        return q;
    }
    return {"level"};
}

// The diagram of --png and --svg: a window of its own that is never shown, reading the diagram
// settings from a copy of the configuration file (its destruction writes that copy, not the
// file of the interface).
class CliPicture {
public:
    bool Create(const CliSession& session)
    {
        if (!dir_.isValid())
            return false;
        const QString copy = QDir(dir_.path()).filePath(QStringLiteral("zvt14a.cfg"));
        QFile::copy(QString::fromStdString(session.ConfigFile()), copy);
        diagram_ = std::make_unique<TDiagramm>(copy.toStdString());
        diagram_->setAttribute(Qt::WA_DontShowOnScreen);
        diagram_->SetLanguage(session.Language());
        // The size the interface's diagram window has.
        const TDiagramGeometry& g = session.StoredDiagram();
        diagram_->resize(std::max(g.WIDTH, 200), std::max(g.HEIGHT, 150));
        return true;
    }
    TDiagramm* Diagram() const { return diagram_.get(); }
    // Removes the folder and its copy at once (a termination signal ends the run).
    void RemoveFolder() { dir_.remove(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<TDiagramm> diagram_;
};

}  // namespace

int RunCliCommand(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "test")
        return RunDeviceTestCommand(argc, argv);
    const char language = CommandLineLanguage();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CliParse parse = ParseCliArguments(arguments, language);
    if (!parse.ok)
        return Fail(parse.text, kCliBadArguments);
    if (parse.help) {
        std::fputs(parse.text.toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const CliRequest& r = parse.request;
    const QStringList quantities = QuantitiesOf(r);
    for (const LimitTerm& limit : r.limits)
        if (!quantities.contains(limit.quantity))
            return Fail(QStringLiteral("zorvatone: --limit %1: ").arg(limit.text) +
                            Pick(language, "%1 gibt kein %2", "%1 gives no %2").arg(CommandName(r), limit.quantity),
                        kCliBadArguments);
    const bool picture = !r.png.isEmpty() || !r.svg.isEmpty();
    if (picture && r.command != CliCommand::Measure)
        return Fail(Pick(language, "zorvatone: --png/--svg: nur für Messungen", "zorvatone: --png/--svg: for measurements only"),
                    kCliBadArguments);

    // No window is ever shown: the offscreen platform needs no display, and the pictures are
    // drawn by the diagram's own code all the same.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    toolkitHandler = qInstallMessageHandler(QuietToolkitMessages);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    // Without a picture nothing is drawn: the toolkit's core does (no platform, no fonts, which
    // would cost every command a few dozen milliseconds of start).
    std::unique_ptr<QCoreApplication> application;
    if (picture) {
        application = std::make_unique<QApplication>(qtArgc, qtArgv);
        PrepareApplication();
    } else {
        application = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
        QCoreApplication::setApplicationName(QStringLiteral("Zorvatone"));
    }
    QCoreApplication& app = *application;

    CliSession session(ProgramFile("zvt14a.cfg"), language);
    if (const CliFailure f = session.Start(); f.failed())
        return Fail(f.text, f.code);
    // Only a picture needs a temporary folder. From just before it is made, a termination signal
    // ends the run as it always did, by the signal, but not before the folder is gone; the
    // measurements wait in the event loop, where the request arrives.
    std::optional<CliPicture> pictureWindow;
    if (picture) {
        CatchTerminationSignals();
        OnTerminationSignal(&app, [&pictureWindow](int signal) {
            if (pictureWindow)
                pictureWindow->RemoveFolder();
            std::signal(signal, SIG_DFL);
            std::raise(signal);
        });
        pictureWindow.emplace();
        if (!pictureWindow->Create(session))
            return Fail(QStringLiteral("zorvatone: --png/--svg: ") + Pick(language, "kein temporäres Verzeichnis", "no temporary directory"),
                        kCliBadArguments);
    }
    TDiagramm* const diagram = pictureWindow ? pictureWindow->Diagram() : nullptr;

    CliOutcome outcome;
    bool usesInput = true, usesOutput = false;
    switch (r.command) {
    case CliCommand::Devices: outcome = ListDevices(session); break;
    case CliCommand::Generate:
        outcome = Generate(session, r);
        usesInput = false;
        usesOutput = true;
        break;
    case CliCommand::Measure:
        usesOutput = r.kind == MeasureKind::Sweep || r.kind == MeasureKind::Response || r.toneHz.has_value();
        // A measurement of a few blocks waits for its last block's last frame: the input read in
        // short stretches makes that wait short (a sound server hands the frames over so), where
        // the interface's continuous capture reads longer ones to wake less often.
        if (r.kind != MeasureKind::Sweep && r.kind != MeasureKind::Response)
            SetQuickCapture(true);
        outcome = r.kind == MeasureKind::Sweep      ? MeasureSweep(session, r, diagram)
                  : r.kind == MeasureKind::Response ? MeasureResponse(session, r, diagram)
                                                    : MeasureSpectrum(session, r, diagram);
        break;
    }
    if (outcome.failure.failed())
        return Fail(outcome.failure.text, outcome.failure.code);

    // Limits: each holds for every channel or point that gives its quantity.
    bool passed = true;
    QJsonArray limits;
    for (const LimitTerm& limit : r.limits)
        for (const CliChecked& c : outcome.checked) {
            for (const auto& [quantity, value] : c.values)
                if (quantity == limit.quantity) {
                    const bool holds = LimitHolds(limit, value);
                    passed = passed && holds;
                    limits.append(QJsonObject{{QStringLiteral("limit"), limit.text},
                                              {QStringLiteral("where"), c.where},
                                              {QStringLiteral("value"), value},
                                              {QStringLiteral("valid"), true},
                                              {QStringLiteral("passed"), holds}});
                }
            // What was not measured passes no limit.
            if (c.notMeasured.contains(limit.quantity)) {
                passed = false;
                limits.append(QJsonObject{{QStringLiteral("limit"), limit.text},
                                          {QStringLiteral("where"), c.where},
                                          {QStringLiteral("value"), QJsonValue::Null},
                                          {QStringLiteral("valid"), false},
                                          {QStringLiteral("passed"), false}});
            }
        }
    if (outcome.results.value(QStringLiteral("maskFailures")).toInt() > 0)
        passed = false;

    QStringList written;
    for (const auto& [file, option] : {std::pair{r.png, "png"}, std::pair{r.svg, "svg"}}) {
        if (file.isEmpty())
            continue;
        QString error;
        if (!WriteCliPicture(*diagram, file, &error))
            return Fail(QStringLiteral("zorvatone: --%1 %2: %3").arg(QString::fromLatin1(option), file, error),
                        kCliBadArguments);
        written << file;
    }
    // A request that came while the picture was drawn (no event loop ran) ends the run now,
    // before anything is printed.
    if (picture)
        QCoreApplication::processEvents();

    if (r.csv) {
        const QString text = outcome.csv.join(QLatin1Char('\n')) + QLatin1Char('\n');
        std::fputs(text.toUtf8().constData(), stdout);
    } else {
        QJsonObject doc{
            {QStringLiteral("program"), QStringLiteral("Zorvatone")},
            {QStringLiteral("version"), QStringLiteral(ZV_VERSION)},
            {QStringLiteral("command"), CommandName(r)},
            {QStringLiteral("results"), outcome.results},
        };
        if (r.command != CliCommand::Devices) {
            doc[QStringLiteral("settings")] = outcome.settings;
            doc[QStringLiteral("device")] = session.DevicesJson(usesInput, usesOutput);
            doc[QStringLiteral("format")] = session.FormatJson(usesInput);
        }
        if (r.command == CliCommand::Measure) {
            doc[QStringLiteral("limits")] = limits;
            doc[QStringLiteral("passed")] = passed;
        }
        if (!written.isEmpty())
            doc[QStringLiteral("pictures")] = QJsonArray::fromStringList(written);
        std::fputs(QJsonDocument(doc).toJson(QJsonDocument::Indented).constData(), stdout);
    }
    if (std::fflush(stdout) != 0)
        return Fail(Pick(language, "zorvatone: die Standardausgabe ist nicht schreibbar",
                         "zorvatone: standard output cannot be written"),
                    kCliDeviceError);
    return passed ? kCliPassed : kCliLimitFailed;
}
