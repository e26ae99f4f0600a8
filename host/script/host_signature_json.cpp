// host.signaturesJson(): the signature table as one JSON text, for programs outside the host
// that build their own front end for the tools (the Blender add-on generates its operators
// from it). Each function is an object with its family, name, whether this build has it, the
// result and effect bits, the paths and its arguments (name, kind, role, range, optional).
#include <fmt/format.h>

#include <string>

#include "platform/function_signature.h"
#include "platform/primitive.h"

namespace tarvex::host {
namespace {

std::string_view RoleName(ArgRole role) {
    switch (role) {
        case ArgRole::Plain:
            return "plain";
        case ArgRole::VertexNumber:
            return "vertexNumber";
        case ArgRole::EdgeNumber:
            return "edgeNumber";
        case ArgRole::FaceNumber:
            return "faceNumber";
        case ArgRole::FaceIndex:
            return "faceIndex";
        case ArgRole::VertexSet:
            return "vertexSet";
        case ArgRole::EdgeSet:
            return "edgeSet";
        case ArgRole::FaceSet:
            return "faceSet";
        case ArgRole::LevelSet:
            return "levelSet";
        case ArgRole::MapVertexSet:
            return "mapVertexSet";
        case ArgRole::Level:
            return "level";
        case ArgRole::MapChannel:
            return "mapChannel";
        case ArgRole::Pixels:
            return "pixels";
        case ArgRole::ImageFile:
            return "imageFile";
        case ArgRole::OutputFile:
            return "outputFile";
    }
    return "plain";
}

// The kind names of signature texts, except that the useModifier switch, an "int" there, is
// told apart: a front end passes 0 for it rather than offering it as a number.
std::string_view KindName(ArgKind kind) {
    return kind == ArgKind::UseModifier ? "useModifier" : ArgKindName(kind);
}

// Names in the table are identifiers; quotes and backslashes are escaped all the same.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string ArgJson(const ArgSignature& a) {
    return fmt::format(R"({{"name":{},"kind":{},"role":{},"low":{},"high":{},"optional":{}}})",
                       Quoted(a.name), Quoted(KindName(a.kind)), Quoted(RoleName(a.role)), a.low,
                       a.high, a.optional ? "true" : "false");
}

std::string SignatureJson(const FunctionSignature& s) {
    std::string args;
    for (const ArgSignature& a : s.args) args += (args.empty() ? "" : ",") + ArgJson(a);
    return fmt::format(
        R"({{"family":{},"name":{},"registered":{},"results":{},"effects":{},"paths":{},"args":[{}]}})",
        Quoted(s.family), Quoted(s.name), FindPrimitive(s.name) ? "true" : "false", s.results,
        s.effects, s.paths, args);
}

Value SignaturesJsonFn(const Args&) {
    std::string text = "[";
    bool first = true;
    for (const FunctionSignature* s : RegisteredSignatures()) {
        text += (first ? "\n" : ",\n") + SignatureJson(*s);
        first = false;
    }
    return Value::String(text + "\n]\n");
}

Primitive signaturesJson("host.signaturesJson", SignaturesJsonFn);

}  // namespace
}  // namespace tarvex::host
