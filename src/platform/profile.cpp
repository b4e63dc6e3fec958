// Private-profile files: a cached line-preserving parse per file, in-place updates and atomic
// replacement on every (batched) write.
#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ProfileText {
    std::vector<std::string> lines;  // raw lines without '\n' (a '\r' stays with its line)
    bool finalNewline = true;        // the text ended with '\n' (or was empty)
    std::string eol = "\n";          // line end used for new lines
};

struct CachedProfile {
    ProfileText text;
    bool existed = false;
    std::filesystem::file_time_type mtime{};
    std::uintmax_t size = 0;
    int batchDepth = 0;
    bool dirty = false;
};

std::mutex cacheMutex;
std::map<std::string, CachedProfile>& Cache()
{
    static std::map<std::string, CachedProfile> cache;
    return cache;
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The section name when the line opens a section.
bool SectionName(std::string_view line, std::string_view& name)
{
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[')
        return false;
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// Splits "key = value" into its trimmed key and the position of the '='.
bool KeyOfLine(std::string_view line, std::string_view& key, std::size_t& equals)
{
    equals = line.find('=');
    if (equals == std::string_view::npos)
        return false;
    key = Trim(line.substr(0, equals));
    return true;
}

ProfileText Parse(const std::string& data)
{
    ProfileText text;
    if (data.find("\r\n") != std::string::npos)
        text.eol = "\r\n";
    std::size_t start = 0;
    while (start < data.size()) {
        const std::size_t nl = data.find('\n', start);
        if (nl == std::string::npos) {
            text.lines.emplace_back(data.substr(start));
            text.finalNewline = false;
            break;
        }
        text.lines.emplace_back(data.substr(start, nl - start));
        start = nl + 1;
    }
    return text;
}

std::string Serialise(const ProfileText& text)
{
    std::string out;
    std::size_t total = 0;
    for (const auto& l : text.lines)
        total += l.size() + 1;
    out.reserve(total);
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        out += text.lines[i];
        if (i + 1 < text.lines.size() || text.finalNewline)
            out += '\n';
    }
    return out;
}

// Loads (or reuses) the cached copy of file; the cache follows the file's time and size so an
// edit behind the program's back is seen at the next read.
CachedProfile& Load(const std::string& file)
{
    auto& entry = Cache()[file];
    if (entry.batchDepth > 0 && entry.dirty)
        return entry;
    std::error_code ec;
    const bool exists = std::filesystem::is_regular_file(file, ec);
    if (!exists) {
        entry.text = ProfileText{};
        entry.existed = false;
        entry.dirty = false;
        return entry;
    }
    const auto mtime = std::filesystem::last_write_time(file, ec);
    const auto size = std::filesystem::file_size(file, ec);
    if (entry.existed && !ec && mtime == entry.mtime && size == entry.size)
        return entry;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream buffer;
    if (in)
        buffer << in.rdbuf();
    entry.text = Parse(buffer.str());
    entry.existed = static_cast<bool>(in);
    entry.mtime = mtime;
    entry.size = size;
    entry.dirty = false;
    return entry;
}

bool WriteAtomically(const std::string& file, const std::string& data)
{
    std::filesystem::path target(file);
    std::filesystem::path dir = target.parent_path();
    if (dir.empty())
        dir = ".";
    std::string pattern = (dir / (target.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    struct stat old {};
    if (::stat(file.c_str(), &old) == 0)
        fchmod(fd, old.st_mode & 07777);
    else
        fchmod(fd, 0644);
    const char* p = data.data();
    std::size_t left = data.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && std::rename(name.data(), file.c_str()) != 0)
        ok = false;
    if (!ok)
        std::remove(name.data());
    return ok;
}

bool Store(const std::string& file, CachedProfile& entry)
{
    const bool ok = WriteAtomically(file, Serialise(entry.text));
    std::error_code ec;
    if (ok) {
        entry.existed = true;
        entry.mtime = std::filesystem::last_write_time(file, ec);
        entry.size = std::filesystem::file_size(file, ec);
        entry.dirty = false;
    } else {
        // Keep memory and disk in step: the next read sees what the disk holds.
        entry.existed = false;
        entry.dirty = false;
    }
    return ok;
}

void SetValue(ProfileText& text, std::string_view section, std::string_view key,
              std::string_view value)
{
    auto& lines = text.lines;
    std::size_t i = 0;
    bool inSection = false;
    std::size_t lastContent = 0;  // last non-blank line of the section found
    bool found = false;
    for (; i < lines.size(); ++i) {
        std::string_view name;
        if (SectionName(lines[i], name)) {
            if (inSection)
                break;
            if (SameName(name, section)) {
                inSection = true;
                found = true;
                lastContent = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!Trim(lines[i]).empty())
            lastContent = i;
        std::string_view lineKey;
        std::size_t equals = 0;
        if (KeyOfLine(lines[i], lineKey, equals) && SameName(lineKey, key)) {
            const bool cr = !lines[i].empty() && lines[i].back() == '\r';
            std::string updated = lines[i].substr(0, equals + 1);
            updated.append(value);
            if (cr)
                updated += '\r';
            lines[i] = std::move(updated);
            return;
        }
    }
    const std::string cr = text.eol == "\r\n" ? "\r" : "";
    std::string newLine = std::string(key) + "=" + std::string(value) + cr;
    if (found) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), newLine);
        return;
    }
    if (!lines.empty() && !text.finalNewline)
        text.finalNewline = true;  // the appended section starts on a line of its own
    if (!lines.empty() && !Trim(lines.back()).empty())
        lines.push_back(cr);
    lines.push_back("[" + std::string(section) + "]" + cr);
    lines.push_back(newLine);
    text.finalNewline = true;
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, std::size_t bufferSize,
                                    const std::string& file)
{
    std::string result(defaultValue);
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        const CachedProfile& entry = Load(file);
        bool inSection = false;
        for (const auto& line : entry.text.lines) {
            std::string_view name;
            if (SectionName(line, name)) {
                if (inSection)
                    break;
                inSection = SameName(name, section);
                continue;
            }
            if (!inSection)
                continue;
            std::string_view lineKey;
            std::size_t equals = 0;
            if (KeyOfLine(line, lineKey, equals) && SameName(lineKey, key)) {
                std::string_view v = Trim(std::string_view(line).substr(equals + 1));
                if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                    v = v.substr(1, v.size() - 2);
                result.assign(v);
                break;
            }
        }
    }
    if (bufferSize == 0)
        return std::string();
    if (result.size() > bufferSize - 1)
        result.resize(bufferSize - 1);
    return result;
}

std::string ProtectedProfileValue(std::string_view value)
{
    const bool blankAround = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    const bool enclosed = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                          value.back() == value.front();
    if (!blankAround && !enclosed)
        return std::string(value);
    // The read takes off exactly one pair of enclosing quotes, whatever lies inside.
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted.append(value);
    quoted += '"';
    return quoted;
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& file)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    CachedProfile& entry = Load(file);
    SetValue(entry.text, section, key, value);
    entry.dirty = true;
    if (entry.batchDepth > 0)
        return true;
    return Store(file, entry);
}

ProfileWriteBatch::ProfileWriteBatch(std::string file) : file_(std::move(file))
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    Load(file_);
    ++Cache()[file_].batchDepth;
}

ProfileWriteBatch::~ProfileWriteBatch()
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    CachedProfile& entry = Cache()[file_];
    if (--entry.batchDepth == 0 && entry.dirty)
        Store(file_, entry);
}

bool ProfileWriteBatch::Flush()
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    CachedProfile& entry = Cache()[file_];
    if (!entry.dirty)
        return true;
    return Store(file_, entry);
}

void ForgetCachedProfiles()
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    for (auto it = Cache().begin(); it != Cache().end();) {
        if (it->second.batchDepth == 0)
            it = Cache().erase(it);
        else
            ++it;
    }
}
