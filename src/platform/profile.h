// Private-profile (INI) files read and written one key at a time, with the classic semantics:
// section and key names without case, values replaced in place, every other line kept byte for
// byte, a missing file gives the defaults and the first write creates it. Every write replaces
// the file atomically (temporary file renamed over it, both synced), so a crash never leaves
// half a file; a symbolic link stays a link (its target is replaced). A save holds an advisory
// lock on the directory while it reads the disk again and puts this instance's writes on top,
// so two instances saving at once keep each other's keys. Of those writes only the keys whose
// value this instance changed since it first read them (or last wrote them), and keys the file
// lacks, are written: an instance that closes last with an old copy of a key another instance
// changed leaves that change in the file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The value of key in section of file, or defaultValue when the file, the section or the key is
// missing. Blanks around the value are dropped and one pair of enclosing quotes is removed.
// The result holds at most bufferSize - 1 characters, as a fixed read buffer would.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, std::size_t bufferSize,
                                    const std::string& file);

// value in the form that GetPrivateProfileString returns as it is: unchanged, or enclosed in
// double quotes when the read would otherwise drop blanks around it (a separator of one blank
// or a TAB) or a pair of quotes that encloses it.
std::string ProtectedProfileValue(std::string_view value);

// Sets key in section to value, creating the file, the section or the key as needed. False when
// the file cannot be written; the old file is then left as it was.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& file);

// While an instance lives, writes to its file only change the in-memory copy; the file is
// replaced once when the last batch for it ends. Used where an owner writes many keys in a row.
class ProfileWriteBatch {
public:
    explicit ProfileWriteBatch(std::string file);
    ~ProfileWriteBatch();
    ProfileWriteBatch(const ProfileWriteBatch&) = delete;
    ProfileWriteBatch& operator=(const ProfileWriteBatch&) = delete;

    // Writes the pending changes now; false when the file could not be written.
    bool Flush();

private:
    std::string file_;
};

// Told once when a save fails (the file it tried to replace and the system's reason), and again
// only after a save of that file has succeeded in between. Without one, failures are silent
// apart from the false results.
using ProfileFailureReceiver = std::function<void(const std::string& file, const std::string& reason)>;
void SetProfileFailureReceiver(ProfileFailureReceiver receiver);

// Drops every cached copy of profile files, so the next read goes to the disk (tests that edit
// files behind the program's back use it).
void ForgetCachedProfiles();
