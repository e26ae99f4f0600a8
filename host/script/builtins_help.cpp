// Help in the language: help, apropos, showProperties and getPropNames.
#include <algorithm>

#include "host/script/interp.h"

namespace tarvex::host::script {

namespace {

Interp& In() {
    return *Interp::Current();
}

bool Contains(std::string_view text, std::string_view part) {
    return LowerName(text).find(LowerName(part)) != std::string::npos;
}

// apropos "loop": every registered function and global whose name holds the text, one a line;
// library functions show their signature.
Value Apropos(const Args& a) {
    const std::string part = a.String(0);
    std::vector<std::string> lines;
    for (const std::string& name : RegisteredPrimitiveNames()) {
        if (!Contains(name, part)) continue;
        const FunctionSignature* s = FindSignature(name);
        lines.push_back(s != nullptr ? name + " (" + s->family + "): " + FormatSignature(*s)
                                     : name + " (function)");
    }
    for (const auto& [lower, cell] : In().globals) {
        if (Contains(cell->name, part) && !cell->value.IsUndefined())
            lines.push_back(cell->name + " (global): " + cell->value.ToString());
    }
    std::sort(lines.begin(), lines.end(), [](const std::string& x, const std::string& y) {
        return LowerName(x) < LowerName(y);
    });
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (lines.empty()) text = "-- nothing registered matches \"" + part + "\"\n";
    In().Print(text);
    return Value::Ok();
}

std::vector<std::string> PropertyNamesOf(const Value& v) {
    if (ScriptObject* o = v.AsObject()) return o->PropertyNames();
    if (v.Kind() == ValueKind::StructInstance) {
        std::vector<std::string> names;
        auto* instance = static_cast<StructInstanceObj*>(v.HeapPtr().get());
        for (const auto& m : instance->def->info->members) names.push_back(m.name);
        return names;
    }
    switch (v.Kind()) {
        case ValueKind::Point2:
            return {"x", "y"};
        case ValueKind::Point3:
            return {"x", "y", "z"};
        case ValueKind::Color:
            return {"r", "g", "b", "a"};
        case ValueKind::String:
        case ValueKind::Array:
        case ValueKind::BitArray:
            return {"count"};
        default:
            return {};
    }
}

// showProperties obj: ".name : kind" for every property, one a line; false when the value has
// none. A property whose reading fails shows the failure instead of a kind.
Value ShowProperties(const Args& a) {
    const Value& v = a[0];
    std::vector<std::string> names = PropertyNamesOf(v);
    std::string text;
    for (const std::string& name : names) {
        std::string kind;
        try {
            kind = In().GetProperty(v, name).KindName();
        } catch (const ScriptError&) {
            kind = "(not available here)";
        }
        text += "  ." + name + " : " + kind + "\n";
    }
    In().Print(text);
    return Value::Bool(!names.empty());
}

// getPropNames obj: the property names as an array of names (#pos, #name...).
Value GetPropNames(const Args& a) {
    std::vector<Value> names;
    for (const std::string& n : PropertyNamesOf(a[0])) names.push_back(Value::Name(n));
    return Value::Array(std::move(names));
}

// help (): where help is found; help "loop": apropos "loop"; help TarvLoop: the value as
// print shows it, a library function's signature.
Value Help(const Args& a) {
    if (a.Count() == 0) {
        In().Print(
            "help \"text\" or apropos \"text\": the functions and globals whose name holds the "
            "text, with signatures\n"
            "print TarvLoop: a function's signature (parameters by name: TarvLoop $ "
            "extended:true)\n"
            "showProperties x, getPropNames x: the properties of a value\n");
        return Value::Ok();
    }
    if (a[0].IsString()) return Apropos(a);
    In().Print(a[0].ToString() + "\n");  // a library function prints as its signature
    return Value::Ok();
}

}  // namespace

void RegisterHelpBuiltins() {
    new Primitive("help", Help);
    new Primitive("apropos", Apropos);
    new Primitive("showProperties", ShowProperties);
    new Primitive("getPropNames", GetPropNames);
}

}  // namespace tarvex::host::script
