/*
 * Calls registered script functions on small random scenes, looking for crashes, hangs, broken
 * meshes and faulty undo. Run makes a Runner, which builds each scene with MakeScene, lets
 * ArgumentMaker draw arguments from a function's signature, and checks the host and the meshes
 * after each call. RunUndoWalk makes a Walker, which records the mesh state after the steps that
 * leave an undo entry, then undoes and redoes them all and compares. Both report through the same
 * Report, draw from one seeded generator and keep the current call in globals that a watchdog
 * thread and the sanitizer callback read. The host's undo, scene and view services are
 * process-wide, so ResetHost runs before every scene, and runs must not overlap.
 */
#include "fuzz/property/property_fuzzer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include "frame/module_state.h"
#include "fuzz/property/fuzz_meshes.h"
#include "host/image/bitmaps.h"
#include "host/image/image_file.h"
#include "host/scene/core_interface.h"
#include "host/scene/scene.h"
#include "host/script/engine.h"
#include "host/script/host_surface.h"
#include "host/script/host_values.h"
#include "host/undo/undo.h"
#include "host/view/input.h"
#include "host/view/view_services.h"
#include "platform/function_signature.h"
#include "platform/mesh_check.h"
#include "platform/primitive.h"
#include "platform/random.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>) && defined(TARVEX_CHECKED)
#include <sanitizer/common_interface_defs.h>
// Set only when the sanitizer header exists and the build is checked; otherwise StartWatchdog
// installs no death callback, and only a hang prints the current call.
#define TARVEX_FUZZ_DEATH_CALLBACK 1
#endif
#endif

namespace tarvex::fuzz {

namespace {

#ifdef TARVEX_CHECKED
constexpr bool kCheckedBuild = true;
#else
constexpr bool kCheckedBuild = false;
#endif

using host::EditPolyModifier;
using host::SceneNode;

// ---- The call being made, for crash and hang reports -------------------------------------

// What replays the call being made, in a plain buffer that outlives every destructor: the
// sanitizers' death callback may read it while the program exits.
std::mutex g_currentMutex;
// Text longer than 1023 characters is cut off by SetCurrent, which keeps the terminating zero.
char g_current[1024] = "(idle)";
// Zero means that no call is running. The watchdog ignores that value, so the time spent building
// scenes or checking meshes does not count as a hang.
std::atomic<long long> g_callStartedMs{0};
// The watchdog and the sanitizer callback may both want to report; the first to set this flag
// prints and the other stays quiet.
std::atomic<bool> g_dying{false};

// The steady clock is used because a change of the system time would otherwise look like a hang or
// hide one.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetCurrent(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_currentMutex);
    std::snprintf(g_current, sizeof g_current, "%s", text.c_str());
}

// Once only, and without waiting for the lock: a report may come from inside SetCurrent.
void PrintCurrent(const char* why) {
    if (g_dying.exchange(true)) return;
    // If the lock is taken, the text is printed all the same and may be half written; waiting here
    // could block a dying process for good.
    const bool locked = g_currentMutex.try_lock();
    std::fprintf(stderr, "\nproperty fuzzer: %s during %s\n", why, g_current);
    std::fflush(stderr);
    if (locked) g_currentMutex.unlock();
}

// May be called before every run: the thread and the death callback are set up once per process,
// and later calls only change the limit. The limit is static because the detached thread outlives
// this call, and atomic because that thread reads it while a later call may write it.
void StartWatchdog(int hangSeconds) {
    static bool started = false;
    static std::atomic<int> limitMs{0};
    limitMs = hangSeconds * 1000;
    if (started) return;
    started = true;
    std::thread([] {
        while (true) {
            // The thread looks five times a second, so a hang is reported up to about 200 ms after
            // the limit has passed.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Read once into a local, so that a call ending between the test for zero and the
            // subtraction cannot turn a zero start time into a huge elapsed time.
            const long long start = g_callStartedMs.load();
            if (start != 0 && NowMs() - start > limitMs.load()) {
                PrintCurrent("hang");
                // Leaves without running destructors or exit handlers, since the stuck thread is
                // still using the objects they would destroy. Exit code 3 tells a hang from other
                // endings.
                std::_Exit(3);
            }
        }
    }).detach();
#ifdef TARVEX_FUZZ_DEATH_CALLBACK
    __sanitizer_set_death_callback([] { PrintCurrent("sanitizer report"); });
#endif
}

// ---- Random draws -----------------------------------------------------------------------

class Draw {
  public:
    explicit Draw(std::uint64_t seed) : rng_(seed) {}
    int Int(int lo, int hi) {
        // The standard distribution requires lo <= hi, so an empty or reversed range gives lo. No
        // random number is consumed then, which shifts all later draws compared with a run where
        // the range was wider.
        return hi <= lo ? lo : std::uniform_int_distribution<int>(lo, hi)(rng_);
    }
    float Real(float lo, float hi) {
        return hi <= lo ? lo : std::uniform_real_distribution<float>(lo, hi)(rng_);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    template <class T>
    const T& Pick(const std::vector<T>& items) {
        // The list must not be empty: Int(0, -1) gives 0 and would index past the end. The result
        // refers into the list, so a caller passing a temporary vector must copy the item within
        // the same statement, as the callers here do.
        return items[size_t(Int(0, int(items.size()) - 1))];
    }
    // Hands out the generator itself, not a copy, so picking a mesh advances the same sequence as
    // every other draw.
    std::mt19937_64& Engine() { return rng_; }

  private:
    std::mt19937_64 rng_;
};

// Looks at every vertex slot up to numv whatever its flags, so a non-finite position in a dead
// vertex counts too. A mesh without vertices is finite.
bool AllFinite(const MNMesh& mesh) {
    for (int i = 0; i < mesh.numv; ++i) {
        const Point3& p = mesh.v[size_t(i)].p;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    }
    return true;
}

// True when every mesh on the node's stack is finite: its Editable Poly (unless `withBase` is
// false) and each Edit Poly modifier's output but `skip` (TarvAddMod puts new modifiers above
// the scene's own, and tools that read an evaluated node copy what its top holds).
bool StackFinite(SceneNode* node, bool withBase = true, const EditPolyModifier* skip = nullptr) {
    // A deleted node counts as finite, because its meshes are no longer checked. The node object
    // is still read after DeleteNode, so callers rely on the pointer outliving the deletion.
    if (!node || node->deleted) return true;
    if (host::PolyObject* poly = node->BasePoly(); withBase && poly && !AllFinite(poly->mesh()))
        return false;
    for (Modifier* m : host::ModifiersOf(node))
        if (auto* ep = dynamic_cast<EditPolyModifier*>(m);
            ep && ep != skip && !AllFinite(ep->output()))
            return false;
    return true;
}

// True when an argument carries a non-finite number (a NaN or infinite float, point, ray or
// matrix part, also inside an array): a position asked for explicitly may then be non-finite
// (the direct edits write what they are given); any other new non-finite position is a fault.
bool NonFiniteArgument(const std::vector<Value>& args) {
    // Recurses into arrays, so one infinite float inside an array of points is enough. Huge but
    // finite numbers such as 3e38 do not count, so a tool that overflows on them is still
    // reported.
    auto finite = [](float f) { return std::isfinite(f); };
    for (const Value& v : args) {
        switch (v.Kind()) {
            case ValueKind::Float:
                if (!finite(v.AsFloat())) return true;
                break;
            case ValueKind::Point2: {
                const Point2 p = v.AsPoint2();
                if (!finite(p.x) || !finite(p.y)) return true;
                break;
            }
            case ValueKind::Point3:
            case ValueKind::Color:
                if (!IsFinite(v.AsPoint3())) return true;
                break;
            case ValueKind::Ray:
                if (!IsFinite(v.AsRay().p) || !IsFinite(v.AsRay().dir)) return true;
                break;
            case ValueKind::Matrix3:
                // All four rows are checked, the translation row included.
                for (int r = 0; r < 4; ++r)
                    if (!IsFinite(v.AsMatrix3().GetRow(r))) return true;
                break;
            case ValueKind::Array:
                if (NonFiniteArgument(v.AsArray())) return true;
                break;
            default:
                break;
        }
    }
    return false;
}

// ---- One scene --------------------------------------------------------------------------

struct Scene {
    std::string meshKind;
    // Points into the host's scene, which owns the node; the next ResetHost ends its use, and the
    // runners then replace the whole Scene.
    SceneNode* node = nullptr;
    EditPolyModifier* mod = nullptr;  // null: the Editable Poly path
    SceneNode* other = nullptr;       // a second node for the arguments that name one
    // The same objects as the pointers above, in the form a script would hold them. modValue keeps
    // its default when the scene has no modifier.
    Value nodeValue, modValue, otherValue;
    Value staleNodeValue, staleModValue;  // a deleted node and the modifier of a deleted node
    bool nodeDeleted = false;             // the target node itself was deleted
    bool inputHadNonFinite = false;

    // The node's Editable Poly mesh; an empty one when the node's stack no longer reaches an
    // Editable Poly (a stack of more derived objects than the host unwraps).
    MNMesh& Base() const {
        // One shared empty mesh for all scenes. It is emptied again on each such call, so anything
        // a caller wrote into it does not last.
        static MNMesh none;
        host::PolyObject* poly = node->BasePoly();
        return poly ? poly->mesh() : (none = MNMesh());
    }
    // The mesh that argument ranges are drawn from: the modifier's output if there is one, else
    // the base mesh.
    MNMesh& Mesh() const { return mod ? mod->output() : Base(); }
};

// Builds the engine on first use and keeps it for the whole process; ResetHost leaves it alone, so
// a global defined by a script stays defined across scenes. Script output is thrown away to keep
// the fuzzer's own messages readable.
host::ScriptEngine& Engine() {
    static host::ScriptEngine* engine = [] {
        auto* e = new host::ScriptEngine();  // lives until the program ends
        e->SetOutput([](std::string_view) {});
        host::InstallHostSurface();
        host::ConnectScriptEngine(*e);
        return e;
    }();
    return *engine;
}

// Puts the process-wide host state back to its start. A Scene made earlier must not be used
// afterwards, which is why MakeScene calls this before anything else and the runners call it once
// more at the end.
void ResetHost() {
    host::undo::TheUndo().Reset();
    host::undo::InstallUndoSystem();
    host::TheScene().Reset();
    host::TheCoreInterface().Reset();
    host::InstallCoreInterface();
    host::view::ResetViewServices();
    ResetAllModuleState();  // before the bitmaps: canvas state may hold some
    host::image::FreeAllBitmaps();
    ClearInterrupt();
    NeedsRedrawClear();
}

// Turns a script error into undefined. Only ScriptError is caught, so any other exception goes on
// to the caller.
Value RunQuiet(std::string_view text) {
    try {
        return Engine().Run(text, "fuzz.ms");
    } catch (const ScriptError&) {
        return Value::Undefined();
    }
}

// Random selections at every level, a random sub-object level, some hidden elements.
void Scramble(MNMesh& mesh, Draw& draw) {
    // One rate is drawn for the whole mesh and used at all three levels, but each element is then
    // drawn by itself. The vertex, edge and face selections therefore do not match one another, as
    // after separate selections by a user.
    const double selected = draw.Real(0, 0.6f);
    for (int i = 0; i < mesh.numv; ++i)
        if (draw.Chance(selected)) mesh.v[size_t(i)].SetFlag(MN_SEL);
    for (int i = 0; i < mesh.nume; ++i)
        if (draw.Chance(selected)) mesh.e[size_t(i)].SetFlag(MN_SEL);
    for (int i = 0; i < mesh.numf; ++i)
        if (draw.Chance(selected)) mesh.f[size_t(i)].SetFlag(MN_SEL);
    // One mesh in five gets hidden elements. Faces and vertices are hidden independently, so a
    // visible face may have hidden corners.
    if (draw.Chance(0.2)) {
        for (int i = 0; i < mesh.numf; ++i)
            if (draw.Chance(0.15)) mesh.f[size_t(i)].SetFlag(MN_HIDDEN);
        for (int i = 0; i < mesh.numv; ++i)
            if (draw.Chance(0.1)) mesh.v[size_t(i)].SetFlag(MN_HIDDEN);
    }
    mesh.selLevel = draw.Int(0, 3);
}

Value ModifierValueOf(SceneNode* node) {
    // Script indices start at 1, and both callers have just put one modifier on a new node, so the
    // first entry is that modifier. Going through a script gives the value the way a real script
    // would get it.
    return RunQuiet("(getNodeByName \"" + node->name + "\").modifiers[1]");
}

// Builds the target node "Fuzz", a second node "Other", an Edit Poly modifier on half of the
// scenes and, on about a third, a deleted node whose values are kept. The script texts elsewhere
// find the target by the name "Fuzz", so the name must not change alone.
Scene MakeScene(Draw& draw, const MeshSource& meshes) {
    ResetHost();
    Scene s;
    NamedMesh named = meshes.Pick(draw.Engine());
    s.meshKind = named.kind;
    MNMesh mesh = std::move(named.mesh);
    // Copied before Scramble, to fall back on when the random flags make CheckMesh complain.
    // CheckMesh returns an empty text for a valid mesh.
    MNMesh unscrambled = mesh;
    Scramble(mesh, draw);
    if (!CheckMesh(mesh).empty()) mesh = std::move(unscrambled);
    s.inputHadNonFinite = !AllFinite(mesh);
    host::Scene& scene = host::TheScene();
    s.node = scene.CreateNode("Fuzz", std::make_unique<host::PolyObject>(std::move(mesh)));
    scene.selection = {s.node};
    s.other = scene.CreateNode("Other",
                               std::make_unique<host::PolyObject>(meshes.Pick(draw.Engine()).mesh));
    if (draw.Chance(0.5)) {
        // The scene takes ownership of the modifier; the raw pointer stays in Scene for direct
        // access to its output.
        s.mod = static_cast<EditPolyModifier*>(
            scene.AddModifier(s.node, std::make_unique<EditPolyModifier>()));
        scene.modPanelCurrent = s.mod;
        // Gives the modifier the level drawn by Scramble, because ArgumentMaker reads selLevel
        // from Mesh(), which is the modifier's output here.
        s.mod->output().selLevel = s.node->BasePoly()->mesh().selLevel;
    } else {
        // Without a modifier the panel shows the Editable Poly itself, so functions that ask for
        // the current object find the target on both paths.
        scene.modPanelCurrent = s.node->BasePoly();
    }
    s.nodeValue = host::NodeByPathValue("Fuzz");
    s.otherValue = host::NodeByPathValue("Other");
    if (s.mod) s.modValue = ModifierValueOf(s.node);
    if (draw.Chance(0.3)) {
        // A node deleted with its modifier: both values stay in the scripts' hands.
        SceneNode* gone = scene.CreateNode(
            "Gone", std::make_unique<host::PolyObject>(meshes.Pick(draw.Engine()).mesh));
        scene.AddModifier(gone, std::make_unique<EditPolyModifier>());
        // Both values must be fetched before DeleteNode, while the node can still be found by
        // name.
        s.staleNodeValue = host::NodeByPathValue("Gone");
        s.staleModValue = ModifierValueOf(gone);
        scene.DeleteNode(gone);
    }
    return s;
}

// ---- Arguments --------------------------------------------------------------------------

struct CallPlan {
    std::vector<Value> args;
    bool wellFormed = true;  // every argument drawn as a script would pass it
    bool stale = false;      // the target is a deleted node or a stale modifier
};

// Draws the arguments of one call from the function's signature and the state of the scene at that
// moment. It keeps references only, so Draw, Scene and Options must outlive it; the runners make a
// new one for every call.
class ArgumentMaker {
  public:
    ArgumentMaker(Draw& draw, const Scene& scene, const Options& options)
        : draw_(draw), scene_(scene), options_(options) {}

    // Walks the signature in order. The target arguments are chosen together so that they agree
    // with one another, and every other argument is either an edge value or a well-formed one. The
    // caller learns from wellFormed and stale whether the function was bound to refuse the call.
    CallPlan Make(const FunctionSignature& sig) {
        CallPlan plan;
        const MNMesh& mesh = scene_.Mesh();
        // Half of the calls get no edge values at all, so that enough calls get past the argument
        // checks and do real work. In the others each ordinary argument has a chance of 5 to 40
        // percent.
        const double edgeRate = draw_.Chance(0.5) ? 0.0 : draw_.Real(0.05f, 0.4f);
        // Starts as the mesh's own level and follows a level argument once one is drawn, so that a
        // later LevelSet has the right length.
        int level = mesh.selLevel;
        // The path of this call: usually the scene's own, sometimes a stale target.
        const bool staleTarget = !scene_.staleModValue.IsUndefined() && draw_.Chance(0.15);
        // With a stale target in a scene without a modifier, half of the calls go through the
        // stale modifier and half through the deleted node.
        const bool useMod = scene_.mod != nullptr || (staleTarget && draw_.Chance(0.5));
        for (size_t i = 0; i < sig.args.size(); ++i) {
            const ArgSignature& a = sig.args[i];
            // Arguments are positional, so leaving out one optional argument means leaving out all
            // that follow.
            if (a.optional && draw_.Chance(0.5)) break;
            Value v;
            if (a.kind == ArgKind::UseModifier) {
                // Must agree with the Modifier argument below: 1 goes with a modifier value, 0
                // with undefined.
                v = Value::Integer(useMod ? 1 : 0);
            } else if (a.kind == ArgKind::Modifier) {
                v = useMod ? (staleTarget ? scene_.staleModValue : scene_.modValue)
                           : Value::Undefined();
                // The flag is only ever raised in this loop, so a later argument cannot clear what
                // an earlier one found.
                plan.stale = plan.stale || (useMod && staleTarget);
            } else if (a.kind == ArgKind::Node && int(i) == sig.NodePosition()) {
                // Only the node at the target position is treated here. Other node arguments fall
                // through and are drawn by WellFormed or EdgeValue like any other value.
                v = staleTarget && !useMod ? scene_.staleNodeValue : scene_.nodeValue;
                plan.stale = plan.stale || (staleTarget && !useMod && sig.paths != 0);
            } else if (draw_.Chance(edgeRate)) {
                v = EdgeValue(a, mesh);
                // Caps only edge values of tools that edit topology, and only in the checked
                // build; the reason stands at CheckedBuildCount.
                if (kCheckedBuild && (sig.effects & kEditsTopology)) v = CheckedBuildCount(a, v);
                plan.wellFormed = false;
            } else {
                v = WellFormed(a, mesh, level);
            }
            // An edge value can also set the level. An integer other than 2 or 3 makes Count use
            // the number of vertices for a LevelSet.
            if (a.role == ArgRole::Level && v.IsInteger()) level = v.AsInteger();
            plan.args.push_back(std::move(v));
        }
        // Now and then the list is cut to a random length. The call stays well formed only if the
        // required arguments are still there: with MinArgs of 3, a cut to 2 clears the flag and a
        // cut to 4 leaves it as it was.
        if (draw_.Chance(0.03)) {
            plan.args.resize(size_t(draw_.Int(0, int(plan.args.size()))));
            plan.wellFormed = plan.wellFormed && int(plan.args.size()) >= sig.MinArgs();
        } else if (draw_.Chance(0.03)) {
            // One surplus integer at the end; wellFormed is left as it was.
            plan.args.push_back(Value::Integer(draw_.Int(-5, 5)));
        }
        return plan;
    }

  private:
    // How many elements a number or set may refer to. Roles that name no element get the vertex
    // count, which EdgeValue then uses as a size to draw around.
    int Count(ArgRole role, const MNMesh& mesh, int level) const {
        switch (role) {
            case ArgRole::VertexNumber:
            case ArgRole::VertexSet:
                return mesh.numv;
            case ArgRole::EdgeNumber:
            case ArgRole::EdgeSet:
                return mesh.nume;
            case ArgRole::FaceNumber:
            case ArgRole::FaceIndex:
            case ArgRole::FaceSet:
                return mesh.numf;
            case ArgRole::LevelSet:
                // For a cube with 8 vertices, 12 edges and 6 faces, level 3 gives 6, level 2 gives
                // 12, and any other level gives 8.
                return level == 3 ? mesh.numf : level == 2 ? mesh.nume : mesh.numv;
            case ArgRole::MapVertexSet: {
                // Map channel 1 is the one measured. If it is missing or dead, the number of mesh
                // vertices stands in, so the set still has a plausible length.
                const MNMap* map = mesh.M(1);
                return map && !map->GetFlag(MN_DEAD) ? map->numv : mesh.numv;
            }
            default:
                return mesh.numv;
        }
    }

    Value RandomBits(int size) {
        BitArray bits(std::max(size, 0));
        // The rates 0 and 1 are in the list so that wholly empty and wholly full sets turn up
        // often, which a rate drawn evenly would hardly ever give.
        const double rate = draw_.Pick(std::vector<double>{0.0, 0.1, 0.3, 0.7, 1.0});
        for (int i = 0; i < size; ++i)
            if (draw_.Chance(rate)) bits.Set(i);
        return Value::BitArray(std::move(bits));
    }

    Value File(bool output) {
        const std::string& dir = options_.workFolder;
        // Only four output names exist, so later calls also write over files that earlier calls
        // left.
        if (output) return Value::String(dir + "/out" + std::to_string(draw_.Int(0, 3)) + ".png");
        // Mixes readable images with a name that this code never writes and a damaged file, so the
        // failing paths of image loading are reached by well-formed calls too.
        return Value::String(draw_.Pick(std::vector<std::string>{
            dir + "/image.png", dir + "/small.png", dir + "/missing.png", dir + "/junk.png", ""}));
    }

    Value Number(const ArgSignature& a, bool integer) {
        float lo = a.low, hi = a.high;
        // Equal limits mean that the signature gives no range; integers then come from -2 to 8 and
        // floats from -2 to 2.
        if (lo == hi) {
            lo = integer ? -2.0f : -2.0f;
            hi = integer ? 8.0f : 2.0f;
        }
        // The limits are floats and the cast drops the fraction, so a range of 1 to 3.9 gives the
        // integers 1 to 3. Both ends can be drawn.
        if (integer) return Value::Integer(draw_.Int(int(lo), int(hi)));
        return Value::Float(draw_.Real(lo, hi));
    }

    Point3 RandomPoint() { return {draw_.Real(-2, 4), draw_.Real(-2, 4), draw_.Real(-2, 4)}; }

    // The role decides first, since it says which element a value refers to; only a role without
    // its own case falls through to the kind.
    Value WellFormed(const ArgSignature& a, const MNMesh& mesh, int level) {
        const int count = Count(a.role, mesh, level);
        switch (a.role) {
            case ArgRole::VertexNumber:
            case ArgRole::EdgeNumber:
            case ArgRole::FaceNumber:
                // Element numbers count from 1. On an empty mesh the result is 1, which refers to
                // nothing, so even a well-formed call may have to be refused.
                return Value::Integer(draw_.Int(1, std::max(count, 1)));
            case ArgRole::FaceIndex:
                // Counts from 0, unlike the numbers above: with 6 faces a FaceNumber is 1 to 6 and
                // a FaceIndex 0 to 5.
                return Value::Integer(draw_.Int(0, std::max(count - 1, 0)));
            case ArgRole::VertexSet:
            case ArgRole::EdgeSet:
            case ArgRole::FaceSet:
            case ArgRole::LevelSet:
            case ArgRole::MapVertexSet:
                return RandomBits(count);
            case ArgRole::ImageFile:
                return File(false);
            case ArgRole::OutputFile:
                return File(true);
            default:
                break;
        }
        switch (a.kind) {
            case ArgKind::Node:
                // One time in five the second node is the target itself, to reach tools that read
                // and write the same mesh.
                return draw_.Chance(0.8) ? scene_.otherValue : scene_.nodeValue;
            case ArgKind::Integer:
                return Number(a, true);
            case ArgKind::Float:
                return Number(a, false);
            case ArgKind::Bool:
                // Scripts also pass 0 or 1 where a boolean is expected, so one in five is drawn
                // that way.
                return draw_.Chance(0.8) ? Value::Bool(draw_.Chance(0.5))
                                         : Value::Integer(draw_.Int(0, 1));
            case ArgKind::Point2:
                return Value::Point2(draw_.Real(0, 640), draw_.Real(0, 480));
            case ArgKind::Point3: {
                const Point3 p = RandomPoint();
                return Value::Point3(p);
            }
            case ArgKind::Ray: {
                // Starts at a height of 4 to 10, since RandomPoint gives -2 to 4 and 6 is added.
                // With the direction pointing down and tilted a little, many rays have a chance to
                // hit the mesh. The direction is not normalized.
                const Point3 origin = RandomPoint() + Point3(0, 0, 6);
                Point3 dir(draw_.Real(-0.3f, 0.3f), draw_.Real(-0.3f, 0.3f), -1);
                return Value::Ray(::Ray{origin, dir});
            }
            case ArgKind::Matrix: {
                Matrix3 m;
                m.SetTrans(RandomPoint());
                return Value::Matrix3(m);
            }
            case ArgKind::String:
                return Value::String("fuzz");
            case ArgKind::BitArray:
                return RandomBits(mesh.numv);
            case ArgKind::Array: {
                std::vector<Value> points;
                // Usually one point per vertex; one time in five the list has any length up to
                // three more than there are vertices, so it may be too short or too long.
                const int n = draw_.Chance(0.8) ? mesh.numv : draw_.Int(0, mesh.numv + 3);
                for (int i = 0; i < n; ++i) points.push_back(Value::Point3(RandomPoint()));
                return Value::Array(std::move(points));
            }
            case ArgKind::Function:
                // Looks up the global that Runner defines for tracking; if the lookup raises a
                // script error, the argument is undefined.
                return RunQuiet("fuzzTrackCallback");
            case ArgKind::Any:
                return draw_.Chance(0.5) ? Value::Undefined() : Value::Integer(1);
            default:
                return Value::Undefined();
        }
    }

    // The checked build validates the whole mesh after every kernel edit, so a tool told to
    // make millions of elements (clamped by the tool to a thousand per edge, say) costs the
    // square of that there: far past the hang limit, though the release build makes the same
    // call in a fraction of a second. In the checked build the counts of the tools that make
    // elements stay at most 4 times their usual range; the release runs keep every value.
    static Value CheckedBuildCount(const ArgSignature& a, const Value& v) {
        // Ranges below 4, or no range at all, count as 4. A high of 10 gives a limit of 40, and a
        // high of 0 gives 16.
        const float limit = std::max(a.high, 4.0f) * 4.0f;
        // Converted to double before abs, because the smallest int has no positive counterpart and
        // abs on the int would overflow. With a limit of 40, the largest int becomes 40 and the
        // smallest -40.
        if (v.IsInteger() && std::abs(double(v.AsInteger())) > limit)
            return Value::Integer(v.AsInteger() > 0 ? int(limit) : -int(limit));
        // Infinity and NaN pass through unchanged, so the checked build still tests how tools
        // treat them.
        if (v.IsFloat() && std::abs(v.AsFloat()) > limit && std::isfinite(v.AsFloat()))
            return Value::Float(v.AsFloat() > 0 ? limit : -limit);
        return v;
    }

    // Picks one of six groups without looking at the argument's kind, so a point may land where a
    // node is expected. In several groups every candidate is built before one is picked, and the
    // RandomBits calls use up random numbers even when their result is dropped; changing such a
    // list therefore changes all later draws of a seed.
    Value EdgeValue(const ArgSignature& a, const MNMesh& mesh) {
        constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
        constexpr float kInf = std::numeric_limits<float>::infinity();
        // Uses the mesh's own level, not the one a level argument of this call may have set, so a
        // set can also fit the wrong level.
        const int count = Count(a.role, mesh, mesh.selLevel);
        switch (draw_.Int(0, 5)) {
            case 0:  // numbers at and past every limit
                // With 8 vertices, count and count + 1 are 8 and 9: the first is the last valid
                // number counting from 1 but already too large counting from 0.
                return draw_.Pick(std::vector<Value>{
                    Value::Integer(0), Value::Integer(-1), Value::Integer(count),
                    Value::Integer(count + 1), Value::Integer(std::numeric_limits<int>::max()),
                    Value::Integer(std::numeric_limits<int>::min()), Value::Integer(1 << 24)});
            case 1:
                // Besides NaN and the infinities: 3e38 is close to the largest float, so doubling
                // it overflows; 1e-38 is too small to be a normal float; 2147483648 is one more
                // than the largest 32-bit int, so casting it to int is undefined.
                return draw_.Pick(std::vector<Value>{
                    Value::Float(kNaN), Value::Float(kInf), Value::Float(-kInf),
                    Value::Float(3e38f), Value::Float(-3e38f), Value::Float(1e-38f),
                    Value::Float(-0.0f), Value::Float(2147483648.0f)});
            case 2:  // bit arrays: empty, one bit, far too long
                return draw_.Pick(std::vector<Value>{Value::BitArray(BitArray()), RandomBits(1),
                                                     RandomBits(count * 3 + 100),
                                                     RandomBits(std::max(count - 1, 0))});
            case 3:  // points with non-finite or huge parts
                // Includes a ray with a zero direction, which cannot be normalized, and 2D points
                // where a 3D one may be expected.
                return draw_.Pick(std::vector<Value>{
                    Value::Point3(kNaN, 0, 0), Value::Point3(kInf, -kInf, 1),
                    Value::Point3(3e38f, 3e38f, -3e38f), Value::Point2(kNaN, kInf),
                    Value::Point2(-3e38f, 3e38f), Value::Ray(::Ray{{0, 0, 5}, {0, 0, 0}}),
                    Value::Ray(::Ray{{kNaN, 0, 0}, {0, 0, -1}}), Value::Point3(0, 0, 0)});
            case 4:  // values of other kinds
                return draw_.Pick(std::vector<Value>{
                    Value::Undefined(), Value::String("junk"), Value::Name("junk"),
                    Value::Array({}), Value::Ok(), Value::Bool(true), scene_.otherValue,
                    scene_.modValue, Value::Color(1, 2, 3)});
            default:  // a well-formed value of the wrong role: any integer, any set
                return Value::Integer(draw_.Int(-3, count + 3));
        }
    }

    Draw& draw_;
    const Scene& scene_;
    const Options& options_;
};

// ---- Mouse input ------------------------------------------------------------------------

void RandomInput(Draw& draw, bool forTracking) {
    using host::view::MouseAction;
    // The range reaches a little past 640 by 480 on every side, so the cursor is sometimes outside
    // the area that point arguments are drawn from.
    host::view::SetCursorClientPos({draw.Int(-20, 660), draw.Int(-20, 500)});
    // Functions that only read the cursor need no events. A nested call stops here too, because
    // clearing or filling the queue would disturb the tracking run that is reading it.
    if (!forTracking) return;
    host::view::ClearMessageQueue();
    // Presses and releases are drawn independently, so a release may come without a press and a
    // press may stay open when the queue ends.
    const int events = draw.Int(0, 12);
    for (int i = 0; i < events; ++i) {
        const IPoint2 at{draw.Int(-10, 650), draw.Int(-10, 490)};
        const host::view::KeyModifiers mods{draw.Chance(0.3), draw.Chance(0.3), draw.Chance(0.2)};
        switch (draw.Int(0, 6)) {
            case 0:
                host::view::PostMouse(MouseAction::Down, at, mods);
                break;
            case 1:
                host::view::PostMouse(MouseAction::Up, at, mods);
                break;
            case 2:
                host::view::PostMouse(MouseAction::RightDown, at, mods);
                break;
            case 3:
                host::view::PostMouse(MouseAction::RightUp, at, mods);
                break;
            case 4: {
                // One code stands in the list twice and is drawn twice as often.
                const int key =
                    draw.Pick(std::vector<int>{0x11, 0x10, 0x5A, 0x41, 0x72, 0x73, 0x41});
                host::view::PostKey(draw.Chance(0.5), key);
                break;
            }
            default:
                host::view::PostMouse(MouseAction::Move, at, mods);
                break;
        }
    }
    // Usually the user presses Escape at the end; otherwise the queue runs dry.
    if (draw.Chance(0.8)) {
        host::view::PostKey(true, 0x1B);
        host::view::PostKey(false, 0x1B);
    }
}

// ---- The run ----------------------------------------------------------------------------

// The functions a run calls: those it names, else every fuzzable one.
std::vector<std::string> ChosenFunctions(const Options& options) {
    return options.functions.empty() ? FuzzableFunctions() : options.functions;
}

// The work folder and the host's output folder in it, the script engine and the watchdog:
// what every kind of run needs before its first scene.
void PrepareHost(const Options& options) {
    // An existing folder is fine; a folder that cannot be created throws, which ends the run
    // before any call.
    std::filesystem::create_directories(options.workFolder);
    host::image::SetOutputFolder(options.workFolder + "/out");
    Engine();
    StartWatchdog(options.hangSeconds);
}

std::string Describe(const std::string& name, const std::vector<Value>& args) {
    std::string text = name;
    for (const Value& v : args) {
        std::string s = v.ToString();
        // Keeps reports short: a value of 60 characters is shown whole, and one of 61 becomes its
        // first 57 characters and three dots.
        if (s.size() > 60) s = s.substr(0, 57) + "...";
        text += " (" + s + ")";
    }
    return text;
}

// Makes random calls and checks the state after each. It keeps the scene and the call index as
// members because a tracking run comes back into the same object through TrackStep, which draws
// from the same generator and calls OneCall on the same scene.
class Runner {
  public:
    // The generator is seeded once and runs on from scene to scene. Getting back to scene 5
    // therefore takes the same options and the scenes before it, not just its number. The report
    // and options are held by reference and must outlive the runner.
    Runner(const Options& options, Report& report)
        : options_(options), report_(report), meshes_(options.objFolder), draw_(options.seed) {}

    void Run() {
        PrepareHost(options_);
        WriteInputImages();
        DefineTrackCallback();
        names_ = ChosenFunctions(options_);
        if (options_.soak)
            // Each call of these keeps a new modifier with its own copy of the mesh on the node:
            // growth of the scene itself, which the soak would mistake for a leak.
            std::erase_if(names_, [](const std::string& name) {
                const FunctionSignature* s = FindSignature(name);
                return s && (s->effects & kEditsScene);
            });
        // Pick needs at least one name, and the soak filter above may have removed them all.
        if (names_.empty()) return;
        for (int scene = 0; scene < options_.scenes; ++scene) {
            sceneIndex_ = scene;
            // The host's random numbers restart with every scene, so that a seed and a scene
            // number replay a fault in any process.
            SetRandomSeedSequence(options_.seed * 100003u + std::uint64_t(scene));
            scene_ = MakeScene(draw_, meshes_);
            ++report_.scenes;
            ++report_.meshKinds[scene_.meshKind];
            // Only scenes without a modifier lose their target. OneCall then expects a function
            // with target paths to raise an error for every well-formed call.
            if (draw_.Chance(0.1) && !scene_.mod) {
                // The target node itself deleted: every call must refuse it.
                host::TheScene().DeleteNode(scene_.node);
                scene_.nodeDeleted = true;
            }
            // Kept for the soak, which puts it back when the mesh has grown too large.
            const MNMesh first = scene_.Base();
            for (int call = 0; call < options_.callsPerScene; ++call) {
                callIndex_ = call;
                if (!OneCall(draw_.Pick(names_))) break;  // a fault: the scene may be broken
                // The count includes calls made inside tracking runs, so a multiple of 1000
                // reached there is passed over here.
                if (report_.calls % 1000 == 0) {
                    if (options_.soak) KeepTheSceneBounded(first);
                    if (options_.progress) options_.progress(report_.calls);
                }
            }
        }
        ResetHost();
        SetCurrent("(idle)");
    }

    // The tracking callback's own calls: picking and editing functions on the same scene.
    Value TrackStep() {
        // Only one level of calls is made from the callback. If such a call reaches the callback
        // again, it gets a plain answer, which keeps the recursion bounded.
        if (trackDepth_ > 0 || draw_.Chance(0.2)) return Value::Name("continue");
        ++trackDepth_;
        const std::string& name = draw_.Pick(names_);
        // The result is not needed, since a fault is already in the report; the outer call goes on
        // and makes its own checks.
        OneCall(name, true);  // KxStartTrack too: it must refuse to nest
        --trackDepth_;
        if (draw_.Chance(0.05)) return Value::Ok();  // ends tracking
        return Value::Name("continue");
    }

  private:
    void KeepTheSceneBounded(const MNMesh& first) {
        // The history holds data for every edit and would otherwise grow through the whole soak
        // and look like a leak.
        host::undo::TheUndo().Reset();
        MNMesh& mesh = scene_.Base();
        // The base mesh is shrunk first, because the next line feeds it to the modifier; in the
        // other order the modifier could receive the oversized mesh.
        if (mesh.numf > 20000) mesh = first;
        if (scene_.mod && scene_.mod->output().numf > 20000) scene_.mod->SetInput(mesh);
    }

    void WriteInputImages() {
        const std::string& dir = options_.workFolder;
        std::vector<BMM_Color_fl> pixels(64 * 64);
        // A gradient, with red growing along x and green along y. Pixel 65 is column 1 of row 1,
        // so both are 1/63. The differing pixels make a shifted or flipped image visible.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = BMM_Color_fl(float(i % 64) / 63.0f, float(i / 64) / 63.0f, 0.5f, 1.0f);
        host::image::WriteImageFile(dir + "/image.png", 64, 64, pixels.data(), false,
                                    BitmapFileFormat::Unknown);
        // Uses only the first 6 pixels of the same buffer. The odd width and tiny size exercise
        // row handling that a 64 by 64 image does not.
        host::image::WriteImageFile(dir + "/small.png", 3, 2, pixels.data(), true,
                                    BitmapFileFormat::Unknown);
        // Binary mode keeps the line-ending bytes as written. The file begins like a PNG and goes
        // on as plain text, so a reader that looks only at the start takes it for an image and has
        // to cope with the rest.
        if (FILE* junk = std::fopen((dir + "/junk.png").c_str(), "wb")) {
            std::fputs("\x89PNG\r\n\x1a\nnot really", junk);
            std::fclose(junk);
        }
    }

    void DefineTrackCallback() {
        // Connects tracking to the runner: the host calls this script function, which ignores its
        // four arguments and calls the fuzzTrackStep primitive, and that reaches TrackStep through
        // g_runner.
        RunQuiet("global fuzzTrackCallback = fn fuzzTrackCallback ev s c a = fuzzTrackStep()");
    }

    // Returns false in every case, so that a check can record the fault and set its result in one
    // assignment. For a nested call the index is that of the outer call.
    bool Fault(const std::string& name, const std::vector<Value>& args, const std::string& what) {
        report_.faults.push_back("seed " + std::to_string(options_.seed) + " scene " +
                                 std::to_string(sceneIndex_) + " call " +
                                 std::to_string(callIndex_) + " (" + scene_.meshKind + ", " +
                                 (scene_.mod ? "modifier" : "editable poly") +
                                 "): " + Describe(name, args) + ": " + what);
        return false;
    }

    // Makes one call and checks what it left behind. State is taken before the call, compared
    // afterwards and finally put back, so one faulty call does not upset the checks of the next.
    // Returns false when a fault was recorded, and true without counting a call when the name has
    // no primitive or no signature.
    bool OneCall(const std::string& name, bool nested = false) {
        const Primitive* prim = FindPrimitive(name);
        const FunctionSignature* sig = FindSignature(name);
        if (!prim || !sig) return true;
        ArgumentMaker maker(draw_, scene_, options_);
        CallPlan plan = maker.Make(*sig);
        // Events are queued only for a tracking run started at the outer level; other mouse
        // functions, and nested calls, just get a cursor position.
        if (sig->effects & kReadsMouse) RandomInput(draw_, name == "KxStartTrack" && !nested);

        const bool baseFinite = AllFinite(scene_.Base());
        const bool modFinite = !scene_.mod || AllFinite(scene_.mod->output());
        // The scene's own meshes are taken above; the rest of both stacks here.
        auto restFinite = [&] {
            return StackFinite(scene_.node, false, scene_.mod) && StackFinite(scene_.other);
        };
        const bool stacksFinite = restFinite();
        if (!baseFinite || !modFinite) sawNonFinite_ = true;
        // Four in ten outer calls run inside an open undo hold, as when a script wraps a tool in
        // its own undo block.
        const bool hold = !nested && draw_.Chance(0.4);
        const int outerDepth = host::undo::TheUndo().Depth();
        // The depth the call must leave. A nested call may begin at a depth above 0, so the test
        // is against the depth found here. With an outer depth of 0 and a hold of our own, 1 is
        // right, and a tool that leaves its hold open gives 2. The hold is closed only after the
        // checks.
        const int depthBefore = outerDepth + (hold ? 1 : 0);
        const int editModeBefore = GetCOREInterface()->GetEditMode();
        if (hold) theHold.Begin();

        const std::string description = Describe(name, plan.args);
        // A nested call keeps the outer call's text and start time. The hang limit therefore
        // covers the tracking run as a whole, and a report names the call that replays it.
        if (!nested) {
            SetCurrent("seed " + std::to_string(options_.seed) + " scene " +
                       std::to_string(sceneIndex_) + " call " + std::to_string(callIndex_) + ": " +
                       description);
            if (options_.trace) std::fprintf(stderr, "%s\n", g_current);
            // Set after the text, so that the watchdog does not blame this call under the name of
            // the one before.
            g_callStartedMs = NowMs();
        }
        bool raised = false;
        try {
            CallNative(prim->Name(), prim->Function(), Args(prim->Name(), plan.args));
        } catch (const ScriptError&) {
            // An error is a legal answer to any arguments; the state checks below still apply, so
            // a tool that raises must clean up after itself as well.
            raised = true;
        }
        if (!nested) {
            // Stops the clock before the mesh checks, which can be slow on large meshes. The
            // interrupt and the queue are cleared only at the outer level, because a running
            // tracking loop still needs them.
            g_callStartedMs = 0;
            ClearInterrupt();
            host::view::ClearMessageQueue();
        }
        ++report_.calls;
        ++report_.callsPerFunction[name];
        if (raised) ++report_.scriptErrors;

        // New non-finite positions are a fault unless the scene already had one (a tool may
        // copy it from one mesh to the other), an argument asked for one (the direct edits
        // write what they are given), or the call was a tracking run (its callback's calls
        // are checked one by one).
        // Pasting copied positions puts back what a mesh held at the copy, which may have been
        // a non-finite position some earlier call was allowed to write.
        const bool restoresKeptPositions = name == "TarvSymmetryPaste" && sawNonFinite_;
        const bool mayCheckFinite = baseFinite && modFinite && stacksFinite &&
                                    !NonFiniteArgument(plan.args) && name != "KxStartTrack" &&
                                    !restoresKeptPositions;
        // Taken again: a call may have replaced the node's object (a new derived object).
        const MNMesh& base = scene_.Base();
        const bool baseFiniteAfter = AllFinite(base);
        const bool modFiniteAfter = !scene_.mod || AllFinite(scene_.mod->output());
        // Remembered for the rest of the run, since a later paste may bring such a position back
        // in another scene.
        if (!baseFiniteAfter || !modFiniteAfter) sawNonFinite_ = true;
        // The checks below form one chain, so a call reports at most one fault of its own, the
        // first that applies. Undo and edit mode come first, then mesh validity, then finite
        // positions. The refusal of a stale target is demanded only when every argument was well
        // formed; with odd arguments, returning without an error is not held against the function.
        bool ok = true;
        if (host::undo::TheUndo().Depth() != depthBefore)
            ok = Fault(
                name, plan.args,
                "left the undo hold depth at " + std::to_string(host::undo::TheUndo().Depth()));
        else if (host::undo::TheUndo().Suspended())
            ok = Fault(name, plan.args, "left undo recording suspended");
        else if (GetCOREInterface()->GetEditMode() != editModeBefore)
            ok =
                Fault(name, plan.args,
                      "left the edit mode at " + std::to_string(GetCOREInterface()->GetEditMode()));
        else if (const std::string why = CheckMesh(base); !why.empty())
            ok = Fault(name, plan.args, "left the object's mesh invalid: " + why);
        else if (scene_.mod && !CheckMesh(scene_.mod->output()).empty())
            ok = Fault(name, plan.args,
                       "left the modifier's mesh invalid: " + CheckMesh(scene_.mod->output()));
        else if (mayCheckFinite && !baseFiniteAfter)
            ok = Fault(name, plan.args, "wrote a non-finite position into the object's mesh");
        else if (mayCheckFinite && !modFiniteAfter)
            ok = Fault(name, plan.args, "wrote a non-finite position into the modifier's mesh");
        else if (mayCheckFinite && !restFinite())
            ok = Fault(name, plan.args,
                       "wrote a non-finite position into a mesh of the node's stack");
        else if (!raised && plan.wellFormed &&
                 (plan.stale || (scene_.nodeDeleted && sig->paths != 0)))
            ok = Fault(name, plan.args, "accepted a deleted node or a stale modifier");
        else if (nested && name == "KxStartTrack" && !raised)
            ok = Fault(name, plan.args, "started a tracking run inside a running one");

        while (host::undo::TheUndo().Depth() > outerDepth) theHold.Accept("fuzz");
        // Runs after the checks, so that tidying up does not hide a fault. Reset also drops the
        // undo history.
        if (host::undo::TheUndo().Suspended()) host::undo::TheUndo().Reset();
        GetCOREInterface()->SetEditMode(editModeBefore);
        return ok;
    }

    const Options& options_;
    Report& report_;
    // Set once any mesh of the run held a non-finite position: module-level state may keep
    // such positions for later calls.
    bool sawNonFinite_ = false;
    // Loaded once from the object folder's path and shared by all scenes of the run.
    MeshSource meshes_;
    Draw draw_;
    std::vector<std::string> names_;
    Scene scene_;
    // trackDepth_ is above zero only while TrackStep is making a call.
    int sceneIndex_ = 0, callIndex_ = 0, trackDepth_ = 0;
};

// ---- Undo walk-backs ---------------------------------------------------------------------

void AppendBits(std::string& out, const void* data, size_t size) {
    out.append(static_cast<const char*>(data), size);
}
template <class T>
void Append(std::string& out, const T& value) {
    // Copies the raw bytes, so T must be a plain type without padding; stray padding bytes would
    // make equal values differ. Comparing bytes also means that a NaN equals the same NaN, while
    // 0.0 and -0.0 differ.
    AppendBits(out, &value, sizeof value);
}

// Every bit of a mesh that undo must restore, one section per part (for the report): the
// selected flags of each level and the selection level apart from the rest, so that a report
// names the level whose selection was not restored.
struct MeshState {
    std::string verts, edges, faces, maps;
    std::string vertSel, edgeSel, faceSel, level;
    bool operator==(const MeshState&) const = default;
    // Names only the first part that differs, in a fixed order with geometry before selection.
    // Lost vertices therefore show up as such and not as the selection change that follows from
    // them.
    std::string FirstDifference(const MeshState& o) const {
        if (verts != o.verts) return "vertices (positions or flags)";
        if (edges != o.edges) return "edges";
        if (faces != o.faces) return "faces";
        if (maps != o.maps) return "map channels";
        if (vertSel != o.vertSel) return "the vertex selection";
        if (edgeSel != o.edgeSel) return "the edge selection";
        if (faceSel != o.faceSel) return "the face selection";
        if (level != o.level) return "the selection level";
        return "nothing";
    }
};

// Flattens a mesh into byte strings that can be compared whole. Counts and face degrees are
// written before the items they govern, and every slot is included whatever its flags, so undo
// must bring back dead elements bit for bit too.
MeshState StateOf(const MNMesh& m) {
    MeshState s;
    Append(s.level, m.selLevel);
    const auto selected = [](std::string& out, const MNFlagged& el) {
        out.push_back(el.GetFlag(MN_SEL) ? '1' : '0');
    };
    Append(s.verts, m.numv);
    for (int i = 0; i < m.numv; ++i) {
        Append(s.verts, m.v[size_t(i)].p);
        // The selected flag is masked out here and stored in vertSel instead, so a lost selection
        // is not reported as a damaged vertex. Edges and faces are split the same way.
        Append(s.verts, m.v[size_t(i)].flags & ~MN_SEL);
        selected(s.vertSel, m.v[size_t(i)]);
    }
    Append(s.edges, m.nume);
    for (int i = 0; i < m.nume; ++i) {
        const MNEdge& e = m.e[size_t(i)];
        for (int x : {e.v1, e.v2, e.f1, e.f2}) Append(s.edges, x);
        Append(s.edges, e.flags & ~MN_SEL);
        selected(s.edgeSel, e);
    }
    Append(s.faces, m.numf);
    for (int i = 0; i < m.numf; ++i) {
        const MNFace& f = m.f[size_t(i)];
        Append(s.faces, f.deg);
        Append(s.faces, f.flags & ~MN_SEL);
        selected(s.faceSel, f);
        Append(s.faces, f.smGroup);
        Append(s.faces, f.material);
        for (int k = 0; k < f.deg; ++k) Append(s.faces, f.vtx[k]);
        for (int k = 0; k < f.deg; ++k) Append(s.faces, f.edg[k]);
    }
    // Hidden map channels have negative numbers, so the loop starts below zero to include them.
    for (int ch = -NUM_HIDDENMAPS; ch < m.MNum(); ++ch) {
        const MNMap* map = m.M(ch);
        if (!map) continue;
        // The channel number goes in front of the data, so the same map under another channel
        // counts as a difference.
        Append(s.maps, ch);
        Append(s.maps, map->flags);
        // Of a dead map only the channel and its flags are compared; what its arrays still hold
        // does not matter.
        if (map->GetFlag(MN_DEAD)) continue;
        Append(s.maps, map->numv);
        for (int i = 0; i < map->numv; ++i) Append(s.maps, map->v[size_t(i)]);
        Append(s.maps, map->numf);
        for (int i = 0; i < map->numf; ++i) {
            Append(s.maps, map->f[size_t(i)].deg);
            for (int k = 0; k < map->f[size_t(i)].deg; ++k) Append(s.maps, map->f[size_t(i)].tv[k]);
        }
    }
    return s;
}

// Checks that undo and redo bring back exact mesh states. For each scene it makes a row of steps,
// keeping a Point for the start and for each step that left a history entry, then walks the
// history back to the start and forward again.
class Walker {
  public:
    Walker(const Options& options, Report& report)
        : options_(options), report_(report), meshes_(options.objFolder), draw_(options.seed) {}

    void Run() {
        PrepareHost(options_);
        for (const std::string& name : ChosenFunctions(options_))
            if (const FunctionSignature* s = FindSignature(name))
                // Drags are left out: their previews change the mesh without undo by design.
                if ((s->effects & (kEditsSelection | kEditsGeometry | kEditsTopology)) &&
                    !(s->effects & kDragProtocol))
                    editors_.push_back(name);
        // WalkScene may raise the host's limit, so the old value is kept here and put back after
        // the last scene.
        const int levelLimit = host::undo::TheUndo().LevelLimit();
        for (int scene = 0; scene < options_.scenes; ++scene) {
            sceneIndex_ = scene;
            // The host's random numbers restart with every scene, so that a seed and a scene
            // number replay a fault in any process.
            SetRandomSeedSequence(options_.seed * 100003u + std::uint64_t(scene));
            scene_ = MakeScene(draw_, meshes_);
            ++report_.scenes;
            ++report_.meshKinds[scene_.meshKind];
            WalkScene();
        }
        host::undo::TheUndo().SetLevelLimit(levelLimit);
        ResetHost();
        SetCurrent("(idle)");
    }

  private:
    struct Point {
        // Without a modifier, mod stays empty on both sides of a comparison and so compares equal.
        MeshState base, mod;
        std::string step;  // what led here
    };

    Point Now(std::string step) const {
        Point p{StateOf(scene_.Base()), {}, std::move(step)};
        if (scene_.mod) p.mod = StateOf(scene_.mod->output());
        return p;
    }

    bool Compare(const Point& want, const std::string& when) {
        const Point now = Now("");
        if (now.base == want.base && now.mod == want.mod) return true;
        // When both meshes differ, the base object's difference is the one reported.
        const bool base = !(now.base == want.base);
        report_.faults.push_back(
            "undo walk seed " + std::to_string(options_.seed) + " scene " +
            std::to_string(sceneIndex_) + " (" + scene_.meshKind + ", " +
            (scene_.mod ? "modifier" : "editable poly") + "): " + when + " \"" + want.step +
            "\": the " + (base ? "object's" : "modifier's") + " mesh differs in " +
            (base ? now.base.FirstDifference(want.base) : now.mod.FirstDifference(want.mod)));
        return false;
    }

    // A random host operation on the scene's node, as script text.
    std::string HostOperation() {
        const MNMesh& m = scene_.Mesh();
        // Gives a number from 1 to count. On an empty mesh it is still 1; if the host answers that
        // with a script error, RunQuiet swallows it and the step simply has to leave a consistent
        // state.
        auto number = [&](int count) { return std::to_string(draw_.Int(1, std::max(count, 1))); };
        auto point = [&] {
            // std::to_string writes a float with six decimals and no exponent, for example
            // 1.500000, which scripts can read as a number.
            return "[" + std::to_string(draw_.Real(-2, 2)) + "," +
                   std::to_string(draw_.Real(-2, 2)) + "," + std::to_string(draw_.Real(-2, 2)) +
                   "]";
        };
        // These work through the modifier panel, which MakeScene has set to the modifier, and take
        // no element numbers, so they act on whatever the scene has selected at that moment.
        if (scene_.mod)
            return draw_.Pick(
                std::vector<std::string>{"(modpanel.getcurrentobject()).ButtonOp #ConnectEdges",
                                         "(modpanel.getcurrentobject()).ButtonOp #DeleteFace",
                                         "(modpanel.getcurrentobject()).ButtonOp #CollapseEdge",
                                         "(modpanel.getcurrentobject()).ButtonOp #RemoveVertex",
                                         "(modpanel.getcurrentobject()).ButtonOp #Tessellate",
                                         "(modpanel.getcurrentobject()).ButtonOp #ConnectVertices",
                                         "(modpanel.getcurrentobject()).ButtonOp #RemoveEdge",
                                         "(modpanel.getcurrentobject()).ButtonOp #RemoveIsoVerts"});
        // Draws from 0 to 15; only 15 reaches the default case, so each of the sixteen operations
        // is equally likely.
        switch (draw_.Int(0, 15)) {
            case 0:
                return "polyop.setVert $Fuzz " + number(m.numv) + " " + point();
            case 1:
                return "polyop.setVertSelection $Fuzz #{" + number(m.numv) + "}";
            case 2:
                return "polyop.setEdgeSelection $Fuzz #{" + number(m.nume) + "}";
            case 3:
                return "polyop.setFaceSelection $Fuzz #{" + number(m.numf) + "}";
            case 4:
                return "polyop.divideEdge $Fuzz " + number(m.nume) + " 0.5";
            case 5:
                return "polyop.deleteFaces $Fuzz #{" + number(m.numf) + "}";
            case 6:
                return "polyop.collapseEdges $Fuzz #{" + number(m.nume) + "}";
            case 7:
                return "$Fuzz.EditablePoly.ConnectEdges ()";
            case 8:
                return "$Fuzz.EditablePoly.tessellate #Face";
            case 9:
                return "$Fuzz.remove selLevel:#Edge";
            case 10:
                return "$Fuzz.remove selLevel:#Vertex";
            case 11:
                return "$Fuzz.EditablePoly.ConnectVertices ()";
            case 12:
                return "$Fuzz.collapse #Edge";
            case 13:
                return "$Fuzz.delete #Face";
            case 14:
                return "$Fuzz.deleteIsoVerts ()";
            default:
                return "polyop.createVert $Fuzz " + point();
        }
    }

    // Every state is compared whole, selections at every level and the level included, for
    // every tool.
    void WalkScene() {
        // Pick needs at least one name, and the filter in Run may have left none.
        if (editors_.empty()) return;
        // The history must be empty here, so that the first recorded entry leads away from
        // points[0] and the two lists stay in step.
        host::undo::TheUndo().Reset();
        // Every step of a walk must stay undoable: a history limit would drop its first ones.
        host::undo::TheUndo().SetLevelLimit(
            std::max(host::undo::TheUndo().LevelLimit(), options_.callsPerScene + 1));
        // Drawn before the first step. An empty name stands for a host operation, which makes up
        // about three steps in ten, so the walk mixes the tools' undo entries with the host's own.
        std::vector<std::string> plan;
        for (int step = 0; step < options_.callsPerScene; ++step)
            plan.push_back(draw_.Chance(0.7) ? draw_.Pick(editors_) : std::string());
        std::vector<Point> points{Now("the start")};
        for (int step = 0; step < options_.callsPerScene; ++step) {
            // Compared after the step to learn whether it left an entry.
            const size_t entries = host::undo::History().size();
            std::string what;
            // An outer hold around the whole step, so that everything the step records becomes one
            // entry, however many holds it opens itself.
            theHold.Begin();
            if (!plan[size_t(step)].empty()) {
                const std::string& name = plan[size_t(step)];
                const Primitive* prim = FindPrimitive(name);
                ArgumentMaker maker(draw_, scene_, options_);
                const CallPlan plan = maker.Make(*FindSignature(name));
                what = Describe(name, plan.args);
                SetCurrent("undo walk seed " + std::to_string(options_.seed) + " scene " +
                           std::to_string(sceneIndex_) + ": " + what);
                // Only tool calls are timed. For a host operation the start stays 0, so the
                // watchdog does not look at it.
                g_callStartedMs = NowMs();
                // A script error does not end the step: whatever the tool changed before raising
                // it must still be undoable.
                try {
                    if (prim)
                        CallNative(prim->Name(), prim->Function(), Args(prim->Name(), plan.args));
                } catch (const ScriptError&) {
                }
                g_callStartedMs = 0;
            } else {
                what = HostOperation();
                SetCurrent("undo walk seed " + std::to_string(options_.seed) + ": " + what);
                RunQuiet(what);
            }
            ClearInterrupt();
            while (host::undo::TheUndo().Depth() > 1) theHold.Accept("inner");
            // Closes the step's own hold, after any inner holds left open have been folded into
            // it. The entry appears in the history at this point, if there was anything to record.
            theHold.Accept("step " + std::to_string(step));
            if (options_.trace) std::fprintf(stderr, "step %d: %s\n", step, what.c_str());
            ++report_.calls;
            Point after = Now(what);
            // An unchanged count means the step recorded nothing, so the meshes must still equal
            // the last stored state; a difference is a change that undo could not take back.
            if (host::undo::History().size() == entries) {
                // No entry: the step must have changed nothing.
                if (!Compare(Point{points.back().base, points.back().mod, what},
                             "without an undo entry,"))
                    return;
                // No point is stored, which keeps one point per entry plus the start. Ten steps of
                // which three leave no entry give 8 points and 7 entries.
                continue;
            }
            points.push_back(std::move(after));
        }
        // Undoing entry i must lead back to the state stored at i - 1. The walk stops at the first
        // difference, because later comparisons would only repeat it.
        for (size_t i = points.size() - 1; i > 0; --i) {
            if (!host::undo::Undo()) {
                report_.faults.push_back("undo walk seed " + std::to_string(options_.seed) +
                                         ": an entry could not be undone");
                return;
            }
            Point before = points[i - 1];
            // The state wanted is the earlier one, but the report should name the step that was
            // undone, so the label is taken from points[i].
            before.step = points[i].step;
            if (!Compare(before, "undoing")) return;
        }
        // Goes forward from the start state. The result of Redo is not looked at, since a redo
        // that did nothing shows up in the comparison when the step had changed the mesh.
        for (size_t i = 1; i < points.size(); ++i) {
            host::undo::Redo();
            if (!Compare(points[i], "redoing")) return;
        }
    }

    const Options& options_;
    Report& report_;
    MeshSource meshes_;
    Draw draw_;
    std::vector<std::string> editors_;
    Scene scene_;
    int sceneIndex_ = 0;
};

// The runner that tracking callbacks reach. Set only while Run is working, because a script
// primitive has no other way to find it.
Runner* g_runner = nullptr;

Value FuzzTrackStep(const Args&) {
    // Without a runner the callback just lets tracking go on, so a stray call from a script does
    // no harm.
    return g_runner ? g_runner->TrackStep() : Value::Name("continue");
}
Primitive fuzzTrackStep("fuzzTrackStep", FuzzTrackStep);

}  // namespace

std::vector<std::string> FuzzableFunctions() {
    std::vector<std::string> names;
    // Signatures without a primitive are left out, as there is nothing to call. The order matters,
    // because Pick draws by index: adding a function changes what a given seed replays.
    for (const FunctionSignature* s : RegisteredSignatures())
        if (FindPrimitive(s->name)) names.push_back(s->name);
    return names;
}

// The runner is a local object, so g_runner must be cleared before it goes away. Two runs at once
// would overwrite that pointer as well as the host's state.
Report Run(const Options& options) {
    Report report;
    Runner runner(options, report);
    g_runner = &runner;
    runner.Run();
    g_runner = nullptr;
    return report;
}

// Does not set g_runner, so a tracking callback reached during a walk makes no calls of its own
// and cannot add changes to a step.
Report RunUndoWalk(const Options& options) {
    Report report;
    Walker walker(options, report);
    walker.Run();
    return report;
}

}  // namespace tarvex::fuzz
