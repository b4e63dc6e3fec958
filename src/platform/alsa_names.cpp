// ALSA devices by name: hints that open, and typed names.
#include "platform/alsa_names.h"

#include "platform/alsa_backend.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// PCMs that only lead back to the default device through a converter, or lead nowhere; and the
// bridges to other sound systems that a mere look would start or wake (a JACK server, the OSS
// emulation).
bool LeftOutOfHints(const std::string& pcm)
{
    // Compared with the whole name, so each variant needs its own entry: "speex" does not cover
    // "speexrate".
    static const char* const converters[] = {"null", "default", "lavrate", "samplerate", "speexrate",
                                             "speex", "upmix", "vdownmix", "jack", "oss"};
    for (const char* c : converters)
        if (pcm == c)
            return true;
    // Only a name that begins with "hw:" is dropped; "plughw:1,0" has it at index 4 and stays.
    return pcm.rfind("hw:", 0) == 0;
}

std::string ErrorOf(const std::string& pcm, int e)
{
    // The timeout is TryAlsaOpen's own result when the backend thread does not answer, so it gets
    // its own text instead of snd_strerror's.
    if (e == -ETIMEDOUT)
        return "ALSA " + pcm + ": no answer within 1 s";
    return "ALSA " + pcm + ": " + snd_strerror(e);
}

}  // namespace

std::string AlsaNamedDeviceName(const std::string& pcm, bool input)
{
    return (input ? InputDeviceName : OutputDeviceName)(kAlsaNamePrefix + pcm);
}

std::string AlsaPcmOfName(const std::string& given, bool input)
{
    const std::string prefix = kAlsaNamePrefix;
    // The bare prefix "alsa:" is refused too, since it names no PCM.
    if (given.size() <= prefix.size() || given.compare(0, prefix.size(), prefix) != 0)
        return std::string();
    std::string rest = CardNameOfDevice(given, input);
    if (rest.empty())
        rest = given;
    // The length is checked again because rest may have become shorter than given;
    // "alsa:plughw:1,0" gives "plughw:1,0".
    return rest.size() > prefix.size() ? rest.substr(prefix.size()) : std::string();
}

void AppendAlsaHintDevices(std::vector<std::unique_ptr<WaveInDevice>>& in,
                           std::vector<std::unique_ptr<WaveOutDevice>>& out, size_t maxEach,
                           const std::set<std::string>& listed, bool serverAnswers)
{
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return;
    for (void** h = hints; *h; ++h) {
        // Each hint string is allocated for the caller, or null when absent, so it is copied and
        // then freed here. A PCM without IOID works in both directions, and its empty direction
        // passes both tests below.
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        const std::string pcm = name ? name : "";
        const std::string direction = ioid ? ioid : "";
        std::free(name);
        std::free(ioid);
        if (pcm.empty() || LeftOutOfHints(pcm) || listed.count(pcm))
            continue;
        // This must come before the trial opens, each of which could wait about a second.
        if (!serverAnswers && (pcm.rfind("pulse", 0) == 0 || pcm.rfind("pipewire", 0) == 0))
            continue;
        // The size is tested first, so a full list costs no further opens.
        if (direction != "Output" && in.size() < maxEach && TryAlsaOpen(pcm, true) == 0)
            in.push_back(MakeAlsaInput(pcm, AlsaNamedDeviceName(pcm, true)));
        if (direction != "Input" && out.size() < maxEach && TryAlsaOpen(pcm, false) == 0)
            out.push_back(MakeAlsaOutput(pcm, AlsaNamedDeviceName(pcm, false)));
    }
    snd_device_name_free_hint(hints);
}

std::unique_ptr<WaveInDevice> OpenNamedAlsaInput(const std::string& pcm, std::string& error)
{
    // An empty name, as AlsaPcmOfName returns for a name without the prefix, fails here without an
    // open.
    const int e = pcm.empty() ? -ENOENT : TryAlsaOpen(pcm, true);
    if (e != 0) {
        error = ErrorOf(pcm, e);
        return nullptr;
    }
    return MakeAlsaInput(pcm, AlsaNamedDeviceName(pcm, true));
}

std::unique_ptr<WaveOutDevice> OpenNamedAlsaOutput(const std::string& pcm, std::string& error)
{
    const int e = pcm.empty() ? -ENOENT : TryAlsaOpen(pcm, false);
    if (e != 0) {
        error = ErrorOf(pcm, e);
        return nullptr;
    }
    // The trial open has closed the PCM again, so the returned device holds no claim on it yet.
    return MakeAlsaOutput(pcm, AlsaNamedDeviceName(pcm, false));
}
