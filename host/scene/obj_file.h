// Wavefront OBJ files: reading into and writing from the poly mesh.
//
// Reading keeps polygons as polygons, whatever their size. `vt` coordinates become map
// channel 1 with their own map-vertex numbering, so UV seams survive a round trip. `s` sets
// the smoothing group of the faces that follow: `s off` and `s 0` give mask 0, `s N` gives
// bit N-1 (N above 32 folds onto bit (N-1) mod 32, so files from tools that number groups
// freely still import). Negative indices count back from the last element read so far. A
// backslash at the end of a line joins it to the next.
//
// Materials: `usemtl NAME` gives the faces that follow a material. Each object numbers the
// names its faces use in the order the file first uses them, the first being material 0 of
// its faces (id 1 in scripts), as each object of a modelling program has its own material
// slots; faces that no `usemtl` covers, in an object whose other faces have one, get one
// more material after the named ones, without a name. Every object also carries the file's
// `mtllib` statements (the library file is not read), so that the writer gives the same
// `usemtl` and `mtllib` lines back.
//
// Dropped, with one warning per kind for the whole file: `vn` normals (checked, then
// ignored: normals come from the smoothing groups), `g` groups (the host keeps no named
// selections; a named face set would have to be renumbered by every topology operation, so
// the groups are dropped rather than kept in a form that goes stale), `l` lines, `p` points,
// vertex colours, free-form curves and surfaces, display and render attributes, and
// statements of kinds no OBJ file has.
//
// Edges used by three or more faces: the mesh cannot hold them, and other programs import
// such files by splitting the extra faces off. So does the reader: along each such edge, the
// first face and the first later face running along it the other way keep the edge, the
// next such pair makes a second edge, and so on; faces left over get copies of the edge's
// vertices (one copy per fan of faces still joined around the vertex), numbered after the
// file's vertices. One warning counts the edges and the faces split off.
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
// corners, corners that mix forms) or one that is not a valid poly mesh (faces of opposite
// winding or duplicate faces, a corner repeated in a face) raises ObjError with
// "FILE:LINE: message". An unreadable file raises ObjError with "FILE: message". Messages
// and warnings number vertices, corners and lines as the file does, from 1.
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
    // Name of each face material (index = MNFace::material); empty when the object's faces
    // have no `usemtl`. An empty name stands for the faces that no `usemtl` covers.
    std::vector<std::string> materialNames;
    // The text of each `mtllib` statement of the file, in order, without repeats.
    std::vector<std::string> materialLibraries;
};

// What the reader left out or changed, as "FILE:LINE: warning: message" (or "FILE: ...").
struct ObjWarning {
    std::string file;
    int line = 0;  // 1-based, 0 for the whole file
    std::string message;
    std::string Text() const;
};

// One mesh per object of the file (see above). Warnings go to `warnings` when given.
std::vector<ObjObject> ReadObjObjects(const std::string& path,
                                      std::vector<ObjWarning>* warnings = nullptr);
// The whole file as one mesh.
MNMesh ReadObj(const std::string& path, std::vector<ObjWarning>* warnings = nullptr);

// The same from text in memory; `fileName` names the text in errors and the first object.
std::vector<ObjObject> ParseObjObjects(std::string_view text, const std::string& fileName,
                                       std::vector<ObjWarning>* warnings = nullptr);
MNMesh ParseObj(std::string_view text, const std::string& fileName,
                std::vector<ObjWarning>* warnings = nullptr);

struct ObjWriteOptions {
    // Written as an `o` statement when not empty.
    std::string objectName;
    // Map channel 1 as `vt` lines, when the mesh has it.
    bool writeMap = true;
    // Smoothing groups as `s` statements.
    bool writeSmoothing = true;
    // Written as `mtllib` statements at the top of the file.
    std::vector<std::string> materialLibraries;
};

// Writes the live faces and vertices of the mesh (dead ones are left out and the rest
// renumbered). Polygons stay polygons. A smoothing-group mask is written as its lowest
// group (OBJ gives a face one group); mask 0 as `s off`. Coordinates are written in the
// shortest form that reads back to the same float. Throws ObjError when the file cannot be
// written.
void WriteObj(const std::string& path, const MNMesh& mesh, const ObjWriteOptions& options = {});

// Several meshes in one file, one `o` statement each, sharing the file's index space.
// Faces of a mesh with material names are written under `usemtl NAME` statements, one
// each time the name changes in the file (a face whose material has no name, or whose mesh
// has no names, under a bare `usemtl` once a name was written; a material past the end of
// the names as "material_ID" with its one-based id).
struct ObjNamedMesh {
    std::string name;
    const MNMesh* mesh = nullptr;
    const std::vector<std::string>* materialNames = nullptr;
};
void WriteObjObjects(const std::string& path, const std::vector<ObjNamedMesh>& objects,
                     const ObjWriteOptions& options = {});
// The text WriteObjObjects would write.
std::string FormatObj(const std::vector<ObjNamedMesh>& objects,
                      const ObjWriteOptions& options = {});

}  // namespace tarvex::host
