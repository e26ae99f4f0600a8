// tarvex: runs scripts of the host's script language against the stand-in host, or offers
// an interactive listener.
#include <editline/readline.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

#include "app/host_startup.h"
#include "app/live_window.h"
#include "host/script/engine.h"
#include "host/script/host_surface.h"
#include "host/settings.h"
#include "platform/random.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace {

using tarvex::host::ScriptEngine;

// Runs in signal context, so it does nothing but pass the interrupt on. ReadLine later asks
// CheckInterrupt whether one has arrived.
extern "C" void OnInterrupt(int) {
    SignalInterrupt();
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Leaving out SA_RESTART means that a blocking system call, such as a read from the terminal,
    // fails with EINTR on Ctrl+C instead of being resumed unnoticed.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

// Standard output is flushed first, so that what the script printed before it failed appears ahead
// of the error when both streams go to the same terminal.
void ReportUncaught(const ScriptError& e) {
    std::fflush(stdout);
    std::cerr << e.Describe() << std::endl;
}

// The host comes up here: the scene, the node selection and the library modules plug into
// the engine's hooks and registry before any script runs.
void StartHost(ScriptEngine& engine) {
    const auto& settings = tarvex::host::Settings();
    // The engine and the platform's generator take the same seed, before any script can draw a
    // number.
    engine.SetRandomSeed(settings.seed);
    SetRandomSeedSequence(settings.seed);
    // The text is written by its length because a string_view need not end in a null character. It
    // lands in stdout's buffer, which is why the run functions flush before they return or report
    // an error.
    engine.SetOutput(
        [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
    // The hook holds the engine by reference. That works because main keeps the engine alive until
    // the program returns.
    engine.Hooks().dialogOpened = [&engine](const tarvex::host::DialogInfo& d) {
        engine.Print(tarvex::host::RenderDialog(d));
    };
    // `argv` is set even without arguments, as an empty array, and its elements are strings:
    // `tarvex run a.ms -- x 3` gives "x" and "3", not the number 3.
    std::vector<Value> args;
    for (const auto& a : settings.scriptArgs) args.push_back(Value::String(a));
    engine.SetGlobal("argv", Value::Array(std::move(args)));

    // The scene's script surface: nodes, objects, modifiers, polyop, `$`, `max undo` and
    // `undo on`. The undo system, the core interface and the modules are already up
    // (StartHostCore).
    tarvex::host::InstallHostSurface();
    tarvex::host::ConnectScriptEngine(engine);
}

// Tries the folder of the executable, then the installed layout, then the source tree. For
// /opt/t/bin/tarvex the first two are /opt/t/bin/examples/tour.ms and
// /opt/t/bin/../share/tarvex/examples/tour.ms.
std::string DefaultScript(const char* argv0) {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", ec);
    // A bare argv[0] such as "tarvex" has no parent path, so the first two candidates then become
    // relative to the working directory.
    if (ec) exe = std::filesystem::path(argv0);
    for (const auto& candidate :
         {exe.parent_path() / "examples" / "tour.ms",
          exe.parent_path() / ".." / "share" / "tarvex" / "examples" / "tour.ms",
          std::filesystem::path(TARVEX_SOURCE_DIR) / "examples" / "tour.ms"}) {
        if (std::filesystem::exists(candidate, ec)) return candidate.string();
    }
    // With no candidate found the source path is returned all the same; the caller gets a name
    // that does not exist, not an error.
    return (std::filesystem::path(TARVEX_SOURCE_DIR) / "examples" / "tour.ms").string();
}

// `tarvex run -` reads the script from standard input.
void RunScript(ScriptEngine& engine, const std::string& file) {
    if (file != "-") {
        engine.RunFile(file);
        return;
    }
    // Input is read to its end before anything runs, so the script is parsed as a whole and finds
    // nothing left on standard input. The extra parentheses keep this from being read as a
    // function declaration.
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    engine.Run(text, "<stdin>");
}

// Turns the outcome into an exit code: 0 when the script ends normally, 1 on an exception. A
// ScriptError prints its own description, while other exceptions get the file name in front
// because their text may not say where they arose.
int RunFile(ScriptEngine& engine, const std::string& file) {
    try {
        RunScript(engine, file);
    } catch (const ScriptError& e) {
        ReportUncaught(e);
        return 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::cerr << file << ": " << e.what() << std::endl;
        return 1;
    }
    std::fflush(stdout);
    return 0;
}

// Only the value returned for the whole text is printed, so two expressions in TEXT give one line,
// for the second.
int Evaluate(ScriptEngine& engine, const std::string& text) {
    try {
        Value last = engine.Run(text);
        engine.Print(last.ToString() + "\n");
    } catch (const ScriptError& e) {
        ReportUncaught(e);
        return 1;
    }
    std::fflush(stdout);
    return 0;
}

// Interrupted is kept apart from End because the listener drops its pending input on the first and
// leaves on the second.
enum class Read { Line, Interrupted, End };

// The line comes back without its newline in both modes. Piped input whose last line lacks a
// newline still yields that line before End.
Read ReadLine(bool interactive, const char* prompt, std::string& line) {
    if (!interactive) return std::getline(std::cin, line) ? Read::Line : Read::End;
    char* text = readline(prompt);
    if (text == nullptr) {
        // Ctrl+C at the prompt abandons the input instead of leaving the listener.
        if (CheckInterrupt()) {
            // A flag left set would make a later Ctrl+D look like another interruption, and the
            // listener would not leave.
            ClearInterrupt();
            return Read::Interrupted;
        }
        return Read::End;
    }
    line = text;
    // readline allocates the line with malloc and leaves it to the caller, so it is freed once
    // copied.
    std::free(text);
    return Read::Line;
}

// Collects lines in `buffer` until the engine finds the input complete, then runs them as one
// piece. Script errors are printed and the loop goes on, so the listener returns 0 even after
// failed input.
int Listener(ScriptEngine& engine) {
    const bool interactive = isatty(STDIN_FILENO) != 0;
    if (interactive)
        std::printf(
            "Tarvex %s listener. help() for help, Ctrl+C stops a running script, Ctrl+D leaves.\n",
            TARVEX_VERSION);
    std::string buffer, line;
    while (true) {
        Read read = ReadLine(interactive, buffer.empty() ? "tarvex> " : "    ... ", line);
        if (read == Read::End) break;
        if (read == Read::Interrupted) {
            std::printf("\n");
            buffer.clear();
            continue;
        }
        buffer += line;
        buffer += '\n';
        if (engine.IsIncomplete(buffer)) continue;
        if (interactive && buffer.find_first_not_of(" \t\r\n") != std::string::npos) {
            // Input of several lines becomes a single history entry, without the newline added
            // after its last line. Blank input is kept out.
            add_history(buffer.substr(0, buffer.size() - 1).c_str());
        }
        try {
            engine.Run(buffer, {},
                       [&engine](const Value& v) { engine.Print(v.ToString() + "\n"); });
        } catch (const ScriptError& e) {
            std::string text = e.Describe();
            std::string out = "-- ";
            // Puts the marker before every line of the description: "a\nb" prints as "-- a" and
            // "-- b". It goes through the engine's output, in order with the script's own text.
            for (char c : text) out += c == '\n' ? std::string("\n-- ") : std::string(1, c);
            engine.Print(out + "\n");
        }
        std::fflush(stdout);
        buffer.clear();
    }
    if (interactive) std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "tarvex: polygon-modelling tools driven by scripts. Without a command, an interactive "
        "listener."};
    bool showVersion = false;
    app.add_flag("--version", showVersion, "Print the version and the loaded modules, then leave");
    // The options below are bound straight to the shared settings, so parsing fills them in place.
    // It must therefore finish before StartHostCore and StartHost read the module folder, the seed
    // and the script arguments.
    auto& settings = tarvex::host::Settings();
    std::string text;
    app.add_option("-e,--eval", text, "Evaluate TEXT and print its last value")->type_name("TEXT");
    app.add_option("--out", settings.outDir, "Folder for files the host writes")
        ->capture_default_str();
    app.add_option("--seed", settings.seed, "Seed of the random generators")->capture_default_str();
    app.add_option("--plugins", settings.pluginDir,
                   "Folder of library modules to load (default: next to tarvex)");
    const char* mapsFormatHelp =
        "File format of frame-buffer windows: png (8 bits) or exr (32-bit float, values kept "
        "unclamped)";
    app.add_option("--maps-format", settings.displayFormat, mapsFormatHelp)
        ->check(CLI::IsMember({"png", "exr"}));
    app.add_flag("--strict", settings.strict,
                 "In the listener and -e: stop where a tool is called on a node other than the "
                 "one being edited or at object level, and where an import or export fails");
    auto* run =
        app.add_subcommand("run", "Run a script file (the built-in tour when none is named)");
    std::string file;
    run->add_option("file", file, "The script to run")->type_name("FILE");
    // Options after a subcommand's name belong to that subcommand, so the shared ones are
    // registered again here. `tarvex --seed 7 run a.ms` and `tarvex run a.ms --seed 7` set the
    // same field.
    run->add_option("--out", settings.outDir,
                    "Folder for files the host writes (default ./tarvex-out)");
    run->add_option("--seed", settings.seed, "Seed of the random generators (default 0)");
    run->add_option("--plugins", settings.pluginDir,
                    "Folder of library modules to load (default: next to tarvex)");
    run->add_option("--maps-format", settings.displayFormat, mapsFormatHelp)
        ->check(CLI::IsMember({"png", "exr"}));
    const char* strictHelp =
        "Stop with a script error where a tool is called on a node other than the one being "
        "edited or at object level, and where an import or export fails (otherwise a note on "
        "standard error)";
    run->add_flag("--strict", settings.strict, strictHelp);
    run->add_option("args", settings.scriptArgs,
                    "Arguments for the script, after --: the array argv");
    auto* viewCommand = app.add_subcommand(
        "view", "Open a live window on the viewports (the listener stays in the terminal)");
    tarvex::app::ViewOptions viewOptions;
    viewCommand
        ->add_option("file", viewOptions.file, "A script to run or an OBJ file to import first")
        ->type_name("FILE");
    viewCommand->add_option("--size", viewOptions.width, "Window width in pixels")
        ->capture_default_str();
    viewCommand->add_option("--height", viewOptions.height, "Window height in pixels")
        ->capture_default_str();
    viewCommand->add_option("--out", settings.outDir,
                            "Folder for files the host writes (default ./tarvex-out)");
    viewCommand->add_option("--seed", settings.seed, "Seed of the random generators (default 0)");
    viewCommand->add_option("--plugins", settings.pluginDir,
                            "Folder of library modules to load (default: next to tarvex)");
    // Usage errors leave with status 2 and a one-line hint; help and version requests as CLI
    // answers them.
    try {
        // The two help exceptions derive from ParseError, so their handlers have to stand before
        // the general one; otherwise asking for help would end with status 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "tarvex: " << e.what() << " (see tarvex --help or tarvex run --help)"
                  << std::endl;
        return 2;
    }
    // Script arguments only after `--`: without it a mistyped option would silently become data.
    bool dashDash = false;
    // The raw arguments are searched because the parser consumes `--`. `tarvex run a.ms x` is
    // refused with status 2, while `tarvex run a.ms -- x` passes x on.
    for (int i = 1; i < argc; ++i) dashDash = dashDash || std::string_view(argv[i]) == "--";
    if (run->parsed() && !settings.scriptArgs.empty() && !dashDash) {
        std::cerr << "tarvex: unexpected argument " << settings.scriptArgs.front()
                  << " after the script (pass script arguments after --; see tarvex run --help)"
                  << std::endl;
        return 2;
    }

    // Comes before the version text, which lists the loaded modules, and before the engine is
    // connected to the host.
    tarvex::app::StartHostCore(settings.pluginDir);
    if (showVersion) {
        std::cout << tarvex::app::VersionText(TARVEX_VERSION);
        return 0;
    }
    InstallInterruptHandler();
    ScriptEngine engine;
    StartHost(engine);
    // The first match wins: view, run, -e, then the listener. With both -e and run given, the file
    // runs and the text is ignored; an empty -e text counts as none.
    if (viewCommand->parsed()) return tarvex::app::RunLiveWindow(engine, viewOptions);
    if (run->parsed()) return RunFile(engine, file.empty() ? DefaultScript(argv[0]) : file);
    if (!text.empty()) return Evaluate(engine, text);
    return Listener(engine);
}
