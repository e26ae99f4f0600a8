// Bounded random-mutation test of the parser and evaluator: mutants of a corpus of scripts
// must end with a value or a script error, never a crash, a hang or a sanitizer report. A
// watchdog raises the interrupt signal when one mutant runs too long.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "platform/script_engine.h"
#include "script_fixture.h"

namespace {

// The scripts that mutants are made from. The built-in ones keep the list non-empty even if no
// script file is found, which the caller needs because it takes a remainder by the list's size.
std::vector<std::string> Corpus() {
    std::vector<std::string> corpus = {
        "x = 0; for i = 1 to 10 do x += i; print x",
        "fn fact n = if n <= 1 then 1 else n * fact (n - 1)\nprint (fact 5)",
        "a = #(1, 2, 3); a[5] = #{1..3, 7}; append a [1,2,3]; print (a as string)",
        "struct P (x = 0, y = 0, fn len = sqrt (x*x + y*y)); p = P x:3 y:4; print (p.len())",
        "try (throw \"boom\") catch (print (getCurrentException()))",
        "s = \"abc\"; s[2] = \"z\"; append s \"d\"; print (substring s 1 2)",
        "case 2 of (1: print 1; 2: print 2; default: print 3)",
        "i = 0; while i < 5 do (i += 1; if i == 3 do continue); do i -= 1 while i > 0",
        "rollout r \"t\" (label l \"x\" offset:[1,-2]; button b \"B\" width:60\non b pressed do "
        "destroyDialog r)\n"
        "createDialog r 320 200 bgcolor:(color 197 190 180)",
        "m = matrix3 1; m.row4 = [1,2,3]; print (inverse m); q = quat 30 [0,0,1]; print ([1,0,0] * "
        "q)",
        "b = #{1..5} - #{2}; print (b * #{1, 3}); print (-b); print ((b as array) as bitArray)",
        "undo \"x\" on (v = [1,2,3]; v.x = 5; v *= 2); print v",
        "TarvBuildCorner $ (Tarvex.isEP()) (modpanel.getcurrentobject()))",
        "try($.connectEdgePinch = 0 ; $.connectEdgeSlide = 0)catch()",
        "fn k a key:1 = a + key; print (k 2 key:3); f = fn g = 1; print (f())",
        "execute \"print (classOf 1.5)\"; print (isKindOf 1 Number); format \"% %\\n\" 1 #a",
        "global g = 1; (local l = 2; g += l); print g; print (for x in #(1,2,3) where x > 1 "
        "collect x)",
        "x = (if true then 1 else 2) + (case of (true: 3)); print (sort #(3, 1, 2)); print (amax 1 "
        "2)",
    };
    std::error_code ec;
    // With an error code passed in, a folder that cannot be opened yields an empty iteration
    // instead of an exception. Directory order is unspecified, so the same seed may produce other
    // mutants on another machine.
    for (const char* dir : {TARVEX_SOURCE_DIR "/tests/scenarios", TARVEX_SOURCE_DIR "/examples"}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            if (entry.path().extension() != ".ms") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            corpus.push_back(text.str());
        }
    }
    return corpus;
}

// Pieces that mutants get spliced in: lone brackets, quotes and comment marks that unbalance the
// text, keywords without the rest of their construct, numbers at the edge of the integer range,
// and costly or self-referring operations such as #{1..100000} and `append a a`.
const char* const kFragments[] = {"(",           ")",         "[",
                                  "]",           "#(",        "#{",
                                  "}",           ",",         ";",
                                  "\n",          "\"",        "--",
                                  "/*",          "*/",        "..",
                                  ".",           ":",         "::",
                                  "=",           "==",        "+=",
                                  "-",           "+",         "*",
                                  "/",           "^",         "\\",
                                  "$",           "#",         "if ",
                                  " then ",      " else ",    " do ",
                                  "for ",        " in ",      " to ",
                                  " by ",        " collect ", "while ",
                                  "fn ",         "struct ",   "try ",
                                  " catch ",     "case ",     " of ",
                                  "exit",        "continue",  "return ",
                                  "local ",      "global ",   "undo on ",
                                  "max undo",    "rollout ",  "on ",
                                  " and ",       " or ",      "not ",
                                  " as ",        "integer",   "string",
                                  "undefined",   "1e38",      "2147483647",
                                  "-2147483648", "0x",        "1.5",
                                  "x",           "a[1]",      "#{1..100000}",
                                  "gc()",        "throw()",   "execute \"x\"",
                                  "append a a"};

// Applies one to four random edits to its own copy of the text. Each edit measures the text
// afresh, since the one before may have changed its length or emptied it.
std::string Mutate(std::string text, std::mt19937& rng) {
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        std::size_t n = text.size();
        // The position may equal n, which lets an insertion land at the very end. Edits that need
        // an existing byte therefore test at < n first.
        std::size_t at = n == 0 ? 0 : rng() % (n + 1);
        switch (rng() % 5) {
            case 0:  // delete a range
                // Removes 1 to 12 bytes without passing the end: with 3 bytes left, the remainder
                // is 0 to 2 and the length 1 to 3.
                if (n > 0 && at < n) text.erase(at, 1 + rng() % std::min<std::size_t>(n - at, 12));
                break;
            case 1:  // insert a fragment of the language
                text.insert(at, kFragments[rng() % std::size(kFragments)]);
                break;
            case 2:  // duplicate a range
                if (n > 0 && at < n)
                    text.insert(at, text.substr(at, 1 + rng() % std::min<std::size_t>(n - at, 24)));
                break;
            case 3:  // overwrite a byte with anything
                // Can produce a zero byte or broken UTF-8, so the lexer gets more than plain text.
                if (n > 0 && at < n) text[at] = static_cast<char>(rng() % 256);
                break;
            default:  // cut the text short
                // at is never above n, so this only shortens, possibly to nothing.
                text.resize(at);
                break;
        }
    }
    return text;
}

// Raises the interrupt signal when a mutant has run for longer than its allowance.
class Watchdog {
  public:
    // Starting the thread here relies on thread_ being the last member: the mutex, the condition
    // variable and both flags are initialised before Loop can touch them.
    Watchdog() : thread_([this] { Loop(); }) {}
    ~Watchdog() {
        {
            // The flag has to change under the lock. Otherwise Loop could test stop_, miss the
            // notification and then wait for good, leaving join stuck.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // Starts or replaces the allowance. The notification gets Loop out of its untimed wait, or out
    // of a timed wait for an older deadline, so that it picks up the new one.
    void Arm(std::chrono::milliseconds allowance) {
        std::lock_guard lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + allowance;
        armed_ = true;
        wake_.notify_all();
    }
    // Needs no notification: if Loop is in a timed wait, it finds armed_ false when it wakes and
    // raises nothing.
    void Disarm() {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }

  private:
    // Runs on the watchdog's thread and holds the mutex except while waiting. Every wake-up,
    // spurious ones included, goes back to the top and reads the flags again.
    void Loop() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (!armed_) {
                wake_.wait(lock);
                continue;
            }
            // armed_ is tested again after the wait because Disarm may have run while the mutex
            // was released.
            if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_) {
                SignalInterrupt();
                // One signal per Arm; the loop then goes back to the untimed wait.
                armed_ = false;
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

TEST(Mutation, MutantsEndWithAValueOrAScriptError) {
    const std::vector<std::string> corpus = Corpus();
    // A fixed seed repeats the same sequence of mutants for the same corpus, which helps to
    // reproduce a failure.
    std::mt19937 rng(20261222);
    Watchdog watchdog;
    const auto budget = std::chrono::seconds(5);
    const auto start = std::chrono::steady_clock::now();
    int runs = 0, errors = 0;
    // Stops at 20000 mutants or after five seconds, whichever comes first, so the number of runs
    // depends on the machine.
    for (; runs < 20000 && std::chrono::steady_clock::now() - start < budget; ++runs) {
        std::string mutant = Mutate(corpus[rng() % corpus.size()], rng);
        // A new engine per mutant keeps globals and redefined functions from leaking into the next
        // one.
        tarvex::host::ScriptEngine engine;
        std::size_t printed = 0;
        engine.SetOutput([&](std::string_view text) { printed += text.size(); });
        // The allowance of 150 ms covers both runs of the mutant below.
        watchdog.Arm(std::chrono::milliseconds(150));
        try {
            engine.Run(mutant, "mutant.ms");
            // Reached only if the first run raised no error. The result does not matter, as `||
            // true` accepts either; the point is to take the mutant through the second entry
            // point. That one gets a C string, so it sees the text only up to the first zero byte.
            EXPECT_TRUE(ExecuteMAXScriptScript(mutant.c_str()) || true);
        } catch (const ScriptError& e) {
            ++errors;
            // Every error says what went wrong, except a script's own `throw ""`.
            EXPECT_TRUE(!e.Message().empty() || e.Kind() == ScriptErrorKind::Thrown) << mutant;
        }
        watchdog.Disarm();
        // Must follow Disarm. The watchdog signals only while armed and under its mutex, so once
        // Disarm has returned no new signal can come, and this removes one that arrived just as
        // the mutant ended. In the reverse order it could stay set and interrupt the next mutant.
        ClearInterrupt();
    }
    RecordProperty("mutants", runs);
    // Too few runs, or not a single error, would mean that the test had hardly tried anything.
    EXPECT_GT(runs, 100);
    EXPECT_GT(errors, 0);
}

}  // namespace
