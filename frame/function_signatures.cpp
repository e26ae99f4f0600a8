/*
 * Builds one table that describes script functions by family, arguments, possible results, effects
 * and paths, and keeps it registered while the module is loaded. Small helpers make the argument
 * entries, and seven group functions append the function entries through a shared TableBuilder,
 * whose current family name sticks until it is changed. The table is built once, on the first call
 * of Table(). The registration object at the end triggers that call during static initialisation,
 * and LibrarySignatures later hands out a view of the same vector. Argument order within an entry
 * is part of the description, so entries must follow the order of the script call.
 */
#include "frame/function_signatures.h"

#include <initializer_list>
#include <vector>

namespace tarvex {

namespace {

using K = ArgKind;
using R = ArgRole;

// The helpers below go through here, so an argument starts out required, and its limits are both 0
// unless the helper or caller gives a range.
ArgSignature Arg(const char* name, ArgKind kind, ArgRole role = R::Plain, float low = 0,
                 float high = 0) {
    return {name, kind, role, low, high, false};
}
ArgSignature Flag(const char* name) {
    return Arg(name, K::Bool);
}
// An on/off argument passed as the integer 0 or 1, where Flag describes a real Bool. The two are
// different kinds, so swapping them changes the type a caller is told to pass.
ArgSignature Switch(const char* name) {
    return Arg(name, K::Integer, R::Plain, 0, 1);
}
ArgSignature Int(const char* name, float low = 0, float high = 0) {
    return Arg(name, K::Integer, R::Plain, low, high);
}
ArgSignature Real(const char* name, float low = 0, float high = 0) {
    return Arg(name, K::Float, R::Plain, low, high);
}
ArgSignature Pt3(const char* name) {
    return Arg(name, K::Point3);
}
ArgSignature NodeArg(const char* name = "node") {
    return Arg(name, K::Node);
}
// The role says what the bits stand for, such as edges or vertices. The limits stay at 0 and carry
// no information about the set's size.
ArgSignature Set(const char* name, ArgRole role) {
    return Arg(name, K::BitArray, role);
}
// A single element given by number. The role names the sort of element, and no range is recorded,
// so both limits stay 0.
ArgSignature Number(const char* name, ArgRole role) {
    return Arg(name, K::Integer, role);
}
// Builds the same entry as Int, but without default limits, so every axis argument has to state
// its numbering: TarvNormalSelect counts axes 1 to 3, TarvSymmetrySelect 0 to 2.
ArgSignature Axis(const char* name, float low, float high) {
    return Int(name, low, high);
}
ArgSignature Channel() {
    return Arg("mapChannel", K::Integer, R::MapChannel, 0, 2);
}
ArgSignature Pixels(const char* name) {
    return Arg(name, K::Integer, R::Pixels, 1, 48);
}
// Works on its own copy, so a shared entry passed in stays required. In the entries below,
// optional arguments come last, which lets a call leave them out without shifting the others.
ArgSignature Optional(ArgSignature a) {
    a.optional = true;
    return a;
}
// This pair ends each argument list made by Full. Both are defined above g_registration because
// its constructor builds the table from them, and objects in one source file are initialised from
// top to bottom.
const ArgSignature kUseModifier{"useModifier", K::UseModifier};
const ArgSignature kModifier{"modifier", K::Modifier};

constexpr unsigned kSel = kEditsSelection;
constexpr unsigned kGeo = kEditsGeometry;
// A topology edit is also marked as changing geometry and selection, so code that tests for either
// of those bits finds these functions too.
constexpr unsigned kTopo = kEditsTopology | kEditsGeometry | kEditsSelection;
constexpr unsigned kOk = kResultOk;
// Result bits are alternatives: a function with this mask may return ok on one call and undefined
// on another.
constexpr unsigned kOkOrUndefined = kResultOk | kResultUndefined;

// Appends entries to a vector it does not own, which must outlive the builder. Full, PolyOnly and
// Exact differ in the arguments they add around the given ones and in the paths they record; all
// three end in Add.
class TableBuilder {
  public:
    explicit TableBuilder(std::vector<FunctionSignature>& table) : table_(table) {}

    // Applies to every entry added afterwards until the next call, so it has to come before the
    // first entry of its group. Just the pointer is stored, which is enough for the string
    // literals passed here.
    void Family(const char* family) { family_ = family; }

    // node, own arguments, useModifier, modifier
    void Full(const char* name, std::initializer_list<ArgSignature> own, unsigned results,
              unsigned effects) {
        // For TarvDivideEdge, whose own arguments are edge and fraction, the list becomes node,
        // edge, fraction, useModifier, modifier: five entries from two.
        std::vector<ArgSignature> args{NodeArg()};
        args.insert(args.end(), own.begin(), own.end());
        args.push_back(kUseModifier);
        args.push_back(kModifier);
        Add(name, std::move(args), results, effects, kBothPaths);
    }
    // node and own arguments, always the node's Editable Poly
    void PolyOnly(const char* name, std::initializer_list<ArgSignature> own, unsigned results,
                  unsigned effects) {
        std::vector<ArgSignature> args{NodeArg()};
        args.insert(args.end(), own.begin(), own.end());
        // With no useModifier argument the caller cannot choose a path, so the Editable Poly path
        // is the one recorded.
        Add(name, std::move(args), results, effects, kEditablePolyPath);
    }
    // exactly the arguments given
    void Exact(const char* name, std::initializer_list<ArgSignature> args, unsigned results,
               unsigned effects, unsigned paths = 0) {
        // Nothing is added here, not even the node, and paths default to 0. An entry that lists
        // kUseModifier by hand therefore has to pass kBothPaths itself, as TarvDeleteFace and
        // TarvTopoRelax do.
        Add(name, std::vector<ArgSignature>(args), results, effects, paths);
    }

  private:
    // Entries land in the table in call order, stamped with the family current at that moment.
    void Add(const char* name, std::vector<ArgSignature> args, unsigned results, unsigned effects,
             unsigned paths) {
        table_.push_back(
            FunctionSignature{name, family_, std::move(args), results, effects, paths});
    }

    std::vector<FunctionSignature>& table_;
    const char* family_ = "";
};

// Entries that mostly change the selection, which is why kSel is the usual effect. TarvGetSel has
// no effect bits because it just reads, and TarvRotateSel at the end is the one that moves
// geometry.
void SelectionTools(TableBuilder& t) {
    t.Family("Selection access");
    t.Full("TarvGetSel", {Arg("level", K::Integer, R::Level, 1, 3)}, kResultBitArray, 0);
    // LevelSet ties the meaning of the bits to the level argument before it, so the same set means
    // different elements at level 1 and level 3.
    t.Full("TarvSetSel", {Arg("level", K::Integer, R::Level, 1, 3), Set("selection", R::LevelSet)},
           kOk, kSel);

    t.Family("Loops and rings");
    t.Full("TarvLoop", {Flag("extended")}, kOk, kSel);
    t.Full("TarvRing", {}, kOk, kSel);
    // Returns a bit array instead of ok and also takes one as previous, while still changing the
    // selection.
    t.Full("TarvModeLoopRing", {Int("mode", 1, 2), Set("previous", R::EdgeSet)}, kResultBitArray,
           kSel);
    t.Full("TarvGrowLoop", {Flag("unused")}, kOk, kSel);
    t.Full("TarvShrinkLoop", {}, kOk, kSel);
    t.Full("TarvGrowShrinkRing", {Flag("shrink")}, kOk, kSel);

    t.Family("Selection patterns");
    // Twelve functions share one signature: node, useModifier, modifier. A pattern that needs an
    // argument of its own has to leave this list and get its own entry.
    for (const char* name :
         {"TarvPattern1", "TarvPattern2", "TarvPattern3", "TarvPattern4", "TarvPattern5",
          "TarvPattern6", "TarvPattern7", "TarvPattern8", "TarvPatternDots", "TarvPatternChecker",
          "TarvPatternGrowline", "TarvPatternOnering"})
        t.Full(name, {}, kOk, kSel);

    t.Family("Similar select");
    t.Full("TarvSimilarSelect",
           {Switch("p1"), Switch("p2"), Switch("p3"), Switch("p4"), Switch("p5")}, kOk, kSel);

    t.Family("View-based and spatial selection");
    t.Full("TarvPerspectiveSelect",
           {Real("maxAngle", 0, 180), Pt3("direction"), Flag("outline"), Flag("restrict")}, kOk,
           kSel | kReadsMouse);
    t.Full("TarvPerspectiveGrow", {Real("radius", 0, 50), Pt3("point")}, kOk, kSel);
    t.Full("TarvDistanceSelect", {Real("percent", 0, 100), Pt3("pointA"), Pt3("pointB")}, kOk,
           kSel);
    t.Full("TarvNormalSelect", {Axis("axis", 1, 3), Real("angle", 0, 180), Flag("invert")}, kOk,
           kSel);
    t.Full("TarvSelectHalf", {Axis("axis", 1, 3), Flag("positive"), Flag("restrict")}, kOk, kSel);
    t.Full("TarvSymmetrySelect", {Axis("axis", 0, 2)}, kOk, kSel);

    t.Family("Region selection");
    t.Full("TarvSelectFill", {}, kOk, kSel);
    t.Full("TarvSelectFillHole", {}, kOk, kSel);
    t.Full("TarvOutline", {Flag("toEdges")}, kOk, kSel);
    t.Full("TarvSelectTops", {Flag("restrict")}, kOk, kSel);
    t.Full("TarvConvexConcave", {Real("threshold", -1, 1), Int("mode", 0, 2)}, kOk, kSel);
    t.Full("TarvGetHardEdges", {Flag("restrict")}, kOk, kSel);

    t.Family("Loop walks");
    t.Full("TarvStepLoop", {Flag("extended"), Flag("longer")}, kOkOrUndefined, kSel);
    t.Full("TarvDotLoop", {Int("spacing", 0, 4), Flag("flip"), Flag("extended")}, kOk, kSel);
    t.Full("TarvCenterLoop", {Flag("wholeLoop")}, kOk, kSel);

    t.Family("Random, numeric and index selection");
    t.Full("TarvRandomGrowShrink", {Flag("grow")}, kOk, kSel);
    t.Full("TarvRandomSelect",
           {Int("percent", 0, 100), Int("number", 0, 20), Switch("usePercent"), Flag("restrict")},
           kOk, kSel);
    t.Full("TarvEvenOdd", {Switch("even"), Int("step", 0, 4), Flag("restrict")}, kOk, kSel);
    t.Full("TarvNthselect", {Int("n", 0, 6), Flag("backward"), Flag("dropSelected")}, kOk, kSel);
    t.Full("TarvNumericFaces", {Int("mode", 0, 3), Int("value", 0, 8), Flag("restrict")}, kOk,
           kSel);
    t.Full("TarvNumericVerts", {Int("mode", 0, 3), Int("value", 0, 8), Flag("restrict")}, kOk,
           kSel);
    t.Full("TarvNumericEdges", {Flag("restrict")}, kOk, kSel);
    // Marked kGeo without kSel although it sits among the selection tools: it moves geometry and
    // leaves the selection as it was.
    t.Full("TarvRotateSel", {Real("angle", -180, 180), Int("axisMode", 0, 3), Pt3("axis")},
           kOkOrUndefined, kGeo);
}

// Entries that reshape or rebuild the mesh. Those that only move vertices carry kGeo, those that
// change its structure carry kTopo, and kSel is added to kGeo where the selection may change as
// well.
void ModellingTools(TableBuilder& t) {
    t.Family("Loop shaping");
    t.Full("TarvSpaceLoop", {Flag("extendedLoop"), Flag("selectLoops")}, kOkOrUndefined,
           kGeo | kSel);
    t.Full("TarvCurveLoop", {Flag("extendedLoop"), Flag("selectLoops"), Flag("evenSpacing")},
           kOkOrUndefined, kGeo | kSel);
    t.Full("TarvStraightLoop", {Flag("extendedLoop"), Flag("selectLoops"), Flag("evenSpacing")},
           kOkOrUndefined, kGeo | kSel);

    t.Family("Set flow");
    t.Full("TarvSetFlow", {Flag("selectLoops"), Flag("extendedLoop")}, kOk, kGeo | kSel);
    t.Full("TarvSetFlowVertex", {}, kOk, kGeo);
    // This entry and the next three carry kDragProtocol together with kEditsState, since they work
    // on state kept between calls and are not independent edits.
    t.Full(
        "TarvSetFlowSpinner",
        {Flag("selectLoops"), Real("spinnerValue", -2, 2), Int("amount", 0, 4), Switch("collect")},
        kOk, kGeo | kSel | kEditsState | kDragProtocol);
    // The divisor range starts at 1, which keeps zero outside the described values.
    // TarvSetFlowSpinner has an integer amount from 0 to 4 in the same position, so the argument
    // lists are not interchangeable.
    t.Full("TarvAdjustSpinner1",
           {Flag("selectLoops"), Real("spinnerValue", -2, 2), Real("divisor", 1, 10),
            Switch("collect")},
           kOk, kGeo | kSel | kEditsState | kDragProtocol);
    t.Full("TarvAdjustSpinner2",
           {Flag("selectLoops"), Real("spinnerValue", -2, 2), Real("divisor", 1, 10),
            Switch("collect")},
           kOk, kGeo | kSel | kEditsState | kDragProtocol);
    t.Full("TarvAdjustUndo", {}, kOk, kGeo | kEditsState | kDragProtocol);

    t.Family("Build tools");
    t.Full("TarvBuildEnd", {}, kOk, kTopo);
    t.Full("TarvBuildCorner", {}, kOkOrUndefined, kTopo);
    t.Full("TarvBuildCornerLoop", {Flag("useSelectedLoop")}, kOkOrUndefined, kTopo | kRunsScript);
    t.Full("TarvBuildEndLoops", {}, kOkOrUndefined, kTopo | kRunsScript);

    t.Family("Connect and edge edits");
    t.Full("TarvDistanceConnect", {}, kOkOrUndefined, kTopo);
    t.Full("TarvRandomConnect", {Real("spread", 0, 1), Flag("ring1"), Flag("ring2")}, kOk, kTopo);
    t.Full("TarvInsertVert", {Int("count", 0, 4)}, kOk, kTopo);
    t.Full("TarvSpinEdge", {Flag("forward")}, kOk, kTopo);
    t.Full("TarvRemoveLoop", {Flag("selectedOnly")}, kOk, kTopo);

    t.Family("Symmetry");
    // Changes stored state and not the mesh, as its effects show, whereas TarvSymmetryMake is the
    // entry marked as moving geometry.
    t.PolyOnly("TarvSymmetryGather", {Axis("axis", 1, 3), Real("threshold", 0, 0.1f)},
               kResultInteger, kEditsState);
    t.Full("TarvSymmetryMake", {Int("mode", 0, 2), Axis("axis", 1, 3)}, kOkOrUndefined, kGeo);
    t.Full("TarvSymmetryCopy", {}, kOk, kEditsState);
    t.Full("TarvSymmetryPaste", {}, kOkOrUndefined, kGeo);

    t.Family("UV and shape tools");
    t.Full("TarvQuadrify", {Flag("selectedOnly")}, kResultBitArray, kTopo);
    t.Full("TarvGeoPoly", {}, kOk, kGeo);
    // Three result kinds are possible, so a caller must check what came back. The level stops at 2
    // here, where the selection access functions allow 3.
    t.Full("TarvPolyToUV",
           {Channel(), Set("elements", R::LevelSet), Arg("level", K::Integer, R::Level, 1, 2)},
           kResultBitArray | kResultArray | kResultUndefined, 0);
    // The set holds map vertices whatever the level is, unlike TarvPolyToUV, where the level
    // decides what the bits mean.
    t.Full("TarvUVToPoly",
           {Channel(), Set("elements", R::MapVertexSet), Arg("level", K::Integer, R::Level, 1, 2)},
           kResultBitArray | kResultUndefined, 0);
    t.Exact("TarvUpdateUV", {NodeArg()}, kOk, kEditsScene);
    t.PolyOnly("TarvSetSize", {NodeArg("sourceNode")}, kOk, kGeo);

    t.Family("Circle, relax and smooth");
    for (const char* name : {"TarvCircleLoop", "TarvRelaxLoop", "TarvSmoothLoop"})
        t.Full(name, {Flag("extendedLoop"), Flag("selectLoops")}, kOkOrUndefined, kGeo | kSel);
}

// The largest group, running from mouse tracking and picking through single edits to drags and
// help panels. Picking entries have kReadsMouse and no edit bits, so they depend on the pointer
// but leave the mesh alone.
void DrawingTools(TableBuilder& t) {
    t.Family("Mouse tracking");
    // Takes no node, because tracking follows the viewport. It runs script since the callback
    // receives the mouse events.
    t.Exact("KxStartTrack", {Arg("callback", K::Function), Optional(Arg("hideCursor", K::Any))},
            kOk, kReadsMouse | kRunsScript);
    t.Exact("KxEndTrack", {}, kOk, kEditsState);

    constexpr unsigned kPick = kResultPoint2;
    t.Family("Viewport picking");
    t.Full("TarvGetMouseVert", {Switch("borderOnly")}, kPick, kReadsMouse);
    t.Full("TarvGetConnectVert", {Set("vertices", R::VertexSet)}, kPick, kReadsMouse);
    // The result is either a point pair or a plain integer, so the caller has to test the type
    // before reading it.
    t.Full("TarvGetMouseEdge",
           {Switch("byAngle"), Switch("nearVertices"), Set("edges", R::EdgeSet)},
           kPick | kResultInteger, kReadsMouse);
    t.Full("TarvGetBorderEdge", {Switch("withScore")}, kPick | kResultInteger, kReadsMouse);
    t.Full("TarvGetMouseFace", {}, kResultInteger, kReadsMouse);
    t.Full("TarvGetPSMouseVert", {Arg("unused", K::Any)}, kPick, kReadsMouse);
    t.Full("TarvGetDrawVerts", {}, kResultBitArray | kResultUndefined, kReadsMouse);

    t.Family("Direct edits");
    t.Full("TarvCreateVert", {Pt3("worldPosition")}, kResultInteger, kTopo);
    t.Full("TarvDivideEdge", {Number("edge", R::EdgeNumber), Real("fraction", 0, 1)},
           kResultInteger, kTopo);
    t.Full("TarvGetSingleVert", {Number("vertex", R::VertexNumber)}, kResultPoint3, 0);
    t.Full("TarvSetSingleVert", {Number("vertex", R::VertexNumber), Pt3("position")}, kOk, kGeo);
    t.Full("TarvGetEdgeVerts", {Number("edge", R::EdgeNumber)}, kResultArray, 0);
    t.Exact("TarvAddMod", {NodeArg()}, kOk, kEditsScene);
    t.Full("TarvConnectVerts", {Set("vertices", R::VertexSet)}, kResultBitArray, kTopo);
    t.Full("TarvConnectEdges", {Set("edges", R::EdgeSet)}, kResultBitArray, kTopo);
    t.Full("TarvRemoveVerts", {Set("vertices", R::VertexSet)}, kOk, kTopo);
    t.Full("TarvRemoveEdges", {Set("edges", R::EdgeSet)}, kOk, kTopo);
    t.Full("TarvRemoveLoopEdges", {Set("edges", R::EdgeSet)}, kOk, kTopo);
    // Written with Exact because modifierDeletesIsolated follows the modifier pair; Full would
    // place it before useModifier and shift the arguments.
    t.Exact("TarvDeleteFace",
            {NodeArg(), Number("face", R::FaceNumber), Flag("deleteIsolated"), kUseModifier,
             kModifier, Flag("modifierDeletesIsolated")},
            kOk, kTopo | kRunsScript, kBothPaths);
    t.Full("TarvGetVE", {Set("edges", R::EdgeSet)}, kResultBitArray, 0);
    t.Full("TarvGetVF", {Set("faces", R::FaceSet)}, kResultBitArray, 0);
    // The role is FaceIndex, while TarvDeleteFace uses FaceNumber. The two are kept as separate
    // roles, so do not replace one with the other.
    t.Full("TarvGetElement", {Number("face", R::FaceIndex)}, kResultBitArray, 0);
    t.Full("TarvGetKxo_selectedges",
           {Switch("withoutExclude"), Set("vertices", R::VertexSet), Set("exclude", R::VertexSet)},
           kResultBitArray, 0);
    t.Full("TarvCollapseEdges", {Set("edges", R::EdgeSet), Flag("wholeRing")}, kOk, kTopo);

    t.Family("Loop placement and slide");
    t.Full("TarvPlaceLoop", {Number("edgeNumber", R::EdgeNumber), Pt3("worldPoint")}, kOk, kTopo);
    t.Exact("TarvSlideReset", {}, kOk, kEditsState);
    t.Exact("TarvGetSlideVert", {}, kResultPoint3, 0);
    // Fills stored state and returns a bool without touching the mesh; TarvSlideLoop and
    // TarvSlideApply are the slide entries that move geometry.
    t.Full("TarvSlideLoopCollect", {}, kResultBool, kEditsState);
    t.Full("TarvSlideLoop", {Flag("constantDistance")}, kOk, kGeo | kReadsMouse | kDragProtocol);
    t.Full("TarvSlideApply", {}, kOk, kGeo | kEditsState | kDragProtocol);
    t.Full("TarvSetPaintFlow", {Number("edgeNumber", R::EdgeNumber)}, kResultPoint3, 0);
    t.Full("TarvPaintConnect", {Flag("doubleCut"), Set("previousEdges", R::EdgeSet)},
           kResultBitArray, kTopo | kReadsMouse);

    t.Family("Move and shift");
    // The optional positions array follows modifier, so the whole list is spelled out, including
    // the node and kBothPaths that Full would have supplied.
    t.Exact("TarvMoveSetup",
            {NodeArg(), Set("vertices", R::VertexSet), Flag("collect"), kUseModifier, kModifier,
             Optional(Arg("positions", K::Array))},
            kOk, kGeo | kEditsState | kDragProtocol, kBothPaths);
    t.Full("TarvMoveApply", {}, kOk, kGeo | kEditsState | kDragProtocol);
    t.Full("TarvBorderDragVert", {Number("vertexNumber", R::VertexNumber), Pt3("point")},
           kResultBitArray | kResultUndefined, kTopo);
    t.Full("TarvShiftGetVerts", {Flag("selectedOnly"), Flag("frontOnly")}, kResultBitArray, 0);
    // The two radius ranges are independent: an inner radius of 4 with an outer radius of 2 fits
    // both, so the table does not express how they relate.
    t.Full("TarvShiftCollect",
           {Set("vertices", R::VertexSet), Real("innerRadius", 0, 5), Real("outerRadius", 0, 10),
            Real("strength", 0, 1), Arg("brushFrame", K::Matrix)},
           kResultPoint3, kEditsState);
    // Eleven arguments in all once Full adds node, useModifier and modifier to these eight. Six
    // neighbouring flags have the same kind, so a swapped pair would not show up as a type
    // mismatch.
    t.Full("TarvShiftMove",
           {Pt3("offset"), Flag("lockX"), Flag("lockY"), Flag("lockZ"), Flag("lockSetX"),
            Flag("lockSetY"), Flag("lockSetZ"), Set("lockSet", R::VertexSet)},
           kOk, kGeo | kDragProtocol);
    t.Exact("TarvShiftReset", {}, kOk, kEditsState);
    t.Full("TarvShiftApply", {}, kOk, kGeo | kEditsState | kDragProtocol);

    t.Family("ReraDedo");
    // The second node gets its own name, surfaceNode, to tell it from the first. It comes last,
    // after the modifier pair, so that it can be left out.
    t.Exact("TarvReraDedo",
            {NodeArg(), Number("edgeNumber", R::EdgeNumber), Int("mode", 0, 2), Switch("connect"),
             Real("size", 0, 2), kUseModifier, kModifier, Optional(NodeArg("surfaceNode"))},
            kOk, kTopo | kReadsMouse | kRunsScript, kBothPaths);

    t.Family("Help panels");
    // These take no arguments at all, not even a node, and have no mesh or selection effect.
    for (const char* name :
         {"TarvHelpBuild", "TarvHelpConnect", "TarvHelpVedovEdud", "TarvHelpBorder", "TarvHelpMove",
          "TarvHelpOptimizer", "TarvHelpRudiZiro", "TarvHelpReraDedo", "TarvHelpZedeVadide",
          "TarvHelpRizeDiride", "TarvHelpPolyBranch", "TarvHelpSplines"})
        t.Exact(name, {}, kOk, kRunsScript | kOpensPanel);

    t.Family("Composite drawing edits");
    t.Full("TarvCreateFace", {Set("vertices", R::VertexSet)}, kResultInteger | kResultUndefined,
           kTopo);
    t.Full("TarvConnectDouble",
           {Number("edge", R::EdgeNumber), Switch("connect"), Set("unused", R::EdgeSet)},
           kResultBitArray, kTopo | kReadsMouse);
    t.PolyOnly("TarvRemTris", {}, kOk, kTopo);
}

// Patterns rebuild the mesh and also change stored state, hence kPattern. The exception is
// TarvTopoRelax, the last entry.
void TopologyTools(TableBuilder& t) {
    constexpr unsigned kPattern = kTopo | kEditsState;
    t.Family("Brick patterns");
    for (const char* name : {"TarvTopoBrick", "TarvTopoBrick2", "TarvTopoBrick3"})
        t.Full(name, {Flag("selectedOnly")}, kOk, kPattern);
    // Unlike its neighbours it has no selectedOnly flag and may return undefined; TarvTopoHive
    // below has the same shape.
    t.Full("TarvTopoBrickTile", {}, kOkOrUndefined, kPattern);
    t.Full("TarvTopoRemVerts", {Flag("selectedOnly")}, kOk, kPattern);

    t.Family("Hive, star, cross and plank patterns");
    t.Full("TarvTopoHive", {}, kOkOrUndefined, kPattern);
    for (const char* name : {"TarvTopoStar", "TarvTopoCross", "TarvTopoPlanks1", "TarvTopoPlanks2",
                             "TarvTopoPlanks3", "TarvTopoPlanks4"})
        t.Full(name, {Flag("selectedOnly")}, kOk, kPattern);

    t.Family("Other topology patterns");
    t.Full("TarvTopoChaos", {Flag("selectedOnly")}, kOk, kPattern);
    t.Full("TarvTopoTatter",
           {Flag("selectedOnly"), Int("baseSize", 1, 6), Int("sizeSpread", 0, 4),
            Int("smoothness", 0, 4)},
           kOk, kPattern);
    for (const char* name : {"TarvTopoSkin", "TarvTopoHoles", "TarvTopoTwos", "TarvTopoEdgeDir"})
        t.Full(name, {Flag("selectedOnly")}, kOk, kPattern);
    t.Full("TarvTopoSimplify", {Flag("selectedOnly"), Flag("cleanup")}, kOk,
           kPattern | kRunsScript);
    // Takes useModifier but no modifier, a combination Full cannot produce. It is marked kGeo
    // alone because it moves vertices without changing the topology.
    t.Exact("TarvTopoRelax", {NodeArg(), Int("passes", 0, 4), kUseModifier}, kOk, kGeo, kBothPaths);
}

// Baking entries show a bitmap and change stored state but carry no mesh or selection bits. They
// are PolyOnly, while the two selection bitmap functions use Full and so offer both paths.
void MapTools(TableBuilder& t) {
    constexpr unsigned kBake = kShowsBitmap | kEditsState;
    t.Family("Map baking");
    t.PolyOnly("TarvCavityMap",
               {Pixels("width"), Pixels("height"), Channel(), Int("contrast", 0, 4),
                Int("dilation", 0, 3)},
               kOk, kBake);
    t.PolyOnly("TarvDensityMap",
               {Pixels("width"), Pixels("height"), Channel(), Int("dilation", 0, 3)}, kOk, kBake);
    t.PolyOnly("TarvDustMap", {Pixels("width"), Pixels("height"), Channel(), Int("dilation", 0, 3)},
               kOk, kBake);
    t.PolyOnly(
        "TarvSubSurfaceMap",
        {Pixels("width"), Pixels("height"), Channel(), Int("samples", 1, 8), Int("dilation", 0, 3)},
        kOk, kBake);

    t.Family("Selection bitmaps and texture wrap");
    t.Full("TarvSelToBitmap", {Pixels("width"), Pixels("height"), Channel()}, kOk, kBake);
    // The opposite direction to TarvSelToBitmap: it reads an image file and changes the selection,
    // so it has kSel and kReadsFiles in place of kBake. The colour travels as a Point3.
    t.Full("TarvBitmapToSel",
           {Arg("bitmapFile", K::String, R::ImageFile), Channel(), Pt3("matchColour")},
           kOkOrUndefined, kSel | kReadsFiles);
    // boxMax comes before boxMin. Both are Point3, so passing them the other way round would still
    // match the listed kinds.
    t.PolyOnly("TarvTextureWrap",
               {Pixels("width"), Pixels("height"), Channel(),
                Arg("sourceFile", K::String, R::ImageFile), Pt3("boxMax"), Pt3("boxMin"),
                Real("tiling", 0, 4), Int("dilation", 0, 3), NodeArg("normalNode")},
               kOk, kBake | kReadsFiles);
}

// Every entry here uses Exact, because the node is often not the first argument (it is third in
// TarvVCSetup) and there is no modifier pair. Their paths therefore stay 0.
void CanvasTools(TableBuilder& t) {
    constexpr unsigned kCanvas = kEditsState | kReadsMouse;
    // Shared by TarvVCSetup and TarvVCSetBrush, so both describe the brush file identically.
    const ArgSignature brushFile = Arg("brushFile", K::String, R::ImageFile);
    t.Family("Viewport canvas");
    t.Exact("TarvVCSetup", {brushFile, Int("brushSize", 1, 32), NodeArg()}, kOk,
            kCanvas | kReadsFiles);
    t.Exact("TarvVCGetMap", {Arg("fileName", K::String, R::ImageFile)}, kOk, kCanvas | kReadsFiles);
    t.Exact("TarvVCEnd", {}, kOk, kEditsState);
    t.Exact("TarvVCDrawGizmo",
            {Switch("useSize"), Int("size", 1, 32), Flag("showWire"), NodeArg(), Pt3("wireColour")},
            kOk, kCanvas);
    t.Exact("TarvVCHitMesh", {NodeArg()}, kOk, kCanvas);
    t.Exact("TarvVCSetBrush", {brushFile, Int("brushSize", 1, 32)}, kOk, kCanvas | kReadsFiles);
    t.Exact("TarvVCDraw",
            {Pt3("colour"), Real("strength", 0, 100), Int("blendMode", 0, 4), Int("source", 0, 2),
             Flag("showWire"), NodeArg(), Pt3("wireColour")},
            kOkOrUndefined, kCanvas);
    t.Exact("TarvVCClone",
            {Real("strength", 0, 100), Arg("anchor", K::Point2), Arg("sourceAnchor", K::Point2),
             Flag("showWire"), NodeArg(), Pt3("wireColour")},
            kOkOrUndefined, kCanvas);
    t.Exact("TarvVCErase",
            {Real("strength", 0, 100), Flag("showWire"), NodeArg(), Pt3("wireColour")},
            kOkOrUndefined, kCanvas);
    t.Exact("TarvVCGetPixelCol", {}, kResultPoint3, kReadsMouse);
    // The one entry in the table marked kWritesFiles. It names three separate files, each with its
    // own position, and seamNode is a second node besides the first argument.
    t.Exact("TarvVCSetMap",
            {NodeArg(), Arg("textureFile", K::String, R::ImageFile), Flag("writeMask"),
             Flag("saveToFile"), Arg("maskFile", K::String, R::ImageFile), Switch("useScreenFile"),
             Arg("screenFile", K::String, R::ImageFile), NodeArg("seamNode")},
            kOkOrUndefined, kCanvas | kShowsBitmap | kReadsFiles | kWritesFiles);
}

// Pure queries: no effect bits are set, and each may return undefined besides its normal result.
void IntersectTools(TableBuilder& t) {
    t.Family("Intersect tools");
    t.Exact("TarvIntersect", {NodeArg(), Arg("ray", K::Ray)}, kResultPoint3 | kResultUndefined, 0);
    t.Exact("TarvIntersectNormal", {NodeArg(), Arg("ray", K::Ray)},
            kResultPoint3 | kResultUndefined, 0);
    t.Exact("TarvIntersectVC", {NodeArg(), Arg("ray", K::Ray)}, kResultArray | kResultUndefined, 0);
    // The only ray query built with Full, so it can work through either path; the others take a
    // node and a ray and record no path.
    t.Full("TarvPIntersect", {Arg("ray", K::Ray)}, kResultPoint3 | kResultUndefined, 0);
    // Needs no node. Four 3D points go in, but the result is a Point2.
    t.Exact("TarvIntersectLines", {Pt3("a1"), Pt3("a2"), Pt3("b1"), Pt3("b2")},
            kResultPoint2 | kResultUndefined, 0);
}

// The order of these calls is the order of the finished table. The builder refers to the local
// vector, so it must not be used after the return.
std::vector<FunctionSignature> BuildTable() {
    std::vector<FunctionSignature> table;
    TableBuilder t(table);
    SelectionTools(t);
    ModellingTools(t);
    DrawingTools(t);
    TopologyTools(t);
    MapTools(t);
    CanvasTools(t);
    IntersectTools(t);
    return table;
}

// The first call builds the table and later calls return the same vector. It is never changed
// afterwards, so references and spans into it stay valid until static destruction.
const std::vector<FunctionSignature>& Table() {
    static const std::vector<FunctionSignature> table = BuildTable();
    return table;
}

// Registered at module load beside the functions, removed at unload.
struct SignatureRegistration {
    // Calling Table() here finishes building the static vector before this object's constructor
    // ends. Statics are destroyed in reverse order, so the vector still exists when the destructor
    // below passes it on.
    SignatureRegistration() { RegisterSignatures(Table()); }
    ~SignatureRegistration() { UnregisterSignatures(Table()); }
};
// Has to stay below the argument constants, which its constructor reads through Table().
const SignatureRegistration g_registration;

}  // namespace

// The span does not own the entries; it must not be used once the module is unloaded.
std::span<const FunctionSignature> LibrarySignatures() {
    return Table();
}

}  // namespace tarvex
