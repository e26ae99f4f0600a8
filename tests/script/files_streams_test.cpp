// File-name functions, script files (filein, getSourceFileName, getFiles) and string streams:
// their values and their errors.
#include <filesystem>
#include <fstream>

#include "script_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* script;
    // Strings from the value table carry their quotes, while error messages are compared bare.
    const char* value;  // printed form of the last value, or the error message
};

class FileAndStreamValues : public ScriptTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FileAndStreamValues, LastValue) {
    EXPECT_EQ(Eval(GetParam().script), GetParam().value) << GetParam().script;
}

// Backslashes are escaped twice, once for C++ and once for the script, so four in this source are
// one in the path. The path part keeps its trailing separator and the type keeps its dot and case.
// A leading dot starts no type, and neither does a dot in a folder name. readLine strips \r\n as
// well as \n, and readDelimitedString consumes the delimiter but keeps spaces. Writing leaves the
// read position alone, which is why the last row can read back what it has just written. A closed
// stream still converts to a string.
const Case kValues[] = {
    // File names split at the last separator (either kind) and the last dot of the name.
    {"getFilenamePath \"meshes/head.obj\"", "\"meshes/\""},
    {"getFilenamePath \"c:\\\\work\\\\head.obj\"", "\"c:\\\\work\\\\\""},
    {"getFilenamePath \"head.obj\"", "\"\""},
    {"getFilenameFile \"meshes/head.v2.obj\"", "\"head.v2\""},
    {"getFilenameFile \"meshes/head\"", "\"head\""},
    {"getFilenameType \"meshes/head.v2.OBJ\"", "\".OBJ\""},
    {"getFilenameType \"meshes.d/head\"", "\"\""},
    {"getFilenameType \".hidden\"", "\"\""},
    {"getFilenameFile #name", "\"name\""},
    // Text from no file has no source file name.
    {"getSourceFileName()", "undefined"},
    {"doesFileExist \"/no/such/file\"", "false"},
    // String streams: written at the end, read from a position that starts at 0.
    {"ss = stringStream \"\"; format \"% and %\\n\" 1 #two to:ss; ss as string",
     "\"1 and two\\n\""},
    {"ss = stringStream \"a\"; print [1,2] to:ss; ss as string", "\"a[1,2]\\n\""},
    {"ss = stringStream \"one\\r\\ntwo\\nthree\"; #(readLine ss, readLine ss, readLine ss, eof ss)",
     "#(\"one\", \"two\", \"three\", true)"},
    {"ss = stringStream \"a, b;c\"; #(readDelimitedString ss \",;\", readDelimitedString ss "
     "\",;\", readDelimitedString ss \",;\")",
     "#(\"a\", \" b\", \"c\")"},
    {"ss = stringStream \"xy\"; #(readChar ss, filePos ss, eof ss)", "#(\"x\", 1, false)"},
    {"ss = stringStream \"abc\"; seek ss 2; readChar ss", "\"c\""},
    {"ss = stringStream \"abc\"; seek ss #eof; eof ss", "true"},
    {"eof (stringStream \"\")", "true"},
    {"ss = stringStream \"t\"; close ss; ss as string", "\"t\""},
    {"stringStream \"a\\nb\"", "StringStream:\"a\\nb\""},
    {"ss = stringStream \"\"; format \"x\" to:ss; readLine ss", "\"x\""},
};
INSTANTIATE_TEST_SUITE_P(Values, FileAndStreamValues, ::testing::ValuesIn(kValues));

// This needs a class of its own: googletest runs every test body of a suite over all of the
// suite's tables, so with a shared class the error rows would also go through LastValue and fail
// there.
class FileAndStreamErrors : public ScriptTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FileAndStreamErrors, Message) {
    // ErrorOf fails the test by itself when the script raises nothing. The whole message is
    // compared, so a change of wording in the engine has to be made here too.
    EXPECT_EQ(ErrorOf(GetParam().script).Message(), GetParam().value) << GetParam().script;
}

// The end position counts as valid for seek: "abc" accepts 0 to 3, so 4 is the first position
// refused. Type errors name the function, the argument and both types. An unknown keyword such as
// too: is an error and is not silently ignored.
const Case kErrors[] = {
    {"readLine (stringStream \"\")",
     "readLine: read past the end of the string stream (test eof first)"},
    {"ss = stringStream \"a\"; readChar ss; readChar ss",
     "readChar: read past the end of the string stream (test eof first)"},
    {"ss = stringStream \"a\"; close ss; readLine ss", "readLine: the string stream is closed"},
    {"ss = stringStream \"a\"; close ss; format \"b\" to:ss",
     "format: the string stream is closed"},
    {"seek (stringStream \"abc\") 4", "seek: position 4 is outside the stream (0 to 3)"},
    {"seek (stringStream \"abc\") -1", "seek: position -1 is outside the stream (0 to 3)"},
    {"readLine 5", "readLine: argument 1 expected StringStream, got Integer"},
    {"eof \"text\"", "eof: argument 1 expected StringStream, got String"},
    {"readDelimitedString (stringStream \"a\") \"\"",
     "readDelimitedString: the delimiter string is empty"},
    {"format \"x\" to:5", "format: to: expects a StringStream, got Integer"},
    {"print 1 to:#listener", "print: to: expects a StringStream, got Name"},
    {"format \"x\" too:(stringStream \"\")", "format: unknown keyword argument too:"},
    {"getFilenameFile 5", "getFilenameFile: argument 1 expected String, got Integer"},
    {"filein \"/no/such/script.ms\"",
     "Runtime error: cannot read script file /no/such/script.ms: No such file or directory"},
};
INSTANTIATE_TEST_SUITE_P(Errors, FileAndStreamErrors, ::testing::ValuesIn(kErrors));

// Script files in a fresh folder of the test's own.
class ScriptFiles : public ScriptTest {
  protected:
    // The folder carries the running test's name, so tests of this class do not share files.
    ScriptFiles()
        : dir_(fs::path(::testing::TempDir()) /
               ("script_files_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))) {
        // Clears what an earlier run may have left if it ended before the destructor; a stale file
        // would otherwise show up in the getFiles results.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sub");
    }
    ~ScriptFiles() override { fs::remove_all(dir_); }

    // Creates or replaces a file below the test's folder and returns its full path. A folder
    // within `name` must exist already, which is why the constructor makes "sub".
    std::string Write(const std::string& name, const std::string& text) {
        // Binary mode keeps line ends as given. The temporary stream closes at the end of this
        // statement, so the text is on disk before a script opens the file.
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }

    fs::path dir_;
};

TEST_F(ScriptFiles, FileinRunsTheFileWithItsOwnSourceFileNameAndGivesItsLastValue) {
    const std::string inner =
        Write("sub/inner.ms", "innerName = getSourceFileName()\ngreeting = \"hi\"\n40 + 2\n");
    // The value of the file's last line, 40 + 2, becomes the value of the filein call. Variables
    // assigned at the file's top level stay behind as globals, which the next checks read.
    EXPECT_EQ(Eval("filein \"" + inner + "\""), "42");
    EXPECT_EQ(Eval("greeting"), "\"hi\"");
    // The engine reports the path in normal form, so the expected one is normalised as well.
    EXPECT_EQ(engine.GetGlobal("innerName").AsString(),
              fs::path(inner).lexically_normal().string());
    // Back in the text that called it, no file is being run.
    EXPECT_EQ(Eval("getSourceFileName()"), "undefined");
    const std::string outer = Write("outer.ms", "outerName = getSourceFileName()\n");
    // Running a file from the host sets the source file name just as filein does.
    engine.RunFile(outer);
    EXPECT_EQ(engine.GetGlobal("outerName").AsString(), outer);
}

TEST_F(ScriptFiles, AnErrorInAFileinNamesItsFileAndLineAndTheCall) {
    const std::string bad = Write("sub/bad.ms", "x = 1\nundefined.q\n");
    const std::string outer = Write("outer.ms", "y = 2\nfilein \"" + bad + "\"\n");
    try {
        engine.RunFile(outer);
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.Describe(),
                  bad + ":2:11: Unknown property: \"q\" in undefined\n  in filein called at " +
                      outer + ":2:1");
    }
}

TEST_F(ScriptFiles, GetFilesMatchesTheWildcardInTheLastPartAndSortsByName) {
    // Empty files are enough, as only their names matter. The mixed case shows that *.obj also
    // matches c.OBJ.
    for (const char* name : {"b.obj", "A.obj", "c.OBJ", "a.ms", "notes.txt"}) Write(name, "");
    fs::create_directories(dir_ / "folder.obj");  // a folder is not a file
    const std::string d = dir_.string() + "/";
    // Results keep the folder part as it was passed in, so the same prefix builds both the pattern
    // and the expected list.
    EXPECT_EQ(Eval("getFiles \"" + d + "*.obj\""),
              "#(\"" + d + "A.obj\", \"" + d + "b.obj\", \"" + d + "c.OBJ\")");
    EXPECT_EQ(Eval("getFiles \"" + d + "?.ms\""), "#(\"" + d + "a.ms\")");
    EXPECT_EQ(Eval("getFiles \"" + d + "notes.txt\""), "#(\"" + d + "notes.txt\")");
    EXPECT_EQ(Eval("getFiles \"" + d + "*.png\""), "#()");
    // A missing folder gives an empty array, not an error.
    EXPECT_EQ(Eval("getFiles \"" + d + "no-such-folder/*\""), "#()");
    EXPECT_EQ(Eval("doesFileExist \"" + d + "a.ms\""), "true");
    // Opening a folder has its own message, apart from the one for a missing file.
    EXPECT_EQ(ErrorOf("filein \"" + d + "folder.obj\"").Message(),
              "Runtime error: cannot read script file " + d + "folder.obj: it is a folder");
}

}  // namespace
