// The calibration dialog TEichDlg.
#include "calibration/calibration_dialog.h"

#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/typed_fields.h"

#include <QFrame>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

namespace {

// Builds and runs a non-modal dialog in which the user raises a test signal until the indicator
// reports overloads, then types the voltage reached. "Begin" starts a CalibrationLoop that asks
// for each block through a posted UM_CALIBNEXT, which customEvent hands back to the loop. The loop
// returns indicator and failure texts through callbacks set in the constructor.
// FillCalibrationDialog must come first, as it supplies the main window and the three values. OK
// needs both a measured block and usable numbers, and hiding the dialog ends the loop.
constexpr int ClientWidth = 344;
constexpr int ClientHeight = 236;
constexpr int SoundErrorHelpContext = 17;
// The smallest voltage the settings file keeps (one decimal): anything below would come back
// as 0 mV at the next start, and with it dBV, dBu and dBm would read as dBFS.
constexpr float SmallestStoredMv = 0.05f;

}  // namespace

TEichDlg::TEichDlg(QWidget* parent, CalibrationAudio* audio)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    // A passed audio object stays the caller's property; only the fallback is owned here.
    if (!audio) {
        ownAudio_ = std::make_unique<SoundSystemCalibrationAudio>();
        audio = ownAudio_.get();
    }
    // Posting instead of calling CalibNext directly lets each round return to the event loop, so
    // blocks do not nest in one another and the window stays responsive. The lambdas here and
    // below read members such as Label3 when they run, so nothing may trigger them before the
    // widgets exist.
    loop_ = std::make_unique<CalibrationLoop>(*audio, [this] { postMessage(this, UM_CALIBNEXT); });
    loop_->onIndicator = [this](const QString& text) { Label3->setText(text); };
    loop_->onFailure = [this](const QString& text) { ShowCaptureFailure(text); };

    setObjectName(QStringLiteral("EichDlg"));
    setModal(false);
    // Arial's metrics (Liberation Sans here) keep the longer captions of both languages inside
    // the designed geometry.
    QFont font(QStringLiteral("ARIAL"), 8);
    font.setBold(true);
    setFont(font);
    setFixedSize(ClientWidth, ClientHeight);

    auto label = [](QWidget* parent, const char* name, int l, int t, int w, int h) {
        auto* x = new QLabel(parent);
        x->setObjectName(QString::fromLatin1(name));
        x->setGeometry(l, t, w, h);
        return x;
    };
    auto edit = [](QWidget* parent, const char* name, int l, int t, int w, int h) {
        auto* x = new QLineEdit(parent);
        x->setObjectName(QString::fromLatin1(name));
        x->setGeometry(l, t, w, h);
        return x;
    };
    auto button = [](QWidget* parent, const char* name, const QString& text, int l, int t, int w, int h) {
        auto* x = new QPushButton(text, parent);
        x->setObjectName(QString::fromLatin1(name));
        x->setGeometry(l, t, w, h);
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
        // whichever has the focus. With this off, Enter goes to OKBtn, the one set as default
        // below.
        x->setAutoDefault(false);
        return x;
    };

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(12, 16, 317, 88);
    Label1 = label(GroupBox1, "Label1", 6, 19, 171, 60);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Bevel2 = new QFrame(GroupBox1);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    Bevel2->setFrameShape(QFrame::Box);
    Bevel2->setFrameShadow(QFrame::Sunken);
    // The frame covers x 202 to 300 and y 12 to 31 in GroupBox1. Label3 has the same parent and
    // covers x 204 to 298 and y 15 to 27, so the two must be moved together.
    Bevel2->setGeometry(202, 12, 99, 20);
    // The indicator spans the frame's inside, so "over" with a count of five digits fits.
    Label3 = label(GroupBox1, "Label3", 204, 15, 95, 13);
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setStyleSheet(QStringLiteral("color: #ff0000"));
    Label3->setText(loop_->Indicator());
    EichmV = edit(GroupBox1, "EichmV", 204, 36, 59, 21);
    // The voltage can be typed only once a run has ended, by "End" or by a capture failure.
    EichmV->setEnabled(false);
    EichmV->setAlignment(Qt::AlignRight);
    Label2 = label(GroupBox1, "Label2", 267, 39, 45, 13);
    Label2->setText(QStringLiteral("mV eff"));
    Button1 = button(GroupBox1, "Button1", QStringLiteral("Begin"), 181, 61, 50, 18);
    Button2 = button(GroupBox1, "Button2", QStringLiteral("End"), 241, 60, 48, 19);

    GroupBox2 = new QGroupBox(this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(12, 110, 317, 75);
    Label4 = label(GroupBox2, "Label4", 10, 24, 41, 13);
    Edit2 = edit(GroupBox2, "Edit2", 52, 20, 67, 21);
    Label5 = label(GroupBox2, "Label5", 10, 48, 41, 13);
    Label5->setText(QStringLiteral("Offset"));
    Edit3 = edit(GroupBox2, "Edit3", 52, 42, 67, 21);
    Label6 = label(GroupBox2, "Label6", 126, 20, 185, 13);
    Label8 = label(GroupBox2, "Label8", 126, 35, 185, 13);
    Label9 = label(GroupBox2, "Label9", 126, 50, 185, 13);

    OKBtn = button(this, "OKBtn", QStringLiteral("OK"), 14, 199, 75, 27);
    OKBtn->setDefault(true);
    CancelBtn = button(this, "CancelBtn", QStringLiteral("Abbruch"), 137, 200, 75, 27);
    HelpBtn = button(this, "HelpBtn", QStringLiteral("&Hilfe"), 255, 200, 75, 27);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(HelpContext); });
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setObjectName(QStringLiteral("HelpKey"));
    connect(f1, &QShortcut::activated, this, [] { ShowHelpContext(HelpContext); });

    // Comes last because it writes to the labels, groups and loop_ created above.
    SetLanguage('D');
}

// Members go in reverse order of declaration, so loop_ is destroyed before the ownAudio_ it refers
// to. A capture handler that fires later finds its weak pointer expired and does nothing.
TEichDlg::~TEichDlg() = default;

void TEichDlg::SetLanguage(char letter)
{
    const bool german = letter == 'D';
    // An unknown letter leaves all texts as they were.
    if (!german && letter != 'E')
        return;
    // The literals hold umlauts as UTF-8 bytes, hence fromUtf8. A \x escape swallows any hex
    // digits that follow, so a letter from a to f right after one needs a split literal.
    auto t = [german](const char* de, const char* en) { return QString::fromUtf8(german ? de : en); };
    setWindowTitle(t("Kalibrierung", "Calibration"));
    GroupBox1->setTitle(t("Oszilloskop", "Oszilloscope"));
    Label1->setText(t("Sinussignal >100mV langsam erh\xC3\xB6hen bis gerade OVER erscheint, dann gemessene "
                      "Spannung eintragen",
                      "Increase slowly a sine signal (>100mV) until OVER is displayed, then enter voltage value"));
    GroupBox2->setTitle(t("Spektrum Analyser", "Spectrum Analyzer"));
    Label4->setText(t("Faktor", "Factor"));
    Label6->setText(t("Einstellung f\xC3\xBCr korrekte", "Adjustment for the correct"));
    Label8->setText(t("Pegellinearit\xC3\xA4t und Position im", "level linearness and position"));
    Label9->setText(t("Diagramm in der Y-Achse", "in the y-axis of the diagram"));
    HelpBtn->setText(t("&Hilfe", "&Help"));
    wrongValueText_ = t("Eichwert falsch", "Calibration value wrong");
    notStartedText_ = t("Kein Eichvorgang gestartet", "No Calibration process started");
    loop_->SetLanguage(letter);
}

void TEichDlg::FillCalibrationDialog(QObject* mainWindow, float voltageMv, float calScale, float calOffset)
{
    mainWindow_ = mainWindow;
    // Reset also clears the measured state, so values filled in here cannot be confirmed by OK
    // until a new block has arrived.
    loop_->Reset();
    // One decimal is shown, and OK reads the text back: 0.04 appears as 0.0 and is refused unless
    // the user types a larger voltage.
    EichmV->setText(QString::asprintf("%5.1f", static_cast<double>(voltageMv)));
    Edit2->setText(QString::asprintf("%.5f", static_cast<double>(calScale)));
    Edit3->setText(QString::asprintf("%.5f", static_cast<double>(calOffset)));
}

bool TEichDlg::AcceptCalibration(float& voltageMv, float& factor, float& offset) const
{
    const auto v = TypedReal(EichmV);
    const auto f = TypedReal(Edit2);
    const auto o = TypedReal(Edit3);
    // If any field fails to parse, the caller's variables stay untouched. A voltage that is too
    // small is still written with the others, and only the result tells.
    if (!v || !f || !o)
        return false;
    voltageMv = *v;
    factor = *f;
    offset = *o;
    // A full-scale voltage is a positive RMS value; a negative one would leave the volt units
    // without their offset, as 0 does.
    return *v >= SmallestStoredMv;
}

void TEichDlg::Button1Click()
{
    if (mainWindow_)
        sendMessage(mainWindow_, UM_STOPALL);
    if (loop_->Calibrating())
        return;
    EichmV->setEnabled(false);
    loop_->Begin();
}

void TEichDlg::Button2Click()
{
    loop_->End();
    EichmV->setEnabled(true);
    EichmV->setFocus();
}

void TEichDlg::OKBtnClick()
{
    float voltage = 0.0f, factor = 0.0f, offset = 0.0f;
    const bool valid = AcceptCalibration(voltage, factor, offset);
    // The parsed numbers serve only as a check here. UM_CALIBRATED carries none of them;
    // AcceptCalibration is public, so a receiver can read the fields through it.
    if (loop_->Measured() && valid) {
        // The loop ends before the main window restarts the oscilloscope, so no calibration block
        // asks for capture after it.
        loop_->End();
        if (mainWindow_)
            sendMessage(mainWindow_, UM_CALIBRATED);
        // Accepting hides the dialog, so hideEvent runs FormHide and loop_->End() is called a
        // second time.
        accept();
        return;
    }
    // Both warnings can appear in turn, for example with a voltage of 0 and no block measured yet.
    if (!valid)
        ShowMessageBox(this, MessageKind::Warning, QStringLiteral("Zorvatone"), wrongValueText_);
    if (!loop_->Measured())
        ShowMessageBox(this, MessageKind::Warning, QStringLiteral("Zorvatone"), notStartedText_);
}

void TEichDlg::CancelBtnClick()
{
    // No cleanup is needed here: the hide that follows reaches FormHide, as it does for Escape and
    // the close button.
    reject();
}

void TEichDlg::FormHide()
{
    // Restores the state the constructor set, so the next showing starts with the entry closed.
    EichmV->setEnabled(false);
    loop_->End();
}

void TEichDlg::ShowCaptureFailure(const QString& text)
{
    // The loop has ended: the entry is open, as after "End".
    EichmV->setEnabled(true);
    ShowMessageBox(this, MessageKind::Error, QStringLiteral("Zorvatone"), text, SoundErrorHelpContext);
}

void TEichDlg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    OKBtn->setFocus();
}

void TEichDlg::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
    // A minimized dialog is still open: only a real hide (close, OK, Cancel) ends the loop.
    if (!e->spontaneous())
        FormHide();
}

void TEichDlg::customEvent(QEvent* e)
{
    ProgramMessageEvent* m = AsProgramMessage(e);
    // Other custom events, including other program messages, belong to the base class.
    if (m == nullptr || m->message != UM_CALIBNEXT) {
        QDialog::customEvent(e);
        return;
    }
    m->handled = true;
    // CalibNext returns at once when the loop is not calibrating, so a message still queued at
    // that moment starts no capture.
    loop_->CalibNext();
}
