// The device test's dialog: its controls and texts in both languages, the run with its progress
// and cancel, the report and its JSON written beside it, and the hand-over to the browser.
#include "device_test/device_test_dialog.h"

#include "audio/sound_system.h"
#include "device_test/device_test_json.h"
#include "device_test/device_test_report.h"
#include "platform/help_viewer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QUrl>
#include <QVBoxLayout>

#ifndef ZV_VERSION
// Stands in when the build defines no ZV_VERSION. A definition given by the build must be a quoted
// string as well, because QStringLiteral takes it further down for the report's version.
#define ZV_VERSION "unknown"
#endif

namespace {

// One text in both languages. Being a plain aggregate, it can be written in place as {"Hilfe",
// "Help"} in a call to Pick, German first.
struct Text {
    const char* german;
    const char* english;
};

// Any letter but 'D' gives English. The literals hold umlauts and dashes, so they are decoded as
// UTF-8; fromLatin1 would garble them.
QString Pick(char language, const Text& t)
{
    return QString::fromUtf8(language == 'D' ? t.german : t.english);
}

// The groups' captions in the run's order.
const Text kGroupTexts[kDeviceTestGroupCount] = {
    {"Frequenzgang 20 Hz – 20 kHz", "Frequency response 20 Hz – 20 kHz"},
    {"Rauschpegel (unbewertet und A)", "Noise level (unweighted and A)"},
    {"Dynamikumfang", "Dynamic range"},
    {"THD+N und THD (997 Hz, -1 dBFS)", "THD+N and THD (997 Hz, -1 dBFS)"},
    {"THD+N über Pegel und Frequenz", "THD+N over level and frequency"},
    {"Intermodulation (SMPTE, CCIF)", "Intermodulation (SMPTE, CCIF)"},
    {"Übersprechen (100 Hz, 1 kHz, 10 kHz)", "Crosstalk (100 Hz, 1 kHz, 10 kHz)"},
    {"Balance und Phase (1 kHz)", "Balance and phase (1 kHz)"},
};
// Indexed like kGroupTexts, groups_ and DeviceTestOptions::chosen: one index means the same group
// in all of them, so a group that is added or moved has to change here and in kGroupTexts alike.
const char* const kGroupObjectNames[kDeviceTestGroupCount] = {"FigureResponse", "FigureNoise", "FigureDynamicRange",
                                                              "FigureThd",      "FigureCurves", "FigureImd",
                                                              "FigureCrosstalk", "FigureBalance"};

QString DefaultReportFile()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("zorvatone-device-test.html"));
}

// The JSON beside the report: the same file name ending in .json.
QString JsonBeside(const QString& report)
{
    // completeBaseName drops only the last suffix: "amp.v2.html" gives "amp.v2.json" in the same
    // folder.
    const QFileInfo i(report);
    return i.dir().filePath(i.completeBaseName() + QStringLiteral(".json"));
}

}  // namespace

TDeviceTestDialog::TDeviceTestDialog(QWidget* parent) : QDialog(parent)
{
    // The order counts: SetLanguage and ShowState dereference the controls, so BuildControls has
    // to come first. SetLanguage runs even though 'D' is already the default letter, since it is
    // what gives the captions their texts.
    setObjectName(QStringLiteral("DeviceTestDialog"));
    BuildControls();
    SetLanguage('D');
    ShowState();
}

TDeviceTestDialog::~TDeviceTestDialog() = default;

// Creates the controls without their captions, which SetLanguage sets, and wires them up. The
// layouts and the parent widgets own everything made here; the members are plain pointers for
// later access.
void TDeviceTestDialog::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("FiguresBox"));
    auto* grid = new QGridLayout(box);
    for (int i = 0; i < kDeviceTestGroupCount; ++i) {
        auto* c = new QCheckBox(box);
        c->setObjectName(QString::fromLatin1(kGroupObjectNames[i]));
        c->setChecked(true);
        // Two columns filled row by row: group 5 lands in row 2, column 1.
        grid->addWidget(c, i / 2, i % 2);
        groups_[static_cast<std::size_t>(i)] = c;
    }
    Quick_ = new QCheckBox(box);
    Quick_->setObjectName(QStringLiteral("QuickRun"));
    // The first row below the groups, across both columns: with eight groups they take rows 0 to 3
    // and this box row 4.
    grid->addWidget(Quick_, kDeviceTestGroupCount / 2, 0, 1, 2);
    CompareEarlier_ = new QCheckBox(box);
    CompareEarlier_->setObjectName(QStringLiteral("CompareEarlier"));
    grid->addWidget(CompareEarlier_, kDeviceTestGroupCount / 2 + 1, 0, 1, 2);
    layout->addWidget(box);

    auto* reportRow = new QHBoxLayout;
    ReportLabel_ = new QLabel(this);
    ReportFile_ = new QLineEdit(DefaultReportFile(), this);
    ReportFile_->setObjectName(QStringLiteral("ReportFile"));
    BrowseButton_ = new QPushButton(QStringLiteral("…"), this);
    BrowseButton_->setObjectName(QStringLiteral("BrowseButton"));
    BrowseButton_->setAutoDefault(false);
    reportRow->addWidget(ReportLabel_);
    reportRow->addWidget(ReportFile_, 1);
    reportRow->addWidget(BrowseButton_);
    layout->addLayout(reportRow);

    Progress_ = new QProgressBar(this);
    Progress_->setObjectName(QStringLiteral("Progress"));
    // Thousandths of the whole run, matching the factor 1000 in StartButtonClick.
    Progress_->setRange(0, 1000);
    Progress_->setValue(0);
    layout->addWidget(Progress_);
    StepLabel_ = new QLabel(this);
    StepLabel_->setObjectName(QStringLiteral("StepLabel"));
    StepLabel_->setWordWrap(true);
    // Room for two lines from the start, so that a text that wraps onto a second line does not
    // shift the controls below it.
    StepLabel_->setMinimumHeight(StepLabel_->fontMetrics().height() * 2);
    layout->addWidget(StepLabel_);

    auto* buttons = new QHBoxLayout;
    // Takes the pointer by reference, so the call fills the member itself; the buttons appear in
    // the row in the order of the calls.
    auto button = [&](QPushButton*& b, const char* name) {
        b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
        // then take over Enter. With that off, Start stays the button that Enter presses, also
        // from the report's line edit.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    };
    button(StartButton_, "StartButton");
    button(CancelButton_, "CancelButton");
    button(OpenReportButton_, "OpenReportButton");
    buttons->addStretch(1);
    button(HelpButton_, "HelpButton");
    button(CloseButton_, "CloseButton");
    StartButton_->setDefault(true);
    layout->addLayout(buttons);

    connect(StartButton_, &QPushButton::clicked, this, [this] { StartButtonClick(); });
    connect(CancelButton_, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    connect(OpenReportButton_, &QPushButton::clicked, this, [this] { OpenReportButtonClick(); });
    connect(BrowseButton_, &QPushButton::clicked, this, [this] { BrowseButtonClick(); });
    connect(HelpButton_, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
    // Goes through the overridden reject, so closing obeys the same check for a run as Escape
    // does.
    connect(CloseButton_, &QPushButton::clicked, this, [this] { reject(); });
    // Start's enabled state and the "no figure chosen" text depend on the boxes, so each toggle
    // refreshes them.
    for (QCheckBox* c : groups_)
        connect(c, &QCheckBox::toggled, this, [this] { ShowState(); });
}

void TDeviceTestDialog::SetLanguage(char letter)
{
    if (letter != 'D' && letter != 'E')
        return;
    language_ = letter;
    const char l = letter;
    setWindowTitle(Pick(l, {"Gerätetest", "Device test"}));
    // The box has no member and is found by the object name given in BuildControls. The result is
    // used unchecked, so the two names must stay equal.
    findChild<QGroupBox*>(QStringLiteral("FiguresBox"))->setTitle(Pick(l, {"Kennwerte", "Figures"}));
    for (int i = 0; i < kDeviceTestGroupCount; ++i)
        groups_[static_cast<std::size_t>(i)]->setText(Pick(l, kGroupTexts[i]));
    Quick_->setText(Pick(l, {"Schneller Durchlauf (weniger Punkte, unter 30 s)", "Quick run (fewer points, under 30 s)"}));
    CompareEarlier_->setText(Pick(l, {"Den vorigen Lauf dieses Berichts danebenstellen",
                                      "Put the previous run of this report beside it"}));
    ReportLabel_->setText(Pick(l, {"Bericht:", "Report:"}));
    StartButton_->setText(Pick(l, {"Start", "Start"}));
    CancelButton_->setText(Pick(l, {"Abbrechen", "Cancel"}));
    OpenReportButton_->setText(Pick(l, {"Bericht öffnen", "Open report"}));
    HelpButton_->setText(Pick(l, {"Hilfe", "Help"}));
    CloseButton_->setText(Pick(l, {"Schließen", "Close"}));
    ShowState();
}

QString TDeviceTestDialog::ReportFile() const
{
    return ReportFile_->text().trimmed();
}

// Derives what is enabled, and the idle text, from running_, reportWritten_, doneText_ and the
// group boxes. Call it after changing one of these; setting a flag alone does not update the
// controls.
void TDeviceTestDialog::ShowState()
{
    bool any = false;
    for (QCheckBox* c : groups_) {
        any = any || c->isChecked();
        c->setEnabled(!running_);
    }
    Quick_->setEnabled(!running_);
    CompareEarlier_->setEnabled(!running_);
    ReportFile_->setEnabled(!running_);
    BrowseButton_->setEnabled(!running_);
    StartButton_->setEnabled(!running_ && any);
    CancelButton_->setEnabled(running_);
    OpenReportButton_->setEnabled(!running_ && reportWritten_);
    CloseButton_->setEnabled(!running_);
    // A finished run's result stays on display: doneText_ holds it until the next start clears it,
    // so toggling a box does not overwrite it with the idle text.
    if (!running_ && doneText_.isEmpty())
        StepLabel_->setText(any ? Pick(language_, {"Bereit. Die Ausgabe speist das Gerät, der Eingang nimmt es auf.",
                                                   "Ready. The output drives the device, the input records it."})
                                : Pick(language_, {"Kein Kennwert gewählt.", "No figure chosen."}));
}

void TDeviceTestDialog::StartButtonClick()
{
    if (running_)
        return;
    QString report = ReportFile();
    // An empty name is allowed and means a run without a report. Otherwise the name must end in
    // .html or .htm, in any case, which also keeps the report and its JSON from sharing a path:
    // "x.json" becomes "x.json.html", with "x.json.json" beside it.
    if (!report.isEmpty() && !report.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) &&
        !report.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)) {
        report += QStringLiteral(".html");
        ReportFile_->setText(report);
    }
    DeviceTestOptions options;
    for (int i = 0; i < kDeviceTestGroupCount; ++i)
        options.chosen[static_cast<std::size_t>(i)] = groups_[static_cast<std::size_t>(i)]->isChecked();
    options.quick = Quick_->isChecked();

    // Set before anything else happens, since the guard above, the close handlers and ShowState
    // all rely on it. The options were copied beforehand, and the boxes are now disabled.
    running_ = true;
    cancelRequested_ = false;
    reportWritten_ = false;
    doneText_.clear();
    Progress_->setValue(0);
    ShowState();
    if (BeforeRun)
        BeforeRun();
    // The device and the run share this one check. The run is called directly from the click
    // handler, so cancelRequested_ can only change while events are being processed during it.
    const std::function<bool()> cancelled = [this] { return cancelRequested_; };
    constexpr int kSettleMs = 150;
    std::unique_ptr<DeviceTestIo> io = MakeIo ? MakeIo(cancelled) : std::make_unique<SoundSystemTestIo>(kSettleMs, cancelled);
    std::unique_ptr<FrequencyResponseSource> response =
        MakeResponse ? MakeResponse() : std::make_unique<LogSweepResponse>();
    // The test is handed the device and the response source by dereferenced pointers, so both have
    // to live as long as it runs.
    DeviceTest test(*io, *response, options);
    const QStringList names = test.StepNames(language_);
    QString error;
    const bool ok = test.Run(
        [&](int step, int total, double fraction) {
            // The bar shows the whole run, not the step: an overall fraction of 0.25 gives 250.
            Progress_->setValue(static_cast<int>(1000.0 * test.OverallFraction(step, fraction)));
            // Steps count from 0 and are shown from 1, so step 0 of 8 reads "1/8: ...". A call
            // with step equal to total moves the bar but leaves the label, which would otherwise
            // read "9/8".
            if (step < total)
                StepLabel_->setText(QStringLiteral("%1/%2: %3").arg(step + 1).arg(total).arg(names.value(step)));
        },
        cancelled, error);
    // The device is destroyed before AfterRun, not at the end of the function, so the program gets
    // control back only once the run's device object is gone. The test must not be run again after
    // this.
    io.reset();
    if (AfterRun)
        AfterRun();
    // Taken over after a failed or cancelled run too, so LastFigures then gives whatever the test
    // held at that point.
    figures_ = test.Figures();
    running_ = false;

    if (!ok) {
        // A requested cancel decides the message, and the error text is appended only when nobody
        // cancelled.
        doneText_ = cancelRequested_ ? Pick(language_, {"Abgebrochen.", "Cancelled."})
                                     : Pick(language_, {"Der Test ist fehlgeschlagen: ", "The test failed: "}) + error;
    } else if (report.isEmpty()) {
        doneText_ = Pick(language_, {"Fertig (kein Bericht verlangt).", "Done (no report asked for)."});
    } else {
        int32_t inRate = 0, outRate = 0, inBits = 0, outBits = 0;
        GetRates(inRate, outRate);
        GetBits(inBits, outBits);
        DeviceTestReportInfo info;
        info.inputDevice = QString::fromStdString(DeviceName('I', InputDevice()));
        info.outputDevice = QString::fromStdString(DeviceName('O', OutputDevice()));
        info.rate = inRate;
        info.bits = inBits;
        info.date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        info.version = QStringLiteral(ZV_VERSION);
        info.quick = options.quick;
        info.fullScaleMv = FullScaleMv ? FullScaleMv() : 0.0;
        info.language = language_;
        info.configFile = ConfigFile ? ConfigFile() : std::string();
        QString writeError;
        const QJsonObject devices{
            {QStringLiteral("input"), QJsonObject{{QStringLiteral("number"), InputDevice()}, {QStringLiteral("name"), info.inputDevice}}},
            {QStringLiteral("output"), QJsonObject{{QStringLiteral("number"), OutputDevice()}, {QStringLiteral("name"), info.outputDevice}}}};
        const QJsonObject format{{QStringLiteral("rate"), inRate}, {QStringLiteral("bits"), inBits}, {QStringLiteral("channels"), 2}};
        const QJsonObject doc = DeviceTestDocument(figures_, options, kSettleMs, info.date, devices, format, info.fullScaleMv);
        // The previous run's JSON beside the report stands beside the new one when asked.
        EarlierDeviceTest earlier;
        bool hasEarlier = false;
        // This has to happen before the new JSON is written, because both have the same path and
        // the commit below replaces the old file.
        if (CompareEarlier_->isChecked()) {
            QFile old(JsonBeside(report));
            // Files of 16 MiB or more are ignored rather than read into memory. A missing file has
            // size 0 and fails at open, which leaves hasEarlier false.
            if (old.size() < 16 * 1024 * 1024 && old.open(QIODevice::ReadOnly)) {
                const QJsonObject o = QJsonDocument::fromJson(old.readAll()).object();
                // Text that does not parse gives an empty object, whose "command" is an empty
                // string, so the comparison fails and the figures are not looked at.
                hasEarlier = o.value(QStringLiteral("command")).toString() == QLatin1String("test") &&
                             FiguresFromJson(o.value(QStringLiteral("figures")).toObject(), earlier.figures);
                earlier.date = o.value(QStringLiteral("date")).toString();
                earlier.file = QFileInfo(old.fileName()).fileName();
            }
        }
        const QString html = DeviceTestReportHtml(figures_, info, hasEarlier ? &earlier : nullptr);
        // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
        // write leaves the previous run's JSON in place.
        QSaveFile json(JsonBeside(report));
        const bool jsonWritten = json.open(QIODevice::WriteOnly) &&
                                 json.write(QJsonDocument(doc).toJson(QJsonDocument::Indented)) >= 0 && json.commit();
        // The report's call stands left of the && so that it is made even when the JSON failed.
        // Open report becomes available only when both files were written.
        reportWritten_ = WriteDeviceTestReport(report, html, &writeError) && jsonWritten;
        // The report's own error takes precedence; the JSON's is shown only when the report gave
        // none.
        if (!jsonWritten && writeError.isEmpty())
            writeError = json.errorString();
        doneText_ = reportWritten_ ? Pick(language_, {"Fertig. Bericht: ", "Done. Report: "}) + report
                                   : Pick(language_, {"Der Bericht wurde nicht geschrieben: ", "The report was not written: "}) +
                                         writeError;
        Progress_->setValue(1000);
    }
    StepLabel_->setText(doneText_);
    ShowState();
}

void TDeviceTestDialog::CancelButtonClick()
{
    // Only raises the flag. The run ends when it next polls cancelled(), and StartButtonClick then
    // resets the controls.
    if (running_)
        cancelRequested_ = true;
}

void TDeviceTestDialog::OpenReportButtonClick()
{
    if (!reportWritten_)
        return;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(ReportFile()).absoluteFilePath());
    const bool opened = OpenUrl ? OpenUrl(url) : QDesktopServices::openUrl(url);
    if (!opened)
        StepLabel_->setText(Pick(language_, {"Kein Browser hat den Bericht geöffnet: ", "No browser opened the report: "}) +
                            ReportFile());
}

void TDeviceTestDialog::BrowseButtonClick()
{
    const QString file = QFileDialog::getSaveFileName(this, Pick(language_, {"Bericht speichern", "Save report"}), ReportFile(),
                                                      Pick(language_, {"HTML-Bericht (*.html)", "HTML report (*.html)"}));
    if (!file.isEmpty())
        ReportFile_->setText(file);
}

void TDeviceTestDialog::HelpButtonClick()
{
    ShowHelpTopic(QStringLiteral("DeviceTest"));
}

void TDeviceTestDialog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1) {
        HelpButtonClick();
        return;
    }
    // Without this, QDialog would turn Escape into reject.
    if (e->key() == Qt::Key_Escape && running_) {
        CancelButtonClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TDeviceTestDialog::reject()
{
    // While a run goes on, closing it means cancelling it first.
    if (running_) {
        CancelButtonClick();
        return;
    }
    QDialog::reject();
}

void TDeviceTestDialog::closeEvent(QCloseEvent* e)
{
    // The window's close button asks for a cancel first and the dialog stays open; it has to be
    // closed again once the run has ended.
    if (running_) {
        CancelButtonClick();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}
