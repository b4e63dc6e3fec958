// The DC-offset dialog. A scroll bar position p stands for the offset -p/1000000 (up is
// positive), so the range -20000..20000 covers +-0.02 full scale in steps of 0.000001.
#include "audio/dc_offset_dialog.h"

#include "audio/sound_system.h"
#include "platform/help_viewer.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Edits the DC offsets of the two input channels and the automatic mode. Each change goes straight
// to the audio layer, so there is no cancel and closing saves nothing. Every showing loads the
// layer's values into the bars and writes them back through the same handlers that serve the
// user's moves. The labels show what the layer returns, and the bars are disabled while the
// automatic mode is on.
constexpr int ScrollRange = 20000;
constexpr double StepsPerFullScale = 1000000.0;

// The minus sign is needed because a vertical bar has its minimum at the top: position -12500
// gives 0.0125.
float OffsetOfPosition(int position)
{
    return static_cast<float>(static_cast<double>(-position) / StepsPerFullScale);
}

int PositionOfOffset(float offset)
{
    const double p = std::nearbyint(-static_cast<double>(offset) * StepsPerFullScale);
    // Written as a negation because every comparison with NaN is false; NaN thus ends at -20000.
    // The limits are tested before the cast, since converting a double outside the int range is
    // undefined.
    if (!(p > -ScrollRange))  // also NaN
        return p > 0 ? ScrollRange : -ScrollRange;
    return p > ScrollRange ? ScrollRange : static_cast<int>(p);
}
}  // namespace

TDCOffset::TDCOffset(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DCOffset"));
    setWindowTitle(QStringLiteral("Input DC-Offset"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    auto makeLabel = [this](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    Label3 = makeLabel("Label3", QStringLiteral("K1"));
    Label4 = makeLabel("Label4", QStringLiteral("K2"));
    Label1 = makeLabel("Label1", OffsetText(0.0f));
    Label2 = makeLabel("Label2", OffsetText(0.0f));
    auto makeBar = [this](const char* name) {
        auto* bar = new QScrollBar(Qt::Vertical, this);
        bar->setObjectName(QString::fromLatin1(name));
        bar->setRange(-ScrollRange, ScrollRange);
        bar->setSingleStep(1);
        // A page step of 100 positions moves the offset by 0.0001.
        bar->setPageStep(100);
        bar->setMinimumHeight(120);
        return bar;
    };
    ScrollBar1 = makeBar("ScrollBar1");
    ScrollBar2 = makeBar("ScrollBar2");
    AutoDCOffset = new QCheckBox(QStringLiteral(" Auto DC-Offset"), this);
    AutoDCOffset->setObjectName(QStringLiteral("AutoDCOffset"));
    BitBtn1 = new QPushButton(QStringLiteral("Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Help"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(Label3, 0, 0);
    grid->addWidget(Label4, 0, 1);
    grid->addWidget(ScrollBar1, 1, 0, Qt::AlignHCenter);
    grid->addWidget(ScrollBar2, 1, 1, Qt::AlignHCenter);
    grid->addWidget(Label1, 2, 0);
    grid->addWidget(Label2, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(AutoDCOffset);
    top->addLayout(buttons);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
    connect(ScrollBar2, &QScrollBar::valueChanged, this, [this] { ScrollBar2Change(); });
    // Uses clicked, which setChecked does not emit, so loading the box in FormActivate does not
    // write the mode back.
    connect(AutoDCOffset, &QCheckBox::clicked, this, [this] { AutoDCOffsetClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

// Six decimals show a single step of the bar: position -1 reads "0.000001 FS".
QString TDCOffset::OffsetText(float value)
{
    return QString::number(static_cast<double>(value), 'f', 6) + QStringLiteral(" FS");
}

void TDCOffset::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormActivate();
}

void TDCOffset::FormActivate()
{
    Label1->setText(OffsetText(GetDcLeft()));
    Label2->setText(OffsetText(GetDcRight()));
    {
        // Both bars are placed without signals, so the handlers run just once each, by the calls
        // below. A stored 0.05 puts the bar at -20000 and is written back as 0.02.
        const QSignalBlocker b1(ScrollBar1), b2(ScrollBar2);
        ScrollBar1->setValue(PositionOfOffset(GetDcLeft()));
        ScrollBar2->setValue(PositionOfOffset(GetDcRight()));
    }
    // Every opening writes the positions back, so a stored offset is limited to the bars'
    // range and steps even when a bar already stood at that position.
    ScrollBar1Change();
    ScrollBar2Change();
    AutoDCOffset->setChecked(GetDcAuto());
    // Set here as well as in AutoDCOffsetClick, because setChecked does not run that handler.
    ScrollBar1->setEnabled(!AutoDCOffset->isChecked());
    ScrollBar2->setEnabled(!AutoDCOffset->isChecked());
}

// The label is read back from the layer after the write, so it shows the offset in force and not
// just the bar's position.
void TDCOffset::ScrollBar1Change()
{
    SetDcLeft(OffsetOfPosition(ScrollBar1->value()));
    Label1->setText(OffsetText(GetDcLeft()));
}

void TDCOffset::ScrollBar2Change()
{
    SetDcRight(OffsetOfPosition(ScrollBar2->value()));
    Label2->setText(OffsetText(GetDcRight()));
}

// Switching the mode changes only the flag and the bars' enabling; this handler does not touch the
// offsets set by hand.
void TDCOffset::AutoDCOffsetClick()
{
    SetDcAuto(AutoDCOffset->isChecked());
    ScrollBar1->setEnabled(!AutoDCOffset->isChecked());
    ScrollBar2->setEnabled(!AutoDCOffset->isChecked());
}

// Nothing is left to store here, as every change has already been written.
void TDCOffset::BitBtn1Click()
{
    close();
}

void TDCOffset::BitBtn2Click()
{
    ShowHelpTopic(QStringLiteral("DCMOffset"));
}
