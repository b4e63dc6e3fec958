// The command line's sound-system set-up: the stored device choice and formats, devices by
// number or name, formats checked with the driver's query before anything is opened.
#include "cli/cli_session.h"

#include "app/main_settings.h"
#include "audio/sound_system.h"
#include "cli/cli_text.h"
#include "generator/output.h"
#include "platform/alsa_names.h"

#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

namespace {

QString Name(char kind, int number)
{
    return QString::fromStdString(DeviceName(kind, number));
}

}  // namespace

bool ProgressWanted()
{
    // Standard error sent to a file or pipe thus gets neither progress nor the escape sequences
    // that go with it.
    return isatty(STDERR_FILENO) != 0;
}

void ShowProgress(const QString& text)
{
    // No newline is ever written, so the line stays open until the session's destructor erases it.
    // The escape after the text clears what a longer earlier text left behind.
    if (!ProgressWanted())
        return;
    // One line rewritten in place.
    std::fprintf(stderr, "\r%s\033[K", qPrintable(text));
    std::fflush(stderr);
}

CliSession::CliSession(std::string configFile, char language)
    : configFile_(std::move(configFile)), language_(language)
{
}

CliSession::~CliSession()
{
    // False when Start() was never called or the sound system refused to start; then there is
    // nothing to stop and no progress line to erase.
    if (!started_)
        return;
    // The output goes first because it plays through the sound system stopped next.
    StopOutput();
    StopSoundSystem();
    if (ProgressWanted())
        std::fputs("\r\033[K", stderr);
}

QString CliSession::DeviceFailureText(const QString& device, const QString& text) const
{
    return QStringLiteral("zorvatone: %1: %2").arg(device, text);
}

CliFailure CliSession::Start()
{
    // The main window's settings give the stored devices, the level scaling and calibration;
    // the audio layer reads the formats and the virtual card its section. Nothing is written.
    TMainSettings main;
    LoadMainSettings(configFile_, main);
    spectrum_ = main.spectrum;
    calibration_ = main.calibration;
    sweep_ = main.sweep;
    diagram_ = main.diagram;
    SetSoundSettingsReadOnly(true);
    SetSoundConfigFile(configFile_);
    // The survey without the feature log's per-device lines (no device asked for every format).
    SurveyDeviceCounts();
    // A stored ALSA name is listed again when it opens.
    std::string unused;
    ReachDevice('I', main.main.INDEVNAME, unused);
    ReachDevice('O', main.main.OUTDEVNAME, unused);
    CountDevices();
    const int e = StartSoundSystem();
    if (e != 0)
        return {kCliDeviceError, DeviceFailureText(Pick(language_, "Soundsystem", "sound system"),
                                                   QString::fromStdString(SoundErrorText(e)))};
    started_ = true;
    JoinOutputToAudioLayer();
    const auto nameOf = [](char kind) { return [kind](int number) { return DeviceName(kind, number); }; };
    DeviceChoice in, out;
    input_ = in.AtStart(main.main.INDEVNAME, main.main.INDEV, nameOf('I'));
    output_ = out.AtStart(main.main.OUTDEVNAME, main.main.OUTDEV, nameOf('O'));
    SelectInputDevice(input_);
    SelectOutputDevice(output_);
    input_ = InputDevice();
    output_ = OutputDevice();
    return {};
}

void CliSession::CountDevices()
{
    inputs_ = 0;
    outputs_ = 0;
    while (inputs_ < DeviceRecordCount && !DeviceName('I', inputs_).empty())
        ++inputs_;
    while (outputs_ < DeviceRecordCount && !DeviceName('O', outputs_).empty())
        ++outputs_;
}

int CliSession::FindDevice(char kind, const QString& given, int count) const
{
    bool isNumber = false;
    const int number = given.trimmed().toInt(&isNumber);
    if (isNumber)
        return number >= 0 && number < count ? number : -1;
    for (int i = 0; i < count; ++i)
        if (Name(kind, i).compare(given.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    // The sound server's own name of a sink or source, as pulse:NAME or alone ("rig_lp",
    // "pulse:alsa_output.usb-...", "zvnull.monitor"): exact, as the server's names are.
    QString server = given.trimmed();
    const bool typedPulse = server.startsWith(QLatin1String("pulse:"));
    if (typedPulse)
        server = server.mid(6);
    for (int i = 0; i < count; ++i)
        if (!server.isEmpty() && QString::fromStdString(DeviceServerName(kind, i)) == server)
            return i;
    if (typedPulse)
        return -1;
    // A part of a name that only one device has is enough ("virtual", "hw:1").
    int found = -1;
    for (int i = 0; i < count; ++i)
        if (Name(kind, i).contains(given.trimmed(), Qt::CaseInsensitive)) {
            if (found >= 0)
                return -1;
            found = i;
        }
    return found;
}

CliFailure CliSession::Choose(const CliRequest& r, bool useInput, bool useOutput)
{
    struct Direction {
        bool used;
        char kind;
        const QString& given;
        const char* option;
        int count;
        int& number;
    } directions[] = {
        {useInput, 'I', r.inputDevice, "device", inputs_, input_},
        {useOutput, 'O', r.outputDevice, r.command == CliCommand::Generate ? "device" : "output", outputs_, output_},
    };
    for (Direction& d : directions) {
        if (!d.used || d.given.isEmpty())
            continue;
        int number = FindDevice(d.kind, d.given, d.count);
        if (number < 0 && d.given.trimmed().startsWith(QLatin1String(kAlsaNamePrefix))) {
            // A typed ALSA name: the PCM itself, refused with ALSA's own words when it does not open.
            std::string error;
            number = ReachDevice(d.kind, d.given.trimmed().toStdString(), error);
            if (number < 0)
                return {kCliBadArguments,
                        QStringLiteral("zorvatone: --%1 %2: ").arg(QString::fromLatin1(d.option), d.given) +
                            QString::fromStdString(error)};
            CountDevices();
        }
        if (number < 0)
            return {kCliBadArguments,
                    QStringLiteral("zorvatone: --%1 %2: ").arg(QString::fromLatin1(d.option), d.given) +
                        Pick(language_, "kein solches Gerät (zorvatone devices nennt sie)",
                             "no such device (zorvatone devices lists them)")};
        d.number = number;
        if (d.kind == 'I')
            SelectInputDevice(number);
        else
            SelectOutputDevice(number);
    }
    int32_t inRate = 0, outRate = 0, inBits = 0, outBits = 0;
    GetRates(inRate, outRate);
    GetBits(inBits, outBits);
    const int32_t rate = r.rate.value_or(0), bits = r.bits.value_or(0);
    // A stored format the device no longer takes (another card under the stored name, a server
    // restarted with other rates) is replaced by the first one it takes, nearest to the stored
    // one first: the stored depth at the common rates, then the other depths. What was chosen
    // is told on standard error and in the result's format.
    for (const Direction& d : directions) {
        if (!d.used || rate || bits)
            continue;
        const bool input = d.kind == 'I';
        const int32_t storedRate = input ? inRate : outRate, storedBits = input ? inBits : outBits;
        if (FormatSupported(storedRate, storedBits, input))
            continue;
        static constexpr int32_t kRates[] = {44100, 48000, 96000, 88200, 192000, 32000, 22050, 11025};
        static constexpr int32_t kDepths[] = {16, 24, 8};
        bool found = false;
        for (int pass = 0; pass < 2 && !found; ++pass)
            for (int32_t b : kDepths) {
                if ((pass == 0) != (b == storedBits))
                    continue;
                for (int32_t candidate : kRates)
                    if (FormatSupported(candidate, b, input)) {
                        SetRates(input ? candidate : 0, input ? 0 : candidate);
                        SetBits(input ? b : 0, input ? 0 : b);
                        std::fprintf(stderr, "%s\n",
                                     qPrintable(QStringLiteral("zorvatone: %1: ").arg(Name(d.kind, d.number)) +
                                                Pick(language_, "nimmt das gespeicherte Format (%1 Hz, %2 Bits) nicht an, "
                                                                "genommen wird %3 Hz, %4 Bits",
                                                     "does not take the stored format (%1 Hz, %2 bits), "
                                                     "%3 Hz, %4 bits is used")
                                                    .arg(storedRate)
                                                    .arg(storedBits)
                                                    .arg(candidate)
                                                    .arg(b)));
                        found = true;
                        break;
                    }
                if (found)
                    break;
            }
    }
    for (const Direction& d : directions) {
        if (!d.used)
            continue;
        const bool input = d.kind == 'I';
        const int32_t wantRate = rate ? rate : (input ? inRate : outRate);
        const int32_t wantBits = bits ? bits : (input ? inBits : outBits);
        if ((rate || bits) && !FormatSupported(wantRate, wantBits, input))
            return {kCliBadArguments,
                    QStringLiteral("zorvatone: --%1 %2: ")
                            .arg(QString::fromLatin1(rate ? "rate" : "bits"), QString::number(rate ? rate : bits)) +
                        Pick(language_, "%1 nimmt %2 Hz mit %3 Bits nicht an", "%1 does not accept %2 Hz with %3 bits")
                            .arg(Name(d.kind, d.number))
                            .arg(wantRate)
                            .arg(wantBits)};
    }
    SetRates(useInput ? rate : 0, useOutput ? rate : 0);
    SetBits(useInput ? bits : 0, useOutput ? bits : 0);
    return {};
}

QJsonObject DeviceJson(char kind, int number)
{
    QJsonObject o{{QStringLiteral("number"), number},
                  {QStringLiteral("name"), Name(kind, number)},
                  {QStringLiteral("kind"), QString::fromStdString(DeviceKind(kind, number))}};
    // What --device pulse:NAME / --output pulse:NAME take.
    if (const std::string server = DeviceServerName(kind, number); !server.empty())
        o[QStringLiteral("server")] = QString::fromStdString(server);
    return o;
}

QJsonObject CliSession::DevicesJson(bool useInput, bool useOutput) const
{
    QJsonObject o;
    if (useInput)
        o[QStringLiteral("input")] = DeviceJson('I', input_);
    if (useOutput)
        o[QStringLiteral("output")] = DeviceJson('O', output_);
    return o;
}

QJsonObject CliSession::FormatJson(bool input) const
{
    // Asks the audio layer instead of the request, so the values are those in effect after
    // Choose(), including stored ones the request did not mention.
    int32_t inRate = 0, outRate = 0, inBits = 0, outBits = 0;
    GetRates(inRate, outRate);
    GetBits(inBits, outBits);
    return QJsonObject{{QStringLiteral("rate"), input ? inRate : outRate},
                       {QStringLiteral("bits"), input ? inBits : outBits},
                       {QStringLiteral("channels"), 2}};
}
