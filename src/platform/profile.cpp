// Private-profile files: a cached line-preserving parse per file, in-place updates and atomic
// replacement on every (batched) write.
#include "platform/profile.h"

#include "platform/profile_values.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ProfileText {
    std::vector<std::string> lines;  // raw lines without '\n' (a '\r' stays with its line)
    bool finalNewline = true;        // the text ended with '\n' (or was empty)
    std::string eol = "\n";          // line end used for new lines
};

struct PendingWrite {
    std::string section, key, value;
};

struct CachedProfile {
    ProfileText text;
    bool existed = false;
    int64_t mtime = 0;  // nanoseconds of the file's modification time
    std::uintmax_t size = 0;
    int batchDepth = 0;
    bool dirty = false;
    // The writes since the last save, replayed onto what the disk holds at the next save, so
    // that keys another instance saved meanwhile are kept.
    std::vector<PendingWrite> pending;
    bool failureReported = false;  // the user has been told of the current streak of failures
    // Per "section\nkey" (lower case): the value this instance first read from the file, or
    // last wrote to it. A write of that same value changes nothing the instance knows of and is
    // left out of the save, so that a change another instance saved meanwhile stays.
    std::map<std::string, std::string> known;
};

// A save that failed: the file and the system's reason, reported once the cache lock is released
// (the receiver may show a box that runs an event loop).
struct SaveFailure {
    std::string file, reason;
};

ProfileFailureReceiver& FailureReceiver()
{
    static ProfileFailureReceiver receiver;
    return receiver;
}

void Report(const std::optional<SaveFailure>& failure)
{
    if (failure && FailureReceiver())
        FailureReceiver()(failure->file, failure->reason);
}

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

std::string KnownKey(std::string_view section, std::string_view key)
{
    std::string k;
    k.reserve(section.size() + key.size() + 1);
    for (char c : section)
        k += Lower(c);
    k += '\n';
    for (char c : key)
        k += Lower(c);
    return k;
}

// A value as the read returns it: blanks around it dropped, one pair of enclosing quotes removed.
std::string_view ReadForm(std::string_view raw)
{
    std::string_view v = Trim(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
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

// The value of key in section as the read returns it; nullopt when the file has no such key.
std::optional<std::string_view> FindValue(const ProfileText& text, std::string_view section, std::string_view key)
{
    bool inSection = false;
    for (const auto& line : text.lines) {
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
        if (KeyOfLine(line, lineKey, equals) && SameName(lineKey, key))
            return ReadForm(std::string_view(line).substr(equals + 1));
    }
    return std::nullopt;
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

// The file's kind, modification time and size from one stat call: every read asks for them, so
// a reader of many keys (a device's settings, asked at each capture) stays one call per key.
struct FileStamp {
    bool regular = false;
    int64_t mtime = 0;
    std::uintmax_t size = 0;
};

FileStamp StampOf(const std::string& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return {};
    return {S_ISREG(st.st_mode), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            std::uintmax_t(st.st_size)};
}

// Loads (or reuses) the cached copy of file; the cache follows the file's time and size so an
// edit behind the program's back is seen at the next read.
CachedProfile& Load(const std::string& file)
{
    auto& entry = Cache()[file];
    if (entry.batchDepth > 0 && entry.dirty)
        return entry;
    const FileStamp stamp = StampOf(file);
    if (!stamp.regular) {
        entry.text = ProfileText{};
        entry.existed = false;
        entry.dirty = false;
        return entry;
    }
    if (entry.existed && stamp.mtime == entry.mtime && stamp.size == entry.size)
        return entry;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream buffer;
    if (in)
        buffer << in.rdbuf();
    entry.text = Parse(buffer.str());
    entry.existed = static_cast<bool>(in);
    entry.mtime = stamp.mtime;
    entry.size = stamp.size;
    entry.dirty = false;
    return entry;
}

// The file a save replaces: the target of a symbolic link (followed to its end), so the link
// stays a link; the path itself otherwise.
std::string SaveTarget(const std::string& file)
{
    std::filesystem::path p(file);
    std::error_code ec;
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(p, ec); ++hops) {
        const std::filesystem::path next = std::filesystem::read_symlink(p, ec);
        if (ec)
            break;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p.string();
}

std::filesystem::path DirectoryOf(const std::filesystem::path& target)
{
    std::filesystem::path dir = target.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

// An advisory lock on the file's directory for the read-modify-write of one save, so two
// instances closing at once keep each other's keys. A holder that never lets go (a stopped
// process) is waited for about two seconds; the save then goes ahead unlocked.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::filesystem::path& dir)
    {
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0)
            return;
        for (int i = 0; i < 200; ++i) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                locked_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            ::usleep(10000);
        }
    }
    ~DirectoryLock()
    {
        if (fd_ >= 0) {
            if (locked_)
                ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // Makes a rename in the directory durable.
    void Sync() const
    {
        if (fd_ >= 0)
            ::fsync(fd_);
    }

private:
    int fd_ = -1;
    bool locked_ = false;
};

// Temporary files of our own pattern ("<name>.tmp-" and six characters) that a save killed
// before its rename left behind. Called under the directory lock, so no save of ours is using
// one at this moment.
void RemoveStaleTemporaries(const std::filesystem::path& target)
{
    const std::string prefix = target.filename().string() + ".tmp-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(DirectoryOf(target), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            entry.is_regular_file(ec))
            std::filesystem::remove(entry.path(), ec);
    }
}

// Writes data to a temporary file beside target, syncs it, renames it over target and syncs the
// directory. Returns 0 or the errno of the step that failed; the old file then stays as it was.
int WriteAtomically(const std::filesystem::path& target, const std::string& data, const DirectoryLock& lock)
{
    std::string pattern = (DirectoryOf(target) / (target.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return errno;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0)
        fchmod(fd, old.st_mode & 07777);
    else
        fchmod(fd, 0644);
    const char* p = data.data();
    std::size_t left = data.size();
    int error = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && std::rename(name.data(), target.c_str()) != 0)
        error = errno;
    if (error)
        std::remove(name.data());
    else
        lock.Sync();
    return error;
}

// The file's bytes; empty when it does not exist (or is not a regular file), nullopt when it
// exists but cannot be read.
std::optional<std::string> ReadDisk(const std::string& file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::string();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void SetValue(ProfileText& text, std::string_view section, std::string_view key,
              std::string_view value);

std::optional<SaveFailure> Store(const std::string& file, CachedProfile& entry)
{
    const std::filesystem::path target = SaveTarget(file);
    int error = 0;
    {
        const DirectoryLock lock(DirectoryOf(target));
        // What another instance saved since this one read the file is the base; this instance's
        // own writes go on top. A file that exists but cannot be read keeps the copy in memory.
        // A key whose value this instance has not changed since it read (or last wrote) it keeps
        // what the disk holds: another instance may have changed it. A key missing on the disk
        // is written whatever its value.
        if (std::optional<std::string> disk = ReadDisk(file)) {
            ProfileText fresh = Parse(*disk);
            for (const PendingWrite& w : entry.pending) {
                const std::string k = KnownKey(w.section, w.key);
                const auto known = entry.known.find(k);
                if (known != entry.known.end() && known->second == ReadForm(w.value) &&
                    FindValue(fresh, w.section, w.key))
                    continue;
                SetValue(fresh, w.section, w.key, w.value);
                entry.known[k] = std::string(ReadForm(w.value));
            }
            entry.text = std::move(fresh);
        } else {
            for (const PendingWrite& w : entry.pending)
                entry.known[KnownKey(w.section, w.key)] = std::string(ReadForm(w.value));
        }
        RemoveStaleTemporaries(target);
        error = WriteAtomically(target, Serialise(entry.text), lock);
    }
    entry.dirty = false;
    entry.pending.clear();
    if (!error) {
        entry.existed = true;
        const FileStamp stamp = StampOf(file);
        entry.mtime = stamp.mtime;
        entry.size = stamp.size;
        entry.failureReported = false;
        return std::nullopt;
    }
    // Keep memory and disk in step: the next read sees what the disk holds.
    entry.existed = false;
    if (entry.failureReported)
        return std::nullopt;
    entry.failureReported = true;
    return SaveFailure{target.string(), std::strerror(error)};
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
        CachedProfile& entry = Load(file);
        if (const std::optional<std::string_view> v = FindValue(entry.text, section, key)) {
            result.assign(*v);
            // The first read is what this instance knows; a later one (after another instance's
            // save) does not make the program's own copy of the value any newer.
            entry.known.try_emplace(KnownKey(section, key), result);
        }
    }
    if (bufferSize == 0)
        return std::string();
    // As a fixed buffer would, but never ending on half of a UTF-8 character.
    return CutText(result, bufferSize - 1);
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
    std::optional<SaveFailure> failure;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        CachedProfile& entry = Load(file);
        SetValue(entry.text, section, key, value);
        entry.pending.push_back({std::string(section), std::string(key), std::string(value)});
        entry.dirty = true;
        if (entry.batchDepth > 0)
            return true;
        failure = Store(file, entry);
        if (!failure && entry.existed)
            return true;
        if (!failure)
            return false;  // failed again, already reported
    }
    Report(failure);
    return false;
}

ProfileWriteBatch::ProfileWriteBatch(std::string file) : file_(std::move(file))
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    Load(file_);
    ++Cache()[file_].batchDepth;
}

ProfileWriteBatch::~ProfileWriteBatch()
{
    std::optional<SaveFailure> failure;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        CachedProfile& entry = Cache()[file_];
        if (--entry.batchDepth == 0 && entry.dirty)
            failure = Store(file_, entry);
    }
    Report(failure);
}

bool ProfileWriteBatch::Flush()
{
    std::optional<SaveFailure> failure;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        CachedProfile& entry = Cache()[file_];
        if (!entry.dirty)
            return true;
        failure = Store(file_, entry);
        if (!failure)
            return entry.existed;
    }
    Report(failure);
    return false;
}

void SetProfileFailureReceiver(ProfileFailureReceiver receiver)
{
    FailureReceiver() = std::move(receiver);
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
