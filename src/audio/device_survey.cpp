// The device survey at start-up and the feature log it fills.
#include "audio/sound_layer_state.h"

#include "audio/sample_conversion.h"
#include "audio/sound_keys.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/profile_values.h"
#include "platform/program_dir.h"

#include <QCoreApplication>

#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

using namespace soundlayer;


namespace {
// Asks the driver which devices exist and what they can do, and keeps the answers in the shared
// Layer state: the log lines, a format mask per input and the single mask that InputFormats
// returns. The full survey logs the wave and aux devices one by one, and a device that fails gets
// an error line without stopping it. The short survey logs no devices and reads input capabilities
// only until one answers. Both clear the earlier log and masks, so lines to be kept must be
// appended afterwards.
std::string SurveyFailure(const char* kind, MMRESULT e)
{
    std::string prefix = std::string("(") + kind + ":) ";
    switch (e) {
    case MMSYSERR_BADDEVICEID:
        return prefix + "Ungültige Geräte IDDriver";
    case MMSYSERR_NODRIVER:
        return prefix + "Kein Treiber";
    case MMSYSERR_NOMEM:
        return prefix + "Kein Speicher";
    default:
        return prefix + "unkown Error";
    }
}
}  // namespace

bool ResurveyDevices()
{
    // The running test comes first, so the driver's device list is not refreshed under a running
    // layer. On false the old log and masks stay as they were.
    if (L().running || !RefreshWaveDevices())
        return false;
    SurveyDevices();
    return true;
}

DeviceCounts SurveyDevices()
{
    ChooseDefaultConfigFile();
    Layer& l = L();
    const uint32_t nIn = waveInGetNumDevs();
    const uint32_t nOut = waveOutGetNumDevs();
    const uint32_t nMidi = midiOutGetNumDevs();
    const uint32_t nAux = auxGetNumDevs();
    l.featureLog.clear();
    l.inputFormats = 0;
    // One zeroed slot per input keeps the index equal to the device number; an input whose query
    // fails keeps 0.
    l.surveyedInputFormats.assign(nIn, 0);

    AppendFeatureLog(std::string("--- Programm Version Win") + "32" + "  " + "1.4" + "a" + " ---");
    AppendFeatureLog("WaveInNumDevs  : " + std::to_string(nIn));
    AppendFeatureLog("WaveOutNumDevs : " + std::to_string(nOut));
    AppendFeatureLog("MidiNumDevs    : " + std::to_string(nMidi));
    AppendFeatureLog("AuxNumDevs     : " + std::to_string(nAux));
    AppendFeatureLog(" ");
    AppendFeatureLog("WaveIn´s ----------");
    for (uint32_t i = 0; i < nIn; ++i) {
        WaveInCaps caps;
        const MMRESULT e = waveInGetDevCaps(i, &caps, sizeof caps);
        if (e == MMSYSERR_NOERROR) {
            l.surveyedInputFormats[i] = caps.dwFormats;
            // Overwritten by each input that answers, not combined: masks 5 and then 2 leave 2,
            // and a failure after that still leaves 2.
            l.inputFormats = caps.dwFormats;
            AppendFeatureLog(caps.szPname);
            AppendFeatureLog(FormatLine("Wave-In Formats   %8X", caps.dwFormats));
            AppendFeatureLog(FormatLine("Wave-In Channels  %8X", caps.wChannels));
            AppendFeatureLog(FormatLine("Wave-In wReserved %8X", caps.wReserved1));
        } else {
            AppendFeatureLog(SurveyFailure("in", e));
        }
    }
    AppendFeatureLog(" ");
    AppendFeatureLog("WaveOut´s ---------");
    for (uint32_t i = 0; i < nOut; ++i) {
        WaveOutCaps caps;
        const MMRESULT e = waveOutGetDevCaps(i, &caps, sizeof caps);
        if (e == MMSYSERR_NOERROR) {
            AppendFeatureLog(caps.szPname);
            AppendFeatureLog(FormatLine("Wave-Out Formats   %8X", caps.dwFormats));
            AppendFeatureLog(FormatLine("Wave-Out Support   %8X", caps.dwSupport));
            AppendFeatureLog(FormatLine("Wave-Out Channnels %8X", caps.wChannels));
        } else {
            AppendFeatureLog(SurveyFailure("out", e));
        }
    }
    AppendFeatureLog(" ");
    AppendFeatureLog("WaveAux´s ---------");
    for (uint32_t i = 0; i < nAux; ++i) {
        AuxCaps caps;
        const MMRESULT e = auxGetDevCaps(i, &caps, sizeof caps);
        if (e == MMSYSERR_NOERROR)
            AppendFeatureLog(std::to_string(i) + "   " + caps.szPname + " dwTec.:" +
                             std::to_string(caps.wTechnology) + " dwSup.:" +
                             std::to_string(caps.dwSupport));
        else
            AppendFeatureLog(SurveyFailure("Aux", e));
    }
    DrainDriverLog();
    return DeviceCounts{static_cast<int>(nIn), static_cast<int>(nOut)};
}

DeviceCounts SurveyDeviceCounts()
{
    ChooseDefaultConfigFile();
    Layer& l = L();
    const uint32_t nIn = waveInGetNumDevs();
    const uint32_t nOut = waveOutGetNumDevs();
    l.featureLog.clear();
    l.inputFormats = 0;
    l.surveyedInputFormats.assign(nIn, 0);
    // Counting down finds the last input that answers, so inputFormats gets the same value as in
    // the full survey with fewer queries. With three inputs the order is 2, 1, 0; with none the
    // loop does not run, as the test precedes the unsigned decrement. Only the slot of the input
    // found is filled.
    for (uint32_t i = nIn; i-- > 0;) {
        WaveInCaps caps;
        if (waveInGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR) {
            l.surveyedInputFormats[i] = caps.dwFormats;
            l.inputFormats = caps.dwFormats;
            break;
        }
    }
    DrainDriverLog();
    return DeviceCounts{static_cast<int>(nIn), static_cast<int>(nOut)};
}

// The value is 0 before a survey has found an input that answers, so 0 does not tell a missing
// device from one without listed formats.
uint32_t InputFormats()
{
    return L().inputFormats;
}

const QStringList& FeatureLogList()
{
    // Drained before the list is handed out. The reference is to the live list, so later lines and
    // the clearing by the next survey show through it; a caller that needs a fixed state must copy
    // it.
    DrainDriverLog();
    return L().featureLog;
}

void AppendFeatureLog(const std::string& line)
{
    // The bytes are read as UTF-8, so a line in another encoding would lose its umlauts.
    L().featureLog.append(QString::fromStdString(line));
}
