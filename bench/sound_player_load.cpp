// Measures what a playing signal costs: the whole program started, a one-second sine file chosen
// as the generator's user file and started (or a 1 kHz tone of the generator), then the process's
// processor time (every thread: interface, sound player, backend, virtual card) over the run, as a
// share of one core.
// SOUND_PLAYER_LOAD_IDLE=1 measures the same without the file, for comparison.
//
//   sound_player_load [seconds]     (default 10 per device)
//
// Devices: the virtual card with its real clock, and the ALSA default device when a sound server
// is reachable (PULSE_SERVER set, as under scripts/with-test-env). Line per device:
//   cpu share sound-player <device> = <percent of one core> %
//   cpu share tone <device> = <percent of one core> %
#include "app/main_form.h"
#include "app/program.h"
#include "app/wiring.h"
#include "audio/sound_system.h"
#include "generator/generator_window.h"
#include "generator/output.h"
#include "platform/profile.h"
#include "platform/sound_player.h"
#include "platform/wave_driver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sndfile.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
           + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool WriteSine(const std::string& path)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<double> data(2 * 44100);
    for (int i = 0; i < 44100; ++i)
        data[2 * i] = data[2 * i + 1] = 0.5 * std::sin(2 * M_PI * 1000.0 * i / 44100);
    sf_writef_double(f, data.data(), 44100);
    return sf_close(f) == 0;
}

// One run; false when the device is not there.
bool Measure(const char* label, const std::string& outName, double seconds, bool userFile)
{
    QTemporaryDir dir;
    const std::string config = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    const std::string wave = QDir(dir.path()).filePath("tone.wav").toStdString();
    if (!WriteSine(wave))
        return false;
    ForgetCachedProfiles();
    SetSoundConfigFile(config);
    std::unique_ptr<TMainForm> form = StartProgram(config);
    if (!form)
        return false;
    form->show();
    bool found = false;
    for (int i = 0; i < 3; ++i)
        if (DeviceName('O', i) == outName) {
            SelectOutputDevice(i);
            found = true;
        }
    TWavegen* w = Wavegen();
    if (!found || !w) {
        form->close();
        EndProgram(std::move(form));
        return false;
    }
    GeneratorParams().UserFile = wave;
    GeneratorParams().Waveform = userFile ? 4 : 0;
    GeneratorParams().Frequency = 1000.0f;
    if (qEnvironmentVariableIsEmpty("SOUND_PLAYER_LOAD_IDLE"))
        w->GstartClick();
    auto started = [userFile] { return userFile ? SoundQueued() : IsOutputPlaying(); };
    QElapsedTimer wait;
    wait.start();
    while (!started() && wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!started() && qEnvironmentVariableIsEmpty("SOUND_PLAYER_LOAD_IDLE")) {
        std::printf("the file did not start on %s: %s\n", label, SoundPlayerError().c_str());
        form->close();
        EndProgram(std::move(form));
        return true;
    }
    const double cpu0 = CpuSeconds();
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double share = 100.0 * (CpuSeconds() - cpu0) / (static_cast<double>(t.elapsed()) / 1000.0);
    std::printf("cpu share %s %s = %.2f %%\n", userFile ? "sound-player" : "tone", label, share);
    std::fflush(stdout);
    w->GstopClick();
    form->close();
    EndProgram(std::move(form));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qunsetenv("ZORVATONE_VIRTUAL_CLOCK");  // the card's real clock, as a user has it
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    QApplication app(argc, argv);
    PrepareApplication();
    for (bool userFile : {true, false}) {
        if (!Measure("virtual", OutputDeviceName("Zorvatone virtual loopback"), seconds, userFile))
            std::printf("virtual card not found\n");
        if (!qEnvironmentVariableIsEmpty("PULSE_SERVER") &&
            !Measure("alsa-default", "ALSA default Out", seconds, userFile))
            std::printf("ALSA default device not found\n");
    }
    return 0;
}
