// Script values: what native functions receive and return, and what the engine computes with.
//
// `Value` is a small handle with value semantics. Numbers, booleans, points and colours are
// stored inline; everything else lives in a shared heap object, so copying a Value is cheap.
// Arrays and bit arrays are shared mutable containers (two variables holding one array see
// each other's changes, as in the language); strings, rays, matrices and quaternions are
// replaced, never changed, when a script assigns to one of their parts.
//
// Host objects (scene nodes, modifiers, bitmaps, interfaces) become script-visible by
// subclassing `ScriptObject` and wrapping it with `Value::Object`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bit_array.h"
#include "platform/math.h"

class INode;
class Modifier;
class Args;
class Value;

enum class ValueKind : std::uint8_t {
    Undefined,
    Unsupplied,
    Ok,
    Bool,
    Integer,
    Float,
    String,
    Name,
    Point2,
    Point3,
    Color,
    BitArray,
    Array,
    Ray,
    Matrix3,
    Quat,
    Function,  // a script function or a native one (Primitive)
    StructDef,
    StructInstance,
    Rollout,
    Object,  // a ScriptObject of the host (or of the engine: classes, dialog controls)
};

// Visits the heap objects that a heap object holds strong references to (see CollectCycles).
class HeapVisitor {
  public:
    virtual ~HeapVisitor() = default;
    virtual void Visit(const class HeapObject* child) = 0;
    void Visit(const Value& value);
    void Visit(const std::vector<Value>& values);
};

// Base of everything a Value keeps on the heap.
class HeapObject {
  public:
    virtual ~HeapObject() = default;
    // The printed form, as `print` shows it.
    virtual std::string ToString() const = 0;
    // The kind as the language names it ("Array", "ScriptFunction", a struct's name...).
    virtual std::string KindName() const = 0;
    // Containers that can take part in reference cycles report their children and can drop
    // them; leaf objects need neither.
    virtual void Traverse(HeapVisitor&) const {}
    virtual void ClearReferences() {}
};

// Registers a container with the cycle collector. Containers made by this library (arrays)
// and by the engine (frames, closures, structs, rollouts) register themselves; a host
// ScriptObject that holds Values may register itself too.
void TrackHeapObject(const std::shared_ptr<HeapObject>& object);
// Frees groups of tracked containers that only reference each other. Safe at any time:
// anything referenced from outside the tracked containers (C++ code, the stack) is kept.
// Returns the number of containers freed.
std::size_t CollectCycles();
// Clears every tracked container (at engine shutdown).
void ClearTrackedHeapObjects();
std::size_t TrackedHeapObjectCount();
// Destroys values one after another instead of recursively, so that releasing a deeply
// nested structure (an array of arrays a million levels deep) cannot exhaust the stack.
// Containers call it from their destructor and ClearReferences.
void ReleaseValuesDeferred(std::vector<Value>&& values);

// A host (or engine) object seen from scripts. Equality is identity.
class ScriptObject : public HeapObject {
  public:
    // Property access `obj.name` and `obj.name = v`; names arrive as written (compare them
    // case-insensitively). Return false when there is no such property.
    virtual bool GetProperty(std::string_view name, Value& out);
    virtual bool SetProperty(std::string_view name, const Value& value);
    // A method call `obj.name args`; return false when there is no such method (the engine
    // then reads the property and applies it).
    virtual bool CallMethod(std::string_view name, const Args& args, Value& out);
    // Indexing `obj[i]` / `obj[i] = v`; return false when not indexable.
    virtual bool GetItem(const Value& index, Value& out);
    virtual bool SetItem(const Value& index, const Value& value);
    // The elements a `for x in obj` loop visits; return false when not a collection.
    virtual bool Elements(std::vector<Value>& out);
    // Calling the object itself `obj args` (classes, constructors); return false when not
    // callable.
    virtual bool Call(const Args& args, Value& out);
    // The names of the properties GetProperty answers, for listings (showProperties,
    // getPropNames) and for the names an unknown-property error offers.
    virtual std::vector<std::string> PropertyNames() const { return {}; }
    // `obj as bitarray` for collections of mesh elements; return false when not convertible.
    virtual bool ToBitArray(::BitArray& out) {
        (void)out;
        return false;
    }

    virtual INode* AsNode() { return nullptr; }
    virtual Modifier* AsModifier() { return nullptr; }
    // A node or modifier whose scene object is gone: converting it raises an error.
    virtual bool IsDeleted() const { return false; }

    std::string ToString() const override;  // "<KindName>" unless overridden
};

using PrimitiveFn = Value (*)(const Args&);

class Value {
  public:
    constexpr Value() noexcept : kind_(ValueKind::Undefined), num_{.i = 0} {}

    // Constants.
    static Value Undefined() { return Value(); }
    static Value Unsupplied() { return Value(ValueKind::Unsupplied); }
    static Value Ok() { return Value(ValueKind::Ok); }
    static Value True() { return Bool(true); }
    static Value False() { return Bool(false); }

    // Factories.
    static Value Bool(bool b);
    static Value Integer(int i);
    static Value Float(float f);
    static Value String(std::string text);
    static Value Name(std::string text);
    // A name whose text is a string literal that lives as long as the program; usable in
    // constant initialisation (see n_mousePoint below): `constinit Value
    // n(Value::StaticName{"x"})`.
    struct StaticName {
        const char* text;
    };
    explicit constexpr Value(StaticName name) noexcept
        : kind_(ValueKind::Name), num_{.staticText = name.text} {}
    static Value Point2(float x, float y);
    static Value Point2(const ::Point2& p);
    static Value Point3(float x, float y, float z);
    static Value Point3(const ::Point3& p);
    // Colours: scripts see components 0-255, the host's Color holds 0-1. Color(r, g, b) takes
    // script units, Color(::Color) and AsColor() use the host's units.
    static Value Color(float r, float g, float b);
    static Value Color(const ::Color& c);
    static Value BitArray(::BitArray bits);
    static Value Array(std::vector<Value> items = {});
    static Value Ray(const ::Ray& ray);
    static Value Matrix3(const ::Matrix3& m);
    static Value Quat(const ::Quat& q);
    static Value Native(std::string name, PrimitiveFn fn);
    static Value Object(std::shared_ptr<ScriptObject> object);
    // For the engine's own heap kinds (Function, StructDef, StructInstance, Rollout).
    static Value Heap(ValueKind kind, std::shared_ptr<HeapObject> object);

    // Queries.
    ValueKind Kind() const { return kind_; }
    std::string KindName() const;
    bool IsUndefined() const { return kind_ == ValueKind::Undefined; }
    bool IsUnsupplied() const { return kind_ == ValueKind::Unsupplied; }
    bool IsOk() const { return kind_ == ValueKind::Ok; }
    bool IsBool() const { return kind_ == ValueKind::Bool; }
    bool IsInteger() const { return kind_ == ValueKind::Integer; }
    bool IsFloat() const { return kind_ == ValueKind::Float; }
    bool IsNumber() const { return IsInteger() || IsFloat(); }
    bool IsString() const { return kind_ == ValueKind::String; }
    bool IsName() const { return kind_ == ValueKind::Name; }
    bool IsArray() const { return kind_ == ValueKind::Array; }
    bool IsBitArray() const { return kind_ == ValueKind::BitArray; }
    bool IsFunction() const { return kind_ == ValueKind::Function; }
    bool IsObject() const { return kind_ == ValueKind::Object; }
    bool IsTrue() const { return kind_ == ValueKind::Bool && num_.b; }

    // Direct access; each throws a conversion error when the kind differs (numbers excepted:
    // AsFloat accepts an Integer).
    bool AsBool() const;
    int AsInteger() const;
    float AsFloat() const;
    const std::string& AsString() const;  // String only
    std::string_view AsName() const;      // Name only
    std::string_view Text() const;        // String or Name
    ::Point2 AsPoint2() const;
    ::Point3 AsPoint3() const;
    ::Color AsColor() const;
    const float* Components() const;  // the inline floats of a Point2, Point3 or Color
    const ::BitArray& AsBitArray() const;
    ::BitArray& MutableBitArray() const;  // shared: every holder sees the change
    const std::vector<Value>& AsArray() const;
    std::vector<Value>& MutableArray() const;  // shared: every holder sees the change
    std::string& MutableString() const;        // shared: every holder sees the change
    ::Ray AsRay() const;
    const ::Matrix3& AsMatrix3() const;
    ::Quat AsQuat() const;
    PrimitiveFn AsNative() const;    // nullptr unless a native function
    std::string NativeName() const;  // the registered name of a native function, else empty
    ScriptObject* AsObject() const;  // Object kind only, else nullptr
    std::shared_ptr<ScriptObject> ObjectPtr() const;
    const std::shared_ptr<HeapObject>& HeapPtr() const { return heap_; }

    // The printed form: strings quoted with escapes, names with '#', "#(1, 2)", "[1,2,3]"...
    std::string ToString() const;
    // The form used by `format`, `as string` and string concatenation: strings and names as
    // their bare text, everything else as ToString.
    std::string ToDisplayString() const;

    // The language's `==`: numbers by value (1 == 1.0), names case-insensitively, strings
    // exactly, points and colours by components, bit arrays by their set bits, arrays and
    // objects by identity.
    friend bool operator==(const Value& a, const Value& b);

  private:
    explicit constexpr Value(ValueKind kind) noexcept : kind_(kind), num_{.i = 0} {}

    ValueKind kind_;
    union Payload {
        int i;
        float f;
        bool b;
        float v[3];
        const char* staticText;
    } num_;
    std::shared_ptr<HeapObject> heap_;
};

// The name values of the mouse events and of "continue" (the tracking callback's result).
extern const Value n_mousePoint;
extern const Value n_mouseMove;
extern const Value n_freeMove;
extern const Value n_mouseAbort;
extern const Value n_continue;

// Case-insensitive comparison of ASCII identifiers, as the language compares names.
bool NamesEqual(std::string_view a, std::string_view b);
std::string LowerName(std::string_view name);
