// Whole-file reads and writes for tests of the configuration file.
#pragma once

#include "platform/profile.h"

#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the file behind the program's back; the cached copies are dropped so the next read
// sees the new text at once.
inline void WriteAll(const std::string& path, const std::string& text)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ForgetCachedProfiles();
}
