// Tarvex mesh files (.tvxm): one poly mesh with its map channel 1, face materials and
// selection as flat little-endian arrays, for programs that hand meshes to the host and take
// them back (the Blender add-on) without the cost of formatting and parsing text.
//
// Layout (all numbers little-endian):
//   bytes 0-7    "TVXMESH1"
//   uint32       parts: 1 map channel 1, 2 face materials, 4 selection
//   uint32       0
//   uint64 x 5   vertices V, faces F, corners C, map vertices M, selected edges E
//   float32[3V]  positions
//   int32[F]     face degrees (each at least 3, summing to C)
//   int32[C]     corners: zero-based vertex numbers, face after face, counter-clockwise
//   float32[3M]  map vertices                                       (part 1)
//   int32[C]     map corners: zero-based map-vertex numbers          (part 1)
//   uint16[F]    material of each face                               (part 2)
//   uint8[V]     1 for a selected vertex                             (part 4)
//   uint8[F]     1 for a selected face                               (part 4)
//   int32[2E]    selected edges as pairs of vertex numbers           (part 4)
// The file is exactly that long. Vertices and faces keep their numbers both ways (a written
// mesh's dead elements are left out and the rest renumbered in order); edges travel as vertex
// pairs, because the host numbers them itself.
//
// Reading checks everything before building, and the mesh is built as an OBJ file's is, so a
// file whose faces the host refuses (an edge used by three faces, faces of opposite winding, a
// corner repeated in a face) raises MeshFileError with the reason, and so does any fault of the
// file itself (wrong length, numbers out of range, a non-finite position). Messages number
// elements from 0, as the arrays do (and as the mesh build's own messages do).
#pragma once

#include <stdexcept>
#include <string>

#include "platform/poly_mesh.h"

namespace tarvex::host {

class MeshFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The mesh of a file; a selected edge pair that names no edge of the mesh is ignored.
MNMesh ReadMeshFile(const std::string& path);
// Writes the live part of the mesh with its map channel 1 (when every live face has a map face
// of its degree), materials and selection. Non-finite positions are refused before anything is
// written.
void WriteMeshFile(const std::string& path, const MNMesh& mesh);

}  // namespace tarvex::host
