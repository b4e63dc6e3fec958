// The registry of the windows' language operations, and Qt's own texts in the interface language.
#include "app/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <array>

namespace {
std::array<SetLanguageFn, static_cast<std::size_t>(LanguageSlot::Count)>& Slots()
{
    static std::array<SetLanguageFn, static_cast<std::size_t>(LanguageSlot::Count)> registry;
    return registry;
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

bool SetQtLanguage(char letter)
{
    // The catalogue belongs to the application object and is loaded on the first switch to
    // German.
    static QPointer<QTranslator> german;
    if (letter == 'E') {
        if (german != nullptr)
            QCoreApplication::removeTranslator(german);
        return true;
    }
    if (letter != 'D')
        return true;
    if (german == nullptr) {
        auto* catalogue = new QTranslator(QCoreApplication::instance());
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!catalogue->load(QStringLiteral("qtbase_de"), folder)) {
            qWarning("Qt's German texts (qtbase_de.qm) are missing in %s: Qt's dialogs stay English",
                     qPrintable(folder));
            delete catalogue;
            return false;
        }
        german = catalogue;
    }
    return QCoreApplication::installTranslator(german);
}
