// Entry points of the modelling kernel until it is built: each raises a clear script error.
#include "host/poly/poly_ops.h"
#include "platform/script_error.h"

namespace tarvex::host::poly {
namespace {
// Always throws, so no entry point below returns; [[noreturn]] tells the compiler that, which is
// why the int functions need no return statement.
[[noreturn]] void NotAvailable(const char* what) {
    // Converting to std::string first makes + a concatenation, as two C strings cannot be added;
    // DivideEdge thus reports "Divide edge is not available yet".
    throw ScriptError(ScriptErrorKind::Runtime, std::string(what) + " is not available yet");
}
}  // namespace

// Throws before reading any argument, so the mesh stays unchanged and even an out-of-range edge
// raises the error instead of giving -1.
int DivideEdge(MNMesh&, int, float, bool) { NotAvailable("Divide edge"); }
int CreateVertex(MNMesh&, Point3, bool) { NotAvailable("Create vertex"); }
int CreateFace(MNMesh&, const int*, int, bool) { NotAvailable("Create face"); }
void ConnectVertices(MNMesh&, const BitArray&) { NotAvailable("Connect vertices"); }
void ConnectEdges(MNMesh&, const BitArray&, const ConnectSettings&) { NotAvailable("Connect edges"); }
// Has the same signature as the definition in remove.cpp, so one program can link only one of
// them.
void RemoveEdges(MNMesh&, const BitArray&) { NotAvailable("Remove edges"); }
void RemoveVertices(MNMesh&, const BitArray&) { NotAvailable("Remove vertices"); }
void CollapseEdges(MNMesh&, const BitArray&) { NotAvailable("Collapse edges"); }
void DeleteFaces(MNMesh&, const BitArray&, bool) { NotAvailable("Delete faces"); }
void DeleteVertices(MNMesh&, const BitArray&, bool) { NotAvailable("Delete vertices"); }
void DeleteEdges(MNMesh&, const BitArray&, bool) { NotAvailable("Delete edges"); }
void RemoveIsolatedVertices(MNMesh&) { NotAvailable("Remove isolated vertices"); }
// Likewise excludes linking tessellate.cpp alongside.
void Tessellate(MNMesh&, const BitArray&, TessellateMode) { NotAvailable("Tessellate"); }

}  // namespace tarvex::host::poly
