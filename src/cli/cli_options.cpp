// The subcommands' options: QCommandLineParser reads them, each value is checked here and a bad
// one gives one line that names the argument.
#include "cli/cli_options.h"

#include "cli/cli_text.h"
#include "dsp/fft.h"
#include "dsp/response_curve.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cmath>

namespace {

// Thrown by the helpers below and caught in ParseCliArguments alone. It carries the finished line
// for the user, so whatever may throw it has to be called inside that try block.
struct Fail {
    QString text;
};

// Typed access to the parsed options. An absent option gives the caller's fallback, which is not
// checked against the range; a bad value leaves through Bad, so callers can use what they get
// without testing it. The parser is held by reference and must outlive the reader.
class Reader {
public:
    Reader(QCommandLineParser& p, char language) : p_(p), language_(language) {}

    bool Has(const char* name) const { return p_.isSet(QString::fromLatin1(name)); }
    // Empty when the option is absent, as no option is declared with a default. Of an option given
    // several times this is the last value; --limit therefore reads the whole list instead.
    QString Text(const char* name) const { return p_.value(QString::fromLatin1(name)); }

    // Never returns, so the callers need no return or else after it.
    [[noreturn]] void Bad(const char* name, const QString& why) const
    {
        // One arg call with all three texts: a "%3" typed by the user is shown as typed and not
        // replaced by the reason. For --fft 1000 the line reads "zorvatone: --fft 1000: expects
        // ...".
        throw Fail{QStringLiteral("zorvatone: --%1 %2: %3")
                       .arg(QString::fromLatin1(name), Text(name), why)};
    }

    // A whole number within lo .. hi, or the default when the option is absent.
    int Integer(const char* name, int fallback, int lo, int hi) const
    {
        if (!Has(name))
            return fallback;
        bool ok = false;
        // Decimal digits only: "12.5", "0x10", an empty text or a number too large for an int
        // leave ok false and end in Bad like a value out of range.
        const int v = Text(name).trimmed().toInt(&ok);
        if (!ok || v < lo || v > hi)
            Bad(name, Pick(language_, "erwartet eine ganze Zahl von %1 bis %2",
                           "expects a whole number from %1 to %2")
                          .arg(lo)
                          .arg(hi));
        return v;
    }
    double Number(const char* name, double fallback, double lo, double hi) const
    {
        if (!Has(name))
            return fallback;
        bool ok = false;
        const double v = Text(name).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < lo || v > hi)
            Bad(name, Pick(language_, "erwartet eine Zahl von %1 bis %2", "expects a number from %1 to %2")
                          .arg(lo)
                          .arg(hi));
        return v;
    }
    char Language() const { return language_; }

private:
    QCommandLineParser& p_;
    char language_;
};

// One row of the option table. The row feeds both the parser and the help; the texts are UTF-8 and
// are converted when the option is added.
struct OptionText {
    const char* name;
    const char* valueName;  // nullptr: a switch
    const char* german;
    const char* english;
};

// Every option of every subcommand; a subcommand refuses those that are not its own.
const OptionText kOptions[] = {
    {"device", "DEVICE",
     "Gerät nach Nummer oder Name, pulse:NAME des Soundservers oder alsa:NAME (measure: Eingang, generate: Ausgang)",
     "device by number or name, the sound server's pulse:NAME or alsa:NAME (measure: input, generate: output)"},
    {"output", "DEVICE", "Ausgabegerät des Tons nach Nummer oder Name, pulse:NAME oder alsa:NAME",
     "output device of the tone by number or name, pulse:NAME or alsa:NAME"},
    {"rate", "HZ", "Abtastrate", "sample rate"},
    {"bits", "BITS", "Bits je Abtastwert (8, 16, 24)", "bits per sample (8, 16, 24)"},
    {"fft", "N", "FFT-Punkte: 2048, 4096, 8192 oder 16384", "FFT size: 2048, 4096, 8192 or 16384"},
    {"window", "WINDOW", "FFT-Fenster nach Name oder Nummer 0..8", "FFT window by name or number 0..8"},
    {"averages", "N", "Mittelwerte (1..9999)", "averages (1..9999)"},
    {"weighting", "NAME", "Bewertungsfilter (\"none\", \"A Weighting\", ...)", "weighting filter (\"none\", \"A Weighting\", ...)"},
    {"band", "LOW:HIGH", "Frequenzband in Hz", "frequency band in Hz"},
    {"unit", "UNIT", "Pegeleinheit: dBFS, dBV, dBu, dBm", "level unit: dBFS, dBV, dBu, dBm"},
    {"channel", "CHANNEL", "gemessene Kanäle: left, right, both", "channels measured: left, right, both"},
    {"tone", "HZ", "vorher einen Sinus dieser Frequenz ausgeben (er ist dann die Grundwelle)",
     "play a sine of this frequency first (it is then the fundamental)"},
    {"fundamental", "HZ|auto", "Grundwelle des THD+N: eine Frequenz oder auto (in jedem Spektrum gesucht)",
     "THD+N's fundamental: a frequency, or auto (searched in each spectrum)"},
    {"threshold", "DB", "Schwelle der Grundwellensuche in dB (0 .. -200)",
     "threshold of the fundamental search in dB (0 .. -200)"},
    {"level", "DB", "Ausgangspegel in dB (0 .. -100, in Zehnteln)", "output level in dB (0 .. -100, in tenths)"},
    {"from", "HZ", "Startfrequenz des Wobbelns", "sweep start frequency"},
    {"to", "HZ", "Endfrequenz des Wobbelns", "sweep end frequency"},
    {"steps", "N", "Schritte des Wobbelns", "sweep steps"},
    {"log", nullptr, "logarithmische Schritte", "logarithmic steps"},
    {"lin", nullptr, "lineare Schritte", "linear steps"},
    {"reference", nullptr, "rechter Kanal gegen den linken als Referenz (Pegel und Phase)",
     "right channel against the left as reference (level and phase)"},
    {"stereo", nullptr, "beide Kanäle einzeln", "both channels on their own"},
    {"settle", "MS", "Wartezeit nach dem Start des Tons (je Schritt des Wobbelns) in ms",
     "settle delay after the tone starts (per sweep step) in ms"},
    {"noise", nullptr, "weißes Rauschen ausgeben", "play white noise"},
    {"pink", nullptr, "rosa Rauschen ausgeben", "play pink noise"},
    {"wave", "FILE", "eine Wave-Datei ausgeben", "play a wave file"},
    {"frequency", "HZ", "Frequenz des Tons", "frequency of the tone"},
    {"duration", "S", "Dauer in Sekunden", "duration in seconds"},
    {"csv", nullptr, "CSV statt JSON ausgeben", "print CSV instead of JSON"},
    {"png", "FILE", "das Diagramm auch als PNG schreiben", "also write the diagram as PNG"},
    {"svg", "FILE", "das Diagramm auch als SVG schreiben", "also write the diagram as SVG"},
    {"limit", "EXPR", "Grenze wie 'thdn<-80' (mehrfach)", "limit such as 'thdn<-80' (repeatable)"},
    {"mask", "FILE", "Toleranzmaske des Wobbelns (Frequenz, Minimum, Maximum je Zeile)",
     "sweep tolerance mask (frequency, minimum, maximum per line)"},
    {"length", "S", "Dauer des gleitenden Sweeps in Sekunden (0.5 .. 20)", "length of the log sweep in seconds (0.5 .. 20)"},
    {"smoothing", "1/N", "Glättung: none, 1/48, 1/24, 1/12, 1/6 oder 1/3 Oktave",
     "smoothing: none, 1/48, 1/24, 1/12, 1/6 or 1/3 octave"},
    {"harmonics", nullptr, "auch H2 bis H5 über der Frequenz", "also H2 to H5 over frequency"},
    {"impulse", nullptr, "auch die Impulsantwort", "also the impulse response"},
    {"noise-floor", nullptr, "auch den Rauschteppich aus einem stillen Lauf gleicher Länge",
     "also the noise floor from a silent run of the same length"},
    {"delay", "FRAMES", "diese Verzögerung aus der Phase nehmen (sonst die der Impulsspitze)",
     "take this delay out of the phase (else the impulse peak's)"},
};

// The one list of which options belong where. The help shows it and ParseCliArguments refuses what
// is not in it, so a new option needs a row in kOptions and its name here. k matters for Measure
// alone; the other commands return before it is looked at.
QStringList OwnOptions(CliCommand c, MeasureKind k)
{
    switch (c) {
    case CliCommand::Devices: return {QStringLiteral("csv")};
    case CliCommand::Generate:
        return {"device", "rate", "bits", "frequency", "level", "noise", "pink", "wave", "duration", "csv"};
    case CliCommand::Measure: break;
    }
    // Shared by all five kinds of measurement. The sweep and the log sweep return with their own
    // additions; spectrum, level and THD+N go on to the list below.
    QStringList common{"device", "output", "rate", "bits", "csv", "png", "svg", "limit", "level"};
    if (k == MeasureKind::Sweep)
        return common + QStringList{"from", "to", "steps", "log", "lin", "reference", "stereo", "settle", "mask"};
    if (k == MeasureKind::Response)
        return common + QStringList{"from", "to", "length", "averages", "reference", "stereo", "smoothing",
                                    "harmonics", "impulse", "noise-floor", "delay", "mask"};
    QStringList own = common + QStringList{"fft", "window", "averages", "weighting", "band", "unit", "channel", "tone", "settle"};
    // The fundamental and its search belong to THD+N alone.
    if (k == MeasureKind::Thdn)
        own << QStringLiteral("fundamental") << QStringLiteral("threshold");
    return own;
}

// With only null every option is added, which the real parse needs: an option of another
// subcommand is then recognised and refused as not applying, instead of being reported as unknown.
// CommandHelp passes a list to show one command's options.
void AddOptions(QCommandLineParser& parser, char language, const QStringList* only)
{
    for (const OptionText& o : kOptions) {
        if (only && !only->contains(QLatin1String(o.name)))
            continue;
        const QString text = QString::fromUtf8(language == 'D' ? o.german : o.english);
        // The value name decides whether the parser expects a value: without it the option is a
        // switch.
        parser.addOption(o.valueName ? QCommandLineOption(QString::fromLatin1(o.name), text, QString::fromLatin1(o.valueName))
                                     : QCommandLineOption(QString::fromLatin1(o.name), text));
    }
}

// The help of one subcommand (of one kind of measurement): its own options only, under the
// program's own name. Qt would name the running executable, or "<executable_name>" before an
// application object exists.
QString CommandHelp(const QStringList& words, char language)
{
    // value() gives an empty string where a word is absent, so help without any command is
    // possible. Whatever is neither devices nor generate gets the help of measure.
    const QString command = words.value(0);
    const QString kind = words.value(1);
    QString usage;
    QStringList own;
    QString note;
    if (command == QLatin1String("devices")) {
        usage = QStringLiteral("devices");
        // The kind is a filler: OwnOptions does not look at it for this command.
        own = OwnOptions(CliCommand::Devices, MeasureKind::Level);
    } else if (command == QLatin1String("generate")) {
        usage = QStringLiteral("generate");
        own = OwnOptions(CliCommand::Generate, MeasureKind::Level);
    } else {
        const struct {
            const char* name;
            MeasureKind kind;
        } kinds[] = {{"spectrum", MeasureKind::Spectrum}, {"level", MeasureKind::Level},
                     {"thdn", MeasureKind::Thdn}, {"sweep", MeasureKind::Sweep},
                     {"response", MeasureKind::Response}};
        for (const auto& k : kinds)
            if (kind == QLatin1String(k.name)) {
                usage = QStringLiteral("measure ") + kind;
                own = OwnOptions(CliCommand::Measure, k.kind);
            }
        // Also reached with a kind that does not exist, as the help is answered before the kind is
        // checked.
        if (usage.isEmpty()) {
            // No kind named: every option of a measurement, and how to see one kind's.
            usage = QStringLiteral("measure spectrum|level|thdn|sweep|response");
            // The union of all kinds, each name once. The order collected here does not show:
            // AddOptions goes through kOptions, so the help follows the table.
            for (const auto& k : kinds)
                for (const QString& name : OwnOptions(CliCommand::Measure, k.kind))
                    if (!own.contains(name))
                        own << name;
            note = Pick(language, "zorvatone measure ART --help nennt die Optionen einer Art.\n",
                        "zorvatone measure KIND --help lists the options of one kind.\n");
        }
    }
    // This parser never parses anything; it only lays out the help text.
    QCommandLineParser parser;
    parser.addHelpOption();
    AddOptions(parser, language, &own);
    QString text = parser.helpText();
    // Qt's own options are no options of this program.
    static const QRegularExpression qtOwn(QStringLiteral("\n  --help-all[^\n]*"));
    // The pattern starts with the line break before the option, so no blank line is left in its
    // place.
    text.remove(qtOwn);
    // Only the first line, Qt's usage line, is exchanged and the list of options stays. Should
    // there be no line break, the whole text is replaced.
    const int firstLineEnd = static_cast<int>(text.indexOf(QLatin1Char('\n')));
    text.replace(0, firstLineEnd < 0 ? text.size() : firstLineEnd,
                 Pick(language, "Aufruf: zorvatone ", "Usage: zorvatone ") + usage + Pick(language, " [Optionen]", " [options]"));
    return text + (note.isEmpty() ? QString() : QStringLiteral("\n") + note);
}

// The log sweep's own options.
void ReadResponseOptions(const Reader& in, CliRequest& r)
{
    const char language = in.Language();
    // The value already in the request serves as the default, so the defaults live in CliRequest
    // and not here.
    r.lengthSeconds = in.Number("length", r.lengthSeconds, 0.5, 20.0);
    // The general check allows up to 9999 averages, the log sweep only 64 runs. It needs
    // r.averages already read, so this function has to run after the shared options; a default is
    // not complained about.
    if (in.Has("averages") && r.averages > 64)
        in.Bad("averages", Pick(language, "erwartet 1 bis 64 Durchläufe", "expects 1 to 64 runs"));
    if (in.Has("smoothing")) {
        const QString s = in.Text("smoothing").trimmed().toLower();
        // Marks "nothing matched yet". The field holds the N of 1/N octave: "1/6" and "6" both
        // give 6, "none" and "0" give 0, and "1/5" leaves -1 and is refused.
        r.smoothing = -1;
        if (s == QLatin1String("none") || s == QLatin1String("0"))
            r.smoothing = 0;
        for (int n : {48, 24, 12, 6, 3})
            if (s == QStringLiteral("1/%1").arg(n) || s == QString::number(n))
                r.smoothing = n;
        if (r.smoothing < 0)
            in.Bad("smoothing", Pick(language, "erwartet none, 1/48, 1/24, 1/12, 1/6 oder 1/3",
                                     "expects none, 1/48, 1/24, 1/12, 1/6 or 1/3"));
    }
    // Set only when given, so --delay 0 takes out a delay of zero frames and is not the same as
    // leaving the option away.
    if (in.Has("delay"))
        r.delayFrames = in.Integer("delay", 0, 0, 10000000);
    r.harmonics = in.Has("harmonics");
    r.impulse = in.Has("impulse");
    r.noiseFloor = in.Has("noise-floor");
}

// Splits a limit into quantity, comparison and bound: " THDN <= -80.5" gives "thdn", "<=" and
// -80.5. The text is kept as typed in t.text.
LimitTerm ReadLimit(const QString& text, char language)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*([A-Za-z][A-Za-z0-9]*)\\s*(<=|>=|<|>)\\s*([-+0-9.eE]+)\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    static const QStringList known{"level", "thdn", "thd", "frequency", "noise", "h2", "h3", "h4",
                                   "h5", "h6", "h7", "h8", "h9"};
    bool ok = false;
    LimitTerm t;
    t.text = text;
    if (m.hasMatch()) {
        t.quantity = m.captured(1).toLower();
        t.op = m.captured(2);
        t.bound = m.captured(3).toDouble(&ok);
    }
    // ok is still false when the pattern did not match, so this one test covers a wrong form, a
    // wrong number and an unknown quantity.
    if (!ok || !known.contains(t.quantity))
        throw Fail{QStringLiteral("zorvatone: --limit %1: ").arg(text) +
                   Pick(language, "erwartet GRÖSSE<ZAHL oder GRÖSSE>ZAHL mit einer Größe aus ",
                        "expects QUANTITY<NUMBER or QUANTITY>NUMBER with a quantity of ") +
                   known.join(QStringLiteral(", "))};
    return t;
}

}  // namespace

// Compares exactly, without tolerance: -80 fails "<-80" but holds "<=-80". A NaN fails every
// comparison, so a limit on it does not hold.
bool LimitHolds(const LimitTerm& limit, double value)
{
    if (limit.op == QLatin1String("<"))
        return value < limit.bound;
    if (limit.op == QLatin1String("<="))
        return value <= limit.bound;
    if (limit.op == QLatin1String(">"))
        return value > limit.bound;
    // What is left is ">=", as the pattern in ReadLimit lets only four comparisons through.
    return value >= limit.bound;
}

// Exact and case-sensitive. "test" counts as a command here, but ParseCliArguments reads only the
// other three and would refuse it.
bool IsCliCommand(const std::string& firstArgument)
{
    return firstArgument == "devices" || firstArgument == "measure" || firstArgument == "generate" ||
           firstArgument == "test";
}

// Gives the window's number for a number or a caption in any case, and -1 for neither.
int WindowOfName(const QString& name)
{
    bool isNumber = false;
    const int number = name.trimmed().toInt(&isNumber);
    // A text that is a number is never looked up as a caption: one out of range gives -1 at once.
    if (isNumber)
        return number >= 0 && number < kWindowTypeCount ? number : -1;
    for (int i = 0; i < kWindowTypeCount; ++i)
        if (name.trimmed().compare(QString::fromLatin1(WindowCaption(i)), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The position in the table is the unit's number. --unit is matched against these same names, so a
// change here changes what the command line accepts. A number outside 0..3 gives plain "dB".
QString UnitName(int unit)
{
    static const char* const names[] = {"dBFS", "dBV", "dBu", "dBm"};
    return QString::fromLatin1(unit >= 0 && unit < 4 ? names[unit] : "dB");
}

// Parses with all options known, answers help, settles command and kind, refuses foreign options
// and then reads each value into the request. The first problem throws Fail and becomes
// result.text, so the user sees one complaint at a time. The arguments come without the program's
// name.
CliParse ParseCliArguments(const QStringList& arguments, char language)
{
    CliParse result;
    QCommandLineParser parser;
    // Makes "-level" mean "--level"; by default Qt would read it as a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    AddOptions(parser, language, nullptr);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("devices | measure KIND | generate"));
    try {
        // Qt takes the first entry as the program's name and skips it, hence the one put in front.
        // parse() reports errors by its result, whereas process() would print them and end the
        // program.
        if (!parser.parse(QStringList{QStringLiteral("zorvatone")} + arguments)) {
            const QString seeHelp = Pick(language, " (zorvatone %1 --help nennt die Optionen)",
                                         " (zorvatone %1 --help lists the options)")
                                        .arg(arguments.value(0));
            // Names the first unknown option only, a one-letter name with one dash and a longer
            // one with two.
            if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty())
                throw Fail{Pick(language, "zorvatone: unbekannte Option '", "zorvatone: unknown option '") +
                           (unknown[0].size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown[0] +
                           QLatin1Char('\'') + seeHelp};
            // The one other complaint of the parser: an option without its value.
            for (const OptionText& o : kOptions)
                if (o.valueName && arguments.constLast() == QStringLiteral("--") + QLatin1String(o.name))
                    throw Fail{Pick(language, "zorvatone: die Option '--%1' braucht einen Wert",
                                    "zorvatone: the option '--%1' needs a value")
                                   .arg(QLatin1String(o.name)) +
                               seeHelp};
            // Takes what the loop did not recognise, in Qt's own words: a switch given a value, as
            // in --csv=1, or a last option written with a single dash and no value.
            throw Fail{QStringLiteral("zorvatone: ") + parser.errorText()};
        }
        // Answered before command, kind and values are checked, so "measure level --fft 7 --help"
        // shows the help. Unknown options have been refused by then.
        if (parser.isSet(QStringLiteral("help"))) {
            result.ok = result.help = true;
            result.text = CommandHelp(parser.positionalArguments(), language);
            return result;
        }
        const QStringList words = parser.positionalArguments();
        CliRequest& r = result.request;
        const QString command = words.value(0);
        // Counts the command word itself; measure needs its kind as a second word.
        int expectedWords = 1;
        if (command == QLatin1String("devices")) {
            r.command = CliCommand::Devices;
        } else if (command == QLatin1String("generate")) {
            r.command = CliCommand::Generate;
        } else if (command == QLatin1String("measure")) {
            r.command = CliCommand::Measure;
            expectedWords = 2;
            const QString kind = words.value(1);
            if (kind == QLatin1String("spectrum"))
                r.kind = MeasureKind::Spectrum;
            else if (kind == QLatin1String("level"))
                r.kind = MeasureKind::Level;
            else if (kind == QLatin1String("thdn"))
                r.kind = MeasureKind::Thdn;
            else if (kind == QLatin1String("sweep"))
                r.kind = MeasureKind::Sweep;
            else if (kind == QLatin1String("response"))
                r.kind = MeasureKind::Response;
            else
                throw Fail{QStringLiteral("zorvatone: measure %1: ").arg(kind) +
                           Pick(language, "erwartet spectrum, level, thdn, sweep oder response",
                                "expects spectrum, level, thdn, sweep or response")};
        } else {
            throw Fail{QStringLiteral("zorvatone: %1: ").arg(command) +
                       Pick(language, "erwartet devices, measure oder generate", "expects devices, measure or generate")};
        }
        // Names the first surplus word. "measure level --device USB Audio" without quotes leaves
        // three words, and "Audio" is refused here instead of being dropped. Too few words cannot
        // get this far, since a missing command or kind has already been refused.
        if (words.size() > expectedWords)
            throw Fail{Pick(language, "zorvatone: unerwartetes Argument '", "zorvatone: unexpected argument '") +
                       words.value(expectedWords) + QLatin1Char('\'')};
        // From here on an option that is set also belongs to the command. The code below can
        // therefore read all options in one pass without asking for the command each time: those
        // of other commands are absent and give their defaults.
        const QStringList own = OwnOptions(r.command, r.kind);
        for (const QString& name : parser.optionNames())
            if (name != QLatin1String("help") && !own.contains(name) &&
                !(name.size() == 1 && own.contains(name)))
                throw Fail{QStringLiteral("zorvatone: --%1: ").arg(name) +
                           Pick(language, "gilt nicht für diesen Befehl", "does not apply to this command")};

        // Refers to the parser above and is used only inside this try block, where Bad may throw.
        const Reader in(parser, language);
        for (const char* name : {"device", "output"})
            if (in.Has(name) && in.Text(name).trimmed().isEmpty())
                in.Bad(name, Pick(language, "erwartet eine Gerätenummer oder einen Gerätenamen",
                                  "expects a device number or name"));
        // Empty when the option is absent; an empty value that was typed has just been refused, so
        // empty means "not given".
        r.inputDevice = in.Text("device");
        r.outputDevice = in.Text("output");
        // For generate --device names the output, and --output is not among its options. The swap
        // puts the name where the output is looked for and leaves the input empty.
        if (r.command == CliCommand::Generate)
            std::swap(r.inputDevice, r.outputDevice);
        // The request's rate is touched only when the option is given, so the 44100 here never
        // takes effect.
        if (in.Has("rate"))
            r.rate = in.Integer("rate", 44100, 1000, 768000);
        if (in.Has("bits")) {
            // Two steps: the range refuses what is far off, then the three real depths are tested.
            // 12 passes the first and fails the second.
            r.bits = in.Integer("bits", 16, 8, 32);
            // 24-bit samples travel in 32-bit words: there is no deeper setting, and a run asked
            // for 32 would measure at 24 while it reported success.
            if (*r.bits != 8 && *r.bits != 16 && *r.bits != 24)
                in.Bad("bits", Pick(language, "erwartet 8, 16 oder 24 (24 Bits kommen in 32-Bit-Worten)",
                                    "expects 8, 16 or 24 (24 bits travel in 32-bit words)"));
        }
        // The wide range only makes sure of a positive whole number; the four sizes are tested
        // next. That test also sees the default, so the default in CliRequest has to be one of the
        // four.
        r.fft = in.Integer("fft", r.fft, 1, 1 << 20);
        if (r.fft != 2048 && r.fft != 4096 && r.fft != 8192 && r.fft != 16384)
            in.Bad("fft", Pick(language, "erwartet 2048, 4096, 8192 oder 16384", "expects 2048, 4096, 8192 or 16384"));
        if (in.Has("window")) {
            r.window = WindowOfName(in.Text("window"));
            // The names come from the window table itself, so the message keeps up with the
            // captions that are accepted.
            if (r.window < 0) {
                QStringList names;
                for (int i = 0; i < kWindowTypeCount; ++i)
                    names << QString::fromLatin1(WindowCaption(i));
                in.Bad("window", Pick(language, "erwartet 0..8 oder ", "expects 0..8 or ") + names.join(QStringLiteral(", ")));
            }
        }
        // The upper bound for all kinds; the log sweep narrows it to 64 in ReadResponseOptions.
        r.averages = in.Integer("averages", r.averages, 1, 9999);
        if (in.Has("weighting")) {
            // Emptied so that an empty name afterwards means no match. The name stored is the
            // table's own spelling, not the user's: "a weighting" becomes "A Weighting".
            r.weighting.clear();
            for (const WeightingTable& w : BuiltInWeightings())
                if (in.Text("weighting").compare(QString::fromLatin1(w.name), Qt::CaseInsensitive) == 0)
                    r.weighting = w.name;
            if (r.weighting.empty()) {
                QStringList names;
                for (const WeightingTable& w : BuiltInWeightings())
                    names << QString::fromLatin1(w.name);
                in.Bad("weighting", Pick(language, "erwartet eines von ", "expects one of ") + names.join(QStringLiteral(", ")));
            }
        }
        if (in.Has("band")) {
            // "20:20000" gives 20 and 20000. With "20" value(1) is empty and okHigh stays false;
            // "20:200:2000" fails on the number of parts; "100:100" fails because the band would
            // have no width.
            const QStringList edges = in.Text("band").split(QLatin1Char(':'));
            bool okLow = false, okHigh = false;
            const int low = edges.value(0).trimmed().toInt(&okLow);
            const int high = edges.value(1).trimmed().toInt(&okHigh);
            if (edges.size() != 2 || !okLow || !okHigh || low < 0 || high <= low)
                in.Bad("band", Pick(language, "erwartet UNTEN:OBEN in Hz mit 0 <= UNTEN < OBEN",
                                    "expects LOW:HIGH in Hz with 0 <= LOW < HIGH"));
            r.bandLow = low;
            r.bandHigh = high;
        }
        if (in.Has("unit")) {
            // Out of the range of units, so it still stands after the loop when no name matched.
            r.unit = -1;
            for (int u = 0; u < 4; ++u)
                if (in.Text("unit").compare(UnitName(u), Qt::CaseInsensitive) == 0)
                    r.unit = u;
            if (r.unit < 0)
                in.Bad("unit", Pick(language, "erwartet dBFS, dBV, dBu oder dBm", "expects dBFS, dBV, dBu or dBm"));
        }
        if (in.Has("channel")) {
            const QString c = in.Text("channel").toLower();
            if (c != QLatin1String("left") && c != QLatin1String("right") && c != QLatin1String("both"))
                in.Bad("channel", Pick(language, "erwartet left, right oder both", "expects left, right or both"));
            // Each channel is on unless the other one was asked for alone, so "both" leaves both
            // on.
            r.left = c != QLatin1String("right");
            r.right = c != QLatin1String("left");
        }
        // Without the option the frequency stays unset, which means that no tone is played; the
        // 1000 is never used.
        if (in.Has("tone"))
            r.toneHz = in.Number("tone", 1000.0, 1.0, 384000.0);
        // Only a sweep (stepped or log) or a measurement with its tone plays: an output device
        // given otherwise would be passed over without a word.
        if (r.command == CliCommand::Measure && r.kind != MeasureKind::Sweep && r.kind != MeasureKind::Response &&
            in.Has("output") && !in.Has("tone"))
            in.Bad("output", Pick(language, "gilt nur mit --tone: ohne Ton wird nichts ausgegeben",
                                  "applies only with --tone: without a tone nothing is played"));
        // The tone is the fundamental unless told otherwise: --tone 1000 alone measures against
        // 1000 Hz. With no tone either, the value stays unset.
        r.fundamentalHz = r.toneHz;
        if (in.Has("fundamental")) {
            // Keeps "the user asked" apart from the value, since an unset fundamental can come
            // from auto as well as from a missing tone.
            r.fundamentalAsked = true;
            if (in.Text("fundamental").trimmed().compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
                r.fundamentalHz.reset();
            else
                r.fundamentalHz = in.Number("fundamental", 1000.0, 1.0, 384000.0);
        }
        // Zero or negative only: the search threshold is a level in dB from -200 to 0.
        if (in.Has("threshold"))
            r.thresholdDb = in.Number("threshold", -60.0, -200.0, 0.0);
        // Tenths of a dB, as the sweep settings take them; finer digits are rounded off.
        r.levelDb = std::nearbyint(in.Number("level", r.levelDb, -100.0, 0.0) * 10.0) / 10.0 + 0.0;  // no -0
        r.fromHz = in.Integer("from", r.fromHz, 1, 384000);
        r.toHz = in.Integer("to", r.toHz, 1, 384000);
        // Compares against the default of whichever end was not given, and so stays silent when
        // neither was. The message names --to when it was typed, else --from, so it always points
        // at something the user wrote.
        if (r.toHz <= r.fromHz && (in.Has("from") || in.Has("to")))
            in.Bad(in.Has("to") ? "to" : "from",
                   Pick(language, "die Endfrequenz muss über der Startfrequenz liegen",
                        "the end frequency must lie above the start frequency"));
        r.steps = in.Integer("steps", r.steps, 1, 16383);
        if (in.Has("log") && in.Has("lin"))
            in.Bad("lin", Pick(language, "schließt --log aus", "excludes --log"));
        // Logarithmic steps are the default; --log only states it and matters for the conflict
        // test above.
        r.linear = in.Has("lin");
        if (in.Has("reference") && in.Has("stereo"))
            in.Bad("stereo", Pick(language, "schließt --reference aus", "excludes --reference"));
        // Likewise the reference mode is the default and --reference only spells it out; --stereo
        // is what changes something.
        r.reference = !in.Has("stereo");
        r.settleMs = in.Integer("settle", r.settleMs, 0, 60000);
        // Adding the three answers counts how many were given: 0 is a tone, 1 is that signal, 2 or
        // 3 is refused. The choice below therefore does not depend on its order.
        if (int chosen = in.Has("noise") + in.Has("pink") + in.Has("wave"); chosen > 1)
            throw Fail{Pick(language, "zorvatone: --noise, --pink und --wave schließen einander aus",
                            "zorvatone: --noise, --pink and --wave exclude each other")};
        r.signal = in.Has("noise")  ? GenerateSignal::WhiteNoise
                   : in.Has("pink") ? GenerateSignal::PinkNoise
                   : in.Has("wave") ? GenerateSignal::WaveFile
                                    : GenerateSignal::Tone;
        r.waveFile = in.Text("wave");
        // Checks a general range only. Whether the tone lies below half the sample rate is decided
        // in Generate, when the device's rate is known.
        r.frequency = in.Number("frequency", r.frequency, 1.0, 384000.0);
        // From 0 up to one day in seconds; fractions are allowed.
        r.durationSeconds = in.Number("duration", r.durationSeconds, 0.0, 86400.0);
        r.csv = in.Has("csv");
        r.png = in.Text("png");
        r.svg = in.Text("svg");
        // Asks for the option and not for a non-empty name, so --png with an empty value is
        // refused too and does not silently write nothing. The .svg test below works the same way.
        if (in.Has("png") && !r.png.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            in.Bad("png", Pick(language, "der Dateiname endet nicht auf .png", "the file name does not end in .png"));
        if (in.Has("svg") && !r.svg.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
            in.Bad("svg", Pick(language, "der Dateiname endet nicht auf .svg", "the file name does not end in .svg"));
        // Each --limit adds one term, in the order given. A quantity is checked for being known,
        // not for being one that this kind of measurement gives.
        for (const QString& text : parser.values(QStringLiteral("limit")))
            r.limits.push_back(ReadLimit(text, language));
        // Only the name is stored; the file is not opened while the arguments are read.
        r.maskFile = in.Text("mask");
        // Comes last because it relies on values read above, such as the averages.
        if (r.kind == MeasureKind::Response)
            ReadResponseOptions(in, r);
        // Reached only when nothing threw, so ok means that every value was accepted.
        result.ok = true;
    } catch (const Fail& f) {
        // The request may be half filled at this point; with ok false only the text is of use.
        // Exceptions other than Fail are not caught here.
        result.ok = false;
        result.text = f.text;
    }
    return result;
}
