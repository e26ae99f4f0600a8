/*
 * Keeps a process-wide registry of function signatures, looked up by lower-cased name or listed in
 * registration order, and turns signatures into readable text. The registry stores only pointers
 * into the tables that modules pass in, so a table must stay in place until it is unregistered.
 * Registering and unregistering keep the name map and the ordered list in step, with one entry per
 * name in each.
 */
#include "platform/function_signature.h"

#include <algorithm>
#include <unordered_map>

#include "platform/script_value.h"

namespace {

struct SignatureRegistry {
    std::unordered_map<std::string, const FunctionSignature*> byName;  // lower-case names
    std::vector<const FunctionSignature*> order;
};

// Never destroyed: a module may unregister after the statics of this library are gone.
SignatureRegistry& TheSignatures() {
    static SignatureRegistry* registry = new SignatureRegistry;
    return *registry;
}

// Returns the first argument of the given kind, or -1, so a second node argument is never
// reported.
int PositionOf(const FunctionSignature& s, ArgKind kind) {
    for (size_t i = 0; i < s.args.size(); ++i)
        if (s.args[i].kind == kind) return static_cast<int>(i);
    return -1;
}

// Joins the names of the set bits in table order, whatever order the caller combined them in:
// kResultInteger | kResultUndefined reads "undefined | int".
std::string ResultText(unsigned results) {
    static constexpr std::pair<unsigned, const char*> kNames[] = {
        {kResultOk, "ok"},
        {kResultUndefined, "undefined"},
        {kResultBool, "bool"},
        {kResultInteger, "int"},
        {kResultPoint2, "point2"},
        {kResultPoint3, "point3"},
        {kResultBitArray, "bitarray"},
        {kResultArray, "array"},
        {kResultString, "string"},
    };
    std::string text;
    for (const auto& [bit, name] : kNames)
        if (results & bit) text += (text.empty() ? "" : " | ") + std::string(name);
    // A mask with no known bit, including 0, reads as "ok".
    return text.empty() ? "ok" : text;
}

}  // namespace

int FunctionSignature::NodePosition() const {
    return PositionOf(*this, ArgKind::Node);
}
int FunctionSignature::UseModifierPosition() const {
    return PositionOf(*this, ArgKind::UseModifier);
}
int FunctionSignature::ModifierPosition() const {
    return PositionOf(*this, ArgKind::Modifier);
}
int FunctionSignature::MinArgs() const {
    return static_cast<int>(
        std::count_if(args.begin(), args.end(), [](const ArgSignature& a) { return !a.optional; }));
}

void RegisterSignatures(std::span<const FunctionSignature> table) {
    SignatureRegistry& r = TheSignatures();
    for (const FunctionSignature& s : table) {
        // emplace leaves an existing entry untouched and returns it, so the old pointer is still
        // available for the clean-up below.
        auto [it, inserted] = r.byName.emplace(LowerName(s.name), &s);
        if (!inserted) {
            // The old pointer has to leave the list before it is overwritten. A name registered
            // again therefore moves to the end, and registering the same table twice makes no
            // duplicates.
            r.order.erase(std::remove(r.order.begin(), r.order.end(), it->second), r.order.end());
            it->second = &s;
        }
        r.order.push_back(&s);
    }
}

void UnregisterSignatures(std::span<const FunctionSignature> table) {
    SignatureRegistry& r = TheSignatures();
    for (const FunctionSignature& s : table) {
        auto it = r.byName.find(LowerName(s.name));
        // The name may by now belong to another table that registered it later; comparing pointers
        // keeps that newer entry alive.
        if (it != r.byName.end() && it->second == &s) r.byName.erase(it);
        r.order.erase(std::remove(r.order.begin(), r.order.end(), &s), r.order.end());
    }
}

const FunctionSignature* FindSignature(std::string_view name) {
    const SignatureRegistry& r = TheSignatures();
    auto it = r.byName.find(LowerName(name));
    return it == r.byName.end() ? nullptr : it->second;
}

std::vector<const FunctionSignature*> RegisteredSignatures() {
    // Returns a copy of the list, so later registrations do not disturb a caller's loop, but the
    // pointers in it are valid only as long as their tables.
    return TheSignatures().order;
}

std::string_view ArgKindName(ArgKind kind) {
    switch (kind) {
        case ArgKind::Node:
            return "node";
        case ArgKind::Integer:
            return "int";
        case ArgKind::Float:
            return "float";
        case ArgKind::Bool:
            return "bool";
        case ArgKind::Point2:
            return "point2";
        case ArgKind::Point3:
            return "point3";
        case ArgKind::Ray:
            return "ray";
        case ArgKind::Matrix:
            return "matrix3";
        case ArgKind::String:
            return "string";
        case ArgKind::BitArray:
            return "bitarray";
        case ArgKind::Array:
            return "array";
        case ArgKind::Function:
            return "function";
        // Shown as a plain int, so the text alone does not tell this switch from an ordinary
        // integer.
        case ArgKind::UseModifier:
            return "int";
        case ArgKind::Modifier:
            return "modifier";
        case ArgKind::Any:
            return "any";
    }
    return "any";
}

std::string FormatSignature(const FunctionSignature& s) {
    std::string text = s.name;
    for (const ArgSignature& a : s.args) {
        std::string arg = a.name;
        // Node and modifier arguments appear by name alone; others get a kind suffix, and optional
        // ones brackets, as in "[level:int]".
        if (a.kind != ArgKind::Node && a.kind != ArgKind::Modifier)
            arg += ":" + std::string(ArgKindName(a.kind));
        text += " " + (a.optional ? "[" + arg + "]" : arg);
    }
    return text + " -> " + ResultText(s.results);
}
