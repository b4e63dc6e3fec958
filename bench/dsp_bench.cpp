// Speed of the numerical core: the windowed magnitude spectrum side by side with FFTW's real
// transform doing the same work, the stereo block filter, the pink cascade and the correction curve.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/fft.h"
#include "dsp/response_curve.h"

namespace {

// The fixed seed gives the same samples on each call, so both transform benchmarks, which pass
// seed 1, work on identical input.
std::vector<float> NoiseBlock(int32_t n, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> block(static_cast<size_t>(n));
    for (float& v : block)
        v = uniform(generator);
    return block;
}

// Copy the captured samples, window, transform, magnitudes of n/2 bins.
void BM_FftMagnitude(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    // The table is built before the timed loop, so its cost stays out of the result. FftMagnitude
    // gets the same window number and length as this call.
    MakeWindow(2, n);
    const std::vector<float> input = NoiseBlock(n, 1);
    std::vector<float> x(input.size());
    for (auto _ : state) {
        // The samples are restored on each pass because the transform gets only this one buffer;
        // without the copy, the next pass would start from magnitudes. The copy is timed, as it is
        // in the FFTW loop.
        std::copy(input.begin(), input.end(), x.begin());
        FftMagnitude(x.data(), n, 2);
        // Handing out the pointer and then clobbering memory makes the compiler treat the results
        // as read, so it can't drop the work.
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same work with FFTW: copy with the window applied, real transform, scaled magnitudes.
void BM_FftwMagnitude(benchmark::State& state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    MakeWindow(2, n);
    const float* window = WindowTable();
    const std::vector<float> input = NoiseBlock(n, 1);
    float* in = fftwf_alloc_real(static_cast<size_t>(n));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    // Planning with FFTW_MEASURE overwrites both arrays, so samples go in only afterwards, inside
    // the loop.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    std::vector<float> magnitudes(static_cast<size_t>(n / 2));
    // FFTW leaves its transform unscaled; 1/n is applied here, within the timed work.
    const float scale = 1.0f / static_cast<float>(n);
    for (auto _ : state) {
        for (int32_t i = 0; i < n; ++i)
            in[i] = input[i] * window[i];
        fftwf_execute(plan);
        // The transform yields n/2 + 1 bins; the last, at half the sample rate, is left out. For n
        // = 2048 that is 1024 of 1025.
        for (int32_t k = 0; k < n / 2; ++k) {
            const float re = out[k][0] * scale;
            const float im = out[k][1] * scale;
            magnitudes[k] = std::sqrt(re * re + im * im);
        }
        benchmark::DoNotOptimize(magnitudes.data());
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_FftMagnitude)->Arg(2048)->Arg(4096)->Arg(8192)->Arg(16384);
BENCHMARK(BM_FftwMagnitude)->Arg(2048)->Arg(4096)->Arg(8192)->Arg(16384);

void BM_FilterStereoBlock(benchmark::State& state)
{
    constexpr int32_t kFrames = 32768;
    // DesignBiquad takes no sample rate as an argument, so the shared rate is set first.
    SetFilterSampleRate(48000);
    BiquadCoefficients band{};
    DesignBiquad(FilterKind::BandPass, 1000, band, 80.0, 0.0);
    const std::vector<float> input = NoiseBlock(2 * kFrames, 2);
    std::vector<float> block(input.size());
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), block.begin());
        FilterStereoBlock(band, kFrames, block.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    // Counts stereo frames, not floats: one pass is 32768 items for 65536 values.
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_FilterStereoBlock);

void BM_PinkNoiseSample(benchmark::State& state)
{
    SetFilterSampleRate(44100);
    BiquadCoefficients coefficients[kPinkNoiseSlots]{};
    SetupPinkNoiseShaper(coefficients);
    // These histories belong to the shared shaper and carry over from one sample to the next, as
    // in a continuous stream.
    BiquadHistory* histories = PinkShaper().histories;
    std::mt19937 generator(3);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> noise(4096);
    for (double& v : noise)
        v = uniform(generator);
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index, so 4096 reads element 0 again. It needs a power-of-two table
        // size and must change with it. The filter works on a copy, leaving the table intact.
        double value = noise[i++ & 4095];
        FilterPinkNoiseSample(coefficients, histories, value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PinkNoiseSample);

// One spectrum's worth of input corrections: 8192 bins at 48000 Hz through the A-weighting table.
void BM_EvaluateCurve8192Bins(benchmark::State& state)
{
    const WeightingTable* table = FindWeighting("A Weighting");
    ResponseCurve curve;
    LoadCurvePoints(curve, table->points.data(), static_cast<int32_t>(table->points.size()));
    constexpr int32_t kBins = 8192;
    // 48000 / 16384 = 2.93 Hz, so the loop asks from 0 Hz up to about 23997 Hz.
    const double binWidth = 48000.0 / (2 * kBins);
    for (auto _ : state) {
        double sum = 0.0;
        // Summing uses every returned value, so no evaluation can be optimised away.
        for (int32_t i = 0; i < kBins; ++i)
            sum += EvaluateCurve(curve, i * binWidth);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBins);
}
BENCHMARK(BM_EvaluateCurve8192Bins);

}  // namespace

BENCHMARK_MAIN();
