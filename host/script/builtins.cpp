// The language's built-in functions and classes.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "host/script/interp.h"

namespace tarvex::host::script {

namespace {

// Implements the script language's built-in functions as C++ functions that read an Args and
// return a Value, together with the class calls that construct values such as points and matrices.
// RegisterBuiltins makes both reachable from scripts: the rows of kBuiltins become primitives and
// the names in kClasses become global class values, whose calls arrive through ClassObj::Call and
// end in ClassCall. Listener output, random numbers, dialogs and caught errors belong to the
// running interpreter, which the functions reach through In(). Functions that edit an array or
// string change the caller's value in place and return that same argument. Bad arguments and
// exceeded size limits are reported by throwing.
constexpr std::size_t kMaxArrayItems = std::size_t(1) << 24;
// Counted in bytes: 2^26 is 67,108,864. The array limit above is 2^24, or 16,777,216 items.
constexpr std::size_t kMaxStringLength = std::size_t(1) << 26;

// The pointer is dereferenced untested, so an interpreter must be current whenever a built-in that
// calls this runs.
Interp& In() {
    return *Interp::Current();
}

float Num(const Args& a, int i) {
    return a.Float(i);
}

// The text of print and format goes to the listener, or to the string stream given as `to:`.
void Emit(const Args& a, const std::string& text) {
    // Without `to:` the listener gets the text; with it, a value that is no string stream raises
    // an error instead of falling back to the listener.
    const Value* to = a.Keyword("to");
    if (!to) {
        In().Print(text);
    } else if (!WriteToStringStream(*to, a.FunctionName(), text)) {
        ThrowRuntimeError(fmt::format("{}: to: expects a StringStream, got {}", a.FunctionName(),
                                      to->KindName()));
    }
}

Value Print(const Args& a) {
    Emit(a, a[0].ToString() + "\n");
    // Handing the argument back lets print sit inside a larger expression without changing its
    // value.
    return a[0];
}

// Each % takes the next argument in order, so `format "% of %" 3 10` emits "3 of 10". A % with no
// argument left produces nothing, surplus arguments are ignored, and there is no escape for a
// literal %.
Value Format(const Args& a) {
    std::string f = a.String(0);
    std::string out;
    int next = 1;
    for (char c : f) {
        if (c == '%') {
            if (next < a.Count()) out += a[next].ToDisplayString();
            ++next;
        } else {
            out += c;
        }
        // Tested after every character of the format, so the output can pass the limit by no more
        // than one argument's text before the error stops it. Nothing has been emitted at that
        // point.
        if (out.size() > kMaxStringLength) ThrowRuntimeError("Runtime error: string too long");
    }
    Emit(a, out);
    return Value::Ok();
}

// The index i counts from 0 as Args does, while the error message counts arguments from 1. The
// result refers to the argument itself, so a caller that takes MutableArray from it edits the
// script's own array.
const Value& ArrayArg(const Args& a, int i) {
    if (!a[i].IsArray()) ThrowWrongKindError(a.FunctionName(), i + 1, "Array", a[i].KindName());
    return a[i];
}

Value Append(const Args& a) {
    if (a[0].IsString()) {
        std::string& s = a[0].MutableString();
        // The tail is converted before s grows, so appending a string to itself works: "ab"
        // becomes "abab".
        std::string tail = a[1].ToDisplayString();
        if (s.size() + tail.size() > kMaxStringLength)
            ThrowRuntimeError("Runtime error: string too long");
        s += tail;
        return a[0];
    }
    auto& items = ArrayArg(a, 0).MutableArray();
    if (items.size() >= kMaxArrayItems) ThrowRuntimeError("Runtime error: array too large");
    items.push_back(a[1]);
    return a[0];
}

Value DeleteItem(const Args& a) {
    auto& items = ArrayArg(a, 0).MutableArray();
    int i = ScriptIndex(a[1]);
    // Script indexes count from 1, so the last valid one equals the size: with 3 items, 3 erases
    // the last and 4 is an error. The erase below also relies on ScriptIndex giving at least 1.
    if (static_cast<std::size_t>(i) > items.size()) {
        ThrowIndexError("deleteItem: index " + std::to_string(i) + " out of range (array has " +
                        std::to_string(items.size()) + " items)");
    }
    items.erase(items.begin() + (i - 1));
    return a[0];
}

// The arguments come as item, array, index, so the array is a[1] here and not a[0] as in the other
// array functions.
Value InsertItem(const Args& a) {
    auto& items = ArrayArg(a, 1).MutableArray();
    std::size_t i = static_cast<std::size_t>(ScriptIndex(a[2]));
    if (i > kMaxArrayItems) ThrowRuntimeError("Runtime error: array too large");
    // An index beyond the end pads the gap with default Values. Inserting at 4 into a one-item
    // array resizes it to 3, and the item then goes in as the fourth.
    if (i > items.size() + 1) items.resize(i - 1);
    items.insert(items.begin() + static_cast<long>(i - 1), a[0]);
    return a[1];
}

// Gives the 1-based position of the first equal item. Since no item has position 0, that value can
// stand for "not found".
Value FindItem(const Args& a) {
    const auto& items = ArrayArg(a, 0).AsArray();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == a[1]) return Value::Integer(static_cast<int>(i + 1));
    }
    return Value::Integer(0);
}

Value Join(const Args& a) {
    auto& items = ArrayArg(a, 0).MutableArray();
    std::vector<Value> tail = ArrayArg(a, 1).AsArray();  // a copy: `join x x` doubles x
    // Tested before anything is inserted, so a join that would be too large leaves the first array
    // as it was.
    if (items.size() + tail.size() > kMaxArrayItems)
        ThrowRuntimeError("Runtime error: array too large");
    items.insert(items.end(), tail.begin(), tail.end());
    return a[0];
}

// Uses the language's own `<`, so sort, amin and amax order values just as a script comparison
// does.
bool Less(const Value& x, const Value& y) {
    Value r = BinaryOperation(BinOp::Lt, x, y);
    return r.IsTrue();
}

Value Sort(const Args& a) {
    auto& items = ArrayArg(a, 0).MutableArray();
    // Kinds are checked before sorting so that a bad mix is refused with the array still
    // untouched, not halfway through moving its items. Comparing two flags with the first item is
    // enough: once numbers, strings and names are the only kinds left, neither flag set means a
    // name. Integers and floats may be mixed, as both are numbers.
    for (const Value& v : items) {
        if (!v.IsNumber() && !v.IsString() && !v.IsName())
            ThrowRuntimeError("sort: cannot compare " + v.ToString());
        if (v.IsNumber() != items.front().IsNumber() || v.IsString() != items.front().IsString()) {
            ThrowRuntimeError("sort: cannot compare " + items.front().ToString() + " with " +
                              v.ToString());
        }
    }
    // The stable sort keeps items that compare equal in their previous order.
    std::stable_sort(items.begin(), items.end(), Less);
    return a[0];
}

// Takes either one array or the values as separate arguments. An empty array or no arguments gives
// a default Value, and a single value comes back without being compared to anything else.
Value Extreme(const Args& a, bool wantMax) {
    std::vector<Value> values;
    if (a.Count() == 1 && a[0].IsArray()) {
        values = a[0].AsArray();
    } else {
        values.assign(a.Positional().begin(), a.Positional().end());
    }
    if (values.empty()) return Value();
    Value best = values[0];
    for (const Value& v : values) {
        // Less is strict, so among equal values the earliest one is kept.
        if (wantMax ? Less(best, v) : Less(v, best)) best = v;
    }
    return best;
}

Value AMin(const Args& a) {
    return Extreme(a, false);
}
Value AMax(const Args& a) {
    return Extreme(a, true);
}

Value Abs(const Args& a) {
    if (a[0].IsInteger()) {
        int i = a[0].AsInteger();
        // Negating as unsigned avoids signed overflow for the smallest integer, which has no
        // positive counterpart: -2147483648 comes back unchanged. Integers stay integers; other
        // numbers take the float path below.
        return Value::Integer(i < 0 ? static_cast<int>(0u - static_cast<unsigned>(i)) : i);
    }
    return Value::Float(std::fabs(Num(a, 0)));
}

Value Sqrt(const Args& a) {
    // A negative argument gives NaN rather than a script error; asin and acos do the same outside
    // -1 to 1.
    return Value::Float(std::sqrt(Num(a, 0)));
}
// Scripts work in degrees: the trigonometric functions convert their argument to radians, and the
// inverse ones convert their result back.
Value Sin(const Args& a) {
    return Value::Float(std::sin(DegToRad(Num(a, 0))));
}
Value Cos(const Args& a) {
    return Value::Float(std::cos(DegToRad(Num(a, 0))));
}
Value Tan(const Args& a) {
    return Value::Float(std::tan(DegToRad(Num(a, 0))));
}
Value ASin(const Args& a) {
    return Value::Float(RadToDeg(std::asin(Num(a, 0))));
}
Value ACos(const Args& a) {
    return Value::Float(RadToDeg(std::acos(Num(a, 0))));
}
Value ATan(const Args& a) {
    return Value::Float(RadToDeg(std::atan(Num(a, 0))));
}
// The y value comes first, and both signs choose the quadrant: `atan2 1 -1` gives 135, where atan
// of the quotient would give -45.
Value ATan2(const Args& a) {
    return Value::Float(RadToDeg(std::atan2(Num(a, 0), Num(a, 1))));
}
Value Exp(const Args& a) {
    return Value::Float(std::exp(Num(a, 0)));
}
// The natural logarithm.
Value Log(const Args& a) {
    return Value::Float(std::log(Num(a, 0)));
}
Value Pow(const Args& a) {
    return Value::Float(std::pow(Num(a, 0), Num(a, 1)));
}
// The result stays a float even when it is whole, and so does that of ceil.
Value Floor(const Args& a) {
    return Value::Float(std::floor(Num(a, 0)));
}
Value Ceil(const Args& a) {
    return Value::Float(std::ceil(Num(a, 0)));
}
Value DegToRadFn(const Args& a) {
    return Value::Float(DegToRad(Num(a, 0)));
}
Value RadToDegFn(const Args& a) {
    return Value::Float(RadToDeg(Num(a, 0)));
}

Value Mod(const Args& a) {
    float d = Num(a, 1);
    // fmod by zero would quietly give NaN, so it is turned into an error. The result takes the
    // sign of the first argument: `mod -7 3` is -1. It is a float even for two integers.
    if (d == 0.0f) ThrowRuntimeError("Runtime error: mod by zero");
    return Value::Float(std::fmod(Num(a, 0), d));
}

float RandomFloat(float lo, float hi) {
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    // Scaling a draw from 0 to 1 lets the bounds come in either order: with lo 10 and hi 0, a draw
    // of 0.25 gives 7.5.
    return lo + (hi - lo) * d(In().random);
}

Value Random(const Args& a) {
    const Value& x = a[0];
    const Value& y = a[1];
    if (x.IsInteger() && y.IsInteger()) {
        // The integer distribution requires its lower bound first, so the two arguments are put in
        // order. Both ends can be drawn: `random 1 6` behaves like a die. One float among the
        // arguments selects the float branch instead.
        long long lo = std::min(x.AsInteger(), y.AsInteger()),
                  hi = std::max(x.AsInteger(), y.AsInteger());
        std::uniform_int_distribution<long long> d(lo, hi);
        return Value::Integer(static_cast<int>(d(In().random)));
    }
    if (x.IsNumber() && y.IsNumber()) return Value::Float(RandomFloat(x.AsFloat(), y.AsFloat()));
    if ((x.Kind() == ValueKind::Point3 || x.Kind() == ValueKind::Point2 ||
         x.Kind() == ValueKind::Color) &&
        x.Kind() == y.Kind()) {
        float c[3];
        // Each component is drawn independently between the matching components of the two
        // arguments. A Point2 also uses up three draws, so shortening the loop for it would change
        // the later numbers of a seeded sequence.
        for (int i = 0; i < 3; ++i) c[i] = RandomFloat(x.Components()[i], y.Components()[i]);
        if (x.Kind() == ValueKind::Point2) return Value::Point2(c[0], c[1]);
        if (x.Kind() == ValueKind::Color) return Value::Color(c[0], c[1], c[2]);
        return Value::Point3(c[0], c[1], c[2]);
    }
    ThrowWrongKindError("random", 2, x.KindName(), y.KindName());
}

Value Seed(const Args& a) {
    // The generator belongs to the interpreter, so reseeding affects every later random call in
    // it. A negative seed wraps to a large unsigned value.
    In().random.seed(static_cast<unsigned>(a.Int(0)));
    return Value::Ok();
}

Value Length(const Args& a) {
    const Value& v = a[0];
    if (v.Kind() == ValueKind::Point2) return Value::Float(v.AsPoint2().Length());
    if (v.Kind() == ValueKind::Quat) return Value::Float(v.AsQuat().Length());
    return Value::Float(a.Point3At(0).Length());
}

Value DistanceFn(const Args& a) {
    // The first argument alone decides the form, and the second is then read as the same kind. dot
    // and normalize choose by their first argument too.
    if (a[0].Kind() == ValueKind::Point2)
        return Value::Float((a.Point2At(0) - a.Point2At(1)).Length());
    return Value::Float(Distance(a.Point3At(0), a.Point3At(1)));
}

Value NormalizeFn(const Args& a) {
    if (a[0].Kind() == ValueKind::Point2) return Value::Point2(a.Point2At(0).Normalize());
    if (a[0].Kind() == ValueKind::Quat) {
        ::Quat q = a.QuatAt(0);
        return Value::Quat(q.Normalize());
    }
    return Value::Point3(a.Point3At(0).Normalize());
}

Value Dot(const Args& a) {
    if (a[0].Kind() == ValueKind::Point2)
        return Value::Float(DotProd(a.Point2At(0), a.Point2At(1)));
    return Value::Float(DotProd(a.Point3At(0), a.Point3At(1)));
}

Value Cross(const Args& a) {
    return Value::Point3(CrossProd(a.Point3At(0), a.Point3At(1)));
}

Value InverseFn(const Args& a) {
    if (a[0].Kind() == ValueKind::Quat) return Value::Quat(a.QuatAt(0).Inverse());
    return Value::Matrix3(Inverse(a.MatrixAt(0)));
}

Value TransMatrixFn(const Args& a) {
    return Value::Matrix3(TransMatrix(a.Point3At(0)));
}

Value Execute(const Args& a) {
    // The text runs in the current interpreter, not a new one, and its result becomes the value of
    // the call.
    return In().Run(a.String(0), {}, {});
}

Value ClassOfFn(const Args& a) {
    return In().ClassOf(a[0]);
}

Value IsKindOf(const Args& a) {
    Value cls = In().ClassOf(a[0]);
    if (cls == a[1]) return Value::True();
    if (auto* c = dynamic_cast<ClassObj*>(a[1].AsObject())) {
        // Number groups integers and floats, so it is tested by IsNumber rather than by the
        // value's own class. A second argument that is no class gives false, not an error.
        if (NamesEqual(c->name, "Number")) return Value::Bool(a[0].IsNumber());
        if (NamesEqual(c->name, a[0].KindName())) return Value::True();
    }
    return Value::False();
}

Value Copy(const Args& a) {
    const Value& v = a[0];
    // Only the outer array is duplicated; arrays or strings inside it are still shared with the
    // original. Kinds other than array, bit array and string are returned as they are.
    if (v.IsArray()) return Value::Array(v.AsArray());
    if (v.IsBitArray()) return Value::BitArray(v.AsBitArray());
    if (v.IsString()) return Value::String(v.AsString());
    return v;
}

Value Substring(const Args& a) {
    std::string s = a.String(0);
    int start = a.Int(1), count = a.Int(2);
    // A start outside the string gives an empty string instead of an error.
    if (start < 1 || static_cast<std::size_t>(start) > s.size()) return Value::String("");
    std::size_t from = static_cast<std::size_t>(start - 1);
    // A negative count means the rest of the string. With "hello" and start 2, a count of 3 gives
    // "ell" and -1 gives "ello"; substr cuts off a count that runs past the end.
    std::size_t n = count < 0 ? std::string::npos : static_cast<std::size_t>(count);
    return Value::String(s.substr(from, n));
}

Value FindString(const Args& a) {
    // Lowering both strings makes the search ignore case: looking for "LL" in "Hello" finds offset
    // 2 and returns 3. A miss gives a default Value, unlike the 0 of findItem.
    std::string s = LowerName(a.String(0)), sub = LowerName(a.String(1));
    std::size_t at = s.find(sub);
    if (at == std::string::npos) return Value();
    return Value::Integer(static_cast<int>(at + 1));
}

Value ToUpper(const Args& a) {
    std::string s = a.String(0);
    for (char& c : s) {
        // Only the ASCII letters a to z change; all other bytes pass through, which keeps
        // multi-byte characters intact.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return Value::String(s);
}

Value ToLower(const Args& a) {
    return Value::String(LowerName(a.String(0)));
}

Value FilterString(const Args& a) {
    std::string s = a.String(0), separators = a.String(1);
    std::vector<Value> parts;
    std::string part;
    for (char c : s) {
        // Every character of the second argument is a separator by itself. Empty parts are
        // dropped, so "a,,b;c" split on ",;" gives "a", "b" and "c".
        if (separators.find(c) != std::string::npos) {
            if (!part.empty()) parts.push_back(Value::String(part));
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part has no separator after it to push it, so it is added here.
    if (!part.empty()) parts.push_back(Value::String(part));
    return Value::Array(std::move(parts));
}

std::shared_ptr<RolloutObj> RolloutArg(const Args& a, int i) {
    if (a[i].Kind() != ValueKind::Rollout)
        ThrowWrongKindError(a.FunctionName(), i + 1, "RolloutClass", a[i].KindName());
    // The kind test above is what makes this unchecked cast valid. The result shares ownership of
    // the rollout with the script's value.
    return std::static_pointer_cast<RolloutObj>(a[i].HeapPtr());
}

// createDialog rollout [width height] bgcolor:c width:w height:h. Left to us: without a
// size the dialog is 160 wide and tall enough for 26 pixels per control.
Value CreateDialog(const Args& a) {
    auto r = RolloutArg(a, 0);
    int width = 160;
    // Three controls give 8 + 78 = 86 pixels.
    int height = 8 + 26 * static_cast<int>(r->controls.size());
    if (a.Count() > 1) width = a.Int(1);
    if (a.Count() > 2) height = a.Int(2);
    // Keywords are read after the positional sizes and so override them. Wrapping the value in an
    // Args of one item reuses the integer conversion of ordinary arguments, under the name
    // createDialog.
    if (const Value* w = a.Keyword("width"))
        width = Args("createDialog", std::span<const Value>(w, 1)).Int(0);
    if (const Value* h = a.Keyword("height"))
        height = Args("createDialog", std::span<const Value>(h, 1)).Int(0);
    const Value* bg = a.Keyword("bgcolor");
    // Checked before opening, so a wrong colour leaves no dialog behind. A null bg means no colour
    // was given.
    if (bg != nullptr && bg->Kind() != ValueKind::Color && bg->Kind() != ValueKind::Point3) {
        ThrowRuntimeError("createDialog: bgcolor: expected Color, got " + bg->KindName());
    }
    In().OpenDialog(r, width, height, bg);
    return Value::True();
}

Value DestroyDialog(const Args& a) {
    In().CloseDialog(RolloutArg(a, 0));
    return Value::Ok();
}

Value Throw(const Args& a) {
    Interp& in = In();
    if (a.Count() == 0) {
        // A bare throw raises the most recently caught error again as a copy, which keeps its kind
        // and message. It needs an error on the caught stack, the one getCurrentException reads.
        if (!in.caught.empty()) throw ScriptError(in.caught.back());
        ThrowRuntimeError("Runtime error: throw without an error to rethrow");
    }
    throw ScriptError(ScriptErrorKind::Thrown, a[0].ToDisplayString());
}

Value GetCurrentException(const Args&) {
    Interp& in = In();
    if (in.caught.empty()) return Value();
    return Value::String(in.caught.back().Message());
}

// Milliseconds on a steady clock counted from the first call in this run: differences of two
// stamps time a script, and the count stays small enough for an integer for weeks.
Value TimeStamp(const Args&) {
    using Clock = std::chrono::steady_clock;
    // Set once, on the first call, and shared by all engines. It is read before the second clock
    // reading below, so a stamp is never negative.
    static const Clock::time_point start = Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return Value::Integer(static_cast<int>(ms.count()));
}

Value Gc(const Args&) {
    CollectCycles();
    return Value::Ok();
}

// Builds a value from a class name, matched without regard to case. Returns false and leaves `out`
// alone for a class that has no constructor here, such as Integer.
bool ClassCall(const std::string& name, const Args& a, Value& out) {
    std::string n = LowerName(name);
    if (n == "point3") {
        out = Value::Point3(a.Float(0), a.Float(1), a.Float(2));
    } else if (n == "point2") {
        out = Value::Point2(a.Float(0), a.Float(1));
    } else if (n == "color") {
        out = Value::Color(a.Float(0), a.Float(1), a.Float(2));
    } else if (n == "ray") {
        out = Value::Ray(::Ray(a.Point3At(0), a.Point3At(1)));
    } else if (n == "matrix3") {
        // One argument selects a constant matrix, 0 for all zeros and 1 for the identity. Any
        // other count reads four points as the rows.
        if (a.Count() == 1) {
            int which = a.Int(0);
            if (which != 0 && which != 1)
                ThrowRuntimeError("matrix3: expected 0 or 1, got " + a[0].ToString());
            out = Value::Matrix3(which == 1 ? ::Matrix3::Identity() : ::Matrix3::Zero());
        } else {
            out = Value::Matrix3(
                ::Matrix3(a.Point3At(0), a.Point3At(1), a.Point3At(2), a.Point3At(3)));
        }
    } else if (n == "quat") {
        if (a.Count() == 2) {
            // Scripts give the angle first, in degrees, then the axis, as in `quat 90 [0,0,1]`;
            // the C++ constructor takes the axis first and radians. Other argument counts read
            // four plain components.
            out = Value::Quat(::Quat(a.Point3At(1), DegToRad(a.Float(0))));
        } else {
            out = Value::Quat(::Quat(a.Float(0), a.Float(1), a.Float(2), a.Float(3)));
        }
    } else if (n == "bitarray") {
        out = Value::BitArray(::BitArray());
    } else if (n == "array") {
        out = Value::Array();
    } else {
        return false;
    }
    return true;
}

struct Builtin {
    const char* name;
    PrimitiveFn fn;
};

// The names scripts use, each with its function. A function above that has no row here cannot be
// called by name from a script.
const Builtin kBuiltins[] = {
    {"print", Print},
    {"format", Format},
    {"append", Append},
    {"deleteItem", DeleteItem},
    {"insertItem", InsertItem},
    {"findItem", FindItem},
    {"join", Join},
    {"sort", Sort},
    {"amin", AMin},
    {"amax", AMax},
    {"abs", Abs},
    {"sqrt", Sqrt},
    {"sin", Sin},
    {"cos", Cos},
    {"tan", Tan},
    {"asin", ASin},
    {"acos", ACos},
    {"atan", ATan},
    {"atan2", ATan2},
    {"exp", Exp},
    {"log", Log},
    {"pow", Pow},
    {"floor", Floor},
    {"ceil", Ceil},
    {"mod", Mod},
    {"degToRad", DegToRadFn},
    {"radToDeg", RadToDegFn},
    {"random", Random},
    {"seed", Seed},
    {"length", Length},
    {"distance", DistanceFn},
    {"normalize", NormalizeFn},
    {"dot", Dot},
    {"cross", Cross},
    {"inverse", InverseFn},
    {"transMatrix", TransMatrixFn},
    {"execute", Execute},
    {"classOf", ClassOfFn},
    {"isKindOf", IsKindOf},
    {"copy", Copy},
    {"substring", Substring},
    {"findString", FindString},
    {"toUpper", ToUpper},
    {"toLower", ToLower},
    {"filterString", FilterString},
    {"createDialog", CreateDialog},
    {"destroyDialog", DestroyDialog},
    {"throw", Throw},
    {"getCurrentException", GetCurrentException},
    {"gc", Gc},
    {"timeStamp", TimeStamp},
};

// These names become globals whether or not ClassCall can construct them; the others still serve
// for comparison with classOf and isKindOf.
const char* const kClasses[] = {
    "Integer",         "Float",          "String",       "Name",           "Point2",
    "Point3",          "Color",          "BitArray",     "Array",          "Ray",
    "Matrix3",         "Quat",           "BooleanClass", "UndefinedClass", "OkClass",
    "UnsuppliedClass", "ScriptFunction", "Primitive",    "StructDef",      "RolloutClass",
    "Number"};

}  // namespace

bool ClassObj::Call(const Args& args, Value& out) {
    return ClassCall(name, args, out);
}

void RegisterBuiltins(Interp& in) {
    // The primitives live as long as the program, registered once for every engine.
    static const bool registered = [] {
        for (const Builtin& b : kBuiltins) new Primitive(b.name, b.fn);
        RegisterHelpBuiltins();
        RegisterFileBuiltins();
        RegisterStreamBuiltins();
        RegisterGlobalValue("pi", Value::Float(PI));
        return true;
    }();
    (void)registered;
    // Runs for every engine, outside the one-time block, because the class values come from the
    // given interpreter.
    for (const char* cls : kClasses) RegisterGlobalValue(cls, in.ClassValue(cls));
}

}  // namespace tarvex::host::script
