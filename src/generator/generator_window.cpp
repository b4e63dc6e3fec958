// The generator window: its controls, the handlers that edit GeneratorParams and start or stop
// the output, docking over the main window's generator group, and its section GEN.
#include "generator/generator_window.h"

#include "diagram/spin_button.h"
#include "dsp/corrections.h"
#include "generator/output.h"
#include "generator/sound_file_text.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/profile_values.h"
#include "platform/sound_player.h"
#include "platform/wave_driver.h"
#include "spectrum/radio_group.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMoveEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <cmath>

namespace {

constexpr int ClientWidth = 210;
constexpr int ClientHeight = 177;
// Upper limit shared by the typed field, the spin buttons and the loaded section, for the first
// and the second tone alike.
constexpr float MaxFrequency = 48000.0f;
// The lowest position of a level bar means silence, not 100 dB of attenuation. Gain in
// loop_synthesis.cpp holds the same value as SilentLevel and returns 0 for it, so the two
// constants must change together.
constexpr int LevelOff = -100;
// The amplitude ratio of two tones the window takes (first to second).
constexpr double MinTwoToneRatio = 0.01;
constexpr double MaxTwoToneRatio = 100.0;
// Reading buffer of the window's section (a value is cut to one character less). The user
// file's path is read whole: a path cut short names another file.
constexpr std::size_t ReadBuffer = 200;
constexpr std::size_t PathBuffer = 4096;

// Background of the frequency panel: black while stopped, maroon while playing.
const QString Black = QStringLiteral("#000000");
const QString Maroon = QStringLiteral("#800000");

QString Fixed2(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", v);
    return QString::fromLatin1(text);
}

// A decimal number with "." whatever the locale; nothing else around it.
bool ParseDecimal(const QString& text, double& value)
{
    // The value is written only on success, so a caller that presets it keeps its preset when the
    // text is refused.
    const std::optional<double> v = ParseProfileDecimal(text.trimmed().toStdString());
    if (!v || !std::isfinite(*v))
        return false;
    value = *v;
    return true;
}

// A typed frequency: a decimal number, then optionally "Hz" or "kHz" (any case, a space between
// allowed). A number without a unit is in hertz.
bool ParseTypedFrequency(const QString& typed, double& hertz)
{
    QString text = typed.trimmed();
    double scale = 1.0;
    // "khz" has to be tested before "hz", because it ends in "hz" too: the other order would leave
    // "1.5k" of "1.5kHz", which is no decimal. "1.5 kHz" becomes "1.5 ", is trimmed by
    // ParseDecimal and gives 1.5 * 1000 = 1500.
    if (text.endsWith(QStringLiteral("khz"), Qt::CaseInsensitive)) {
        text.chop(3);
        scale = 1000.0;
    } else if (text.endsWith(QStringLiteral("hz"), Qt::CaseInsensitive)) {
        text.chop(2);
    }
    double value = 0.0;
    if (!ParseDecimal(text, value))
        return false;
    hertz = value * scale;
    // The product can overflow although the typed number was finite, hence a second test.
    return std::isfinite(hertz);
}

}  // namespace

QString TwoToneText(const TGeneratorParams& p)
{
    // Exactly two decimals are printed first, so the pattern can take zeros only from behind the
    // point: 7000.00 gives "7000", 0.50 gives "0.5" and 60.25 stays as it is.
    auto number = [](double v) { return QString::number(v, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$"))); };
    return number(p.Frequency) + QLatin1Char('+') + number(p.Frequency2) + QLatin1Char(' ') + number(p.TwoToneRatio) +
           QStringLiteral(":1");
}

// Matches the whole field, checks all three numbers and only then writes them, so a caller may
// pass the live parameters directly. A "Hz" after the second tone is taken only with a ratio
// behind it: "60+7000 Hz 4:1" matches, "60+7000 Hz" does not.
bool ParseTwoToneText(const QString& text, float& first, float& second, float& ratio)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]*)?)\\s*\\+\\s*([0-9]+(?:\\.[0-9]*)?)(?:\\s*(?:Hz)?\\s+([0-9]+(?:\\.[0-9]*)?)\\s*:\\s*1)?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    // The ratio starts from the caller's value, which is how a text without one, such as
    // "60+7000", keeps the present ratio. The kept ratio goes through the range check below as
    // well.
    double f1 = 0.0, f2 = 0.0, r = ratio;
    if (!ParseDecimal(m.captured(1), f1) || !ParseDecimal(m.captured(2), f2))
        return false;
    if (m.hasCaptured(3) && !ParseDecimal(m.captured(3), r))
        return false;
    if (f1 < 1.0 || f2 < 1.0 || f1 > MaxFrequency || f2 > MaxFrequency || r < MinTwoToneRatio || r > MaxTwoToneRatio)
        return false;
    // Nothing can fail from here on: the three results change together or not at all.
    first = static_cast<float>(f1);
    second = static_cast<float>(f2);
    ratio = static_cast<float>(r);
    return true;
}

// The order matters: FormCreate writes into the controls, so BuildControls must have made them.
// The timer comes last and is only created here; GstartClick starts it.
TWavegen::TWavegen(std::string configFile, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      configFile_(std::move(configFile))
{
    setObjectName(QStringLiteral("Wavegen"));
    setWindowTitle(QStringLiteral("Generator"));
    setFixedSize(ClientWidth, ClientHeight);
    BuildControls();
    FormCreate();
    outputWatch_ = new QTimer(this);
    outputWatch_->setObjectName(QStringLiteral("OutputWatch"));
    outputWatch_->setInterval(250);
    connect(outputWatch_, &QTimer::timeout, this, &TWavegen::WatchOutput);
}

// UserPlaying decides which of the two sources is asked for its error. For a tone, an output that
// has ended without an error just lets the timer stop itself; a file is watched until UserPlaying
// is cleared.
void TWavegen::WatchOutput()
{
    const bool file = GeneratorParams().UserPlaying;
    if (!file && !IsOutputPlaying()) {
        outputWatch_->stop();
        return;
    }
    const int lost = file ? static_cast<int>(SoundStreamError()) : OutputStreamError();
    if (lost == 0)
        return;
    // Stopping comes before the message: it also stops the timer, which could otherwise fire again
    // while the box is open and report the same loss twice.
    GstopClick();
    ShowMessageBox(this, MessageKind::Error, windowTitle(),
                   errorPrefix_ + QString::fromStdString(WaveOutErrorText(static_cast<MMRESULT>(lost)))
                       + QStringLiteral(" )"));
}

TWavegen::~TWavegen()
{
    // FormDestroy: the section is written once more as the window goes.
    SaveGeneratorSettings(configFile_);
}

// Creates the child widgets with this window or Panel1 as parent, so Qt deletes them along with
// it, and connects their signals to the handlers. The parameters are not read here; FormCreate
// brings the stored values in.
void TWavegen::BuildControls()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(2, 2, 122, 24);
    Panel1->setAutoFillBackground(true);
    GfreqText = new QLineEdit(QStringLiteral("24000"), Panel1);
    GfreqText->setObjectName(QStringLiteral("GfreqText"));
    GfreqText->setGeometry(2, 2, 118, 20);
    GfreqText->setFrame(false);
    QFont bold = GfreqText->font();
    bold.setBold(true);
    GfreqText->setFont(bold);
    // Typing only edits the text; the frequency is taken when the user presses Enter or leaves
    // the field, so half-typed numbers never reach the output.
    connect(GfreqText, &QLineEdit::editingFinished, this, [this] { GfreqTextChange(); });

    GrobSpin = new TSpinButton(this);
    GrobSpin->setObjectName(QStringLiteral("GrobSpin"));
    GrobSpin->setGeometry(126, 2, 15, 24);
    connect(GrobSpin, &TSpinButton::UpClick, this, [this] { GrobSpinUpClick(); });
    connect(GrobSpin, &TSpinButton::DownClick, this, [this] { GrobSpinDownClick(); });
    FeinSpin = new TSpinButton(this);
    FeinSpin->setObjectName(QStringLiteral("FeinSpin"));
    FeinSpin->setGeometry(143, 2, 15, 24);
    connect(FeinSpin, &TSpinButton::UpClick, this, [this] { FeinSpinUpClick(); });
    connect(FeinSpin, &TSpinButton::DownClick, this, [this] { FeinSpinDownClick(); });
    PrecOut = new QLabel(QStringLiteral("0"), this);
    PrecOut->setObjectName(QStringLiteral("PrecOut"));
    PrecOut->setGeometry(162, 6, 46, 16);

    auto label = [this](const char* name, const char* text, int x, int y, int w) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, y, w, 14);
        return l;
    };
    Label1 = label("Label1", "L dig. R", 2, 30, 56);
    Label2 = label("Label2", "Ana.", 64, 30, 36);
    Label4 = label("Label4", "0dB", 0, 126, 30);
    Label6 = label("Label6", "0dB", 28, 126, 30);
    Label3 = label("Label3", "100%", 62, 126, 38);
    Label5 = label("Label5", "Phase°", 2, 142, 60);

    // A vertical bar has its 0 at the top, so its value is the attenuation: the top is 0 dB or 100
    // %, the bottom (100) is OFF or 0 %. The handlers turn the sign or subtract from 100.
    auto bar = [this](const char* name, int x) {
        auto* b = new QScrollBar(Qt::Vertical, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setRange(0, 100);
        b->setPageStep(10);
        b->setGeometry(x, 44, 16, 80);
        return b;
    };
    ScrollBar4 = bar("ScrollBar4", 6);
    ScrollBar1 = bar("ScrollBar1", 32);
    ScrollBar2 = bar("ScrollBar2", 70);
    // Set before the signal is connected, so building the window does not send a volume to the
    // mixer.
    ScrollBar2->setValue(100);
    // valueChanged also fires when code moves a bar. FormCreate and ShowOutputVolume therefore
    // block the signals while they set values.
    connect(ScrollBar4, &QScrollBar::valueChanged, this, [this] { ScrollBar4Scroll(); });
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Scroll(); });
    connect(ScrollBar2, &QScrollBar::valueChanged, this, [this] { ScrollBar2Scroll(); });

    auto phase = [this](const char* name, int x) {
        auto* e = new QLineEdit(QStringLiteral("0"), this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, 157, 36, 18);
        return e;
    };
    phL = phase("phL", 2);
    phR = phase("phR", 42);
    // textEdited fires for the user's typing only, so the setText calls in FormCreate do not come
    // back as changes.
    connect(phL, &QLineEdit::textEdited, this, [this] { phLChange(); });
    connect(phR, &QLineEdit::textEdited, this, [this] { phRChange(); });

    RadioGroup1 = new TRadioGroup(QStringLiteral("Form"), 1, this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    // The item's index is stored directly as the Waveform code, which the switches here and in
    // FillLoopBuffer test. Moving or inserting an item changes what a stored MODE means; the last
    // item must stay at index kWaveformTwoTones.
    RadioGroup1->SetItems({QStringLiteral("Sin"), QStringLiteral("Sqr"), QStringLiteral("white"),
                           QStringLiteral("pink"), QStringLiteral("User"), QStringLiteral("2 Töne")});
    RadioGroup1->setGeometry(104, 26, 104, 100);
    connect(RadioGroup1, &TRadioGroup::Click, this, [this](int) { RadioGroup1Click(); });

    auto button = [this](const char* name, const char* text, int x, int y, int w) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, w, 22);
        b->setAutoDefault(false);
        return b;
    };
    Gstart = button("Gstart", "Start", 104, 129, 51);
    Gstart->setStyleSheet(QStringLiteral("color: green; font-weight: bold"));
    Gstop = button("Gstop", "Stop", 157, 129, 51);
    WOoptBut = button("WOoptBut", "Opt.", 104, 154, 40);
    UserBut = button("UserBut", "User", 146, 154, 40);
    wghelp = button("wghelp", " ", 188, 154, 20);
    wghelp->setText(QStringLiteral("?"));
    connect(Gstart, &QPushButton::clicked, this, [this] { GstartClick(); });
    connect(Gstop, &QPushButton::clicked, this, [this] { GstopClick(); });
    connect(WOoptBut, &QPushButton::clicked, this, [this] { WOoptButClick(); });
    connect(UserBut, &QPushButton::clicked, this, [this] { UserButClick(); });
    connect(wghelp, &QPushButton::clicked, this, [this] { wghelpClick(); });

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    SetPlayingLook(false);
}

// Sets defaults in the shared parameters, reads the section over them, then copies the result into
// the controls. The defaults go first because loading can leave a value alone: LoopMode stays true
// when BELOOP cannot be read.
void TWavegen::FormCreate()
{
    TGeneratorParams& p = GeneratorParams();
    p.UserPlaying = false;
    p.Frequency = 1000.0f;
    p.LevelL = p.LevelR = p.PhaseL = p.PhaseR = p.Waveform = 0;
    p.UserFile.clear();
    p.LoopMode = true;
    LoadGeneratorSettings(configFile_);
    // A stored frequency outside what the controls can set is brought into it, loop mode or not:
    // a tone of 0 Hz or below has no period to loop.
    if (!(p.Frequency >= 1.0f))
        p.Frequency = 1.0f;
    // SetFrequency has already drawn the field during loading, but before the waveform, the second
    // tone and the file name were read, and before the lower limit was applied.
    ShowGeneratorFrequency();
    {
        // Without the blockers, moving ScrollBar4 would run ApplyGenerator, which reads both bars:
        // ScrollBar1 would still stand at 0 and a loaded right level of -20 would be overwritten
        // with 0 before it was shown.
        const QSignalBlocker b4(ScrollBar4), b1(ScrollBar1);
        ScrollBar4->setValue(-p.LevelL);
        ScrollBar1->setValue(-p.LevelR);
    }
    // With the signals blocked the bar handlers do not run, so their labels are set by hand.
    Label4->setText(LevelText(p.LevelL));
    Label6->setText(LevelText(p.LevelR));
    phL->setText(QString::number(p.PhaseL));
    phR->setText(QString::number(p.PhaseR));
}

void TWavegen::FormClose()
{
    SaveGeneratorSettings(configFile_);
}

void TWavegen::closeEvent(QCloseEvent* e)
{
    FormClose();
    QWidget::closeEvent(e);
}

void TWavegen::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1) {
        wghelpClick();
        return;
    }
    QWidget::keyPressEvent(e);
}

QString TWavegen::LevelText(int level)
{
    return level == LevelOff ? QStringLiteral("OFF") : QString::number(level) + QStringLiteral("dB");
}

// Fills the shared parameters and selects the waveform's button, but leaves the level bars and
// phase fields alone. ApplyGenerator takes the levels from the bars, so whoever loads must also
// set those, as FormCreate does.
void TWavegen::LoadGeneratorSettings(const std::string& path)
{
    TGeneratorParams& p = GeneratorParams();
    const ProfileReader r(path, "GEN", ReadBuffer);
    const float f = r.SingleOr("FGEN", "1000", 1000.0f);
    // Only the upper limit is applied here; the lower one follows in FormCreate.
    SetFrequency(std::isfinite(f) ? std::min(f, MaxFrequency) : 1000.0f);
    p.PhaseL = r.IntegerOr("PHASEL", "0", 0);
    p.PhaseR = r.IntegerOr("PHASER", "0", 0);
    // Levels beyond 0..-100 dB would overdrive or are no bar position: kept in the range.
    p.LevelL = std::clamp(r.IntegerOr("VOLL", "0", 0), LevelOff, 0);
    p.LevelR = std::clamp(r.IntegerOr("VOLR", "0", 0), LevelOff, 0);
    const int32_t mode = r.IntegerOr("MODE", "0", 0);
    // A code outside the known waveforms falls back to the sine.
    p.Waveform = mode >= 0 && mode <= kWaveformTwoTones ? mode : 0;
    // The two tones: a pair that is no pair (a tone of 0 Hz, a ratio of 0) is the SMPTE pair.
    const float f2 = r.SingleOr("F2GEN", "7000", 7000.0f);
    const float ratio = r.SingleOr("RATIO2", "4", 4.0f);
    // The second tone and the ratio are judged as one: F2GEN 5000 with RATIO2 0 gives 7000 and 4,
    // not 5000 and 4.
    const bool usable = std::isfinite(f2) && f2 >= 1.0f && f2 <= MaxFrequency && std::isfinite(ratio) &&
                        ratio >= MinTwoToneRatio && ratio <= MaxTwoToneRatio;
    p.Frequency2 = usable ? f2 : SmpteTones().second;
    p.TwoToneRatio = usable ? ratio : SmpteTones().ratio;
    p.UserFile = ProfileReader(path, "GEN", PathBuffer).Text("UFNAME", "");
    // Only 1 turns loop mode on, any other number turns it off, and an unreadable entry keeps the
    // present mode.
    if (const std::optional<int32_t> loop = r.Integer("BELOOP", "1"))
        p.LoopMode = *loop == 1;
    RadioGroup1->SetItemIndex(p.Waveform);
}

// The keys must match those of LoadGeneratorSettings. Frequencies and ratio are kept to two
// decimals, which is just enough for the smallest ratio the window takes, 0.01.
void TWavegen::SaveGeneratorSettings(const std::string& path)
{
    const TGeneratorParams& p = GeneratorParams();
    const ProfileWriter w(path, "GEN");
    w.Decimal("FGEN", p.Frequency, 2);
    w.Integer("PHASEL", p.PhaseL);
    w.Integer("PHASER", p.PhaseR);
    w.Integer("VOLL", p.LevelL);
    w.Integer("VOLR", p.LevelR);
    w.Integer("MODE", p.Waveform);
    w.Decimal("F2GEN", p.Frequency2, 2);
    w.Decimal("RATIO2", p.TwoToneRatio, 2);
    w.Text("UFNAME", p.UserFile);
    w.Integer("BELOOP", p.LoopMode ? 1 : 0);
}

void TWavegen::EnableLevelControls(bool on)
{
    ScrollBar1->setEnabled(on);
    ScrollBar4->setEnabled(on);
    phL->setEnabled(on);
    phR->setEnabled(on);
}

// The one way from a changed setting to the sound. Without force, and with nothing playing, it
// only updates parameters and display, so handlers may call it after every edit. It returns 0 when
// the tone or file was started; otherwise the error from StartOutput, or 1 when a file was refused
// or nothing was to be started.
int TWavegen::ApplyGenerator(bool force)
{
    TGeneratorParams& p = GeneratorParams();
    // The levels are read from the bars anew each time, because the sine's correction below
    // overwrites them in the parameters. Without this the correction would add up from call to
    // call.
    p.LevelL = -ScrollBar4->value();
    p.LevelR = -ScrollBar1->value();
    EnableLevelControls(true);
    int result = 1;
    if (IsOutputPlaying() || force || p.UserPlaying) {
        // A file takes the device for itself: the tone goes also when a change would not
        // restart it.
        if (LoopMode() || p.Waveform == 4)
            StopOutput();
        // Ends a file that may be playing, whatever comes next, so that file and tone do not sound
        // together.
        PlaySound(nullptr, 0);
        p.UserPlaying = false;
        if (p.Waveform == 4) {
            EnableLevelControls(false);
            // SND_ASYNC returns at once and SND_LOOP repeats the file until PlaySound is called
            // again, so UserPlaying has to remember that one is running.
            const bool accepted = PlaySound(p.UserFile.c_str(), SND_FILENAME | SND_LOOP | SND_ASYNC);
            p.UserPlaying = accepted;
            result = accepted ? 0 : 1;
        } else {
            // Only the sine is corrected: it has a single frequency at which the response curve
            // can be read. The result is rounded to whole decibels, as the levels are integers.
            if (p.Waveform == 0) {
                p.LevelL = static_cast<int32_t>(
                    std::nearbyint(ApplyResponseCurve(outputCorrection, 1, p.Frequency, p.LevelL)));
                p.LevelR = static_cast<int32_t>(
                    std::nearbyint(ApplyResponseCurve(outputCorrection, 1, p.Frequency, p.LevelR)));
            }
            result = StartOutput(p, p.Frequency);
        }
    }
    ShowGeneratorFrequency();
    // The seam error of the last loop length search, in thousandths of a frame. For 1000 Hz at
    // 44100 Hz ten periods take exactly 441 frames, so it shows 0.
    PrecOut->setText(QString::number(LoopPrecision()));
    return result;
}

// Chooses the field's text and colour by waveform. It changes no parameter, so the handlers also
// use it to put the field back after a refused entry.
void TWavegen::ShowGeneratorFrequency()
{
    const TGeneratorParams& p = GeneratorParams();
    QString colour = QStringLiteral("white");
    QString text;
    switch (p.Waveform) {
    case 0:
    case 1: text = Fixed2(p.Frequency) + QStringLiteral("Hz"); break;
    case 2: text = QStringLiteral("Noise"); break;
    case kWaveformTwoTones: text = TwoToneText(p); break;
    case 3:
        text = QStringLiteral("Noise");
        colour = QStringLiteral("fuchsia");
        break;
    default: text = QFileInfo(QString::fromStdString(p.UserFile)).fileName(); break;
    }
    // The colour is left as a property for SetPlayingLook, which builds the style sheet; passing
    // the panel's own "playing" state back in keeps the background as it was.
    GfreqText->setProperty("textColour", colour);
    SetPlayingLook(Panel1->property("playing").toBool());
    // Setting the same text again would still move the cursor and drop the selection, and this
    // runs after every applied change.
    if (GfreqText->text() != text)
        GfreqText->setText(text);
}

// Keeps the playing state as a property of the panel, so that ShowGeneratorFrequency can restyle
// the field without knowing whether anything plays.
void TWavegen::SetPlayingLook(bool playing)
{
    Panel1->setProperty("playing", playing);
    const QString back = playing ? Maroon : Black;
    QString colour = GfreqText->property("textColour").toString();
    // The property is still missing at the first call, from BuildControls.
    if (colour.isEmpty())
        colour = QStringLiteral("white");
    Panel1->setStyleSheet(QStringLiteral("QFrame#Panel1 { background: %1 }").arg(back));
    GfreqText->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2 }").arg(back, colour));
}

// Stores and shows the value without a range check and without restarting a playing tone; a caller
// that wants it heard goes on to ApplyGenerator.
void TWavegen::SetFrequency(float value)
{
    GeneratorParams().Frequency = value;
    ShowGeneratorFrequency();
}

float TWavegen::GetFrequency() const
{
    return GeneratorParams().Frequency;
}

// Near means less than one window size away on both axes: with a frame 210 wide, 209 pixels off
// still counts and 210 does not. The outer frame is measured because move() places the frame's
// corner too.
bool TWavegen::NearDockPoint() const
{
    const QRect frame = frameGeometry();
    return std::abs(frame.x() - dockPoint_.x()) < frame.width() && std::abs(frame.y() - dockPoint_.y()) < frame.height();
}

void TWavegen::FollowDockPosition(QPoint screen, bool force)
{
    // The new point is stored first, so nearness is measured from the window's old place to the
    // new point. A main window dragged in small steps is followed; after a jump larger than this
    // window, a visible window stays behind unless forced.
    dockPoint_ = screen;
    dockKnown_ = true;
    // A hidden window cannot have been dragged away since it was hidden: it goes on following
    // the main window as long as it was docked then (also before the second tab is first opened).
    const bool follow = force || NearDockPoint() || (!isVisible() && docked_);
    if (follow) {
        // Tells moveEvent that this move is not the user's.
        docking_ = true;
        move(screen);
        docking_ = false;
    }
    docked_ = follow;
}

// Until FollowDockPosition has run once, dockPoint_ is only (0, 0). dockKnown_ keeps a move before
// that from clearing docked_, which starts as true.
void TWavegen::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // A move the user made: the window stays docked while it is near the dock point.
    if (!docking_ && dockKnown_ && isVisible())
        docked_ = NearDockPoint();
}

void TWavegen::SetStayOnTop(bool on)
{
    // Changing a window flag makes Qt hide the window, so an unchanged setting must not get that
    // far.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // Read before the flag changes, as the window is hidden afterwards; one that was hidden
    // already stays so.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown)
        show();
}

// Letters other than D and E change nothing. The error prefix is empty until the first valid call,
// and it opens a bracket that the messages close with " )".
void TWavegen::SetLanguage(char letter)
{
    if (letter == 'D' || letter == 'E')
        language_ = letter;
    if (letter == 'D')
        errorPrefix_ = QStringLiteral("Fehler bei Frequenzausgabe (");
    else if (letter == 'E')
        errorPrefix_ = QStringLiteral("Error in frequency output (");
    if (letter == 'D' || letter == 'E')
        if (QRadioButton* item = RadioGroup1->Item(kWaveformTwoTones))
            item->setText(letter == 'D' ? QStringLiteral("2 Töne") : QStringLiteral("2 tones"));
}

// Runs when editing ends, by Enter or by leaving the field. Every path either applies a valid
// entry or redraws the field from the parameters, so refused text does not stay visible.
void TWavegen::GfreqTextChange()
{
    QString text = GfreqText->text();
    if (GeneratorParams().Waveform == kWaveformTwoTones) {
        TGeneratorParams& p = GeneratorParams();
        // Parsing straight into the live parameters is possible because a refused text leaves all
        // three untouched.
        if (ParseTwoToneText(text, p.Frequency, p.Frequency2, p.TwoToneRatio))
            ApplyGenerator(false);
        else
            ShowGeneratorFrequency();
        return;
    }
    double value = 0.0;
    const bool valid = ParseTypedFrequency(GfreqText->text(), value) && value >= 1.0 && value <= MaxFrequency;
    // Only a tone has a frequency to type; noise and a file keep their own text.
    if (!valid || GeneratorParams().Waveform > 1) {
        // The last valid frequency stays in force, and the field shows it again.
        ShowGeneratorFrequency();
        return;
    }
    // Leaving the field unchanged does not restart a playing tone.
    if (static_cast<float>(value) == GeneratorParams().Frequency) {
        ShowGeneratorFrequency();
        return;
    }
    GeneratorParams().Frequency = static_cast<float>(value);
    ApplyGenerator(false);
}

// Coarse step of 100 Hz, refused unless the result stays above 1 Hz: 150 goes to 50, while 101
// stays. With two tones selected, the spin buttons move the first tone only, since that is the one
// Frequency holds.
void TWavegen::GrobSpinDownClick()
{
    float& f = GeneratorParams().Frequency;
    if (f - 100.0f > 1.0f)
        f -= 100.0f;
    ApplyGenerator(false);
}

void TWavegen::GrobSpinUpClick()
{
    float& f = GeneratorParams().Frequency;
    // A step that would pass the limit is dropped, not shortened: 47900 goes to 48000, 47950
    // stays.
    if (f + 100.0f <= MaxFrequency)
        f += 100.0f;
    ApplyGenerator(false);
}

void TWavegen::FeinSpinDownClick()
{
    float& f = GeneratorParams().Frequency;
    // The result must stay above 0, which has no period: 2 goes to 1, and 1 stays.
    if (f - 1.0f > 0.0f)
        f -= 1.0f;
    ApplyGenerator(false);
}

void TWavegen::FeinSpinUpClick()
{
    float& f = GeneratorParams().Frequency;
    if (f + 1.0f <= MaxFrequency)
        f += 1.0f;
    ApplyGenerator(false);
}

// The label is set before ApplyGenerator, which may replace the level by a corrected one; so it
// shows the bar's position and not the corrected level.
void TWavegen::ScrollBar4Scroll()
{
    GeneratorParams().LevelL = -ScrollBar4->value();
    Label4->setText(LevelText(GeneratorParams().LevelL));
    ApplyGenerator(false);
}

void TWavegen::ScrollBar1Scroll()
{
    GeneratorParams().LevelR = -ScrollBar1->value();
    Label6->setText(LevelText(GeneratorParams().LevelR));
    ApplyGenerator(false);
}

// The bar counts from the top, so value 30 is 70 %. The callback is tested because calling an
// empty std::function throws.
void TWavegen::ScrollBar2Scroll()
{
    const int v = 100 - ScrollBar2->value();
    Label3->setText(QString::number(v) + QStringLiteral("%"));
    if (OutputVolumeChanged)
        OutputVolumeChanged(v);
}

void TWavegen::ShowOutputVolume(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // Blocked so that a volume coming from the mixer is not sent back to it through
    // ScrollBar2Scroll. The label is then set here, as that handler does not run.
    const QSignalBlocker block(ScrollBar2);
    ScrollBar2->setValue(100 - percent);
    Label3->setText(QString::number(percent) + QStringLiteral("%"));
}

// Runs at every keystroke. Text that is not yet a number is ignored and the old phase stays in
// force: typing "-90" skips "-", then applies -9 and -90.
void TWavegen::phLChange()
{
    bool ok = false;
    const int v = phL->text().trimmed().toInt(&ok);
    if (!ok)
        return;
    GeneratorParams().PhaseL = v;
    ApplyGenerator(false);
}

// As on the left, the number is not reduced to one turn. For the sine 360 sounds like 0, but for
// noise any difference between the two phases inverts the right channel.
void TWavegen::phRChange()
{
    bool ok = false;
    const int v = phR->text().trimmed().toInt(&ok);
    if (!ok)
        return;
    GeneratorParams().PhaseR = v;
    ApplyGenerator(false);
}

void TWavegen::RadioGroup1Click()
{
    GeneratorParams().Waveform = RadioGroup1->ItemIndex();
    ApplyGenerator(false);
}

// A second press during a tone does nothing. UserPlaying is not tested, so pressing Start while a
// file plays starts the currently chosen one in its place.
void TWavegen::GstartClick()
{
    if (IsOutputPlaying() || GeneratorParams().Frequency == 0.0f)
        return;
    const int r = ApplyGenerator(true);
    const SoundFileCheck file = SoundPlayerFileCheck();
    // A refused file yields only the code 1, which says nothing about the cause. The player's own
    // finding is therefore asked before the code is treated as a device error.
    if (r != 0 && GeneratorParams().Waveform >= 4 && file.fault != SoundFileFault::None) {
        // The file's fault, told as one: the device is fine.
        ShowMessageBox(this, MessageKind::Error, windowTitle(),
                       QStringLiteral("%1: %2").arg(QString::fromStdString(GeneratorParams().UserFile),
                                                    SoundFileFaultText(file.fault, file.detail, file.rate, language_)));
        return;
    }
    if (r != 0) {
        ShowMessageBox(this, MessageKind::Error, windowTitle(),
                       errorPrefix_ + QString::fromStdString(WaveOutErrorText(static_cast<MMRESULT>(r)))
                           + QStringLiteral(" )"));
        return;
    }
    // Reached only after a successful start: failures above leave the stopped look, the format
    // button and the timer as they were.
    SetPlayingLook(true);
    WOoptBut->setEnabled(false);
    outputWatch_->start();
}

// Ends tone and file alike without asking which one runs, so it can be called in any state;
// WatchOutput uses it after a lost device.
void TWavegen::GstopClick()
{
    if (outputWatch_)
        outputWatch_->stop();
    StopOutput();
    PlaySound(nullptr, 0);
    GeneratorParams().UserPlaying = false;
    SetPlayingLook(false);
    WOoptBut->setEnabled(true);
    // A playing file had the level and phase controls disabled.
    EnableLevelControls(true);
}

void TWavegen::WOoptButClick()
{
    // A format change under a playing output or file would leave them on the old format.
    if (IsOutputPlaying() || GeneratorParams().UserPlaying)
        return;
    if (OpenOutputFormat)
        OpenOutputFormat();
}

// Stores the full path but does not select the file waveform. Cancelling the dialog keeps the
// previous file.
void TWavegen::UserButClick()
{
    OpenDialog1->setNameFilter(QStringLiteral("Wave File (*.wav)"));
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty())
        return;
    GeneratorParams().UserFile = OpenDialog1->selectedFiles().first().toStdString();
    // Only the field shows the new name; what plays stays until the next start.
    ShowGeneratorFrequency();
}

void TWavegen::wghelpClick()
{
    ShowHelpTopic(QStringLiteral("Generator"));
}
