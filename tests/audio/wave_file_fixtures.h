// Wave files made for tests with libsndfile: a sine of whole periods in any WAV flavour, and
// files that are damaged in the ways a user's disk offers.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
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

// A 16-bit mono WAV file at rate whose data chunk holds dataBytes of silence, made as a sparse
// file: a 4 GB file that takes no room on the disk.
inline bool WriteSparseWave(const std::string& path, uint32_t rate, uint32_t dataBytes)
{
    std::string header;
    const auto put32 = [&header](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto put16 = [&header](uint16_t v) {
        header += static_cast<char>(v & 0xFF);
        header += static_cast<char>(v >> 8);
    };
    header += "RIFF";
    put32(36 + dataBytes);
    header += "WAVEfmt ";
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    header += "data";
    put32(dataBytes);
    WriteBytes(path, header);
    std::error_code ec;
    std::filesystem::resize_file(path, header.size() + dataBytes, ec);
    return !ec;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
