// Joins the readout panel to the program: its item in the "&Analyse" menu, its window created
// after the others with its section of the configuration file, its language, and the finished
// spectra of the analyzer.
#include "app/wiring.h"

#include "app/language.h"
#include "app/main_form.h"
#include "platform/program_dir.h"
#include "readouts/readings_panel.h"
#include "readouts/spectrum_feed.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {

QPointer<TReadings> readings;
QPointer<QAction> readingsItem;

TMainForm* FindMainForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TMainForm*>(w))
            return form;
    return nullptr;
}

// The item after "&Parameter": checked while the panel is shown.
void AddMenuItem(TMainForm& form)
{
    QMenu* analysis = form.Menu(QStringLiteral("MAnalyse"));
    if (!analysis)
        return;
    QAction* before = nullptr;
    const QList<QAction*> actions = analysis->actions();
    for (int i = 0; i + 1 < actions.size(); ++i)
        if (actions[i]->objectName() == QStringLiteral("Parameter1"))
            before = actions[i + 1];
    auto* item = new QAction(QStringLiteral("&Messwerte"), analysis);
    item->setObjectName(QStringLiteral("Readings1"));
    item->setCheckable(true);
    analysis->insertAction(before, item);
    QObject::connect(item, &QAction::triggered, item, [](bool on) {
        if (!readings)
            return;
        if (on) {
            readings->show();
            readings->raise();
        } else {
            readings->hide();
        }
    });
    readingsItem = item;
}

// The window tells the item when the user closes it.
class VisibilityWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Close && readings && watched != readings.data())
            readings->NoteVisibility();
        if (watched == readings.data() && (e->type() == QEvent::Show || e->type() == QEvent::Hide) && readingsItem)
            readingsItem->setChecked(static_cast<QWidget*>(watched)->isVisible());
        return false;
    }
};

void SetLanguageOfReadouts(char letter)
{
    if (readings)
        readings->SetLanguage(letter);
    if (readingsItem && IsKnownLanguage(letter))
        readingsItem->setText(letter == 'D' ? QStringLiteral("&Messwerte") : QStringLiteral("&Readings"));
}

}  // namespace

void WireReadouts()
{
    WindowCreators& c = Creators();
    c.TReadings = [] {
        TMainForm* main = FindMainForm();
        readings = new TReadings(main ? main->ConfigFile() : ProgramFile("zvt14a.cfg"), main);
        readings->installEventFilter(new VisibilityWatch(readings));
        if (main) {
            main->installEventFilter(new VisibilityWatch(readings));
            AddMenuItem(*main);
            SetLanguageOfReadouts(main->Language());
        }
        JoinLanguage(LanguageSlot::Readings, SetLanguageOfReadouts);
        SetFinishedSpectrumReceiver([](const float* left, const float* right, bool leftOn, bool rightOn,
                                       const QString& unitText, double unitOffsetDb) {
            if (readings)
                readings->TakeSpectrum(left, right, leftOn, rightOn, unitText, unitOffsetDb);
        });
        // Shown again where it was when the program ended with it open, once the main window is.
        if (readings->StoredVisible())
            QTimer::singleShot(0, readings, [] {
                if (readings)
                    readings->show();
            });
    };
    c.DestroyTReadings = [] {
        SetFinishedSpectrumReceiver({});
        LeaveLanguage(LanguageSlot::Readings);
        delete readings.data();  // writes its section
        delete readingsItem.data();
    };
}
