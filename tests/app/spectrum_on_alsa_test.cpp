// The spectrum analyzer on a real ALSA device: a sine played into the rig's null sink by the
// system's own player (paplay), captured from the sink's monitor through the ALSA default device
// and read at its frequency and level. Skips without the rig or the player.
#include "app/extensions.h"
#include "app/main_form.h"
#include "app/program.h"
#include "audio/audio_fixture.h"
#include "audio/sound_system.h"
#include "diagram/diagram_window.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/second_sound_server.h"
#include "spectrum/radio_group.h"

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_files.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>

namespace {

struct Wait : AudioLayerTest {
    using AudioLayerTest::WaitFor;
};

// A 16-bit stereo WAV file of a sine, written here so the player gets a plain file.
void WriteSineWav(const std::string& path, uint32_t rate, double frequency, double amplitude, double seconds)
{
    const auto frames = static_cast<uint32_t>(rate * seconds);
    const uint32_t dataBytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (uint32_t k = 0; k < frames; ++k) {
        const auto s = static_cast<int16_t>(
            std::lround(32767.0 * amplitude * std::sin(2.0 * std::numbers::pi * frequency * k / rate)));
        u16(static_cast<uint16_t>(s));
        u16(static_cast<uint16_t>(s));
    }
}

TEST(SpectrumOnAlsa, ASinePlayedByTheSystemsPlayerIsReadAtItsFrequencyAndLevel)
{
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server)
        GTEST_SKIP() << "PULSE_SERVER is not set: start scripts/pulse-rig first";
    const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
    if (paplay.isEmpty())
        GTEST_SKIP() << "paplay is not installed";

    // 48 kHz, 4096 points: bin 85 lies at 996.09 Hz. With the constant window (0.5), a factor of
    // 20/ln 10 and an offset of 20·log10(4) the bin reads 20·log10(amplitude) exactly.
    constexpr uint32_t kRate = 48000;
    constexpr int kN = 4096, kBin = 85;
    const double frequency = kBin * double(kRate) / kN;
    const double amplitude = 0.5;
    const double expectedDb = 20.0 * std::log10(amplitude * 32767.0 / 32768.0);

    QTemporaryDir dir;
    const std::string file = QDir(dir.path()).filePath("zvt14a.cfg").toStdString();
    const std::string wav = QDir(dir.path()).filePath("sine.wav").toStdString();
    WriteSineWav(wav, kRate, frequency, amplitude, 20.0);
    // FGVOLUME and FGINVOLUME: the program sets the server's sink and source volumes to its own
    // at activation; at 100 % the played sine keeps its level in the sink's monitor.
    WriteAll(file, "[MAIN]\nINDEVNAME=ALSA default In\n[SDSOUND]\nALSA_default_Insf=48000\nALSA_default_Indb=16\n"
                   "[VOLUME]\nPEGFAK=8.685889\nPEGOFS=12.041200\nFGVOLUME=100\nFGINVOLUME=100\n[FFT]\nWIN=0\nSAMPLES=4096\nAVERAGE=1\n");

    // A sound server of its own, so that other tests' sounds stay out of the sink.
    wavetest::SecondSoundServer own;
    if (!own.Running())
        GTEST_SKIP() << "a second server could not be started";
    const wavetest::ServerEnvironment environment(own.Address());

    PrepareApplication();
    Extensions() = MainFormExtensions();
    ForgetCachedProfiles();
    SetSoundConfigFile(file);
    std::vector<QString> boxes;
    SetMessageBoxHook([&](MessageKind, const QString&, const QString& text, int) { boxes.push_back(text); });
    std::unique_ptr<TMainForm> form = StartProgram(file);
    ASSERT_TRUE(form);
    form->show();
    if (DeviceName('I', InputDevice()) != "ALSA default In") {
        form->close();
        EndProgram(std::move(form));
        SetMessageBoxHook(nullptr);
        GTEST_SKIP() << "the ALSA default device is not the input";
    }

    QProcess player;
    player.start(paplay, {QString::fromStdString(wav)});
    ASSERT_TRUE(player.waitForStarted(5000));
    DelayMs(700);  // the player's and the server's latency: the monitor carries the sine from then on

    QWidget* tab = form->TabSheet(1);
    tab->findChild<TRadioGroup*>(QStringLiteral("RunningGroup"))->Item(0)->click();
    TSpectrumState& spectrum = form->Settings().spectrum;
    TDiagramm* d = Diagramm();
    ASSERT_NE(d, nullptr);
    // Single spectra until the player's sine has reached the monitor (a loaded machine may take
    // longer than the wait above); the last one is judged.
    int peak = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        tab->findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
        EXPECT_TRUE(Wait::WaitFor([&] { return !spectrum.running; }));
        ASSERT_EQ(d->PointCount(), kN / 2);
        peak = 0;
        for (int i = 1; i < kN / 2; ++i)
            if (d->Curve1()[i] > d->Curve1()[peak])
                peak = i;
        if (peak == kBin && d->Curve1()[kBin] > expectedDb - 1.0)
            break;
        DelayMs(300);
    }
    player.kill();
    player.waitForFinished(2000);
    EXPECT_EQ(peak, kBin);
    EXPECT_NEAR(d->XValues()[peak], frequency, 0.01);
    for (const float* curve : {d->Curve1(), d->Curve2()})
        EXPECT_NEAR(curve[kBin], expectedDb, 0.1);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front().toStdString());

    form->close();
    EndProgram(std::move(form));
    SetMessageBoxHook(nullptr);
    Extensions() = MainFormExtensions();
}

}  // namespace
