// The sweep settings dialog Twobbeldlg: its controls at their designed places, the spin and edit
// handlers on the working copy, and the limits OK applies before the copy goes back.
#include "sweep/sweep_settings_dialog.h"

#include "sweep/log_sweep_dialog_group.h"

#include "diagram/spin_button.h"
#include "platform/help_viewer.h"
#include "platform/profile_values.h"
#include "platform/typed_fields.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Edits the sweep settings modally on a private copy, work_, so that Cancel leaves the record
// untouched. The free ShowSweepSettings finds the dialog through current, loads the copy with
// FillSweepDialog, runs the dialog and, after OK, lets AcceptSweepDialog write the copy back.
// Arrow and default clicks change the copy and then rewrite the fields from it, while typing
// changes the copy and leaves the text alone. Text and copy can therefore differ during typing,
// which is why OK reads the number fields once more and repairs what does not fit together.
constexpr int ClientWidth = 317;
// The designed height, and below the correction files the log sweep's "Methode" group.
constexpr int DesignedHeight = 363;
// Five pixels below the correction files group, which ends at 262 + 57 = 319.
constexpr int MethodTop = 324;
constexpr int ClientHeight = DesignedHeight + TLogSweepGroup::Height + 6;

// Not an owning pointer: the constructor sets it, the destructor clears it, and Wobbeldlg() hands
// it out.
Twobbeldlg* current = nullptr;

// The level moves in tenths; kept on the tenth grid so that 0 stepped down a thousand times
// lands exactly on the "Off" value instead of a float residue beside it.
float LevelStep(float level, int tenths)
{
    // Rounding before the step removes the float error: -0.3f times ten is slightly off -3,
    // becomes exactly -3, and one step down gives -4, so -0.4.
    const double v = std::nearbyint(static_cast<double>(level) * 10.0) + tenths;
    return static_cast<float>(v / 10.0);
}

// Stands in when no context source is set: FillSweepDialog then works with a value-initialized
// context instead of calling an empty function.
SweepDialogContext NoContext()
{
    return {};
}

}  // namespace

// The longest block, in whole milliseconds, that fits the byte budget on both sides; a side with
// an unknown format is left out, and -1 means neither is known. With 16 bits and 44100 Hz both
// ways the output allows 262144000 / 176400 = 1486 ms and the input 262144000 / 352800 = 743 ms,
// so the result is 743.
int32_t LongestMeasuringTimeMs(int32_t outputBits, int32_t outputRate, int32_t inputRate)
{
    // The 24/32-bit setting holds 24 bits in 32-bit containers and counts as 24.
    const int64_t bytes = (outputBits >= 24 ? 24 : outputBits) / 8;
    // 262144 bytes times 1000, so that dividing by bytes per second gives milliseconds directly.
    constexpr int64_t Budget = 262144000;
    std::optional<int64_t> ms;
    if (bytes > 0 && outputRate > 0)
        ms = Budget / (2 * bytes * outputRate);
    if (inputRate > 0) {
        // Eight bytes per frame: the captured block holds two channels of four-byte floats,
        // whatever the device's own sample size is.
        const int64_t in = Budget / (8 * int64_t{inputRate});
        ms = ms ? std::min(*ms, in) : in;
    }
    return ms ? static_cast<int32_t>(*ms) : -1;
}

// Builds the controls at fixed pixel positions, connects them, centres the window and only then
// fills in texts and values. The order matters at the end: SetLanguage and ShowSweepSettings write
// to the controls, so all of them must exist by then.
Twobbeldlg::Twobbeldlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    current = this;
    setObjectName(QStringLiteral("wobbeldlg"));
    setModal(true);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8, QFont::Bold));
    setFixedSize(ClientWidth, ClientHeight);

    QFont large(QStringLiteral("MS Sans Serif"), 10, QFont::Bold);
    auto label = [](QWidget* owner, const char* name, const QString& text, int l, int t, int w = -1,
                    int h = -1) {
        auto* x = new QLabel(text, owner);
        x->setObjectName(QString::fromLatin1(name));
        // A negative width means the label takes its size from its text; otherwise the given
        // rectangle is fixed.
        if (w < 0) {
            x->adjustSize();
            x->move(l, t);
        } else {
            x->setGeometry(l, t, w, h);
        }
        return x;
    };
    auto edit = [](QWidget* owner, const char* name, int l, int t, int w, int h) {
        auto* x = new QLineEdit(owner);
        x->setObjectName(QString::fromLatin1(name));
        x->setGeometry(l, t, w, h);
        return x;
    };
    auto spin = [](QWidget* owner, const char* name, int l, int t, int w, int h) {
        auto* x = new TSpinButton(owner);
        x->setObjectName(QString::fromLatin1(name));
        x->setGeometry(l, t, w, h);
        return x;
    };
    auto button = [this](const char* name, const QString& text, int l, int t, int w, int h) {
        auto* x = new QPushButton(text, this);
        x->setObjectName(QString::fromLatin1(name));
        x->setGeometry(l, t, w, h);
        // Push buttons in a QDialog are auto-default from the start, and a focused one would then
        // take Enter. With this off, Enter goes to OK, the default button.
        x->setAutoDefault(false);
        return x;
    };

    label1 = label(this, "label1", QString(), 16, 15, 181, 16);
    Efrom = edit(this, "Efrom", 16, 30, 60, 24);
    SpinButton1 = spin(this, "SpinButton1", 75, 31, 20, 23);
    Eto = edit(this, "Eto", 101, 30, 60, 24);
    SpinButton2 = spin(this, "SpinButton2", 161, 31, 20, 23);
    Label2 = label(this, "Label2", QString(), 223, 16, 90, 15);
    Esteps = edit(this, "Esteps", 222, 30, 60, 24);
    SpinButton3 = spin(this, "SpinButton3", 282, 32, 20, 22);
    for (QLineEdit* e : {Efrom, Eto, Esteps})
        e->setFont(large);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(15, 63, 144, 62);
    // Radio buttons exclude each other among siblings of one parent, so each pair needs its own
    // group box as parent; directly on the dialog all four would form a single choice.
    linearbut = new QRadioButton(QStringLiteral("linear"), GroupBox1);
    linearbut->setObjectName(QStringLiteral("linearbut"));
    linearbut->setGeometry(8, 18, 130, 17);
    logbutton = new QRadioButton(GroupBox1);
    logbutton->setObjectName(QStringLiteral("logbutton"));
    logbutton->setGeometry(8, 38, 130, 17);

    GroupBox2 = new QGroupBox(QStringLiteral("Phase"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(170, 63, 133, 89);
    PhaseBut = new QCheckBox(GroupBox2);
    PhaseBut->setObjectName(QStringLiteral("PhaseBut"));
    PhaseBut->setGeometry(8, 22, 120, 17);
    phaseCaption = label(GroupBox2, "Label3", QStringLiteral("min     Phase     max"), 8, 48);
    EPmin = edit(GroupBox2, "EPmin", 6, 64, 41, 21);
    SpinBpmin = spin(GroupBox2, "SpinBpmin", 47, 65, 20, 20);
    EPmax = edit(GroupBox2, "EPmax", 70, 64, 41, 21);
    SpinBpmax = spin(GroupBox2, "SpinBpmax", 109, 65, 20, 20);

    MessungRb = new QGroupBox(this);
    MessungRb->setObjectName(QStringLiteral("MessungRb"));
    MessungRb->setGeometry(17, 138, 143, 61);
    MessungRb0 = new QRadioButton(MessungRb);
    MessungRb0->setObjectName(QStringLiteral("MessungRb0"));
    MessungRb0->setGeometry(8, 18, 130, 17);
    MessungRb1 = new QRadioButton(MessungRb);
    MessungRb1->setObjectName(QStringLiteral("MessungRb1"));
    MessungRb1->setGeometry(8, 38, 130, 17);

    Label8 = label(this, "Label8", QString(), 176, 162, 70, 17);
    digPeg = edit(this, "digPeg", 176, 177, 41, 21);
    SpinButton4 = spin(this, "SpinButton4", 219, 178, 20, 21);
    defaultBtn = button("default", QStringLiteral("default"), 248, 162, 55, 39);

    // The time line: the tone starts, plays Sstart ms before the capture, and stops at the
    // latest after the longest measuring time.
    label(this, "Label9", QStringLiteral("Start"), 15, 222);
    label(this, "Label10", QStringLiteral("Sinus"), 15, 240);
    label(this, "Label12", QStringLiteral("--->"), 46, 227);
    Sstart = edit(this, "Sstart", 71, 223, 43, 21);
    SpinButton5 = spin(this, "SpinButton5", 114, 224, 20, 20);
    label(this, "Label13", QStringLiteral("ms"), 137, 227);
    label(this, "Label14", QStringLiteral("--------->"), 153, 227);
    Label11 = label(this, "Label11", QString(), 190, 211);
    messzeit = label(this, "messzeit", QString(), 206, 233, 54, 15);
    label(this, "Label15", QStringLiteral("Stop"), 262, 225);
    label(this, "Label16", QStringLiteral("Sinus"), 262, 240);

    GroupBox3 = new QGroupBox(this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setGeometry(18, 262, 285, 57);
    Label6 = label(GroupBox3, "Label6", QString(), 8, 18, 58, 15);
    Label4 = label(GroupBox3, "Label4", QString(), 68, 18, 212, 15);
    Label7 = label(GroupBox3, "Label7", QString(), 8, 36, 58, 15);
    Label5 = label(GroupBox3, "Label5", QString(), 68, 36, 212, 15);

    MethodGroup = new TLogSweepGroup(this);
    MethodGroup->setGeometry(18, MethodTop, 285, TLogSweepGroup::Height);
    // The button row moves down by exactly the height that the log sweep group added to the
    // designed window, which keeps its distance to the lower edge.
    const int buttonTop = 331 + (ClientHeight - DesignedHeight);
    OKBtn = button("OKBtn", QStringLiteral("OK"), 20, buttonTop, 75, 27);
    OKBtn->setDefault(true);
    CancelBtn = button("CancelBtn", QStringLiteral("Abbruch"), 125, buttonTop, 75, 27);
    HelpBtn = button("HelpBtn", QStringLiteral("&Hilfe"), 228, buttonTop, 75, 27);

    auto pair = [this](TSpinButton* s, void (Twobbeldlg::*up)(), void (Twobbeldlg::*down)()) {
        connect(s, &TSpinButton::UpClick, this, [this, up] { (this->*up)(); });
        connect(s, &TSpinButton::DownClick, this, [this, down] { (this->*down)(); });
    };
    pair(SpinButton1, &Twobbeldlg::SpinButton1UpClick, &Twobbeldlg::SpinButton1DownClick);
    pair(SpinButton2, &Twobbeldlg::SpinButton2UpClick, &Twobbeldlg::SpinButton2DownClick);
    pair(SpinButton3, &Twobbeldlg::SpinButton3UpClick, &Twobbeldlg::SpinButton3DownClick);
    pair(SpinBpmin, &Twobbeldlg::SpinBpminUpClick, &Twobbeldlg::SpinBpminDownClick);
    pair(SpinBpmax, &Twobbeldlg::SpinBpmaxUpClick, &Twobbeldlg::SpinBpmaxDownClick);
    pair(SpinButton4, &Twobbeldlg::SpinButton4UpClick, &Twobbeldlg::SpinButton4DownClick);
    pair(SpinButton5, &Twobbeldlg::SpinButton5UpClick, &Twobbeldlg::SpinButton5DownClick);
    // Typing changes the working copy; the dialog's own writes of the fields do not.
    auto typed = [this](QLineEdit* e, void (Twobbeldlg::*handler)()) {
        connect(e, &QLineEdit::textEdited, this, [this, handler] { (this->*handler)(); });
    };
    typed(Efrom, &Twobbeldlg::EfromChange);
    typed(Eto, &Twobbeldlg::EtoChange);
    typed(Esteps, &Twobbeldlg::EstepsChange);
    typed(EPmin, &Twobbeldlg::EPminChange);
    typed(EPmax, &Twobbeldlg::EPmaxChange);
    typed(digPeg, &Twobbeldlg::digPegChange);
    typed(Sstart, &Twobbeldlg::SstartChange);
    // Both buttons of a pair share one handler that reads the resulting state. The signal is
    // clicked, which setChecked does not emit, so the dialog's own updates never run these
    // handlers.
    connect(linearbut, &QRadioButton::clicked, this, [this] { linearbutClick(); });
    connect(logbutton, &QRadioButton::clicked, this, [this] { linearbutClick(); });
    connect(MessungRb0, &QRadioButton::clicked, this, [this] { MessungRbClick(); });
    connect(MessungRb1, &QRadioButton::clicked, this, [this] { MessungRbClick(); });
    connect(PhaseBut, &QCheckBox::clicked, this, [this] { PhaseButClick(); });
    connect(defaultBtn, &QPushButton::clicked, this, [this] { defaultClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(SweepSettingsHelpContext); });
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setObjectName(QStringLiteral("HelpKey"));
    connect(f1, &QShortcut::activated, this, [] { ShowHelpContext(SweepSettingsHelpContext); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // German is the starting language; the call also gives texts to the many labels created empty
    // above.
    SetLanguage('D');
    ShowSweepSettings();
}

Twobbeldlg::~Twobbeldlg()
{
    // A dialog constructed later may have taken the place already; its registration must survive
    // the end of this one.
    if (current == this)
        current = nullptr;
}

// Sets the texts for 'D' or 'E'; with another letter it returns early and the present texts stay.
void Twobbeldlg::SetLanguage(char letter)
{
    const bool german = letter == 'D';
    if (!german && letter != 'E')
        return;
    auto t = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
    setWindowTitle(t("Wobbel Dialog", "Wobbel dialog"));
    // One label spans both frequency fields; the run of spaces puts the second word above the
    // right one.
    label1->setText(t("Frequenz von                 bis", "Frequency from                to"));
    Label2->setText(t("Anzahl Steps", "Step count"));
    GroupBox1->setTitle(t("Frequenzerzeugung", "Frequencygenerating"));
    logbutton->setText(t("logarithmisch", "logarithm"));
    PhaseBut->setText(t("Messung", "measurement"));
    MessungRb->setTitle(t("Messung", "Measurement"));
    MessungRb0->setText(t("Mono, links Ref.", "Mono, left ref."));
    MessungRb1->setText(t("Stereo, keine Ref.", "Stereo, no ref."));
    GroupBox3->setTitle(t("Korrektur Dateien", "Correction files"));
    Label6->setText(t("Eingang:", "Input:"));
    Label7->setText(t("Ausgang:", "Output:"));
    Label8->setText(t("Pegel dig.", "Level dig."));
    Label11->setText(t("max. Messzeit", "max. Meas. Time"));
    // This label has no fixed width, so it must be resized whenever its text changes or the longer
    // wording would be cut.
    Label11->adjustSize();
    CancelBtn->setText(t("Abbruch", "Abbruch"));
    HelpBtn->setText(t("&Hilfe", "&Help"));
    MethodGroup->SetLanguage(letter);
}

// Starts an editing session: replacing work_ as a whole discards whatever a cancelled session left
// behind. The context is asked anew on each fill, so file names and the longest measuring time
// follow the state at that moment.
void Twobbeldlg::FillSweepDialog(const TSweepSettings& record)
{
    work_ = record;
    ShowSweepSettings();
    MethodGroup->Fill(work_.logSweep);
    const SweepDialogContext c = context_ ? context_() : NoContext();
    auto showFile = [](QLabel* l, const QString& path, bool active) {
        // The group is narrow: the name is shown, the whole path is its tip.
        l->setText(QFileInfo(path).fileName());
        l->setToolTip(path);
        l->setEnabled(active);
    };
    showFile(Label4, c.inputCorrectionFile, c.inputCorrectionActive);
    showFile(Label5, c.outputCorrectionFile, c.outputCorrectionActive);
    const int32_t ms = LongestMeasuringTimeMs(c.outputBits, c.outputRate, c.inputRate);
    // A negative time means no known format, and the field stays blank.
    messzeit->setText(ms < 0 ? QString() : QString::number(ms) + QStringLiteral("ms"));
}

// Turns the final field texts into a consistent record. A field that yields no number keeps the
// value work_ already has, and the limits are applied after reading, because the typing handlers
// refuse some values that still stand in the fields.
void Twobbeldlg::AcceptSweepDialog(TSweepSettings& record)
{
    TSweepSettings& w = work_;
    MethodGroup->Accept(w.logSweep);
    w.linearSteps = linearbut->isChecked();
    w.measurePhase = PhaseBut->isChecked();

    if (auto v = TypedReal(EPmin))
        w.phaseMin = *v;
    if (auto v = TypedReal(EPmax))
        w.phaseMax = *v;
    w.phaseMin = std::max(w.phaseMin, -180.0f);
    w.phaseMax = std::min(w.phaseMax, 180.0f);
    // The lower limit gives way when the two are out of order: 90 and 45 become 44 and 45.
    if (w.phaseMin >= w.phaseMax)
        w.phaseMin = w.phaseMax - 1.0f;
    if (w.phaseMax <= w.phaseMin)
        w.phaseMax = w.phaseMin + 1.0f;

    // A positive level is cut to 0 dB, full scale.
    if (auto v = TypedReal(digPeg))
        w.digitalLevel = std::clamp(*v, -200.0f, 0.0f);

    if (auto v = TypedInteger(Sstart))
        w.startSineMs = std::clamp(*v, 0, MaxStartSineMs);

    if (auto v = TypedInteger(Efrom))
        w.fromHz = *v;
    if (auto v = TypedInteger(Eto))
        w.toHz = *v;
    if (w.fromHz <= 0)
        w.fromHz = 1;
    if (w.toHz > MaxSweepToHz)
        w.toHz = MaxSweepToHz;
    // The start frequency wins over the end: 500 to 300 becomes 500 to 600. This has to come after
    // both fields are read, since either may have changed.
    if (w.fromHz >= w.toHz)
        w.toHz = w.fromHz + 100;

    if (auto v = TypedInteger(Esteps))
        w.steps = *v;
    // At most 511: a step index of 512 or more would come back from the capture as another step.
    w.steps = std::clamp(w.steps, 1, MaxSweepSteps);

    {
        // Here the buttons follow the working copy, not the reverse: MessungRbClick has already
        // stored the choice at the click.
        const QSignalBlocker b0(MessungRb0), b1(MessungRb1);
        (w.monoWithReference ? MessungRb0 : MessungRb1)->setChecked(true);
    }
    // The phase is measured against the left channel, so without that reference it is switched
    // off. This must follow the reading of PhaseBut above, which would otherwise set it again.
    if (!w.monoWithReference)
        w.measurePhase = false;
    EnablePhase();
    // Copies the complete structure, including the run state as it was when the dialog was filled.
    // That is why the record must belong to an idle sweep.
    record = w;
}

// Rewrites the controls from work_, so typed text that was never taken over disappears. setText
// and setChecked emit neither textEdited nor clicked, so no handler runs in response.
void Twobbeldlg::ShowSweepSettings()
{
    const TSweepSettings& w = work_;
    (w.monoWithReference ? MessungRb0 : MessungRb1)->setChecked(true);
    (w.linearSteps ? linearbut : logbutton)->setChecked(true);
    PhaseBut->setChecked(w.measurePhase);
    Efrom->setText(QString::number(w.fromHz));
    Eto->setText(QString::number(w.toHz));
    Esteps->setText(QString::number(w.steps));
    Sstart->setText(QString::number(w.startSineMs));
    // "+ 0.0" turns a rounded -0 into 0, which the field would otherwise show as "-0".
    EPmin->setText(QString::number(std::nearbyint(static_cast<double>(w.phaseMin)) + 0.0, 'f', 0));
    // Limits are shown in whole degrees, and OK reads them back from the field: a stored 45.7
    // appears as 46 and is 46 after OK.
    EPmax->setText(QString::number(std::nearbyint(static_cast<double>(w.phaseMax)) + 0.0, 'f', 0));
    // The exact comparison works for stepped levels because LevelStep stays on the tenth grid and
    // the down arrow stops at precisely this constant.
    digPeg->setText(w.digitalLevel == SweepLevelOff
                        ? QStringLiteral("Off")
                        : QString::number(static_cast<double>(w.digitalLevel), 'f', 1));
    EnablePhase();
}

// Only enables or disables the phase controls; their values stay as they are.
void Twobbeldlg::EnablePhase()
{
    const bool on = work_.monoWithReference;
    for (QWidget* w : std::initializer_list<QWidget*>{PhaseBut, SpinBpmin, SpinBpmax, EPmin, EPmax})
        w->setEnabled(on);
}

void Twobbeldlg::SpinButton1UpClick()
{
    if (work_.fromHz < work_.toHz) {
        // Goes to the next multiple of ten, not simply ten further: 13 gives 20, 20 gives 30, and
        // 1 gives 10.
        const int32_t next = (work_.fromHz + 10) / 10 * 10;
        // The step is taken only while the start stays below the end.
        if (next < work_.toHz)
            work_.fromHz = next;
    }
    ShowSweepSettings();
}

// Subtracts ten without aligning and stops at 1 Hz: 13 goes to 3 and then to 1.
void Twobbeldlg::SpinButton1DownClick()
{
    work_.fromHz = std::max(work_.fromHz - 10, 1);
    ShowSweepSettings();
}

void Twobbeldlg::SpinButton2UpClick()
{
    // The last step is shortened so that it ends on the maximum instead of passing it.
    if (work_.toHz < MaxSweepToHz)
        work_.toHz = std::min(work_.toHz + 100, MaxSweepToHz);
    ShowSweepSettings();
}

void Twobbeldlg::SpinButton2DownClick()
{
    // The strict comparison keeps the end above the start: with a start of 20, an end of 121 still
    // drops to 21, but 120 stays.
    if (work_.fromHz + 100 < work_.toHz)
        work_.toHz -= 100;
    ShowSweepSettings();
}

void Twobbeldlg::SpinButton3UpClick()
{
    if (work_.steps < MaxSweepSteps)
        ++work_.steps;
    ShowSweepSettings();
}

void Twobbeldlg::SpinButton3DownClick()
{
    if (work_.steps > 1)
        --work_.steps;
    ShowSweepSettings();
}

// The arrow stops once the lower limit reaches zero, as the upper limit's down arrow does from the
// other side. Both can meet at 0, and OK then separates them to -1 and 0.
void Twobbeldlg::SpinBpminUpClick()
{
    if (work_.phaseMin < 0.0f)
        work_.phaseMin += 1.0f;
    ShowSweepSettings();
}

void Twobbeldlg::SpinBpminDownClick()
{
    if (work_.phaseMin > -180.0f)
        work_.phaseMin -= 1.0f;
    ShowSweepSettings();
}

void Twobbeldlg::SpinBpmaxUpClick()
{
    if (work_.phaseMax < 180.0f)
        work_.phaseMax += 1.0f;
    ShowSweepSettings();
}

void Twobbeldlg::SpinBpmaxDownClick()
{
    if (work_.phaseMax > 0.0f)
        work_.phaseMax -= 1.0f;
    ShowSweepSettings();
}

void Twobbeldlg::SpinButton4UpClick()
{
    // LevelStep may go one tenth beyond full scale; the minimum brings it back to 0 dB.
    work_.digitalLevel = std::min(LevelStep(work_.digitalLevel, 1), 0.0f);
    ShowSweepSettings();
}

void Twobbeldlg::SpinButton4DownClick()
{
    // The lowest level the arrow reaches is the one shown as "Off".
    work_.digitalLevel = std::max(LevelStep(work_.digitalLevel, -1), SweepLevelOff);
    ShowSweepSettings();
}

void Twobbeldlg::SpinButton5UpClick()
{
    if (work_.startSineMs < MaxStartSineMs)
        ++work_.startSineMs;
    ShowSweepSettings();
}

void Twobbeldlg::SpinButton5DownClick()
{
    if (work_.startSineMs > 0)
        --work_.startSineMs;
    ShowSweepSettings();
}

// Takes over only a value that is already valid against the end frequency. With an end of 300,
// typing 500 stores 5 and 50 but refuses 500; the field keeps the text and OK reads it again.
void Twobbeldlg::EfromChange()
{
    if (auto v = TypedInteger(Efrom); v && *v > 0 && *v < work_.toHz)
        work_.fromHz = *v;
}

void Twobbeldlg::EtoChange()
{
    // Partial input is often below the start: typing 20000 with a start of 20 is ignored at 2 and
    // 20 and followed from 200 on. The upper bound is left to OK.
    if (auto v = TypedInteger(Eto); v && *v > work_.fromHz)
        work_.toHz = *v;
}

void Twobbeldlg::EstepsChange()
{
    if (auto v = TypedInteger(Esteps); v && *v > 0 && *v <= MaxSweepSteps)
        work_.steps = *v;
}

void Twobbeldlg::EPminChange()
{
    // Looser than the final limit: -270 is accepted while typing and becomes -180 on OK.
    if (auto v = TypedInteger(EPmin); v && *v >= -360 && static_cast<float>(*v) < work_.phaseMax)
        work_.phaseMin = static_cast<float>(*v);
}

void Twobbeldlg::EPmaxChange()
{
    // The mirror of the lower limit: 270 is accepted here and becomes 180 on OK.
    if (auto v = TypedInteger(EPmax); v && *v <= 360 && static_cast<float>(*v) > work_.phaseMin)
        work_.phaseMax = static_cast<float>(*v);
}

void Twobbeldlg::digPegChange()
{
    // Not limited during typing; OK or an arrow click brings a value above 0 dB back to 0.
    if (auto v = TypedReal(digPeg))
        work_.digitalLevel = *v;
}

void Twobbeldlg::SstartChange()
{
    if (auto v = TypedInteger(Sstart))
        work_.startSineMs = *v;
}

void Twobbeldlg::linearbutClick()
{
    work_.linearSteps = linearbut->isChecked();
}

// Changing to stereo clears the phase measurement in the copy and in the check box. Changing back
// enables the box again but does not restore the earlier tick.
void Twobbeldlg::MessungRbClick()
{
    work_.monoWithReference = MessungRb0->isChecked();
    if (!work_.monoWithReference) {
        work_.measurePhase = false;
        PhaseBut->setChecked(false);
    }
    EnablePhase();
}

void Twobbeldlg::PhaseButClick()
{
    // Holds the rule that there is no phase without the left reference, even though EnablePhase
    // normally disables the box in that mode.
    if (!work_.monoWithReference)
        PhaseBut->setChecked(false);
    work_.measurePhase = PhaseBut->isChecked();
}

// Resets the copy only, so Cancel still undoes it. Linear or logarithmic spacing, the log sweep's
// settings, the comment and the level range are left as they are.
void Twobbeldlg::defaultClick()
{
    work_.fromHz = 10;
    work_.toHz = 20000;
    work_.steps = 50;
    work_.blockFrames = 8000;
    work_.measurePhase = false;
    work_.phaseMin = -90.0f;
    work_.phaseMax = 90.0f;
    work_.digitalLevel = 0.0f;
    work_.startSineMs = 100;
    work_.monoWithReference = true;
    ShowSweepSettings();
}

// Only ends exec() with Accepted; the fields are evaluated afterwards by the caller, so a dialog
// run in some other way must call AcceptSweepDialog itself.
void Twobbeldlg::OKBtnClick()
{
    accept();
}

Twobbeldlg* Wobbeldlg()
{
    return current;
}

// Returns true only after OK. Without a dialog or a record, or while a sweep is running, it
// returns false and shows nothing.
bool ShowSweepSettings(QWidget* parent)
{
    Twobbeldlg* dialog = Wobbeldlg();
    TSweepSettings* record = dialog ? dialog->Record() : nullptr;
    if (record == nullptr || record->running)
        return false;
    // The program's dialog belongs to the main window; only one without an owner takes this one.
    if (parent != nullptr && dialog->parentWidget() == nullptr)
        dialog->setParent(parent, dialog->windowFlags());
    // Must come before exec(), as the dialog still holds the copy from its last use.
    dialog->FillSweepDialog(*record);
    const bool ok = dialog->exec() == QDialog::Accepted;
    if (ok)
        dialog->AcceptSweepDialog(*record);
    return ok;
}
