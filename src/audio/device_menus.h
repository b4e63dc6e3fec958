// The device menus: one item per listed input and output device, the status line with both
// device names, and the input's sample-rate and bit-depth labels.
#pragma once

#include "audio/device_format.h"

#include <QString>

#include <array>

class QAction;
class QLabel;

struct DeviceMenuControls {
    std::array<QAction*, DeviceRecordCount> inputItems{};   // N11, N21, N31, N41, ...
    std::array<QAction*, DeviceRecordCount> outputItems{};  // N12, N22, N32, N42, ...
    QLabel* statusLine = nullptr;
    QLabel* Ldb = nullptr;
    QLabel* Lsf = nullptr;
};

// Ldb shows the input bit depth and suffix (" Bit" after a device choice, " Bits" after the
// format dialog), Lsf the input rate and " Hz".
void ShowInputFormatLabels(QLabel* Ldb, QLabel* Lsf, const char* bitsSuffix);

// The object name of the menu item of device number (0 ..): "N<number + 1>1" for an input,
// "N<number + 1>2" for an output.
inline QString DeviceItemName(bool input, int number)
{
    return QStringLiteral("N%1%2").arg(number + 1).arg(input ? 1 : 2);
}

class DeviceMenus {
public:
    explicit DeviceMenus(DeviceMenuControls controls);

    // Item captions from the device names; items beyond the device count are hidden.
    void FillDeviceMenus();
    // Runs the handlers of the items that match the two device numbers.
    void SelectDeviceMenuItems(int inDevice, int outDevice);

    void N11Click() { InputItemClick(0); }
    void N21Click() { InputItemClick(1); }
    void N31Click() { InputItemClick(2); }
    void N12Click() { OutputItemClick(0); }
    void N22Click() { OutputItemClick(1); }
    void N32Click() { OutputItemClick(2); }

    void InputItemClick(int number);
    void OutputItemClick(int number);
    void WriteStatusLine();

private:
    DeviceMenuControls c_;
};
