// importFile / exportFile (OBJ), getDir (the folders scripts read and write) and resetMaxFile.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "host/scene/obj_file.h"
#include "host/script/host_records.h"
#include "host/script/host_values.h"
#include "host/settings.h"
#include "host/undo/undo.h"
#include "platform/script_engine.h"

namespace tarvex::host {
namespace {

namespace fs = std::filesystem;

bool IsObjPath(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    return NamesEqual(ext, ".obj");
}

// The optional `#noPrompt` from argument `first` on (after the file name); anything else there
// is a mistake.
void CheckPromptFlag(const Args& args, int first = 1) {
    for (int i = first; i < args.Count(); ++i) {
        const Value& v = args[i];
        if (!v.IsName() || !NamesEqual(v.AsName(), "noPrompt"))
            ThrowWrongKindError(args.FunctionName(), i + 1, "#noPrompt", v.ToString());
    }
}

// Fails the call in the way both functions report file problems: a note on the warning
// channel (standard error) and false; under `tarvex run --strict` a script error instead.
Value Refuse(const Args& args, const std::string& message) {
    const std::string text = fmt::format("{}: {}", args.FunctionName(), message);
    if (Settings().strict) ThrowRuntimeError(text);
    ListenerWarn(text + "\n");
    return Value::False();
}

// importFile FILE #noPrompt: one Editable Poly node per object of the OBJ file, at the
// origin with the file's coordinates as its object space, carrying the file's material names
// and libraries; the new nodes become the selection. A relative FILE is taken from the current
// folder. What the reader dropped or split is warned about on standard error. True, or false
// with a note naming the problem.
Value ImportFileFn(const Args& args) {
    const std::string path = args.String(0);
    CheckPromptFlag(args);
    args.AcceptKeywords({});
    if (!IsObjPath(path)) return Refuse(args, path + ": only OBJ files (.obj) can be imported");
    std::vector<ObjObject> objects;
    std::vector<ObjWarning> warnings;
    try {
        objects = ReadObjObjects(path, &warnings);
    } catch (const ObjError& e) {
        return Refuse(args, e.what());
    }
    // What the file holds that the scene cannot keep, once per kind (warnings, also in strict
    // runs: the import itself succeeds).
    for (const ObjWarning& w : warnings)
        ListenerWarn(fmt::format("{}: {}\n", args.FunctionName(), w.Text()));
    const bool anyVertex = std::any_of(objects.begin(), objects.end(),
                                       [](const ObjObject& o) { return o.mesh.numv > 0; });
    if (!anyVertex) {
        std::error_code ec;
        if (fs::file_size(path, ec) == 0 && !ec) {
            ListenerWarn(fmt::format("{}: {}: the file is empty; nothing imported\n",
                                     args.FunctionName(), path));
            return Value::True();
        }
        return Refuse(args, path + ": the file holds no geometry");
    }
    Scene& scene = TheScene();
    HoldRecord<SceneSelectionRecord>();
    std::vector<SceneNode*> made;
    for (ObjObject& obj : objects) {
        std::string name = obj.name.empty() ? fs::path(path).stem().string() : obj.name;
        SceneNode* node =
            scene.CreateNode(std::move(name), std::make_unique<PolyObject>(std::move(obj.mesh)));
        node->materialNames = std::move(obj.materialNames);
        node->materialLibraries = std::move(obj.materialLibraries);
        HoldRecord<NodeStateRecord>(node, true);
        made.push_back(node);
    }
    scene.selection = made;
    scene.modPanelCurrent = made.size() == 1 ? TopOfStack(made.front()) : nullptr;
    NeedsRedrawSet();
    return Value::True();
}

// The node's evaluated mesh in world space. A mirroring transform would turn the faces
// inside out, so then the corner order of every face (and map face) is reversed.
MNMesh WorldMesh(SceneNode* node, const MNMesh& objectMesh) {
    const Matrix3 tm = node->GetObjectTM(0);
    if (!tm.Parity()) {
        MNMesh world = objectMesh;
        for (MNVert& v : world.v) v.p = v.p * tm;
        world.BumpRevision();
        return world;
    }
    MNMeshInput in;
    in.verts.reserve(size_t(objectMesh.numv));
    for (const MNVert& v : objectMesh.v) in.verts.push_back(v.p * tm);
    const MNMap* uv = objectMesh.M(1);
    MNMapInput map;
    if (uv) map.verts = uv->v;
    std::vector<unsigned short> materials;
    for (int f = 0; f < objectMesh.numf; ++f) {
        const MNFace& face = objectMesh.f[size_t(f)];
        if (face.GetFlag(MN_DEAD)) continue;
        materials.push_back(face.material);
        in.faceDegrees.push_back(face.deg);
        in.smGroups.push_back(face.smGroup);
        for (int k = face.deg - 1; k >= 0; --k) {
            in.corners.push_back(face.vtx[k]);
            if (uv) map.corners.push_back(uv->F(f)->tv[k]);
        }
    }
    if (uv) in.maps.push_back(std::move(map));
    MNMesh world = MNMesh::FromInput(in);
    for (size_t f = 0; f < materials.size(); ++f) world.f[f].material = materials[f];
    return world;
}

// exportFile FILE #noPrompt selectedOnly:bool: every node with a surface (or the selected
// ones) as one OBJ object named after the node, in world space, with its material names and
// libraries. A relative FILE is taken from the current folder, as importFile takes it, so that
// a round trip by one name reads back what was written. True, or false with a note naming the
// problem.
Value ExportFileFn(const Args& args) {
    const std::string path = args.String(0);
    CheckPromptFlag(args);
    args.AcceptKeywords({"selectedOnly"});
    const bool onlySelected = BoolKeywordArg(args, "selectedOnly", false);
    if (!IsObjPath(path)) return Refuse(args, path + ": only OBJ files (.obj) can be exported");
    std::vector<SceneNode*> nodes = onlySelected ? TheScene().selection : TheScene().Nodes();
    // Meshes made here (world copies, built parametric objects); nodes at the identity transform
    // write their own mesh without a copy.
    std::vector<std::unique_ptr<MNMesh>> made;
    std::vector<ObjNamedMesh> objects;
    ObjWriteOptions options;  // the material libraries of every node written, once each
    for (SceneNode* node : nodes) {
        auto scratch = std::make_unique<MNMesh>();
        const MNMesh* top = node->TopMesh(*scratch);
        if (!top) continue;
        if (!node->GetObjectTM(0).IsIdentity()) {
            made.push_back(std::make_unique<MNMesh>(WorldMesh(node, *top)));
            top = made.back().get();
        } else if (top == scratch.get()) {
            made.push_back(std::move(scratch));
        }
        objects.push_back(ObjNamedMesh{node->name, top, &node->materialNames});
        for (const std::string& library : node->materialLibraries)
            if (std::find(options.materialLibraries.begin(), options.materialLibraries.end(),
                          library) == options.materialLibraries.end())
                options.materialLibraries.push_back(library);
    }
    if (objects.empty())
        return Refuse(args, onlySelected ? "no selected node has a surface to export"
                                         : "the scene has no surface to export");
    try {
        WriteObjObjects(path, objects, options);
    } catch (const ObjError& e) {
        return Refuse(args, path + ": " + e.Message());  // the name as the script gave it
    }
    return Value::True();
}

// getDir #export (also #image): the host's output folder (`tarvex --out`), made when
// missing; getDir #temp: the system's temporary folder.
Value GetDirFn(const Args& args) {
    const Value& which = args[0];
    if (!which.IsName())
        ThrowWrongKindError(args.FunctionName(), 1, "#export, #image or #temp", which.KindName());
    if (NamesEqual(which.AsName(), "temp"))
        return Value::String(fs::temp_directory_path().string());
    if (!NamesEqual(which.AsName(), "export") && !NamesEqual(which.AsName(), "image"))
        ThrowWrongKindError(args.FunctionName(), 1, "#export, #image or #temp", which.ToString());
    const std::string& dir = Settings().outDir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        ThrowRuntimeError(
            fmt::format("getDir: cannot make the output folder {}: {}", dir, ec.message()));
    return Value::String(dir);
}

// resetMaxFile #noPrompt: an empty scene, as a new file starts. Every node is deleted (a value
// still holding one raises the deleted-node error), and the selection, the modifier panel, the
// edit mode and the undo history are cleared. Refused inside an open hold, whose records the
// cleared history would lose.
Value ResetMaxFileFn(const Args& args) {
    CheckPromptFlag(args, 0);
    if (undo::TheUndo().Depth() > 0)
        ThrowRuntimeError(fmt::format("{}: not inside an undo context", args.FunctionName()));
    Scene& scene = TheScene();
    for (SceneNode* node : scene.Nodes()) scene.DeleteNode(node);
    scene.selection.clear();
    scene.modPanelCurrent = nullptr;
    scene.editMode = 0;
    undo::TheUndo().Reset();
    NeedsRedrawSet();
    return Value::Ok();
}

}  // namespace

void InstallFileFunctions() {
    RegisterFunctions({
        {"importFile", ImportFileFn},
        {"exportFile", ExportFileFn},
        {"getDir", GetDirFn},
        {"resetMaxFile", ResetMaxFileFn},
    });
}

}  // namespace tarvex::host
