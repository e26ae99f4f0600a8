/*
 * Keeps a triangle mesh's parallel arrays consistent while vertices, faces and map channels are
 * resized or deleted, and converts a polygon mesh into such a triangle mesh. Counts, selection
 * sets and the face list of each used map channel have to change together, because map faces are
 * matched to geometry faces purely by index. Deletion works in stages: removing faces leaves their
 * vertices in place, and separate passes then compact the unused geometry and map vertices. The
 * polygon conversion builds on the same resizing methods, sizing the faces before it enables
 * channels.
 */
#include "platform/tri_mesh.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/poly_mesh.h"
#include "platform/tab.h"

// Existing faces are not checked against the new count, so a caller that shrinks the mesh must
// deal with faces that still point at removed vertices.
void Mesh::setNumVerts(int n, bool keep) {
    if (n < 0)
        throw std::invalid_argument("Mesh::setNumVerts: negative count " + std::to_string(n));
    // Clearing first makes the resize below create every element anew; otherwise the leading
    // vertices would survive.
    if (!keep) verts.clear();
    verts.resize(size_t(n));
    numVerts = n;
    vertSel.SetSize(n, keep ? 1 : 0);
}

void Mesh::setNumFaces(int n, bool keep) {
    if (n < 0)
        throw std::invalid_argument("Mesh::setNumFaces: negative count " + std::to_string(n));
    if (!keep) faces.clear();
    faces.resize(size_t(n));
    numFaces = n;
    faceSel.SetSize(n, keep ? 1 : 0);
    // Used channels need exactly one map face per geometry face, so they follow the new count.
    // Their map vertices stay as they are, even when keep is false.
    for (MeshMap& map : maps_) {
        if (!map.used) continue;
        if (!keep) map.tf.clear();
        map.tf.resize(size_t(n));
    }
    InvalidateTopologyCache();
}

void Mesh::setNumMaps(int n) {
    // Out-of-range requests are clamped rather than rejected. The two extra slots hold channels -2
    // and -1, so they exist even for n = 0; shrinking discards the channels beyond n with their
    // data.
    n = std::clamp(n, 0, MAX_MESHMAPS);
    maps_.resize(size_t(n) + 2);
}

// Channel numbers come from scripts: compared in 64 bits, any int is a channel or none.
MeshMap* Mesh::MapAt(int ch) {
    // Slots are shifted by two: channel -2 is maps_[0] and channel 1 is maps_[3].
    const long long i = (long long)ch + 2;
    return i >= 0 && i < (long long)maps_.size() ? &maps_[size_t(i)] : nullptr;
}
const MeshMap* Mesh::MapAt(int ch) const {
    return const_cast<Mesh*>(this)->MapAt(ch);
}

bool Mesh::mapSupport(int ch) const {
    const MeshMap* m = MapAt(ch);
    return m && m->used;
}

// Turning a channel on gives it one map face per current face but no map vertices; turning it off
// discards its data. Asking for the state it already has changes nothing, so existing coordinates
// survive a repeated call.
void Mesh::setMapSupport(int ch, bool support) {
    if (ch < -2 || ch >= MAX_MESHMAPS)
        throw std::out_of_range("Mesh::setMapSupport: map channel " + std::to_string(ch));
    if (ch >= getNumMaps()) {
        // A channel beyond the current range is already unsupported, so there is no need to grow
        // the array.
        if (!support) return;
        setNumMaps(ch + 1);
    }
    MeshMap& map = *MapAt(ch);
    if (support == map.used) return;
    map = MeshMap();
    map.used = support;
    if (support) map.tf.resize(size_t(numFaces));
}

int Mesh::getNumMapVerts(int ch) const {
    const MeshMap* m = Map(ch);
    return m ? m->getNumVerts() : 0;
}

// Unlike setMapSupport, this doesn't enable a channel: an unused one throws. A negative count is
// treated as zero.
void Mesh::setNumMapVerts(int ch, int n, bool keep) {
    MeshMap* m = Map(ch);
    if (!m)
        throw std::out_of_range("Mesh::setNumMapVerts: map channel " + std::to_string(ch) +
                                " not in use");
    if (!keep) m->tv.clear();
    m->tv.resize(size_t(std::max(n, 0)));
}

// Returns null both for a channel that doesn't exist and for one that exists but is unused. The
// pointer goes stale when the channel array is reallocated, for instance when setMapSupport adds a
// higher channel.
MeshMap* Mesh::Map(int ch) {
    MeshMap* m = MapAt(ch);
    return m && m->used ? m : nullptr;
}
const MeshMap* Mesh::Map(int ch) const {
    return const_cast<Mesh*>(this)->Map(ch);
}
Point3* Mesh::mapVerts(int ch) {
    MeshMap* m = Map(ch);
    return m ? m->tv.data() : nullptr;
}
const Point3* Mesh::mapVerts(int ch) const {
    return const_cast<Mesh*>(this)->mapVerts(ch);
}
TVFace* Mesh::mapFaces(int ch) {
    MeshMap* m = Map(ch);
    return m ? m->tf.data() : nullptr;
}
const TVFace* Mesh::mapFaces(int ch) const {
    return const_cast<Mesh*>(this)->mapFaces(ch);
}

// Removes the faces whose bit is set and keeps the rest in order, carrying selection and map faces
// along. Vertices are not removed; isoVerts, if given, reports those that lost their last face,
// and a vertex no face used beforehand is not among them.
void Mesh::DeleteFaceSet(const BitArray& set, BitArray* isoVerts) {
    std::vector<int> keep;
    keep.reserve(size_t(numFaces));
    for (int i = 0; i < numFaces; ++i)
        if (!set[i]) keep.push_back(i);
    if (isoVerts) {
        // Vertices used before but not after the deletion.
        std::vector<char> usedBefore(static_cast<size_t>(numVerts), 0),
            usedAfter(size_t(numVerts), 0);
        for (int i = 0; i < numFaces; ++i)
            for (int k = 0; k < 3; ++k) {
                int vv = faces[size_t(i)].v[k];
                if (vv >= 0 && vv < numVerts) {
                    usedBefore[size_t(vv)] = 1;
                    if (!set[i]) usedAfter[size_t(vv)] = 1;
                }
            }
        isoVerts->SetSize(numVerts);
        for (int vv = 0; vv < numVerts; ++vv)
            if (usedBefore[size_t(vv)] && !usedAfter[size_t(vv)]) isoVerts->Set(vv);
    }
    // This exit comes after isoVerts is filled, so the caller gets its answer even when no face
    // goes.
    if (int(keep.size()) == numFaces) return;
    std::vector<Face> nf;
    nf.reserve(keep.size());
    BitArray nsel(int(keep.size()));
    for (size_t j = 0; j < keep.size(); ++j) {
        nf.push_back(faces[size_t(keep[j])]);
        if (faceSel[keep[j]]) nsel.Set(int(j));
    }
    for (MeshMap& map : maps_) {
        if (!map.used) continue;
        std::vector<TVFace> tf;
        tf.reserve(keep.size());
        // A channel whose face list is too short is padded with default map faces, keeping it in
        // step with the geometry.
        for (int i : keep) tf.push_back(i < int(map.tf.size()) ? map.tf[size_t(i)] : TVFace());
        map.tf = std::move(tf);
    }
    faces = std::move(nf);
    numFaces = int(faces.size());
    faceSel = std::move(nsel);
    InvalidateTopologyCache();
}

// The remap table starts at -1 for unused, gets 0 as a mark for used, then receives the new
// indices. With four vertices and faces using 0, 2 and 3 it ends as 0, -1, 1, 2, so vertex order
// is preserved.
void Mesh::DeleteIsoVerts() {
    std::vector<int> remap(size_t(numVerts), -1);
    for (const Face& fc : faces)
        for (int k = 0; k < 3; ++k)
            if (fc.v[k] >= 0 && fc.v[k] < numVerts) remap[size_t(fc.v[k])] = 0;
    int n = 0;
    for (int vv = 0; vv < numVerts; ++vv)
        if (remap[size_t(vv)] == 0) remap[size_t(vv)] = n++;
    if (n == numVerts) return;
    std::vector<Point3> nv(static_cast<size_t>(n));
    BitArray nsel(n);
    for (int vv = 0; vv < numVerts; ++vv)
        if (remap[size_t(vv)] >= 0) {
            nv[size_t(remap[size_t(vv)])] = verts[size_t(vv)];
            if (vertSel[vv]) nsel.Set(remap[size_t(vv)]);
        }
    for (Face& fc : faces)
        for (int k = 0; k < 3; ++k)
            if (fc.v[k] >= 0 && fc.v[k] < numVerts) fc.v[k] = remap[size_t(fc.v[k])];
    verts = std::move(nv);
    numVerts = n;
    vertSel = std::move(nsel);
    InvalidateTopologyCache();
}

void Mesh::DeleteIsoMapVerts() {
    for (MeshMap& map : maps_) {
        if (!map.used) continue;
        const int nv = int(map.tv.size());
        std::vector<int> remap(size_t(nv), -1);
        for (const TVFace& tf : map.tf)
            for (int k = 0; k < 3; ++k)
                if (tf.t[k] >= 0 && tf.t[k] < nv) remap[size_t(tf.t[k])] = 0;
        int n = 0;
        for (int i = 0; i < nv; ++i)
            if (remap[size_t(i)] == 0) remap[size_t(i)] = n++;
        // Only this channel is already compact; later ones may still need work.
        if (n == nv) continue;
        std::vector<Point3> tv(static_cast<size_t>(n));
        for (int i = 0; i < nv; ++i)
            if (remap[size_t(i)] >= 0) tv[size_t(remap[size_t(i)])] = map.tv[size_t(i)];
        for (TVFace& tf : map.tf)
            for (int k = 0; k < 3; ++k)
                if (tf.t[k] >= 0 && tf.t[k] < nv) tf.t[k] = remap[size_t(tf.t[k])];
        map.tv = std::move(tv);
    }
}

// Fits both selection sets to the current counts, so callers must update numVerts and numFaces
// first.
void Mesh::InvalidateTopologyCache() {
    vertSel.SetSize(numVerts, 1);
    faceSel.SetSize(numFaces, 1);
}

// The corner order decides the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). Neither the
// face index nor its vertex indices are checked.
Point3 Mesh::getFaceNormal(int f) const {
    const Face& fc = faces[size_t(f)];
    const Point3& a = verts[size_t(fc.v[0])];
    return CrossProd(verts[size_t(fc.v[1])] - a, verts[size_t(fc.v[2])] - a).Normalize();
}

void Mesh::FreeAll() {
    *this = Mesh();
}

// ---------------------------------------------------------------------------------------

void MNMesh::OutToTri(Mesh& out, std::vector<int>* triToFace) const {
    out.FreeAll();
    out.setNumVerts(numv, false);
    for (int i = 0; i < numv; ++i) {
        // Every vertex is copied, whatever its flags, so polygon corner indices remain valid in
        // the result without remapping.
        out.verts[size_t(i)] = v[size_t(i)].p;
        if (v[size_t(i)].GetFlag(MN_SEL)) out.vertSel.Set(i);
    }
    int ntri = 0;
    // A polygon with n corners yields n - 2 triangles, so a quad counts 2 and a pentagon 3. The
    // skip test must match the one in the filling loop below, which writes to this preallocated
    // space unchecked.
    for (const MNFace& face : f)
        if (!face.GetFlag(MN_DEAD) && face.deg >= 3) ntri += face.deg - 2;
    out.setNumFaces(ntri, false);
    if (triToFace) triToFace->assign(size_t(ntri), -1);

    std::vector<int> channels;
    for (int ch = -NUM_HIDDENMAPS; ch < MNum(); ++ch) {
        const MNMap* map = M(ch);
        if (!map) continue;
        channels.push_back(ch);
        // Must follow setNumFaces, since enabling a channel sizes its map faces from the current
        // face count.
        out.setMapSupport(ch, true);
        out.Map(ch)->tv = map->v;
    }

    Tab<int> tri;
    int t = 0;
    for (int ff = 0; ff < numf; ++ff) {
        const MNFace& face = f[size_t(ff)];
        if (face.GetFlag(MN_DEAD) || face.deg < 3) continue;
        GetFaceTriangles(ff, tri);
        for (int k = 0; k + 2 < tri.Count(); k += 3, ++t) {
            Face& tf = out.faces[size_t(t)];
            // The entries of tri are corner positions within the polygon, not vertex indices, so
            // the same triple also picks the matching map corners below.
            tf.setVerts(face.vtx[tri[k]], face.vtx[tri[k + 1]], face.vtx[tri[k + 2]]);
            tf.smGroup = face.smGroup;
            tf.material = face.material;
            if (face.GetFlag(MN_SEL)) out.faceSel.Set(t);
            if (triToFace) (*triToFace)[size_t(t)] = ff;
            for (int ch : channels) {
                const MNMapFace* mf = MF(ch, ff);
                TVFace& tv = out.Map(ch)->tf[size_t(t)];
                // When the map face is absent or its corner count differs from the polygon's, the
                // triangle keeps its default map face.
                if (mf && mf->tv.size() == face.deg)
                    tv.setTVerts(mf->tv[tri[k]], mf->tv[tri[k + 1]], mf->tv[tri[k + 2]]);
            }
        }
    }
}
