// The first tab's controls and their handlers.
#include "spectrum/spectrum_tab.h"

#include "audio/device_menus.h"
#include "dsp/fft.h"
#include "spectrum/radio_group.h"
#include "spectrum/spectrum_analyzer.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>

namespace {

// Puts the measurement controls on a sheet widget that owns them, while the object keeps plain
// pointers to them. Clicks go straight to the analyzer through the connections made in Attach; the
// averages field is not connected and is read through AveragesValue instead. In the other
// direction the SpectrumPanel overrides write the analyzer's state into the controls. Once the
// sheet is destroyed the control pointers dangle, so the methods that touch controls after Attach
// test the guarded sheet_ first. SetFftSizeItems must fill the size selector, and SetLanguage must
// supply the calibration texts, before either can show anything.
struct TabTexts {
    const char* pointsCaption;
    const char* modeCaption;
    const char* modeItems[3];
    const char* left;
    const char* right;
    const char* averages;
    const char* calibrated;
    const char* uncalibrated;
};

// The order of the mode items is fixed: their index is the runMode of the state record (0 single,
// 1 continuous, 2 trigger). The constructor builds with these German texts until SetLanguage
// chooses a table.
constexpr TabTexts German = {"FFT-Punkte", "Betrieb", {"einzeln", "fortlaufend", "Trigger"}, "links K1",
                             "rechts K2", "Mittelwerte ", "Pegel kalibriert", "Pegel unkalibriert"};
constexpr TabTexts English = {"FFT Size", "Mode", {"single", "continuous", "trigger"}, "left L1",
                              "right L2", "Averages ", "Level calibrated", "Levle uncalibrated"};

// With dBFS the calibration label has nothing to say; its blanks keep its width.
const QString EmptyCalibrationLabel = QString(18, QLatin1Char(' '));

// Returns the pointer with its own type, so a control can be created, named, placed and stored in
// one expression. The position is relative to the widget's parent, not to the sheet.
template <typename W>
W* Named(W* w, const char* name, int x, int y, int width, int height)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

// Replaces the widget's whole style sheet. A rule without a selector also reaches child widgets,
// so this suits controls that have none of their own.
void SetTextColour(QWidget* w, const char* colour)
{
    w->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(colour)));
}

}  // namespace

TSpectrumTab::TSpectrumTab(QWidget* sheet, SpectrumTabLinks links, QObject* parent)
    : QObject(parent), sheet_(sheet), links_(std::move(links))
{
    setObjectName(QStringLiteral("SpectrumTab"));
    // Design rectangles on the sheet; the input-format group of the audio layer sits at
    // 296, 118 (96 x 74) and the correction label at 240, 196.
    FFTwinGroup_ = Named(new TRadioGroup(QStringLiteral(" FFT-Window "), 2, sheet), "FFTwinGroup", 4, 2, 186, 100);
    QStringList windows;
    // Items are added in window type order, because ShowTabState uses windowType directly as the
    // item index.
    for (int32_t i = 0; i < kWindowTypeCount; ++i)
        windows << QString::fromLatin1(WindowCaption(i));
    FFTwinGroup_->SetItems(windows);

    // Starts without items; SetFftSizeItems adds them.
    FFTpointsgroup_ = Named(new TRadioGroup(QStringLiteral("FFT-Punkte"), 1, sheet), "FFTpointsgroup", 194, 2, 84, 100);

    RunningGroup_ = Named(new TRadioGroup(QStringLiteral("Betrieb"), 1, sheet), "RunningGroup", 282, 2, 110, 74);
    RunningGroup_->SetItems({QString::fromLatin1(German.modeItems[0]), QString::fromLatin1(German.modeItems[1]),
                             QString::fromLatin1(German.modeItems[2])});

    StartButton_ = Named(new QPushButton(QStringLiteral("START"), sheet), "StartButton", 282, 80, 53, 34);
    SetTextColour(StartButton_, "lime");
    StopButton_ = Named(new QPushButton(QStringLiteral("STOP"), sheet), "StopButton", 339, 80, 53, 34);
    SetTextColour(StopButton_, "red");

    GroupBox1_ = Named(new QGroupBox(QStringLiteral(" Measurement "), sheet), "GroupBox1", 4, 104, 186, 60);
    // Placed inside the group box: x 8, y 18 here is x 12, y 122 on the sheet, as the box sits at
    // 4, 104. The single dot is also what ShowOverload writes for a count of 0.
    Label2_ = Named(new QLabel(QStringLiteral("."), GroupBox1_), "Label2", 8, 18, 110, 16);
    SetTextColour(Label2_, "red");
    Label2_->setToolTip(QStringLiteral("evtl. \u00dcbersteuerung"));
    Label3_ = Named(new QLabel(QStringLiteral("100%"), GroupBox1_), "Label3", 132, 18, 50, 16);
    Label3_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ScrollBar3_ = Named(new QScrollBar(Qt::Horizontal, GroupBox1_), "ScrollBar3", 8, 38, 172, 16);
    // The range has to come first: a new scroll bar ends at 99 and would cut the value 100 down to
    // that.
    ScrollBar3_->setRange(0, 100);
    ScrollBar3_->setValue(100);

    MeasureLeft_ = Named(new QCheckBox(QString::fromLatin1(German.left), sheet), "MeasureLeft", 4, 168, 90, 20);
    SetTextColour(MeasureLeft_, "navy");
    MeasureLeft_->setToolTip(QStringLiteral("links ein/aus"));
    MeasureLeft_->setChecked(true);
    MeasureRight_ = Named(new QCheckBox(QString::fromLatin1(German.right), sheet), "MeasureRight", 96, 168, 94, 20);
    SetTextColour(MeasureRight_, "red");
    MeasureRight_->setToolTip(QStringLiteral("rechts ein/aus"));
    MeasureRight_->setChecked(true);

    Label6_ = Named(new QLabel(QString::fromLatin1(German.averages), sheet), "Label6", 194, 106, 84, 16);
    AverVal_ = Named(new QSpinBox(sheet), "AverVal", 194, 124, 64, 22);
    // Without this a spin box stops at 99, and larger average counts would be clamped.
    AverVal_->setRange(1, 9999);
    AverVal_->setValue(1);

    // An up-down control of the design that has no effect: it stays hidden and disabled.
    UpDown1_ = Named(new QSpinBox(sheet), "UpDown1", 260, 124, 18, 22);
    UpDown1_->setRange(0, 511);
    UpDown1_->setWrapping(true);
    UpDown1_->hide();
    UpDown1_->setEnabled(false);
    Label14_ = Named(new QLabel(sheet), "Label14", 194, 150, 60, 16);
    Label14_->hide();
    Label14_->setEnabled(false);

    Label15_ = Named(new QLabel(EmptyCalibrationLabel, sheet), "Label15", 4, 194, 230, 16);
    SetTextColour(Label15_, "blue");
}

// The lambdas hold the bare analyzer pointer, so the analyzer must live as long as these controls
// can send events. A second call would connect everything twice and run each handler twice per
// click.
void TSpectrumTab::Attach(SpectrumAnalyzer& analyzer)
{
    analyzer_ = &analyzer;
    SpectrumAnalyzer* a = analyzer_;
    connect(StartButton_, &QPushButton::clicked, this, [a] { a->StartButtonClick(); });
    connect(StopButton_, &QPushButton::clicked, this, [a] { a->StopButtonClick(); });
    connect(FFTwinGroup_, &TRadioGroup::Click, this, [a](int i) { a->FFTwinGroupClick(i); });
    connect(FFTpointsgroup_, &TRadioGroup::Click, this, [a](int i) { a->FFTpointsgroupClick(i); });
    connect(RunningGroup_, &TRadioGroup::Click, this, [a](int i) { a->RunningGroupClick(i); });
    // clicked comes from user action and not from setChecked, so ShowTabState can set the boxes
    // without calling back into the analyzer.
    connect(MeasureLeft_, &QCheckBox::clicked, this, [a](bool on) { a->MeasureLeftClick(on); });
    connect(MeasureRight_, &QCheckBox::clicked, this, [a](bool on) { a->MeasureRightClick(on); });
    AverVal_->setValue(analyzer.State().averageCount);
}

void TSpectrumTab::SetFftSizeItems()
{
    if (!sheet_)
        return;
    // The order must agree with FftSizeOfItem and FftItemOfSize: item 2 is 8192, for example.
    FFTpointsgroup_->SetItems({QStringLiteral("2048"), QStringLiteral("4096"), QStringLiteral("8192"),
                               QStringLiteral("16384")});
}

void TSpectrumTab::SetLanguage(char letter)
{
    if (!sheet_ || (letter != 'D' && letter != 'E'))
        return;
    const TabTexts& t = letter == 'E' ? English : German;
    FFTpointsgroup_->setTitle(QString::fromLatin1(t.pointsCaption));
    RunningGroup_->setTitle(QString::fromLatin1(t.modeCaption));
    RunningGroup_->SetItemTexts({QString::fromLatin1(t.modeItems[0]), QString::fromLatin1(t.modeItems[1]),
                                 QString::fromLatin1(t.modeItems[2])});
    MeasureLeft_->setText(QString::fromLatin1(t.left));
    MeasureRight_->setText(QString::fromLatin1(t.right));
    Label6_->setText(QString::fromLatin1(t.averages));
    // The two texts are only stored here; Label15_ takes them when RefreshCalibrationLabel runs.
    calibratedText_ = QString::fromLatin1(t.calibrated);
    uncalibratedText_ = QString::fromLatin1(t.uncalibrated);
    // A language set before Attach reaches the controls alone, since Attach does not pass it on
    // afterwards.
    if (analyzer_)
        analyzer_->SetLanguage(letter);
}

// Looked up by object name on each call, as the button is not created here; null when the sheet is
// gone or holds no such button.
QPushButton* TSpectrumTab::Binpopt() const
{
    return sheet_ ? sheet_->findChild<QPushButton*>(QStringLiteral("Binpopt")) : nullptr;
}

void TSpectrumTab::ShowInputFormat()
{
    if (!sheet_)
        return;
    ShowInputFormatLabels(sheet_->findChild<QLabel*>(QStringLiteral("Ldb")),
                          sheet_->findChild<QLabel*>(QStringLiteral("Lsf")), " Bits");
}

// Without a sheet the answer is 1, the field's own lower limit, so a caller still gets a usable
// count.
int32_t TSpectrumTab::AveragesValue()
{
    return sheet_ ? AverVal_->value() : 1;
}

void TSpectrumTab::ShowAverages(int32_t count)
{
    // A spin box repaints itself (and the page under it) on every setValue, even of the value it
    // shows; the analyzer reports the count after every block.
    if (sheet_ && AverVal_->value() != count)
        AverVal_->setValue(count);
}

void TSpectrumTab::ShowOverload(int32_t overloads)
{
    if (sheet_)
        Label2_->setText(overloads != 0 ? QStringLiteral("Over ") + QString::number(overloads) : QStringLiteral("."));
}

// START, STOP, the window and mode selectors and the channel boxes stay usable during a run.
// Passing false enables all the locked items, whatever their state was before the run.
void TSpectrumTab::LockWhileRunning(bool running)
{
    if (!sheet_)
        return;
    FFTpointsgroup_->setEnabled(!running);
    AverVal_->setEnabled(!running);
    if (QPushButton* b = Binpopt())
        b->setEnabled(!running);
    for (QAction* a : links_.lockedItems)
        if (a)
            a->setEnabled(!running);
}

void TSpectrumTab::ShowTabState(const TSpectrumState& state, bool thdOn, bool levelOn)
{
    if (!sheet_)
        return;
    UpDown1_->hide();
    UpDown1_->setEnabled(false);
    Label14_->hide();
    Label14_->setEnabled(false);
    RunningGroup_->SetItemIndex(state.runMode);
    FFTwinGroup_->SetItemIndex(state.windowType);
    // A size that is not one of the four selects item 0.
    FFTpointsgroup_->SetItemIndex(FftItemOfSize(state.fftPoints));
    ShowInputFormat();
    if (links_.analyseMenu)
        links_.analyseMenu->setEnabled(true);
    for (auto [item, on] : {std::pair{links_.thdItem, thdOn}, std::pair{links_.levelItem, levelOn}})
        if (item) {
            // An action shows a check mark only when it is checkable, so that is set first.
            // setChecked does not emit triggered, so handlers connected to that signal stay quiet.
            item->setCheckable(true);
            item->setChecked(on);
        }
    MeasureLeft_->setChecked(state.measureLeft);
    MeasureRight_->setChecked(state.measureRight);
}

// Makes the four unit items exclusive by hand: unit 2 checks dbu1 and clears the other three, and
// a unit outside 0..3 clears them all.
void TSpectrumTab::CheckLevelUnit(int unit)
{
    for (int u = 0; u < 4; ++u)
        if (QAction* a = links_.unitItems[static_cast<std::size_t>(u)]) {
            a->setCheckable(true);
            a->setChecked(u == unit);
        }
}

void TSpectrumTab::RefreshCalibrationLabel()
{
    // The unit is read from the analyzer's state, so nothing is shown before Attach.
    if (!sheet_ || !analyzer_)
        return;
    // Unit 0 is dBFS, which shows the blanks whatever the calibration says.
    if (analyzer_->State().levelUnit == 0)
        Label15_->setText(EmptyCalibrationLabel);
    else
        Label15_->setText(links_.levelCalibrated && links_.levelCalibrated() ? calibratedText_ : uncalibratedText_);
}
