// The settings reader and writer on arbitrary files: reading never fails, each value written as
// the program writes texts (ProtectedProfileValue) reads back as it was, keys nobody wrote keep their values, and writing the same values
// again changes nothing (load-save-load-save gives the same file).
//
// Input: the file's bytes, then after a 0x00 byte a list of writes, one per line:
// <section> <key> <value> with section and key from a small alphabet, so writes hit the file's
// own sections and keys often.
#include "fuzz_support.h"
#include "platform/profile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Names the harness writes and checks, as the program's own names look; a file made by the
// fuzzer finds them quickly. Odd names are only read: they must not break the reader.
const char* const kSections[] = {"S", "sdsound", "MAIN"};
const char* const kKeys[] = {"A", "key", "SEPARATOR", "Inname"};
const char* const kOddNames[] = {"", " s ", "[x]", "a b", "=", "\xC3"};

struct Write {
    std::string section, key, value;
};

// A value as the program may write it: any text on one line (no line break, no NUL).
std::string ValueFrom(std::string_view raw)
{
    std::string v;
    for (char c : raw)
        if (c != '\n' && c != '\r' && c != '\0')
            v += c;
    return v;
}

std::vector<Write> WritesFrom(std::string_view script)
{
    std::vector<Write> writes;
    std::size_t start = 0;
    while (start < script.size() && writes.size() < 16) {
        std::size_t end = script.find('\n', start);
        if (end == std::string_view::npos)
            end = script.size();
        const std::string_view line = script.substr(start, end - start);
        start = end + 1;
        if (line.size() < 2)
            continue;
        const auto s = static_cast<unsigned char>(line[0]) % std::size(kSections);
        const auto k = static_cast<unsigned char>(line[1]) % std::size(kKeys);
        writes.push_back({kSections[s], kKeys[k], ValueFrom(line.substr(2))});
    }
    return writes;
}

std::string Read(const std::string& section, const std::string& key, const std::string& file)
{
    return GetPrivateProfileString(section, key, "\x01<absent>", 1 << 20, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string content(input.substr(0, split));
    const std::vector<Write> writes =
        split == std::string_view::npos ? std::vector<Write>{} : WritesFrom(input.substr(split + 1));

    const std::string file = fuzz::ScratchFile("zvt14a.cfg");
    fuzz::WriteWhole(file, content);
    ForgetCachedProfiles();

    // Every name pair the harness knows, read before any write.
    std::vector<std::string> before;
    for (const char* s : kSections)
        for (const char* k : kKeys)
            before.push_back(Read(s, k, file));
    for (const char* odd : kOddNames) {
        Read(odd, "A", file);
        Read("S", odd, file);
    }
    for (std::size_t small : {std::size_t{0}, std::size_t{1}, std::size_t{7}})
        fuzz::Check(GetPrivateProfileString("S", "A", "default", small, file).size() + 1 <=
                        (small ? small : 1),
                    "buffer size not honoured");
    if (writes.empty())
        return 0;

    for (const Write& w : writes)
        fuzz::Check(WritePrivateProfileString(w.section, w.key, ProtectedProfileValue(w.value), file), "write failed");
    const std::string once = fuzz::ReadWhole(file);

    // The last write of each pair is what reads back; pairs never written are unchanged.
    std::size_t index = 0;
    for (const char* s : kSections)
        for (const char* k : kKeys) {
            const Write* last = nullptr;
            for (const Write& w : writes)
                if (w.section == s && w.key == k)
                    last = &w;
            const std::string now = Read(s, k, file);
            if (last)
                fuzz::Check(now == last->value, "written value reads back differently",
                            std::string(s) + "/" + k + ": [" + last->value + "] -> [" + now + "]");
            else
                fuzz::Check(now == before[index], "a key nobody wrote changed",
                            std::string(s) + "/" + k + ": [" + before[index] + "] -> [" + now + "]");
            ++index;
        }

    // Loading what was saved and saving the same values again gives the same file.
    ForgetCachedProfiles();
    for (const Write& w : writes)
        fuzz::Check(WritePrivateProfileString(w.section, w.key, ProtectedProfileValue(Read(w.section, w.key, file)), file),
                    "second write failed");
    fuzz::Check(fuzz::ReadWhole(file) == once, "a second save changed the file");
    return 0;
}
