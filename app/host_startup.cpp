/*
 * Installs the host's undo system and core interface, loads the plugin modules from a folder, and
 * lists the loaded modules under the program's version.
 */
#include "app/host_startup.h"

#include <iostream>

#include "host/plugins.h"
#include "host/scene/core_interface.h"
#include "host/undo/undo.h"

namespace tarvex::app {

void StartHostCore(const std::string& pluginDir) {
    host::undo::InstallUndoSystem();
    host::InstallCoreInterface();
    const bool named = !pluginDir.empty();
    const auto folder = named ? std::filesystem::path(pluginDir) : host::DefaultPluginFolder();
    // A missing default folder counts as having no plugins; a named one still goes to LoadPlugins,
    // whose warnings are printed.
    if (!named && !std::filesystem::exists(folder)) return;
    for (const std::string& warning : host::LoadPlugins(folder).warnings)
        std::cerr << "tarvex: warning: " << warning << std::endl;
}

std::string VersionText(const std::string& version) {
    std::string text = "tarvex " + version + "\n";
    const auto& modules = host::LoadedModules();
    if (modules.empty()) return text + "no modules loaded\n";
    text += "modules:\n";
    for (const auto& m : modules)
        text += "  " + m.path.filename().string() + "  " + m.description + "\n";
    return text;
}

}  // namespace tarvex::app
