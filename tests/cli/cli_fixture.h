// Shared set-up of the command-line tests: a private configuration directory with the virtual
// card as the stored device, runs of the program file with it (no window system in the
// environment) and the JSON they print.
#pragma once

#include "platform/profile.h"

#include "program_process.h"
#include "test_files.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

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
