// What is wrong with a user wave file, in the interface's language: the generator window's box
// and the command line's message tell a file's fault as one, not as the device's.
#pragma once

#include "platform/sound_player.h"

#include <QString>

// The reason after the file's name ("is not a regular file ..."); language 'D' or 'E'.
QString SoundFileFaultText(SoundFileFault fault, const std::string& detail, int rate, char language);
