// The registry of the windows' language operations.
#include "app/language.h"

#include <array>

namespace {
std::array<SetLanguageFn, static_cast<std::size_t>(LanguageSlot::Count)>& Slots()
{
    static std::array<SetLanguageFn, static_cast<std::size_t>(LanguageSlot::Count)> slots;
    return slots;
}
}  // namespace

void JoinLanguage(LanguageSlot slot, SetLanguageFn setLanguage)
{
    Slots()[static_cast<std::size_t>(slot)] = std::move(setLanguage);
}

void LeaveLanguage(LanguageSlot slot)
{
    Slots()[static_cast<std::size_t>(slot)] = nullptr;
}

void SetLanguageOfOtherWindows(char letter)
{
    for (const auto& fn : Slots())
        if (fn)
            fn(letter);
}
