// host.importMesh FILE and host.exportMesh node FILE: Tarvex mesh files (host/scene/mesh_file.h),
// the binary exchange of programs that drive the host from outside (the Blender add-on).
//
//   n = host.importMesh "in.tvxm"      -- a new Editable Poly node, selected, with the file's
//                                      -- mesh, materials and selection in its object space
//   host.exportMesh n "out.tvxm"       -- ok: the node's mesh, in its object space
//
// A file the host refuses is a script error naming the reason; relative names are taken from
// the current folder, as importFile and exportFile take them.
#include <filesystem>
#include <memory>

#include "host/scene/mesh_file.h"
#include "host/script/host_records.h"
#include "host/script/host_surface.h"
#include "host/script/host_values.h"
#include "platform/primitive.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace tarvex::host {
namespace {

namespace fs = std::filesystem;

Value ImportMeshFn(const Args& args) {
    const std::string path = args.String(0);
    args.AcceptKeywords({});
    MNMesh mesh;
    try {
        mesh = ReadMeshFile(path);
    } catch (const MeshFileError& e) {
        ThrowRuntimeError(std::string("host.importMesh: ") + e.what());
    }
    Scene& scene = TheScene();
    HoldRecord<SceneSelectionRecord>();
    SceneNode* node = scene.CreateNode(fs::path(path).stem().string(),
                                       std::make_unique<PolyObject>(std::move(mesh)));
    HoldRecord<NodeStateRecord>(node, true);
    scene.selection = {node};
    scene.modPanelCurrent = TopOfStack(node);
    NeedsRedrawSet();
    return NodeValue(node);
}

Value ExportMeshFn(const Args& args) {
    SceneNode* node = AsSceneNode(args.Node(0));
    const std::string path = args.String(1);
    args.AcceptKeywords({});
    MNMesh scratch;
    const MNMesh* mesh = node ? node->TopMesh(scratch) : nullptr;
    if (!mesh) ThrowRuntimeError("host.exportMesh: the node has no surface to export");
    try {
        WriteMeshFile(path, *mesh);
    } catch (const MeshFileError& e) {
        ThrowRuntimeError(std::string("host.exportMesh: ") + e.what());
    }
    return Value::Ok();
}

Primitive importMesh("host.importMesh", ImportMeshFn);
Primitive exportMesh("host.exportMesh", ExportMeshFn);

}  // namespace
}  // namespace tarvex::host
