// What the map tests share: a host fixture whose frame-buffer windows go to a folder of the
// build tree, reading back the last window's pixels, and small meshes with chosen map
// coordinates.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/image/bitmaps.h"
#include "host/scene/scene.h"
#include "maps/map_steps.h"
#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace tarvex::testing {

class MapFixture : public HostFixture {
  protected:
    MapFixture() {
        outDir_ = std::filesystem::path(TARVEX_BINARY_DIR) / "test-out" / "maps" /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(outDir_);
        host::image::SetOutputFolder(outDir_.string());
        host::image::ClearDisplayedBitmaps();
    }
    ~MapFixture() override { host::image::FreeAllBitmaps(); }

    // The last frame-buffer window: its title and the bitmap's pixels.
    struct Shown {
        std::string title;
        MapImage image;
        bool hasAlpha = false;
    };
    static Shown LastShown() {
        const auto& shown = host::image::DisplayedBitmaps();
        if (shown.empty()) {
            ADD_FAILURE() << "no frame-buffer window was opened";
            return {};
        }
        host::image::HostBitmap* bm = host::image::FindBitmap(shown.back().bitmapSerial);
        if (!bm) {
            ADD_FAILURE() << "the window's bitmap is gone";
            return {};
        }
        Shown result{shown.back().title, MapImage(bm->Width(), bm->Height(), {}), bm->HasAlpha()};
        result.image.pixels = bm->Pixels();
        return result;
    }
    static size_t WindowCount() { return host::image::DisplayedBitmaps().size(); }

    const std::filesystem::path& OutDir() const { return outDir_; }

  private:
    std::filesystem::path outDir_;
};

// The pixels painted (alpha exactly 1).
inline int PaintedCount(const MapImage& image) {
    int n = 0;
    for (const BMM_Color_fl& c : image.pixels) n += c.a == 1.0f;
    return n;
}

// A mesh from polygons with one map vertex per corner list entry given.
inline MNMesh MeshWithMap(const std::vector<Point3>& verts,
                          const std::vector<std::vector<int>>& faces,
                          const std::vector<Point3>& mapVerts,
                          const std::vector<std::vector<int>>& mapFaces, int channel = 1) {
    MNMeshInput in;
    in.verts = verts;
    for (const auto& f : faces) in.AddFace(std::span<const int>(f.data(), f.size()));
    MNMapInput map;
    map.channel = channel;
    map.verts = mapVerts;
    for (const auto& f : mapFaces) map.corners.insert(map.corners.end(), f.begin(), f.end());
    in.maps.push_back(std::move(map));
    return MNMesh::FromInput(in);
}

// The sphere primitive (radius 10, `segs` around) as a poly mesh with its map channel 1.
inline MNMesh SphereMesh(int segs) {
    host::ParametricParams params;
    params.radius = 10;
    params.segs = segs;
    return host::ParametricObject(host::ParametricKind::Sphere, params).BuildMesh();
}

}  // namespace tarvex::testing
