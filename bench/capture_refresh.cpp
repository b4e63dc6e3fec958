// How often a continuous spectrum can refresh: back-to-back blocks of N + N/8 frames at 44.1 kHz
// through the capture cycle (each block's handler fetches it and posts the next request, as the
// analyzer does), as blocks per second against fs / (N + N/8), the most the input can give.
// On the virtual card with its real clock, and on the ALSA default device when PULSE_SERVER
// names a sound server (scripts/pulse-rig). Prints lines "refresh ratio <device> <N> = <x>".
//   capture_refresh [seconds per size]   (default 3; at least 20 blocks each)
#include "audio/sound_system.h"
#include "platform/messages.h"
#include "platform/wave_driver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int32_t kRate = 44100;

struct Refresh {
    bool ok = false;
    int blocks = 0;
    double seconds = 0.0;
    double ratio = 0.0;
    int error = 0;
};

// Runs blocks + 2 blocks back to back on the current input device and times the last blocks
// from the completion of the second: the first is a fresh stream's (its warm-up), and its
// completion may reach the handler later than the others do.
Refresh MeasureRefresh(int32_t n, int blocks)
{
    // Shared with the handler the audio layer keeps: a block still in flight after a time-out
    // finds it alive.
    struct Run {
        int32_t frames = 0;
        int blocks = 0;
        int completed = 0;
        bool finished = false;
        int error = 0;
        QElapsedTimer clock;
        BlockHandler handler;
        void Next()
        {
            if (const int e = StartCapture(frames, 0, handler)) {
                error = e;
                finished = true;
            }
        }
    };
    auto run = std::make_shared<Run>();
    run->frames = n + n / 8;
    run->blocks = blocks;
    std::weak_ptr<Run> weak = run;
    run->handler = [weak] {
        const std::shared_ptr<Run> r = weak.lock();
        int32_t count = 0, overloads = 0, user = 0;
        const float* block = FetchBlock(count, overloads, user);
        if (!r || r->finished)
            return;
        if (!block || count != 2 * r->frames) {
            r->error = SoundStatus() ? SoundStatus() : -1;
            r->finished = true;
            return;
        }
        if (++r->completed == 2)
            r->clock.start();
        if (r->completed >= r->blocks + 2) {
            r->finished = true;
            return;
        }
        // The analyzer posts its next request the same way.
        QTimer::singleShot(0, [weak] {
            if (const std::shared_ptr<Run> again = weak.lock(); again && !again->finished)
                again->Next();
        });
    };
    run->Next();
    const qint64 limitMs = 5000 + qint64(blocks + 2) * run->frames * 1000 * 3 / kRate;
    WaitUntil([&] { return run->finished; }, static_cast<int>(limitMs));
    Refresh r;
    r.error = run->error;
    if (!run->finished || run->error != 0 || run->completed < blocks + 2)
        return r;
    r.ok = true;
    r.blocks = blocks;
    r.seconds = static_cast<double>(run->clock.nsecsElapsed()) / 1e9;
    r.ratio = (blocks / r.seconds) / (double(kRate) / run->frames);
    return r;
}

// The number of the input device listed under name, or -1.
int InputNamed(const std::string& name)
{
    const int count = static_cast<int>(waveInGetNumDevs());
    for (int i = 0; i < count; ++i)
        if (DeviceName('I', i) == name)
            return i;
    return -1;
}

void MeasureDevice(const char* label, int device, double secondsPerSize)
{
    SelectInputDevice(device);
    SetRates(kRate, kRate);
    int32_t bitsIn = 0, bitsOut = 0;
    GetBits(bitsIn, bitsOut);
    SetBits(16, bitsOut);
    for (const int32_t n : {2048, 4096, 8192, 16384}) {
        const double blockSeconds = double(n + n / 8) / kRate;
        const int blocks = std::max(20, static_cast<int>(secondsPerSize / blockSeconds));
        const Refresh r = MeasureRefresh(n, blocks);
        if (r.ok)
            std::printf("refresh ratio %s %d = %.3f   (%d blocks in %.2f s)\n", label, n, r.ratio, r.blocks,
                        r.seconds);
        else
            std::printf("refresh ratio %s %d: no measurement (code %d: %s)\n", label, n, r.error,
                        SoundErrorText(r.error).c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("ZORVATONE_VIRTUAL_CLOCK");  // the virtual card on its real clock
    const double secondsPerSize = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 3.0;
    const char* server = std::getenv("PULSE_SERVER");
    const bool rig = server && *server;
    if (!rig)
        UseOnlyVirtualCard(true);
    QApplication app(argc, argv);

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "capture_refresh: no temporary directory\n");
        return 1;
    }
    // A configuration file of its own: the user's stored sound settings stay as they are.
    SetSoundConfigFile(QDir(dir.path()).filePath(QStringLiteral("zvt14a.cfg")).toStdString());
    SurveyDevices();
    if (StartSoundSystem() != 0) {
        std::fprintf(stderr, "capture_refresh: the sound system did not start\n");
        return 1;
    }
    MeasureDevice("virtual", static_cast<int>(VirtualCardInputId()), secondsPerSize);
    if (!rig) {
        std::printf("refresh ratio alsa-default: not measured (PULSE_SERVER is not set)\n");
    } else if (const int device = InputNamed(InputDeviceName("ALSA default")); device < 0) {
        std::printf("refresh ratio alsa-default: not measured (no ALSA default input listed)\n");
    } else {
        MeasureDevice("alsa-default", device, secondsPerSize);
    }
    StopSoundSystem();
    return 0;
}
