// Joins the device test to the Analyse menu: "Gerätetest…" opens its dialog, which stops every
// measurement and the generator before a run and gives the analyzer and the generator their
// settings back after it.
#include "app/wiring.h"

#include "app/extensions.h"
#include "app/main_form.h"
#include "device_test/device_test_dialog.h"
#include "dsp/fft.h"
#include "generator/output.h"
#include "platform/messages.h"

namespace {

void DeviceTest1Click(TMainForm& m)
{
    TDeviceTestDialog dialog(&m);
    dialog.SetLanguage(m.Language());
    TGeneratorParams saved;
    dialog.BeforeRun = [&m, &saved] {
        sendMessage(&m, UM_STOPALL);
        Extensions().GstopClick();
        saved = GeneratorParams();
    };
    dialog.AfterRun = [&m, &saved] {
        // The run builds its own window into the analyzer's shared table and plays through the
        // generator's record: both are given back.
        const TSpectrumState& s = m.Settings().spectrum;
        MakeWindow(s.windowType, s.fftPoints);
        GeneratorParams() = saved;
    };
    dialog.FullScaleMv = [&m] { return double(m.Settings().calibration.InputFullScaleMv); };
    dialog.ConfigFile = [&m] { return m.ConfigFile(); };
    dialog.exec();
}

}  // namespace

void WireDeviceTest()
{
    Extensions().DeviceTest1Click = DeviceTest1Click;
}
