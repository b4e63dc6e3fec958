// Joins the readout panel to the program: its item in the "&Analyse" menu, its window created
// after the others with its section of the configuration file, its language, and the finished
// spectra of the analyzer.
#include "app/wiring.h"

#include "app/language.h"
#include "app/main_form.h"
#include "platform/program_dir.h"
#include "audio/sound_system.h"
#include "platform/profile.h"
#include "platform/profile_values.h"
#include "readouts/level_meters_widget.h"
#include "diagram/diagram_window.h"
#include "readouts/meter_capture.h"
#include "readouts/peak_markers_overlay.h"
#include "readouts/readings_panel.h"
#include "readouts/spectrum_feed.h"
#include "spectrum/spectrum_analyzer.h"

#include <QAction>
#include <cmath>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

namespace {

QPointer<TReadings> readings;
QPointer<QAction> readingsItem;

// The level meters: their strip below the main window's client area, the feed, two items in
// the options menu and section METERS of the configuration file.
constexpr const char* kMetersSection = "METERS";
struct Meters {
    QPointer<TMainForm> form;
    QPointer<QToolBar> bar;
    QPointer<TLevelMeters> meters;
    QPointer<LevelMeterFeed> feed;
    QPointer<QAction> onItem, idleItem;
    int barHeight = 0;
};
Meters m;
QPointer<TPeakMarkers> markers;

// The peak markers on the diagram window; the points are a spectrum's bins while the first tab
// is active, with its window, size and level scale.
void CreateMarkers(TMainForm& form)
{
    TDiagramm* d = Diagramm();
    if (!d)
        return;
    markers = new TPeakMarkers(d);
    TMainForm* f = &form;
    markers->shapeOf = [f] {
        const TSpectrumState& s = f->Settings().spectrum;
        SpectrumShape shape;
        shape.isSpectrum = s.tabActive;
        shape.windowType = s.windowType;
        shape.fftSize = s.fftPoints;
        if (s.calScale > 0.0f && std::isfinite(s.calScale))
            shape.dbPerNeper = s.calScale;
        return shape;
    };
}

// The strip's height joins the window's limits while it is shown, and the window grows or
// shrinks by it, so the designed client area keeps its size.
void ShowMeters(bool on)
{
    if (!m.form || !m.bar)
        return;
    if (m.bar->isVisibleTo(m.form) != on && !m.form->isVisible()) {
        // Not shown yet: the window takes its size from the layout when it is.
        const int delta = on ? m.bar->sizeHint().height() : -m.barHeight;
        m.form->setMaximumHeight(m.form->maximumHeight() + delta);
        m.barHeight = on ? delta : 0;
        m.bar->setVisible(on);
    } else if (m.bar->isVisibleTo(m.form) != on) {
        QWidget* client = m.form->centralWidget();
        const int clientHeight = client->height();
        if (on)
            m.form->setMaximumHeight(m.form->maximumHeight() + m.bar->sizeHint().height() + 8);
        m.bar->setVisible(on);
        if (QLayout* l = m.form->layout())
            l->activate();
        const int diff = clientHeight - client->height();
        if (on) {
            m.form->setMaximumHeight(m.form->maximumHeight() - m.bar->sizeHint().height() - 8 + diff);
            m.barHeight = diff;
        } else {
            m.form->setMaximumHeight(m.form->maximumHeight() - m.barHeight);
            m.barHeight = 0;
        }
        m.form->resize(m.form->width(), m.form->height() + diff);
    }
    if (m.feed)
        m.feed->SetEnabled(on);
    if (m.onItem)
        m.onItem->setChecked(on);
    if (m.idleItem)
        m.idleItem->setEnabled(on);
}

void CreateMeters(TMainForm& form)
{
    m.form = &form;
    const std::string file = form.ConfigFile();
    ProfileReader in(file, kMetersSection, 40);
    const bool on = in.Flag("ON", "TRUE");
    const bool idle = in.Flag("IDLE", "TRUE");

    m.bar = new QToolBar(&form);
    m.bar->setObjectName(QStringLiteral("MeterBar"));
    m.bar->setMovable(false);
    m.bar->setFloatable(false);
    m.bar->toggleViewAction()->setVisible(false);
    m.bar->setContextMenuPolicy(Qt::PreventContextMenu);
    m.meters = new TLevelMeters(m.bar);
    m.bar->addWidget(m.meters);
    form.addToolBar(Qt::BottomToolBarArea, m.bar);
    m.bar->setVisible(false);

    TMainForm* f = &form;
    m.feed = new LevelMeterFeed(
        [f](const float* samples, int32_t count, int32_t overloads) {
            if (!m.meters)
                return;
            const TMainSettings& s = f->Settings();
            const LevelScale scale =
                LevelScaling(s.spectrum.levelUnit, s.spectrum.calScale, s.spectrum.calOffset,
                             s.calibration.InputFullScaleMv);
            m.meters->SetUnit(scale.unitText, scale.unitOffset);
            m.meters->TakeBlock(samples, count, overloads);
        },
        &form);
    m.feed->mayCapture = [f] { return SoundSystemRunning() && InputFormats() != 0 && f->isVisible(); };
    m.feed->SetIdleCapture(idle);

    if (QMenu* options = form.Menu(QStringLiteral("MEinstellung"))) {
        options->addSeparator();
        m.onItem = options->addAction(QStringLiteral("&Pegelanzeige"));
        m.onItem->setObjectName(QStringLiteral("LevelMeters1"));
        m.onItem->setCheckable(true);
        QObject::connect(m.onItem, &QAction::triggered, m.onItem, [](bool checked) { ShowMeters(checked); });
        m.idleItem = options->addAction(QStringLiteral("Pegelanzeige misst auch ohne Messung"));
        m.idleItem->setObjectName(QStringLiteral("MeterIdle1"));
        m.idleItem->setCheckable(true);
        m.idleItem->setChecked(idle);
        QObject::connect(m.idleItem, &QAction::triggered, m.idleItem, [](bool checked) {
            if (m.feed)
                m.feed->SetIdleCapture(checked);
        });
    }
    ShowMeters(on);
}

void SaveMeters()
{
    if (!m.form || !m.feed)
        return;
    const std::string file = m.form->ConfigFile();
    ProfileWriteBatch batch(file);
    WritePrivateProfileString(kMetersSection, "ON", FormatProfileFlag(m.feed->Enabled()), file);
    WritePrivateProfileString(kMetersSection, "IDLE", FormatProfileFlag(m.feed->IdleCapture()), file);
}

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
    if (m.meters)
        m.meters->SetLanguage(letter);
    if (markers)
        markers->SetLanguage(letter);
    if (IsKnownLanguage(letter)) {
        const bool german = letter == 'D';
        if (m.onItem)
            m.onItem->setText(german ? QStringLiteral("&Pegelanzeige") : QStringLiteral("&Level meters"));
        if (m.idleItem)
            m.idleItem->setText(german ? QStringLiteral("Pegelanzeige misst auch ohne Messung")
                                       : QStringLiteral("Level meters capture while nothing runs"));
    }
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
            CreateMeters(*main);
            CreateMarkers(*main);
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
        SaveMeters();
        delete m.feed.data();  // takes its tap off the audio layer
        m = Meters();
        markers = nullptr;  // the diagram window owns it
        SetFinishedSpectrumReceiver({});
        LeaveLanguage(LanguageSlot::Readings);
        delete readings.data();  // writes its section
        delete readingsItem.data();
    };
}
