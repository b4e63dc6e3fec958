// "zorvatone devices" and typed ALSA names on the command line, on a sound server of the test's
// own (scripts/pulse-rig): the server's sinks, sources and monitors are listed with their kinds
// (the JSON valid against the schema in docs/), a typed alsa:NAME measures, and one that does not
// open is refused with ALSA's own words. Skips when no server can be started.
#include "cli_fixture.h"

#include "platform/second_sound_server.h"

#include <QFile>
#include <QJsonArray>

#include <alsa/asoundlib.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// Has the signature of ALSA's error handler and drops the message, which the library would
// otherwise print to stderr.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Gives each test a sound server object of its own, so sinks, sources and volumes set up by one
// test are not counted on by another. Tests load what they need into the server and then run the
// program through RunOnServer, which points it there.
class CliServerTest : public CliTest {
protected:
    // A skip here also keeps the test's body from running, so the bodies may use the server
    // without checking it.
    void SetUp() override
    {
        CliTest::SetUp();
        server = std::make_unique<wavetest::SecondSoundServer>();
        if (!server->Running() || !server->Answers())
            GTEST_SKIP() << "no sound server could be started (scripts/pulse-rig; is pulseaudio installed?)";
    }
    // The environment that leads the program to the test's server. The default source is the
    // monitor of the default sink, so what is played without naming a sink can be recorded without
    // naming a source.
    QProcessEnvironment ServerEnv() const
    {
        QProcessEnvironment env = Environment(false);
        env.insert(QStringLiteral("PULSE_SERVER"), server->Address());
        env.insert(QStringLiteral("PULSE_SINK"), QStringLiteral("zvnull"));
        env.insert(QStringLiteral("PULSE_SOURCE"), QStringLiteral("zvnull.monitor"));
        return env;
    }
    // Runs the built program with the server's environment set for that process alone; the test's
    // own environment stays as it is.
    CliRun RunOnServer(const QStringList& arguments) const
    {
        return Finish(RunProgram(BuiltProgram(), arguments, ServerEnv()));
    }

    // Empty until SetUp has made it; destroyed with the fixture, after the test.
    std::unique_ptr<wavetest::SecondSoundServer> server;
};

TEST_F(CliServerTest, DevicesListsTheServersSinksSourcesAndMonitorsWithTheirKinds)
{
    // The first name is the server's own, the second the description that the device list shows. A
    // null sink brings its monitor along, so this one call accounts for an output and an input
    // below.
    ASSERT_FALSE(server->Load("null-sink", {"zvlisted", "Listed sink"}).isEmpty());
    ASSERT_FALSE(server->Load("null-source", {"zvquiet", "Quiet source"}).isEmpty());
    const CliRun r = RunOnServer({"devices"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    std::map<QString, QString> kinds;    // "<direction>:<name>" -> kind
    std::map<QString, QString> servers;  // "<direction>:<name>" -> the server's name, where given
    for (const char* direction : {"inputs", "outputs"}) {
        const QJsonArray list = r.json[QStringLiteral("results")][QLatin1String(direction)].toArray();
        for (int i = 0; i < list.size(); ++i) {
            const QJsonObject d = list[i].toObject();
            // Numbers count from 0 in each direction separately, so input 0 and output 0 both
            // exist.
            EXPECT_EQ(d[QStringLiteral("number")].toInt(), i);
            const QString key = QLatin1String(direction) + QLatin1Char(':') + d[QStringLiteral("name")].toString();
            kinds[key] = d[QStringLiteral("kind")].toString();
            if (d.contains(QStringLiteral("server")))
                servers[key] = d[QStringLiteral("server")].toString();
        }
    }
    // A subset: the server and ALSA may list more devices, and those are not checked here.
    const std::map<QString, QString> expected{
        {"outputs:Listed sink Out", "server-sink"},
        {"inputs:Monitor of Listed sink In", "server-monitor"},
        {"inputs:Quiet source In", "server-source"},
        {"outputs:Zorvatone_null Out", "server-sink"},
        {"inputs:ALSA default In", "alsa"},
        {"inputs:Zorvatone virtual loopback In", "virtual"},
        {"outputs:Zorvatone virtual loopback Out", "virtual"},
    };
    for (const auto& [name, kind] : expected) {
        // Fatal, because at() throws for a name that is not listed.
        ASSERT_TRUE(kinds.count(name)) << name.toStdString();
        EXPECT_EQ(kinds.at(name), kind) << name.toStdString();
    }
    // The server's own names (what pulse:NAME takes) beside its devices, and only there.
    const std::map<QString, QString> expectedServers{
        {"outputs:Listed sink Out", "zvlisted"},
        {"inputs:Monitor of Listed sink In", "zvlisted.monitor"},
        {"inputs:Quiet source In", "zvquiet"},
        {"outputs:Zorvatone_null Out", "zvnull"},
    };
    // In these two loops "server" is the map's value and hides the fixture's member of that name.
    for (const auto& [name, server] : expectedServers) {
        ASSERT_TRUE(servers.count(name)) << name.toStdString();
        EXPECT_EQ(servers.at(name), server) << name.toStdString();
    }
    // The opposite direction: whatever carries a server name must be of a server kind, so the ALSA
    // and virtual devices have none.
    for (const auto& [name, server] : servers)
        EXPECT_TRUE(kinds.at(name).startsWith(QLatin1String("server-"))) << name.toStdString();
    const QString json = QDir(dir.path()).filePath(QStringLiteral("devices.json"));
    QFile f(json);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(r.run.out.toUtf8());
    // Closed by hand, as f is still in scope when Python opens the file and buffered text might
    // not be on disk yet.
    f.close();
    EXPECT_EQ(Validate({json}), QStringList{json + QStringLiteral(" valid")});
}

TEST_F(CliServerTest, ATypedAlsaNameMeasuresAndOneThatDoesNotOpenIsRefusedWithAlsasWords)
{
    // Played into the server's null sink, captured through ALSA's pulse PCM (the server's
    // default source is that sink's monitor).
    const CliRun r = RunOnServer({"measure", "level", "--device", "alsa:pulse", "--output", "Zorvatone_null Out",
                                  "--rate", "48000", "--tone", "997", "--level", "-10", "--settle", "1500",
                                  "--averages", "2", "--channel", "left"});
    ASSERT_EQ(r.code(), 0) << r.run.err.toStdString();
    const QJsonObject input = r.json[QStringLiteral("device")][QStringLiteral("input")].toObject();
    // The typed name is kept, with the direction added as for listed devices.
    EXPECT_EQ(input[QStringLiteral("name")].toString(), QStringLiteral("alsa:pulse In"));
    EXPECT_EQ(input[QStringLiteral("kind")].toString(), QStringLiteral("alsa"));
    EXPECT_EQ(r.json[QStringLiteral("device")][QStringLiteral("output")][QStringLiteral("kind")].toString(),
              QStringLiteral("server-sink"));
    // The tone passes the sink and its monitor at the level played, so -10 dB comes back within
    // half a dB.
    EXPECT_NEAR(r.json[QStringLiteral("results")][QStringLiteral("channels")][QStringLiteral("left")]
                    [QStringLiteral("level")].toDouble(),
                -10.0, 0.5);

    // Once as input and once as output, as the message names the option that was at fault.
    for (const char* option : {"--device", "--output"}) {
        const char* pcm = "zorvatone_no_such_pcm";
        // With a tone, so that the output is used too.
        const CliRun refused =
            RunOnServer({"measure", "level", "--tone", "1000", option, QStringLiteral("alsa:") + pcm});
        // Code 2, as for a bad argument, and not the 3 of a listed device that fails to start.
        EXPECT_EQ(refused.code(), 2) << option;
        snd_lib_error_set_handler(QuietAlsa);
        snd_pcm_t* h = nullptr;
        // The same open is tried in the test's process to get ALSA's error code, so the expected
        // words come from the installed library and are not written down here. The direction
        // follows the option, compared as std::string because two char pointers would compare by
        // address. Having failed, the open leaves no handle to close.
        const int e = snd_pcm_open(&h, pcm, std::string(option) == "--device" ? SND_PCM_STREAM_CAPTURE
                                                                              : SND_PCM_STREAM_PLAYBACK,
                                   SND_PCM_NONBLOCK);
        ASSERT_LT(e, 0);
        // The PCM's name stands twice: in the argument as typed, after alsa:, and in ALSA's part
        // of the message.
        EXPECT_EQ(refused.run.err.trimmed(),
                  QStringLiteral("zorvatone: %1 alsa:%2: ALSA %2: %3")
                      .arg(QLatin1String(option), QLatin1String(pcm), QString::fromLocal8Bit(snd_strerror(e))));
    }
}

// The name a user knows from pactl or from PULSE_SINK: with pulse: before it or alone.
TEST_F(CliServerTest, TheServersOwnNamesChooseItsSinkAndMonitor)
{
    ASSERT_FALSE(server->Load("null-sink", {"rig_lp", "Rig sink"}).isEmpty());
    // Half the server's norm: (1/2)^3 of the amplitude on the monitor, -18.06 dB.
    ASSERT_FALSE(server->Pactl({"set-sink-volume", "rig_lp", "32768"}).isNull());
    // 32768 of 65536 is 0.5, cubed 0.125, or -18.06 dB; with the tone at -10 dB that makes about
    // -28.06 dB. A run that went to the default sink zvnull instead would miss this by far more
    // than the tolerance, so the level shows that the named sink was really used.
    const double expected = -10.0 + 20.0 * std::log10(std::pow(0.5, 3.0));
    struct Case {
        const char* output;
        const char* input;
    } cases[] = {{"pulse:rig_lp", "pulse:rig_lp.monitor"}, {"rig_lp", "rig_lp.monitor"}};
    // Both spellings must lead to the same pair of devices and the same level.
    for (const Case& c : cases) {
        const CliRun r = RunOnServer({"measure", "level", "--device", c.input, "--output", c.output, "--rate",
                                      "48000", "--tone", "997", "--level", "-10", "--settle", "1500",
                                      "--averages", "2", "--channel", "left"});
        ASSERT_EQ(r.code(), 0) << c.output << ": " << r.run.err.toStdString();
        const QJsonObject device = r.json[QStringLiteral("device")].toObject();
        // The result gives the listed name, not the one typed, and the server's own name beside
        // it.
        EXPECT_EQ(device[QStringLiteral("output")][QStringLiteral("name")].toString(), QStringLiteral("Rig sink Out"));
        EXPECT_EQ(device[QStringLiteral("output")][QStringLiteral("server")].toString(), QStringLiteral("rig_lp"));
        EXPECT_EQ(device[QStringLiteral("input")][QStringLiteral("name")].toString(),
                  QStringLiteral("Monitor of Rig sink In"));
        EXPECT_EQ(device[QStringLiteral("input")][QStringLiteral("kind")].toString(), QStringLiteral("server-monitor"));
        EXPECT_NEAR(r.json[QStringLiteral("results")][QStringLiteral("channels")][QStringLiteral("left")]
                        [QStringLiteral("level")].toDouble(),
                    expected, 0.5)
            << c.output;
    }
    // A server name that is not there, and part of one (only whole server names count).
    for (const char* given : {"pulse:rig_nothing", "pulse:rig"}) {
        // "pulse:rig" is the beginning of rig_lp, which exists here, so a match by prefix would
        // wrongly accept it.
        const CliRun refused = RunOnServer({"measure", "level", "--tone", "1000", "--output", given});
        EXPECT_EQ(refused.code(), 2) << given;
        // The name is quoted as it was typed, with its pulse: prefix.
        EXPECT_EQ(refused.run.err.trimmed(), QStringLiteral("zorvatone: --output %1: no such device (zorvatone "
                                                            "devices lists them)")
                                                 .arg(QLatin1String(given)));
    }
}

}  // namespace
