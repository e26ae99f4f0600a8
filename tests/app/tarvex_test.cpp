// The tarvex program: run, -e, the listener on standard input, errors on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Drives the built tarvex program through the shell and compares its exit status, standard output
// and standard error with the expected text. A test puts its scripts into a folder of its own with
// Write, then calls Run, which adds the program's path and hands the command to RunShell; the
// three streams pass through files in that folder and come back as a Result. The batch cases send
// a table of runs through the same fixture. The last two tests call RunShell directly, because
// they need another current folder or a changed PATH.
struct Result {
    int status = 0;
    std::string out;
    std::string err;
};

class Tarvex : public ::testing::Test {
  protected:
    // The folder is emptied before the test, not after it, so the files of the latest run stay for
    // inspection. A parameterised test's name holds a slash and an index, which gives each case
    // its own subfolder. The suite's name is not in the path, so test names must differ between
    // suites.
    Tarvex()
        : dir_(fs::path(TARVEX_BINARY_DIR) / "tarvex-test" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    void Write(const std::string& name, const std::string& text) {
        fs::create_directories((dir_ / name).parent_path());
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before a command reads it.
        std::ofstream(dir_ / name) << text;
    }

    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        // For an empty or unopened file this inserts nothing and s.str() gives "", so a stream
        // file that was never created reads as empty output.
        s << in.rdbuf();
        return s.str();
    }

    // Runs tarvex in the test's folder with `args` (a shell word list) and `input` on stdin.
    Result Run(const std::string& args, const std::string& input = "") {
        // Only the program path is quoted here. The shell still splits args, so an -e script needs
        // its own single quotes.
        return RunShell("'" + std::string(TARVEX_BINARY_DIR) + "/bin/tarvex' " + args, input);
    }

    // Runs a shell command in the test's folder with `input` on stdin.
    Result RunShell(const std::string& command, const std::string& input = "") {
        // Written even when input is empty, so the program meets end of file instead of waiting on
        // the terminal of the test run.
        Write("stdin.txt", input);
        // The redirections bind to the last command of an && chain, so a leading cd in command is
        // not captured. The paths come from dir_, which must be absolute because the cd happens
        // first.
        std::string cmd = "cd '" + dir_.string() + "' && " + command + " < '" +
                          (dir_ / "stdin.txt").string() + "' > '" + (dir_ / "stdout.txt").string() +
                          "' 2> '" + (dir_ / "stderr.txt").string() + "'";
        int raw = std::system(cmd.c_str());
        Result r;
        // std::system returns a wait status that must be decoded. -1 stands for a shell that did
        // not exit normally; a program killed under a living shell shows as 128 plus the signal
        // number, such as 139 for signal 11. Neither can pass for the 0, 1 or 2 expected here.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = Read(dir_ / "stdout.txt");
        r.err = Read(dir_ / "stderr.txt");
        return r;
    }

    fs::path dir_;
};

TEST_F(Tarvex, RunPrintsToStdoutAndReportsErrorsWithFileLineColumn) {
    Write("s.ms", "print \"hi\"\nfn f v = v.nope\nf 3\nprint \"never\"\n");
    Result r = Run("run s.ms");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\"hi\"\n");
    EXPECT_EQ(r.err, "s.ms:2:12: Unknown property: \"nope\" in 3\n  in f called at s.ms:3:1\n");
}

TEST_F(Tarvex, MalformedScriptsAreErrorsNotCrashes) {
    // The text ends after a newline, so the error lies at 2:1 while the message points back to the
    // bracket at column 5.
    Write("bad.ms", "x = (1 + \n");
    Result r = Run("run bad.ms");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "bad.ms:2:1: Syntax error: unexpected end of script -- the \"(\" opened at line 1, "
              "column 5 is "
              "not closed\n");
    // The inner "[" and "(" are closed, so the message must name the outer "#(" and not the
    // bracket opened last.
    Write("nested.ms", "a = #(1, [2, 3], (4)\nb = 5\n");
    EXPECT_NE(Run("run nested.ms").err.find("the \"#(\" opened at line 1, column 5 is not closed"),
              std::string::npos);
    EXPECT_EQ(Run("run missing.ms").status, 1);
}

TEST_F(Tarvex, ScriptArgumentsAndOptions) {
    Write("args.ms", "print argv\nprint (random 1 1000000)\n");
    Result a = Run("run args.ms --seed 5 --out pictures -- one two");
    Result b = Run("run args.ms --seed 5 -- one two");
    EXPECT_EQ(a.status, 0) << a.err;
    // Only the first line is compared with fixed text; the second is a random number, checked by
    // comparing the two runs.
    EXPECT_EQ(a.out.substr(0, a.out.find('\n')), "#(\"one\", \"two\")");
    EXPECT_EQ(a.out, b.out);  // the seed decides
}

TEST_F(Tarvex, UsageErrorsExitTwoWithAHintAndScriptsComeFromStandardInput) {
    Write("args.ms", "print argv\n");
    // In order: a script argument without "--", a misspelled option, an unknown option alone, and
    // a seed that is not a number.
    for (const char* bad :
         {"run args.ms one", "run args.ms --sed 5", "--no-such-option", "run args.ms --seed x"}) {
        Result r = Run(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("tarvex: "), std::string::npos) << bad << ": " << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << bad << ": " << r.err;
        // One newline means that the message and its hint share a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(Run("--help").status, 0);
    Result in = Run("run - -- a", "print (1 + 2)\nprint argv\n");
    EXPECT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(in.out, "3\n#(\"a\")\n");
}

TEST_F(Tarvex, MapsFormatChoosesTheFrameBufferFiles) {
    Write("bake.ms",
          "p = Plane lengthsegs:2 widthsegs:2\nconvertToPoly p\nTarvSubSurfaceMap p 8 8 1 4 0\n");
    Result exr = Run("run bake.ms --out exr --maps-format exr");
    EXPECT_EQ(exr.status, 0) << exr.err;
    EXPECT_TRUE(fs::exists(dir_ / "exr" / "SubSurface_Map.exr"));
    EXPECT_EQ(exr.err, "");  // no progress bar: standard error is not a terminal
    // Without --maps-format the same map is written as a .png.
    EXPECT_EQ(Run("run bake.ms --out png").status, 0);
    EXPECT_TRUE(fs::exists(dir_ / "png" / "SubSurface_Map.png"));
    EXPECT_NE(Run("--maps-format tiff -e 1").status, 0);
}

TEST_F(Tarvex, EvaluatePrintsTheLastValue) {
    // The loop adds 1 + 2 + 3 + 4 = 10. The first assignment prints nothing, since only the last
    // value is shown.
    Result r = Run("-e 'x = 0; for i = 1 to 4 do x += i; x'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "10\n");
    Result bad = Run("-e 'undefined.x'");
    EXPECT_EQ(bad.status, 1);
    // With -e there is no file name, so the place starts with the line number; "undefined." takes
    // ten columns, which puts x at 11.
    EXPECT_EQ(bad.err, "1:11: Unknown property: \"x\" in undefined\n");
}

TEST_F(Tarvex, RunWithoutAFileRunsTheTour) {
    Result r = Run("run");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Welcome to Tarvex."), std::string::npos);
}

TEST_F(Tarvex, VersionAndHelp) {
    EXPECT_NE(Run("--version").out.find("tarvex "), std::string::npos);
    Result help = Run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("run"), std::string::npos);
}

TEST_F(Tarvex, ListenerPrintsEveryValueContinuesIncompleteInputAndSurvivesErrors) {
    Result r = Run("", "1 + 1\nfn f a =\n(\n  a * 10\n)\nf 4\nundefined.x\n\"still here\"\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2\nf()\n40\n-- 1:11: Unknown property: \"x\" in undefined\n\"still here\"\n");
}

// ---- Batch runs: notes, --strict, relative names ----------------------------------------

struct BatchCase {
    // Printed when a check fails, to tell the cases apart.
    const char* what;
    const char* args;
    const char* input;  // standard input (the listener)
    int status;
    const char* out;
    const char* err;
};

// Joins adjacent string literals, so place must itself be a literal, and more literals can stand
// on either side, as in the listener case with --strict.
#define OBJECT_LEVEL_NOTE(place)                                                               \
    place                                                                                      \
        "TarvLoop: B is at object level (subobjectLevel 0) and the call changed nothing; set " \
        "subobjectLevel to the level of the elements to work on first\n"

// The scripts named here are written by the test below, and the expected places depend on their
// exact text: in tool.ms, 3:8 is the TarvLoop after "print (". Paired cases show what --strict
// changes: a note with status 0 becomes an error with a place and status 1. In the listener it
// moves to standard output and the status stays 0.
const BatchCase kBatchCases[] = {
    {"a tool with nothing to work on: a note, the same result", "run tool.ms", "", 0, "OK\n",
     OBJECT_LEVEL_NOTE("tool.ms:3:8: note: ")},
    {"--strict stops there", "run tool.ms --strict", "", 1, "", OBJECT_LEVEL_NOTE("tool.ms:3:8: ")},
    {"the listener notes too", "",
     "b = convertToPoly (Box name:\"B\")\nselect b\nTarvLoop b false 0 undefined\n", 0,
     "$Editable_Poly:B @ [0,0,0]\nOK\nOK\n", OBJECT_LEVEL_NOTE("1:1: note: ")},
    {"the listener with --strict reports the error and goes on", "--strict",
     "b = convertToPoly (Box name:\"B\")\nselect b\nTarvLoop b false 0 undefined\n1\n", 0,
     "$Editable_Poly:B @ [0,0,0]\nOK\n-- " OBJECT_LEVEL_NOTE("1:1: ") "1\n", ""},
    {"a failed import: false and a note", "run import.ms", "", 0, "false\n\"after\"\n",
     "importFile: missing.obj: cannot open file: No such file or directory\n"},
    {"a failed import with --strict", "run import.ms --strict", "", 1, "",
     "import.ms:1:8: importFile: missing.obj: cannot open file: No such file or directory\n"},
    {"an import of another kind of file", "run import_txt.ms", "", 0, "false\n",
     "importFile: scene.txt: only OBJ files (.obj) can be imported\n"},
    {"a failed export: false and a note", "run export.ms", "", 0, "false\n",
     "exportFile: no-such-folder/x.obj: cannot write file: No such file or directory\n"},
    {"a failed export with --strict", "run export.ms --strict", "", 1, "",
     "export.ms:2:8: exportFile: no-such-folder/x.obj: cannot write file: No such file or "
     "directory\n"},
    {"nothing to export", "run export_none.ms", "", 0, "false\n",
     "exportFile: no selected node has a surface to export\n"},
    {"an unreadable image: undefined and a note, also with --strict", "run image.ms --strict", "",
     0, "undefined\n", "openBitmap: missing.png: cannot read the image file\n"},
    {"an error in a filein names its file and line and the call", "run filein.ms", "", 1,
     "\"before\"\n",
     "sub/bad.ms:2:11: Unknown property: \"q\" in undefined\n  in filein called at "
     "filein.ms:2:1\n"},
    {"a missing filein", "run filein_missing.ms", "", 1, "",
     "filein_missing.ms:1:1: Runtime error: cannot read script file nope.ms: No such file or "
     "directory\n"},
    {"the script's own file name", "run name.ms", "", 0, "name .ms\n", ""},
    {"no file name for standard input", "run -", "print (getSourceFileName())\n", 0, "undefined\n",
     ""},
};

// WithParamInterface adds the parameter to the existing fixture, so the cases use the same Run and
// Write.
class BatchRuns : public Tarvex, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchRuns, StatusOutputAndStandardError) {
    const BatchCase& c = GetParam();
    // Every case writes all the scripts and runs at most one of them, so the table needs no set-up
    // of its own.
    Write("tool.ms",
          "b = convertToPoly (Box name:\"B\")\nselect b\nprint (TarvLoop b false 0 undefined)\n");
    Write("import.ms", "print (importFile \"missing.obj\" #noPrompt)\nprint \"after\"\n");
    Write("import_txt.ms", "print (importFile \"scene.txt\" #noPrompt)\n");
    Write("export.ms", "Box()\nprint (exportFile \"no-such-folder/x.obj\" #noPrompt)\n");
    Write("export_none.ms", "print (exportFile \"x.obj\" #noPrompt selectedOnly:true)\n");
    Write("image.ms", "print (openBitmap \"missing.png\")\n");
    Write("sub/bad.ms", "x = 1\nundefined.q\n");
    Write("filein.ms", "print \"before\"\nfilein \"sub/bad.ms\"\nprint \"never\"\n");
    Write("filein_missing.ms", "filein \"nope.ms\"\n");
    // Prints "name .ms" from the two parts of the file name, then throws unless the name is the
    // full path, although the command line gives only "name.ms".
    Write("name.ms",
          "f = getSourceFileName()\nformat \"% %\\n\" (getFilenameFile f) "
          "(getFilenameType f)\nif f != \"" +
              (dir_ / "name.ms").string() + "\" do throw f\n");
    Result r = Run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Rules, BatchRuns, ::testing::ValuesIn(kBatchCases));

TEST_F(Tarvex, ImportsAndExportsShareTheCurrentFolderAndPicturesGoToTheOutputFolder) {
    // The scene is reset between export and import, so the "Crate" printed afterwards can only
    // come from the file. The bare name crate.obj is resolved in the current folder, while the
    // picture and the #export folder belong to --out.
    Write("work/trip.ms",
          "b = convertToPoly (Box name:\"Crate\")\n"
          "print (exportFile \"crate.obj\" #noPrompt)\n"
          "resetMaxFile #noPrompt\n"
          "print (importFile \"crate.obj\" #noPrompt)\n"
          "print $.name\n"
          "print (getFiles \"*.obj\")\n"
          "host.snapshot \"crate.png\"\n"
          "print (exportFile ((getDir #export) + \"/copy.obj\") #noPrompt)\n");
    Result r = RunShell("cd work && '" + std::string(TARVEX_BINARY_DIR) +
                        "/bin/tarvex' run trip.ms --strict --out pictures");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "true\ntrue\n\"Crate\"\n#(\"crate.obj\")\ntrue\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir_ / "work" / "crate.obj"));
    EXPECT_FALSE(fs::exists(dir_ / "work" / "pictures" / "crate.obj"));
    EXPECT_TRUE(fs::exists(dir_ / "work" / "pictures" / "crate.png"));
    EXPECT_TRUE(fs::exists(dir_ / "work" / "pictures" / "copy.obj"));
}

// scripts/demo in a stand-in tree whose set-up steps do nothing and whose release build is
// this tarvex: it runs the script named from the caller's folder, in that folder.
TEST_F(Tarvex, DemoRunsTheScriptInTheFolderItIsCalledFrom) {
    const fs::path repo = dir_ / "repo";
    fs::create_directories(repo / "scripts");
    fs::create_directories(repo / "build" / "release" / "bin");
    // copy_file and create_symlink throw if their target exists, so a repeated run relies on the
    // constructor having emptied the folder.
    fs::copy_file(fs::path(TARVEX_SOURCE_DIR) / "scripts" / "demo", repo / "scripts" / "demo");
    Write("repo/scripts/install-deps", "#!/bin/sh\nexit 0\n");
    Write("tools/cmake", "#!/bin/sh\nexit 0\n");
    fs::create_symlink(fs::path(TARVEX_BINARY_DIR) / "bin" / "tarvex",
                       repo / "build" / "release" / "bin" / "tarvex");
    // Files made by Write are not executable; add keeps the permission bits they already have.
    for (const fs::path& p :
         {repo / "scripts" / "demo", repo / "scripts" / "install-deps", dir_ / "tools" / "cmake"})
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
    Write("caller/mine/my.ms",
          "Box()\nexportFile \"here.obj\" #noPrompt\nhost.snapshot \"here.png\"\n"
          "print (getFilenameFile (getSourceFileName()))\nprint argv\n");
    // The tools folder comes first in PATH, so a cmake looked up by name is the stub that does
    // nothing.
    Result r = RunShell("cd caller && PATH=\"" + (dir_ / "tools").string() +
                        ":$PATH\" ../repo/scripts/demo mine/my.ms -- one");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"my\"\n#(\"one\")\n");
    // The object file lands in caller, not beside the script in caller/mine; the picture goes to
    // tarvex-out although this command passes no --out.
    EXPECT_TRUE(fs::exists(dir_ / "caller" / "here.obj"));
    EXPECT_TRUE(fs::exists(dir_ / "caller" / "tarvex-out" / "here.png"));
}

}  // namespace
