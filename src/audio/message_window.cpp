// The hidden capture window.
#include "audio/message_window.h"

#include "audio/sound_system.h"
#include "platform/messages.h"

namespace {
// Receives the wave driver's completion messages as Qt events and passes their parameters to
// WimData. The first Tdummy constructed registers itself in this pointer, and CreateTdummy builds
// one only while the pointer is null.
Tdummy* theWindow = nullptr;
}

Tdummy::Tdummy(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dummy"));
    setWindowTitle(QStringLiteral("f"));
    if (!theWindow)
        theWindow = this;
}

Tdummy::~Tdummy()
{
    // A further instance was not registered and must leave the pointer alone.
    if (theWindow == this)
        theWindow = nullptr;
}

void Tdummy::customEvent(QEvent* e)
{
    ProgramMessageEvent* m = AsProgramMessage(e);
    if (!m || m->message != MM_WIM_DATA)
        return;
    m->handled = true;
    WimData(m->wParam, m->lParam);
}

Tdummy* CreateTdummy()
{
    if (!theWindow)
        new Tdummy();  // lives until the program ends
    return theWindow;
}

QObject* CaptureWindow()
{
    return CreateTdummy();
}
