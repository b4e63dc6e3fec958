// The diagram options dialog: controls, texts in both languages and the change handlers.
#include "diagram/diagram_options_dialog.h"

#include "diagram/diagram_window.h"
#include "platform/help_viewer.h"
#include "platform/messages.h"
#include "platform/profile_values.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <optional>

namespace {

// Edits a private copy of the diagram's options and tells the diagram when it has changed. Each
// control's handler writes its field of record_ and calls Post, which queues UM_DIAGRAMCHANGED;
// the diagram then collects the whole record through GetOptions. LoadOptions goes the other way,
// filling the controls with signals blocked and loading_ set, then posting once.
// ConnectOptionsDialog installs the hooks that join both sides and must run before changes can
// reach a diagram. This pointer holds the program's shared dialog for Diadlg and does not own it.
Tdiadlg* theDialog = nullptr;

// The position in each list is the DiffMode value: 0 none, 1 first minus second, 2 second minus
// first, 3 sum. The order must therefore be the same in all three lists.
const char* const kDiffDesign[4] = {"none", "K1-K2", "K2-K1", "K1+K2"};
const char* const kDiffGerman[4] = {"keine Dif.", "K1-K2", "K2-K1", "K1+K2"};
const char* const kDiffEnglish[4] = {"no Dif.", "L1-L2", "L2-L1", "L1+L2"};

// An integer as typed: optional blanks around an optional sign and decimal digits.
std::optional<int32_t> TypedInteger(const QString& text)
{
    return ParseProfileInteger(text.trimmed().toStdString());
}

// A number as typed: sign, digits, optional "." and fraction, optional exponent; "." whatever
// the locale.
std::optional<double> TypedNumber(const QString& text)
{
    return ParseProfileDecimal(text.trimmed().toStdString());
}

QString Fixed3(float v)
{
    // QString::number writes "." in every locale, so LoadOptions can read its own output back
    // through TypedNumber.
    return QString::number(double(v), 'f', 3);
}

void Paint(QFrame* swatch, ColorRef c)
{
    QPalette pal = swatch->palette();
    // The Window colour shows only because BuildControls turns on autoFillBackground for the
    // swatches.
    pal.setColor(QPalette::Window, ColorFromRef(c));
    swatch->setPalette(pal);
}

void TextColour(QWidget* w, ColorRef c)
{
    QPalette pal = w->palette();
    // Three text roles are set, so the colour holds whichever of them the widget's style uses for
    // the caption.
    pal.setColor(QPalette::WindowText, ColorFromRef(c));
    pal.setColor(QPalette::ButtonText, ColorFromRef(c));
    pal.setColor(QPalette::Text, ColorFromRef(c));
    w->setPalette(pal);
}

}  // namespace

Tdiadlg* Diadlg()
{
    return theDialog;
}

void SetDiadlg(Tdiadlg* dialog)
{
    // Stores the pointer without taking ownership; passing null makes Diadlg report that there is
    // no dialog.
    theDialog = dialog;
}

Tdiadlg::Tdiadlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("diadlg"));
    setModal(false);
    // A fixed dialog frame: only a close button, and the size its controls need.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Diagramm Options"));
    // Must come before the two calls below, which colour widgets created here. They show the
    // defaults of record_ until LoadOptions brings the diagram's values.
    BuildControls();
    ShowSwatches();
    ShowCheckBoxColours();
}

// Creates the controls, arranges them in three columns and connects the signals last, so that
// setting initial states here runs no change handler.
void Tdiadlg::BuildControls()
{
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    auto swatch = [&](const char* name) {
        auto* f = new QFrame(this);
        named(f, name);
        f->setFrameShape(QFrame::Box);
        f->setAutoFillBackground(true);
        f->setFixedSize(28, 18);
        return f;
    };
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        named(b, name);
        // In a QDialog push buttons are auto-default, so Enter in a line edit could trigger one of
        // them; this turns that off.
        b->setAutoDefault(false);
        return b;
    };
    auto label = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        named(l, name);
        return l;
    };
    auto edit = [&](const char* name) {
        auto* e = new QLineEdit(this);
        named(e, name);
        // The same length as the longest separator the options record provides for.
        e->setMaxLength(255);
        return e;
    };

    Shape1_ = swatch("Shape1");
    Shape2_ = swatch("Shape2");
    Shape3_ = swatch("Shape3");
    Shape4_ = swatch("Shape4");
    Shape5_ = swatch("Shape5");
    Shape6_ = swatch("Shape6");
    const QString change = QString::fromUtf8("ändern");
    Button1_ = button("Button1", change);
    Button2_ = button("Button2", change);
    Button3_ = button("Button3", change);
    Button4_ = button("Button4", change);
    Button5_ = button("Button5", change);
    Button6_ = button("Button6", change);
    Label1_ = label("Label1", QStringLiteral("Diagrammfarbe"));
    Label2_ = label("Label2", QStringLiteral("Gitterfarbe"));
    Label4_ = label("Label4", QStringLiteral("Randfarbe"));
    Label3_ = label("Label3", QStringLiteral("Kurve 1"));
    Label5_ = label("Label5", QStringLiteral("Kurve 2"));
    Label15_ = label("Label15", QStringLiteral("Peak/Dif."));
    coldefault_ = button("coldefault", QStringLiteral(" default Colors"));

    LogDia_ = new QCheckBox(QStringLiteral("log. Diagramm"), this);
    named(LogDia_, "LogDia");
    Label8_ = label("Label8", QStringLiteral("Frequenz in Hz"));
    Label9_ = label("Label9", QStringLiteral("Pegel in dB[FS]"));
    Edit1_ = edit("Edit1");
    Edit2_ = edit("Edit2");
    Edit3_ = edit("Edit3");
    Edit4_ = edit("Edit4");
    Edit5_ = edit("Edit5");
    Edit6_ = edit("Edit6");
    CheckBox1_ = new QCheckBox(QStringLiteral("Auto"), this);
    named(CheckBox1_, "CheckBox1");

    MessVon_ = new QGroupBox(QStringLiteral("Messen von"), this);
    named(MessVon_, "MessVon");
    MessVonGroup_ = new QButtonGroup(MessVon_);
    MessVonGroup_->setExclusive(true);
    auto* messLayout = new QVBoxLayout(MessVon_);
    const char* const messItems[3] = {"Pegel", "Frequenz", "Flanken"};
    for (int i = 0; i < 3; ++i) {
        MessVonItems_[i] = new QRadioButton(QString::fromUtf8(messItems[i]), MessVon_);
        MessVonItems_[i]->setObjectName(QStringLiteral("MessVonItem%1").arg(i));
        // The button's id is its position, 0 level, 1 frequency, 2 slope; MessVonClick and
        // LoadOptions rely on these numbers.
        MessVonGroup_->addButton(MessVonItems_[i], i);
        messLayout->addWidget(MessVonItems_[i]);
    }
    MessVonItems_[0]->setChecked(true);

    PeakGroup_ = new QGroupBox(QStringLiteral("Peak / Dif."), this);
    named(PeakGroup_, "GroupBox2");
    CheckBox2_ = new QCheckBox(QStringLiteral("Peak K 1"), PeakGroup_);
    named(CheckBox2_, "CheckBox2");
    CheckBox3_ = new QCheckBox(QStringLiteral("Peak K 2"), PeakGroup_);
    named(CheckBox3_, "CheckBox3");
    Button7_ = new QPushButton(QStringLiteral(" Reset Peak"), PeakGroup_);
    named(Button7_, "Button7");
    Button7_->setAutoDefault(false);
    ComboBox1_ = new QComboBox(PeakGroup_);
    named(ComboBox1_, "ComboBox1");
    // record_ still holds its defaults at this point, so the list starts on entry 0.
    FillDiffList(kDiffDesign);
    auto* peakLayout = new QVBoxLayout(PeakGroup_);
    peakLayout->addWidget(CheckBox2_);
    peakLayout->addWidget(CheckBox3_);
    peakLayout->addWidget(Button7_);
    peakLayout->addWidget(ComboBox1_);

    CloseBut_ = button("CloseBut", QStringLiteral("CLOSE"));
    BitBtn1_ = button("BitBtn1", QStringLiteral("Help"));

    ColorDialog1_ = new QColorDialog(this);
    ColorDialog1_->setObjectName(QStringLiteral("ColorDialog1"));
    ColorDialog1_->setOption(QColorDialog::DontUseNativeDialog, true);

    // Layout: colours on the left, ranges and step in the middle, modes on the right.
    auto* colours = new QGridLayout;
    // The order on screen differs from the numbering: the margin colour, number 4, stands above
    // curve 1, number 3. The pairs keep swatch, label and button of one colour together.
    const std::pair<QFrame*, std::pair<QLabel*, QPushButton*>> rows[6] = {
        {Shape1_, {Label1_, Button1_}}, {Shape2_, {Label2_, Button2_}},
        {Shape4_, {Label4_, Button4_}}, {Shape3_, {Label3_, Button3_}},
        {Shape5_, {Label5_, Button5_}}, {Shape6_, {Label15_, Button6_}}};
    for (int r = 0; r < 6; ++r) {
        colours->addWidget(rows[r].first, r, 0);
        colours->addWidget(rows[r].second.first, r, 1);
        colours->addWidget(rows[r].second.second, r, 2);
    }
    colours->addWidget(coldefault_, 6, 0, 1, 3);

    auto* ranges = new QGridLayout;
    ranges->addWidget(LogDia_, 0, 0, 1, 2);
    ranges->addWidget(Label8_, 1, 0, 1, 2);
    ranges->addWidget(label("Label6", QStringLiteral("min")), 2, 0);
    ranges->addWidget(label("Label7", QStringLiteral("max")), 2, 1);
    ranges->addWidget(Edit1_, 3, 0);
    ranges->addWidget(Edit2_, 3, 1);
    ranges->addWidget(Label9_, 4, 0, 1, 2);
    ranges->addWidget(label("Label10", QStringLiteral("min")), 5, 0);
    ranges->addWidget(label("Label11", QStringLiteral("max")), 5, 1);
    ranges->addWidget(Edit3_, 6, 0);
    ranges->addWidget(Edit4_, 6, 1);
    auto* stepping = new QGroupBox(QStringLiteral("Stepping"), this);
    named(stepping, "GroupBox1");
    auto* stepLayout = new QHBoxLayout(stepping);
    stepLayout->addWidget(CheckBox1_);
    // Both controls were created as children of the dialog and move into the group box here.
    CheckBox1_->setParent(stepping);
    Edit5_->setParent(stepping);
    // Wide enough for "-100.000", a value in the three-decimal form Fixed3 produces.
    Edit5_->setMinimumWidth(Edit5_->fontMetrics().horizontalAdvance(QStringLiteral("-100.000")) + 12);
    stepLayout->addWidget(Edit5_);
    auto* dB = new QLabel(QStringLiteral("dB"), stepping);
    dB->setObjectName(QStringLiteral("Label12"));
    stepLayout->addWidget(dB);
    ranges->addWidget(stepping, 7, 0, 1, 2);
    ranges->addWidget(label("Label13", QStringLiteral("Textfile Separator")), 8, 0, 1, 2);
    ranges->addWidget(Edit6_, 9, 0, 1, 2);

    auto* modes = new QVBoxLayout;
    modes->addWidget(MessVon_);
    modes->addWidget(PeakGroup_);
    modes->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CloseBut_);
    buttons->addWidget(BitBtn1_);
    modes->addLayout(buttons);

    auto* top = new QHBoxLayout(this);
    top->addLayout(colours);
    top->addLayout(ranges);
    top->addLayout(modes);
    // Keeps the dialog at the size its layout asks for, so it adjusts when SetLanguage changes the
    // lengths of the texts.
    top->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2_, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3_, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4_, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5_, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6_, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(coldefault_, &QPushButton::clicked, this, [this] { coldefaultClick(); });
    // toggled also fires when code changes the state, unlike clicked. Code that sets these
    // controls must therefore block their signals, as LoadOptions does.
    connect(LogDia_, &QCheckBox::toggled, this, [this] { LogDiaClick(); });
    connect(Edit1_, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    connect(Edit2_, &QLineEdit::textChanged, this, [this] { Edit2Change(); });
    connect(Edit3_, &QLineEdit::textChanged, this, [this] { Edit3Change(); });
    connect(Edit4_, &QLineEdit::textChanged, this, [this] { Edit4Change(); });
    connect(CheckBox1_, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
    connect(Edit5_, &QLineEdit::textChanged, this, [this] { Edit5Change(); });
    connect(Edit6_, &QLineEdit::textChanged, this, [this] { Edit6Change(); });
    // A change of selection toggles two buttons, one off and one on; acting on the second alone
    // runs MessVonClick once per change.
    connect(MessVonGroup_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            MessVonClick();
    });
    connect(CheckBox2_, &QCheckBox::toggled, this, [this] { CheckBox2Click(); });
    connect(CheckBox3_, &QCheckBox::toggled, this, [this] { CheckBox3Click(); });
    connect(Button7_, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(ComboBox1_, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(CloseBut_, &QPushButton::clicked, this, [this] { CloseButClick(); });
    connect(BitBtn1_, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

void Tdiadlg::FillDiffList(const char* const items[4])
{
    // Clearing and refilling moves the current index, which would otherwise run ComboBox1Change
    // and overwrite DiffMode before it is restored below.
    const QSignalBlocker block(ComboBox1_);
    ComboBox1_->clear();
    for (int i = 0; i < 4; ++i)
        ComboBox1_->addItem(QString::fromUtf8(items[i]));
    ComboBox1_->setCurrentIndex(0);
    // An index outside the list leaves entry 0 showing, while record_ keeps its value.
    if (record_.DiffMode >= 0 && record_.DiffMode < 4)
        ComboBox1_->setCurrentIndex(record_.DiffMode);
}

void Tdiadlg::Post()
{
    // During LoadOptions the handlers run to normalise the record, and each would send a message;
    // loading_ holds them back until the single one at the end.
    if (loading_ || !target_)
        return;
    // The message is queued and carries no options. The diagram reads the record when it handles
    // the message, so after several quick changes it already sees the latest state.
    postMessage(target_, UM_DIAGRAMCHANGED);
}

void Tdiadlg::ShowSwatches()
{
    Paint(Shape1_, record_.ColDia);
    Paint(Shape2_, record_.ColGrid);
    Paint(Shape3_, record_.ColLine1);
    Paint(Shape4_, record_.ColMargin);
    Paint(Shape5_, record_.ColLine2);
    Paint(Shape6_, record_.ColLine3);
}

void Tdiadlg::ShowCheckBoxColours()
{
    // The two peak boxes carry the colours of curves 1 and 2, so this must be called after either
    // colour changes.
    TextColour(CheckBox2_, record_.ColLine1);
    TextColour(CheckBox3_, record_.ColLine2);
}

void Tdiadlg::LoadOptions(const TDiagramOptions& record)
{
    record_ = record;
    // A reset request is meant for one use, so one left in the incoming record must not be sent
    // back to the diagram.
    record_.ResetPeakRequested = false;
    loading_ = true;
    {
        // Without the blockers a half-filled form would be written back: Edit1Change, for example,
        // would run before the other fields show the new record. The radio buttons are covered
        // through their group, since the handler is connected there.
        const QSignalBlocker b1(Edit1_), b2(Edit2_), b3(Edit3_), b4(Edit4_), b5(Edit5_),
            b6(Edit6_), b7(CheckBox1_), b8(CheckBox2_), b9(CheckBox3_), b10(ComboBox1_),
            b11(LogDia_), b12(MessVonGroup_);
        ShowSwatches();
        // Slope wins over frequency, and level is shown when neither is set, so one item is
        // selected for every combination of flags.
        const int item = record_.MeasureSlope ? 2 : record_.MeasureFrequency ? 1 : 0;
        MessVonItems_[item]->setChecked(true);
        LogDia_->setChecked(record_.XLog);
        Edit1_->setText(QString::number(record_.XMinSetting));
        Edit2_->setText(QString::number(record_.XMaxSetting));
        Edit3_->setText(Fixed3(record_.YMinSetting));
        Edit4_->setText(Fixed3(record_.YMaxSetting));
        Edit5_->setText(Fixed3(record_.YStep));
        CheckBox1_->setChecked(record_.YStepAuto);
        Edit6_->setText(QString::fromStdString(record_.Separator));
        CheckBox2_->setChecked(record_.PeakK1);
        CheckBox3_->setChecked(record_.PeakK2);
        ShowCheckBoxColours();
        if (record_.DiffMode >= 0 && record_.DiffMode < ComboBox1_->count())
            ComboBox1_->setCurrentIndex(record_.DiffMode);
    }
    // The filled fields count as typed: the record takes the shown (rounded) values.
    Edit1Change();
    Edit2Change();
    Edit3Change();
    Edit4Change();
    // Also enables or disables the manual step field, which the blocked signal above did not do.
    CheckBox1Click();
    Edit5Change();
    Edit6Change();
    // Must be cleared before Post, which otherwise returns without sending.
    loading_ = false;
    Post();
}

void Tdiadlg::GetOptions(TDiagramOptions& record)
{
    record = record_;
    // The caller gets the reset request once; clearing it afterwards keeps a second collection
    // from resetting the peak curve again.
    record_.ResetPeakRequested = false;
}

TDiagramOptions Tdiadlg::GetOptions()
{
    TDiagramOptions record;
    GetOptions(record);
    return record;
}

void Tdiadlg::SetLanguage(char letter)
{
    // Other letters leave the present texts in place.
    if (letter != 'D' && letter != 'E')
        return;
    const bool de = letter == 'D';
    auto t = [de](const char* g, const char* e) { return QString::fromUtf8(de ? g : e); };
    setWindowTitle(t("Diagramm Optionen", "Diagram options"));
    Label1_->setText(t("Diagrammfarbe", "Diagram color"));
    Label2_->setText(t("Gitterfarbe", "Grid color"));
    Label4_->setText(t("Randfarbe", "Margin color"));
    Label3_->setText(t("Kurve 1", "Line 1"));
    Label5_->setText(t("Kurve 2", "Line 2"));
    Label8_->setText(t("Frequenz in Hz", "Frequency in Hz"));
    Label9_->setText(t("Pegel in dB[FS]", "Level in dB[FS]"));
    for (QPushButton* b : {Button1_, Button2_, Button3_, Button4_, Button5_, Button6_})
        b->setText(t("ändern", "change"));
    CheckBox2_->setText(t("Peak K 1", "Peak L 1"));
    CheckBox3_->setText(t("Peak K 2", "Peak L 2"));
    LogDia_->setText(t("log. Diagramm", "log. diagram"));
    MessVon_->setTitle(t("Messen von", "Meas. of"));
    MessVonItems_[0]->setText(t("Pegel", "Level"));
    MessVonItems_[1]->setText(t("Frequenz", "Frequency"));
    MessVonItems_[2]->setText(t("Flanken", "Slope"));
    // Refills the list in the new language; FillDiffList restores the selected mode and sends no
    // change.
    FillDiffList(de ? kDiffGerman : kDiffEnglish);
}

// Lets the user choose a colour for one field of record_, passed by reference. On cancel the field
// stays untouched and false is returned, so the caller neither repaints nor posts.
bool Tdiadlg::RunColourDialog(ColorRef& field)
{
    ColorDialog1_->setCurrentColor(ColorFromRef(field));
    // Qt's colour dialog retranslates its labels on a language switch but keeps the title it
    // was made with: it is taken anew in the language now in force.
    ColorDialog1_->setWindowTitle(QColorDialog::tr("Select Color"));
    if (ColorDialog1_->exec() != QDialog::Accepted)
        return false;
    field = RefFromColor(ColorDialog1_->selectedColor());
    return true;
}

void Tdiadlg::Button1Click()
{
    if (RunColourDialog(record_.ColDia)) {
        ShowSwatches();
        Post();
    }
}

void Tdiadlg::Button2Click()
{
    if (RunColourDialog(record_.ColGrid)) {
        ShowSwatches();
        Post();
    }
}

void Tdiadlg::Button3Click()
{
    if (RunColourDialog(record_.ColLine1)) {
        ShowSwatches();
        // Curve 1's colour is also the text colour of the first peak box, so that is renewed along
        // with the swatch.
        ShowCheckBoxColours();
        Post();
    }
}

void Tdiadlg::Button4Click()
{
    if (RunColourDialog(record_.ColMargin)) {
        ShowSwatches();
        Post();
    }
}

void Tdiadlg::Button5Click()
{
    if (RunColourDialog(record_.ColLine2)) {
        ShowSwatches();
        ShowCheckBoxColours();
        Post();
    }
}

void Tdiadlg::Button6Click()
{
    if (RunColourDialog(record_.ColLine3)) {
        ShowSwatches();
        Post();
    }
}

void Tdiadlg::coldefaultClick()
{
    // Curve 1 blue and curve 2 red here, unlike the diagram's built-in colours; cursor and text
    // colours stay.
    record_.ColDia = kColAqua;
    record_.ColGrid = kColYellow;
    record_.ColLine1 = kColBlue;
    record_.ColLine2 = kColRed;
    record_.ColLine3 = kColGreen;
    record_.ColMargin = kColSilver;
    ShowSwatches();
    ShowCheckBoxColours();
    Post();
}

void Tdiadlg::LogDiaClick()
{
    record_.XLog = LogDia_->isChecked();
    Post();
}

void Tdiadlg::Edit1Change()
{
    // Runs on every change of the text. An unfinished entry such as an empty field does not parse
    // and changes nothing. A number outside 1 to 50000, or not below the maximum, leaves the old
    // minimum in the record while the field keeps what was typed.
    const auto v = TypedInteger(Edit1_->text());
    if (!v)
        return;
    if (*v > 0 && *v <= 50000 && *v < record_.XMaxSetting)
        record_.XMinSetting = *v;
    Post();
}

void Tdiadlg::Edit2Change()
{
    const auto v = TypedInteger(Edit2_->text());
    if (!v)
        return;
    // The counterpart of Edit1Change: the maximum must stay above the stored minimum, so with a
    // minimum of 20 a typed 20 is not taken and 21 is.
    if (*v > 0 && *v <= 50000 && *v > record_.XMinSetting)
        record_.XMaxSetting = *v;
    Post();
}

void Tdiadlg::Edit3Change()
{
    const auto v = TypedNumber(Edit3_->text());
    if (!v)
        return;
    // Compared as float because the record stores floats; two doubles that differ only beyond
    // float precision would otherwise pass as distinct and be stored as equal limits.
    if (float(*v) < record_.YMaxSetting)
        record_.YMinSetting = float(*v);
    Post();
}

void Tdiadlg::Edit4Change()
{
    const auto v = TypedNumber(Edit4_->text());
    if (!v)
        return;
    // Keeps the maximum strictly above the minimum, so the record's level range stays greater than
    // zero.
    if (float(*v) > record_.YMinSetting)
        record_.YMaxSetting = float(*v);
    Post();
}

void Tdiadlg::CheckBox1Click()
{
    record_.YStepAuto = CheckBox1_->isChecked();
    // The manual step can be edited only while automatic stepping is off; its value stays in the
    // record meanwhile.
    Edit5_->setEnabled(!record_.YStepAuto);
    Post();
}

void Tdiadlg::Edit5Change()
{
    const auto v = TypedNumber(Edit5_->text());
    if (!v)
        return;
    record_.YStep = float(*v);
    Post();
}

void Tdiadlg::Edit6Change()
{
    // The field limits typed characters, but UTF-8 may need several bytes for one of them, so the
    // converted text is limited once more.
    record_.Separator = CutText(Edit6_->text().toStdString(), 255);
    Post();
}

void Tdiadlg::MessVonClick()
{
    const int item = MessVonGroup_->checkedId();
    // All three flags are written from one number, so at most one of them is set after this.
    record_.MeasureLevel = item == 0;
    record_.MeasureFrequency = item == 1;
    record_.MeasureSlope = item == 2;
    Post();
}

void Tdiadlg::CheckBox2Click()
{
    if (CheckBox2_->isChecked()) {
        // Curve 3 can show one thing at a time: the peak of curve 1, the peak of curve 2 or a
        // combination. Ticking this box therefore switches the other two off. Their signals are
        // blocked to avoid nested handlers and extra messages, which is why their record fields
        // are set by hand here.
        const QSignalBlocker b3(CheckBox3_), bc(ComboBox1_);
        CheckBox3_->setChecked(false);
        record_.PeakK2 = false;
        record_.DiffMode = 0;
        ComboBox1_->setCurrentIndex(0);
    }
    // Runs for ticking and unticking alike; unticking clears this flag and leaves the other two
    // settings alone.
    record_.PeakK1 = CheckBox2_->isChecked();
    Post();
}

void Tdiadlg::CheckBox3Click()
{
    if (CheckBox3_->isChecked()) {
        // The same exclusion as in CheckBox2Click, with the roles of the two peak boxes exchanged.
        const QSignalBlocker b2(CheckBox2_), bc(ComboBox1_);
        CheckBox2_->setChecked(false);
        record_.PeakK1 = false;
        record_.DiffMode = 0;
        ComboBox1_->setCurrentIndex(0);
    }
    record_.PeakK2 = CheckBox3_->isChecked();
    Post();
}

void Tdiadlg::ComboBox1Change()
{
    const int index = ComboBox1_->currentIndex();
    // A combo box without a selection reports -1, which is not a valid DiffMode.
    if (index < 0)
        return;
    record_.DiffMode = index;
    // Choosing a combination takes curve 3 away from both peaks. Entry 0 asks for none, so the
    // peak boxes can stay as they are.
    if (index != 0) {
        const QSignalBlocker b2(CheckBox2_), b3(CheckBox3_);
        CheckBox2_->setChecked(false);
        CheckBox3_->setChecked(false);
        record_.PeakK1 = false;
        record_.PeakK2 = false;
    }
    Post();
}

void Tdiadlg::Button7Click()
{
    // The flag travels with the next record the diagram collects, and GetOptions clears it after
    // handing it over.
    record_.ResetPeakRequested = true;
    Post();
}

void Tdiadlg::CloseButClick()
{
    // Hides the dialog without deleting it; record_ and the pending messages remain usable for the
    // diagram.
    hide();
}

void Tdiadlg::BitBtn1Click()
{
    ShowHelpContext(16);
}

// Joins one diagram and one dialog: the dialog learns where to post, and the diagram receives
// three hooks, for opening the dialog, for refreshing it and for collecting its options.
void ConnectOptionsDialog(TDiagramm& diagram, Tdiadlg& dialog)
{
    dialog.SetDiagramTarget(&diagram);
    // The dialog may go first at program end; the diagram then finds the hooks inert.
    QPointer<Tdiadlg> d = &dialog;
    // The hooks capture guarded pointers by value. A QPointer turns null when its object is
    // destroyed, so a later call takes the branch for a missing object.
    QPointer<TDiagramm> diagramPtr = &diagram;
    diagram.ShowOptionsDialog = [d](const TDiagramOptions& record) {
        if (!d)
            return;
        // Loaded before it is shown, so the dialog appears with the diagram's present values;
        // raise brings it forward if it was already open.
        d->LoadOptions(record);
        d->show();
        d->raise();
    };
    diagram.ReloadOptionsDialog = [d](const TDiagramOptions& record) {
        // Refreshes the fields even while the dialog is hidden, so its record follows the limits
        // changed in the diagram window.
        if (d)
            d->LoadOptions(record);
    };
    diagram.DialogOptions = [d, diagramPtr] {
        // Without a dialog the diagram gets its own options back, so applying them keeps its
        // settings instead of replacing them with defaults.
        if (d)
            return d->GetOptions();
        return diagramPtr ? diagramPtr->Options() : TDiagramOptions();
    };
}
