// Shared set-up of the command-line tests: a private configuration directory with the virtual
// card as the stored device, runs of the program file with it (no window system in the
// environment) and the JSON they print.
#pragma once

#include "platform/profile.h"

#include "program_process.h"
#include "test_files.h"

#include <QDir>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

// Validates each file against the schema; one line per file: "<file> valid" or
// "<file> invalid: <first error>".
inline QStringList Validate(const QStringList& files)
{
    const QString script = QStringLiteral(
        "import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "jsonschema.Draft202012Validator.check_schema(schema)\n"
        "v = jsonschema.Draft202012Validator(schema)\n"
        "for f in sys.argv[2:]:\n"
        "    errors = sorted(v.iter_errors(json.load(open(f))), key=lambda e: e.path)\n"
        "    print(f, 'valid' if not errors else 'invalid: ' + errors[0].message)\n");
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script,
                                                   QStringLiteral(ZV_SOURCE_DIR "/docs/measurement-result.schema.json")} +
                                           files);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
}

struct CliRun {
    ProgramRun run;
    QJsonObject json;
    int code() const { return run.exitCode; }
};

class CliTest : public ::testing::Test {
protected:
    // The virtual card is the stored device (by name: a sound server's devices may come first)
    // and quiet (no noise, no hum), with the model's further keys given here.
    static std::string QuietCard(const std::string& extra = "")
    {
        return "[MAIN]\nINDEVNAME=Zorvatone virtual loopback In\nOUTDEVNAME=Zorvatone virtual loopback Out\n"
               "[VIRTUALCARD]\nNoiseFloor=-192\nHum=-192\n" +
               extra;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        WriteSettings(QuietCard());
    }

    void WriteSettings(const std::string& text) { WriteAll(file, text); }

    QProcessEnvironment Environment(bool fastClock = true) const
    {
        QStringList entries{QStringLiteral("ZORVATONE_CONFIG_DIR=") + dir.path(), QStringLiteral("LC_ALL=C")};
        if (fastClock)
            entries << QStringLiteral("ZORVATONE_VIRTUAL_CLOCK=fast");
        QProcessEnvironment env = ProgramEnvironment(entries);
        if (!fastClock)
            env.remove(QStringLiteral("ZORVATONE_VIRTUAL_CLOCK"));
        // As over ssh or from cron: the toolkit's complaint about it must not reach standard error.
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        return env;
    }

    static CliRun Finish(ProgramRun run)
    {
        CliRun r{std::move(run), {}};
        r.json = QJsonDocument::fromJson(r.run.out.toUtf8()).object();
        return r;
    }

    CliRun Run(const QStringList& arguments, bool fastClock = true) const
    {
        return Finish(RunProgram(BuiltProgram(), arguments, Environment(fastClock)));
    }

    QTemporaryDir dir;
    std::string file = QDir(dir.path()).filePath(QStringLiteral("zvt14a.cfg")).toStdString();
};
