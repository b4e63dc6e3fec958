// Measures the whole program in continuous mode, as a user runs it: the spectrum analyzer at N
// points on a device, and reports how many spectra per second it draws against what the capture
// allows (fs/(N + N/8)) and how much of one core the process uses meanwhile (every thread: the
// interface, the sound backend, the virtual card's model).
//
//   analyzer_load [seconds]     (default 20 per device; ANALYZER_LOAD_ALSA_ONLY=1: the ALSA device only)
//
// Devices: the virtual card with its real clock, and the ALSA default device when a sound server
// is reachable (PULSE_SERVER set, as under scripts/with-test-env). Lines:
//   refresh ratio <device> <N> = <x>
//   cpu share <device> <N> = <percent of one core>
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/sound_system.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "spectrum/radio_group.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Counts the requests for the next block: one per drawn spectrum with one average.
class NextCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (ProgramMessageEvent* m = AsProgramMessage(e); m && m->message == UM_SPECTRUMNEXT)
            ++count;
        return false;
    }
};

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// One run; false when the device is not there.
bool Measure(const char* label, const std::string& inName, int n, double seconds)
{
    QTemporaryDir dir;
    const std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    const int item = n == 4096 ? 1 : n == 8192 ? 2 : n == 16384 ? 3 : 0;
    QFile f(QString::fromStdString(file));
    f.open(QIODevice::WriteOnly);
    f.write(("[MAIN]\nINDEVNAME=" + inName + "\n[FFT]\nWIN=8\nAVERAGE=1\n").c_str());
    f.close();
    ForgetCachedProfiles();
    SetSoundConfigFile(file);
    Extensions() = MainFormExtensions();
    std::unique_ptr<TMainForm> form = StartProgram(file);
    if (!form)
        return false;
    form->show();
    bool ok = DeviceName('I', InputDevice()) == inName;
    if (ok) {
        QWidget* tab = form->TabSheet(1);
        tab->findChild<TRadioGroup*>(QStringLiteral("FFTpointsgroup"))->Item(item)->click();
        tab->findChild<TRadioGroup*>(QStringLiteral("RunningGroup"))->Item(1)->click();
        NextCounter counter;
        form->installEventFilter(&counter);
        tab->findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
        DelayMs(2000);  // the stream settles
        const int first = counter.count;
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        DelayMs(static_cast<uint32_t>(seconds * 1000));
        const double elapsed = wall.nsecsElapsed() * 1e-9;
        const double cpu = CpuSeconds() - cpu0;
        const int blocks = counter.count - first;
        tab->findChild<QPushButton*>(QStringLiteral("StopButton"))->click();
        form->removeEventFilter(&counter);
        int32_t rate = 0, outRate = 0;
        GetRates(rate, outRate);
        const double possible = rate / double(n + n / 8);
        std::printf("refresh ratio %s %d = %.3f\n", label, n, blocks / elapsed / possible);
        std::printf("cpu share %s %d = %.2f %%\n", label, n, 100.0 * cpu / elapsed);
        std::fflush(stdout);
    }
    form->close();
    EndProgram(std::move(form));
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("ZORVATONE_VIRTUAL_CLOCK");  // the virtual card keeps real time here
    QApplication app(argc, argv);
    PrepareApplication();
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    for (int n : {2048, 16384}) {
        if (qEnvironmentVariableIsEmpty("ANALYZER_LOAD_ALSA_ONLY") &&
            !Measure("virtual", "Zorvatone virtual loopback In", n, seconds))
            std::printf("virtual card not found\n");
        if (!qEnvironmentVariableIsEmpty("PULSE_SERVER") && !Measure("alsa-default", "ALSA default In", n, seconds))
            std::printf("ALSA default device not found\n");
    }
    return 0;
}
