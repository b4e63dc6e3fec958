/*
 * Turns a sound file's fault into a German or English phrase that follows the file's name, with
 * the detail text or the sample rates put in where the phrase has markers.
 */
#include "generator/sound_file_text.h"

QString SoundFileFaultText(SoundFileFault fault, const std::string& detail, int rate, char language)
{
    // Every letter but 'D' gives English.
    const bool german = language == 'D';
    const QString why = QString::fromStdString(detail);
    switch (fault) {
    case SoundFileFault::None: return {};
    case SoundFileFault::NotRegularFile:
        return german ? QStringLiteral("ist keine gewöhnliche Datei (sondern eine FIFO, ein Gerät oder ein Ordner)")
                      : QStringLiteral("is not a regular file (but a FIFO, a device or a folder)");
    case SoundFileFault::Unreadable:
        return (german ? QStringLiteral("lässt sich nicht als Klangdatei lesen (%1)")
                       : QStringLiteral("cannot be read as a sound file (%1)"))
            .arg(why);
    case SoundFileFault::NoSound:
        return german ? QStringLiteral("enthält keinen Abtastwert") : QStringLiteral("holds no sample");
    case SoundFileFault::RateOutOfRange:
        // Each arg call fills the lowest-numbered marker left, so the file's rate must come first,
        // then the minimum, then the maximum.
        return (german ? QStringLiteral("hat eine Abtastrate von %1 Hz; abspielbar sind %2 bis %3 Hz")
                       : QStringLiteral("has a sample rate of %1 Hz; %2 to %3 Hz can be played"))
            .arg(rate)
            .arg(MinSoundFileRate)
            .arg(MaxSoundFileRate);
    case SoundFileFault::TooLong:
        return german ? QStringLiteral("ist zu lang, um in einer Schleife abgespielt zu werden")
                      : QStringLiteral("is too long to be played in a loop");
    }
    // Reached only with a value outside the cases above; the detail is then returned untranslated.
    return why;
}
