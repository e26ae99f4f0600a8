// libFuzzer target for the OBJ reader: any text gives meshes that keep every invariant, or an
// ObjError; what was read writes out and reads back with the same element counts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/scene/obj_file.h"
#include "platform/mesh_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<tarvex::host::ObjObject> objects;
    try {
        objects = tarvex::host::ParseObjObjects(text, "fuzz.obj");
    } catch (const tarvex::host::ObjError&) {
        return 0;
    }
    std::vector<tarvex::host::ObjNamedMesh> named;
    for (const auto& o : objects) {
        if (!CheckMesh(o.mesh).empty()) __builtin_trap();
        named.push_back({o.name, &o.mesh});
    }
    const auto back = tarvex::host::ParseObjObjects(tarvex::host::FormatObj(named), "back.obj");
    size_t withFaces = 0;
    for (const auto& o : objects) withFaces += o.mesh.numf > 0 || objects.size() == 1 ? 1 : 0;
    if (back.size() != withFaces) __builtin_trap();
    for (size_t i = 0; i < back.size() && i < objects.size(); ++i)
        if (back[i].mesh.numf != objects[i].mesh.numf ||
            back[i].mesh.numv != objects[i].mesh.numv ||
            (objects[i].mesh.numf > 0 && !objects[i].name.empty() &&
             back[i].name != objects[i].name))  // unnamed: after the file
            __builtin_trap();
    return 0;
}
