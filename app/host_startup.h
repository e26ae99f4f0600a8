// Start-up of the host core for the program: the undo system, the core interface and the
// library modules of the plugin folder.
#pragma once

#include <string>

namespace tarvex::app {

// Installs the undo system and the core interface, then loads the modules of `pluginDir`
// (the "plugins" folder next to the program when empty). Warnings about modules go to
// standard error; a missing folder is only reported when it was named explicitly.
void StartHostCore(const std::string& pluginDir);

// "tarvex VERSION" followed by one line per loaded module: its file name and description.
std::string VersionText(const std::string& version);

}  // namespace tarvex::app
