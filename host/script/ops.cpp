// Operators and conversions of script values.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "host/script/interp.h"

namespace tarvex::host::script {

namespace {

// 67,108,864 bytes. BinaryOperation compares the summed lengths with this before it joins two
// strings, and a result of exactly this length is still allowed.
constexpr std::size_t kMaxStringLength = std::size_t(1) << 26;

const char* OpText(BinOp op) {
    switch (op) {
        case BinOp::Add:
            return "+";
        case BinOp::Sub:
            return "-";
        case BinOp::Mul:
            return "*";
        case BinOp::Div:
            return "/";
        case BinOp::Pow:
            return "^";
        case BinOp::Eq:
            return "==";
        case BinOp::Ne:
            return "!=";
        case BinOp::Lt:
            return "<";
        case BinOp::Gt:
            return ">";
        case BinOp::Le:
            return "<=";
        case BinOp::Ge:
            return ">=";
    }
    return "?";
}

// Reports an operand pair that BinaryOperation has no case for; as it does not return,
// BinaryOperation can end with this call. The right operand is named only when the kinds differ
// and the left one is not a number.
[[noreturn]] void NoFunction(BinOp op, const Value& a, const Value& b) {
    ThrowRuntimeError(std::string("No \"") + OpText(op) + "\" function for " + a.ToString() +
                      (a.Kind() == b.Kind() || a.IsNumber() ? "" : " and " + b.ToString()));
}

// Integer arithmetic wraps like the host's 32-bit integers instead of overflowing.
int Wrap(long long v) {
    // Going through unsigned keeps the low 32 bits: 2147483647 + 1 arrives as 2147483648 and
    // leaves as -2147483648.
    return static_cast<int>(static_cast<unsigned>(static_cast<unsigned long long>(v)));
}

// Squares b once per bit of exp and multiplies it into the result where the bit is set. For 3 ^ 5
// (binary 101) the result goes 1, 3, 3, 243 while b goes 3, 9, 81. Unsigned arithmetic makes an
// overflow wrap, as Wrap does. A negative exp would be read as a huge count, so IntegerOp keeps
// those away; an exp of 0 gives 1.
int IntPow(int base, int exp) {
    unsigned result = 1, b = static_cast<unsigned>(base);
    for (unsigned e = static_cast<unsigned>(exp); e != 0; e >>= 1) {
        if (e & 1u) result *= b;
        b *= b;
    }
    return static_cast<int>(result);
}

// The ordered comparisons (<, >, <=, >=) of two values of one ordered type; no result for
// any other operator.
template <class T>
std::optional<Value> Ordered(BinOp op, const T& a, const T& b) {
    switch (op) {
        case BinOp::Lt:
            return Value::Bool(a < b);
        case BinOp::Gt:
            return Value::Bool(a > b);
        case BinOp::Le:
            return Value::Bool(a <= b);
        case BinOp::Ge:
            return Value::Bool(a >= b);
        default:
            return std::nullopt;
    }
}

// Tries the ordered comparisons first, so the switch deals with arithmetic alone. BinaryOperation
// has already answered == and !=, the two operators that would reach the default case.
Value IntegerOp(BinOp op, int a, int b) {
    if (auto compared = Ordered(op, a, b)) return *compared;
    switch (op) {
        case BinOp::Add:
            // Widened before the operation, because overflow in int is undefined behaviour; the
            // exact long long result is then wrapped.
            return Value::Integer(Wrap(static_cast<long long>(a) + b));
        case BinOp::Sub:
            return Value::Integer(Wrap(static_cast<long long>(a) - b));
        case BinOp::Mul:
            return Value::Integer(Wrap(static_cast<long long>(a) * b));
        case BinOp::Div:
            // There is no quotient to wrap here, so this is an error, unlike in FloatOp. Other
            // quotients truncate toward zero: -7 / 2 is -3. -2147483648 / -1 gives 2147483648 in
            // long long and wraps back to -2147483648.
            if (b == 0) ThrowRuntimeError("Runtime error: Integer divide by zero");
            return Value::Integer(Wrap(static_cast<long long>(a) / b));
        case BinOp::Pow:
            if (b >= 0) return Value::Integer(IntPow(a, b));
            // A negative exponent leaves the integers: 2 ^ -1 is the float 0.5.
            return Value::Float(std::pow(static_cast<float>(a), static_cast<float>(b)));
        default:
            break;
    }
    return Value();
}

// Division has no zero check: with IEEE floats 1.0 / 0.0 is infinity and 0.0 / 0.0 is NaN, and
// neither raises a script error.
Value FloatOp(BinOp op, float a, float b) {
    if (auto compared = Ordered(op, a, b)) return *compared;
    switch (op) {
        case BinOp::Add:
            return Value::Float(a + b);
        case BinOp::Sub:
            return Value::Float(a - b);
        case BinOp::Mul:
            return Value::Float(a * b);
        case BinOp::Div:
            return Value::Float(a / b);
        case BinOp::Pow:
            return Value::Float(std::pow(a, b));
        default:
            break;
    }
    return Value();
}

bool IsVector(const Value& v) {
    return v.Kind() == ValueKind::Point2 || v.Kind() == ValueKind::Point3 ||
           v.Kind() == ValueKind::Color;
}

// For a Point2, c[2] is ignored. Every kind other than Point2 and Color comes out as a Point3, so
// callers must pass one of the kinds IsVector accepts.
Value MakeLike(const Value& like, const float* c) {
    switch (like.Kind()) {
        case ValueKind::Point2:
            return Value::Point2(c[0], c[1]);
        case ValueKind::Color:
            return Value::Color(c[0], c[1], c[2]);
        default:
            return Value::Point3(c[0], c[1], c[2]);
    }
}

// Component-wise arithmetic of points and colours, with each other or with a number.
bool VectorOp(BinOp op, const Value& a, const Value& b, Value& out) {
    // A false result leaves `out` untouched and lets BinaryOperation go on to its matrix and
    // quaternion cases or report the error.
    if (op != BinOp::Add && op != BinOp::Sub && op != BinOp::Mul && op != BinOp::Div) return false;
    float x[3], y[3], r[3];
    const Value* shape = nullptr;
    if (IsVector(a) && IsVector(b)) {
        // Kinds do not mix: a Point2 plus a Point3 is refused, not padded with a zero.
        if (a.Kind() != b.Kind()) return false;
        shape = &a;
        for (int i = 0; i < 3; ++i) {
            // Three components are read whatever the kind, so Components() has to offer three
            // readable floats even for a Point2; MakeLike drops the surplus one.
            x[i] = a.Components()[i];
            y[i] = b.Components()[i];
        }
    } else if (IsVector(a) && b.IsNumber()) {
        // A number can be added to or subtracted from a colour but not a point, while * and / take
        // both. The number stands in for each component: a colour of 10, 20, 30 plus 5 is 15, 25,
        // 35.
        if (op == BinOp::Add || op == BinOp::Sub) {
            if (a.Kind() != ValueKind::Color) return false;
        }
        shape = &a;
        for (int i = 0; i < 3; ++i) {
            x[i] = a.Components()[i];
            y[i] = b.AsFloat();
        }
    } else if (a.IsNumber() && IsVector(b) && op == BinOp::Mul) {
        // A number on the left works with * alone; 2 - [1,2,3] ends up in NoFunction.
        shape = &b;
        for (int i = 0; i < 3; ++i) {
            x[i] = a.AsFloat();
            y[i] = b.Components()[i];
        }
    } else {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        switch (op) {
            case BinOp::Add:
                r[i] = x[i] + y[i];
                break;
            case BinOp::Sub:
                r[i] = x[i] - y[i];
                break;
            case BinOp::Mul:
                r[i] = x[i] * y[i];
                break;
            default:
                r[i] = x[i] / y[i];
                break;
        }
    }
    out = MakeLike(*shape, r);
    return true;
}

// The number has to fill the string, apart from leading whitespace, which strtoll skips, and
// trailing blanks or tabs: "12 " gives 12, but "12.5" fails at the dot. errno catches values
// beyond long long and the bounds catch those beyond int. `out` is set only on success.
bool ParseInteger(const std::string& s, int& out) {
    const char* begin = s.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so a value left by an earlier call
    // would make a good number fail.
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);
    while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
    if (end == begin || *end != '\0' || errno != 0 || v > 2147483647LL || v < -2147483648LL)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Takes the same trailing blanks as ParseInteger but has no range check: "1e999" comes out as
// infinity, which the caller must test for where it matters.
bool ParseFloat(const std::string& s, float& out) {
    const char* begin = s.c_str();
    char* end = nullptr;
    float v = std::strtof(begin, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
    if (end == begin || *end != '\0') return false;
    out = v;
    return true;
}

}  // namespace

// The result still counts from 1; a caller with zero-based storage subtracts 1, as ConvertTo does.
// Floats are truncated, so 2.9 selects 2, while 0.5 becomes 0 and raises the index error.
int ScriptIndex(const Value& index) {
    long long i;
    if (index.IsInteger()) {
        i = index.AsInteger();
    } else if (index.IsFloat() && std::isfinite(index.AsFloat()) &&
               std::fabs(index.AsFloat()) < 2e9f) {
        // The value is finite and below two billion in magnitude here, so neither this cast nor
        // the final narrowing to int can go out of range.
        i = static_cast<long long>(index.AsFloat());
    } else {
        ThrowRuntimeError("Runtime error: index must be a number, got: " + index.ToString());
    }
    if (i < 1) ThrowIndexError("Runtime error: index must be positive, got: " + index.ToString());
    return static_cast<int>(i);
}

// There is no numeric truth: an integer 1 or 0 raises the type error, and `context` opens the
// message to show who asked.
bool Truthy(const Value& v, const char* context) {
    if (v.IsBool()) return v.AsBool();
    ThrowRuntimeError(std::string("Type error: ") + context +
                      " expected true or false, got: " + v.ToString());
}

// The order of the tests matters. Equality is settled first, so it is defined for every pair of
// kinds. The integer pair comes before the general number pair so that 7 / 2 stays the integer 3,
// while 7 / 2.0 goes through FloatOp and gives 3.5. Whatever no case returns for falls out of the
// switch into NoFunction.
Value BinaryOperation(BinOp op, const Value& a, const Value& b) {
    if (op == BinOp::Eq) return Value::Bool(a == b);
    if (op == BinOp::Ne) return Value::Bool(!(a == b));
    if (a.IsInteger() && b.IsInteger()) return IntegerOp(op, a.AsInteger(), b.AsInteger());
    if (a.IsNumber() && b.IsNumber()) return FloatOp(op, a.AsFloat(), b.AsFloat());
    Value out;
    if (VectorOp(op, a, b, out)) return out;
    switch (a.Kind()) {
        case ValueKind::String:
            if (b.IsString()) {
                const std::string& x = a.AsString();
                const std::string& y = b.AsString();
                // std::string ordering goes by character codes, so "B" sorts before "a"; names,
                // below, are compared in lower case instead.
                if (auto compared = Ordered(op, x, y)) return *compared;
                if (op == BinOp::Add) {
                    if (x.size() + y.size() > kMaxStringLength)
                        ThrowRuntimeError("Runtime error: string too long");
                    return Value::String(x + y);
                }
            }
            break;
        case ValueKind::Name:
            if (b.IsName()) {
                if (auto compared = Ordered(op, LowerName(a.AsName()), LowerName(b.AsName())))
                    return *compared;
            }
            break;
        case ValueKind::BitArray:
            if (b.IsBitArray()) {
                switch (op) {
                    case BinOp::Add:
                        return Value::BitArray(a.AsBitArray() | b.AsBitArray());
                    case BinOp::Sub:
                        return Value::BitArray(a.AsBitArray() - b.AsBitArray());
                    case BinOp::Mul:
                        return Value::BitArray(a.AsBitArray() & b.AsBitArray());
                    default:
                        break;
                }
            }
            break;
        case ValueKind::Point3:
            // VectorOp has already declined these pairs, since neither a matrix nor a quaternion
            // counts as a vector there. The point must be on the left.
            if (op == BinOp::Mul && b.Kind() == ValueKind::Matrix3)
                return Value::Point3(a.AsPoint3() * b.AsMatrix3());
            if (op == BinOp::Mul && b.Kind() == ValueKind::Quat)
                return Value::Point3(b.AsQuat().Rotate(a.AsPoint3()));
            break;
        case ValueKind::Matrix3:
            if (b.Kind() == ValueKind::Matrix3) {
                if (op == BinOp::Mul) return Value::Matrix3(a.AsMatrix3() * b.AsMatrix3());
                if (op == BinOp::Add) return Value::Matrix3(a.AsMatrix3() + b.AsMatrix3());
                if (op == BinOp::Sub) return Value::Matrix3(a.AsMatrix3() - b.AsMatrix3());
            }
            break;
        case ValueKind::Quat:
            if (b.Kind() == ValueKind::Quat) {
                if (op == BinOp::Mul) return Value::Quat(a.AsQuat() * b.AsQuat());
                if (op == BinOp::Add) return Value::Quat(a.AsQuat() + b.AsQuat());
                if (op == BinOp::Sub) return Value::Quat(a.AsQuat() - b.AsQuat());
            }
            // The number has to be on the right; with it on the left the switch finds no case.
            if (op == BinOp::Mul && b.IsNumber()) return Value::Quat(a.AsQuat() * b.AsFloat());
            break;
        default:
            break;
    }
    NoFunction(op, a, b);
}

Value Negate(const Value& v) {
    switch (v.Kind()) {
        case ValueKind::Integer:
            // Widened first because -(-2147483648) does not fit an int; the result wraps back to
            // -2147483648.
            return Value::Integer(Wrap(-static_cast<long long>(v.AsInteger())));
        case ValueKind::Float:
            return Value::Float(-v.AsFloat());
        case ValueKind::Point2:
        case ValueKind::Point3:
        case ValueKind::Color: {
            float c[3];
            for (int i = 0; i < 3; ++i) c[i] = -v.Components()[i];
            return MakeLike(v, c);
        }
        case ValueKind::BitArray:
            // Minus on a bit array is the complement, not an arithmetic negation.
            return Value::BitArray(~v.AsBitArray());
        case ValueKind::Quat:
            return Value::Quat(-v.AsQuat());
        default:
            break;
    }
    ThrowRuntimeError("No \"-\" function for " + v.ToString());
}

// Implements `as`. There are two ways to fail: text that does not parse as a number yields a
// default Value, so a script can test the result, while a pair of kinds with no rule reaches the
// throw at the end.
Value ConvertTo(const Value& v, const Value& target) {
    std::string cls;
    if (auto* c = dynamic_cast<ClassObj*>(target.AsObject())) {
        cls = LowerName(c->name);
    } else {
        ThrowRuntimeError("Type error: \"as\" needs a class, got: " + target.ToString());
    }
    // Compared in lower case against the value's own kind, so converting to the same class works
    // even for kinds that have no branch below.
    if (LowerName(v.KindName()) == cls) {
        if (v.IsString())
            return Value::String(v.AsString());  // a new string, as a conversion makes
        return v;
    }
    if (cls == "integer") {
        if (v.IsFloat()) {
            // Casting a float outside the int range is undefined, hence the check. The bounds are
            // uneven because -2147483648 fits an int and 2147483648 does not. The cast drops the
            // fraction: -2.7 becomes -2.
            float f = v.AsFloat();
            if (!std::isfinite(f) || f >= 2147483648.0f || f < -2147483648.0f)
                ThrowConversionError(v.ToString(), "Integer");
            return Value::Integer(static_cast<int>(f));
        }
        if (v.IsBool()) return Value::Integer(v.AsBool() ? 1 : 0);
        if (v.IsString()) {
            int i;
            if (ParseInteger(v.AsString(), i)) return Value::Integer(i);
            float f;
            // Second try for text that is not a plain integer: "12.7" gives 12 and "1e3" gives
            // 1000. "3000000000" fails both tests and yields the default Value.
            if (ParseFloat(v.AsString(), f) && std::isfinite(f) && std::fabs(f) < 2147483648.0f) {
                return Value::Integer(static_cast<int>(f));
            }
            return Value();
        }
    } else if (cls == "float") {
        if (v.IsInteger()) return Value::Float(static_cast<float>(v.AsInteger()));
        if (v.IsString()) {
            float f;
            if (ParseFloat(v.AsString(), f)) return Value::Float(f);
            return Value();
        }
    } else if (cls == "string") {
        std::string streamText;
        if (StringStreamText(v, streamText)) return Value::String(std::move(streamText));
        return Value::String(v.ToDisplayString());
    } else if (cls == "name") {
        if (v.IsString()) return Value::Name(v.AsString());
    } else if (cls == "array") {
        if (v.IsBitArray()) {
            std::vector<Value> items;
            // Bits count from 0 and script indices from 1: set bits 0 and 4 become the items 1 and
            // 5.
            v.AsBitArray().ForEachSet([&](int i) { items.push_back(Value::Integer(i + 1)); });
            return Value::Array(std::move(items));
        }
        if (v.IsObject()) {
            std::vector<Value> items;
            if (v.AsObject()->Elements(items)) return Value::Array(std::move(items));
        }
    } else if (cls == "bitarray") {
        if (ScriptObject* o = v.AsObject()) {
            ::BitArray bits;
            // An object that declines is not an error yet; the array rule below still gets its
            // turn.
            if (o->ToBitArray(bits)) return Value::BitArray(std::move(bits));
        }
        if (v.IsArray()) {
            std::vector<int> indices;
            int size = 0;
            for (const Value& item : v.AsArray()) {
                // Items follow the index rules, so a 0 or a string in the array raises an error
                // instead of being skipped.
                int i = ScriptIndex(item);
                if (i > (1 << 26)) ThrowRuntimeError("Runtime error: bit array too large");
                indices.push_back(i - 1);
                // The highest index decides the size, so the bits can be set only after the whole
                // array is read. Items 3 and 1 give size 3 with bits 2 and 0 set; a repeated item
                // sets the same bit again.
                size = std::max(size, i);
            }
            ::BitArray bits(size);
            for (int i : indices) bits.Set(i);
            return Value::BitArray(std::move(bits));
        }
    } else if (cls == "point3") {
        if (v.Kind() == ValueKind::Point2)
            return Value::Point3(v.Components()[0], v.Components()[1], 0.0f);
        if (v.Kind() == ValueKind::Color) return Value::Point3(v.AsPoint3());
    } else if (cls == "point2") {
        if (v.Kind() == ValueKind::Point3)
            return Value::Point2(v.Components()[0], v.Components()[1]);
    } else if (cls == "color") {
        if (v.Kind() == ValueKind::Point3)
            return Value::Color(v.Components()[0], v.Components()[1], v.Components()[2]);
    } else if (cls == "booleanclass") {
        if (v.IsInteger()) return Value::Bool(v.AsInteger() != 0);
    }
    ThrowConversionError(v.ToString(), target.ToString());
}

}  // namespace tarvex::host::script
