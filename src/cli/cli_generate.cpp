// The device list and the generator from the command line: the surveyed devices with the rates
// and bits their drivers accept, and a tone, noise or wave file played for a while.
#include "cli/cli_measurements.h"
#include "cli/cli_text.h"

#include "audio/sound_system.h"
#include "generator/output.h"
#include "generator/sound_file_text.h"
#include "platform/messages.h"
#include "platform/sound_player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>

#include <cmath>

namespace {

// The rates and depths asked of every device.
constexpr int32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr int32_t kBits[] = {8, 16, 24};  // 24 travels as 32: one setting

}  // namespace

// Walks the record slots of both directions, selects each named device in turn and asks it for all
// rate and depth pairs in one query, whose answers are then read back by position. The selection
// in force before is put back at the end. No failure is set here: a direction without devices
// gives an empty list.
CliOutcome ListDevices(CliSession&)
{
    CliOutcome out;
    out.csv << QStringLiteral("direction,number,name,rates,bits");
    // Read before the loops, which change both selections; the same two numbers are reported as
    // "stored" below.
    const int keptIn = InputDevice(), keptOut = OutputDevice();
    for (const char kind : {'I', 'O'}) {
        const bool input = kind == 'I';
        QJsonArray list;
        for (int number = 0; number < DeviceRecordCount; ++number) {
            // An empty name is a slot without a device. The number stays the slot's own, so the
            // listed numbers can have gaps.
            const std::string name = DeviceName(kind, number);
            if (name.empty())
                continue;
            // FormatsSupported is told the direction but no device number, so the device has to be
            // selected before the query.
            if (input)
                SelectInputDevice(number);
            else
                SelectOutputDevice(number);
            // Every rate at 16 and 24 bits, then every depth at 44.1 and 48 kHz, in one query.
            std::vector<std::pair<int32_t, int32_t>> asked;
            // Eleven rates times two depths fill places 0 to 21: 8000 Hz has 0 and 1, 44100 Hz has
            // 10 and 11, 192000 Hz has 20 and 21. The reading loops below must keep this order.
            for (int32_t rate : kRates)
                asked.insert(asked.end(), {{rate, 16}, {rate, 24}});
            // Three depths times two rates fill places 22 to 27. A device that takes 24 bits at 96
            // kHz alone thus shows 96000 among its rates but no 24 among its bits.
            for (int32_t b : kBits)
                asked.insert(asked.end(), {{44100, b}, {48000, b}});
            const std::vector<bool> ok = FormatsSupported(asked, input);
            QJsonArray rates, bits;
            QStringList rateTexts, bitTexts;
            // Runs on through both reading loops without a reset: the depths begin at the 22 where
            // the rates stop.
            size_t k = 0;
            for (int32_t rate : kRates) {
                if (ok[k] || ok[k + 1]) {
                    rates.append(rate);
                    rateTexts << QString::number(rate);
                }
                // Stands outside the if because a refused rate has used up its two places as well;
                // otherwise the next rate would read its answers.
                k += 2;
            }
            for (int32_t b : kBits) {
                if (ok[k] || ok[k + 1]) {
                    bits.append(b);
                    bitTexts << QString::number(b);
                }
                k += 2;
            }
            const QString qname = QString::fromStdString(name);
            QJsonObject listed = DeviceJson(kind, number);
            listed[QStringLiteral("name")] = qname;
            listed[QStringLiteral("rates")] = rates;
            listed[QStringLiteral("bits")] = bits;
            list.append(listed);
            QString quoted = qname;
            // Inside a quoted CSV field a quote is written twice: the name Card "A" becomes "Card
            // ""A""" in the table.
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            // The name and the two lists go in with one arg call, which replaces its places in a
            // single pass, so a "%4" inside a device name stays as it is.
            out.csv << QStringLiteral("%1,%2,\"%3\",%4,%5")
                           .arg(input ? QStringLiteral("input") : QStringLiteral("output"))
                           .arg(number)
                           .arg(quoted, rateTexts.join(QLatin1Char(' ')), bitTexts.join(QLatin1Char(' ')));
        }
        out.results[input ? QStringLiteral("inputs") : QStringLiteral("outputs")] = list;
    }
    // Without this the last surveyed device of each direction would stay selected.
    SelectInputDevice(keptIn);
    SelectOutputDevice(keptOut);
    out.results[QStringLiteral("stored")] =
        QJsonObject{{QStringLiteral("input"), keptIn}, {QStringLiteral("output"), keptOut}};
    return out;
}

// Arguments are checked first, then the device is chosen, then the signal starts and the clock
// runs until the duration is over or the stream reports an error. Each failure returns at once,
// with kCliBadArguments for what the user typed and kCliDeviceError for what the device did.
CliOutcome Generate(CliSession& session, const CliRequest& r)
{
    CliOutcome out;
    const char language = session.Language();
    if (r.signal == GenerateSignal::WaveFile && !QFileInfo(r.waveFile).isReadable()) {
        out.failure = {kCliBadArguments, QStringLiteral("zorvatone: --wave %1: ").arg(r.waveFile) +
                                             Pick(language, "die Datei fehlt oder ist nicht lesbar",
                                                  "the file is missing or not readable")};
        return out;
    }
    if (r.signal == GenerateSignal::WaveFile) {
        // A file that is no sound we play is the argument's fault, not the device's.
        const SoundFileCheck check = CheckSoundFile(r.waveFile.toLocal8Bit().constData());
        if (check.fault != SoundFileFault::None) {
            out.failure = {kCliBadArguments, QStringLiteral("zorvatone: --wave %1: ").arg(r.waveFile) +
                                                 SoundFileFaultText(check.fault, check.detail, check.rate, language)};
            return out;
        }
    }
    out.failure = session.Choose(r, false, true);
    if (out.failure.failed())
        return out;
    int32_t inRate = 0, outRate = 0;
    GetRates(inRate, outRate);
    // Can only be checked once the device is chosen and its rate known. At 44100 Hz the bound is
    // 22050 Hz, and 22050 itself is refused. Noise and wave files have no frequency to check.
    if (r.signal == GenerateSignal::Tone && r.frequency >= outRate / 2.0) {
        out.failure = {kCliBadArguments, QStringLiteral("zorvatone: --frequency %1: ").arg(r.frequency) +
                                             Pick(language, "liegt nicht unter der halben Abtastrate (%1 Hz)",
                                                  "does not lie below half the sample rate (%1 Hz)")
                                                 .arg(outRate / 2.0)};
        return out;
    }
    const QString device = QString::fromStdString(DeviceName('O', session.OutputNumber()));
    // Indexed by the value of GenerateSignal, so the order here must follow the enumeration.
    static const char* const kinds[] = {"tone", "white noise", "pink noise", "wave file"};
    out.settings = QJsonObject{{QStringLiteral("signal"), QString::fromLatin1(kinds[static_cast<int>(r.signal)])},
                               {QStringLiteral("duration"), r.durationSeconds}};
    if (r.signal == GenerateSignal::WaveFile) {
        out.settings[QStringLiteral("file")] = r.waveFile;
        // The lambda captures nothing and asks for the output device when it is called, so it
        // gives the device selected at that moment.
        SetSoundPlayerOutput([] {
            SoundPlayerOutput o;
            o.device = static_cast<uint32_t>(OutputDevice());
            o.format = OutputRecord(OutputDevice()).wfx;
            return o;
        });
        // Asynchronous, so the call returns while the sound plays and the wait below measures the
        // time; looped, so a file shorter than the duration is repeated until StopSound.
        if (!PlaySound(r.waveFile.toLocal8Bit().constData(), SND_ASYNC | SND_LOOP | SND_FILENAME)) {
            // The file passed its check above, but playing can still fail on it. Asking again
            // separates a fault of the file from one of the device, which decides the exit code.
            const SoundFileCheck check = SoundPlayerFileCheck();
            if (check.fault != SoundFileFault::None) {
                out.failure = {kCliBadArguments, QStringLiteral("zorvatone: --wave %1: ").arg(r.waveFile) +
                                                     SoundFileFaultText(check.fault, check.detail, check.rate, language)};
                return out;
            }
            out.failure = {kCliDeviceError,
                           session.DeviceFailureText(device, Pick(language, "die Datei ließ sich nicht abspielen",
                                                                  "the file could not be played"))};
            return out;
        }
    } else {
        out.settings[QStringLiteral("level")] = r.levelDb;
        if (r.signal == GenerateSignal::Tone)
            out.settings[QStringLiteral("frequency")] = r.frequency;
        // A reference, not a copy: the values set here stay in the generator's parameters after
        // the run.
        TGeneratorParams& p = GeneratorParams();
        p.Frequency = static_cast<float>(r.frequency);
        SetToneLevel(p, r.levelDb);
        p.PhaseL = p.PhaseR = 0;
        // A wave file never reaches this branch, so what is neither tone nor white noise is pink
        // noise.
        p.Waveform = r.signal == GenerateSignal::Tone ? 0 : r.signal == GenerateSignal::WhiteNoise ? 2 : 3;
        p.LoopMode = true;
        const int e = StartOutput(p, p.Frequency);
        if (e != 0) {
            out.failure = {kCliDeviceError, session.DeviceFailureText(device, QString::fromStdString(SoundErrorText(e)))};
            return out;
        }
    }
    QElapsedTimer t;
    t.start();
    // In whole milliseconds: 2.5 s gives 2500. A duration of 0 skips the wait loop, and the output
    // is stopped right after it was started.
    const auto totalMs = static_cast<qint64>(std::llround(r.durationSeconds * 1000.0));
    const bool wave = r.signal == GenerateSignal::WaveFile;
    const uint32_t toneRate = OutputRecord(OutputDevice()).wfx.nSamplesPerSec;
    // What the device took: a server that died or froze takes nothing more, while the clock
    // runs on. Devices that do not count (the virtual card) played for the time that passed.
    auto played = [&] {
        uint64_t frames = 0;
        uint32_t rate = toneRate;
        const bool counted = wave ? SoundFramesTaken(frames, rate) : OutputFramesTaken(frames);
        // Frames can be taken ahead of the time they sound, so the clock is the upper bound: 48000
        // frames at 48 kHz after 0.4 s count as 0.4 s, while 24000 frames after 3 s count as 0.5
        // s.
        if (counted && rate > 0)
            return std::min(static_cast<double>(frames) / rate, t.elapsed() / 1000.0);
        return t.elapsed() / 1000.0;
    };
    int lost = 0;
    while (t.elapsed() < totalMs) {
        ShowProgress(QStringLiteral("%1 / %2 s").arg(t.elapsed() / 1000.0, 0, 'f', 1).arg(r.durationSeconds, 0, 'f', 1));
        DelayMs(static_cast<uint32_t>(std::min<qint64>(200, totalMs - t.elapsed())));
        lost = wave ? static_cast<int>(SoundStreamError()) : OutputStreamError();
        if (lost != 0)
            break;
    }
    // Taken before the stop calls, so the time they need does not count as played; rounded to
    // milliseconds.
    const double playedSeconds = std::nearbyint(played() * 1000.0) / 1000.0;
    if (wave)
        StopSound();
    StopOutput();
    // Checked after the output is stopped, so a lost device leaves nothing running. The result
    // then has the settings but no "played".
    if (lost != 0) {
        out.failure = {kCliDeviceError, session.DeviceFailureText(device, QString::fromStdString(SoundErrorText(lost)))};
        return out;
    }
    out.results[QStringLiteral("played")] = playedSeconds;
    // The table carries the duration asked for; the time really played is in the JSON results
    // alone.
    out.csv << QStringLiteral("signal,duration") << QStringLiteral("%1,%2").arg(QString::fromLatin1(kinds[static_cast<int>(r.signal)])).arg(r.durationSeconds);
    return out;
}
