// The hidden capture window.
#include "audio/message_window.h"

#include "audio/sound_system.h"
#include "platform/messages.h"

#include <QApplication>

namespace {
Tdummy* theWindow = nullptr;

// A completed capture block's message goes to the audio layer.
void TakeCaptureMessage(QEvent* e)
{
    ProgramMessageEvent* m = AsProgramMessage(e);
    if (!m || m->message != MM_WIM_DATA)
        return;
    m->handled = true;
    WimData(m->wParam, m->lParam);
}
}  // namespace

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
    TakeCaptureMessage(e);
}

Tdummy* CreateTdummy()
{
    if (!theWindow)
        new Tdummy();  // lives until the program ends
    return theWindow;
}

namespace {

// Where the program runs without a window system (a command-line measurement that draws no
// picture has no QApplication): the capture's messages go to a plain object instead.
class CaptureReceiver : public QObject {
public:
    void customEvent(QEvent* e) override { TakeCaptureMessage(e); }
};

}  // namespace

QObject* CaptureWindow()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        static CaptureReceiver* receiver = nullptr;  // lives until the program ends
        if (!receiver)
            receiver = new CaptureReceiver();
        return receiver;
    }
    return CreateTdummy();
}
