// Wave files made for tests with libsndfile: a sine of whole periods in any WAV flavour, and
// files that are damaged in the ways a user's disk offers.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

// A sine of frequency and amplitude on the left (and, mono, only) channel; the right channel of
// a stereo file carries the same sine at rightAmplitude. frames should hold whole periods, so
// that the file loops without a seam.
inline bool WriteSineWave(const std::string& path, int subtype, int channels, int rate, double frequency,
                          double amplitude, double rightAmplitude, int frames)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<double> data(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double s = std::sin(2 * M_PI * frequency * i / rate);
        data[static_cast<size_t>(i) * channels] = amplitude * s;
        if (channels > 1)
            data[static_cast<size_t>(i) * channels + 1] = rightAmplitude * s;
    }
    const bool ok = sf_writef_double(f, data.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
