// Where the program keeps its configuration file.
#pragma once

#include <string>

// The executable's directory with a trailing "/". For an installed copy (cmake --install) or
// when that directory is not writable, $XDG_CONFIG_HOME/zorvatone/ (default ~/.config/zorvatone/)
// instead, created on demand. The environment variable ZORVATONE_CONFIG_DIR overrides both (tests, portable use).
std::string ProgramDir();

// The full path of a file in ProgramDir().
std::string ProgramFile(const std::string& name);
