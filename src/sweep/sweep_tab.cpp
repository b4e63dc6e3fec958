// The "Wobbeln" group on the main window's second tab.
#include "sweep/sweep_tab.h"

#include "sweep/log_sweep_tab.h"
#include "sweep/sweep_engine.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

// The group puts START, STOP and Setup and two readouts on a given sheet and passes the clicks on
// to the stepped sweep engine or the log sweep. Both are plain pointers that start null, so a
// click before either is attached does nothing. The settings dialog comes from one function object
// shared through this accessor, which lets it be installed later without this group knowing its
// class.
std::function<bool(QWidget* parent)>& SweepSettingsDialog()
{
    static std::function<bool(QWidget*)> dialog;
    return dialog;
}

TSweepTab::TSweepTab(QWidget* sheet, QObject* parent) : QObject(parent)
{
    // The group's captions are the same in both languages.
    Wobbeln_ = new QGroupBox(QStringLiteral("Wobbeln"), sheet);
    Wobbeln_->setObjectName(QStringLiteral("Wobbeln"));
    // Beside the generator group, above the "Out-Para" button, within the sheet's width.
    Wobbeln_->setGeometry(262, 4, 126, 178);
    auto button = [this](const char* name, const char* text, int left, int top, int width) {
        auto* b = new QPushButton(QString::fromLatin1(text), Wobbeln_);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, top, width, 25);
        b->setAutoDefault(false);
        return b;
    };
    wobbelnBut_ = button("wobbelnBut", "START", 8, 20, 53);
    STOPbut_ = button("STOPbut", "STOP", 65, 20, 53);
    WobDialogBut_ = button("WobDialogBut", "Setup", 8, 50, 110);
    FreqText_ = new QLabel(QString(), Wobbeln_);
    FreqText_->setObjectName(QStringLiteral("FreqText"));
    FreqText_->setGeometry(8, 84, 110, 26);
    QFont big = FreqText_->font();
    big.setPointSize(12);
    big.setBold(true);
    FreqText_->setFont(big);
    Label7_ = new QLabel(QString(), Wobbeln_);
    Label7_->setObjectName(QStringLiteral("Label7"));
    Label7_->setGeometry(8, 120, 114, 17);

    // Chosen() is asked at each click, so the method picked in the settings decides the next
    // START. With the log sweep chosen, the engine is not called.
    connect(wobbelnBut_, &QPushButton::clicked, this, [this] {
        if (logSweep_ && logSweep_->Chosen())
            logSweep_->Start();
        else if (engine_)
            engine_->wobbelnButClick();
    });
    connect(STOPbut_, &QPushButton::clicked, this, [this] {
        if (logSweep_)
            logSweep_->Stop();
        if (engine_)
            engine_->STOPbutClick();
    });
    connect(WobDialogBut_, &QPushButton::clicked, this, [this] {
        if (!engine_)
            return;
        QWidget* window = Wobbeln_ ? Wobbeln_->window() : nullptr;
        if (logSweep_ && logSweep_->Running())
            return;
        bool ok = false;
        // The engine receives the dialog as a callback; ok stays false when it is not called or
        // the dialog is cancelled. The callback refers to the local ok, so it must not be kept
        // beyond this call.
        engine_->WobDialogButClick([window, &ok]() -> bool {
            auto& dialog = SweepSettingsDialog();
            ok = dialog ? dialog(window) : false;
            return ok;
        });
        // After the stepped sweep has set its axes: the log sweep's last result as now chosen.
        if (ok && logSweep_)
            logSweep_->SettingsChanged();
    });
}

void TSweepTab::Attach(SweepEngine& engine)
{
    engine_ = &engine;
}

void TSweepTab::ShowFrequency(const QString& text)
{
    // The sheet owns the label, not this object. A QPointer turns null once its widget is deleted,
    // so a late readout is dropped.
    if (FreqText_)
        FreqText_->setText(text);
}

void TSweepTab::ShowLevel(const QString& text, bool overload)
{
    if (!Label7_)
        return;
    Label7_->setStyleSheet(overload ? QStringLiteral("color: red;") : QStringLiteral("color: black;"));
    Label7_->setText(text);
}

void TSweepTab::LockWhileRunning(bool running)
{
    if (wobbelnBut_)
        wobbelnBut_->setEnabled(!running);
    if (WobDialogBut_)
        WobDialogBut_->setEnabled(!running);
}
