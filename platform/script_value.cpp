/*
 * Implements the script's dynamic value: a kind tag with small data held inline, or a shared
 * pointer to a heap object for strings, arrays, matrices and the like. The factory functions set
 * kind and payload together, and the accessors check the kind before they read the payload; a
 * mismatch throws a conversion error or, for functions and objects, gives null. Printing recurses
 * through nested values under limits on depth and length. Arrays can refer to each other, so they
 * are registered with a tracker, and CollectCycles frees those that only keep each other alive.
 */
#include "platform/script_value.h"

#include <fmt/format.h>

#include <cmath>
#include <unordered_map>

#include "platform/primitive.h"
#include "platform/script_error.h"

namespace {

// Printing is bounded: nested values deeper than this print as "...", and one printed form
// stops growing past kMaxPrintedLength characters, so that a value referring to itself or a
// huge shared structure cannot hang or exhaust memory.
constexpr int kMaxPrintDepth = 32;
constexpr std::size_t kMaxPrintedLength = std::size_t(1) << 20;
// Counts the heap values being printed on this thread; Value::ToString raises and lowers it, so
// threads do not use up each other's depth.
thread_local int printDepth = 0;

struct StringData final : HeapObject {
    explicit StringData(std::string t) : text(std::move(t)) {}
    // The bare text; Value::ToString does not come here for strings but adds quotes and escapes
    // itself.
    std::string ToString() const override { return text; }
    std::string KindName() const override { return "String"; }
    std::string text;
};

struct NameData final : HeapObject {
    explicit NameData(std::string t) : text(std::move(t)) {}
    std::string ToString() const override { return "#" + text; }
    std::string KindName() const override { return "Name"; }
    std::string text;
};

struct BitArrayData final : HeapObject {
    explicit BitArrayData(::BitArray b) : bits(std::move(b)) {}
    std::string ToString() const override;
    std::string KindName() const override { return "BitArray"; }
    ::BitArray bits;
};

struct ArrayData final : HeapObject {
    explicit ArrayData(std::vector<Value> v) : items(std::move(v)) {}
    // Handing the items over, instead of letting the vector destroy them, keeps deeply nested
    // arrays from recursing one destructor per level.
    ~ArrayData() override { ReleaseValuesDeferred(std::move(items)); }
    std::string ToString() const override;
    std::string KindName() const override { return "Array"; }
    // Must report every reference the array holds, since CollectCycles subtracts them one by one
    // from the reference counts.
    void Traverse(HeapVisitor& v) const override { v.Visit(items); }
    // Breaks a cycle by dropping the items while the array object itself lives on, empty; its
    // destructor then has nothing left to release.
    void ClearReferences() override { ReleaseValuesDeferred(std::move(items)); }
    std::vector<Value> items;
};

struct RayData final : HeapObject {
    explicit RayData(const ::Ray& r) : ray(r) {}
    std::string ToString() const override;
    std::string KindName() const override { return "Ray"; }
    ::Ray ray;
};

struct Matrix3Data final : HeapObject {
    explicit Matrix3Data(const ::Matrix3& m) : matrix(m) {}
    std::string ToString() const override;
    std::string KindName() const override { return "Matrix3"; }
    ::Matrix3 matrix;
};

struct QuatData final : HeapObject {
    explicit QuatData(const ::Quat& q) : quat(q) {}
    std::string ToString() const override;
    std::string KindName() const override { return "Quat"; }
    ::Quat quat;
};

struct NativeData final : HeapObject {
    NativeData(std::string n, PrimitiveFn f) : name(std::move(n)), fn(f) {}
    // A function with a registered signature prints it, so that a script (or the listener)
    // shows what to pass: "TarvLoop node extended:bool useModifier:int modifier -> ok".
    std::string ToString() const override {
        const FunctionSignature* s = FindSignature(name);
        return s != nullptr ? FormatSignature(*s) : name + "()";
    }
    std::string KindName() const override { return "Primitive"; }
    std::string name;
    PrimitiveFn fn;
};

// %g with six significant digits, as the language prints numbers.
std::string FormatNumber(float f) {
    // Handled before formatting so that the sign bit of a NaN is not printed.
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    std::string s = fmt::format("{:g}", static_cast<double>(f));
    // Negative zero prints like plain zero.
    if (s == "-0") s = "0";
    return s;
}

std::string FormatFloat(float f) {
    std::string s = FormatNumber(f);
    // Marks whole floats as floats: 3 becomes "3.0", while "0.5", "1e+10", "inf" and "nan" each
    // contain one of the searched characters and stay as they are. Components of points and colors
    // use FormatNumber directly and so print without ".0".
    if (s.find_first_of(".eni") == std::string::npos) s += ".0";
    return s;
}

std::string QuoteString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            // Anything else is copied byte by byte, so text in a multi-byte encoding passes
            // through unchanged.
            default:
                out += c;
        }
    }
    return out + "\"";
}

std::string BitArrayData::ToString() const {
    std::string out = "#{";
    bool first = true;
    // Bits are counted from 0 inside and from 1 in print. With bits 0, 1, 2 and 5 set, the first
    // run goes from i = 0 to end = 2 and prints "1..3"; the search resumes at 3, finds 5 and
    // prints "6", giving "#{1..3, 6}".
    int i = bits.NextSet(0);
    while (i >= 0) {
        int end = i;
        while (bits[end + 1]) ++end;
        if (!first) out += ", ";
        first = false;
        out += end > i ? fmt::format("{}..{}", i + 1, end + 1) : fmt::format("{}", i + 1);
        if (out.size() > kMaxPrintedLength) return out + ", ...}";
        i = bits.NextSet(end + 1);
    }
    return out + "}";
}

std::string ArrayData::ToString() const {
    std::string out = "#(";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += items[i].ToString();
        // Tested after the append, so the text can pass the limit by the length of the last item.
        // Items print through Value::ToString, whose depth limit ends the recursion for an array
        // that contains itself.
        if (out.size() > kMaxPrintedLength) return out + ", ...)";
    }
    return out + ")";
}

std::string P3(const ::Point3& p) {
    return fmt::format("[{},{},{}]", FormatNumber(p.x), FormatNumber(p.y), FormatNumber(p.z));
}

std::string RayData::ToString() const {
    return fmt::format("(ray {} {})", P3(ray.p), P3(ray.dir));
}

std::string Matrix3Data::ToString() const {
    return fmt::format("(matrix3 {} {} {} {})", P3(matrix.GetRow(0)), P3(matrix.GetRow(1)),
                       P3(matrix.GetRow(2)), P3(matrix.GetRow(3)));
}

std::string QuatData::ToString() const {
    return fmt::format("(quat {} {} {} {})", FormatNumber(quat.x), FormatNumber(quat.y),
                       FormatNumber(quat.z), FormatNumber(quat.w));
}

// The cast is unchecked: the caller must have tested the kind first, and the kind must match the
// type of the heap object.
template <class T>
T* HeapAs(const Value& v) {
    return static_cast<T*>(v.HeapPtr().get());
}

struct Tracker {
    // Weak references, so that registering an object does not keep it alive. Entries of objects
    // that have died stay in the list until the next collection or clear.
    std::vector<std::weak_ptr<HeapObject>> objects;
};

Tracker& TheTracker() {
    static Tracker* tracker = new Tracker;  // never destroyed: containers may outlive statics
    return *tracker;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Heap objects and the cycle collector

void HeapVisitor::Visit(const Value& value) {
    // Values with inline data and names with static text have no heap object and are skipped.
    if (value.HeapPtr()) Visit(value.HeapPtr().get());
}

void HeapVisitor::Visit(const std::vector<Value>& values) {
    for (const Value& v : values) Visit(v);
}

// Destroys values without deep recursion. The outermost call on a thread owns a queue, and calls
// made while it drains just append to it. For an array A holding B holding C, destroying A queues
// B; destroying B re-enters here and queues C; the outer loop then destroys C. The stack depth
// stays the same however long the chain is.
void ReleaseValuesDeferred(std::vector<Value>&& values) {
    thread_local std::vector<Value>* pending = nullptr;
    if (values.empty()) return;
    if (pending != nullptr) {
        for (Value& v : values) pending->push_back(std::move(v));
        values.clear();
        return;
    }
    std::vector<Value> queue = std::move(values);
    values.clear();
    pending = &queue;
    while (!queue.empty()) {
        // The value is moved out and popped before it dies, because its destruction may push onto
        // the queue and reallocate it.
        Value last = std::move(queue.back());
        queue.pop_back();
        // `last` is destroyed here; containers it owned push their items onto `queue`.
    }
    // The queue is a local variable, so the pointer must not outlive this call.
    pending = nullptr;
}

// Register an object just once. A second entry would give it a second reference in the list
// CollectCycles builds, which counts as one from outside, and the object would never be collected.
void TrackHeapObject(const std::shared_ptr<HeapObject>& object) {
    if (object) TheTracker().objects.push_back(object);
}

std::size_t TrackedHeapObjectCount() {
    // Includes entries whose object has died since the last collection.
    return TheTracker().objects.size();
}

// Trial deletion: a tracked container whose strong count exceeds the references held by
// other tracked containers is referenced from outside (a variable of C++ code, the stack,
// an untracked object) and so alive, as is everything it reaches. The rest only keep each
// other alive and are cleared.
std::size_t CollectCycles() {
    Tracker& tracker = TheTracker();
    std::vector<std::shared_ptr<HeapObject>> live;
    live.reserve(tracker.objects.size());
    // Locking gives a strong reference to each object still alive, so none can die while the
    // counts are examined.
    for (const auto& weak : tracker.objects) {
        if (auto strong = weak.lock()) live.push_back(std::move(strong));
    }
    const std::size_t n = live.size();
    std::unordered_map<const HeapObject*, std::size_t> index;
    index.reserve(n);
    std::vector<long> external(n);
    for (std::size_t i = 0; i < n; ++i) {
        index.emplace(live[i].get(), i);
        // An array whose sole item is itself, held by no variable, has a count of 2 here: its own
        // item and `live`. That gives 1, and the traversal below subtracts the item to reach 0.
        // With one variable holding it the result is 1, so it is alive.
        external[i] = live[i].use_count() - 1;  // minus the reference held by `live`
    }
    struct Subtract final : HeapVisitor {
        std::unordered_map<const HeapObject*, std::size_t>* index;
        std::vector<long>* external;
        // Runs once per reference, so a child held twice by one array is subtracted twice. Objects
        // that are not tracked are not in the index and are ignored.
        void Visit(const HeapObject* child) override {
            auto it = index->find(child);
            if (it != index->end()) --(*external)[it->second];
        }
    } subtract;
    subtract.index = &index;
    subtract.external = &external;
    for (const auto& object : live) object->Traverse(subtract);

    std::vector<char> reached(n, 0);
    std::vector<std::size_t> stack;
    // Objects with references left over are the starting points for marking.
    for (std::size_t i = 0; i < n; ++i) {
        if (external[i] > 0) {
            reached[i] = 1;
            stack.push_back(i);
        }
    }
    struct Mark final : HeapVisitor {
        std::unordered_map<const HeapObject*, std::size_t>* index;
        std::vector<char>* reached;
        std::vector<std::size_t>* stack;
        void Visit(const HeapObject* child) override {
            auto it = index->find(child);
            // An object is marked when it is pushed, so it enters the stack at most once and
            // cycles come to an end.
            if (it != index->end() && !(*reached)[it->second]) {
                (*reached)[it->second] = 1;
                stack->push_back(it->second);
            }
        }
    } mark;
    mark.index = &index;
    mark.reached = &reached;
    mark.stack = &stack;
    // An explicit stack instead of recursion, so long chains of containers cannot exhaust the call
    // stack.
    while (!stack.empty()) {
        std::size_t i = stack.back();
        stack.pop_back();
        live[i]->Traverse(mark);
    }

    std::vector<std::shared_ptr<HeapObject>> garbage;
    // The list is rebuilt from the reached objects, which also drops the entries of objects that
    // had already died.
    tracker.objects.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (reached[i]) {
            tracker.objects.push_back(live[i]);
        } else {
            garbage.push_back(live[i]);
        }
    }
    live.clear();
    // `garbage` still holds a strong reference to every object here, so clearing one cannot
    // destroy another before its turn. The objects die when `garbage` is cleared, unless something
    // took a reference meanwhile.
    for (const auto& object : garbage) object->ClearReferences();
    // Counts tracked containers; strings and other untracked values freed with them are not
    // included.
    const std::size_t freed = garbage.size();
    garbage.clear();
    return freed;
}

// Empties every tracked container, including those still in use: a Value that holds an array
// afterwards finds it without items. Objects that survive are no longer tracked, so a later
// CollectCycles does not see them.
void ClearTrackedHeapObjects() {
    Tracker& tracker = TheTracker();
    std::vector<std::shared_ptr<HeapObject>> live;
    for (const auto& weak : tracker.objects) {
        // Strong references are taken for all objects first, since clearing one container may
        // release the last other reference to the next.
        if (auto strong = weak.lock()) live.push_back(std::move(strong));
    }
    tracker.objects.clear();
    for (const auto& object : live) object->ClearReferences();
}

// ---------------------------------------------------------------------------------------
// ScriptObject defaults

bool ScriptObject::GetProperty(std::string_view, Value&) {
    // The defaults here answer false and leave the output argument untouched, so a subclass
    // overrides just the operations it supports.
    return false;
}
bool ScriptObject::SetProperty(std::string_view, const Value&) {
    return false;
}
bool ScriptObject::CallMethod(std::string_view, const Args&, Value&) {
    return false;
}
bool ScriptObject::GetItem(const Value&, Value&) {
    return false;
}
bool ScriptObject::SetItem(const Value&, const Value&) {
    return false;
}
bool ScriptObject::Elements(std::vector<Value>&) {
    return false;
}
bool ScriptObject::Call(const Args&, Value&) {
    return false;
}
std::string ScriptObject::ToString() const {
    std::string out = "<";
    // KindName is virtual, so a subclass gets a usable printed form by naming its kind.
    out += KindName();
    out += ">";
    return out;
}

// ---------------------------------------------------------------------------------------
// Value

constinit const Value n_mousePoint(Value::StaticName{"mousePoint"});
// constinit makes these names ready before any dynamic initialisation runs, so static initialisers
// elsewhere can use them. They have no heap object; AsName reads their text through the static
// pointer.
constinit const Value n_mouseMove(Value::StaticName{"mouseMove"});
constinit const Value n_freeMove(Value::StaticName{"freeMove"});
constinit const Value n_mouseAbort(Value::StaticName{"mouseAbort"});
constinit const Value n_continue(Value::StaticName{"continue"});

Value Value::Bool(bool b) {
    Value v(ValueKind::Bool);
    v.num_.b = b;
    return v;
}

Value Value::Integer(int i) {
    Value v(ValueKind::Integer);
    v.num_.i = i;
    return v;
}

Value Value::Float(float f) {
    Value v(ValueKind::Float);
    v.num_.f = f;
    return v;
}

Value Value::String(std::string text) {
    Value v(ValueKind::String);
    v.heap_ = std::make_shared<StringData>(std::move(text));
    return v;
}

Value Value::Name(std::string text) {
    Value v(ValueKind::Name);
    v.heap_ = std::make_shared<NameData>(std::move(text));
    return v;
}

Value Value::Point2(float x, float y) {
    Value v(ValueKind::Point2);
    v.num_.v[0] = x;
    v.num_.v[1] = y;
    // Components returns a pointer to the array, so the unused third number gets a defined value.
    v.num_.v[2] = 0.0f;
    return v;
}

Value Value::Point2(const ::Point2& p) {
    return Point2(p.x, p.y);
}

Value Value::Point3(float x, float y, float z) {
    Value v(ValueKind::Point3);
    v.num_.v[0] = x;
    v.num_.v[1] = y;
    v.num_.v[2] = z;
    return v;
}

Value Value::Point3(const ::Point3& p) {
    return Point3(p.x, p.y, p.z);
}

Value Value::Color(float r, float g, float b) {
    Value v(ValueKind::Color);
    v.num_.v[0] = r;
    v.num_.v[1] = g;
    v.num_.v[2] = b;
    return v;
}

Value Value::Color(const ::Color& c) {
    // Host colors have channels from 0 to 1 and script colors from 0 to 255: 0.5 is stored as
    // 127.5, and AsColor divides by 255 to get it back. The overload with three floats expects
    // numbers already on the script's scale.
    return Color(c.r * 255.0f, c.g * 255.0f, c.b * 255.0f);
}

Value Value::BitArray(::BitArray bits) {
    Value v(ValueKind::BitArray);
    v.heap_ = std::make_shared<BitArrayData>(std::move(bits));
    return v;
}

Value Value::Array(std::vector<Value> items) {
    Value v(ValueKind::Array);
    v.heap_ = std::make_shared<ArrayData>(std::move(items));
    // Arrays are tracked because they can hold other values and so form cycles; the other heap
    // types defined here hold no values.
    TrackHeapObject(v.heap_);
    return v;
}

Value Value::Ray(const ::Ray& ray) {
    Value v(ValueKind::Ray);
    v.heap_ = std::make_shared<RayData>(ray);
    return v;
}

Value Value::Matrix3(const ::Matrix3& m) {
    Value v(ValueKind::Matrix3);
    v.heap_ = std::make_shared<Matrix3Data>(m);
    return v;
}

Value Value::Quat(const ::Quat& q) {
    Value v(ValueKind::Quat);
    v.heap_ = std::make_shared<QuatData>(q);
    return v;
}

Value Value::Native(std::string name, PrimitiveFn fn) {
    Value v(ValueKind::Function);
    v.heap_ = std::make_shared<NativeData>(std::move(name), fn);
    return v;
}

Value Value::Object(std::shared_ptr<ScriptObject> object) {
    // A null pointer gives a default Value, so a value of kind Object made here has an object
    // behind it.
    if (!object) return Value();
    Value v(ValueKind::Object);
    v.heap_ = std::move(object);
    return v;
}

// For heap types defined elsewhere. The kind must fit the object, as accessors cast by kind alone,
// and nothing is registered here: a container that can take part in a cycle needs its own
// TrackHeapObject call.
Value Value::Heap(ValueKind kind, std::shared_ptr<HeapObject> object) {
    if (!object) return Value();
    Value v(kind);
    v.heap_ = std::move(object);
    return v;
}

std::string Value::KindName() const {
    switch (kind_) {
        case ValueKind::Undefined:
            return "UndefinedClass";
        case ValueKind::Unsupplied:
            return "UnsuppliedClass";
        case ValueKind::Ok:
            return "OkClass";
        case ValueKind::Bool:
            return "BooleanClass";
        case ValueKind::Integer:
            return "Integer";
        case ValueKind::Float:
            return "Float";
        case ValueKind::String:
            return "String";
        case ValueKind::Name:
            return "Name";
        case ValueKind::Point2:
            return "Point2";
        case ValueKind::Point3:
            return "Point3";
        case ValueKind::Color:
            return "Color";
        case ValueKind::BitArray:
            return "BitArray";
        case ValueKind::Array:
            return "Array";
        case ValueKind::Ray:
            return "Ray";
        case ValueKind::Matrix3:
            return "Matrix3";
        case ValueKind::Quat:
            return "Quat";
        default:
            // Functions and objects name themselves, so a native function reports "Primitive".
            return heap_ ? heap_->KindName() : "UndefinedClass";
    }
}

bool Value::AsBool() const {
    if (kind_ != ValueKind::Bool) ThrowConversionError(ToString(), "BooleanClass");
    return num_.b;
}

int Value::AsInteger() const {
    // No conversion from Float, not even for whole numbers: 3.0 fails with "Unable to convert: 3.0
    // to type: Integer".
    if (kind_ != ValueKind::Integer) ThrowConversionError(ToString(), "Integer");
    return num_.i;
}

float Value::AsFloat() const {
    // Integers are accepted as floats; beyond 2^24 they may be rounded, so 16777217 becomes
    // 16777216.
    if (kind_ == ValueKind::Integer) return static_cast<float>(num_.i);
    if (kind_ != ValueKind::Float) ThrowConversionError(ToString(), "Float");
    return num_.f;
}

const std::string& Value::AsString() const {
    if (kind_ != ValueKind::String) ThrowConversionError(ToString(), "String");
    return HeapAs<StringData>(*this)->text;
}

// Const because the Value itself does not change. The text lives in the shared heap object, so
// every Value sharing that object sees an edit.
std::string& Value::MutableString() const {
    if (kind_ != ValueKind::String) ThrowConversionError(ToString(), "String");
    return HeapAs<StringData>(*this)->text;
}

std::string_view Value::AsName() const {
    if (kind_ != ValueKind::Name) ThrowConversionError(ToString(), "Name");
    // Names made by Value::Name keep their text on the heap; the static names have none and point
    // to a literal.
    return heap_ ? std::string_view(HeapAs<NameData>(*this)->text)
                 : std::string_view(num_.staticText);
}

std::string_view Value::Text() const {
    if (kind_ == ValueKind::String) return HeapAs<StringData>(*this)->text;
    // Any kind other than String or Name ends in AsName's conversion error.
    return AsName();
}

::Point2 Value::AsPoint2() const {
    if (kind_ != ValueKind::Point2) ThrowConversionError(ToString(), "Point2");
    return {num_.v[0], num_.v[1]};
}

::Point3 Value::AsPoint3() const {
    // Colors pass as points with their stored numbers, so (color 255 0 0) gives [255,0,0] and not
    // [1,0,0].
    if (kind_ != ValueKind::Point3 && kind_ != ValueKind::Color)
        ThrowConversionError(ToString(), "Point3");
    return {num_.v[0], num_.v[1], num_.v[2]};
}

::Color Value::AsColor() const {
    // A point is read on the 0 to 255 scale as well: [255,0,0] gives full red.
    if (kind_ != ValueKind::Color && kind_ != ValueKind::Point3)
        ThrowConversionError(ToString(), "Color");
    return {num_.v[0] / 255.0f, num_.v[1] / 255.0f, num_.v[2] / 255.0f};
}

// The pointer leads into this Value, so it must not be used after the Value is destroyed.
const float* Value::Components() const {
    if (kind_ != ValueKind::Point2 && kind_ != ValueKind::Point3 && kind_ != ValueKind::Color) {
        ThrowConversionError(ToString(), "Point3");
    }
    return num_.v;
}

const ::BitArray& Value::AsBitArray() const {
    // The mutable accessor does the kind check for both.
    return MutableBitArray();
}

::BitArray& Value::MutableBitArray() const {
    if (kind_ != ValueKind::BitArray) ThrowConversionError(ToString(), "BitArray");
    return HeapAs<BitArrayData>(*this)->bits;
}

const std::vector<Value>& Value::AsArray() const {
    return MutableArray();
}

std::vector<Value>& Value::MutableArray() const {
    if (kind_ != ValueKind::Array) ThrowConversionError(ToString(), "Array");
    // The items are shared, not copied: a change shows in every Value that shares the array.
    // Adding items can also invalidate references to its elements.
    return HeapAs<ArrayData>(*this)->items;
}

::Ray Value::AsRay() const {
    if (kind_ != ValueKind::Ray) ThrowConversionError(ToString(), "Ray");
    return HeapAs<RayData>(*this)->ray;
}

const ::Matrix3& Value::AsMatrix3() const {
    if (kind_ != ValueKind::Matrix3) ThrowConversionError(ToString(), "Matrix3");
    return HeapAs<Matrix3Data>(*this)->matrix;
}

::Quat Value::AsQuat() const {
    if (kind_ != ValueKind::Quat) ThrowConversionError(ToString(), "Quat");
    return HeapAs<QuatData>(*this)->quat;
}

PrimitiveFn Value::AsNative() const {
    // A mismatch gives null instead of an error, which lets ApplyFunction test for a native
    // function and report the failure in its own words.
    if (kind_ != ValueKind::Function) return nullptr;
    // The kind Function does not prove that the object is a NativeData, hence the checked cast.
    auto* native = dynamic_cast<NativeData*>(heap_.get());
    return native ? native->fn : nullptr;
}

std::string Value::NativeName() const {
    if (kind_ != ValueKind::Function) return {};
    auto* native = dynamic_cast<NativeData*>(heap_.get());
    return native ? native->name : std::string();
}

ScriptObject* Value::AsObject() const {
    // The pointer does not own the object; use ObjectPtr when the object must outlive this Value.
    return kind_ == ValueKind::Object ? static_cast<ScriptObject*>(heap_.get()) : nullptr;
}

std::shared_ptr<ScriptObject> Value::ObjectPtr() const {
    return kind_ == ValueKind::Object ? std::static_pointer_cast<ScriptObject>(heap_) : nullptr;
}

std::string Value::ToString() const {
    switch (kind_) {
        case ValueKind::Undefined:
            return "undefined";
        case ValueKind::Unsupplied:
            return "unsupplied";
        case ValueKind::Ok:
            return "OK";
        case ValueKind::Bool:
            return num_.b ? "true" : "false";
        case ValueKind::Integer:
            return fmt::format("{}", num_.i);
        case ValueKind::Float:
            return FormatFloat(num_.f);
        case ValueKind::String:
            return QuoteString(AsString());
        case ValueKind::Name: {
            // Built here and not by NameData, since static names have no heap object to ask.
            std::string out = "#";
            out += AsName();
            return out;
        }
        case ValueKind::Point2:
            return fmt::format("[{},{}]", FormatNumber(num_.v[0]), FormatNumber(num_.v[1]));
        case ValueKind::Point3:
            return fmt::format("[{},{},{}]", FormatNumber(num_.v[0]), FormatNumber(num_.v[1]),
                               FormatNumber(num_.v[2]));
        case ValueKind::Color:
            return fmt::format("(color {} {} {})", FormatNumber(num_.v[0]), FormatNumber(num_.v[1]),
                               FormatNumber(num_.v[2]));
        default:
            break;
    }
    if (!heap_) return "undefined";
    // The depth is 0 for the outermost heap value, so 32 nested levels print and the next one
    // becomes "...". Strings, names and numbers returned above do not count.
    if (printDepth >= kMaxPrintDepth) return "...";
    ++printDepth;
    struct Leave {
        // A destructor restores the depth even when printing throws; otherwise this thread would
        // start later prints too deep.
        ~Leave() { --printDepth; }
    } leave;
    return heap_->ToString();
}

std::string Value::ToDisplayString() const {
    // Strings lose their quotes and names their "#". This holds for the outermost value alone:
    // strings inside an array still print quoted.
    if (kind_ == ValueKind::String || kind_ == ValueKind::Name) return std::string(Text());
    return ToString();
}

bool operator==(const Value& a, const Value& b) {
    if (a.IsNumber() && b.IsNumber()) {
        // Two integers are compared exactly, because as floats 16777216 and 16777217 would be
        // equal. Mixed pairs go through float, so 1 equals 1.0.
        if (a.IsInteger() && b.IsInteger()) return a.num_.i == b.num_.i;
        return a.AsFloat() == b.AsFloat();
    }
    // A Point3 and a Color with the same numbers are therefore different, although each converts
    // to the other.
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case ValueKind::Undefined:
        case ValueKind::Unsupplied:
        case ValueKind::Ok:
            return true;
        case ValueKind::Bool:
            return a.num_.b == b.num_.b;
        case ValueKind::String:
            return a.AsString() == b.AsString();
        case ValueKind::Name:
            return NamesEqual(a.AsName(), b.AsName());
        case ValueKind::Point2:
            return a.num_.v[0] == b.num_.v[0] && a.num_.v[1] == b.num_.v[1];
        case ValueKind::Point3:
        case ValueKind::Color:
            return a.num_.v[0] == b.num_.v[0] && a.num_.v[1] == b.num_.v[1] &&
                   a.num_.v[2] == b.num_.v[2];
        case ValueKind::BitArray:
            return a.AsBitArray().SameBits(b.AsBitArray());
        case ValueKind::Ray: {
            ::Ray ra = a.AsRay(), rb = b.AsRay();
            return ra.p == rb.p && ra.dir == rb.dir;
        }
        case ValueKind::Matrix3:
            return a.AsMatrix3() == b.AsMatrix3();
        case ValueKind::Quat:
            return a.AsQuat() == b.AsQuat();
        case ValueKind::Function: {
            PrimitiveFn fa = a.AsNative(), fb = b.AsNative();
            // Native functions are equal when they share the function pointer, even in separate
            // heap objects or under different names. A native and a non-native function differ, as
            // one pointer is null.
            if (fa != nullptr || fb != nullptr) return fa == fb;
            return a.heap_ == b.heap_;
        }
        default:
            // Arrays and objects compare by identity: two arrays with equal items are different
            // values. This also means that comparing arrays which contain themselves cannot
            // recurse.
            return a.heap_ == b.heap_;
    }
}

bool NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char ca = a[i], cb = b[i];
        // Folds ASCII letters alone, independent of the locale: 'M' is 77, and 77 - 65 + 97 = 109
        // is 'm'. Other bytes must match exactly.
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return true;
}

// Uses the same folding as NamesEqual, so two names that are equal there give identical strings
// here and can serve as one lookup key.
std::string LowerName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}
