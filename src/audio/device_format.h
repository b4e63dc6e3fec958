// The per-device format record: one per listed input and output device, indexed by device number.
#pragma once

#include "platform/wave_driver.h"

#include <cstdint>
#include <string>

struct DeviceFormat {
    std::string name;           // the driver's device name, at most 120 characters
    bool swapChannels = false;  // keep the device's channel order instead of exchanging pairs
    int32_t userRate = 55200;   // the user-defined rate offered by the format dialog
    float dcLeft = 0.0f;        // manual offset of the even positions, full-scale units
    float dcRight = 0.0f;       // manual offset of the odd positions
    bool dcAuto = false;        // offsets from each block's own means
    WaveFormat wfx;             // the format handed to the driver (24 bits held as 32)
};

// As many records as the driver lists devices per direction at most.
inline constexpr int DeviceRecordCount = static_cast<int>(MaxWaveDevices);
// Device names and other kept texts are cut to this length.
inline constexpr std::size_t MaxDeviceNameLength = 120;
