// The value of every construct, precedence, newline rules and case-insensitivity.
#include "script_fixture.h"

namespace {

// One row of a table. The printed form pins the type as well as the value: a string shows its
// quotes and a float its decimal point, so `12 as string` has to give "12" with quotes and `3 as
// float` has to give 3.0.
struct Case {
    const char* script;
    const char* value;  // printed form of the last value
};

// googletest builds a new fixture for each row, and with it a new engine, so rows can reuse
// globals such as x, a and s without seeing what another row left in them.
class EvalTable : public ScriptTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EvalTable, LastValue) {
    const Case& c = GetParam();
    // A script error leaves Eval as an exception and fails the row. The script text is streamed
    // because rows are otherwise told apart only by their index in the table.
    EXPECT_EQ(Eval(c.script), c.value) << c.script;
}

// Integers are 32 bits wide and wrap: 0xFFFFFFFF reads as -1, and 2147483647 + 1 gives
// -2147483648. Floats print with six significant digits, and a whole one keeps its .0 when alone
// but not inside a point. Bit arrays print in ascending order with runs joined, so #{5, 1, 2}
// becomes #{1..2, 5}.
const Case kLiterals[] = {
    {"42", "42"},
    {"0x1F", "31"},
    {"0xFFFFFFFF", "-1"},
    {"1.5", "1.5"},
    {".5", "0.5"},
    {"1e-3", "0.001"},
    {"100.0", "100.0"},
    {"1.0/3", "0.333333"},
    {"\"a\\tb\\\"c\\\\d\\%\\n\"", "\"a\\tb\\\"c\\\\d%\\n\""},
    {"@\"c:\\temp\"", "\"c:\\\\temp\""},
    {"#Foo", "#Foo"},
    {"[1, 2]", "[1,2]"},
    {"[1, 2.5, -3]", "[1,2.5,-3]"},
    {"#()", "#()"},
    {"#(1, \"two\", #three, [1,2,3], #(4))", "#(1, \"two\", #three, [1,2,3], #(4))"},
    {"#{1..3, 5}", "#{1..3, 5}"},
    {"#{5, 1, 2}", "#{1..2, 5}"},
    {"#{}", "#{}"},
    {"true", "true"},
    {"ON", "true"},
    {"off", "false"},
    {"undefined", "undefined"},
    {"ok", "OK"},
    {"unsupplied", "unsupplied"},
    {"pi", "3.14159"},
    {"$", "undefined"},
    {"$Box01", "undefined"},
    {"color 197 190 180", "(color 197 190 180)"},
    {"2147483647 + 1", "-2147483648"},
};
INSTANTIATE_TEST_SUITE_P(Literals, EvalTable, ::testing::ValuesIn(kLiterals));

// Power groups from the right: 2 ^ 3 ^ 2 is 2 ^ 9 = 512, not 64. Unary minus binds tighter than
// power, so -2 ^ 2 is 4. A call takes its arguments before any binary operator: f 1 + 2 is 10 + 2
// = 12. In `f 5 -1` the minus has a space before it and none after, so -1 is the second argument
// and the result is 5 - (-1) = 6. Integer division drops the fraction towards zero, giving -3 for
// -7 / 2.
const Case kPrecedence[] = {
    {"1 + 2 * 3", "7"},
    {"(1 + 2) * 3", "9"},
    {"2 ^ 3 ^ 2", "512"},
    {"-2 ^ 2", "4"},
    {"10 - 4 - 3", "3"},
    {"10 / 4", "2"},
    {"10 / 4.0", "2.5"},
    {"-7 / 2", "-3"},
    {"1 + 2 == 3", "true"},
    {"1 < 2 and 2 < 1 or true", "true"},
    {"not 1 > 2", "true"},
    {"not true and false", "false"},
    {"-2 as string", "\"-2\""},
    {"fn f a = a * 10; f 1 + 2", "12"},
    {"fn f a = a * 10; f (1 + 2)", "30"},
    {"fn f a b = a - b; f 5 -1", "6"},
    {"x = 5; x - 1", "4"},
    {"x = 5; x-1", "4"},
    {"fn g = 7; g() + 1", "8"},
    {"fn g = 7; g () * 2", "14"},
};
INSTANTIATE_TEST_SUITE_P(Precedence, EvalTable, ::testing::ValuesIn(kPrecedence));

// A line end closes a statement unless something is still open: an operator waiting for its right
// side, a bracket, or a trailing backslash. An `else`, `catch`, `do` or `while` on the next line
// still joins the construct before it. In the case block, the line end is what separates one
// label's body from the next label.
const Case kNewlines[] = {
    {"x = 1 +\n 2", "3"},
    {"x = #(1,\n 2,\n 3)", "#(1, 2, 3)"},
    {"fn f a b = a + b\nf 1 2\n", "3"},
    {"fn f a = a\nf 1\n2", "2"},  // the call ends at the line end
    {"if false then 1\nelse 2", "2"},
    {"if false then\n(\n 1\n)\nelse\n(\n 2\n)", "2"},
    {"try\n(\n throw \"x\"\n)\ncatch\n(\n 5\n)", "5"},
    {"a = 0\ndo\n(\n a += 1\n)\nwhile a < 3\na", "3"},
    {"for i = 1 to 3\ndo x = i\nx", "3"},
    {"x = 1; y = 2; x + y", "3"},
    {"x = 1 -- a comment\n/* and a\nblock */ x + 1", "2"},
    {"x = 1 + \\\n 2", "3"},
    {"case 2 of\n(\n1: \"a\"\n2: \"b\"\n)", "\"b\""},
};
INSTANTIATE_TEST_SUITE_P(Newlines, EvalTable, ::testing::ValuesIn(kNewlines));

// Variables, keywords, names and properties ignore case, while string comparison does not. In the
// struct row, s and S are one variable, so the assignment replaces the struct definition with its
// instance and S.val then reads the instance.
const Case kCaseInsensitive[] = {
    {"Abc = 5; aBC", "5"},
    {"FN Twice x = x * 2; TWICE 4", "8"},
    {"IF TRUE THEN 1 ELSE 2", "1"},
    {"#foo == #FOO", "true"},
    {"\"foo\" == \"FOO\"", "false"},
    {"PRINT 3", "3"},
    {"struct S (Val = 1); s = s(); S.val", "1"},
    {"(Point3 1 2 3).X", "1.0"},
};
INSTANTIATE_TEST_SUITE_P(CaseInsensitive, EvalTable, ::testing::ValuesIn(kCaseInsensitive));

// A `for` without collect gives OK, unless `exit with` supplies a value. `do ... while` tests
// after the body, so i = 10 still becomes 11. A case takes a matching label even when default
// stands before it. Assigning inside parentheses makes a local unless the variable already exists
// outside: `(x = 5); x` is undefined, but after x = 1 it is 5. The function returned by mk keeps
// the local n alive, so the second call gives 2. An empty catch must let `continue` through, or 2
// would show up in the collected list.
const Case kConstructs[] = {
    {"(1; 2; 3)", "3"},
    {"()", "undefined"},
    {"if false then 1", "undefined"},
    {"if true do 5", "5"},
    {"for i = 1 to 3 do i", "OK"},
    {"for i = 1 to 10 by 3 collect i", "#(1, 4, 7, 10)"},
    {"for i = 5 to 1 by -2 collect i", "#(5, 3, 1)"},
    {"for i = 0.0 to 1 by 0.25 collect i", "#(0.0, 0.25, 0.5, 0.75, 1.0)"},
    {"for x in #(1, 2, 3) where x != 2 collect x * x", "#(1, 9)"},
    {"for b in #{2, 4} collect b", "#(2, 4)"},
    {"for i = 1 to 5 collect (if i == 2 do continue; i)", "#(1, 3, 4, 5)"},
    {"for i = 1 to 10 do (if i == 4 do exit with i * 100)", "400"},
    {"i = 0; while i < 5 do i += 1", "5"},
    {"i = 0; while true do (i += 1; if i > 3 do exit); i", "4"},
    {"i = 10; do i += 1 while i < 5", "11"},
    {"case 3 of (1: \"a\"; default: \"d\"; 3: \"c\")", "\"c\""},
    {"case 9 of (1: \"a\"; default: \"d\")", "\"d\""},
    {"case #b of (#a: 1; #B: 2)", "2"},
    {"x = 5; case of ((x < 3): \"small\"; (x < 10): \"medium\"; default: \"large\")", "\"medium\""},
    {"fn f n = (if n > 2 do return n * 2; n); f 1 + f 5", "11"},
    // Control flow passed as a status through blocks and branches, and thrown where an
    // expression is in its way: both must end the same loop or function.
    {"fn f = (for i = 1 to 3 do (while true do (if i == 2 do return i * 7; exit)); 0); f()", "14"},
    {"fn f = (for x in #(1, 2) do (case x of (2: return #two)); #none); f()", "#two"},
    {"fn f = (r = 1 + (return 5); r); f()", "5"},
    {"for i = 1 to 4 collect (y = 10 * (if i == 3 then continue else i); y)", "#(10, 20, 40)"},
    {"for i = 1 to 4 collect (try (if i == 2 do continue) catch (); i)", "#(1, 3, 4)"},
    {"for i = 1 to 3 do (for j = 1 to 3 do (if j == 2 do exit); if i == 2 do exit with i)", "2"},
    {"i = 0; while i < 9 do (i += 1; if i == 3 do exit with (-i))", "-3"},
    {"fn f = (for i = 1 to 3 collect (if i == 3 do return #(#done, i); i)); f()", "#(#done, 3)"},
    {"fn f = (i = 0; do (i += 1; if i == 2 do continue; if i > 4 do return i) while true); f()",
     "5"},
    {"fn fact n = if n <= 1 then 1 else n * fact (n - 1); fact 10", "3628800"},
    {"fn k a key:10 other: = #(a, key, other); k 1", "#(1, 10, unsupplied)"},
    {"fn k a key:10 = a + key; k 1 key:5", "6"},
    {"f = fn inner x = x + 1; f 2", "3"},
    {"(local a = 1, b = 2; a + b)", "3"},
    {"fn mk = (local n = 0; fn next = (n += 1)); c = mk(); c(); c()", "2"},
    {"(x = 5); x", "undefined"},
    {"x = 1; (x = 5); x", "5"},
    {"(global g9 = 4); g9", "4"},
    {"try (throw \"boom\") catch (getCurrentException())", "\"boom\""},
    {"try (undefined.foo) catch (\"caught\")", "\"caught\""},
    {"try (try (throw \"a\") catch (throw())) catch (getCurrentException())", "\"a\""},
    {"undo on (1 + 1)", "2"},
    {"undo \"label\" on (3)", "3"},
    {"undo off 4", "4"},
    {"with redraw off (5)", "5"},
    {"struct P (x = 0, y = 0, fn len = sqrt (x*x + y*y)); p = P x:3 y:4; p.len()", "5.0"},
    {"struct P (x, y); P 1 2", "(P x:1 y:2)"},
    {"struct C (n = 0, fn bump = (n += 1; this_n = n)); c = C(); c.bump(); c.bump(); c.n", "2"},
    {"struct T (fn isEP = 1); T.isEP()", "1"},
    {"struct T (fn isEP = 1); tx = T(); tx.isEP()", "1"},
    {"struct Q (a = 1, fn getB = b, b = 2); (Q()).getB()", "2"},
    {"rollout r \"Title\" (button b \"Press\"); r.b.caption", "\"Press\""},
    {"rollout r \"Title\" (label l \"x\"); r.title", "\"Title\""},
};
INSTANTIATE_TEST_SUITE_P(Constructs, EvalTable, ::testing::ValuesIn(kConstructs));

// Points are copied on assignment, so changing w leaves v alone, while arrays are shared, so
// appending to b also changes a. Indexes start at 1. Writing past the end fills the gap with
// undefined, and reading past it gives undefined. For bit arrays + is union, - difference and *
// intersection, and negation flips the bits up to the highest one: -#{2} is #{1}. Two separate
// arrays with the same contents are unequal, but equal bit arrays compare equal.
const Case kValues[] = {
    {"v = [1,2,3]; v.y = 20; v", "[1,20,3]"},
    {"v = [1,2,3]; v[3] = 7; v", "[1,2,7]"},
    {"v = [1,2,3]; w = v; w.x = 9; v", "[1,2,3]"},
    {"a = #(1); b = a; append b 2; a", "#(1, 2)"},
    {"a = #(1, 2, 3); a[5] = 9; a", "#(1, 2, 3, undefined, 9)"},
    {"a = #(1, 2); a[7]", "undefined"},
    {"#(1, 2, 3).count", "3"},
    {"b = #{1, 2}; b[5] = true; b", "#{1..2, 5}"},
    {"#{1..10}.numberSet", "10"},
    {"#{1..3} + #{5}", "#{1..3, 5}"},
    {"#{1..5} - #{2}", "#{1, 3..5}"},
    {"#{1..5} * #{2, 3, 9}", "#{2..3}"},
    {"b = #{1..4}; b.count = 2; b", "#{1..2}"},
    {"-#{2}", "#{1}"},
    {"s = \"hello\"; s.count", "5"},
    {"s = \"hello\"; s[1]", "\"h\""},
    {"s = \"ab\"; append s \"cd\"; s", "\"abcd\""},
    {"\"a\" + \"b\"", "\"ab\""},
    {"[1,2,3] + [1,1,1]", "[2,3,4]"},
    {"[1,2,3] * 2", "[2,4,6]"},
    {"2 * [1,2]", "[2,4]"},
    {"[1,2,3] * [2,2,2]", "[2,4,6]"},
    {"-[1,2,3]", "[-1,-2,-3]"},
    {"(color 10 20 30) + (color 1 1 1)", "(color 11 21 31)"},
    {"(color 10 20 30) * 2", "(color 20 40 60)"},
    {"(color 1 2 3).g", "2.0"},
    {"r = ray [0,0,0] [0,0,1]; r.pos = [1,1,1]; r", "(ray [1,1,1] [0,0,1])"},
    {"(ray [1,2,3] [0,0,1]).dir", "[0,0,1]"},
    {"m = matrix3 1; m.row4 = [1,2,3]; m.translation", "[1,2,3]"},
    {"[1,0,0] * (transMatrix [0,5,0])", "[1,5,0]"},
    {"inverse (transMatrix [1,2,3])", "(matrix3 [1,0,0] [0,1,0] [0,0,1] [-1,-2,-3])"},
    {"quat 0 0 0 1", "(quat 0 0 0 1)"},
    {"1 == 1.0", "true"},
    {"#(1) == #(1)", "false"},
    {"#{1, 2} == #{1, 2}", "true"},
    {"undefined == undefined", "true"},
};
INSTANTIATE_TEST_SUITE_P(Values, EvalTable, ::testing::ValuesIn(kValues));

// Text that is not a number converts to undefined and raises no error. A point2 widened to point3
// gets 0 for z.
const Case kConversions[] = {
    {"\"12\" as integer", "12"},
    {"\"abc\" as integer", "undefined"},
    {"3.7 as integer", "3"},
    {"3 as float", "3.0"},
    {"\"2.5\" as float", "2.5"},
    {"12 as string", "\"12\""},
    {"#foo as string", "\"foo\""},
    {"\"foo\" as name", "#foo"},
    {"#{1, 3} as array", "#(1, 3)"},
    {"#(2, 4) as bitArray", "#{2, 4}"},
    {"[1, 2] as point3", "[1,2,0]"},
    {"(color 1 2 3) as point3", "[1,2,3]"},
    {"classOf 1", "Integer"},
    {"classOf 1.5", "Float"},
    {"classOf [1,2,3]", "Point3"},
    {"classOf #{}", "BitArray"},
    {"classOf undefined", "UndefinedClass"},
    {"classOf \"s\" == String", "true"},
    {"isKindOf 1 Number", "true"},
    {"isKindOf \"s\" Number", "false"},
    {"struct S (a); classOf (S())", "#Struct:S(a:<data>)"},
};
INSTANTIATE_TEST_SUITE_P(Conversions, EvalTable, ::testing::ValuesIn(kConversions));

// Angles are in degrees. Functions such as sqrt and mod give a float even for integers, whereas
// abs and amax keep the type of their argument. Searches return a position counted from 1, with 0
// for not found, and findString ignores case. The time and float random rows can only check type,
// order and range, because their exact values vary.
const Case kBuiltins[] = {
    {"mod 7 3", "1.0"},
    {"floor 2.5", "2.0"},
    {"ceil 2.1", "3.0"},
    {"abs -3", "3"},
    {"abs -2.5", "2.5"},
    {"sqrt 16", "4.0"},
    {"sin 90", "1.0"},
    {"cos 0", "1.0"},
    {"acos 0", "90.0"},
    {"atan2 1 1", "45.0"},
    {"amax 1 5 3", "5"},
    {"amin #(4, 2, 8)", "2"},
    {"amax #()", "undefined"},
    {"sort #(3, 1, 2)", "#(1, 2, 3)"},
    {"sort #(\"b\", \"a\")", "#(\"a\", \"b\")"},
    {"findItem #(1, 2, 3) 2", "2"},
    {"findItem #(1, 2, 3) 7", "0"},
    {"join #(1) #(2, 3)", "#(1, 2, 3)"},
    {"deleteItem #(1, 2, 3) 2", "#(1, 3)"},
    {"length [3, 4, 0]", "5.0"},
    {"distance [0,0,0] [3,4,0]", "5.0"},
    {"normalize [3, 0, 0]", "[1,0,0]"},
    {"dot [1,2,3] [1,1,1]", "6.0"},
    {"cross [1,0,0] [0,1,0]", "[0,0,1]"},
    {"random 4 4", "4"},
    {"r = random 1.0 2.0; r >= 1 and r <= 2", "true"},
    {"a = timeStamp(); b = timeStamp(); classOf a == Integer and a >= 0 and b >= a", "true"},
    {"execute \"1 + 1\"", "2"},
    {"substring \"hello\" 2 3", "\"ell\""},
    {"findString \"Hello\" \"LL\"", "3"},
    {"toUpper \"abc\"", "\"ABC\""},
    {"filterString \"a,b;c\" \",;\"", "#(\"a\", \"b\", \"c\")"},
    {"format \"% and %\\n\" 1 \"two\"", "OK"},
    {"print 3", "3"},
};
INSTANTIATE_TEST_SUITE_P(Builtins, EvalTable, ::testing::ValuesIn(kBuiltins));

TEST_F(ScriptTest, PrintAndFormatWriteToTheListener) {
    // print writes the printed form and a line end, so strings keep their quotes. format puts
    // strings and names in bare and adds no line end of its own, hence the explicit \n.
    engine.Run("print \"a\"; print #(1, \"b\"); format \"% is %\\n\" #x 1.5");
    EXPECT_EQ(output, "\"a\"\n#(1, \"b\")\nx is 1.5\n");
}

TEST_F(ScriptTest, EachTopLevelValueIsReported) {
    std::vector<std::string> values;
    // The callback runs once per top-level expression, not once per line: the second line reports
    // 2 for the assignment and then 6 for the product.
    engine.Run("1\nx = 2; x * 3\n", {}, [&](const Value& v) { values.push_back(v.ToString()); });
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "6"}));
}

TEST_F(ScriptTest, RandomFollowsTheSeed) {
    engine.SetRandomSeed(7);
    std::string first = Eval("for i = 1 to 5 collect random 1 1000");
    // Setting the seed again restarts the sequence. Without this the second run would go on from
    // the sixth draw, and five draws out of 1000 values would hardly ever repeat.
    engine.SetRandomSeed(7);
    EXPECT_EQ(Eval("for i = 1 to 5 collect random 1 1000"), first);
}

}  // namespace
