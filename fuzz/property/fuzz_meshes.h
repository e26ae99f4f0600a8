// The meshes the property fuzzer draws its scenes from: the kinds that break tools (borders,
// n-gon caps, poles, triangle soups, isolated and bow-tie vertices, several elements, map
// seams, degenerate faces, an empty mesh) at random sizes, and the OBJ files of a folder.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "platform/poly_mesh.h"

namespace tarvex::fuzz {

struct NamedMesh {
    std::string kind;
    MNMesh mesh;
};

class MeshSource {
  public:
    // Reads every .obj file of `objFolder` (if given) once; files that do not import are
    // left out.
    explicit MeshSource(const std::string& objFolder = {});
    NamedMesh Pick(std::mt19937_64& rng) const;
    // Every built-in kind once, at a small size (for tests that walk all of them).
    static std::vector<std::string> Kinds();
    static NamedMesh Make(const std::string& kind, std::mt19937_64& rng);

  private:
    std::vector<NamedMesh> files_;
};

}  // namespace tarvex::fuzz
