#pragma once

#include <string>

namespace console {

// The file the console keeps its settings in: Kelmaris.reg in the user's
// configuration folder (UserConfigFolder); empty when that folder is
// unknown.
std::string SettingsFileName();

} // namespace console
