// The device test's figures as the JSON object "figures" of `zorvatone test` (every value with
// its unit, each figure per channel, crosstalk per direction and frequency) and back, so that an
// earlier run's file can stand beside a new one.
#pragma once

#include "device_test/device_test_figures.h"
#include "device_test/device_test_run.h"

#include <QJsonObject>
#include <QString>

// fullScaleMv: the voltage of a full-scale input sample (the calibration); the noise levels are
// also given in dBV and dBu from it.
QJsonObject FiguresToJson(const DeviceTestFigures& figures, double fullScaleMv);
// The figures of an earlier run's "figures" object; what is missing or unreadable stays
// unmeasured. False when the object holds no figure at all.
bool FiguresFromJson(const QJsonObject& object, DeviceTestFigures& figures);

// The whole result of a run as `zorvatone test` prints it: program, version, command, date, the
// settings, the devices and format (as the command line's session gives them) and the figures.
QJsonObject DeviceTestDocument(const DeviceTestFigures& figures, const DeviceTestOptions& options, int settleMs,
                               const QString& date, const QJsonObject& devices, const QJsonObject& format,
                               double fullScaleMv);
// The names of the groups (response, noise, dynamic, thd, curves, imd, crosstalk, balance).
const char* DeviceTestGroupName(int group);
