// Program directory with the configuration-directory fallback.
#include "platform/program_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

std::string WithSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string ExecutableDir()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::string();
    return WithSlash(exe.parent_path().string());
}

std::string ConfigHomeDir()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    return WithSlash(base) + "zorvatone/";
}

#ifndef ZV_DESKTOP_ENTRY_FROM_BIN
#define ZV_DESKTOP_ENTRY_FROM_BIN "../share/applications/org.zorvatone.Zorvatone.desktop"
#endif

// A copy put in place by the install step (its desktop entry beside it in the prefix). Its
// directory belongs to every user of the machine, so even a writable one (root, a prefix in the
// home directory) does not hold one user's settings.
bool InstalledCopy(const std::string& exeDir)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(exeDir + ZV_DESKTOP_ENTRY_FROM_BIN, ec);
}

}  // namespace

std::string ProgramDir()
{
    if (const char* over = std::getenv("ZORVATONE_CONFIG_DIR"); over != nullptr && *over != '\0') {
        std::error_code ec;
        std::filesystem::create_directories(over, ec);
        return WithSlash(over);
    }
    const std::string exeDir = ExecutableDir();
    if (!exeDir.empty() && ::access(exeDir.c_str(), W_OK) == 0 && !InstalledCopy(exeDir))
        return exeDir;
    const std::string config = ConfigHomeDir();
    std::error_code ec;
    std::filesystem::create_directories(config, ec);
    return config;
}

std::string ProgramFile(const std::string& name)
{
    return ProgramDir() + name;
}
