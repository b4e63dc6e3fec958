// Radix-2 complex FFT on single-precision arrays, the nine analysis windows built into one shared
// window table, and the windowed magnitude spectrum of one channel's block.
#pragma once

#include <cstdint>

// The largest transform the module buffers hold.
inline constexpr int32_t kMaxFftSize = 16384;
inline constexpr int32_t kWindowTypeCount = 9;

// X[k] = (1/n)·sum x[m]·e^{+2πi·k·m/n}, in place, natural order on return. n must be a power of
// two; any other n leaves the arrays untouched. Uses module scratch buffers: not re-entrant.
void FftInPlace(float* re, float* im, int32_t n);

// table[i] = g·(a0 + a1·cos θ + a2·cos 2θ + a3·cos 3θ + a4·cos 4θ), θ = 2π·i/n, g = 10^(gainDb/20).
void CosineSumWindow(float* table, int32_t n, const double coefficients[5], float gainDb);

// Builds window windowType (0..8) of size n (1..16384) into the window table; any other type or
// size leaves the table as it was.
void MakeWindow(int32_t windowType, int32_t n);

// The shared window table of kMaxFftSize entries, zero until a window is built into it.
const float* WindowTable();
// Counts the builds of the window table (MakeWindow is its only writer): what is computed from
// the table holds while the count stays.
uint32_t WindowTableBuilds();

// Multiplies x[0..n-1] by the current window table, transforms it and leaves the magnitudes of
// bins 0..n/2-1 in x[0..n/2-1]. windowType is not used: MakeWindow chooses the window. A
// floating-point fault ends the work early without reaching the caller (its exception flags are
// left as they were).
void FftMagnitude(float* x, int32_t n, int32_t windowType);

// The transform runs vector kernels chosen for the processor (AVX2 where present, else the SSE2
// baseline; plain scalar code elsewhere). Every result is the same bit for bit whichever runs;
// baselineOnly picks the baseline, false the best. Returns "avx2", "sse2" or "scalar".
const char* SelectFftKernels(bool baselineOnly);

// The power gain of window windowType: the mean of w² over its period, from the window's
// formula, g²·(a0² + (a1² + a2² + a3² + a4²)/2) (0.25 for the constant window); 0 outside 0..8.
// A tone's power summed over all bins is (A/2)² times it, so the band level needs it.
double WindowPowerGain(int32_t windowType);

// The bins to each side of a tone's centre that its main lobe covers: a window of K cosine terms
// beyond a0 has its first zero K + 1 bins out, so a tone on a bin (DC always is) spreads over
// bins -K .. K. 0 for the constant window; 0 outside 0..8.
int32_t WindowLobeBins(int32_t windowType);

// The share of a tone's power that window windowType of size n (a power of two, 64 .. 16384)
// puts outside the bins lo .. hi, for a tone offset bins (0 <= offset < 1) above bin 0: what a
// notch over those bins leaves of the tone in the residual. Computed from the window's formula,
// every bin of the transform's period counted; 0 for a size or type it cannot compute.
double WindowLeakageOutside(int32_t windowType, int32_t n, double offset, int32_t lo, int32_t hi);

// The magnitude window windowType of size n gives a tone nu bins away from it, relative to the
// tone's own bin (1 at nu = 0): the window's main lobe and side lobes from its formula, as a
// peak marker reads a tone between the bins. 0 for a size or type it cannot compute.
double WindowResponse(int32_t windowType, int32_t n, double nu);

// Caption of a window type as the analyzer's selector shows it; "" outside 0..8.
const char* WindowCaption(int32_t windowType);
