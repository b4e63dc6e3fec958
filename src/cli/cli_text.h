// The command line's texts come in the two languages of the settings: German ('D') or English.
#pragma once

#include <QString>

inline QString Pick(char language, const char* german, const char* english)
{
    return QString::fromUtf8(language == 'D' ? german : english);
}
