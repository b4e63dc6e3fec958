// The audio format dialog.
#include "audio/audio_format_dialog.h"

#include "audio/sound_system.h"
#include "platform/alsa_names.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/profile_values.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstring>

namespace {
// The user row sits one past the last fixed rate, so every loop over the buttons runs to RateRows
// inclusive, while Rates and rateLabels may only be indexed below it.
constexpr int UserRow = TIOdialog::RateRows;
constexpr int HelpContext = 14;

// Design names: b<rate code><depth>, the user row bu<depth>.
QString ButtonName(int row, int column)
{
    // One code for each fixed rate row, in the row order of the grid. A depth of 16 in row 4 gives
    // "b4416", and in the user row "bu16".
    static const char* rateCodes[] = {"8", "11", "22", "32", "44", "48"};
    const QString depth = QString::number(TIOdialog::Depths[static_cast<std::size_t>(column)]);
    // The user row has no rate code, so it has to return before the table is indexed with its row
    // number.
    if (row == UserRow)
        return QStringLiteral("bu") + depth;
    return QStringLiteral("b") + QLatin1String(rateCodes[row]) + depth;
}
}  // namespace

// Builds all widgets as children of the dialog, which therefore owns them. No setting is read
// here; the values arrive with FormActivate on each show.
TIOdialog::TIOdialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IOdialog"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    auto makeLabel = [this](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    Label2 = makeLabel("Label2", QStringLiteral("Sample rate"));
    Label1 = makeLabel("Label1", QStringLiteral("Bits/Sample"));
    for (int c = 0; c < DepthColumns; ++c) {
        // The depth labels count up from Label3, the rate labels from Label6, and Label12 and
        // Label13 are given singly. More than three depths or six rates would therefore give two
        // labels the same object name.
        depthLabels[static_cast<std::size_t>(c)] =
            makeLabel(("Label" + std::to_string(3 + c)).c_str(), QString::number(Depths[static_cast<std::size_t>(c)]));
        depthLabels[static_cast<std::size_t>(c)]->setAlignment(Qt::AlignCenter);
    }
    for (int r = 0; r < RateRows; ++r)
        rateLabels[static_cast<std::size_t>(r)] =
            makeLabel(("Label" + std::to_string(6 + r)).c_str(),
                      QString::number(Rates[static_cast<std::size_t>(r)]) + QStringLiteral(" Hz"));
    Label13 = makeLabel("Label13", QStringLiteral("User"));
    Label13->setStyleSheet(QStringLiteral("background-color: yellow;"));
    Label13->setAutoFillBackground(true);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFrame(false);
    Edit1->setStyleSheet(QStringLiteral("background-color: yellow;"));
    Edit1->setMaximumWidth(60);
    Label12 = makeLabel("Label12", QStringLiteral("Hz"));

    // A single exclusive group spans all rows and columns, because one button stands for a
    // complete pair of rate and depth.
    group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int r = 0; r <= RateRows; ++r)
        for (int c = 0; c < DepthColumns; ++c) {
            auto* b = new QRadioButton(this);
            b->setObjectName(ButtonName(r, c));
            buttons[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = b;
            group->addButton(b);
        }

    CheckBox1 = new QCheckBox(QStringLiteral("vertausche Kanäle"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(QStringLiteral("Loop Tongenerierung"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setVisible(false);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Abort"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // In a QDialog an auto-default button becomes the default one when it gets the focus. Turning
    // that off here and on the other push buttons leaves the Enter key to OK.
    BitBtn2->setAutoDefault(false);
    BitBtn3 = new QPushButton(QStringLiteral("Help"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setAutoDefault(false);

    AlsaNameLabel = makeLabel("AlsaNameLabel", QStringLiteral("ALSA-Gerät"));
    AlsaNameEdit = new QLineEdit(this);
    AlsaNameEdit->setObjectName(QStringLiteral("AlsaNameEdit"));
    AlsaNameEdit->setPlaceholderText(QStringLiteral("plughw:1,0"));
    AlsaNameButton = new QPushButton(QStringLiteral("Wählen"), this);
    AlsaNameButton->setObjectName(QStringLiteral("AlsaNameButton"));
    AlsaNameButton->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 1, 1, DepthColumns, Qt::AlignCenter);
    grid->addWidget(Label2, 1, 0);
    for (int c = 0; c < DepthColumns; ++c)
        grid->addWidget(depthLabels[static_cast<std::size_t>(c)], 1, 1 + c);
    for (int r = 0; r < RateRows; ++r)
        grid->addWidget(rateLabels[static_cast<std::size_t>(r)], 2 + r, 0);
    auto* user = new QHBoxLayout;
    user->setSpacing(2);
    user->addWidget(Label13);
    user->addWidget(Edit1);
    user->addWidget(Label12);
    grid->addLayout(user, 2 + RateRows, 0);
    for (int r = 0; r <= RateRows; ++r)
        for (int c = 0; c < DepthColumns; ++c)
            grid->addWidget(buttons[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)],
                            2 + r, 1 + c, Qt::AlignCenter);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(CheckBox1);
    boxes->addWidget(CheckBox2);
    auto* named = new QHBoxLayout;
    named->addWidget(AlsaNameLabel);
    named->addWidget(AlsaNameEdit, 1);
    named->addWidget(AlsaNameButton);
    auto* row = new QHBoxLayout;
    row->addWidget(BitBtn1);
    row->addWidget(BitBtn2);
    row->addWidget(BitBtn3);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(boxes);
    top->addLayout(named);
    top->addLayout(row);
    // The dialog stays at its layout's size hint, so it adapts by itself when SetLanguage puts in
    // longer or shorter texts.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    // Abort skips BitBtn1Click, the only place here that hands the rates, depths and swaps over.
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(AlsaNameButton, &QPushButton::clicked, this, [this] { AlsaNameButtonClick(); });
    connect(AlsaNameEdit, &QLineEdit::returnPressed, this, [this] { AlsaNameButtonClick(); });
    connect(BitBtn3, &QPushButton::clicked, this, [] { ShowHelpContext(HelpContext); });
    FormCreate();
}

void TIOdialog::FormCreate()
{
    deviceName.clear();
}

// Letters other than 'D' and 'E' change neither the texts nor the stored language, which
// AlsaNameButtonClick later uses for its warning.
void TIOdialog::SetLanguage(char letter)
{
    if (letter == 'D') {
        CheckBox1->setText(QStringLiteral("vertausche Kanäle"));
        CheckBox2->setText(QStringLiteral("Loop Tongenerierung"));
        AlsaNameLabel->setText(QStringLiteral("ALSA-Gerät"));
        AlsaNameButton->setText(QStringLiteral("Wählen"));
        language = letter;
    } else if (letter == 'E') {
        CheckBox1->setText(QStringLiteral("flip channels"));
        CheckBox2->setText(QStringLiteral("Loop tone generating"));
        AlsaNameLabel->setText(QStringLiteral("ALSA device"));
        AlsaNameButton->setText(QStringLiteral("Choose"));
        language = letter;
    }
}

// Accepts the user row as the last valid row and gives null outside the grid. The callers here
// stay within those bounds and use the result unchecked.
QRadioButton* TIOdialog::Button(int row, int column) const
{
    if (row < 0 || row > RateRows || column < 0 || column >= DepthColumns)
        return nullptr;
    return buttons[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// Reloads on each show, so inputMode has to be set before the dialog is shown.
void TIOdialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormActivate();
}

// An exclusive QButtonGroup refuses to uncheck its checked button, so exclusivity is lifted for
// the loop. Afterwards the group may have no checked button at all until the user picks one.
void TIOdialog::UncheckUserRow()
{
    group->setExclusive(false);
    for (QRadioButton* b : buttons[UserRow])
        b->setChecked(false);
    group->setExclusive(true);
}

// Loads the current state of the direction chosen by inputMode into the fields and widgets,
// discarding choices not yet confirmed with OK. Both swap flags are kept, since BitBtn1Click has
// to pass both back.
void TIOdialog::FormActivate()
{
    GetSwap(inSwap, outSwap);
    int32_t inRate = 0, outRate = 0, inBits = 0, outBits = 0, inUser = 0, outUser = 0;
    GetRates(inRate, outRate);
    GetBits(inBits, outBits);
    GetUserRates(inUser, outUser);
    if (inputMode) {
        deviceName = DeviceName('I', InputDevice());
        setWindowTitle(QStringLiteral("Wave input options for ") + QString::fromStdString(deviceName));
        CheckBox1->setChecked(inSwap);
        rate = inRate;
        bits = inBits;
        userRate = inUser;
    } else {
        deviceName = DeviceName('O', OutputDevice());
        setWindowTitle(QStringLiteral("Wave output options for ") + QString::fromStdString(deviceName));
        CheckBox1->setChecked(outSwap);
        rate = outRate;
        bits = outBits;
        userRate = outUser;
        // The box is never visible, but it carries the loop mode from here to BitBtn1Click, which
        // writes the same value back.
        CheckBox2->setChecked(LoopMode());
    }
    CheckBox2->setVisible(false);
    {
        // Keeps setText from running Edit1Change, which is meant for typed input; the loop below
        // sets up the user row itself.
        const QSignalBlocker block(Edit1);
        Edit1->setText(QString::number(userRate));
    }
    for (int r = 0; r <= RateRows; ++r) {
        const int32_t rowRate = r == UserRow ? userRate : Rates[static_cast<std::size_t>(r)];
        for (int c = 0; c < DepthColumns; ++c)
            Button(r, c)->setEnabled(
                FormatSupported(rowRate, Depths[static_cast<std::size_t>(c)], inputMode));
    }
    // With exclusivity on, the old choice would resist unchecking and could remain when no button
    // matches the new format.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons())
        b->setChecked(false);
    group->setExclusive(true);
    for (int c = 0; c < DepthColumns; ++c) {
        if (Depths[static_cast<std::size_t>(c)] != bits)
            continue;
        // The user rate takes precedence: with rate and userRate both 48000, the user row is
        // checked even if a fixed row has the same rate. If neither matches, nothing is checked.
        if (userRate == rate) {
            Button(UserRow, c)->setChecked(true);
        } else {
            for (int r = 0; r < RateRows; ++r)
                if (Rates[static_cast<std::size_t>(r)] == rate)
                    Button(r, c)->setChecked(true);
        }
    }
}

// Runs on each change of the text, so typing 96000 tries 9, 96, 960, 9600 and then 96000. Text
// that yields no number leaves the buttons and userRate at the last readable value.
void TIOdialog::Edit1Change()
{
    const std::optional<int32_t> value = ParseProfileInteger(Edit1->text().toStdString());
    if (!value)
        return;
    for (int c = 0; c < DepthColumns; ++c)
        Button(UserRow, c)->setEnabled(
            FormatSupported(*value, Depths[static_cast<std::size_t>(c)], inputMode));
    // The earlier choice was made for the previous rate, and its button may just have been
    // disabled, so a depth has to be picked again for the new one.
    UncheckUserRow();
    userRate = *value;
}

// Tries to reach the typed device for the current direction, reports it through DeviceChosen and
// reloads the dialog.
void TIOdialog::AlsaNameButtonClick()
{
    QString typed = AlsaNameEdit->text().trimmed();
    // The prefix is taken off here and put back in the call below, so a name typed with or without
    // it reaches ReachDevice in the same form.
    if (typed.startsWith(QLatin1String(kAlsaNamePrefix)))
        typed = typed.mid(static_cast<int>(std::strlen(kAlsaNamePrefix)));
    if (typed.isEmpty())
        return;
    std::string error;
    const int number = ReachDevice(inputMode ? 'I' : 'O', kAlsaNamePrefix + typed.toStdString(), error);
    // A negative number means failure; the dialog then keeps its device and choices, and the user
    // sees the error text.
    if (number < 0) {
        ShowMessageBox(this, MessageKind::Warning,
                       language == 'E' ? QStringLiteral("ALSA device") : QStringLiteral("ALSA-Gerät"),
                       (language == 'E' ? QStringLiteral("The ALSA device cannot be used:\n")
                                        : QStringLiteral("Das ALSA-Gerät ist nicht nutzbar:\n")) +
                           QString::fromStdString(error));
        return;
    }
    // The receiver is optional and has to run before FormActivate, which asks for the current
    // device again to set the title, the formats and the checked button.
    if (DeviceChosen)
        DeviceChosen(inputMode, number);
    FormActivate();
}

// Stores the choice for the current direction only. With no button checked, rate and bits keep
// what FormActivate read: after typing a new user rate without picking a depth, the old rate is
// stored together with the new userRate.
void TIOdialog::BitBtn1Click()
{
    for (int r = 0; r <= RateRows; ++r)
        for (int c = 0; c < DepthColumns; ++c)
            if (Button(r, c)->isChecked()) {
                rate = r == UserRow ? userRate : Rates[static_cast<std::size_t>(r)];
                bits = Depths[static_cast<std::size_t>(c)];
            }
    if (inputMode) {
        // SetSwap takes both directions, so the other one gets the flag read by FormActivate.
        SetSwap(CheckBox1->isChecked(), outSwap);
        SetRates(rate, 0);
        SetBits(bits, 0);
        SetUserRates(userRate, 0);
    } else {
        SetLoopMode(CheckBox2->isChecked());
        SetSwap(inSwap, CheckBox1->isChecked());
        SetRates(0, rate);
        SetBits(0, bits);
        SetUserRates(0, userRate);
    }
    accept();
}
