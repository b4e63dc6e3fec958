// The command line as a user runs it, each command a child process on fresh default settings:
// how much of one core a measurement keeps busy over its wall time (every thread of the child,
// from wait4's resource use), and how long a measurement takes beyond its audio (the settle delay
// and the blocks it records). On the virtual card with its real clock, and on the ALSA default
// devices when PULSE_SERVER names a sound server (scripts/pulse-rig). Each figure is the median of
// three runs. Lines:
//   cpu share <command> <device> = <percent of one core>
//   cpu share measuring <device> = <percent>  (what --averages 10 costs beyond --averages 1)
//   start-up <command> <device> = <wall - audio> s   (<wall> s for <audio> s of audio)
//   wall time devices = <seconds> s
//   wall time devices no-server = <seconds> s   (the sound server's route configured, no server)
//   start-up measure-thdn-silent virtual no-server = <wall - audio> s
//   cli_cost [program]   (default: the zorvatone built beside this program)
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef ZV_PROGRAM_PATH
#define ZV_PROGRAM_PATH "zorvatone"
#endif

namespace {

struct Run {
    bool ok = false;
    double wall = 0.0;  // seconds
    double cpu = 0.0;   // user + system seconds of the child and its threads
    QByteArray output;  // standard output
};

double Seconds(const timeval& t)
{
    return double(t.tv_sec) + 1e-6 * double(t.tv_usec);
}

// Runs program with arguments, standard output into a file, standard error dropped.
Run RunChild(const std::string& program, const QStringList& arguments, const QString& outputFile)
{
    Run r;
    std::vector<std::string> words{program};
    for (const QString& a : arguments)
        words.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out = outputFile.toStdString();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        if (fd >= 0)
            dup2(fd, STDOUT_FILENO);
        if (null >= 0)
            dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid)
        return r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = Seconds(use.ru_utime) + Seconds(use.ru_stime);
    FILE* f = std::fopen(out.c_str(), "rb");
    if (f) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            r.output.append(buffer, static_cast<qsizetype>(n));
        std::fclose(f);
    }
    // 0 passed, 1 a limit failed: both are finished measurements.
    r.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
    return r;
}

// The audio a spectrum measurement records: the tone's settle delay and its blocks of N + N/8.
double AudioSeconds(const QByteArray& json)
{
    const QJsonObject doc = QJsonDocument::fromJson(json).object();
    const QJsonObject settings = doc.value(QStringLiteral("settings")).toObject();
    const double rate = doc.value(QStringLiteral("format")).toObject().value(QStringLiteral("rate")).toDouble();
    const int n = settings.value(QStringLiteral("fft")).toInt();
    const int averages = settings.value(QStringLiteral("averages")).toInt(1);
    const double settle =
        settings.value(QStringLiteral("tone")).toObject().value(QStringLiteral("settle")).toDouble(0.0) / 1000.0;
    if (rate <= 0 || n <= 0)
        return 0.0;
    return settle + averages * double(n + n / 8) / rate;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Device {
    const char* label;
    const char* input;
    const char* output;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::string program = argc > 1 ? argv[1] : ZV_PROGRAM_PATH;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Fresh default settings, the virtual card on its real clock, no display.
    setenv("ZORVATONE_CONFIG_DIR", dir.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("ZORVATONE_VIRTUAL_CLOCK");
    const QString outputFile = dir.filePath(QStringLiteral("out.json"));

    std::vector<Device> devices{{"virtual", "virtual", "virtual"}};
    const char* server = std::getenv("PULSE_SERVER");
    if (server && *server)
        devices.push_back({"alsa-default", "ALSA default", "ALSA default"});
    else
        std::printf("alsa-default: not measured (PULSE_SERVER is not set)\n");

    std::vector<double> walls;
    for (int i = 0; i < 3; ++i) {
        const Run r = RunChild(program, {QStringLiteral("devices")}, outputFile);
        if (!r.ok) {
            std::printf("wall time devices: the command failed\n");
            return 1;
        }
        walls.push_back(r.wall);
    }
    std::printf("wall time devices = %.3f s\n", Median(walls));
    std::fflush(stdout);

    {
        // A machine whose ALSA default is the sound server's route while no server runs (the
        // pulse plugin installed, the server stopped): the survey must not wait for it.
        const QByteArray saved = qgetenv("PULSE_SERVER");
        const bool wasSet = qEnvironmentVariableIsSet("PULSE_SERVER");
        setenv("PULSE_SERVER", ("unix:" + dir.filePath(QStringLiteral("no-server")).toStdString()).c_str(), 1);
        std::vector<double> none, excess, wall, audio;
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            const Run d = RunChild(program, {QStringLiteral("devices")}, outputFile);
            const Run m = RunChild(program, {"measure", "thdn", "--device", "virtual"}, outputFile);
            ok = d.ok && m.ok;
            none.push_back(d.wall);
            const double a = AudioSeconds(m.output);
            wall.push_back(m.wall);
            audio.push_back(a);
            excess.push_back(m.wall - a);
        }
        if (ok) {
            std::printf("wall time devices no-server = %.3f s\n", Median(none));
            std::printf("start-up measure-thdn-silent virtual no-server = %.3f s   (%.3f s for %.3f s of audio)\n",
                        Median(excess), Median(wall), Median(audio));
        } else {
            std::printf("no-server: the command failed\n");
        }
        std::fflush(stdout);
        if (wasSet)
            setenv("PULSE_SERVER", saved.constData(), 1);
        else
            unsetenv("PULSE_SERVER");
    }

    struct Command {
        const char* label;
        QStringList arguments;
        bool startUp;  // its wall time is compared with its audio
    };
    for (const Device& d : devices) {
        const QString in = QString::fromLatin1(d.input), out = QString::fromLatin1(d.output);
        const std::vector<Command> commands{
            {"measure-thdn", {"measure", "thdn", "--device", in, "--output", out, "--tone", "1000"}, true},
            {"measure-thdn-silent", {"measure", "thdn", "--device", in}, true},
            {"measure-thdn-averages-10", {"measure", "thdn", "--device", in, "--output", out, "--tone", "1000", "--averages", "10"}, false},
            {"measure-sweep", {"measure", "sweep", "--device", in, "--output", out, "--steps", "30"}, false},
        };
        double cpuOne = 0.0, wallOne = 0.0;  // the measurement of one block with a tone
        for (const Command& c : commands) {
            std::vector<double> shares, excess, wall, audio, cpu;
            bool ok = true;
            for (int i = 0; i < 3 && ok; ++i) {
                const Run r = RunChild(program, c.arguments, outputFile);
                ok = r.ok && r.wall > 0.0;
                if (!ok)
                    break;
                shares.push_back(100.0 * r.cpu / r.wall);
                cpu.push_back(r.cpu);
                const double a = AudioSeconds(r.output);
                wall.push_back(r.wall);
                audio.push_back(a);
                excess.push_back(r.wall - a);
            }
            if (!ok) {
                std::printf("%s %s: the command failed\n", c.label, d.label);
                continue;
            }
            std::printf("cpu share %s %s = %.1f %%\n", c.label, d.label, Median(shares));
            const std::string label = c.label;
            if (label == "measure-thdn") {
                cpuOne = Median(cpu);
                wallOne = Median(wall);
            } else if (label == "measure-thdn-averages-10" && Median(wall) > wallOne) {
                // The nine further blocks alone, without the start-up both runs share.
                std::printf("cpu share measuring %s = %.1f %%   (the nine further blocks of --averages 10)\n", d.label,
                            100.0 * (Median(cpu) - cpuOne) / (Median(wall) - wallOne));
            }
            if (c.startUp)
                std::printf("start-up %s %s = %.3f s   (%.3f s for %.3f s of audio)\n", c.label, d.label,
                            Median(excess), Median(wall), Median(audio));
            std::fflush(stdout);
        }
    }
    return 0;
}
