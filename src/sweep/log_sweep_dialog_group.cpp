// The "Methode" group of the sweep settings dialog.
#include "sweep/log_sweep_dialog_group.h"

#include "platform/typed_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// The smoothing choices in the order of the list.
constexpr int kSmoothings[] = {0, 48, 24, 12, 6, 3};

}  // namespace

// Creates the controls as children of the group, which therefore owns them, at fixed positions and
// without texts. The order at the end matters: the list rows must exist before SetLanguage names
// them and before Fill selects among them.
TLogSweepGroup::TLogSweepGroup(QWidget* parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("MethodGroup"));
    auto radio = [this](const char* name, int l, int t, int w) {
        auto* b = new QRadioButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(l, t, w, 17);
        return b;
    };
    auto label = [this](const char* name, int l, int t, int w) {
        auto* x = new QLabel(this);
        x->setObjectName(QString::fromLatin1(name));
        x->setGeometry(l, t, w, 17);
        return x;
    };
    SteppedBut = radio("SteppedBut", 8, 18, 120);
    LogSweepBut = radio("LogSweepBut", 140, 18, 140);
    LengthLabel = label("LengthLabel", 8, 42, 80);
    LogLength = new QLineEdit(this);
    LogLength->setObjectName(QStringLiteral("LogLength"));
    LogLength->setGeometry(88, 40, 44, 21);
    AveragesLabel = label("AveragesLabel", 146, 42, 80);
    LogAverages = new QSpinBox(this);
    LogAverages->setObjectName(QStringLiteral("LogAverages"));
    LogAverages->setGeometry(226, 40, 50, 21);
    // The same bounds to which LogSweepRun::Start clamps the averages.
    LogAverages->setRange(1, 64);
    SmoothingLabel = label("SmoothingLabel", 8, 70, 80);
    LogSmoothing = new QComboBox(this);
    LogSmoothing->setObjectName(QStringLiteral("LogSmoothing"));
    LogSmoothing->setGeometry(88, 67, 80, 22);
    LogNoise = new QCheckBox(this);
    LogNoise->setObjectName(QStringLiteral("LogNoise"));
    LogNoise->setGeometry(176, 69, 105, 17);
    DisplayLabel = label("DisplayLabel", 8, 97, 80);
    LogDisplay = new QComboBox(this);
    LogDisplay->setObjectName(QStringLiteral("LogDisplay"));
    LogDisplay->setGeometry(88, 94, 170, 22);
    // One row per entry of kSmoothings, in its order: Fill, Accept and SetLanguage use the row
    // number as index into that table.
    for (int i = 0; i < 6; ++i)
        LogSmoothing->addItem(QString());
    for (int i = 0; i < 4; ++i)
        LogDisplay->addItem(QString());
    // clicked comes only from the user, not from setChecked, so Fill calls EnableLogControls
    // itself.
    connect(SteppedBut, &QRadioButton::clicked, this, [this] { EnableLogControls(); });
    connect(LogSweepBut, &QRadioButton::clicked, this, [this] { EnableLogControls(); });
    SetLanguage('D');
    Fill(TLogSweepSettings{});
}

// Shows a limited copy of the settings; the caller's own stay as they are until Accept.
void TLogSweepGroup::Fill(const TLogSweepSettings& given)
{
    const TLogSweepSettings s = LimitedLogSweepSettings(given);
    (s.chosen ? LogSweepBut : SteppedBut)->setChecked(true);
    // One decimal is kept: 5.46 shows as 5.5.
    LogLength->setText(QString::number(static_cast<double>(s.seconds), 'f', 1));
    LogAverages->setValue(s.averages);
    // Turns the value into its row, so 12 selects row 3. A value missing from the table would
    // leave the selection unchanged.
    for (int i = 0; i < 6; ++i)
        if (kSmoothings[i] == s.smoothing)
            LogSmoothing->setCurrentIndex(i);
    LogDisplay->setCurrentIndex(s.display);
    LogNoise->setChecked(s.noiseFloor);
    EnableLogControls();
}

void TLogSweepGroup::Accept(TLogSweepSettings& s) const
{
    s.chosen = LogSweepBut->isChecked();
    if (auto v = TypedReal(LogLength))
        s.seconds = *v;
    s.averages = LogAverages->value();
    // currentIndex is -1 when no row is selected; that counts as row 0, no smoothing.
    s.smoothing = kSmoothings[std::max(0, LogSmoothing->currentIndex())];
    s.display = std::max(0, LogDisplay->currentIndex());
    s.noiseFloor = LogNoise->isChecked();
    // Limits come last, so that they also cover the freely typed length.
    s = LimitedLogSweepSettings(s);
}

// Changes texts only, so selections and values survive a switch. Letters other than D and E leave
// the present language.
void TLogSweepGroup::SetLanguage(char letter)
{
    const bool german = letter == 'D';
    if (!german && letter != 'E')
        return;
    auto t = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
    setTitle(t("Methode", "Method"));
    SteppedBut->setText(t("gestuft", "stepped"));
    LogSweepBut->setText(t("gleitend (log)", "log sweep"));
    LengthLabel->setText(t("Länge [s]", "Length [s]"));
    AveragesLabel->setText(t("Mittelungen", "Averages"));
    SmoothingLabel->setText(t("Glättung", "Smoothing"));
    DisplayLabel->setText(t("Anzeige", "Display"));
    LogSmoothing->setItemText(0, t("keine", "none"));
    // Starts at 1 because row 0 holds the value 0 and has a word instead; the rows run from 1/48
    // to 1/3.
    for (int i = 1; i < 6; ++i)
        LogSmoothing->setItemText(i, QStringLiteral("1/%1").arg(kSmoothings[i]));
    // The rows follow the values of LogSweepDisplay, 0 to 3, as Fill and Accept pass the row
    // number through unchanged.
    LogDisplay->setItemText(0, t("Frequenzgang", "Response"));
    LogDisplay->setItemText(1, t("Impulsantwort", "Impulse"));
    LogDisplay->setItemText(2, t("Klirr H2, H3", "Harmonics"));
    LogDisplay->setItemText(3, t("Pegel, Rauschteppich", "Level, noise floor"));
    LogNoise->setText(t("Rauschteppich", "Noise floor"));
    LogNoise->setToolTip(t("Nach den Sweeps ein stiller Lauf gleicher Länge", "A silent run of the same length after the sweeps"));
}

void TLogSweepGroup::EnableLogControls()
{
    // Radio buttons with the same parent exclude each other, so asking one is enough.
    const bool on = LogSweepBut->isChecked();
    // The two radio buttons are left out, or the user could not switch back. Disabled controls
    // keep their values, and Accept still reads them.
    for (QWidget* w : std::initializer_list<QWidget*>{LengthLabel, LogLength, AveragesLabel, LogAverages,
                                                      SmoothingLabel, LogSmoothing, LogNoise, DisplayLabel, LogDisplay})
        w->setEnabled(on);
}
