// The readout panel's feed: the spectrum analyzer's readouts hand every finished spectrum here,
// and the panel (when the program has one) takes it.
#pragma once

#include <QString>

#include <functional>

using FinishedSpectrumReceiver = std::function<void(const float* left, const float* right, bool leftOn, bool rightOn,
                                                    const QString& unitText, double unitOffsetDb)>;

// Replaces the receiver (an empty one drops the spectra).
void SetFinishedSpectrumReceiver(FinishedSpectrumReceiver receiver);
void HandFinishedSpectrum(const float* left, const float* right, bool leftOn, bool rightOn, const QString& unitText,
                          double unitOffsetDb);
