// The device menus.
#include "audio/device_menus.h"

#include "audio/sound_system.h"

#include <QAction>
#include <QLabel>

// Keeps the device menus, the status line and the format labels in step with the sound layer,
// which holds the chosen devices and their formats. A click hands a number to the sound layer and
// then reads the choice back for the check marks and texts, so an unusable number shows up as the
// device really in use. Choosing by stored numbers takes the same path as a click. Menu slots and
// labels may be null and are skipped.
void ShowInputFormatLabels(QLabel* Ldb, QLabel* Lsf, const char* bitsSuffix)
{
    int32_t inBits = 0, outBits = 0, inRate = 0, outRate = 0;
    GetBits(inBits, outBits);
    GetRates(inRate, outRate);
    if (Ldb)
        Ldb->setText(QString::number(inBits) + QLatin1String(bitsSuffix));
    if (Lsf)
        Lsf->setText(QString::number(inRate) + QStringLiteral(" Hz"));
}

DeviceMenus::DeviceMenus(DeviceMenuControls controls) : c_(controls)
{
    for (QAction* a : c_.inputItems)
        if (a)
            a->setCheckable(true);
    for (QAction* a : c_.outputItems)
        if (a)
            a->setCheckable(true);
}

void DeviceMenus::FillDeviceMenus()
{
    for (int i = 0; i < DeviceRecordCount; ++i) {
        const std::string inName = DeviceName('I', i);
        if (QAction* a = c_.inputItems[static_cast<std::size_t>(i)]) {
            a->setText(QString::fromStdString(inName));
            a->setVisible(!inName.empty());
        }
        const std::string outName = DeviceName('O', i);
        if (QAction* a = c_.outputItems[static_cast<std::size_t>(i)]) {
            a->setText(QString::fromStdString(outName));
            a->setVisible(!outName.empty());
        }
    }
}

void DeviceMenus::SelectDeviceMenuItems(int inDevice, int outDevice)
{
    // A number outside the table becomes 0, so -1 and DeviceRecordCount both choose the first
    // item.
    InputItemClick(inDevice >= 0 && inDevice < DeviceRecordCount ? inDevice : 0);
    OutputItemClick(outDevice >= 0 && outDevice < DeviceRecordCount ? outDevice : 0);
}

void DeviceMenus::WriteStatusLine()
{
    if (!c_.statusLine)
        return;
    c_.statusLine->setText(QString::fromStdString(DeviceName('I', InputDevice())) +
                           QStringLiteral(" / ") +
                           QString::fromStdString(DeviceName('O', OutputDevice())));
}

void DeviceMenus::InputItemClick(int number)
{
    // The input is locked while the output plays, and a refused choice reaches neither the sound
    // layer nor the labels.
    if (IsOutputPlaying())
        return;
    SelectInputDevice(number);
    // The check mark follows the device actually chosen (a number beyond the devices gives 0).
    for (int i = 0; i < DeviceRecordCount; ++i)
        if (QAction* a = c_.inputItems[static_cast<std::size_t>(i)])
            a->setChecked(i == InputDevice());
    WriteStatusLine();
    ShowInputFormatLabels(c_.Ldb, c_.Lsf, " Bit");
}

void DeviceMenus::OutputItemClick(int number)
{
    if (IsOutputPlaying())
        return;
    SelectOutputDevice(number);
    // The whole table is gone through because a checkable action keeps its old mark until it is
    // cleared.
    for (int i = 0; i < DeviceRecordCount; ++i)
        if (QAction* a = c_.outputItems[static_cast<std::size_t>(i)])
            a->setChecked(i == OutputDevice());
    WriteStatusLine();
}
