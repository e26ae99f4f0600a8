// Wavefront OBJ files: reading into and writing from the poly mesh.
//
// Reading keeps polygons as polygons, whatever their size. `vt` coordinates become map
// channel 1 with their own map-vertex numbering, so UV seams survive a round trip; `vn`
// normals are checked and then ignored (normals come from the smoothing groups). `s` sets
// the smoothing group of the faces that follow: `s off` and `s 0` give mask 0, `s N` gives
// bit N-1 (N above 32 folds onto bit (N-1) mod 32, so files from tools that number groups
// freely still import). Negative indices count back from the last element read so far.
// Statements the reader does not use (`g`, `mtllib`, `usemtl`, `l`, `p`, curves...) are
// skipped; a backslash at the end of a line joins it to the next.
//
// Objects: every `o` statement starts a new object, and ReadObjObjects gives one mesh per
// object, which is what importing a file of several objects should give. Groups (`g`) do
// not split objects. Faces before the first `o` form an object of their own, named after
// the file. An object's mesh holds the vertices declared inside it and those its faces use,
// in file order; objects without faces are dropped unless the file has no face at all, in
// which case its vertices form one mesh of isolated vertices. ReadObj reads the whole file
// as one mesh.
//
// Within an object, when some faces have `vt` indices and others none, the faces without
// get one shared map vertex at the origin, so that map channel 1 covers every face.
//
// A malformed file (a bad number, an index of 0 or out of range, a face of fewer than three
// corners, corners that mix forms) or one that is not a valid poly mesh (an edge used by
// three faces, faces of opposite winding, a corner repeated in a face) raises ObjError with
// "FILE:LINE: message". An unreadable file raises ObjError with "FILE: message".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/poly_mesh.h"

namespace tarvex::host {

class ObjError : public std::runtime_error {
  public:
    ObjError(const std::string& file, int line, const std::string& message);
    const std::string& File() const { return file_; }
    // The line of the fault (1-based), or 0 when it concerns the whole file.
    int Line() const { return line_; }
    const std::string& Message() const { return message_; }

  private:
    std::string file_;
    int line_;
    std::string message_;
};

struct ObjObject {
    std::string name;
    MNMesh mesh;
};

// One mesh per object of the file (see above).
std::vector<ObjObject> ReadObjObjects(const std::string& path);
// The whole file as one mesh.
MNMesh ReadObj(const std::string& path);

// The same from text in memory; `fileName` names the text in errors and the first object.
std::vector<ObjObject> ParseObjObjects(std::string_view text, const std::string& fileName);
MNMesh ParseObj(std::string_view text, const std::string& fileName);

struct ObjWriteOptions {
    // Written as an `o` statement when not empty.
    std::string objectName;
    // Map channel 1 as `vt` lines, when the mesh has it.
    bool writeMap = true;
    // Smoothing groups as `s` statements.
    bool writeSmoothing = true;
};

// Writes the live faces and vertices of the mesh (dead ones are left out and the rest
// renumbered). Polygons stay polygons. A smoothing-group mask is written as its lowest
// group (OBJ gives a face one group); mask 0 as `s off`. Coordinates are written in the
// shortest form that reads back to the same float. Throws ObjError when the file cannot be
// written.
void WriteObj(const std::string& path, const MNMesh& mesh, const ObjWriteOptions& options = {});

// Several meshes in one file, one `o` statement each, sharing the file's index space.
struct ObjNamedMesh {
    std::string name;
    const MNMesh* mesh = nullptr;
};
void WriteObjObjects(const std::string& path, const std::vector<ObjNamedMesh>& objects,
                     const ObjWriteOptions& options = {});
// The text WriteObjObjects would write.
std::string FormatObj(const std::vector<ObjNamedMesh>& objects,
                      const ObjWriteOptions& options = {});

}  // namespace tarvex::host
