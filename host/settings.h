// Settings of the running host, filled from the command line of `tarvex`.
#pragma once

#include <string>
#include <vector>

namespace tarvex::host {

struct HostSettings {
    // Where files written by the host go (pictures, displayed bitmaps).
    std::string outDir = "./tarvex-out";
    // File format of frame-buffer windows (displayed bitmaps): "png" (8 bits per channel) or
    // "exr" (32-bit float OpenEXR, so that values outside 0..1 survive); "none" writes no file.
    std::string displayFormat = "png";
    // Seed of the script `random` generator and of anything else random in the host.
    unsigned seed = 0;
    // Folder of library modules to load at start-up; empty: the plugins folder next to the
    // program.
    std::string pluginDir;
    // `tarvex run --strict`: the notes about tools that find nothing to work on, failed
    // imports and failed exports are script errors instead of notes on standard error.
    bool strict = false;
    // What follows `--` on the command line; scripts read it as the array `argv`.
    std::vector<std::string> scriptArgs;
};

// The one instance of the process.
HostSettings& Settings();

}  // namespace tarvex::host
