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

struct Result {
    int status = 0;
    std::string out;
    std::string err;
};

class Tarvex : public ::testing::Test {
  protected:
    Tarvex()
        : dir_(fs::path(TARVEX_BINARY_DIR) / "tarvex-test" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
    }

    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs tarvex in the test's folder with `args` (a shell word list) and `input` on stdin.
    Result Run(const std::string& args, const std::string& input = "") {
        Write("stdin.txt", input);
        std::string cmd = "cd '" + dir_.string() + "' && '" + TARVEX_BINARY_DIR + "/bin/tarvex' " +
                          args + " < stdin.txt > stdout.txt 2> stderr.txt";
        int raw = std::system(cmd.c_str());
        Result r;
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
    Write("bad.ms", "x = (1 + \n");
    Result r = Run("run bad.ms");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "bad.ms:2:1: Syntax error: unexpected end of script -- the \"(\" opened at line 1, "
              "column 5 is "
              "not closed\n");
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
    EXPECT_EQ(a.out.substr(0, a.out.find('\n')), "#(\"one\", \"two\")");
    EXPECT_EQ(a.out, b.out);  // the seed decides
}

TEST_F(Tarvex, UsageErrorsExitTwoWithAHintAndScriptsComeFromStandardInput) {
    Write("args.ms", "print argv\n");
    for (const char* bad :
         {"run args.ms one", "run args.ms --sed 5", "--no-such-option", "run args.ms --seed x"}) {
        Result r = Run(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("tarvex: "), std::string::npos) << bad << ": " << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << bad << ": " << r.err;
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
    EXPECT_EQ(Run("run bake.ms --out png").status, 0);
    EXPECT_TRUE(fs::exists(dir_ / "png" / "SubSurface_Map.png"));
    EXPECT_NE(Run("--maps-format tiff -e 1").status, 0);
}

TEST_F(Tarvex, EvaluatePrintsTheLastValue) {
    Result r = Run("-e 'x = 0; for i = 1 to 4 do x += i; x'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "10\n");
    Result bad = Run("-e 'undefined.x'");
    EXPECT_EQ(bad.status, 1);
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

}  // namespace
