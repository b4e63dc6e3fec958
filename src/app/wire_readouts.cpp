// Joins the readouts to the program: the readout panel (its item in the "&Analyse" menu, its
// section, the analyzer's finished spectra), the level meters' strip on the main window, the
// peak markers on the diagram window and the reference traces (their items in the
// "&Bearbeiten" menu, their layer and output hook on the diagram, their text-export columns).
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/language.h"
#include "app/main_form.h"
#include "audio/sound_system.h"
#include "diagram/diagram_output.h"
#include "diagram/diagram_output_text.h"
#include "diagram/diagram_window.h"
#include "platform/help_viewer.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/profile_values.h"
#include "platform/program_dir.h"
#include "readouts/level_meters_widget.h"
#include "readouts/meter_capture.h"
#include "readouts/peak_markers_overlay.h"
#include "readouts/readings_panel.h"
#include "readouts/reference_traces_view.h"
#include "readouts/spectrum_feed.h"
#include "spectrum/spectrum_analyzer.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// Set by the TReadings creator in WireReadouts and null again as soon as the panel is deleted.
// Callbacks that can run late (menu item, spectrum receiver, timer) therefore test it first.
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
    // The height that showing the strip added to the form's maximum, 0 while it is hidden. Hiding
    // subtracts this stored value rather than a fresh size hint, so the limit returns to exactly
    // what it was.
    int barHeight = 0;
};
Meters m;
QPointer<TPeakMarkers> markers;

// The reference traces: their store beside the configuration file, the layer over the diagram,
// the items of the "&Bearbeiten" menu.
struct References {
    std::unique_ptr<ReferenceStore> store;
    QPointer<TReferenceLayer> layer;
    QPointer<TMainForm> form;
    QPointer<QAction> storeItem;
    QPointer<QMenu> shown, remove;
    // Changed only by SetLanguageOfReadouts, and only to a known letter. The reference-trace texts
    // treat 'D' as German and anything else as English.
    char language = 'D';
};
References refs;

// Called after a change to the store. The layer is asked for its own update in addition to the
// diagram's redraw, and either may be absent.
void RedrawDiagram()
{
    if (TDiagramm* d = Diagramm())
        d->Redraw();
    if (refs.layer)
        refs.layer->update();
}

// The time of storing, to the minute, follows the name so that traces stored under the same name
// can be told apart in the menus.
QString TraceTitle(const ReferenceTrace& t)
{
    return t.name + QStringLiteral(" (") + t.stored.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char(')');
}

// The two lists follow the store whenever they open.
void FillTraceMenus()
{
    // The submenus exist only if the main window has its "MBearbeiten" menu, and
    // SetLanguageOfReadouts calls this whether or not they were made.
    if (!refs.store || !refs.shown || !refs.remove)
        return;
    // QMenu::clear deletes the actions the menu owns, and their connections go with them because
    // each action is its own context object. Pointers to entries must not be kept across a refill.
    refs.shown->clear();
    refs.remove->clear();
    const bool german = refs.language == 'D';
    // s is the slot in the store, not the place in the menu. With slots 0 and 2 filled, the
    // entries are StoredCurve1 and StoredCurve3, and a freed slot does not rename the others.
    for (int s = 0; s < ReferenceStore::kMaxTraces; ++s) {
        const std::optional<ReferenceTrace>& t = refs.store->Trace(s);
        if (!t)
            continue;
        QAction* show = refs.shown->addAction(TraceTitle(*t));
        show->setObjectName(QStringLiteral("StoredCurve%1").arg(s + 1));
        show->setCheckable(true);
        show->setChecked(t->visible);
        show->setIcon([s] {
            QPixmap swatch(12, 12);
            swatch.fill(ReferenceColour(s));
            return QIcon(swatch);
        }());
        // The handler keeps the slot number and looks the store up when clicked, because refs may
        // have been reset since the menu was filled.
        QObject::connect(show, &QAction::triggered, show, [s](bool on) {
            if (refs.store)
                refs.store->SetVisible(s, on);
            RedrawDiagram();
        });
        QAction* remove = refs.remove->addAction(TraceTitle(*t));
        remove->setObjectName(QStringLiteral("DeleteCurve%1").arg(s + 1));
        QObject::connect(remove, &QAction::triggered, remove, [s] {
            // The order of the tests matters: an empty slot is passed over silently, and the
            // message appears only when a filled slot could not be removed. The trace's file path
            // is still asked of the store for the text.
            if (refs.store && refs.store->Trace(s) && !refs.store->Remove(s))
                ShowMessageBox(refs.form, MessageKind::Error, QStringLiteral("Zorvatone"),
                               (refs.language == 'D' ? QStringLiteral("Die Datei konnte nicht gel\u00f6scht werden: ")
                                                     : QStringLiteral("The file could not be deleted: ")) +
                                   QDir::toNativeSeparators(refs.store->FileOf(s)),
                               0);
            RedrawDiagram();
        });
    }
    // The placeholder is disabled and has no handler. The next refill clears it like any other
    // entry.
    if (refs.shown->isEmpty())
        refs.shown->addAction(german ? QStringLiteral("(keine)") : QStringLiteral("(none)"))->setEnabled(false);
    if (refs.remove->isEmpty())
        refs.remove->addAction(german ? QStringLiteral("(keine)") : QStringLiteral("(none)"))->setEnabled(false);
}

// "Kurve merken": the diagram's shown curves under a name.
void StoreCurveClick()
{
    TDiagramm* d = Diagramm();
    if (!refs.store || !d)
        return;
    const bool german = refs.language == 'D';
    const TDiagramOptions& o = d->Options();
    // A diagram's x values rise; a point out of order (a curve still being drawn, or points not
    // yet set) ends the trace.
    const int count = d->HasPointArrays() ? std::clamp(d->PointCount(), 0, kDiagramPoints) : 0;
    // keep becomes the length of the strictly rising start of the x values. For 20, 25, 31, 31, 40
    // it counts 1, 2, 3 and stops at index 3, since 31 is not greater than 31, so three points are
    // kept. With no points it stays 0 and XValues() is not read.
    int keep = count > 0 ? 1 : 0;
    while (keep < count && d->XValues()[keep] > d->XValues()[keep - 1])
        ++keep;
    // A trace needs at least two points and at least one shown curve; otherwise the user is told
    // before any name is asked for.
    if (keep < 2 || (!o.ShowCurve1 && !o.ShowCurve2)) {
        ShowMessageBox(refs.form, MessageKind::Information, QStringLiteral("Zorvatone"),
                       german ? QStringLiteral("Das Diagramm zeigt keine Kurve, die gemerkt werden k\u00f6nnte.")
                              : QStringLiteral("The diagram shows no curve that could be stored."),
                       0);
        return;
    }
    // The diagram's comment serves as the name if it is not blank. Otherwise the number is the
    // count of stored traces plus one, so with two stored the proposal is "Curve 3"; it is not a
    // slot number.
    QString proposed = d->GetComment().trimmed();
    if (proposed.isEmpty())
        proposed = (german ? QStringLiteral("Kurve %1") : QStringLiteral("Curve %1")).arg(refs.store->Count() + 1);
    // The name, asked in a window of its own whose F1 shows the stored curves' help.
    QInputDialog ask(refs.form);
    ask.setObjectName(QStringLiteral("StoreCurveDialog"));
    ask.setWindowTitle(german ? QStringLiteral("Kurve merken") : QStringLiteral("Store curve"));
    ask.setLabelText(german ? QStringLiteral("Name der Kurve:") : QStringLiteral("Name of the curve:"));
    ask.setTextValue(proposed);
    ask.setOkButtonText(QStringLiteral("OK"));
    ask.setCancelButtonText(german ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));
    // The shortcut is a child of the dialog, which lives on the stack, so both end when this
    // function returns.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), &ask);
    QObject::connect(help, &QShortcut::activated, &ask, [] { ShowHelpTopic(QStringLiteral("ReferenceTraces")); });
    if (ask.exec() != QDialog::Accepted)
        return;
    const QString name = ask.textValue();
    ReferenceTrace t;
    // A blank entry falls back to the proposal; any other name is stored as typed, outer spaces
    // included.
    t.name = name.trimmed().isEmpty() ? proposed : name;
    t.stored = QDateTime::currentDateTime();
    // x and each shown curve are copied with the same length, keep, so index i means the same
    // point in all of them. A curve that is not shown leaves its vector empty.
    t.x.assign(d->XValues(), d->XValues() + keep);
    if (o.ShowCurve1)
        t.curve1.assign(d->Curve1(), d->Curve1() + keep);
    if (o.ShowCurve2)
        t.curve2.assign(d->Curve2(), d->Curve2() + keep);
    // A negative result means that nothing was stored, so there is no slot whose file could be
    // named. The message gives the folder instead, taken from the path for slot 0. t has been
    // moved from and must not be used afterwards.
    if (refs.store->Store(std::move(t)) < 0) {
        ShowMessageBox(refs.form, MessageKind::Error, QStringLiteral("Zorvatone"),
                       (german ? QStringLiteral("Die Kurve konnte nicht gespeichert werden: ")
                               : QStringLiteral("The curve could not be stored: ")) +
                           QDir::toNativeSeparators(QFileInfo(refs.store->FileOf(0)).absolutePath()),
                       0);
        return;
    }
    RedrawDiagram();
}

// The store has to be created and loaded first, because the layer, the output hook and the menus
// all draw on it. The menu texts start in German; the creator calls SetLanguageOfReadouts
// afterwards to set the current language.
void CreateReferences(TMainForm& form)
{
    refs.form = &form;
    refs.store = std::make_unique<ReferenceStore>(QFileInfo(QString::fromStdString(form.ConfigFile())).absolutePath());
    const QStringList damaged = refs.store->Load();
    if (!damaged.isEmpty())
        // Told once the main window is up; the damaged files were moved aside, not read.
        QTimer::singleShot(0, &form, [damaged] {
            // The language is read when the timer fires, not when it is set. During creation
            // refs.language still holds its initial 'D', and the creator sets the real one only
            // after CreateReferences has returned.
            const bool german = refs.language == 'D';
            QStringList names;
            for (const QString& path : damaged)
                names << QDir::toNativeSeparators(path);
            ShowMessageBox(refs.form, MessageKind::Warning, QStringLiteral("Zorvatone"),
                           (german ? QStringLiteral("Besch\u00e4digte Datei einer gemerkten Kurve, nicht gelesen "
                                                    "(als .bad aufbewahrt):\n")
                                   : QStringLiteral("Damaged stored-curve file, not read (kept as .bad):\n")) +
                               names.join(QLatin1Char('\n')),
                           0);
        });
    if (TDiagramm* d = Diagramm()) {
        refs.layer = new TReferenceLayer(d, *refs.store);
        // The hook is a member of the same diagram it captures, so d is valid whenever the diagram
        // calls it. DestroyTReadings clears it before the store goes.
        d->OutputOverlay = [d](QPainter& p) {
            if (refs.store)
                PaintReferenceTraces(p, *d, *refs.store);
        };
    }
    if (QMenu* edit = form.Menu(QStringLiteral("MBearbeiten"))) {
        edit->addSeparator();
        refs.storeItem = edit->addAction(QStringLiteral("Kurve &merken..."));
        refs.storeItem->setObjectName(QStringLiteral("StoreCurve1"));
        QObject::connect(refs.storeItem, &QAction::triggered, refs.storeItem, [] { StoreCurveClick(); });
        refs.shown = edit->addMenu(QStringLiteral("Gemerkte Kurven"));
        refs.shown->setObjectName(QStringLiteral("StoredCurves1"));
        // The submenu and the action that opens it carry the same object name, so a search by name
        // can find either kind of object.
        refs.shown->menuAction()->setObjectName(QStringLiteral("StoredCurves1"));
        refs.remove = edit->addMenu(QStringLiteral("Gemerkte Kurve l\u00f6schen"));
        refs.remove->setObjectName(QStringLiteral("DeleteCurves1"));
        refs.remove->menuAction()->setObjectName(QStringLiteral("DeleteCurves1"));
        QObject::connect(refs.shown, &QMenu::aboutToShow, refs.shown, [] { FillTraceMenus(); });
        QObject::connect(refs.remove, &QMenu::aboutToShow, refs.remove, [] { FillTraceMenus(); });
        // Filled once now as well, so the entries or the placeholder exist before either submenu
        // is first opened.
        FillTraceMenus();
    }
    // The text export takes the visible traces' columns after the diagram's own.
    MainFormExtensions& e = Extensions();
    // Wraps the handler installed so far: the capture reads the old function before the assignment
    // replaces it. That handler still serves the oscilloscope tab (index 2) and each case where a
    // needed object, point data or a visible trace is lacking. In the remaining case it is not
    // called, and the rows with the reference columns are written here. The parameter m is the
    // main form and hides the Meters object of the same name.
    e.SpeichernalsText1Click = [previous = e.SpeichernalsText1Click.fn](TMainForm& m) {
        TDiagramm* d = Diagramm();
        const bool scope = m.PageControl1() && m.PageControl1()->currentIndex() == 2;
        if (scope || !d || !refs.store || !refs.store->AnyVisible() || !d->HasPointArrays() || !m.SaveDialog()) {
            if (previous)
                previous(m);
            return;
        }
        const std::string separator = d->Options().Separator;
        SaveValuesAsText(
            *m.SaveDialog(),
            [d, separator](const std::string& file) {
                return WriteDiagramTextFile(file, FormatRowsWithReferences(*d, *refs.store, separator));
            },
            m.MessageText("NotCreated"), m.Language() == 'E' ? QStringLiteral("Error") : QStringLiteral("Fehler"), &m);
    };
}

// The peak markers on the diagram window; the points are a spectrum's bins while the first tab
// is active, with its window, size and level scale.
void CreateMarkers(TMainForm& form)
{
    TDiagramm* d = Diagramm();
    if (!d)
        return;
    markers = new TPeakMarkers(d);
    TMainForm* f = &form;
    // The settings are read afresh on each call, so the markers pick up a changed window type,
    // size or scale without being told.
    markers->shapeOf = [f] {
        const TSpectrumState& s = f->Settings().spectrum;
        SpectrumShape shape;
        shape.isSpectrum = s.tabActive;
        shape.windowType = s.windowType;
        shape.fftSize = s.fftPoints;
        // A scale that is zero, negative, infinite or not a number is ignored, and dbPerNeper
        // keeps the value SpectrumShape starts with.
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
    // isVisibleTo tells whether the strip would show if the form did, so it also works before the
    // form is on screen, where isVisible() is false. If the strip is already in the wanted state,
    // neither branch runs and the height is not added twice.
    if (m.bar->isVisibleTo(m.form) != on && !m.form->isVisible()) {
        // Not shown yet: the window takes its size from the layout when it is.
        const int delta = on ? m.bar->sizeHint().height() : -m.barHeight;
        // With a maximum of 700 and a strip hint of 30, showing gives 730 and barHeight 30; hiding
        // again takes 30 off and returns to 700.
        m.form->setMaximumHeight(m.form->maximumHeight() + delta);
        m.barHeight = on ? delta : 0;
        m.bar->setVisible(on);
    } else if (m.bar->isVisibleTo(m.form) != on) {
        // The client area is measured before and after the change, since the height the strip
        // really takes can differ from its size hint. The limit is first raised by the hint and 8
        // to spare, so that the maximum does not hinder the new layout.
        QWidget* client = m.form->centralWidget();
        const int clientHeight = client->height();
        if (on)
            m.form->setMaximumHeight(m.form->maximumHeight() + m.bar->sizeHint().height() + 8);
        m.bar->setVisible(on);
        // The layout must be applied at once. Left to the event loop, the client area would still
        // have its old height below and diff would come out as 0.
        if (QLayout* l = m.form->layout())
            l->activate();
        // Positive when the strip appears, negative when it goes. If the client area shrinks from
        // 500 to 466, diff is 34: a maximum of 700 was raised to 738 for a hint of 30, becomes
        // 734, and the window grows by 34, giving the client area its 500 back. On hiding, diff is
        // -34 and the window shrinks by as much.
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
    // This part runs even if the visibility did not change. At start the strip is already hidden,
    // and a call with false must still switch the feed off and set the menu items.
    if (m.feed)
        m.feed->SetEnabled(on);
    // setChecked does not emit triggered, so this does not call ShowMeters again.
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
    // A main window's own context menu lists its tool bars and can hide them. Hiding the strip
    // that way would bypass ShowMeters and leave the height limit, the feed and the menu item out
    // of step, so the entry is hidden and the context menu blocked.
    m.bar->toggleViewAction()->setVisible(false);
    m.bar->setContextMenuPolicy(Qt::PreventContextMenu);
    m.meters = new TLevelMeters(m.bar);
    m.bar->addWidget(m.meters);
    form.addToolBar(Qt::BottomToolBarArea, m.bar);
    // Hidden explicitly so that ShowMeters(true) at the end sees a change. A tool bar that was
    // never hidden already counts as visible to the form, and its height would not be added to the
    // limit.
    m.bar->setVisible(false);

    TMainForm* f = &form;
    // Unit and scale are worked out from the settings for each block, before the block is handed
    // over, so a changed calibration takes effect with the next one. The strip is tested because
    // it can be gone while the feed still delivers.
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
    // A condition asked by the feed rather than a fixed state: sound system running, at least one
    // input format, and the main window visible.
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
    // Comes last because it works on the strip, the feed and both menu items. If the options menu
    // is missing, the items stay null and are skipped.
    ShowMeters(on);
}

// The values come from the feed, not from the menu items, which need not exist. It therefore has
// to run before the feed is deleted.
void SaveMeters()
{
    if (!m.form || !m.feed)
        return;
    const std::string file = m.form->ConfigFile();
    ProfileWriteBatch batch(file);
    WritePrivateProfileString(kMetersSection, "ON", FormatProfileFlag(m.feed->Enabled()), file);
    WritePrivateProfileString(kMetersSection, "IDLE", FormatProfileFlag(m.feed->IdleCapture()), file);
}

// Returns the first main form among the top-level widgets, or null if there is none; the creator
// then builds the panel alone.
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
    // The loop ends one short of the last action so that i + 1 is a valid index. If "Parameter1"
    // is last or missing, before stays null and insertAction appends the item at the end.
    QAction* before = nullptr;
    const QList<QAction*> actions = analysis->actions();
    for (int i = 0; i + 1 < actions.size(); ++i)
        if (actions[i]->objectName() == QStringLiteral("Parameter1"))
            before = actions[i + 1];
    auto* item = new QAction(QStringLiteral("&Messwerte"), analysis);
    item->setObjectName(QStringLiteral("Readings1"));
    item->setCheckable(true);
    analysis->insertAction(before, item);
    // triggered comes from the user's choice, not from setChecked, so VisibilityWatch can update
    // the check mark without showing or hiding the panel in return.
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

// The window tells the item when the user closes it. The panel is compared as a plain object:
// while it is destroyed it is no TReadings any more, and its own events (a hide among them) still
// pass this filter.
class VisibilityWatch : public QObject {
public:
    // Two of these are installed, one on the panel and one on the main window, both with the panel
    // as parent and as the object to compare with. They are deleted with the panel, which also
    // removes the filters.
    VisibilityWatch(QObject* parent, QObject* panel) : QObject(parent), panel_(panel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        const QEvent::Type type = e->type();
        if (type != QEvent::Close && type != QEvent::Show && type != QEvent::Hide)
            return false;
        const bool panel = panel_ && watched == panel_.data();
        // Here the main window is closing. The panel's visibility is noted at this point, before
        // the shutdown can hide it.
        if (type == QEvent::Close && !panel && panel_ && readings)
            readings->NoteVisibility();
        // The state is asked of the widget instead of being derived from the event type. Qt still
        // counts a minimised window as visible, so the hide event sent on minimising leaves the
        // item checked.
        if (panel && type != QEvent::Close && readingsItem)
            readingsItem->setChecked(static_cast<QWidget*>(watched)->isVisible());
        return false;
    }

private:
    QPointer<QObject> panel_;
};

// Called once by the creator and afterwards through the Readings language slot. The meters,
// markers and panel receive any letter, while the menu texts change only for a known one, so an
// unknown letter leaves them as they are.
void SetLanguageOfReadouts(char letter)
{
    if (m.meters)
        m.meters->SetLanguage(letter);
    if (markers)
        markers->SetLanguage(letter);
    if (IsKnownLanguage(letter)) {
        const bool german = letter == 'D';
        refs.language = letter;
        if (refs.storeItem)
            refs.storeItem->setText(german ? QStringLiteral("Kurve &merken...") : QStringLiteral("&Store curve..."));
        if (refs.shown)
            refs.shown->setTitle(german ? QStringLiteral("Gemerkte Kurven") : QStringLiteral("Stored curves"));
        if (refs.remove)
            refs.remove->setTitle(german ? QStringLiteral("Gemerkte Kurve l\u00f6schen") : QStringLiteral("Delete stored curve"));
        // Refilled so that the "(keine)" or "(none)" placeholder follows the language too.
        FillTraceMenus();
    }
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

// Builds nothing itself: it only sets the functions that create and destroy the readouts.
void WireReadouts()
{
    WindowCreators& c = Creators();
    c.TReadings = [] {
        TMainForm* main = FindMainForm();
        // Without a main form the panel has no parent, uses the configuration file in the
        // program's folder, and gets no menu item, meters, references or markers.
        readings = new TReadings(main ? main->ConfigFile() : ProgramFile("zvt14a.cfg"), main);
        readings->installEventFilter(new VisibilityWatch(readings, readings));
        if (main) {
            main->installEventFilter(new VisibilityWatch(readings, readings));
            // These four calls come before SetLanguageOfReadouts, which can only reach menu items
            // and widgets that already exist.
            AddMenuItem(*main);
            CreateMeters(*main);
            CreateReferences(*main);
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
    // The order counts. The meter settings are saved while the form and feed pointers are still
    // set, then the feed is deleted before m is reset. The output hook is cleared before resetting
    // refs destroys the store it paints from, and the spectrum receiver and language slot are
    // released before the panel is deleted.
    c.DestroyTReadings = [] {
        SaveMeters();
        delete m.feed.data();  // takes its tap off the audio layer
        m = Meters();
        markers = nullptr;  // the diagram window owns it
        if (TDiagramm* d = Diagramm())
            d->OutputOverlay = nullptr;
        refs = References();
        SetFinishedSpectrumReceiver({});
        LeaveLanguage(LanguageSlot::Readings);
        delete readings.data();  // writes its section
        // The item belongs to the analysis menu and may have been deleted with it. The pointer is
        // then null, and deleting null does nothing.
        delete readingsItem.data();
    };
}
