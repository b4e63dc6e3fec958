// What a user typed into an edit field, read with the configuration file's number rules: blanks
// around it dropped, and a number only when the whole text is one (a real beyond a single does
// not parse, so no field turns into an infinity).
#pragma once

#include "platform/profile_values.h"

#include <QLineEdit>

#include <cstdint>
#include <optional>
#include <string>

inline std::string Typed(const QLineEdit* edit)
{
    return edit->text().trimmed().toStdString();
}

inline std::optional<int32_t> TypedInteger(const QLineEdit* edit)
{
    return ParseProfileInteger(Typed(edit));
}

inline std::optional<double> TypedNumber(const QLineEdit* edit)
{
    return ParseProfileDecimal(Typed(edit));
}

inline std::optional<float> TypedReal(const QLineEdit* edit)
{
    return ParseProfileSingle(Typed(edit));
}
