// The one receiver of finished spectra.
#include "readouts/spectrum_feed.h"

namespace {
// Keeps one callback in a function-local static, made on first use, and calls it directly, so a
// receiver has finished with the spectrum before HandFinishedSpectrum returns.
FinishedSpectrumReceiver& Receiver()
{
    static FinishedSpectrumReceiver receiver;
    return receiver;
}
}  // namespace

void SetFinishedSpectrumReceiver(FinishedSpectrumReceiver receiver)
{
    Receiver() = std::move(receiver);
}

void HandFinishedSpectrum(const float* left, const float* right, bool leftOn, bool rightOn, const QString& unitText,
                          double unitOffsetDb)
{
    if (const FinishedSpectrumReceiver& r = Receiver())
        r(left, right, leftOn, rightOn, unitText, unitOffsetDb);
}
