// The analysis dialog TAnaly.
#include "analysis/analysis_dialog.h"

#include "analysis/analysis_settings_file.h"
#include "analysis/thdn.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/profile_values.h"
#include "platform/typed_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int ClientWidth = 249;
constexpr int ClientHeight = 206;
// Texts the program keeps are at most 255 characters.
constexpr int MaxFilterNameLength = 255;
constexpr const char* UserFilter = "USER";

// Widens a caption to its text (at least the design width, at most room).
void FitCaption(QWidget* caption, int designWidth, int room)
{
    int needed = caption->sizeHint().width();
    if (const auto* label = qobject_cast<const QLabel*>(caption))
        needed = label->fontMetrics().horizontalAdvance(label->text()) + 1;
    caption->resize(std::clamp(needed, designWidth, std::max(designWidth, room)), caption->height());
}

}  // namespace

QStringList TAnaly::FilterNames()
{
    QStringList names;
    for (const WeightingTable& table : BuiltInWeightings())
        names << QString::fromUtf8(table.name);
    names << QString::fromLatin1(UserFilter);
    return names;
}

TAnaly::TAnaly(std::string configFile, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      configFile_(std::move(configFile))
{
    setObjectName(QStringLiteral("Analy"));
    setModal(true);
    // Arial's metrics (Liberation Sans here) let every caption of both languages fit the
    // designed geometry; the wider DejaVu Sans would cut the longer ones.
    setFont(QFont(QStringLiteral("ARIAL"), 8));
    setFixedSize(ClientWidth, ClientHeight);

    auto label = [this](const char* name, const QString& text, int l, int t, int w, int h) {
        auto* x = new QLabel(text, this);
        x->setObjectName(QString::fromLatin1(name));
        x->setGeometry(l, t, w, h);
        return x;
    };
    auto edit = [this](const char* name, int l, int t, int w, int h) {
        auto* x = new QLineEdit(this);
        x->setObjectName(QString::fromLatin1(name));
        x->setGeometry(l, t, w, h);
        return x;
    };
    auto button = [this](const char* name, const QString& text, int l, int t, int w, int h) {
        auto* x = new QPushButton(text, this);
        x->setObjectName(QString::fromLatin1(name));
        x->setGeometry(l, t, w, h);
        x->setAutoDefault(false);
        return x;
    };

    Label1 = label("Label1", QStringLiteral("Frequenz low"), 9, 15, 74, 16);
    Edit1 = edit("Edit1", 86, 9, 113, 21);
    Label5 = label("Label5", QStringLiteral("Hz"), 206, 13, 23, 16);
    Label2 = label("Label2", QStringLiteral("Frequenz high"), 9, 39, 76, 16);
    Edit2 = edit("Edit2", 86, 35, 113, 21);
    Label6 = label("Label6", QStringLiteral("Hz"), 206, 37, 25, 16);
    Label3 = label("Label3", QStringLiteral("Filter"), 9, 68, 52, 17);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(86, 61, 113, 21);
    ComboBox1->setEditable(true);
    // A typed name stays a name: it is not added to the list.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->lineEdit()->setMaxLength(MaxFilterNameLength);
    ComboBox1->addItems(FilterNames());
    ComboBox1->setMaxVisibleItems(ComboBox1->count());
    CheckBox1 = new QCheckBox(QStringLiteral("Grundwelle automatisch"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(10, 94, 141, 17);
    Edit3 = edit("Edit3", 9, 116, 71, 21);
    Label7 = label("Label7", QStringLiteral("Hz manuell"), 90, 120, 59, 17);
    // The free place right of the automatic fundamental's box keeps the dialog's size.
    CheckBox2 = new QCheckBox(QStringLiteral("Oberwellen"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setGeometry(160, 94, 86, 17);
    Edit4 = edit("Edit4", 9, 142, 71, 21);
    Label4 = label("Label4", QStringLiteral("dB Schwellwert Automatik"), 90, 145, 131, 16);
    BitBtn1 = button("BitBtn1", QStringLiteral("OK"), 9, 174, 70, 25);
    BitBtn1->setDefault(true);
    BitBtn2 = button("BitBtn2", QStringLiteral("Abbruch"), 88, 174, 70, 25);
    BitBtn3 = button("BitBtn3", QStringLiteral("&Hilfe"), 167, 174, 70, 25);

    OpenDialog1_ = new QFileDialog(this);
    OpenDialog1_->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1_->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1_->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1_->setNameFilter(QStringLiteral("Filter File (*.cor)"));

    setWindowTitle(QStringLiteral("Analyse Dialog"));

    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    // A pick from the list; a typed name is taken as it stands when OK is pressed.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, [] { ShowHelpContext(HelpContext); });
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setObjectName(QStringLiteral("HelpKey"));
    connect(f1, &QShortcut::activated, this, [] { ShowHelpContext(HelpContext); });

    SetLanguage('D');
    LoadAnalysisSettings(configFile_);
}

TAnaly::~TAnaly()
{
    SaveAnalysisSettings(configFile_);
}

void TAnaly::SetLanguage(char letter)
{
    const bool german = letter == 'D';
    if (!german && letter != 'E')
        return;
    auto t = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
    setWindowTitle(t("Analyse Dialog", "Analyze Dialog"));
    Label1->setText(t("Frequenz low", "Frequency low"));
    Label2->setText(t("Frequenz high", "Frequency high"));
    CheckBox1->setText(t("Grundwelle automatisch", "Fundamental automatic"));
    Label7->setText(t("Hz manuell", "Hz manually"));
    Label4->setText(t("dB Schwellwert Automatik", "dB treshhold automatic"));
    BitBtn3->setText(t("&Hilfe", "&Help"));
    // The captions with nothing to their right may grow to the dialog's edge where a font is
    // wider than the design's.
    CheckBox2->setText(t("Oberwellen", "Harmonics"));
    CheckBox2->setToolTip(t("Pegel von H2 bis H9, THD und Rauschen neben THD+N",
                            "Levels of H2 to H9, THD and noise beside THD+N"));
    FitCaption(Label7, 59, ClientWidth - Label7->x());
    FitCaption(CheckBox2, 86, ClientWidth - CheckBox2->x());
    FitCaption(Label4, 131, ClientWidth - Label4->x());
    FitCaption(CheckBox1, 141, CheckBox2->x() - 4 - CheckBox1->x());
    messages_.lowFrequency = t("Frequenz low nicht korrekt", "Frequency low not correct");
    messages_.highFrequency = t("Frequenz high nicht korrekt", "Frequency high not correct");
    messages_.ordering = t("Frequenz high sollte gr\xC3\xB6\xC3\x9F" "er low sein",
                           "Frequency high must be greater then low value");
    messages_.fundamental = t("Grundfrequenz nicht korrekt", "Fundamental not correct");
    messages_.threshold = t("Pegel Schwellwert nicht korrekt", "Treshhold Value not correct");
    SetReadoutLanguage(letter);
}

void TAnaly::FillFromSettings()
{
    const AnalysisSettings& s = Analysis();
    CheckBox1->setChecked(s.fundamentalAuto);
    CheckBox2->setChecked(s.harmonicBreakdownOn);
    Edit3->setEnabled(!s.fundamentalAuto);
    Label7->setEnabled(!s.fundamentalAuto);
    ComboBox1->setEditText(QString::fromStdString(s.filterName));
    Edit1->setText(QString::number(s.lowFrequency));
    Edit2->setText(QString::number(s.highFrequency));
    Edit3->setText(QString::fromStdString(FormatProfileDecimal(s.fundamental, 0)));
    // A threshold that is not a positive amplitude has no level: it shows as no signal.
    const double db = s.fundamentalThreshold > 0.0 ? 20.0 * std::log10(s.fundamentalThreshold) : -192.0;
    Edit4->setText(QString::fromStdString(FormatProfileDecimal(std::isfinite(db) ? db : -192.0, 1)));
}

int TAnaly::Parameter1Click()
{
    FillFromSettings();
    return exec();
}

void TAnaly::CheckBox1Click()
{
    const bool automatic = CheckBox1->isChecked();
    Edit3->setEnabled(!automatic);
    Label7->setEnabled(!automatic);
    Analysis().fundamentalAuto = automatic;
}

void TAnaly::ComboBox1Change()
{
    if (ComboBox1->currentText() != QLatin1String(UserFilter))
        return;
    if (OpenDialog1_->exec() != QDialog::Accepted || OpenDialog1_->selectedFiles().isEmpty())
        return;
    // The reader shows its own messages; it leaves the curve inactive (OK makes it active).
    LoadCurveFile(Analysis().weightingCurve, OpenDialog1_->selectedFiles().first().toStdString());
}

void TAnaly::Refuse(const QString& message)
{
    ShowMessageBox(this, MessageKind::Warning, QStringLiteral("Zorvatone"), message);
}

void TAnaly::BitBtn1Click()
{
    // A band edge or fundamental the configuration cannot hold as typed (0 and negative values
    // are read back as something else) is refused like one that is not a number.
    const std::optional<int32_t> low = TypedInteger(Edit1);
    if (!low || *low <= 0)
        return Refuse(messages_.lowFrequency);
    const std::optional<int32_t> high = TypedInteger(Edit2);
    if (!high)
        return Refuse(messages_.highFrequency);
    if (*high <= *low)
        return Refuse(messages_.ordering);
    const std::optional<int32_t> fundamental = TypedInteger(Edit3);
    if (!fundamental || *fundamental < 0)
        return Refuse(messages_.fundamental);
    const std::optional<double> threshold = TypedNumber(Edit4);
    if (!threshold || *threshold > 0.0)
        return Refuse(messages_.threshold);

    AnalysisSettings& s = Analysis();
    s.lowFrequency = *low;
    s.highFrequency = *high;
    s.fundamentalThreshold = std::pow(10.0, *threshold / 20.0);
    s.fundamentalAuto = CheckBox1->isChecked();
    s.fundamental = *fundamental;
    s.harmonicBreakdownOn = CheckBox2->isChecked();
    SelectWeighting(ComboBox1->currentText().toStdString());
    accept();
}

void TAnaly::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    curveBefore_ = Analysis().weightingCurve;
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

void TAnaly::done(int result)
{
    // A user curve read while the dialog was open is taken only with OK: after a cancel the
    // readouts keep measuring with the filter they name.
    if (result != QDialog::Accepted && curveBefore_)
        Analysis().weightingCurve = *curveBefore_;
    curveBefore_.reset();
    SaveAnalysisSettings(configFile_);
    QDialog::done(result);
}
