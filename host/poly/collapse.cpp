// Collapse edges.
#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "host/poly/mesh_edit.h"
#include "host/poly/poly_ops.h"

namespace tarvex::host::poly {

namespace {

struct UnionFind {
    std::unordered_map<int, int> parent;
    int Find(int x) {
        if (parent.find(x) == parent.end()) {
            parent.emplace(x, x);
            return x;
        }
        int root = x;
        while (parent[root] != root) root = parent[root];
        while (parent[x] != root) {
            const int up = parent[x];
            parent[x] = root;
            x = up;
        }
        return root;
    }
    // The lower index becomes the root.
    void Unite(int a, int b) {
        a = Find(a);
        b = Find(b);
        if (a == b) return;
        if (b < a) std::swap(a, b);
        parent[b] = a;
    }
};

// The corners of a face after the collapse: positions kept, in order.
struct Outline {
    int face;
    std::vector<int> vert;  // after mapping group vertices to the survivor
    std::vector<int> from;  // corner position in the face before
};

class GroupCollapse {
  public:
    GroupCollapse(MeshEdit& ed, std::vector<int>& groupOf, const BitArray& selected)
        : ed_(ed), m_(ed.mesh), groupOf_(groupOf), selected_(selected) {}

    // Collapses `group` (ascending vertex indices, id `id` in groupOf) into its first vertex.
    // Leaves everything unchanged and returns false when the result would not be a valid mesh
    // (a face touching the group twice, or an edge used twice in one direction).
    bool Run(const std::vector<int>& group, int id) {
        const int rep = group[0];
        auto inGroup = [&](int v) { return groupOf_[size_t(v)] == id; };

        std::vector<int> faces;
        for (int g : group)
            for (int f : ed_.FacesAround(g)) faces.push_back(f);
        std::sort(faces.begin(), faces.end());
        faces.erase(std::unique(faces.begin(), faces.end()), faces.end());

        std::vector<Outline> keep;
        std::vector<int> doomed;
        for (int f : faces) {
            Outline o{f, {}, {}};
            const MNFace& face = m_.f[size_t(f)];
            for (int k = 0; k < face.deg; ++k) {
                const int v = inGroup(face.vtx[k]) ? rep : face.vtx[k];
                if (!o.vert.empty() && o.vert.back() == v) continue;
                o.vert.push_back(v);
                o.from.push_back(k);
            }
            while (o.vert.size() > 1 && o.vert.back() == o.vert.front()) {
                o.vert.pop_back();
                o.from.pop_back();
            }
            if (o.vert.size() < 3) {
                doomed.push_back(f);
                continue;
            }
            if (std::count(o.vert.begin(), o.vert.end(), rep) > 1) return false;
            keep.push_back(std::move(o));
        }

        // Sides at the survivor: (neighbour, 0 leaving rep / 1 entering it, face).
        struct Side {
            int other, dir, face;
        };
        std::vector<Side> sides;
        for (const Outline& o : keep) {
            const int d = int(o.vert.size());
            for (int k = 0; k < d; ++k) {
                const int a = o.vert[size_t(k)], b = o.vert[size_t((k + 1) % d)];
                if (a == rep) sides.push_back({b, 0, o.face});
                if (b == rep) sides.push_back({a, 1, o.face});
            }
        }
        std::sort(sides.begin(), sides.end(), [](const Side& x, const Side& y) {
            return x.other != y.other ? x.other < y.other : x.dir < y.dir;
        });
        for (size_t i = 1; i < sides.size(); ++i)
            if (sides[i].other == sides[i - 1].other && sides[i].dir == sides[i - 1].dir)
                return false;

        Apply(group, rep, inGroup, keep, doomed, sides);
        return true;
    }

  private:
    template <class InGroup, class Sides>
    void Apply(const std::vector<int>& group, int rep, InGroup inGroup,
               const std::vector<Outline>& keep, const std::vector<int>& doomed,
               const Sides& sides) {
        // The survivor's edge to each neighbour: the lowest-numbered edge that joined the
        // group to it.
        std::vector<int> incident;
        for (int g : group)
            for (int e : m_.vedg[size_t(g)]) incident.push_back(e);
        std::sort(incident.begin(), incident.end());
        incident.erase(std::unique(incident.begin(), incident.end()), incident.end());
        std::unordered_map<int, int> edgeTo;  // neighbour -> chosen edge
        for (int e : incident) {
            const MNEdge& edge = m_.e[size_t(e)];
            if (inGroup(edge.v1) && inGroup(edge.v2)) continue;
            const int x = inGroup(edge.v1) ? edge.v2 : edge.v1;
            edgeTo.emplace(x, e);  // ascending, so the first is the lowest
        }

        CollapseMaps(group, inGroup, keep);

        Point3 centre;
        for (int g : group) centre += m_.P(g);
        centre /= float(group.size());
        // Points beyond half the float range overflow the plain sum: their mean is then taken
        // of the points scaled down first.
        if (!IsFinite(centre)) {
            Point3 scaled;
            for (int g : group) scaled += m_.P(g) / float(group.size());
            if (IsFinite(scaled)) centre = scaled;
        }
        ed_.P(rep) = centre;

        for (int f : doomed) {
            const MNFace& face = m_.f[size_t(f)];
            for (int k = 0; k < face.deg; ++k) {
                ed_.TouchVert(face.vtx[k]);
                const int e = face.edg[k];
                const MNEdge& edge = m_.e[size_t(e)];
                if (inGroup(edge.v1) || inGroup(edge.v2)) continue;
                ed_.ReplaceEdgeFace(e, f, -1);
                if (m_.e[size_t(e)].f1 < 0 && m_.e[size_t(e)].f2 < 0) ed_.KillEdge(e);
            }
            ed_.Face(f).SetFlag(MN_DEAD);
            ed_.NoteKilledFace(f);
        }

        // Edges the survivor keeps, with the faces now on their two sides.
        std::vector<int> kept;
        for (size_t i = 0; i < sides.size();) {
            const int x = sides[i].other;
            const int e = edgeTo.at(x);
            MNEdge& edge = ed_.Edge(e);
            edge.v1 = rep;
            edge.v2 = x;
            edge.f1 = edge.f2 = -1;
            for (; i < sides.size() && sides[i].other == x; ++i)
                (sides[i].dir == 0 ? edge.f1 : edge.f2) = sides[i].face;
            ed_.TouchEdge(e);
            ed_.TouchVert(x);
            kept.push_back(e);
        }
        std::vector<int> keptSorted = kept;
        std::sort(keptSorted.begin(), keptSorted.end());
        for (int e : incident)
            if (!std::binary_search(keptSorted.begin(), keptSorted.end(), e)) ed_.KillEdge(e);

        for (const Outline& o : keep) {
            MNFace& face = ed_.Face(o.face);
            const int d = int(o.vert.size());
            IntList vtx, edg;
            for (int k = 0; k < d; ++k) {
                const int a = o.vert[size_t(k)], b = o.vert[size_t((k + 1) % d)];
                vtx.push_back(a);
                int e = -1;
                if (a == rep || b == rep) {
                    e = edgeTo.at(a == rep ? b : a);
                } else {
                    // An untouched side: the face's own edge after corner from[k].
                    e = face.edg[o.from[size_t(k)]];
                }
                edg.push_back(e);
                ed_.TouchVert(a);
            }
            face.vtx = vtx;
            face.edg = edg;
            face.deg = d;
        }

        for (int g : group) {
            ed_.VertEdges(g).clear();
            if (g != rep) ed_.KillVert(g);
        }
        for (int e : kept) ed_.VertEdges(rep).push_back(e);
        ed_.TouchVert(rep);
    }

    // Map vertices that collapsed edges join (in a face using the edge) become one, at their
    // average; each face keeps the map vertex of the first corner of each run it loses.
    template <class InGroup>
    void CollapseMaps(const std::vector<int>& group, InGroup inGroup,
                      const std::vector<Outline>& keep) {
        ed_.ForEachMapEdit([&](MapEdit& me) {
            const MNMap& map = me.map;
            UnionFind classes;
            for (int g : group) {
                for (int e : m_.vedg[size_t(g)]) {
                    const MNEdge& edge = m_.e[size_t(e)];
                    if (!selected_[e] || !inGroup(edge.v1) || !inGroup(edge.v2)) continue;
                    for (int f : {edge.f1, edge.f2}) {
                        if (f < 0) continue;
                        const MNFace& face = m_.f[size_t(f)];
                        const int k = face.EdgeIndex(e);
                        const MNMapFace& mf = map.f[size_t(f)];
                        classes.Unite(mf.tv[k], mf.tv[(k + 1) % face.deg]);
                    }
                }
            }
            std::unordered_map<int, std::pair<Point3, int>> sums;
            for (auto& [t, parent] : classes.parent) {
                (void)parent;
                auto& s = sums[classes.Find(t)];
                s.first += map.V(t);
                ++s.second;
            }
            for (auto& [root, s] : sums) me.V(root) = s.first / float(s.second);
            for (const Outline& o : keep) {
                MNMapFace& mf = me.F(o.face);
                IntList tv;
                for (int k : o.from) {
                    const int t = mf.tv[k];
                    tv.push_back(classes.parent.count(t) ? classes.Find(t) : t);
                }
                mf.tv = tv;
                mf.deg = tv.size();
            }
        });
    }

    MeshEdit& ed_;
    const MNMesh& m_;
    std::vector<int>& groupOf_;
    const BitArray& selected_;
};

}  // namespace

// Each connected group of selected edges becomes one vertex at the average of its vertices;
// the lowest-numbered vertex survives. Faces left with fewer than three corners go, and
// vertices left without faces go. A group whose collapse would make an invalid mesh (a face
// meeting the group at two separate corners, or an edge that would need three faces) is
// left as it is.
void CollapseEdges(MNMesh& mesh, const BitArray& edges) {
    UnionFind groups;
    std::vector<int> chosen;
    edges.ForEachSet([&](int e) {
        if (!EdgeLive(mesh, e)) return;
        chosen.push_back(e);
        groups.Unite(mesh.e[size_t(e)].v1, mesh.e[size_t(e)].v2);
    });
    if (chosen.empty()) return;
    std::vector<std::pair<int, int>> members;  // (root, vertex)
    for (auto& [v, parent] : groups.parent) {
        (void)parent;
        members.push_back({groups.Find(v), v});
    }
    std::sort(members.begin(), members.end());

    MeshEdit ed(mesh);
    std::vector<int> groupOf(size_t(mesh.numv), -1);
    GroupCollapse collapse(ed, groupOf, edges);
    int id = 0;
    for (size_t i = 0; i < members.size(); ++id) {
        std::vector<int> group;
        const int root = members[i].first;
        for (; i < members.size() && members[i].first == root; ++i) {
            group.push_back(members[i].second);
            groupOf[size_t(members[i].second)] = id;
        }
        collapse.Run(group, id);
    }
    ed.KillEdgelessTouched();
    ed.Finish();
}

}  // namespace tarvex::host::poly
