// File names and script files: getSourceFileName, filein, getFiles, getFilenamePath,
// getFilenameFile, getFilenameType, doesFileExist. Relative names are taken from the current
// folder, as importFile and exportFile take them.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "host/script/interp.h"

namespace tarvex::host::script {

namespace {

namespace fs = std::filesystem;

Interp& In() {
    return *Interp::Current();
}

// Both separators count, so that file names written with backslashes split as well.
std::size_t NameStart(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// getSourceFileName(): the full name of the script file being run (the innermost filein),
// undefined for text that came from no file (the listener, -e, standard input).
Value GetSourceFileName(const Args&) {
    const auto& files = In().sourceFiles;
    if (files.empty()) return Value::Undefined();
    std::error_code ec;
    fs::path full = fs::absolute(files.back(), ec);
    return Value::String(ec ? files.back() : full.lexically_normal().string());
}

// filein FILE: runs a script file; its value is the file's last value. An error inside names
// the file and line where it happened and, below, the filein call that ran it.
Value FileIn(const Args& args) {
    const std::string path = args.String(0);
    Interp& in = In();
    const SrcPos* callPos = in.nativeCallPos;
    try {
        return in.RunScriptFile(path);
    } catch (ScriptError& e) {
        if (e.Position().IsSet()) {
            ScriptStackEntry entry;
            entry.function = "filein";
            if (callPos != nullptr) entry.call = in.PosOf(*callPos);
            e.AddCallFrame(std::move(entry));
        }
        throw;
    }
}

// getFiles PATTERN: the files (not folders) whose names match the wildcard pattern in the
// last part of PATTERN, in the folder it names (the current folder without one), sorted by
// name; each with the folder as PATTERN wrote it.
Value GetFiles(const Args& args) {
    const std::string pattern = args.String(0);
    const std::size_t start = NameStart(pattern);
    const std::string folderText = pattern.substr(0, start);
    const std::string namePattern = pattern.substr(start);
    const fs::path folder = folderText.empty() ? fs::path(".") : fs::path(folderText);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kindError;
        if (!it->is_regular_file(kindError)) continue;
        std::string name = it->path().filename().string();
        if (WildcardMatch(namePattern, name)) names.push_back(std::move(name));
    }
    // By name as a case-blind file system lists them; names differing only in case by bytes.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = LowerName(a), lb = LowerName(b);
        return la != lb ? la < lb : a < b;
    });
    std::vector<Value> out;
    out.reserve(names.size());
    for (const std::string& name : names) out.push_back(Value::String(folderText + name));
    return Value::Array(std::move(out));
}

// getFilenamePath "dir/name.obj" -> "dir/" (with the separator; "" without a folder).
Value GetFilenamePath(const Args& args) {
    const std::string path = args.String(0);
    return Value::String(path.substr(0, NameStart(path)));
}

// The name part and its extension (from the last dot; a leading dot starts no extension).
std::string_view NamePart(std::string_view path) {
    return path.substr(NameStart(path));
}
std::size_t ExtensionStart(std::string_view name) {
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// getFilenameFile "dir/name.obj" -> "name".
Value GetFilenameFile(const Args& args) {
    const std::string path = args.String(0);
    const std::string_view name = NamePart(path);
    return Value::String(std::string(name.substr(0, ExtensionStart(name))));
}

// getFilenameType "dir/name.obj" -> ".obj" ("" without an extension).
Value GetFilenameType(const Args& args) {
    const std::string path = args.String(0);
    const std::string_view name = NamePart(path);
    return Value::String(std::string(name.substr(ExtensionStart(name))));
}

// doesFileExist NAME: true for an existing file or folder.
Value DoesFileExist(const Args& args) {
    std::error_code ec;
    return Value::Bool(fs::exists(fs::path(args.String(0)), ec));
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    while (t < text.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], text[t])))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

void RegisterFileBuiltins() {
    new Primitive("getSourceFileName", GetSourceFileName);
    new Primitive("filein", FileIn);
    new Primitive("getFiles", GetFiles);
    new Primitive("getFilenamePath", GetFilenamePath);
    new Primitive("getFilenameFile", GetFilenameFile);
    new Primitive("getFilenameType", GetFilenameType);
    new Primitive("doesFileExist", DoesFileExist);
}

}  // namespace tarvex::host::script
