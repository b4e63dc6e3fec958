// The device test's report: one self-contained HTML file with the figures in a table (each
// figure's standard named, an earlier run beside it when given), the run's devices, format, date
// and program version, and every curve as an inline SVG picture drawn by the diagram window's own
// drawing.
#pragma once

#include "device_test/device_test_figures.h"

#include <QString>

#include <string>

struct DeviceTestReportInfo {
    QString inputDevice, outputDevice;
    int32_t rate = 0, bits = 0;
    QString date;     // ISO 8601
    QString version;  // the program's
    bool quick = false;
    double fullScaleMv = 0.0;
    char language = 'E';     // 'D' or 'E'
    std::string configFile;  // the diagram's settings (colours, fonts) are read from a copy of it
};

// An earlier run read from its JSON (--compare): its figures, date and file.
struct EarlierDeviceTest {
    DeviceTestFigures figures;
    QString date, file;
};

// The whole report; earlier may be null.
QString DeviceTestReportHtml(const DeviceTestFigures& figures, const DeviceTestReportInfo& info,
                             const EarlierDeviceTest* earlier);
// Writes text to file in one piece (a temporary file renamed over it); false with error set.
bool WriteDeviceTestReport(const QString& file, const QString& text, QString* error);

// The curves of the report, each an SVG document (empty when the figure was not measured or the
// picture could not be drawn): the response, THD+N over level, THD+N over frequency.
struct DeviceTestPictures {
    QString response, thdnOverLevel, thdnOverFrequency;
};
DeviceTestPictures DrawDeviceTestPictures(const DeviceTestFigures& figures, const DeviceTestReportInfo& info,
                                          const EarlierDeviceTest* earlier);
