// Joins the oscilloscope window to the main window: its creation at start, its place in the
// settings' OSZI section, and the oscilloscope tab's share of the File and Edit menus (the
// clipboard picture, the text export, no printing while the tab is active).
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/language.h"
#include "app/main_form.h"
#include "diagram/diagram_output.h"
#include "scope/scope_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTabWidget>

#include <cmath>

namespace {

constexpr int kScopeTab = 2;  // the third tab

TMainForm* FindMainForm()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TMainForm*>(w))
            return form;
    return nullptr;
}

bool ScopeTabActive(const TMainForm& m)
{
    return m.PageControl1() && m.PageControl1()->currentIndex() == kScopeTab;
}

// The oscilloscope picture as the window shows it, at the screen's pixel ratio.
QImage ScopePicture(ScopeDisplay& display, qreal dpr)
{
    const QSize size = display.PictureSize();
    if (size.isEmpty())
        return QImage();
    QImage image(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    QPainter p(&image);
    display.PaintPicture(p, size);
    return image;
}

void JoinMainForm(TOszidia& window, TMainForm& form)
{
    QPointer<TMainForm> main(&form);
    // The user's moves and resizes go into the settings, which the main window saves at close.
    window.FrameGeometryChanged = [main](const QRect& frame) {
        if (!main)
            return;
        TScopeSettings& s = main->Settings().scope;
        s.ScopeWindowLeft = frame.x();
        s.ScopeWindowTop = frame.y();
        s.ScopeWindowWidth = frame.width();
        s.ScopeWindowHeight = frame.height();
    };
    // The diagram cannot be printed from the oscilloscope tab.
    auto printEnabled = [main](int index) {
        if (!main)
            return;
        if (QAction* print = main->MenuItem(QStringLiteral("FilePrintItem")))
            print->setEnabled(index != kScopeTab);
    };
    if (QTabWidget* tabs = form.PageControl1()) {
        QObject::connect(tabs, &QTabWidget::currentChanged, &window, printEnabled);
        printEnabled(tabs->currentIndex());
    }
}

}  // namespace

void WireScopeWindow()
{
    WindowCreators& c = Creators();
    c.TOszidia = [] {
        TMainForm* main = FindMainForm();
        // A tool window of the main window: destroyed with it, after the settings were saved.
        auto* window = new TOszidia(main);
        JoinLanguage(LanguageSlot::Oszidia, [w = QPointer<TOszidia>(window)](char letter) {
            if (w)
                w->SetLanguage(letter);
        });
        QObject::connect(window, &QObject::destroyed, [] { LeaveLanguage(LanguageSlot::Oszidia); });
        if (main)
            JoinMainForm(*window, *main);
    };

    ScopeOutputHooks& out = ScopeOutput();
    out.CopyPicture = [] {
        ScopeDisplay* display = TheScopeDisplay();
        if (!display)
            return;
        qreal dpr = 1.0;
        if (auto* w = dynamic_cast<QWidget*>(display))
            dpr = w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0;
        const QImage picture = ScopePicture(*display, dpr);
        if (!picture.isNull())
            QGuiApplication::clipboard()->setImage(picture);
    };
    out.SaveScopeText = [](const std::string& file, const std::string& separator) {
        ScopeDisplay* display = TheScopeDisplay();
        return display ? display->SaveScopeText(file, separator) : kNoScopeTraces;
    };

    // The print handler does nothing on the oscilloscope tab (its shortcut included).
    MainFormExtensions& e = Extensions();
    e.FilePrintItemClick = [print = e.FilePrintItemClick.fn](TMainForm& m) {
        if (ScopeTabActive(m) || !print)
            return;
        print(m);
    };
}
