// The host's triangle mesh, as read from evaluated objects.
#pragma once

#include <vector>

#include "platform/bit_array.h"
#include "platform/math.h"

class MNMesh;

class Face {
  public:
    int v[3] = {0, 0, 0};
    DWORD smGroup = 0;
    DWORD flags = 0;
    unsigned short material = 0;

    Face() = default;
    Face(int a, int b, int c, DWORD sm = 0) : v{a, b, c}, smGroup(sm) {}
    void setVerts(int a, int b, int c) {
        v[0] = a;
        v[1] = b;
        v[2] = c;
    }
    int getVert(int i) const { return v[i]; }
};

// Map face: three map-vertex indices.
class TVFace {
  public:
    int t[3] = {0, 0, 0};
    TVFace() = default;
    TVFace(int a, int b, int c) : t{a, b, c} {}
    void setTVerts(int a, int b, int c) {
        t[0] = a;
        t[1] = b;
        t[2] = c;
    }
    int getTVert(int i) const { return t[i]; }
};

// One map channel of a triangle mesh; when in use it has one map face per face.
class MeshMap {
  public:
    bool used = false;
    std::vector<Point3> tv;
    std::vector<TVFace> tf;
    int getNumVerts() const { return int(tv.size()); }
};

class Mesh {
  public:
    int numVerts = 0, numFaces = 0;
    std::vector<Point3> verts;
    std::vector<Face> faces;
    BitArray vertSel, faceSel;

    int getNumVerts() const { return numVerts; }
    int getNumFaces() const { return numFaces; }
    // Sets the counts; with keep false the old contents are dropped. Map channels in use
    // follow the face count (new map faces point at map vertex 0).
    void setNumVerts(int n, bool keep = true);
    void setNumFaces(int n, bool keep = true);
    Point3& getVert(int i) { return verts[size_t(i)]; }
    const Point3& getVert(int i) const { return verts[size_t(i)]; }
    void setVert(int i, const Point3& p) { verts[size_t(i)] = p; }
    Face& getFace(int i) { return faces[size_t(i)]; }
    const Face& getFace(int i) const { return faces[size_t(i)]; }

    // Map channels: regular ones 0 .. getNumMaps()-1, hidden ones -1 and -2.
    int getNumMaps() const { return int(maps_.size()) - 2; }
    void setNumMaps(int n);
    bool mapSupport(int ch) const;
    // Puts a channel in use (or out of use); a new channel gets one map face per face,
    // pointing at map vertex 0, and no map vertices.
    void setMapSupport(int ch, bool support = true);
    int getNumMapVerts(int ch) const;
    void setNumMapVerts(int ch, int n, bool keep = true);
    // The channel's map vertices and faces, or nullptr when the channel is not in use.
    Point3* mapVerts(int ch);
    const Point3* mapVerts(int ch) const;
    TVFace* mapFaces(int ch);
    const TVFace* mapFaces(int ch) const;
    MeshMap* Map(int ch);
    const MeshMap* Map(int ch) const;

    // Deletes the faces in the set (with their map faces); bits beyond the face count are
    // ignored. When `isoVerts` is given it receives the vertices that the deletion left
    // without faces (sized to the vertex count); the vertices themselves stay.
    void DeleteFaceSet(const BitArray& set, BitArray* isoVerts = nullptr);
    // Deletes vertices that no face uses, renumbering the faces' corners.
    void DeleteIsoVerts();
    // Deletes, in every channel, map vertices that no map face uses.
    void DeleteIsoMapVerts();
    // Tells the mesh that its topology changed in place. The mesh keeps no derived data
    // (normals are computed on demand, so reading is safe from several threads), so this
    // only keeps the selection sets sized to the counts.
    void InvalidateTopologyCache();
    void InvalidateGeomCache() { InvalidateTopologyCache(); }

    // Face normal (unit length), computed from the current vertex positions.
    Point3 getFaceNormal(int f) const;
    void FreeAll();

  private:
    MeshMap* MapAt(int ch);
    const MeshMap* MapAt(int ch) const;
    std::vector<MeshMap> maps_ = std::vector<MeshMap>(2);  // index = ch + 2
};
