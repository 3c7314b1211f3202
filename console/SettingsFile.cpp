/*
 * Names the settings file inside the user's configuration folder; without a folder the name is
 * empty, not a path at the root.
 */
#include "console/SettingsFile.h"

#include "platform/settings/ConfigFolder.h"

namespace console {

std::string SettingsFileName()
{
    const std::string folder = platform::UserConfigFolder();
    return folder.empty() ? std::string() : folder + "/Kelmaris.reg";
}

} // namespace console
