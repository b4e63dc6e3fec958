// The third tab's controls and their handlers.
#include "scope/scope_tab.h"

#include "diagram/spin_button.h"
#include "scope/scope_engine.h"
#include "scope/scope_settings.h"
#include "scope/scope_tables.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

// Names and places a control, then hands back the same pointer in its own type, so creation and
// set-up fit in one expression. The coordinates count from the parent's top left corner: those of
// a control in a group box are relative to the box, not to the sheet.
template <typename W>
W* Named(W* w, const char* name, int x, int y, int width, int height)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

QLabel* MakePanel(QWidget* parent, const char* name, int x, int y, int width, int height)
{
    auto* p = Named(new QLabel(parent), name, x, y, width, height);
    p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    p->setAlignment(Qt::AlignCenter);
    return p;
}

// The value is set before Attach connects anything, so it reaches no handler. A vertical bar has
// its minimum at the top, so values grow downwards.
QScrollBar* MakeVerticalBar(QWidget* parent, const char* name, int low, int high, const char* hint, int x, int y,
                            int height)
{
    auto* b = Named(new QScrollBar(Qt::Vertical, parent), name, x, y, 16, height);
    b->setRange(low, high);
    b->setValue(0);
    b->setToolTip(QString::fromLatin1(hint));
    return b;
}

// The scroll position that shows a trace position (divisions above the bottom edge).
int PositionToScroll(float position)
{
    // One division is 50 steps, and 0 is the middle of the eight divisions. The sign turns because
    // the bar counts downwards: position 4 gives 0, 8 gives -200, 0 gives 200. The ends of the
    // bar, -400 and 400, stand for positions 12 and -4.
    const double scroll = std::nearbyint(-(double(position) - 4.0) * 50.0);
    // The finite test must come before the cast: clamp lets a NaN through, and converting that to
    // int is undefined. A NaN or infinite position shows as the middle.
    return std::isfinite(scroll) ? static_cast<int>(std::clamp(scroll, -400.0, 400.0)) : 0;
}

// Replaces the widget's whole style sheet, so a later call with another colour leaves nothing of
// the earlier one.
void SetTextColour(QWidget* w, const char* colour)
{
    w->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(colour)));
}

}  // namespace

// The controls are children of the sheet or of a group box on it, so the sheet owns and deletes
// them, not this object. They do nothing until Attach joins them to the acquisition.
TScopeTab::TScopeTab(QWidget* sheet, QObject* parent) : QObject(parent), sheet_(sheet)
{
    setObjectName(QStringLiteral("ScopeTab"));

    // Channel 1: position bar, V/div spin button with its panel, ground switch.
    GroupBox4_ = Named(new QGroupBox(QStringLiteral("Channel 1 or Y"), sheet), "GroupBox4", 4, 2, 122, 112);
    SCRyposCh1_ = MakeVerticalBar(GroupBox4_, "SCRyposCh1", -400, 400, "Pos Ch.1 ", 6, 18, 88);
    // The numbers run crosswise: SpinButton2 belongs to channel 1 and SpinButton1 to channel 2.
    SpinButton2_ = Named(new TSpinButton(GroupBox4_), "SpinButton2", 28, 20, 18, 30);
    SpinButton2_->setToolTip(QStringLiteral("Y-Achse Kanal 1"));
    VperDiv1_ = MakePanel(GroupBox4_, "VperDiv1", 50, 22, 66, 26);
    CheckBox1_ = Named(new QCheckBox(QStringLiteral("Gnd"), GroupBox4_), "CheckBox1", 30, 66, 80, 20);
    CheckBox1_->setToolTip(QStringLiteral("Schaltet Ch. 1 auf Masse"));

    GroupBox3_ = Named(new QGroupBox(QStringLiteral("Channel 2 or X"), sheet), "GroupBox3", 130, 2, 122, 112);
    SCRyposch2_ = MakeVerticalBar(GroupBox3_, "SCRyposch2", -400, 400, "Pos. Ch.2", 6, 18, 88);
    SpinButton1_ = Named(new TSpinButton(GroupBox3_), "SpinButton1", 28, 20, 18, 30);
    SpinButton1_->setToolTip(QStringLiteral("Y-Achse Ch.2"));
    VperDiv2_ = MakePanel(GroupBox3_, "VperDiv2", 50, 22, 66, 26);
    CheckBox3_ = Named(new QCheckBox(QStringLiteral("Gnd"), GroupBox3_), "CheckBox3", 30, 66, 80, 20);
    CheckBox3_->setToolTip(QStringLiteral("Schaltet Ch.2 auf Masse"));

    GroupBox5_ = Named(new QGroupBox(QStringLiteral("Timebase"), sheet), "GroupBox5", 4, 118, 248, 56);
    Panel3_ = MakePanel(GroupBox5_, "Panel3", 8, 20, 70, 26);
    SpinButton3_ = Named(new TSpinButton(GroupBox5_), "SpinButton3", 82, 18, 18, 30);
    SpinButton3_->setToolTip(QStringLiteral("Zeitablenkung"));
    // The rate caption (or a capture error in its place) above the rate and the overload count.
    label11_ = Named(new QLabel(QStringLiteral("Samplefreq."), GroupBox5_), "label11", 108, 14, 136, 16);
    Label12_ = Named(new QLabel(GroupBox5_), "Label12", 108, 32, 66, 16);
    Label5_ = Named(new QLabel(QStringLiteral("Over"), GroupBox5_), "Label5", 176, 32, 68, 16);
    SetTextColour(Label5_, "red");

    // Trigger: level bar, edge and source.
    Label13_ = Named(new QLabel(QStringLiteral("Trigg. Level"), sheet), "Label13", 258, 4, 110, 16);
    // The level has no field in TScopeSettings, so ShowSettings leaves this bar where it is.
    SCRtrig_ = MakeVerticalBar(sheet, "SCRtrig", -200, 200, "Trigger Level", 260, 22, 92);
    CheckBox2_ = Named(new QCheckBox(QStringLiteral("+ / -"), sheet), "CheckBox2", 284, 26, 100, 20);
    CheckBox2_->setToolTip(QStringLiteral("Trigg. pos/neg Flanke"));
    CheckBox2_->setChecked(true);
    // Both radio buttons have the sheet as their direct parent, which is what makes them exclude
    // each other. Another radio button placed directly on the sheet would join the group.
    RadioButton1_ = Named(new QRadioButton(QStringLiteral("Ch1"), sheet), "RadioButton1", 284, 54, 100, 20);
    RadioButton1_->setToolTip(QStringLiteral("Trig. Ch.1"));
    RadioButton1_->setChecked(true);
    RadioButton2_ = Named(new QRadioButton(QStringLiteral("Ch2"), sheet), "RadioButton2", 284, 78, 100, 20);
    RadioButton2_->setToolTip(QStringLiteral("Trig Ch.2 "));

    OsziStartStop_ = Named(new QPushButton(QStringLiteral("Stop"), sheet), "OsziStartStop", 258, 124, 130, 46);

    // The same indices as the defaults in TScopeSettings, shown until ShowSettings brings the
    // stored ones.
    ShowTimeBase(5);
    ShowVoltsDiv(1, 10);
    ShowVoltsDiv(2, 10);
    Label5_->clear();
}

// The handlers keep a plain pointer to the engine, so it must outlive the connections. These end
// with this object or with the control concerned.
void TScopeTab::Attach(ScopeEngine& engine)
{
    engine_ = &engine;
    ScopeEngine* e = engine_;
    connect(SpinButton3_, &TSpinButton::UpClick, this, [e] { e->SpinButton3Click(true); });
    connect(SpinButton3_, &TSpinButton::DownClick, this, [e] { e->SpinButton3Click(false); });
    connect(SpinButton2_, &TSpinButton::UpClick, this, [e] { e->SpinButton2Click(true); });
    connect(SpinButton2_, &TSpinButton::DownClick, this, [e] { e->SpinButton2Click(false); });
    connect(SpinButton1_, &TSpinButton::UpClick, this, [e] { e->SpinButton1Click(true); });
    connect(SpinButton1_, &TSpinButton::DownClick, this, [e] { e->SpinButton1Click(false); });
    // valueChanged also fires when code moves the bar, which is why ShowSettings blocks the
    // position bars.
    connect(SCRyposCh1_, &QScrollBar::valueChanged, this, [e](int v) { e->SCRyposCh1Scroll(v); });
    connect(SCRyposch2_, &QScrollBar::valueChanged, this, [e](int v) { e->SCRyposch2Scroll(v); });
    connect(SCRtrig_, &QScrollBar::valueChanged, this, [e](int v) { e->SCRtrigScroll(v); });
    connect(CheckBox1_, &QCheckBox::toggled, this, [e](bool on) { e->CheckBox1Click(on); });
    connect(CheckBox3_, &QCheckBox::toggled, this, [e](bool on) { e->CheckBox3Click(on); });
    connect(CheckBox2_, &QCheckBox::toggled, this, [e](bool on) { e->CheckBox2Click(on); });
    // clicked comes from the user only, not from setChecked, so ShowSettings can set the radio
    // buttons without a blocker.
    connect(RadioButton1_, &QRadioButton::clicked, this, [e] { e->RadioButton1Click(); });
    connect(RadioButton2_, &QRadioButton::clicked, this, [e] { e->RadioButton2Click(); });
    connect(OsziStartStop_, &QPushButton::clicked, this, [e] { e->OsziStartStopClick(); });
}

void TScopeTab::ShowSettings(const TScopeSettings& s)
{
    // Showing the settings is no user event: a bar set here would round the stored position to
    // its step.
    const QSignalBlocker b1(SCRyposCh1_), b2(SCRyposch2_), b3(CheckBox1_), b4(CheckBox3_), b5(CheckBox2_);
    SCRyposCh1_->setValue(PositionToScroll(s.Position1));
    SCRyposch2_->setValue(PositionToScroll(s.Position2));
    ShowTimeBase(s.TimeBaseIndex);
    ShowVoltsDiv(1, s.VoltsDivIndex1);
    ShowVoltsDiv(2, s.VoltsDivIndex2);
    CheckBox1_->setChecked(s.Ground1);
    CheckBox3_->setChecked(s.Ground2);
    CheckBox2_->setChecked(s.TriggerRising);
    // Qt ignores unchecking the checked button of an exclusive group. For channel 2 this call may
    // therefore change nothing, and checking RadioButton2 next is what clears this one.
    RadioButton1_->setChecked(s.TriggerOnCh1);
    RadioButton2_->setChecked(!s.TriggerOnCh1);
}

void TScopeTab::ShowTimeBase(int32_t timeBaseIndex) { Panel3_->setText(TimeBaseLabel(timeBaseIndex)); }

// Any channel other than 1 goes to the panel of channel 2.
void TScopeTab::ShowVoltsDiv(int channel, int32_t voltsDivIndex)
{
    (channel == 1 ? VperDiv1_ : VperDiv2_)->setText(VoltsDivLabel(voltsDivIndex));
}

// Also undoes ShowSampleError, which uses the same two labels: caption and colour must both be set
// back.
void TScopeTab::ShowSampleRate(int32_t rate)
{
    SetTextColour(label11_, "black");
    label11_->setText(QStringLiteral("Samplefreq. "));
    Label12_->setText(QString::number(rate) + QStringLiteral("Hz"));
}

void TScopeTab::ShowSampleError(int code)
{
    SetTextColour(label11_, "red");
    label11_->setText(QStringLiteral("Sample error ") + QString::number(code));
    // The error stands in place of the rate, which no block was recorded at.
    Label12_->clear();
}

// A count below 1 blanks the label; 3 shows "Over 3".
void TScopeTab::ShowOverload(int32_t overloads)
{
    Label5_->setText(overloads >= 1 ? QStringLiteral("Over ") + QString::number(overloads) : QString());
}

// The caption names what a click will do, not the present state. The click itself changes no text
// here; that waits for this call.
void TScopeTab::ShowRunning(bool running)
{
    OsziStartStop_->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
}
