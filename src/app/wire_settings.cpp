// Joins the settings file to the interface: a save that fails is told to the user in a warning
// box with the file's path and the system's reason, in the interface language.
#include "app/wiring.h"

#include "app/language.h"
#include "platform/message_box.h"
#include "platform/profile.h"

#include <QApplication>
#include <QString>

namespace {
char saveFailureLanguage = 'D';
}  // namespace

QString SaveFailureText(char letter, const std::string& file, const std::string& reason)
{
    const QString path = QString::fromStdString(file);
    const QString why = QString::fromStdString(reason);
    return letter == 'E' ? QStringLiteral("The settings could not be saved to %1 (%2).").arg(path, why)
                         : QStringLiteral("Die Einstellungen konnten nicht in %1 gespeichert werden (%2).")
                               .arg(path, why);
}

void WireSettings()
{
    SetProfileFailureReceiver([](const std::string& file, const std::string& reason) {
        ShowMessageBox(QApplication::activeWindow(), MessageKind::Warning, QStringLiteral("Zorvatone"),
                       SaveFailureText(saveFailureLanguage, file, reason));
    });
    JoinLanguage(LanguageSlot::SettingsFile, [](char letter) {
        if (IsKnownLanguage(letter))
            saveFailureLanguage = letter;
    });
}
