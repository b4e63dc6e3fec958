// The spectrum analyzer's state record, one instance for the program run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TSpectrumState {
    float calScale = 8.722f;   // dB per unit of natural logarithm
    float calOffset = 12.6f;   // dB added to every bin
    int32_t fftPoints = 1024;  // N
    float yMax = 0.0f, yMin = -110.0f;
    int32_t xMax = 28000, xMin = 10;
    // Work buffers; they exist only while the spectrum tab is active.
    std::vector<float> specRight, specLeft, accRight, accLeft;
    // The readouts' side of an average of several blocks: the sums of the bins' powers and their
    // root mean square. The drawn curve averages magnitudes, which reads noise low by the
    // Rayleigh factor (1.05 dB); a level or THD+N is a power, so it takes the mean of powers.
    std::vector<double> powerRight, powerLeft;
    std::vector<float> rmsRight, rmsLeft;
    int32_t averageCount = 1;
    int32_t averageLeft = 0;
    int32_t windowType = 8;
    int32_t runMode = 0;  // 0 single, 1 continuous, 2 trigger
    bool tabActive = false;
    bool measureRight = true, measureLeft = true;
    bool running = false;
    uint8_t levelUnit = 0;  // 0 dBFS, 1 dBV, 2 dBu, 3 dBm
    std::string diagramComment = "remark:";  // at most 120 characters
};
