#include "host/scene/obj_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_map>

namespace tarvex::host {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string Where(const std::string& file, int line) {
    return line > 0 ? file + ":" + std::to_string(line) : file;
}

}  // namespace

ObjError::ObjError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(Where(file, line) + ": " + message),
      file_(file),
      line_(line),
      message_(message) {}

// ---- reading ---------------------------------------------------------------------------------

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The statements of a file: logical lines with comments removed, a trailing backslash
// joining a line to the next. `line` is the number of the statement's first line.
class StatementReader {
  public:
    explicit StatementReader(std::string_view text) : text_(text) {}

    bool Next(std::string_view& statement, int& line) {
        while (pos_ < text_.size()) {
            line = nextLine_;
            std::string_view physical = TakePhysicalLine();
            if (!EndsWithBackslash(physical)) {
                statement = StripComment(physical);
                return true;
            }
            joined_.assign(physical.substr(0, physical.find_last_of('\\')));
            continuedPastEnd_ = pos_ >= text_.size();
            while (pos_ < text_.size()) {
                std::string_view more = TakePhysicalLine();
                bool again = EndsWithBackslash(more);
                joined_ += ' ';
                joined_.append(again ? more.substr(0, more.find_last_of('\\')) : more);
                if (!again) break;
                continuedPastEnd_ = pos_ >= text_.size();
            }
            statement = StripComment(joined_);
            return true;
        }
        return false;
    }

    // True when the statement just read ended with a backslash on the file's last line.
    bool ContinuedPastEnd() const { return continuedPastEnd_; }

  private:
    std::string_view TakePhysicalLine() {
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string_view line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        ++nextLine_;
        return line;
    }
    static bool EndsWithBackslash(std::string_view s) {
        while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
        return !s.empty() && s.back() == '\\';
    }
    static std::string_view StripComment(std::string_view s) {
        size_t hash = s.find('#');
        return hash == std::string_view::npos ? s : s.substr(0, hash);
    }

    std::string_view text_;
    size_t pos_ = 0;
    int nextLine_ = 1;
    std::string joined_;
    bool continuedPastEnd_ = false;
};

// Object names are written with the characters a statement cannot carry as `\xHH`: '#'
// (a comment), '\\', line breaks and the blanks at either end (trimmed when read).
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string UnescapeName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            HexValue(name[i + 2]) >= 0 && HexValue(name[i + 3]) >= 0) {
            out += char(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::string EscapeName(std::string_view name) {
    size_t first = 0, last = name.size();
    while (first < last && IsSpace(name[first])) ++first;
    while (last > first && IsSpace(name[last - 1])) --last;
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '#' || c == '\\' || c == '\n' || c == '\r' || i < first || i >= last) {
            out += "\\x";
            out += kHexDigits[(unsigned char)c >> 4];
            out += kHexDigits[(unsigned char)c & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Splits a statement into whitespace-separated tokens (reusing `out`).
void Tokenize(std::string_view s, std::vector<std::string_view>& out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsSpace(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !IsSpace(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
}

bool ParseFloat(std::string_view t, float& out) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size() && std::isfinite(out);
}

bool ParseInt(std::string_view t, long long& out) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size();
}

// ---- edges of three or more faces -------------------------------------------------------------

// Union-find over corner indices (a corner is also the half-edge that leaves it).
class CornerSets {
  public:
    explicit CornerSets(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
    int Find(int c) {
        while (parent_[size_t(c)] != c) {
            parent_[size_t(c)] = parent_[size_t(parent_[size_t(c)])];
            c = parent_[size_t(c)];
        }
        return c;
    }
    void Join(int a, int b) {
        a = Find(a), b = Find(b);
        if (a != b) parent_[size_t(std::max(a, b))] = std::min(a, b);
    }

  private:
    std::vector<int> parent_;
};

struct EdgeSplit {
    int edges = 0;            // edges used by three or more faces
    int faces = 0;            // faces given new vertices
    int firstFace = -1;       // the lowest of them
    std::vector<int> copyOf;  // per new vertex, the vertex it copies
};

// Splits faces off the edges used by three or more faces: along each such edge the uses are
// paired in face order, each with the first later unpaired use running the other way; each
// pair is an edge of its own. Around every vertex, the corners joined through paired edges
// (and through ordinary edges of two faces) form fans; where splitting divides a fan that was
// joined before, the part holding its lowest corner keeps the vertex and every other part
// gets a copy, numbered from `numVerts`. Fans that met only at the vertex before (as two
// cones touching at their tips) keep meeting there. `corners` holds the faces one after
// another, `degrees` their sizes; no face may repeat a vertex.
EdgeSplit SplitOverfullEdges(std::vector<int>& corners, const std::vector<int>& degrees,
                             int numVerts) {
    const size_t size = corners.size();
    const int nc = int(size);
    std::vector<int> faceOf(size), next(size);
    for (int f = 0, s = 0; f < int(degrees.size()); s += degrees[size_t(f)], ++f)
        for (int k = 0, d = degrees[size_t(f)]; k < d; ++k) {
            faceOf[size_t(s + k)] = f;
            next[size_t(s + k)] = s + (k + 1) % d;
        }
    auto key = [&](int h) {
        const auto a = std::uint32_t(corners[size_t(h)]);
        const auto b = std::uint32_t(corners[size_t(next[size_t(h)])]);
        return std::uint64_t(std::min(a, b)) << 32 | std::max(a, b);
    };
    std::vector<int> order(size);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int x, int y) {
        const std::uint64_t kx = key(x), ky = key(y);
        return kx != ky ? kx < ky : x < y;
    });
    CornerSets joined(size), before(size);
    // Joins the corners at either end of two uses of one edge.
    auto link = [&](CornerSets& sets, int h, int g) {
        if (corners[size_t(g)] == corners[size_t(next[size_t(h)])]) {
            sets.Join(h, next[size_t(g)]);
            sets.Join(next[size_t(h)], g);
        } else {
            sets.Join(h, g);
            sets.Join(next[size_t(h)], next[size_t(g)]);
        }
    };
    EdgeSplit result;
    std::vector<int> waiting[2];  // unpaired uses running up (low to high vertex) or down
    for (int i = 0; i < nc;) {
        int j = i;
        while (j < nc && key(order[size_t(j)]) == key(order[size_t(i)])) ++j;
        if (j - i == 2) {
            link(joined, order[size_t(i)], order[size_t(i) + 1]);
            link(before, order[size_t(i)], order[size_t(i) + 1]);
        } else if (j - i > 2) {
            ++result.edges;
            waiting[0].clear(), waiting[1].clear();
            size_t taken[2] = {0, 0};
            for (int u = i; u < j; ++u) {
                const int h = order[size_t(u)];
                link(before, order[size_t(i)], h);
                const int up = corners[size_t(h)] < corners[size_t(next[size_t(h)])] ? 1 : 0;
                if (taken[1 - up] < waiting[1 - up].size())
                    link(joined, waiting[1 - up][taken[1 - up]++], h);
                else
                    waiting[up].push_back(h);
            }
        }
        i = j;
    }
    // Corners in ascending order, so that the lowest corner of each former fan comes first.
    std::vector<int> vertexOfSet(size, -1);
    std::vector<char> kept(size, 0), changed(degrees.size(), 0);
    for (int c = 0; c < nc; ++c) {
        const int now = joined.Find(c), was = before.Find(c);
        int& v = vertexOfSet[size_t(now)];
        if (v < 0) {
            if (!kept[size_t(was)]) {
                kept[size_t(was)] = 1;
                v = corners[size_t(c)];
            } else {
                v = numVerts + int(result.copyOf.size());
                result.copyOf.push_back(corners[size_t(c)]);
            }
        }
        if (v != corners[size_t(c)]) {
            corners[size_t(c)] = v;
            changed[size_t(faceOf[size_t(c)])] = 1;
        }
    }
    for (int f = 0; f < int(degrees.size()); ++f) {
        if (!changed[size_t(f)]) continue;
        if (result.faces++ == 0) result.firstFace = f;
    }
    return result;
}

// The first face that uses a vertex twice, or -1.
int FirstFaceRepeatingAVertex(const MNMeshInput& in) {
    std::vector<int> seenIn(in.verts.size(), -1);
    for (int f = 0, s = 0; f < int(in.faceDegrees.size()); s += in.faceDegrees[size_t(f)], ++f)
        for (int k = 0; k < in.faceDegrees[size_t(f)]; ++k) {
            const int v = in.corners[size_t(s + k)];
            if (v < 0 || size_t(v) >= seenIn.size()) continue;
            if (seenIn[size_t(v)] == f) return f;
            seenIn[size_t(v)] = f;
        }
    return -1;
}

// Everything read from a file before the meshes are made.
struct ObjectData {
    ObjectData(std::string name_, int firstLine_) : name(std::move(name_)), firstLine(firstLine_) {}
    std::string name;
    int firstLine = 0;
    std::vector<int> faceDegrees;
    std::vector<int> corners;    // global vertex indices
    std::vector<int> uvCorners;  // global `vt` indices, -1 for faces without
    std::vector<DWORD> smGroups;
    std::vector<int> materials;  // index into the file's material names, -1 for none
    std::vector<int> faceLines;
    std::vector<int> declaredVerts, declaredUVs;  // declared while this object was current
    bool anyUV = false, anyWithoutUV = false;
};

class ObjParser {
  public:
    ObjParser(std::string_view text, std::string fileName, bool splitObjects,
              std::vector<ObjWarning>* warnings)
        : text_(text), file_(std::move(fileName)), split_(splitObjects), warnings_(warnings) {}

    std::vector<ObjObject> Run() {
        std::string stem = std::filesystem::path(file_).stem().string();
        objects_.emplace_back(stem, 1);
        // A UTF-8 byte-order mark is no part of the first statement.
        if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
        StatementReader reader(text_);
        std::string_view statement;
        int statements = 0;
        while (reader.Next(statement, line_)) {
            if (reader.ContinuedPastEnd())
                Fail("the last line continues (ends with '\\') past the end of the file");
            Tokenize(statement, tokens_);
            if (tokens_.empty()) continue;
            ++statements;
            Statement(statement);
        }
        // Text with statements but not one this reader knows is not an OBJ file.
        if (statements > 0 && known_ == 0) Fail("no OBJ statement in the file", 0);
        return Build();
    }

  private:
    [[noreturn]] void Fail(const std::string& message, int line = -1) const {
        throw ObjError(file_, line < 0 ? line_ : line, message);
    }

    ObjectData& Current() { return objects_.back(); }

    // The statement after its keyword, trimmed.
    std::string_view RestOf(std::string_view statement) const {
        std::string_view rest =
            statement.substr(size_t(tokens_[0].data() - statement.data()) + tokens_[0].size());
        while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
        while (!rest.empty() && IsSpace(rest.back())) rest.remove_suffix(1);
        return rest;
    }

    void Statement(std::string_view statement) {
        const std::string_view key = tokens_[0];
        static constexpr std::string_view kCurves[] = {"vp",   "cstype", "deg",  "curv", "curv2",
                                                       "surf", "parm",   "trim", "hole", "end",
                                                       "bmat", "step",   "con",  "sp"};
        static constexpr std::string_view kAttributes[] = {
            "mg",       "lod",    "shadow_obj", "trace_obj", "bevel", "c_interp",
            "d_interp", "usemap", "maplib",     "ctech",     "stech"};
        auto in = [&](const auto& list) {
            return std::find(std::begin(list), std::end(list), key) != std::end(list);
        };
        ++known_;
        if (key == "v") {
            Current().declaredVerts.push_back(int(positions_.size()));
            positions_.push_back(Coordinates(3, 3, "v"));
            // x y z w, or x y z r g b (colours, as some programs write them).
            if (tokens_.size() >= 7)
                Drop("colour", "'v' statement", "the host keeps no vertex colours");
        } else if (key == "vt") {
            Current().declaredUVs.push_back(int(uvs_.size()));
            uvs_.push_back(Coordinates(1, 3, "vt"));
        } else if (key == "vn") {
            Coordinates(3, 3, "vn");
            ++normals_;
            Drop("vn", "'vn' normal", "normals come from the smoothing groups");
        } else if (key == "f") {
            Face();
        } else if (key == "s") {
            Smoothing();
        } else if (key == "o") {
            if (!split_) return;
            objects_.emplace_back(UnescapeName(RestOf(statement)), line_);
            smGroup_ = 0;
        } else if (key == "usemtl") {
            UseMaterial(RestOf(statement));
        } else if (key == "mtllib") {
            // Every object carries the libraries: a few are kept, as files have.
            const std::string library(RestOf(statement));
            if (library.empty() ||
                std::find(libraries_.begin(), libraries_.end(), library) != libraries_.end())
                return;
            if (libraries_.size() < kMaxLibraries)
                libraries_.push_back(library);
            else
                Drop("mtllib", "further 'mtllib' statement",
                     "the host keeps 64 material libraries");
        } else if (key == "g") {
            Drop("g", "'g' group statement", "the host keeps no named face selections");
        } else if (key == "l") {
            Drop("l", "'l' line", "the host keeps faces only");
        } else if (key == "p") {
            Drop("p", "'p' point statement", "the host keeps faces only");
        } else if (in(kCurves)) {
            Drop("curves", "free-form curve and surface statement", "the host keeps polygons only");
        } else if (in(kAttributes)) {
            Drop("attributes", "display and render attribute statement",
                 "the host has no use for them");
        } else {
            --known_;
            // Not an OBJ statement: named by its keyword, up to a few kinds.
            const std::string kind(key.substr(0, 40));
            const bool seen = std::any_of(dropped_.begin(), dropped_.end(),
                                          [&](const Dropped& d) { return d.key == kind; });
            if (seen || unknownKinds_ < 8) {
                if (!seen) ++unknownKinds_;
                Drop(kind, "'" + kind + "' statement", "OBJ files have no such statement");
            } else {
                Drop("unknown", "further statement of unknown kind",
                     "OBJ files have no such statements");
            }
        }
    }

    // Counts a statement dropped; one warning per kind is given at the end.
    void Drop(const std::string& key, const std::string& noun, const char* why) {
        for (Dropped& d : dropped_) {
            if (d.key == key) {
                ++d.count;
                return;
            }
        }
        dropped_.push_back({key, noun, why, 1, line_});
    }

    void UseMaterial(std::string_view name) {
        if (name.empty()) {
            material_ = -1;  // a bare `usemtl`: no material
            return;
        }
        auto [it, added] =
            materialIndex_.try_emplace(std::string(name), int(materialNames_.size()));
        if (added) materialNames_.emplace_back(name);
        material_ = it->second;
    }

    // Reads `min`..`max` numbers after the keyword; further numbers (a weight, a colour)
    // are checked and ignored.
    Point3 Coordinates(int min, int max, const char* what) {
        const int n = int(tokens_.size()) - 1;
        if (n < min)
            Fail(std::string("'") + what + "' needs at least " + std::to_string(min) +
                 (min == 1 ? " number" : " numbers"));
        float c[3] = {0.0f, 0.0f, 0.0f};
        for (int k = 0; k < n; ++k) {
            float value;
            if (!ParseFloat(tokens_[size_t(k) + 1], value))
                Fail(std::string("bad number '") + std::string(tokens_[size_t(k) + 1]) + "' in '" +
                     what + "'");
            if (k < max) c[k] = value;
        }
        return {c[0], c[1], c[2]};
    }

    void Smoothing() {
        if (tokens_.size() != 2) Fail("'s' needs one smoothing group");
        const std::string_view t = tokens_[1];
        long long group;
        if (t == "off") {
            smGroup_ = 0;
        } else if (t == "on") {
            smGroup_ = 1;
        } else if (ParseInt(t, group) && group >= 0) {
            smGroup_ = group == 0 ? 0 : DWORD(1) << ((group - 1) % 32);
        } else {
            Fail("bad smoothing group '" + std::string(t) + "'");
        }
    }

    // An index of the file (1-based, or negative counting back from the last element read
    // so far) as a 0-based index. Positive indices may point forward; they are checked when
    // the meshes are made.
    int ResolveIndex(std::string_view t, int countSoFar, const char* what) {
        long long k;
        if (!ParseInt(t, k)) Fail(std::string("bad ") + what + " index '" + std::string(t) + "'");
        if (k == 0) Fail(std::string(what) + " index 0 (indices start at 1)");
        if (k < 0)
            k += countSoFar;
        else
            --k;
        if (k < 0 || k >= std::numeric_limits<int>::max())
            Fail(std::string(what) + " index '" + std::string(t) + "' out of range");
        return int(k);
    }

    void Face() {
        const int n = int(tokens_.size()) - 1;
        if (n < 3) Fail("a face needs at least 3 corners");
        ObjectData& obj = Current();
        bool faceHasUV = false;
        for (int k = 0; k < n; ++k) {
            std::string_view corner = tokens_[size_t(k) + 1];
            std::string_view parts[3];
            int count = 0;
            for (size_t start = 0;;) {
                size_t slash = corner.find('/', start);
                if (count == 3) Fail("bad face corner '" + std::string(corner) + "'");
                parts[count++] = corner.substr(start, slash - start);
                if (slash == std::string_view::npos) break;
                start = slash + 1;
            }
            // Forms: v, v/vt, v//vn, v/vt/vn.
            const bool hasUV = count >= 2 && !parts[1].empty();
            if (parts[0].empty() || (count == 2 && parts[1].empty()) ||
                (count == 3 && parts[2].empty()))
                Fail("bad face corner '" + std::string(corner) + "'");
            if (k == 0)
                faceHasUV = hasUV;
            else if (hasUV != faceHasUV)
                Fail("face corners mix forms with and without 'vt'");
            obj.corners.push_back(ResolveIndex(parts[0], int(positions_.size()), "vertex"));
            obj.uvCorners.push_back(hasUV ? ResolveIndex(parts[1], int(uvs_.size()), "vt") : -1);
            if (count == 3) {
                int vn = ResolveIndex(parts[2], normals_, "vn");
                pendingNormals_.push_back({vn, line_});
            }
        }
        obj.faceDegrees.push_back(n);
        obj.smGroups.push_back(smGroup_);
        obj.materials.push_back(material_);
        obj.faceLines.push_back(line_);
        (faceHasUV ? obj.anyUV : obj.anyWithoutUV) = true;
    }

    // ---- making the meshes ----

    // An object's own numbering of global indices: the declared ones and the used ones, in
    // file order (local -> global). Marks in a scratch table that it clears again, so that
    // each object costs its own size, however many objects the file holds.
    std::vector<int> Renumber(const std::vector<int>& declared, const std::vector<int>& used,
                              int limit) {
        if (mark_.size() < size_t(limit)) mark_.resize(size_t(limit), 0);
        std::vector<int> globals;
        auto add = [&](int g) {
            if (g < 0 || g >= limit || mark_[size_t(g)]) return;
            mark_[size_t(g)] = 1;
            globals.push_back(g);
        };
        for (int g : declared) add(g);
        for (int g : used) add(g);
        if (!std::is_sorted(globals.begin(), globals.end()))
            std::sort(globals.begin(), globals.end());
        for (int g : globals) mark_[size_t(g)] = 0;
        return globals;
    }

    void CheckRange(const ObjectData& obj, const std::vector<int>& corners, int limit,
                    const char* what) const {
        size_t c = 0;
        for (size_t f = 0; f < obj.faceDegrees.size(); ++f)
            for (int k = 0; k < obj.faceDegrees[f]; ++k, ++c)
                if (corners[c] >= limit)
                    Fail(std::string(what) + " index " + std::to_string(corners[c] + 1) +
                             " out of range (" + std::to_string(limit) + " defined)",
                         obj.faceLines[f]);
    }

    ObjObject MakeObject(const ObjectData& obj) {
        ObjObject out{obj.name, MakeMesh(obj), {}, libraries_};
        out.materialNames = SetMaterials(obj, out.mesh);
        return out;
    }

    MNMesh MakeMesh(const ObjectData& obj) {
        const int nv = int(positions_.size()), nt = int(uvs_.size());
        CheckRange(obj, obj.corners, nv, "vertex");
        CheckRange(obj, obj.uvCorners, nt, "vt");

        std::vector<int> verts = Renumber(obj.declaredVerts, obj.corners, nv);
        MNMeshInput in;
        in.verts.reserve(verts.size());
        for (int g : verts) in.verts.push_back(positions_[size_t(g)]);
        ToLocal(verts, obj.corners, in.corners);
        in.faceDegrees = obj.faceDegrees;
        in.smGroups = obj.smGroups;

        if (obj.anyUV) {
            const std::vector<int> tv = Renumber(obj.declaredUVs, obj.uvCorners, nt);
            MNMapInput map;
            map.channel = 1;
            for (int g : tv) map.verts.push_back(uvs_[size_t(g)]);
            ToLocal(tv, obj.uvCorners, map.corners);
            if (obj.anyWithoutUV) {
                // Faces without texture coordinates share one map vertex at the origin.
                const int origin = int(map.verts.size());
                map.verts.emplace_back(0.0f, 0.0f, 0.0f);
                for (int& c : map.corners)
                    if (c < 0) c = origin;
            }
            in.maps.push_back(std::move(map));
        }

        MNMesh mesh;
        BuildMesh(obj, in, verts, mesh);
        return mesh;
    }

    // Builds the mesh; a file whose faces use an edge three or more times is mended by
    // splitting faces off (a few rounds at most: a split can leave two faces on a new edge
    // that were joined around both its ends). Other faults fail with the file's numbers.
    void BuildMesh(const ObjectData& obj, MNMeshInput& in, std::vector<int>& verts, MNMesh& mesh) {
        for (int round = 0;; ++round) {
            try {
                mesh.Build(in);
                return;
            } catch (const MeshBuildError& e) {
                const int repeating = FirstFaceRepeatingAVertex(in);
                if (repeating >= 0) FailFace(obj, in, verts, repeating, e);
                if (round == 4) FailFace(obj, in, verts, e.Face(), e);
                EdgeSplit split =
                    SplitOverfullEdges(in.corners, in.faceDegrees, int(in.verts.size()));
                // Nothing to split, or faces joined round both ends of the edge anyway.
                if (split.edges == 0 || split.faces == 0) FailFace(obj, in, verts, e.Face(), e);
                for (int v : split.copyOf) {
                    in.verts.push_back(in.verts[size_t(v)]);
                    verts.push_back(verts[size_t(v)]);  // a copy stands for the file's vertex
                }
                if (round == 0) {
                    splitEdges_ += split.edges;
                    if (splitFirstLine_ == 0)
                        splitFirstLine_ = obj.faceLines[size_t(split.firstFace)];
                }
                splitFaces_ += split.faces;
                splitNewVerts_ += int(split.copyOf.size());
            }
        }
    }

    // Fails with what is wrong with face `f` of the object, in the file's numbers (vertices
    // as the file numbers them, corners from 1, the lines of the faces).
    [[noreturn]] void FailFace(const ObjectData& obj, const MNMeshInput& in,
                               const std::vector<int>& verts, int f,
                               const MeshBuildError& e) const {
        if (f < 0 || size_t(f) >= in.faceDegrees.size()) Fail(e.what(), obj.firstLine);
        std::vector<int> start(in.faceDegrees.size() + 1, 0);
        for (size_t g = 0; g < in.faceDegrees.size(); ++g)
            start[g + 1] = start[g] + in.faceDegrees[g];
        auto fileVertex = [&](int local) { return std::to_string(verts[size_t(local)] + 1); };
        const int s = start[size_t(f)], d = in.faceDegrees[size_t(f)];
        const int line = obj.faceLines[size_t(f)];
        auto corner = [&](int k) { return in.corners[size_t(s + k)]; };
        std::unordered_map<int, int> position;  // vertex -> its first corner in the face
        for (int k = 0; k < d; ++k) {
            auto [it, added] = position.try_emplace(corner(k), k);
            if (!added)
                Fail("the face uses vertex " + fileVertex(corner(k)) + " twice (corners " +
                         std::to_string(it->second + 1) + " and " + std::to_string(k + 1) + ")",
                     line);
        }
        // One pass over every face's edges counts the uses of the face's own edges.
        auto key = [](int a, int b) {
            return std::uint64_t(std::uint32_t(std::min(a, b))) << 32 |
                   std::uint32_t(std::max(a, b));
        };
        std::unordered_map<std::uint64_t, int> side;  // edge -> its side k in the face
        for (int k = 0; k < d; ++k) side.emplace(key(corner(k), corner((k + 1) % d)), k);
        std::vector<int> uses(size_t(d), 0), same(size_t(d), -1);
        for (int g = 0; g < int(in.faceDegrees.size()); ++g)
            for (int m = 0, dg = in.faceDegrees[size_t(g)]; m < dg; ++m) {
                const int x = in.corners[size_t(start[size_t(g)] + m)];
                const int y = in.corners[size_t(start[size_t(g)] + (m + 1) % dg)];
                auto it = side.find(key(x, y));
                if (it == side.end()) continue;
                const int k = it->second;
                ++uses[size_t(k)];
                if (g != f && x == corner(k) && same[size_t(k)] < 0) same[size_t(k)] = g;
            }
        for (int k = 0; k < d; ++k) {
            const std::string a = fileVertex(corner(k)), b = fileVertex(corner((k + 1) % d));
            if (uses[size_t(k)] > 2)
                Fail("the edge from vertex " + a + " to vertex " + b + " is used by " +
                         std::to_string(uses[size_t(k)]) +
                         " faces; an edge joins at most two faces",
                     line);
            if (same[size_t(k)] >= 0)
                Fail("the face runs along the edge from vertex " + a + " to vertex " + b +
                         " in the same direction as the face on line " +
                         std::to_string(obj.faceLines[size_t(same[size_t(k)])]) +
                         " (inconsistent winding or a duplicate face)",
                     line);
        }
        Fail(e.what(), line);
    }

    // Face materials and the object's table of names (see the header): the names its faces
    // use, in the order the file first uses them, then the unnamed one if some face has no
    // `usemtl` while others have one. Scratch tables sized by the file's names are cleared
    // again, so each object costs its own faces, however many names the file has.
    std::vector<std::string> SetMaterials(const ObjectData& obj, MNMesh& mesh) {
        std::vector<std::string> names;
        if (materialNames_.empty()) return names;
        if (localMaterial_.size() < materialNames_.size())
            localMaterial_.resize(materialNames_.size(), -1);
        std::vector<int> used;
        bool unnamed = false;
        for (int m : obj.materials) {
            if (m < 0)
                unnamed = true;
            else if (localMaterial_[size_t(m)] < 0)
                localMaterial_[size_t(m)] = 0, used.push_back(m);
        }
        if (used.empty()) return names;  // faces without materials only
        std::sort(used.begin(), used.end());
        for (int m : used) {
            localMaterial_[size_t(m)] = int(names.size());
            names.push_back(materialNames_[size_t(m)]);
        }
        if (unnamed) names.emplace_back();
        constexpr int kMaxMaterial = std::numeric_limits<unsigned short>::max();
        for (size_t f = 0; f < obj.materials.size() && f < size_t(mesh.numf); ++f) {
            const int m = obj.materials[f];
            const int local = m < 0 ? int(names.size()) - 1 : localMaterial_[size_t(m)];
            mesh.f[f].material = (unsigned short)std::min(local, kMaxMaterial);
        }
        for (int m : used) localMaterial_[size_t(m)] = -1;
        return names;
    }

    void GiveWarnings() const {
        if (!warnings_) return;
        auto plural = [](int n, const std::string& noun, const std::string& nouns = {}) {
            return std::to_string(n) + " " + (n == 1 ? noun : nouns.empty() ? noun + "s" : nouns);
        };
        if (splitEdges_ > 0)
            warnings_->push_back(
                {file_, splitFirstLine_,
                 plural(splitEdges_, "edge") + (splitEdges_ == 1 ? " is" : " are") +
                     " used by three or more faces: split " + plural(splitFaces_, "face") +
                     " off along them (the first on this line), with " +
                     plural(splitNewVerts_, "new vertex", "new vertices") +
                     " numbered after the file's vertices"});
        for (const Dropped& d : dropped_) {
            std::string text = d.key == "colour"
                                   ? "dropped the vertex colours of " + plural(d.count, d.noun)
                                   : "dropped " + plural(d.count, d.noun);
            text += d.count == 1 ? " (on this line): " : " (the first on this line): ";
            warnings_->push_back({file_, d.firstLine, text + d.why});
        }
    }

    // Global indices to local ones through a scratch table that is reset afterwards.
    void ToLocal(const std::vector<int>& globals, const std::vector<int>& corners,
                 std::vector<int>& out) {
        if (local_.size() < positions_.size() || local_.size() < uvs_.size())
            local_.assign(std::max(positions_.size(), uvs_.size()), -1);
        for (size_t i = 0; i < globals.size(); ++i) local_[size_t(globals[i])] = int(i);
        out.resize(corners.size());
        for (size_t c = 0; c < corners.size(); ++c)
            out[c] = corners[c] < 0 ? -1 : local_[size_t(corners[c])];
        for (int g : globals) local_[size_t(g)] = -1;
    }

    std::vector<ObjObject> Build() {
        for (const auto& [vn, line] : pendingNormals_)
            if (vn >= normals_)
                Fail("vn index " + std::to_string(vn + 1) + " out of range (" +
                         std::to_string(normals_) + " defined)",
                     line);
        const bool anyFace = std::any_of(objects_.begin(), objects_.end(), [](const ObjectData& o) {
            return !o.faceDegrees.empty();
        });
        std::vector<ObjObject> out;
        if (!anyFace) {
            // A file of points only: one mesh of isolated vertices.
            ObjectData all(objects_.front().name, 1);
            all.declaredVerts.resize(positions_.size());
            for (size_t i = 0; i < positions_.size(); ++i) all.declaredVerts[i] = int(i);
            out.push_back(MakeObject(all));
            GiveWarnings();
            return out;
        }
        for (const ObjectData& obj : objects_)
            if (!obj.faceDegrees.empty()) out.push_back(MakeObject(obj));
        GiveWarnings();
        return out;
    }

    std::string_view text_;
    std::string file_;
    bool split_;
    int line_ = 0;
    int known_ = 0;  // statements of a kind OBJ files have
    std::vector<std::string_view> tokens_;
    std::vector<Point3> positions_, uvs_;
    int normals_ = 0;
    std::vector<std::pair<int, int>> pendingNormals_;  // (vn index, line)
    DWORD smGroup_ = 0;
    std::vector<ObjectData> objects_;
    std::vector<ObjWarning>* warnings_ = nullptr;
    // Materials: names in order of first use, the current one (-1 none), the libraries.
    std::vector<std::string> materialNames_;
    std::unordered_map<std::string, int> materialIndex_;
    int material_ = -1;
    std::vector<std::string> libraries_;
    static constexpr size_t kMaxLibraries = 64;
    // Statements dropped, by kind, in order of first appearance.
    struct Dropped {
        std::string key, noun;
        const char* why;
        int count = 0, firstLine = 0;
    };
    std::vector<Dropped> dropped_;
    int unknownKinds_ = 0;
    // Faces split off edges of three or more faces, over the whole file.
    int splitEdges_ = 0, splitFaces_ = 0, splitNewVerts_ = 0, splitFirstLine_ = 0;
    std::vector<int> local_;
    std::vector<char> mark_;
    std::vector<int> localMaterial_;  // scratch: file material -> object material, or -1
};

std::string ReadWholeFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw ObjError(path, 0, "is a directory");
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) throw ObjError(path, 0, std::string("cannot open file: ") + std::strerror(errno));
    std::string text;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
    if (std::ferror(f.get())) throw ObjError(path, 0, "cannot read file");
    return text;
}

}  // namespace

std::string ObjWarning::Text() const {
    return Where(file, line) + ": warning: " + message;
}

std::vector<ObjObject> ParseObjObjects(std::string_view text, const std::string& fileName,
                                       std::vector<ObjWarning>* warnings) {
    return ObjParser(text, fileName, true, warnings).Run();
}

MNMesh ParseObj(std::string_view text, const std::string& fileName,
                std::vector<ObjWarning>* warnings) {
    std::vector<ObjObject> objects = ObjParser(text, fileName, false, warnings).Run();
    return std::move(objects.front().mesh);
}

std::vector<ObjObject> ReadObjObjects(const std::string& path, std::vector<ObjWarning>* warnings) {
    return ParseObjObjects(ReadWholeFile(path), path, warnings);
}

MNMesh ReadObj(const std::string& path, std::vector<ObjWarning>* warnings) {
    return ParseObj(ReadWholeFile(path), path, warnings);
}

// ---- writing ---------------------------------------------------------------------------------

namespace {

void AppendFloat(std::string& out, float value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, ec == std::errc() ? end : buf);
}

void AppendInt(std::string& out, int value) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, ec == std::errc() ? end : buf);
}

// Map channel 1 when it can be written: in use, with a map face of the right degree and
// map vertices in range for every live face.
const MNMap* WritableMap(const MNMesh& mesh) {
    const MNMap* map = mesh.M(1);
    if (!map || map->numf < mesh.numf) return nullptr;
    for (int ff = 0; ff < mesh.numf; ++ff) {
        const MNFace& face = mesh.f[size_t(ff)];
        if (face.GetFlag(MN_DEAD)) continue;
        const MNMapFace* mf = map->F(ff);
        if (!mf || mf->deg != face.deg || mf->tv.size() < face.deg) return nullptr;
        for (int k = 0; k < face.deg; ++k)
            if (mf->tv[k] < 0 || mf->tv[k] >= map->numv) return nullptr;
    }
    return map;
}

// The lowest smoothing group of a mask, 0 for none.
int SmoothingGroupNumber(DWORD mask) {
    return mask == 0 ? 0 : std::countr_zero(mask) + 1;
}

// The name a face's material is written under ("" for none; see ObjNamedMesh).
std::string MaterialName(const std::vector<std::string>* names, int material) {
    if (!names || names->empty()) return {};
    if (size_t(material) < names->size()) return (*names)[size_t(material)];
    return "material_" + std::to_string(material + 1);
}

void FormatMesh(std::string& out, const ObjNamedMesh& obj, const ObjWriteOptions& options,
                int& vertexBase, int& uvBase, std::string& material) {
    const MNMesh& mesh = *obj.mesh;
    const std::string& name = obj.name;
    // An unnamed object after another one still needs its `o`, or its faces would join the
    // object before it.
    if (!name.empty())
        out += "o " + EscapeName(name) + "\n";
    else if (vertexBase > 0)
        out += "o\n";
    std::vector<int> local(size_t(mesh.numv), -1);
    int live = 0;
    for (int vv = 0; vv < mesh.numv; ++vv) {
        if (mesh.v[size_t(vv)].GetFlag(MN_DEAD)) continue;
        local[size_t(vv)] = live++;
        const Point3& p = mesh.v[size_t(vv)].p;
        out += "v ";
        AppendFloat(out, p.x);
        out += ' ';
        AppendFloat(out, p.y);
        out += ' ';
        AppendFloat(out, p.z);
        out += '\n';
    }
    const MNMap* map = options.writeMap ? WritableMap(mesh) : nullptr;
    if (map)
        for (const Point3& t : map->v) {
            out += "vt ";
            AppendFloat(out, t.x);
            out += ' ';
            AppendFloat(out, t.y);
            if (t.z != 0.0f) {
                out += ' ';
                AppendFloat(out, t.z);
            }
            out += '\n';
        }
    int group = -1;  // none written yet
    int lastMaterial = -1;
    for (int ff = 0; ff < mesh.numf; ++ff) {
        const MNFace& face = mesh.f[size_t(ff)];
        if (face.GetFlag(MN_DEAD) || face.deg < 3 || face.vtx.size() < face.deg) continue;
        bool usable = true;
        for (int k = 0; k < face.deg; ++k) {
            const int vv = face.vtx[k];
            usable = usable && vv >= 0 && vv < mesh.numv && local[size_t(vv)] >= 0;
        }
        if (!usable) continue;  // a face on a dead or missing vertex cannot be written
        // Names are looked up only where the material changes from one face to the next.
        if (face.material != lastMaterial) {
            lastMaterial = face.material;
            std::string name = MaterialName(obj.materialNames, face.material);
            if (name != material) {
                material = std::move(name);
                out += material.empty() ? std::string("usemtl\n") : "usemtl " + material + "\n";
            }
        }
        if (options.writeSmoothing && SmoothingGroupNumber(face.smGroup) != group) {
            group = SmoothingGroupNumber(face.smGroup);
            out += group == 0 ? std::string("s off\n") : "s " + std::to_string(group) + "\n";
        }
        out += 'f';
        for (int k = 0; k < face.deg; ++k) {
            out += ' ';
            AppendInt(out, vertexBase + local[size_t(face.vtx[k])] + 1);
            if (map) {
                out += '/';
                AppendInt(out, uvBase + map->F(ff)->tv[k] + 1);
            }
        }
        out += '\n';
    }
    vertexBase += live;
    if (map) uvBase += map->numv;
}

}  // namespace

std::string FormatObj(const std::vector<ObjNamedMesh>& objects, const ObjWriteOptions& options) {
    std::string out = "# Tarvex OBJ\n";
    for (const std::string& library : options.materialLibraries) out += "mtllib " + library + "\n";
    int vertexBase = 0, uvBase = 0;
    std::string material;  // none until a `usemtl` says otherwise
    for (const ObjNamedMesh& obj : objects)
        if (obj.mesh) FormatMesh(out, obj, options, vertexBase, uvBase, material);
    return out;
}

void WriteObjObjects(const std::string& path, const std::vector<ObjNamedMesh>& objects,
                     const ObjWriteOptions& options) {
    // A non-finite coordinate would make a file that no reader takes back: refuse it before
    // anything is written.
    for (const ObjNamedMesh& obj : objects) {
        if (!obj.mesh) continue;
        for (int vv = 0; vv < obj.mesh->numv; ++vv) {
            const MNVert& vert = obj.mesh->v[size_t(vv)];
            if (vert.GetFlag(MN_DEAD)) continue;
            if (!std::isfinite(vert.p.x) || !std::isfinite(vert.p.y) || !std::isfinite(vert.p.z))
                throw ObjError(
                    path, 0,
                    "cannot write " +
                        (obj.name.empty() ? std::string("the mesh") : "'" + obj.name + "'") +
                        ": vertex " + std::to_string(vv + 1) + " has a non-finite position");
        }
    }
    const std::string text = FormatObj(objects, options);
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f) throw ObjError(path, 0, std::string("cannot write file: ") + std::strerror(errno));
    if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() ||
        std::fflush(f.get()) != 0)
        throw ObjError(path, 0, "cannot write file");
}

void WriteObj(const std::string& path, const MNMesh& mesh, const ObjWriteOptions& options) {
    WriteObjObjects(path, {{options.objectName, &mesh}}, options);
}

}  // namespace tarvex::host
