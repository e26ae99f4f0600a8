// Similar select: TarvSimilarSelect adds every vertex, edge or face that resembles a selected
// one in the properties switched on: topology (valence, degree, neighbour counts), size
// (lengths, areas) and orientation (normals).
//
// An element is similar to a selected element s when it passes every enabled test against s;
// the result is the union over the selection. Every element is measured once per enabled
// test. Selected elements whose measures coincide ask the same question, so they are grouped
// and each group is answered once. A few groups are answered in one pass over the level; many
// groups look their candidates up in sorted indexes (value ranges, exact keys, direction
// buckets), from which elements already similar are taken out as the result grows.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frame/target_mesh.h"
#include "platform/primitive.h"
#include "selection/loop_steps.h"
#include "selection/parallel_steps.h"

namespace tarvex {

namespace {

// ---- Measures -------------------------------------------------------------------------------

enum class TestKind {
    Exact,      // equal integer keys
    Relative,   // r - r t < q < r + r t
    Direction,  // unit vectors with a dot product of at least the threshold
    Corners,    // the reference's corner valences can be paired with the candidate's
};

// One enabled test: how it measures an element and, once Measure has run, every element's
// measure. A pass over the level for a few groups measures each element as it goes and
// stores nothing; the indexes for many groups sort the stored measures.
struct Test {
    TestKind kind = TestKind::Exact;
    std::function<std::int64_t(int)> key;  // Exact
    std::function<float(int)> value;       // Relative
    float tolerance = 0.0f;
    std::function<Point3(int)> normal;  // Direction
    float minDot = 0.0f;
    bool stored = false;
    std::vector<std::int64_t> keys;
    std::vector<float> values;
    std::vector<Point3> normals;
    std::vector<int> cornerStart;     // Corners (always stored): face f's sorted valences are
    std::vector<int> cornerValences;  // cornerValences[cornerStart[f] .. cornerStart[f + 1])
};

// Runs body(i) for every i below count, in parallel; every call writes only its own slot.
template <typename Body>
void ForEachElement(int count, Body body) {
    tbb::parallel_for(tbb::blocked_range<int>(0, count, 4096),
                      [&](const tbb::blocked_range<int>& r) {
                          for (int i = r.begin(); i < r.end(); ++i) body(i);
                      });
}

// Per-face vector areas, unit normals and areas, measured once for all tests.
struct FaceMeasures {
    std::vector<Point3> unitNormals;
    std::vector<float> areas;
};

FaceMeasures MeasureFaces(const MNMesh& mesh) {
    FaceMeasures out;
    out.unitNormals.resize(size_t(mesh.numf));
    out.areas.resize(size_t(mesh.numf));
    ForEachElement(mesh.numf, [&](int f) {
        const Point3 n = mesh.GetFaceNormal(f, false);
        out.unitNormals[size_t(f)] = n.Normalize();
        out.areas[size_t(f)] = n.Length() * 0.5f;
    });
    return out;
}

float EdgeLength(const MNMesh& mesh, int e) {
    const MNEdge& edge = mesh.e[size_t(e)];
    return Length(mesh.P(edge.v2) - mesh.P(edge.v1));
}

Test ExactTest(std::function<std::int64_t(int)> key) {
    Test t;
    t.kind = TestKind::Exact;
    t.key = std::move(key);
    return t;
}

Test RelativeTest(float tolerance, std::function<float(int)> value) {
    Test t;
    t.kind = TestKind::Relative;
    t.tolerance = tolerance;
    t.value = std::move(value);
    return t;
}

Test DirectionTest(float minDot, std::function<Point3(int)> normal) {
    Test t;
    t.kind = TestKind::Direction;
    t.minDot = minDot;
    t.normal = std::move(normal);
    return t;
}

// Stores every element's measure for the indexes.
void Measure(Test& t, int count) {
    if (t.stored) return;
    t.stored = true;
    switch (t.kind) {
        case TestKind::Exact:
            t.keys.resize(size_t(count));
            ForEachElement(count, [&](int i) { t.keys[size_t(i)] = t.key(i); });
            break;
        case TestKind::Relative:
            t.values.resize(size_t(count));
            ForEachElement(count, [&](int i) { t.values[size_t(i)] = t.value(i); });
            break;
        case TestKind::Direction:
            t.normals.resize(size_t(count));
            ForEachElement(count, [&](int i) { t.normals[size_t(i)] = t.normal(i); });
            break;
        case TestKind::Corners:
            break;
    }
}

std::int64_t KeyOf(const Test& t, int i) {
    return t.stored ? t.keys[size_t(i)] : t.key(i);
}
float ValueOf(const Test& t, int i) {
    return t.stored ? t.values[size_t(i)] : t.value(i);
}
Point3 NormalOf(const Test& t, int i) {
    return t.stored ? t.normals[size_t(i)] : t.normal(i);
}

std::vector<Test> VertexTests(const MNMesh& mesh, const bool on[5], const FaceMeasures& faces) {
    std::vector<Test> tests;
    if (on[0]) tests.push_back(ExactTest([&](int v) { return std::int64_t(mesh.Valence(v)); }));
    if (on[1])
        tests.push_back(RelativeTest(0.005f, [&](int v) {
            float sum = 0.0f;
            for (int e : mesh.vedg[size_t(v)]) sum += EdgeLength(mesh, e);
            return sum;
        }));
    if (on[2])
        tests.push_back(
            ExactTest([&](int v) { return std::int64_t(mesh.vfac[size_t(v)].size()); }));
    if (on[3])
        tests.push_back(RelativeTest(0.01f, [&](int v) {
            float sum = 0.0f;
            for (int f : mesh.vfac[size_t(v)]) sum += faces.areas[size_t(f)];
            return sum;
        }));
    if (on[4])
        // A vertex without faces has no normal: its zero vector is similar to nothing.
        tests.push_back(DirectionTest(0.988f, [&](int v) {
            const IntList& around = mesh.vfac[size_t(v)];
            if (around.size() == 0) return Point3();
            Point3 sum;
            for (int f : around) sum += faces.unitNormals[size_t(f)];
            return (sum / float(around.size())).Normalize();
        }));
    return tests;
}

std::vector<Test> EdgeTests(const MNMesh& mesh, const bool on[5], const FaceMeasures& faces) {
    std::vector<Test> tests;
    if (on[0]) tests.push_back(RelativeTest(0.01f, [&](int e) { return EdgeLength(mesh, e); }));
    if (on[1])
        tests.push_back(RelativeTest(0.01f, [&](int e) {
            const MNEdge& edge = mesh.e[size_t(e)];
            const float a1 = faces.areas[size_t(edge.f1)];
            return edge.f2 >= 0 ? a1 + faces.areas[size_t(edge.f2)] : a1;
        }));
    if (on[2])
        // The face count of both ends, and the two valences in either order.
        tests.push_back(ExactTest([&](int e) {
            const MNEdge& edge = mesh.e[size_t(e)];
            const std::int64_t facesAtEnds =
                mesh.vfac[size_t(edge.v1)].size() + mesh.vfac[size_t(edge.v2)].size();
            const std::int64_t a = mesh.Valence(edge.v1), b = mesh.Valence(edge.v2);
            return (facesAtEnds << 42) | (std::min(a, b) << 21) | std::max(a, b);
        }));
    if (on[3])
        tests.push_back(DirectionTest(0.988f, [&](int e) {
            const MNEdge& edge = mesh.e[size_t(e)];
            const Point3 n1 = faces.unitNormals[size_t(edge.f1)];
            if (edge.f2 < 0) return n1;
            return ((n1 + faces.unitNormals[size_t(edge.f2)]) * 0.5f).Normalize();
        }));
    return tests;
}

Test CornerTest(const MNMesh& mesh) {
    Test t;
    t.kind = TestKind::Corners;
    t.cornerStart.resize(size_t(mesh.numf) + 1);
    for (int f = 0; f < mesh.numf; ++f)
        t.cornerStart[size_t(f) + 1] = t.cornerStart[size_t(f)] + mesh.f[size_t(f)].deg;
    t.cornerValences.resize(size_t(t.cornerStart.back()));
    ForEachElement(mesh.numf, [&](int f) {
        int* out = t.cornerValences.data() + t.cornerStart[size_t(f)];
        const MNFace& face = mesh.f[size_t(f)];
        for (int k = 0; k < face.deg; ++k) out[k] = mesh.Valence(face.vtx[k]);
        std::sort(out, out + face.deg);
    });
    return t;
}

std::vector<Test> FaceTests(const MNMesh& mesh, const bool on[5], const FaceMeasures& faces) {
    std::vector<Test> tests;
    if (on[0])
        tests.push_back(ExactTest([&](int f) { return std::int64_t(mesh.f[size_t(f)].deg); }));
    if (on[1]) tests.push_back(RelativeTest(0.01f, [&](int f) { return faces.areas[size_t(f)]; }));
    if (on[2]) tests.push_back(CornerTest(mesh));
    if (on[3])
        tests.push_back(DirectionTest(0.996f, [&](int f) { return faces.unitNormals[size_t(f)]; }));
    return tests;
}

// ---- Passing a test -------------------------------------------------------------------------

struct Bounds {
    float lo, hi;
};

Bounds RelativeBounds(float r, float t) {
    return {r - r * t, r + r * t};
}

// True when every corner valence of s finds a distinct corner of c with that valence:
// the sorted list of s is contained in the sorted list of c.
bool CornersContained(const Test& t, int s, int c) {
    const int* a = t.cornerValences.data() + t.cornerStart[size_t(s)];
    const int* aEnd = t.cornerValences.data() + t.cornerStart[size_t(s) + 1];
    const int* b = t.cornerValences.data() + t.cornerStart[size_t(c)];
    const int* bEnd = t.cornerValences.data() + t.cornerStart[size_t(c) + 1];
    while (a != aEnd) {
        while (b != bEnd && *b < *a) ++b;
        if (b == bEnd || *b != *a) return false;
        ++a;
        ++b;
    }
    return true;
}

bool Passes(const Test& t, int s, int c) {
    switch (t.kind) {
        case TestKind::Exact:
            return t.keys[size_t(c)] == t.keys[size_t(s)];
        case TestKind::Relative: {
            const Bounds b = RelativeBounds(t.values[size_t(s)], t.tolerance);
            const float q = t.values[size_t(c)];
            return b.lo < q && q < b.hi;
        }
        case TestKind::Direction:
            return t.normals[size_t(s)] % t.normals[size_t(c)] >= t.minDot;
        case TestKind::Corners:
            return CornersContained(t, s, c);
    }
    return false;
}

bool PassesAll(const std::vector<Test>& tests, int s, int c) {
    for (const Test& t : tests)
        if (!Passes(t, s, c)) return false;
    return true;
}

// ---- Grouping the selection -----------------------------------------------------------------

// The bytes of every reference measure of s: selected elements with equal signatures have
// equal similarity sets.
std::string Signature(const std::vector<Test>& tests, int s) {
    std::string out;
    auto add = [&](const void* data, size_t size) {
        out.append(static_cast<const char*>(data), size);
    };
    for (const Test& t : tests) {
        switch (t.kind) {
            case TestKind::Exact: {
                const std::int64_t key = KeyOf(t, s);
                add(&key, sizeof(key));
                break;
            }
            case TestKind::Relative: {
                const float value = ValueOf(t, s);
                add(&value, sizeof(value));
                break;
            }
            case TestKind::Direction: {
                const Point3 normal = NormalOf(t, s);
                add(&normal, sizeof(normal));
                break;
            }
            case TestKind::Corners: {
                const int from = t.cornerStart[size_t(s)], to = t.cornerStart[size_t(s) + 1];
                const int degree = to - from;
                add(&degree, sizeof(int));
                add(t.cornerValences.data() + from, sizeof(int) * size_t(degree));
                break;
            }
        }
    }
    return out;
}

// One selected element for every distinct signature, in ascending order.
std::vector<int> Representatives(const std::vector<Test>& tests, const BitArray& selected) {
    std::unordered_map<std::string, int> seen;
    std::vector<int> out;
    selected.ForEachSet([&](int s) {
        if (seen.emplace(Signature(tests, s), s).second) out.push_back(s);
    });
    return out;
}

// ---- One pass for a few groups --------------------------------------------------------------

// An element's measure under one test (Corners reads the stored lists instead).
struct Measured {
    std::int64_t key = 0;
    float value = 0.0f;
    Point3 normal;
};

Measured MeasureOf(const Test& t, int i) {
    Measured m;
    if (t.kind == TestKind::Exact) m.key = KeyOf(t, i);
    if (t.kind == TestKind::Relative) m.value = ValueOf(t, i);
    if (t.kind == TestKind::Direction) m.normal = NormalOf(t, i);
    return m;
}

// Passes as the stored measures would, from a reference's measure and a candidate's.
bool PassesMeasured(const Test& t, const Measured& ref, const Measured& q, int s, int c) {
    switch (t.kind) {
        case TestKind::Exact:
            return q.key == ref.key;
        case TestKind::Relative: {
            const Bounds b = RelativeBounds(ref.value, t.tolerance);
            return b.lo < q.value && q.value < b.hi;
        }
        case TestKind::Direction:
            return ref.normal % q.normal >= t.minDot;
        case TestKind::Corners:
            return CornersContained(t, s, c);
    }
    return false;
}

// Every element is measured as it is tested, each measure at most once and only when a
// reference gets that far, so the pass reads the mesh once and writes only the result.
BitArray SimilarInOnePass(const std::vector<Test>& tests, const std::vector<int>& refs, int count) {
    const size_t n = tests.size();
    std::vector<Measured> reference(refs.size() * n);
    for (size_t r = 0; r < refs.size(); ++r)
        for (size_t k = 0; k < n; ++k) reference[r * n + k] = MeasureOf(tests[k], refs[r]);
    return ElementsWhere(count, [&](int c) {
        Measured measured[5];
        unsigned known = 0;
        for (size_t r = 0; r < refs.size(); ++r) {
            size_t k = 0;
            for (; k < n; ++k) {
                if (!(known >> k & 1u)) {
                    measured[k] = MeasureOf(tests[k], c);
                    known |= 1u << k;
                }
                if (!PassesMeasured(tests[k], reference[r * n + k], measured[k], refs[r], c)) break;
            }
            if (k == n) return true;
        }
        return false;
    });
}

// ---- Indexes for many groups ----------------------------------------------------------------

// Elements in some order, with the positions of elements already in the result skipped:
// Next(p) is the first position at or after p still in, found through links that shorten
// as they are followed.
class SkipOrder {
  public:
    explicit SkipOrder(std::vector<int> order)
        : order_(std::move(order)), next_(order_.size() + 1), where_(order_.size()) {
        for (size_t p = 0; p < next_.size(); ++p) next_[p] = int(p);
    }
    // `where_` is indexed by element; orders may leave elements out.
    void Locate(int elementCount) {
        where_.assign(size_t(elementCount), -1);
        for (size_t p = 0; p < order_.size(); ++p) where_[size_t(order_[p])] = int(p);
    }
    int Size() const { return int(order_.size()); }
    int At(int p) const { return order_[size_t(p)]; }
    int Next(int p) {
        int root = p;
        while (next_[size_t(root)] != root) root = next_[size_t(root)];
        while (next_[size_t(p)] != root) {
            const int up = next_[size_t(p)];
            next_[size_t(p)] = root;
            p = up;
        }
        return root;
    }
    void Remove(int element) {
        const int p = where_[size_t(element)];
        if (p >= 0) next_[size_t(p)] = p + 1;
    }

  private:
    std::vector<int> order_;
    std::vector<int> next_;
    std::vector<int> where_;
};

struct Range {
    int begin, end;
};

// A sorted view of one test's measures, and the stretches of it where the candidates of a
// reference lie (every passing element is in them; others may be too).
class TestIndex {
  public:
    TestIndex(const Test& test, int count) : test_(&test) {
        std::vector<int> order;
        order.reserve(size_t(count));
        switch (test.kind) {
            case TestKind::Exact:
                for (int i = 0; i < count; ++i) order.push_back(i);
                std::sort(order.begin(), order.end(), [&](int a, int b) {
                    return test.keys[size_t(a)] != test.keys[size_t(b)]
                               ? test.keys[size_t(a)] < test.keys[size_t(b)]
                               : a < b;
                });
                break;
            case TestKind::Relative:
                // Values that are not finite pass no bound.
                for (int i = 0; i < count; ++i)
                    if (std::isfinite(test.values[size_t(i)])) order.push_back(i);
                std::sort(order.begin(), order.end(), [&](int a, int b) {
                    return test.values[size_t(a)] != test.values[size_t(b)]
                               ? test.values[size_t(a)] < test.values[size_t(b)]
                               : a < b;
                });
                break;
            case TestKind::Direction:
                order = BucketDirections(test, count);
                break;
            case TestKind::Corners:
                for (int i = 0; i < count; ++i) order.push_back(i);
                break;
        }
        skip_.emplace(std::move(order));
        skip_->Locate(count);
    }

    SkipOrder& Order() { return *skip_; }

    // The stretches of the order that hold every element passing against s.
    std::vector<Range> Candidates(int s) const {
        const Test& t = *test_;
        const int size = skip_->Size();
        switch (t.kind) {
            case TestKind::Exact: {
                const std::int64_t key = t.keys[size_t(s)];
                return {{First(size, [&](int i) { return t.keys[size_t(i)] >= key; }),
                         First(size, [&](int i) { return t.keys[size_t(i)] > key; })}};
            }
            case TestKind::Relative: {
                const Bounds b = RelativeBounds(t.values[size_t(s)], t.tolerance);
                if (!(b.lo < b.hi)) return {};
                return {{First(size, [&](int i) { return t.values[size_t(i)] > b.lo; }),
                         First(size, [&](int i) { return t.values[size_t(i)] >= b.hi; })}};
            }
            case TestKind::Direction: {
                std::vector<Range> out{{0, oddEnd_}};
                const Point3& n = t.normals[size_t(s)];
                if (n == Point3() || !IsFinite(n)) return {};
                if (!IsUnit(n)) return {{0, size}};
                const int cx = Cell(n.x), cy = Cell(n.y), cz = Cell(n.z);
                for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, kCells - 1); ++x)
                    for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, kCells - 1); ++y)
                        for (int z = std::max(cz - 1, 0); z <= std::min(cz + 1, kCells - 1); ++z) {
                            const int cell = (x * kCells + y) * kCells + z;
                            out.push_back({cellStart_[size_t(cell)], cellStart_[size_t(cell) + 1]});
                        }
                return out;
            }
            case TestKind::Corners:
                return {{0, size}};
        }
        return {};
    }

  private:
    // Direction cells: 0.25 wide in each coordinate of a unit vector, wider than the distance
    // between two unit vectors whose dot product reaches the lowest threshold (about 0.155
    // at 0.988), so that every candidate lies in the reference's cell or a neighbour.
    static constexpr int kCells = 9;
    static int Cell(float x) {
        return std::clamp(int(std::floor((x + 1.0f) * 4.0f)), 0, kCells - 1);
    }
    static bool IsUnit(const Point3& n) {
        const float l = n.LengthSquared();
        return std::isfinite(l) && l > 0.998f && l < 1.002f;
    }

    // Zero and non-finite vectors pass against nothing and are left out; any vector that is
    // neither zero nor unit (there should be none) goes first, where every query looks.
    std::vector<int> BucketDirections(const Test& t, int count) {
        std::vector<int> cellOf(size_t(count), -2);
        std::vector<int> counts(size_t(kCells * kCells * kCells) + 1, 0);
        int odd = 0;
        for (int i = 0; i < count; ++i) {
            const Point3& n = t.normals[size_t(i)];
            if (IsUnit(n)) {
                cellOf[size_t(i)] = (Cell(n.x) * kCells + Cell(n.y)) * kCells + Cell(n.z);
                ++counts[size_t(cellOf[size_t(i)])];
            } else if (n != Point3() && IsFinite(n)) {
                cellOf[size_t(i)] = -1;
                ++odd;
            }
        }
        oddEnd_ = odd;
        cellStart_.assign(counts.size() + 1, 0);
        cellStart_[0] = odd;
        for (size_t c = 0; c < counts.size(); ++c) cellStart_[c + 1] = cellStart_[c] + counts[c];
        std::vector<int> fill(cellStart_.begin(), cellStart_.end() - 1);
        std::vector<int> order(size_t(cellStart_.back()));
        int oddFill = 0;
        for (int i = 0; i < count; ++i) {
            const int c = cellOf[size_t(i)];
            if (c == -1) order[size_t(oddFill++)] = i;
            if (c >= 0) order[size_t(fill[size_t(c)]++)] = i;
        }
        return order;
    }

    // The first position of the order whose element satisfies `above` (false, then true).
    template <typename Above>
    int First(int size, Above above) const {
        int lo = 0, hi = size;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (above(skip_->At(mid)))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    const Test* test_;
    std::optional<SkipOrder> skip_;
    std::vector<int> cellStart_;
    int oddEnd_ = 0;
};

BitArray SimilarThroughIndexes(std::vector<Test>& tests, const std::vector<int>& refs, int count) {
    for (Test& t : tests) Measure(t, count);
    std::vector<TestIndex> indexes;
    indexes.reserve(tests.size());
    for (const Test& t : tests) indexes.emplace_back(t, count);
    BitArray result(count);
    for (int s : refs) {
        // Look where the fewest candidates lie.
        size_t best = 0;
        std::vector<Range> bestRanges;
        long long bestSize = -1;
        for (size_t k = 0; k < indexes.size(); ++k) {
            std::vector<Range> ranges = indexes[k].Candidates(s);
            long long size = 0;
            for (const Range& r : ranges) size += r.end - r.begin;
            if (bestSize < 0 || size < bestSize) {
                best = k;
                bestSize = size;
                bestRanges = std::move(ranges);
            }
        }
        SkipOrder& order = indexes[best].Order();
        std::vector<int> found;
        for (const Range& r : bestRanges)
            for (int p = order.Next(r.begin); p < r.end; p = order.Next(p + 1)) {
                const int c = order.At(p);
                if (PassesAll(tests, s, c)) found.push_back(c);
            }
        for (int c : found) {
            result.Set(c);
            for (TestIndex& index : indexes) index.Order().Remove(c);
        }
    }
    return result;
}

// From this many groups on, candidates are looked up in indexes instead of testing every
// element against every group.
constexpr size_t kIndexedGroups = 16;

// The elements of the level similar to a selected one under the enabled tests.
BitArray SimilarElements(std::vector<Test>& tests, const BitArray& selected, int count) {
    if (!selected.AnyBitSet()) return BitArray(count);
    // With no test on, every element is similar to any selected one.
    if (tests.empty()) return BitArray(count, true);
    const std::vector<int> refs = Representatives(tests, selected);
    return refs.size() < kIndexedGroups ? SimilarInOnePass(tests, refs, count)
                                        : SimilarThroughIndexes(tests, refs, count);
}

// TarvSimilarSelect node p1 p2 p3 p4 p5 useModifier modifier
//
// The switches a level does not read (p5 at edge and face level) are not converted.
Value TarvSimilarSelect(const Args& args) {
    const TargetMesh target = ResolveTargetMesh(args, 0, 6, 7);
    const MNMesh& mesh = *target.mesh;
    const int level = mesh.selLevel;
    if (level >= MNM_SL_VERTEX && level <= MNM_SL_FACE) {
        const int read = level == MNM_SL_VERTEX ? 5 : 4;
        bool on[5] = {false, false, false, false, false};
        for (int k = 0; k < read; ++k) on[k] = args.Int(1 + k) != 0;
        // Areas and normals come from the faces' vector areas, measured once when needed.
        const bool faceMeasures = level == MNM_SL_VERTEX ? on[3] || on[4] : on[1] || on[3];
        const FaceMeasures faces = faceMeasures ? MeasureFaces(mesh) : FaceMeasures{};
        std::vector<Test> tests = level == MNM_SL_VERTEX ? VertexTests(mesh, on, faces)
                                  : level == MNM_SL_EDGE ? EdgeTests(mesh, on, faces)
                                                         : FaceTests(mesh, on, faces);
        const int count = LevelCount(mesh, level);
        BitArray selected = SelectedElements(mesh, level);
        CommitTargetSelection(target, level, SimilarElements(tests, selected, count));
    }
    RefreshTarget(target);
    return Value::Ok();
}

const Primitive tarvSimilarSelect("TarvSimilarSelect", TarvSimilarSelect);

}  // namespace

}  // namespace tarvex
