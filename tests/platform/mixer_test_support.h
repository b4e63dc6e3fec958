// Helpers of the mixer tests: a receiver of the change messages, and the line, control and value
// queries in the call order the program's mixer classes use.
#pragma once

#include "platform/messages.h"
#include "platform/mixer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <vector>

namespace mixertest {

// Collects MM_MIXM_CONTROL_CHANGE messages.
class ChangeReceiver : public QObject {
public:
    struct Change {
        uintptr_t handle;
        uint32_t control;
    };
    std::vector<Change> changes;

    // Processes events until n changes arrived or timeoutMs passed; true when they did.
    bool WaitFor(size_t n, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (changes.size() < n && t.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return changes.size() >= n;
    }
    // Processes events until a change of control arrived; milliseconds it took, -1 on timeout.
    qint64 WaitForControl(uint32_t control, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        size_t seen = 0;
        while (t.elapsed() < timeoutMs) {
            for (; seen < changes.size(); ++seen)
                if (changes[seen].control == control)
                    return t.elapsed();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        return -1;
    }

protected:
    void customEvent(QEvent* e) override
    {
        if (auto* m = AsProgramMessage(e); m && m->message == MM_MIXM_CONTROL_CHANGE) {
            changes.push_back({m->wParam, static_cast<uint32_t>(m->lParam)});
            m->handled = true;
        }
    }
};

inline std::vector<MIXERCONTROLA> LineControls(HMIXER h, const MIXERLINEA& line)
{
    std::vector<MIXERCONTROLA> controls(line.cControls);
    if (controls.empty())
        return controls;
    MIXERLINECONTROLSA lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = line.dwLineID;
    lc.cControls = line.cControls;
    lc.cbmxctrl = sizeof(MIXERCONTROLA);
    lc.pamxctrl = controls.data();
    if (mixerGetLineControlsA(h, &lc, MIXER_GETLINECONTROLSF_ALL | MIXER_OBJECTF_HMIXER) != 0)
        return {};
    controls.resize(lc.cControls);
    return controls;
}

// The ID of the first control of that type on the first line of that component type; 0 when
// there is none.
inline uint32_t ControlId(HMIXER h, uint32_t lineType, uint32_t controlType)
{
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = lineType;
    if (mixerGetLineInfoA(h, &line, MIXER_GETLINEINFOF_COMPONENTTYPE) != 0)
        return 0;
    for (const MIXERCONTROLA& c : LineControls(h, line))
        if (c.dwControlType == controlType)
            return c.dwControlID;
    return 0;
}

// The values of a control: one, or one per item (items > 0).
inline std::vector<uint32_t> GetValues(HMIXER h, uint32_t control, uint32_t items = 0)
{
    std::vector<uint32_t> values(items ? items : 1, 0xDEADBEEF);
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control;
    d.cChannels = 1;
    d.cMultipleItems = items;
    d.cbDetails = sizeof(uint32_t);
    d.paDetails = values.data();
    if (mixerGetControlDetailsA(h, &d, MIXER_GETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER) != 0)
        return {};
    return values;
}

// Sets a control: one value, or one per item (then cMultipleItems is the number of values;
// asItems says so also for a single value).
inline MMRESULT SetValues(HMIXER h, uint32_t control, std::vector<uint32_t> values, bool asItems = false)
{
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control;
    d.cChannels = 1;
    d.cMultipleItems = asItems || values.size() > 1 ? static_cast<uint32_t>(values.size()) : 0;
    d.cbDetails = sizeof(uint32_t);
    d.paDetails = values.data();
    return mixerSetControlDetails(h, &d, MIXER_SETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER);
}

inline std::vector<MIXERCONTROLDETAILS_LISTTEXTA> ListTexts(HMIXER h, uint32_t control, uint32_t items)
{
    std::vector<MIXERCONTROLDETAILS_LISTTEXTA> texts(items);
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control;
    d.cChannels = 1;
    d.cMultipleItems = items;
    d.cbDetails = sizeof(MIXERCONTROLDETAILS_LISTTEXTA);
    d.paDetails = texts.data();
    if (mixerGetControlDetailsA(h, &d, MIXER_GETCONTROLDETAILSF_LISTTEXT | MIXER_OBJECTF_HMIXER) != 0)
        return {};
    return texts;
}

}  // namespace mixertest
