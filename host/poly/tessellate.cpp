// Tessellate by face and by edge.
//
// The result is that of the elementary edits: by edge, every edge of the selected faces is
// split at its middle (SplitEdge, in edge order), then each selected face is poked at every
// other corner (PokeFace, in face order); by face, each selected face is poked. Each of those
// edits appends its elements at known places and rewrites only its own face and edges, so the
// final mesh is known element by element beforehand: it is written here directly, in passes
// that each write disjoint elements (in parallel on large meshes), with the numbering, the
// lists and the rotations that the edits and the session's closing pass give. The kernel tests
// compare it with those edits run one by one.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "host/poly/mesh_edit.h"
#include "host/poly/parallel_index.h"
#include "host/poly/poly_ops.h"

namespace tarvex::host::poly {

namespace {

// Lists a pass reuses from one element to the next.
struct Scratch {
    std::vector<int> a, b, c, d;
};

// ForEachIndex for passes that build lists: body(i, scratch), one scratch per run of indices.
template <class Body>
void ForEachIndexWithLists(int n, Body&& body) {
    ForEachRun(n, 2048, [&](int from, int to) {
        Scratch scratch;
        for (int i = from; i < to; ++i) body(i, scratch);
    });
}

// k, between -n and 2n - 1, as a place in [0, n).
inline int Wrap(int k, int n) {
    return k < 0 ? k + n : k >= n ? k - n : k;
}

// The indices i in [0, n) with marks[i] set, ascending, and each one's place among them
// (-1 for the others). Counted per block, then numbered per block from the blocks' offsets.
void NumberMarked(const std::vector<char>& marks, std::vector<int>& list, std::vector<int>& place) {
    const int n = int(marks.size());
    constexpr int kBlock = 1 << 16;
    const int blocks = (n + kBlock - 1) / kBlock;
    std::vector<int> offset(size_t(blocks) + 1, 0);
    ForEachIndex(blocks, [&](int b) {
        int count = 0;
        for (int i = b * kBlock, end = std::min(n, (b + 1) * kBlock); i < end; ++i)
            count += marks[size_t(i)] != 0;
        offset[size_t(b) + 1] = count;
    });
    for (int b = 0; b < blocks; ++b) offset[size_t(b) + 1] += offset[size_t(b)];
    list.resize(size_t(offset[size_t(blocks)]));
    place.resize(size_t(n));
    ForEachIndex(blocks, [&](int b) {
        int next = offset[size_t(b)];
        for (int i = b * kBlock, end = std::min(n, (b + 1) * kBlock); i < end; ++i) {
            place[size_t(i)] = marks[size_t(i)] ? next : -1;
            if (marks[size_t(i)]) list[size_t(next++)] = i;
        }
    });
}

void Mark(std::vector<char>& marks, int i) {
    std::atomic_ref<char>(marks[size_t(i)]).store(1, std::memory_order_relaxed);
}

// Grows items to n elements within their capacity (so the elements already there stay in
// place), the pages of a large extension faulted in on several threads first (the
// construction then only writes).
template <class T>
void Extend(std::vector<T>& items, size_t n) {
    if (n <= items.size()) return;
    const size_t bytes = (n - items.size()) * sizeof(T);
    if (n <= items.capacity() && bytes >= kLargeArrayBytes)
        PrefaultPages(items.data() + items.size(), bytes);
    items.resize(n);
}

// The split point of SplitEdge at t = 0.5.
Point3 HalfWay(const Point3& a, const Point3& b) {
    const float t = 0.5f;
    return a * (1.0f - t) + b * t;
}

// The mean of count points as PokeFace takes it: beyond half the float range the plain sum
// overflows, and the points are then scaled down first.
template <class PointAt>
Point3 MeanOf(int count, PointAt&& at) {
    Point3 sum;
    for (int k = 0; k < count; ++k) sum += at(k);
    sum /= float(count);
    if (IsFinite(sum)) return sum;
    Point3 scaled;
    for (int k = 0; k < count; ++k) scaled += at(k) / float(count);
    return IsFinite(scaled) ? scaled : sum;
}

// An edge as the closing pass leaves it: f1 a face and the lower of the two.
void Normalise(MNEdge& edge) {
    if (edge.f1 < 0 || (edge.f2 >= 0 && edge.f2 < edge.f1)) {
        std::swap(edge.f1, edge.f2);
        std::swap(edge.v1, edge.v2);
    }
}

// A closed fan's lists as the closing pass orders them: from its lowest face.
void StartAtLowestFace(std::vector<int>& edges, std::vector<int>& faces) {
    const auto lowest = std::min_element(faces.begin(), faces.end()) - faces.begin();
    std::rotate(edges.begin(), edges.begin() + lowest, edges.end());
    std::rotate(faces.begin(), faces.begin() + lowest, faces.end());
}

void SetList(IntList& list, const std::vector<int>& items) {
    list = IntList(items.data(), int(items.size()));
}

// A split edge as it was: its ends, faces, and its place in the corner lists of its faces.
struct SplitEdgeSides {
    int v1, v2, f1, f2;
    int k1, k2;  // -1 for no second face
};

class Tessellation {
  public:
    Tessellation(MeshEdit& ed, std::vector<int> chosen, bool byEdge)
        : ed_(ed),
          m_(ed.mesh),
          byEdge_(byEdge),
          v0_(m_.numv),
          e0_(m_.nume),
          f0_(m_.numf),
          chosen_(std::move(chosen)) {}

    void Run() {
        NumberFaces();
        GrowAndSave();
        if (byEdge_) {
            ForEachIndexWithLists(int(chosen_.size()),
                                  [&](int j, Scratch& s) { PokeChosen(j, s); });
            ForEachIndexWithLists(int(neighbours_.size()), [&](int n, Scratch& s) {
                SplitNeighbour(neighbours_[size_t(n)], s);
            });
            ForEachIndexWithLists(splits_, [&](int i, Scratch& s) { SplitEdgeAt(i, s); });
        } else {
            // Each old edge of the chosen faces is rewritten once, by the first chosen face
            // beside it: which face that is is read before any edge changes.
            std::vector<char> owned(static_cast<size_t>(corners_));
            ForEachIndex(int(chosen_.size()), [&](int j) { FindOwnedEdges(j, owned); });
            ForEachIndex(int(chosen_.size()), [&](int j) {
                const MNFace& face = m_.f[size_t(chosen_[size_t(j)])];
                for (int k = 0; k < face.deg; ++k)
                    if (owned[size_t(firstCorner_[size_t(j)] + k)]) HandRimEdge(face.edg[k]);
            });
            ForEachIndexWithLists(int(chosen_.size()),
                                  [&](int j, Scratch& s) { PokeChosen(j, s); });
        }
        ForEachMap([&](int ch, MNMap& map) {
            map.numv = mapCentres_[size_t(ch + NUM_HIDDENMAPS)] + int(chosen_.size());
        });
        // Vertices where several fans meet got their edges unordered: the closing pass's own
        // ordering sorts them out against the finished faces and edges.
        ForEachIndex(int(cornerVerts_.size()), [&](int i) {
            if (unordered_[size_t(i)]) OrderVertexLists(m_, cornerVerts_[size_t(i)]);
        });
    }

  private:
    template <class Fn>
    void ForEachMap(Fn&& fn) {
        for (int ch = -NUM_HIDDENMAPS; ch < m_.MNum(); ++ch)
            if (MNMap* map = m_.M(ch)) fn(ch, *map);
    }

    int Degree(int j) const { return firstCorner_[size_t(j) + 1] - firstCorner_[size_t(j)]; }
    int Centre(int j) const { return v0_ + splits_ + j; }
    // Piece q of chosen face j: the face keeps the first, the others follow the faces before.
    int Piece(int j, int q) const {
        return q == 0 ? chosen_[size_t(j)] : f0_ + firstCorner_[size_t(j)] - j + q - 1;
    }
    int Spoke(int j, int s) const { return e0_ + splits_ + firstCorner_[size_t(j)] + s; }
    int Middle(int i) const { return v0_ + i; }
    int SecondHalf(int i) const { return e0_ + i; }
    // The face that holds corner or edge slot q of face f afterwards.
    int FaceAfter(int f, int q) const {
        const int j = slot_[size_t(f)];
        return j < 0 ? f : Piece(j, q);
    }

    void NumberFaces() {
        slot_.assign(size_t(f0_), -1);
        firstCorner_.resize(chosen_.size() + 1);
        firstCorner_[0] = 0;
        for (size_t j = 0; j < chosen_.size(); ++j) {
            slot_[size_t(chosen_[j])] = int(j);
            firstCorner_[j + 1] = firstCorner_[j] + m_.f[size_t(chosen_[j])].deg;
        }
        corners_ = firstCorner_.back();
    }

    void FindSplitEdges() {
        std::vector<char> marks(size_t(e0_), 0);
        ForEachIndex(int(chosen_.size()), [&](int j) {
            for (int e : m_.f[size_t(chosen_[size_t(j)])].edg) Mark(marks, e);
        });
        NumberMarked(marks, splitEdges_, splitPlace_);
        splits_ = int(splitEdges_.size());
        sides_.resize(size_t(splits_));
        ForEachIndex(splits_, [&](int i) {
            const int e = splitEdges_[size_t(i)];
            const MNEdge& edge = m_.e[size_t(e)];
            const int k1 = m_.f[size_t(edge.f1)].EdgeIndex(e);
            const int k2 = edge.f2 >= 0 ? m_.f[size_t(edge.f2)].EdgeIndex(e) : -1;
            sides_[size_t(i)] = {edge.v1, edge.v2, edge.f1, edge.f2, k1, k2};
        });
    }

    // Everything the passes rewrite goes to the session's journal first, one after another,
    // on this thread (where the session's hooks are). The arrays grow meanwhile: once they
    // have room (moved) the old elements stay where they are, and constructing the new ones
    // past them touches other memory. So do the map vertices the splits add, and the saved
    // corners' new fans, which only read the faces and edges being saved.
    void GrowAndSave() {
        {
            // The corners are saved while the split edges are found: both only read.
            tbb::task_group group;
            if (byEdge_) group.run([&] { FindSplitEdges(); });
            try {
                SaveCorners();
            } catch (...) {
                group.wait();
                throw;
            }
            group.wait();
        }
        const int verts = splits_ + int(chosen_.size());
        const int edges = splits_ + corners_;
        const int faces = corners_ - int(chosen_.size());
        ed_.Reserve(verts, edges, faces);
        const size_t numv = size_t(v0_ + verts), nume = size_t(e0_ + edges),
                     numf = size_t(f0_ + faces);
        mapCentres_.assign(size_t(m_.MNum() + NUM_HIDDENMAPS), 0);
        middleMaps_.resize(mapCentres_.size());
        tbb::task_group group;
        auto extend = [&group](auto& items, size_t n) {
            if (n > items.capacity())  // it would move: not beside the saves
                Extend(items, n);
            else
                group.run([&items, n] { Extend(items, n); });
        };
        extend(m_.v, numv);
        extend(m_.vedg, numv);
        extend(m_.vfac, numv);
        extend(m_.e, nume);
        extend(m_.f, numf);
        ForEachMap([&](int, MNMap& map) {
            if (map.f.size() == size_t(f0_))
                extend(map.f, numf);
            else  // a channel out of step with the faces, which Reserve did not size
                map.f.resize(numf);
        });
        group.run([&] { ForEachMap([&](int ch, MNMap& map) { AddMapVerts(ch, map); }); });
        try {
            group.run([&] {
                ForEachIndexWithLists(int(cornerVerts_.size()),
                                      [&](int i, Scratch& s) { OrderCorner(i, s); });
            });
            SaveFacesAndEdges();
        } catch (...) {
            group.wait();
            throw;
        }
        group.wait();
        m_.numv = int(numv);
        m_.nume = int(nume);
        m_.numf = int(numf);
        ForEachMap([&](int, MNMap& map) { map.numf = int(numf); });
    }

    // The corners of the chosen faces, each once, in the order met.
    void SaveCorners() {
        std::vector<char> seen(size_t(v0_), 0);
        for (int f : chosen_)
            for (int v : m_.f[size_t(f)].vtx)
                if (!seen[size_t(v)]) {
                    seen[size_t(v)] = 1;
                    cornerVerts_.push_back(v);
                    ed_.Vert(v);
                }
        unordered_.assign(cornerVerts_.size(), 0);
    }

    void SaveFacesAndEdges() {
        for (int f : chosen_) ed_.Face(f);
        if (byEdge_) {
            std::vector<char> seen(size_t(f0_), 0);
            for (int i = 0; i < splits_; ++i) {
                ed_.Edge(splitEdges_[size_t(i)]);
                for (int g : {sides_[size_t(i)].f1, sides_[size_t(i)].f2})
                    if (g >= 0 && slot_[size_t(g)] < 0 && !seen[size_t(g)]) {
                        seen[size_t(g)] = 1;
                        neighbours_.push_back(g);
                        ed_.Face(g);
                    }
            }
        } else {
            for (int f : chosen_) {
                const MNFace& face = m_.f[size_t(f)];
                for (int k = 1; k < face.deg; ++k) ed_.Edge(face.edg[k]);
            }
        }
        ed_.ForEachMapEdit([&](MapEdit& me) {
            for (int f : chosen_) me.F(f);
            for (int g : neighbours_) me.F(g);
        });
    }

    // Room for a channel's new map vertices: the middles (by edge), then the centres.
    void AddMapVerts(int ch, MNMap& map) {
        if (byEdge_) {
            AddMiddleMapVerts(ch, map);
            return;
        }
        mapCentres_[size_t(ch + NUM_HIDDENMAPS)] = map.numv;
        map.v.resize(size_t(map.numv) + chosen_.size());
    }

    // The map vertices SplitEdge adds, in edge order: one per split edge, and a second one
    // on a seam (the two faces use other map vertices along the edge).
    void AddMiddleMapVerts(int ch, MNMap& map) {
        auto& middle = middleMaps_[size_t(ch + NUM_HIDDENMAPS)];
        middle.first.resize(size_t(splits_));
        middle.second.resize(size_t(splits_));
        struct Ends {
            int a1, a2, b1, b2;
        };
        std::vector<Ends> ends(static_cast<size_t>(splits_));
        ForEachIndex(splits_, [&](int i) {
            const SplitEdgeSides& s = sides_[size_t(i)];
            const MNMapFace& a = map.f[size_t(s.f1)];
            Ends& x = ends[size_t(i)];
            x.a1 = a.tv[s.k1];
            x.a2 = a.tv[(s.k1 + 1) % a.deg];
            x.b1 = x.b2 = -1;
            if (s.f2 >= 0) {
                const MNMapFace& b = map.f[size_t(s.f2)];
                x.b2 = b.tv[s.k2];
                x.b1 = b.tv[(s.k2 + 1) % b.deg];
            }
            middle.second[size_t(i)] = s.f2 >= 0 && !(x.b1 == x.a1 && x.b2 == x.a2);
        });
        int next = map.numv;
        for (int i = 0; i < splits_; ++i) {
            const bool seam = middle.second[size_t(i)] != 0;
            middle.first[size_t(i)] = next++;
            middle.second[size_t(i)] = seam ? next++ : middle.first[size_t(i)];
        }
        mapCentres_[size_t(ch + NUM_HIDDENMAPS)] = next;
        map.v.resize(size_t(next) + chosen_.size());
        ForEachIndex(splits_, [&](int i) {
            const Ends& x = ends[size_t(i)];
            const int first = middle.first[size_t(i)], second = middle.second[size_t(i)];
            map.v[size_t(first)] = HalfWay(map.V(x.a1), map.V(x.a2));
            if (second != first) map.v[size_t(second)] = HalfWay(map.V(x.b1), map.V(x.b2));
        });
    }

    // The edge at corner v that replaces e: the half of a split edge that keeps the end v.
    int EdgeAt(int e, int v) const {
        if (!byEdge_) return e;
        const int i = splitPlace_[size_t(e)];
        return i >= 0 && sides_[size_t(i)].v2 == v ? SecondHalf(i) : e;
    }

    // Whether v's lists are one fan: each edge between the faces listed beside it.
    bool SingleFan(int v) const {
        const IntList& edges = m_.vedg[size_t(v)];
        const IntList& faces = m_.vfac[size_t(v)];
        const int ne = edges.size(), nf = faces.size();
        if (nf == 0) return false;
        auto between = [&](int e, int a, int b) {
            const MNEdge& edge = m_.e[size_t(e)];
            return (edge.f1 == a && edge.f2 == b) || (edge.f1 == b && edge.f2 == a);
        };
        if (ne == nf) {
            for (int t = 0; t < nf; ++t)
                if (!between(edges[(t + 1) % ne], faces[t], faces[(t + 1) % nf])) return false;
            return true;
        }
        if (ne != nf + 1) return false;
        if (!between(edges[0], faces[0], -1) || !between(edges[ne - 1], faces[nf - 1], -1))
            return false;
        for (int t = 1; t < nf; ++t)
            if (!between(edges[t], faces[t - 1], faces[t])) return false;
        return true;
    }

    // The new lists of an old vertex that is a corner of a chosen face, from its old ones:
    // each chosen face gives way to the piece (by edge) or the two pieces (by face) at v.
    void OrderCorner(int i, Scratch& scratch) {
        const int v = cornerVerts_[size_t(i)];
        const IntList& faces = m_.vfac[size_t(v)];
        std::vector<int>& edgesAfter = scratch.a;
        std::vector<int>& facesAfter = scratch.b;
        edgesAfter.clear();
        facesAfter.clear();
        const IntList& edges = m_.vedg[size_t(v)];
        if (!SingleFan(v)) {
            // Only the edges: OrderVertexLists puts them in order at the end.
            for (int e : edges) edgesAfter.push_back(EdgeAt(e, v));
            if (!byEdge_)
                for (int g : faces)
                    if (const int j = slot_[size_t(g)]; j >= 0)
                        edgesAfter.push_back(Spoke(j, m_.f[size_t(g)].VertIndex(v)));
            SetList(m_.vedg[size_t(v)], edgesAfter);
            unordered_[size_t(i)] = 1;
            return;
        }
        for (int t = 0; t < faces.size(); ++t) {
            const int g = faces[t];
            const int j = slot_[size_t(g)];
            if (j < 0) {
                edgesAfter.push_back(EdgeAt(edges[t], v));
                facesAfter.push_back(g);
                continue;
            }
            const int k = m_.f[size_t(g)].VertIndex(v);
            edgesAfter.push_back(EdgeAt(edges[t], v));
            facesAfter.push_back(Piece(j, k));
            if (!byEdge_) {
                edgesAfter.push_back(Spoke(j, k));
                facesAfter.push_back(Piece(j, Wrap(k - 1, Degree(j))));
            }
        }
        if (edges.size() > faces.size())
            edgesAfter.push_back(EdgeAt(edges[edges.size() - 1], v));
        else
            StartAtLowestFace(edgesAfter, facesAfter);
        SetList(m_.vedg[size_t(v)], edgesAfter);
        SetList(m_.vfac[size_t(v)], facesAfter);
    }

    void FindOwnedEdges(int j, std::vector<char>& owned) const {
        const int f = chosen_[size_t(j)];
        const MNFace& face = m_.f[size_t(f)];
        for (int k = 0; k < face.deg; ++k) {
            const MNEdge& edge = m_.e[size_t(face.edg[k])];
            owned[size_t(firstCorner_[size_t(j)] + k)] =
                (slot_[size_t(edge.f1)] >= 0 ? edge.f1 : edge.f2) == f;
        }
    }

    // An old edge's faces that were chosen give way to the piece that holds it.
    void HandRimEdge(int e) {
        MNEdge& edge = m_.e[size_t(e)];
        auto after = [&](int f) {
            if (f < 0 || slot_[size_t(f)] < 0) return f;
            return Piece(slot_[size_t(f)], m_.f[size_t(f)].EdgeIndex(e));
        };
        const int f1 = after(edge.f1), f2 = after(edge.f2);
        if (f1 == edge.f1 && f2 == edge.f2) return;
        edge.f1 = f1;
        edge.f2 = f2;
        Normalise(edge);
    }

    void SetFace(MNFace& face, const MNFace& like, std::initializer_list<int> vtx,
                 std::initializer_list<int> edg) {
        face.flags = like.flags;
        face.smGroup = like.smGroup;
        face.material = like.material;
        face.vtx = IntList(vtx);
        face.edg = IntList(edg);
        face.deg = face.vtx.size();
    }

    void SetEdge(int e, int v1, int v2, int f1, int f2) {
        MNEdge& edge = m_.e[size_t(e)];
        edge.v1 = v1;
        edge.v2 = v2;
        edge.f1 = f1;
        edge.f2 = f2;
        Normalise(edge);
    }

    // A chosen face becomes its pieces about its centre, with their spokes and map faces.
    void PokeChosen(int j, Scratch& scratch) {
        const int f = chosen_[size_t(j)];
        const int d = Degree(j);
        std::vector<int>& vtx = scratch.a;
        std::vector<int>& edg = scratch.b;
        std::vector<int>& tv = scratch.c;
        std::vector<int>& split = scratch.d;
        // Corners and edges after the splits (by edge) or as they are (by face).
        vtx.clear();
        edg.clear();
        split.clear();
        {
            const MNFace& face = m_.f[size_t(f)];
            for (int k = 0; k < d; ++k) {
                vtx.push_back(face.vtx[k]);
                if (!byEdge_) {
                    edg.push_back(face.edg[k]);
                    continue;
                }
                const int e = face.edg[k];
                const int i = splitPlace_[size_t(e)];
                const bool first = sides_[size_t(i)].f1 == f;
                split.push_back(i);
                vtx.push_back(Middle(i));
                edg.push_back(first ? e : SecondHalf(i));
                edg.push_back(first ? SecondHalf(i) : e);
            }
        }
        const int c = Centre(j);
        const int n = int(vtx.size());
        const int step = byEdge_ ? 2 : 1;
        m_.v[size_t(c)].p = MeanOf(d, [&](int k) { return m_.P(vtx[size_t(k * step)]); });
        auto at = [n](int k) { return size_t(Wrap(k, n)); };
        auto spoke = [&](int s) { return Spoke(j, Wrap(s, d)); };

        MNFace& face = m_.f[size_t(f)];
        face.SetFlag(MN_SEL);
        const MNFace& like = face;
        for (int q = d - 1; q >= 0; --q) {
            MNFace& piece = m_.f[size_t(Piece(j, q))];
            if (byEdge_)
                SetFace(piece, like, {vtx[at(2 * q)], vtx[at(2 * q + 1)], c, vtx[at(2 * q - 1)]},
                        {edg[at(2 * q)], spoke(q), spoke(q - 1), edg[at(2 * q - 1)]});
            else
                SetFace(piece, like, {vtx[at(q)], vtx[at(q + 1)], c},
                        {edg[at(q)], spoke(q + 1), spoke(q)});
        }
        for (int s = 0; s < d; ++s) {
            if (byEdge_)
                SetEdge(spoke(s), vtx[at(2 * s + 1)], c, Piece(j, s), Piece(j, Wrap(s + 1, d)));
            else
                SetEdge(spoke(s), vtx[at(s)], c, Piece(j, Wrap(s - 1, d)), Piece(j, s));
        }
        // The centre's fan starts at the face's own index, the lowest of its pieces.
        IntList& around = m_.vedg[size_t(c)];
        IntList& beside = m_.vfac[size_t(c)];
        around.resize(d);
        beside.resize(d);
        for (int s = 0; s < d; ++s) {
            around[s] = byEdge_ ? spoke(s - 1) : spoke(s);
            beside[s] = Piece(j, s);
        }

        ForEachMap([&](int ch, MNMap& map) {
            const auto& middle = middleMaps_[size_t(ch + NUM_HIDDENMAPS)];
            tv.clear();
            const MNMapFace& mf = map.f[size_t(f)];
            for (int k = 0; k < d; ++k) {
                tv.push_back(mf.tv[k]);
                if (!byEdge_) continue;
                const int i = split[size_t(k)];
                tv.push_back(sides_[size_t(i)].f1 == f ? middle.first[size_t(i)]
                                                       : middle.second[size_t(i)]);
            }
            const int ct = mapCentres_[size_t(ch + NUM_HIDDENMAPS)] + j;
            Point3 mc;
            for (int k = 0; k < n; k += step) mc += map.V(tv[size_t(k)]);
            map.v[size_t(ct)] = mc / float(d);
            for (int q = d - 1; q >= 0; --q) {
                MNMapFace& piece = map.f[size_t(Piece(j, q))];
                if (byEdge_)
                    piece.tv = {tv[at(2 * q)], tv[at(2 * q + 1)], ct, tv[at(2 * q - 1)]};
                else
                    piece.tv = {tv[at(q)], tv[at(q + 1)], ct};
                piece.deg = piece.tv.size();
            }
        });
    }

    // By edge: a face that was not chosen gains the middles of its split edges.
    void SplitNeighbour(int g, Scratch& scratch) {
        std::vector<int>& vtx = scratch.a;
        std::vector<int>& edg = scratch.b;
        std::vector<int>& tv = scratch.c;
        MNFace& face = m_.f[size_t(g)];
        vtx.clear();
        edg.clear();
        for (int k = 0; k < face.deg; ++k) {
            vtx.push_back(face.vtx[k]);
            const int e = face.edg[k];
            const int i = splitPlace_[size_t(e)];
            if (i < 0) {
                edg.push_back(e);
                continue;
            }
            const bool first = sides_[size_t(i)].f1 == g;
            vtx.push_back(Middle(i));
            edg.push_back(first ? e : SecondHalf(i));
            edg.push_back(first ? SecondHalf(i) : e);
        }
        ForEachMap([&](int ch, MNMap& map) {
            const auto& middle = middleMaps_[size_t(ch + NUM_HIDDENMAPS)];
            MNMapFace& mf = map.f[size_t(g)];
            tv.clear();
            for (int k = 0; k < face.deg; ++k) {
                tv.push_back(mf.tv[k]);
                const int i = splitPlace_[size_t(face.edg[k])];
                if (i >= 0)
                    tv.push_back(sides_[size_t(i)].f1 == g ? middle.first[size_t(i)]
                                                           : middle.second[size_t(i)]);
            }
            SetList(mf.tv, tv);
            mf.deg = mf.tv.size();
        });
        SetList(face.vtx, vtx);
        SetList(face.edg, edg);
        face.deg = face.vtx.size();
    }

    // By edge: split edge i becomes its two halves, with the faces that hold them and the
    // middle vertex's fan.
    void SplitEdgeAt(int i, Scratch& scratch) {
        const SplitEdgeSides& s = sides_[size_t(i)];
        const int e = splitEdges_[size_t(i)], e2 = SecondHalf(i), n = Middle(i);
        m_.v[size_t(n)].p = HalfWay(m_.P(s.v1), m_.P(s.v2));
        const int j1 = slot_[size_t(s.f1)];
        const int j2 = s.f2 >= 0 ? slot_[size_t(s.f2)] : -1;
        // In f1 the edge runs v1 [e] n [e2] v2, in f2 v2 [e2] n [e] v1: the first half in a
        // face's order goes to the piece of its slot, the second to the next piece.
        const int e1In1 = FaceAfter(s.f1, s.k1);
        const int e2In1 = j1 < 0 ? s.f1 : Piece(j1, Wrap(s.k1 + 1, Degree(j1)));
        const int e2In2 = s.f2 < 0 ? -1 : FaceAfter(s.f2, s.k2);
        const int e1In2 = s.f2 < 0 ? -1 : j2 < 0 ? s.f2 : Piece(j2, Wrap(s.k2 + 1, Degree(j2)));
        const MNEdge old = m_.e[size_t(e)];
        m_.e[size_t(e2)] = old;
        SetEdge(e, s.v1, n, e1In1, e1In2);
        SetEdge(e2, n, s.v2, e2In1, e2In2);

        // The middle's fan: leaving by e2 in f1's side, by e in f2's side, each side's spoke
        // between its two pieces.
        std::vector<int>& edges = scratch.a;
        std::vector<int>& faces = scratch.b;
        edges.clear();
        faces.clear();
        edges.push_back(e2);
        faces.push_back(e2In1);
        if (j1 >= 0) {
            edges.push_back(Spoke(j1, s.k1));
            faces.push_back(e1In1);
        }
        edges.push_back(e);
        if (s.f2 >= 0) {
            faces.push_back(e1In2);
            if (j2 >= 0) {
                edges.push_back(Spoke(j2, s.k2));
                faces.push_back(e2In2);
            }
            StartAtLowestFace(edges, faces);
        }
        SetList(m_.vedg[size_t(n)], edges);
        SetList(m_.vfac[size_t(n)], faces);
    }

    MeshEdit& ed_;
    MNMesh& m_;
    const bool byEdge_;
    const int v0_, e0_, f0_;
    std::vector<int> chosen_;       // the chosen faces, ascending
    std::vector<int> slot_;         // per old face: its place among the chosen, or -1
    std::vector<int> firstCorner_;  // per chosen face: the corners of those before it
    int corners_ = 0;
    int splits_ = 0;
    std::vector<int> splitEdges_;  // by edge: the edges split, ascending
    std::vector<int> splitPlace_;  // per old edge: its place among them, or -1
    std::vector<SplitEdgeSides> sides_;
    std::vector<int> neighbours_;   // faces not chosen beside a split edge
    std::vector<int> cornerVerts_;  // the old vertices at the chosen faces
    std::vector<char> unordered_;   // per corner: its lists are left to OrderVertexLists
    // Per map channel (+ NUM_HIDDENMAPS): the first centre map vertex, and per split edge the
    // middle map vertices on the f1 and the f2 side.
    std::vector<int> mapCentres_;
    std::vector<std::pair<std::vector<int>, std::vector<int>>> middleMaps_;
};

}  // namespace

// By face: each selected face becomes a fan of triangles about a new vertex at the average of
// its corners. By edge: every edge of the selected faces is split at its middle (so unselected
// neighbours gain that corner), then each selected n-gon becomes n quads about its centre,
// one per original corner. New vertices: edge middles in edge order, then centres in face
// order. Each face keeps its index for the piece at its first corner; all pieces are selected.
void Tessellate(MNMesh& mesh, const BitArray& faces, TessellateMode mode) {
    std::vector<int> chosen;
    faces.ForEachSet([&](int f) {
        if (FaceLive(mesh, f)) chosen.push_back(f);
    });
    if (chosen.empty()) return;
    MeshEdit ed(mesh);
    Tessellation(ed, std::move(chosen), mode == TessellateMode::ByEdge).Run();
    ed.Finish();
}

}  // namespace tarvex::host::poly
