// The cost of one output start on the virtual card: the length search, the synthesis of the
// loop buffer and the device calls, for the largest buffers (a 997 Hz tone searched up to 361
// periods, and 65520 bytes of pink noise), each followed by its stop.
#include "audio/sound_system.h"
#include "generator/output.h"
#include "platform/wave_driver.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void BM_StartOutput(benchmark::State& state)
{
    const auto waveform = static_cast<int32_t>(state.range(0));
    TGeneratorParams p;
    p.Waveform = waveform;
    p.LevelL = -6;
    p.LevelR = -10;
    p.PhaseR = 90;
    for (auto _ : state) {
        if (StartOutput(p, 997.0f) != 0) {
            state.SkipWithError("the output did not start");
            break;
        }
        state.PauseTiming();
        StopOutput();
        state.ResumeTiming();
    }
    state.SetLabel(waveform == 0 ? "sine 997 Hz, 63872 bytes" : "pink noise, 65520 bytes");
}
BENCHMARK(BM_StartOutput)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ZORVATONE_VIRTUAL_CLOCK", "fast", 0);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    UseOnlyVirtualCard(true);
    SetSoundConfigFile(dir.filePath(QStringLiteral("zvt14a.cfg")).toStdString());
    SurveyDevices();
    StartSoundSystem();
    SelectOutputDevice(static_cast<int>(VirtualCardOutputId()));
    SetRates(44100, 44100);
    SetBits(16, 16);
    JoinOutputToAudioLayer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopSoundSystem();
    return 0;
}
