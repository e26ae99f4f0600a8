#include "platform/primitive.h"

#include <cmath>
#include <limits>
#include <new>
#include <unordered_map>

#include "platform/name_suggestions.h"
#include "platform/script_error.h"

namespace {

// A struct-like global made of dotted primitive names ("polyop.getNumVerts"): its
// properties are its members.
class NamespaceObject final : public ScriptObject {
  public:
    explicit NamespaceObject(std::string name) : name_(std::move(name)) {}
    std::string KindName() const override { return "StructLikeGlobal"; }
    std::string ToString() const override { return "#Struct:" + name_; }
    bool GetProperty(std::string_view name, Value& out) override {
        const GlobalEntry* entry = FindGlobalEntry(name_ + "." + std::string(name));
        if (entry == nullptr) return false;
        out = entry->Get();
        return true;
    }
    bool SetProperty(std::string_view name, const Value& value) override {
        const GlobalEntry* entry = FindGlobalEntry(name_ + "." + std::string(name));
        if (entry == nullptr || !entry->setter) return false;
        entry->setter(value);
        return true;
    }
    std::vector<std::string> PropertyNames() const override;

  private:
    std::string name_;
};

struct Registry {
    std::unordered_map<std::string, GlobalEntry> entries;  // by lower-case name
    std::unordered_map<std::string, const Primitive*> primitives;
    std::unordered_map<std::string, int> namespaceMembers;
    std::vector<std::string> primitiveOrder;
    std::uint64_t generation = 1;
};

// Never destroyed: primitives of a module may be destroyed after the statics of this library.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

void AddNamespaceMember(Registry& r, const std::string& key) {
    std::size_t dot = key.rfind('.');
    if (dot == std::string::npos || dot == 0) return;
    std::string ns = key.substr(0, dot);
    if (r.namespaceMembers[ns]++ == 0 && r.entries.find(ns) == r.entries.end()) {
        GlobalEntry entry;
        entry.name = ns;
        entry.value = Value::Object(std::make_shared<NamespaceObject>(ns));
        entry.isNamespace = true;
        r.entries.emplace(ns, std::move(entry));
    }
}

void RemoveNamespaceMember(Registry& r, const std::string& key) {
    std::size_t dot = key.rfind('.');
    if (dot == std::string::npos || dot == 0) return;
    std::string ns = key.substr(0, dot);
    auto it = r.namespaceMembers.find(ns);
    if (it == r.namespaceMembers.end()) return;
    if (--it->second == 0) {
        r.namespaceMembers.erase(it);
        auto entry = r.entries.find(ns);
        if (entry != r.entries.end() && entry->second.isNamespace) r.entries.erase(entry);
    }
}

void SetEntry(std::string_view name, GlobalEntry entry) {
    Registry& r = TheRegistry();
    std::string key = LowerName(name);
    entry.name = std::string(name);
    bool isNew = r.entries.find(key) == r.entries.end();
    r.entries[key] = std::move(entry);
    if (isNew) AddNamespaceMember(r, key);
    ++r.generation;
}

std::vector<std::string> NamespaceObject::PropertyNames() const {
    std::vector<std::string> names;
    const std::string prefix = LowerName(name_) + ".";
    for (const std::string& member : TheRegistry().primitiveOrder) {
        std::string lower = LowerName(member);
        if (lower.size() > prefix.size() && lower.compare(0, prefix.size(), prefix) == 0 &&
            lower.find('.', prefix.size()) == std::string::npos)
            names.push_back(member.substr(prefix.size()));
    }
    return names;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Registry

Primitive::Primitive(const char* name, PrimitiveFn fn, int flags)
    : name_(name), fn_(fn), flags_(flags) {
    Registry& r = TheRegistry();
    std::string key = LowerName(name);
    GlobalEntry entry;
    entry.value = Value::Native(name, fn);
    SetEntry(name, std::move(entry));
    r.primitives[key] = this;
    r.primitiveOrder.emplace_back(name);
}

Primitive::~Primitive() {
    Registry& r = TheRegistry();
    std::string key = LowerName(name_);
    auto it = r.primitives.find(key);
    if (it == r.primitives.end() || it->second != this) return;
    r.primitives.erase(it);
    r.entries.erase(key);
    RemoveNamespaceMember(r, key);
    for (auto o = r.primitiveOrder.begin(); o != r.primitiveOrder.end(); ++o) {
        if (NamesEqual(*o, name_)) {
            r.primitiveOrder.erase(o);
            break;
        }
    }
    ++r.generation;
}

const GlobalEntry* FindGlobalEntry(std::string_view name) {
    Registry& r = TheRegistry();
    auto it = r.entries.find(LowerName(name));
    return it == r.entries.end() ? nullptr : &it->second;
}

const Primitive* FindPrimitive(std::string_view name) {
    Registry& r = TheRegistry();
    auto it = r.primitives.find(LowerName(name));
    return it == r.primitives.end() ? nullptr : it->second;
}

void RegisterGlobalValue(std::string_view name, Value value) {
    GlobalEntry entry;
    entry.value = std::move(value);
    SetEntry(name, std::move(entry));
}

void RegisterGlobalAccessor(std::string_view name, GlobalGetter getter, GlobalSetter setter) {
    GlobalEntry entry;
    entry.getter = std::move(getter);
    entry.setter = std::move(setter);
    SetEntry(name, std::move(entry));
}

void UnregisterGlobal(std::string_view name) {
    Registry& r = TheRegistry();
    std::string key = LowerName(name);
    if (r.primitives.count(key) != 0) return;  // primitives leave with their Primitive
    if (r.entries.erase(key) != 0) {
        RemoveNamespaceMember(r, key);
        ++r.generation;
    }
}

std::vector<std::string> RegisteredPrimitiveNames() {
    return TheRegistry().primitiveOrder;
}

std::uint64_t GlobalRegistryGeneration() {
    return TheRegistry().generation;
}

Value CallNative(std::string_view name, PrimitiveFn fn, const Args& args) {
    try {
        Value result = fn(args);
        args.CheckKeywordsRead();
        return result;
    } catch (const ScriptError&) {
        throw;
    } catch (const std::bad_alloc&) {
        ThrowRuntimeError("Runtime error: out of memory in " + std::string(name));
    } catch (const std::exception& e) {
        ThrowRuntimeError("Runtime error: " + std::string(name) + ": " + e.what());
    } catch (...) {
        ThrowRuntimeError("Runtime error: unknown failure in " + std::string(name));
    }
}

// ---------------------------------------------------------------------------------------
// Args

const Value& Args::operator[](int i) const {
    if (i < 0 || i >= Count()) ThrowArgCountError(function_, i + 1, Count());
    return positional_[static_cast<std::size_t>(i)];
}

void Args::WrongKind(int i, std::string_view expected) const {
    ThrowWrongKindError(function_, i + 1, expected, (*this)[i].KindName());
}

int Args::Int(int i) const {
    const Value& v = (*this)[i];
    switch (v.Kind()) {
        case ValueKind::Integer:
            return v.AsInteger();
        case ValueKind::Bool:
            return v.AsBool() ? 1 : 0;
        case ValueKind::Float: {
            float f = v.AsFloat();
            // Truncation as the host does; values no int can hold are a wrong kind, not UB.
            if (!std::isfinite(f) || f >= 2147483648.0f || f < -2147483648.0f)
                WrongKind(i, "Integer");
            return static_cast<int>(f);
        }
        default:
            WrongKind(i, "Integer");
    }
}

int Args::ZeroBasedIndex(int i) const {
    const int number = Int(i);
    return number == std::numeric_limits<int>::min() ? number : number - 1;
}

float Args::Float(int i) const {
    const Value& v = (*this)[i];
    if (!v.IsNumber()) WrongKind(i, "Float");
    return v.AsFloat();
}

bool Args::Bool(int i) const {
    const Value& v = (*this)[i];
    if (v.IsBool()) return v.AsBool();
    // Only true and false are booleans, as in the host's own conversion: a 1 or a 0 in a
    // boolean place is the caller's mistake, reported with the parameter's name when known.
    std::string parameter;
    if (const FunctionSignature* s = FindSignature(function_);
        s != nullptr && i < static_cast<int>(s->args.size()))
        parameter = std::string(" (") + s->args[static_cast<std::size_t>(i)].name + ")";
    throw ScriptError(ScriptErrorKind::WrongKind,
                      std::string(function_) + ": argument " + std::to_string(i + 1) + parameter +
                          " expected BooleanClass, got " + v.KindName());
}

std::string Args::String(int i) const {
    const Value& v = (*this)[i];
    if (!v.IsString() && !v.IsName()) WrongKind(i, "String");
    return std::string(v.Text());
}

::Point2 Args::Point2At(int i) const {
    const Value& v = (*this)[i];
    if (v.Kind() != ValueKind::Point2) WrongKind(i, "Point2");
    return v.AsPoint2();
}

::Point3 Args::Point3At(int i) const {
    const Value& v = (*this)[i];
    if (v.Kind() != ValueKind::Point3 && v.Kind() != ValueKind::Color) WrongKind(i, "Point3");
    return v.AsPoint3();
}

::Color Args::ColorAt(int i) const {
    const Value& v = (*this)[i];
    if (v.Kind() != ValueKind::Point3 && v.Kind() != ValueKind::Color) WrongKind(i, "Color");
    return v.AsColor();
}

::Ray Args::RayAt(int i) const {
    const Value& v = (*this)[i];
    if (v.Kind() != ValueKind::Ray) WrongKind(i, "Ray");
    return v.AsRay();
}

::Matrix3 Args::MatrixAt(int i) const {
    const Value& v = (*this)[i];
    if (v.Kind() != ValueKind::Matrix3) WrongKind(i, "Matrix3");
    return v.AsMatrix3();
}

::Quat Args::QuatAt(int i) const {
    const Value& v = (*this)[i];
    if (v.Kind() != ValueKind::Quat) WrongKind(i, "Quat");
    return v.AsQuat();
}

const ::BitArray& Args::BitArrayAt(int i) const {
    const Value& v = (*this)[i];
    if (!v.IsBitArray()) WrongKind(i, "BitArray");
    return v.AsBitArray();
}

INode* Args::Node(int i) const {
    ScriptObject* object = (*this)[i].AsObject();
    INode* node = object != nullptr ? object->AsNode() : nullptr;
    if (node == nullptr) WrongKind(i, "Node");
    if (object->IsDeleted()) {
        ThrowRuntimeError(std::string(function_) + ": argument " + std::to_string(i + 1) +
                          ": Attempt to access deleted scene object");
    }
    return node;
}

::Modifier* Args::Modifier(int i) const {
    ScriptObject* object = (*this)[i].AsObject();
    ::Modifier* modifier = object != nullptr ? object->AsModifier() : nullptr;
    if (modifier == nullptr) WrongKind(i, "Modifier");
    if (object->IsDeleted()) {
        ThrowRuntimeError(std::string(function_) + ": argument " + std::to_string(i + 1) +
                          ": Attempt to access deleted modifier " + object->ToString());
    }
    return modifier;
}

ScriptObject* Args::Object(int i) const {
    ScriptObject* object = (*this)[i].AsObject();
    if (object == nullptr) WrongKind(i, "Object");
    return object;
}

const Value* Args::Keyword(std::string_view name) const {
    const Value* found = nullptr;
    for (std::size_t k = 0; k < keywords_.size(); ++k) {
        if (!NamesEqual(keywords_[k].name, name)) continue;
        if (k < 64) usedKeywords_ |= std::uint64_t(1) << k;
        found = &keywords_[k].value;
    }
    return found;
}

void Args::AcceptKeywords(std::initializer_list<std::string_view> names) const {
    for (std::size_t k = 0; k < keywords_.size() && k < 64; ++k) {
        for (std::string_view name : names)
            if (NamesEqual(keywords_[k].name, name)) usedKeywords_ |= std::uint64_t(1) << k;
    }
    CheckKeywordsRead();
}

void Args::CheckKeywordsRead() const {
    for (std::size_t k = 0; k < keywords_.size() && k < 64; ++k) {
        if ((usedKeywords_ >> k & 1u) != 0) continue;
        std::string text =
            std::string(function_) + ": unknown keyword argument " + keywords_[k].name + ":";
        if (const FunctionSignature* s = FindSignature(function_)) {
            std::vector<std::string> names;
            for (const ArgSignature& a : s->args) names.emplace_back(a.name);
            text += DidYouMean(keywords_[k].name, names);
            text += " -- " + FormatSignature(*s);
        }
        throw ScriptError(ScriptErrorKind::Runtime, text);
    }
}

// ---------------------------------------------------------------------------------------
// Keyword binding

namespace {

bool NaturalDefault(ArgKind kind, Value& out) {
    switch (kind) {
        case ArgKind::Bool:
            out = Value::False();
            return true;
        case ArgKind::UseModifier:
            out = Value::Integer(0);
            return true;
        case ArgKind::Modifier:
        case ArgKind::Any:
            out = Value::Undefined();
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<Value> BindKeywordArguments(const FunctionSignature& signature,
                                        std::span<const Value> positional,
                                        std::span<const KeywordArg> keywords) {
    std::vector<Value> bound;
    const std::size_t n = signature.args.size();
    std::vector<const Value*> named(n, nullptr);
    std::size_t lastNamed = 0;  // one past the last parameter given by name
    for (const KeywordArg& k : keywords) {
        std::size_t at = n;
        for (std::size_t i = 0; i < n; ++i)
            if (NamesEqual(k.name, signature.args[i].name)) at = i;
        if (at == n) {
            // A function with a signature takes its parameters only: refuse the rest before the
            // call does anything.
            std::vector<std::string> names;
            for (const ArgSignature& a : signature.args) names.emplace_back(a.name);
            ThrowRuntimeError(signature.name + ": unknown keyword argument " + k.name + ":" +
                              DidYouMean(k.name, names) + " -- " + FormatSignature(signature));
        }
        if (at < positional.size())
            ThrowRuntimeError(signature.name + ": " + signature.args[at].name +
                              ": given both by position (argument " + std::to_string(at + 1) +
                              ") and by name");
        named[at] = &k.value;
        lastNamed = std::max(lastNamed, at + 1);
    }
    bound.assign(positional.begin(), positional.end());
    if (lastNamed == 0) return bound;
    for (std::size_t i = positional.size(); i < n; ++i) {
        const ArgSignature& a = signature.args[i];
        if (named[i] != nullptr) {
            bound.push_back(*named[i]);
            continue;
        }
        if (a.optional && i >= lastNamed) break;
        Value fallback;
        if (!NaturalDefault(a.kind, fallback)) {
            if (i >= lastNamed) break;  // left to the call's own count check
            ThrowRuntimeError(signature.name + ": argument " + std::to_string(i + 1) + " (" +
                              a.name + ") must be given before the named ones -- " +
                              FormatSignature(signature));
        }
        bound.push_back(std::move(fallback));
    }
    return bound;
}
