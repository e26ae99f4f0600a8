/*
 * Turns a folder of shared libraries into running modules. LoadPlugins gathers and sorts the
 * candidate paths, then LoadOne takes each through opening, symbol lookup, version check and
 * LibInit. A failure at one step becomes a warning and the loop goes on to the next file.
 * Successes go both into the caller's result and into a process-wide list that LoadedModules
 * exposes.
 */
#include "host/plugins.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace tarvex::host {

namespace {

using LibDescriptionFn = const char* (*)();
using LibVersionFn = DWORD (*)();
using LibInitFn = void (*)();

std::vector<LoadedModule>& Loaded() {
    static std::vector<LoadedModule> modules;
    return modules;
}

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
    return text;
}

// Opens one module; on success appends it to `result.loaded`, else a warning.
void LoadOne(const std::filesystem::path& file, PluginLoadResult& result) {
    const std::string name = file.string();
    // RTLD_NOW makes an unresolved symbol fail here, with a warning, rather than at a later call;
    // RTLD_LOCAL keeps the module's symbols from resolving references in modules opened
    // afterwards.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        result.warnings.push_back("cannot load module " + name + ": " +
                                  (why ? why : "unknown error"));
        return;
    }
    auto version = reinterpret_cast<LibVersionFn>(dlsym(handle, "LibVersion"));
    auto describe = reinterpret_cast<LibDescriptionFn>(dlsym(handle, "LibDescription"));
    auto init = reinterpret_cast<LibInitFn>(dlsym(handle, "LibInit"));
    if (!version || !describe || !init) {
        result.warnings.push_back("skipping module " + name +
                                  ": it does not export LibVersion, LibDescription and LibInit");
        // The module's static initialisation has run: keep it loaded rather than unload
        // code that may have registered functions.
        return;
    }
    // Compared before LibInit, so a module with another stamp never has its initialiser called;
    // its handle stays open.
    const DWORD stamp = version();
    if (stamp != kHostLibVersion) {
        result.warnings.push_back("skipping module " + name + ": version " + Hex(stamp) +
                                  ", this host needs " + Hex(kHostLibVersion));
        return;
    }
    init();
    LoadedModule module{file, describe() ? describe() : "", stamp};
    result.loaded.push_back(module);
    // Moving must come last: the result's copy is taken from the same object.
    Loaded().push_back(std::move(module));
}

}  // namespace

PluginLoadResult LoadPlugins(const std::filesystem::path& folder) {
    PluginLoadResult result;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        result.warnings.push_back("plugin folder " + folder.string() + " not found");
        return result;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == ".dlx")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) LoadOne(file, result);
    return result;
}

// The reference is to the live list, so a later LoadPlugins can invalidate iterators and element
// references.
const std::vector<LoadedModule>& LoadedModules() {
    return Loaded();
}

std::filesystem::path DefaultPluginFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without the link the path is relative, resolved against the current directory.
    if (ec) return "plugins";
    return exe.parent_path() / "plugins";
}

}  // namespace tarvex::host
