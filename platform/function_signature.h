// Signatures of native script functions: what each positional argument is, what the function
// gives back and what it may change. A module registers the signatures of its functions beside
// the functions themselves, so that the host (printing a function, tools that drive every
// function) can read them without knowing the module's code.
//
// A signature describes the call a well-behaved script makes; the function itself still
// converts and checks every argument. Ranges are the values a user would pass (a level 1 to 3,
// an axis, a map channel, a bitmap size), not hard limits: callers that probe a function may go
// outside them on purpose.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class ArgKind : std::uint8_t {
    Node,  // a scene node
    Integer,
    Float,
    Bool,
    Point2,
    Point3,
    Ray,
    Matrix,
    String,
    BitArray,  // read directly, without conversion
    Array,
    Function,     // a script function value, stored as it is
    UseModifier,  // integer switch: nonzero selects the Edit Poly modifier path
    Modifier,     // converted only when the preceding useModifier is nonzero
    Any,          // read but never used, or any value selects the behaviour
};

// What an argument stands for, beyond its kind.
enum class ArgRole : std::uint8_t {
    Plain,
    VertexNumber,  // one-based element numbers
    EdgeNumber,
    FaceNumber,
    FaceIndex,  // zero-based face index
    VertexSet,  // bit k stands for element k
    EdgeSet,
    FaceSet,
    LevelSet,  // one bit per element of the level another argument (or the mesh) names
    MapVertexSet,
    Level,  // 1 vertex, 2 edge, 3 face
    MapChannel,
    Pixels,      // a bitmap width or height
    ImageFile,   // the name of an image file to read
    OutputFile,  // the name of a file to write
};

struct ArgSignature {
    const char* name;
    ArgKind kind;
    ArgRole role = ArgRole::Plain;
    float low = 0;  // the usual range of a number; low == high: no particular range
    float high = 0;
    bool optional = false;  // may be left out (read only when given)
};

// Result kinds, as bits: a function may give one of several.
enum ResultKinds : unsigned {
    kResultOk = 1u << 0,
    kResultUndefined = 1u << 1,
    kResultBool = 1u << 2,
    kResultInteger = 1u << 3,
    kResultPoint2 = 1u << 4,
    kResultPoint3 = 1u << 5,
    kResultBitArray = 1u << 6,
    kResultArray = 1u << 7,
    kResultString = 1u << 8,
};

// What a call may change or read besides its arguments, as bits.
enum SignatureEffects : unsigned {
    kEditsSelection = 1u << 0,  // selected flags of the mesh
    kEditsGeometry = 1u << 1,   // vertex positions
    kEditsTopology = 1u << 2,   // vertices, edges, faces added or removed
    kEditsState = 1u << 3,      // module-level containers kept for later calls
    kEditsScene = 1u << 4,      // nodes and modifiers
    kShowsBitmap = 1u << 5,     // opens a frame-buffer window
    kReadsMouse = 1u << 6,      // the cursor position or the viewport's input
    kRunsScript = 1u << 7,      // runs script text through the host's engine
    kReadsFiles = 1u << 8,
    kWritesFiles = 1u << 9,
    kOpensPanel = 1u << 10,  // opens a floating panel
    // Part of an interactive drag: preview calls move vertices without undo and the family's
    // apply call records the change from the start positions collected before the drag.
    kDragProtocol = 1u << 11,
};

// The mesh paths a function has, as bits; none for functions that reach no mesh.
enum SignaturePaths : unsigned {
    kEditablePolyPath = 1u << 0,
    kModifierPath = 1u << 1,
    kBothPaths = kEditablePolyPath | kModifierPath,
};

struct FunctionSignature {
    std::string name;
    std::string family;
    std::vector<ArgSignature> args;
    unsigned results = 0;
    unsigned effects = 0;
    unsigned paths = 0;

    // Positions of the target arguments, -1 when absent.
    int NodePosition() const;
    int UseModifierPosition() const;
    int ModifierPosition() const;
    int MinArgs() const;  // the arguments that are not optional
};

// Registers signatures (the span must outlive the registration, normally a module's static
// table); unregistering removes them again, at module unload.
void RegisterSignatures(std::span<const FunctionSignature> table);
void UnregisterSignatures(std::span<const FunctionSignature> table);
// The signature registered under a function name (case-insensitive), or nullptr.
const FunctionSignature* FindSignature(std::string_view name);
// Every registered signature, in registration order.
std::vector<const FunctionSignature*> RegisteredSignatures();

std::string_view ArgKindName(ArgKind kind);
// "TarvLoop node extended:bool useModifier:int modifier -> ok"
std::string FormatSignature(const FunctionSignature& signature);
