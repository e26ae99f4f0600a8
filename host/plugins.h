// Loading library modules (*.dlx) at start-up.
//
// Every *.dlx in the plugin folder is opened (in file-name order, so the result does not
// depend on the file system), its version stamp `LibVersion` is checked against the one this
// host offers, and `LibInit` is called. A module whose stamp differs, that cannot be opened
// or that lacks the exports is skipped with a warning naming the file. Opening a module runs
// its static initialisation, which registers its script functions.
//
// A script function registered a second time under the same name replaces the first (the
// last registration wins). That is what happens when a program that already links the tool
// library loads KxTarvex.dlx too (the test suites do): the module's functions take over, and
// they behave the same. Modules stay loaded until the process ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"

namespace tarvex::host {

// The version stamp of the host: (release 9000 << 16) | (interface 21 << 8) | revision 0.
inline constexpr DWORD kHostLibVersion = 0x23281500u;

struct LoadedModule {
    std::filesystem::path path;
    std::string description;  // LibDescription()
    DWORD version = 0;
};

struct PluginLoadResult {
    std::vector<LoadedModule> loaded;
    std::vector<std::string> warnings;  // one line each, naming the file
};

// Loads the modules of `folder`. A missing folder gives one warning and loads nothing.
PluginLoadResult LoadPlugins(const std::filesystem::path& folder);

// Every module loaded so far in this process, in load order.
const std::vector<LoadedModule>& LoadedModules();

// "plugins" in the folder of the running program.
std::filesystem::path DefaultPluginFolder();

}  // namespace tarvex::host
