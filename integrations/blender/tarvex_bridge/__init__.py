"""Tarvex tools on the edit mesh of the active object.

Each tool of tool_table.json becomes an operator `tarvex.<tool>` whose properties are the
tool's parameters, named as in the signature table. Running one hands the edit mesh to
`tarvex`, runs the tool there and reads the result back as one undo step; a map baker's map
becomes a packed Blender image. A call whose only effect is what the host keeps for a later
call (a symmetry gather or copy) is kept here too and replayed at the start of that call's run.
"""

bl_info = {
    "name": "Tarvex Bridge",
    "author": "Tarvex developers",
    "version": (1, 1, 0),
    "blender": (3, 4, 0),
    "location": "View3D > Sidebar > Tarvex; Edit Mode > Mesh > Tarvex",
    "description": "Runs Tarvex modelling, selection and map tools on the edit mesh",
    "category": "Mesh",
}

import json
import os
import re
import shutil
import tempfile

import bpy

from . import exchange, mesh_io

TABLE_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tool_table.json")


def load_table():
    with open(TABLE_PATH, encoding="utf-8") as f:
        return json.load(f)


def snake_name(name):
    """`TarvRelaxLoop` -> `relax_loop`, the operator's identifier."""
    base = name[4:] if name.startswith("Tarv") else name
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", base).lower()


def label_of(name):
    base = name[4:] if name.startswith("Tarv") else name
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", " ", base)


def _preferences(context, name):
    addon = context.preferences.addons.get(__package__)
    return getattr(addon.preferences, name) if addon else None


def tarvex_program(context):
    """The program to run: the add-on preference, else $TARVEX, else `tarvex` on the PATH."""
    path = _preferences(context, "tarvex_path")
    return path or os.environ.get("TARVEX") or shutil.which("tarvex") or "tarvex"


class TarvexPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__
    tarvex_path: bpy.props.StringProperty(
        name="tarvex program", subtype="FILE_PATH",
        description="The tarvex program; empty: $TARVEX or tarvex on the PATH",
    )
    use_obj: bpy.props.BoolProperty(
        name="Exchange OBJ files", default=False,
        description="Hand meshes over as OBJ text instead of Tarvex mesh files (slower, and face "
        "materials are not carried; for looking at what is exchanged)",
    )

    def draw(self, context):
        self.layout.prop(self, "tarvex_path")
        self.layout.prop(self, "use_obj")


# ---- operators ------------------------------------------------------------------------------


def _property(arg):
    name, kind = arg["name"], arg["kind"]
    low, high = arg.get("low", 0), arg.get("high", 0)
    ranged = low != high
    if kind == "bool":
        return bpy.props.BoolProperty(name=name)
    if kind == "int":
        if arg["role"] in ("vertexNumber", "edgeNumber", "faceNumber"):
            return bpy.props.IntProperty(name=name, default=1, min=1)
        if arg["role"] == "pixels":
            return bpy.props.IntProperty(name=name, default=arg["default"], min=1, max=16384, subtype="PIXEL")
        extra = {"soft_min": int(low), "soft_max": int(high)} if ranged else {}
        return bpy.props.IntProperty(name=name, default=arg["default"], **extra)
    if kind == "float":
        extra = {"soft_min": low, "soft_max": high} if ranged else {}
        return bpy.props.FloatProperty(name=name, default=arg["default"], precision=4, **extra)
    if kind == "point3":
        return bpy.props.FloatVectorProperty(name=name, size=3)
    # Selection arguments come from the mesh, the map channel is the active UV map (channel 1
    # of the mesh sent), the modifier path is never taken.
    return None


def _selection_argument(role, level, node):
    """A set argument is the mesh's selection of its kind (the current level's for a level
    set), which the script has set before the call."""
    if role == "levelSet":
        role = {1: "vertexSet", 2: "edgeSet", 4: "faceSet"}[level]
    kind = {"vertexSet": "Vert", "edgeSet": "Edge", "faceSet": "Face"}[role]
    return "(polyop.get%sSelection %s)" % (kind, node)


def _arguments(args, values, level, node="n"):
    """The script texts of the arguments after the node."""
    texts = []
    for arg in args:
        if arg["kind"] == "selection":
            texts.append(_selection_argument(arg["role"], level, node))
        elif arg["kind"] == "mapChannel":
            texts.append("1")
        else:
            texts.append(exchange.script_value(values.get(arg["name"]), arg["kind"]))
    return texts


def _script_call(name, args, values, level, node="n"):
    return " ".join([name, node] + _arguments(args, values, level, node))


# Calls kept for a later one (a symmetry gather for the make, a copy for the paste), by
# object name and function: the mesh file of the mesh they ran on and their script call.
# The host's own record of them ends with its run; these last until Blender quits.
KEPT_CALLS = {}


def keep_call(obj, tool, mesh, selection, values, level):
    call = _script_call(tool["name"], tool["args"], values, level, node="g")
    KEPT_CALLS[(obj.name, tool["name"])] = (exchange.format_mesh_file(mesh, selection), call)


def _show_images(paths, report):
    """Each picture of the run as a packed Blender image named after its window, replacing
    an earlier one of the same name."""
    for path in paths:
        name = os.path.splitext(os.path.basename(path))[0].replace("_", " ")
        try:
            image = bpy.data.images.load(path)
            image.pack()
        except RuntimeError as e:
            raise exchange.BridgeError("Blender could not read the map %s: %s" % (name, e))
        old = bpy.data.images.get(name)
        if old is not None and old != image:
            old.user_remap(image)
            bpy.data.images.remove(old)
        image.name = name
        report({"INFO"}, "image '%s' (%d x %d)" % (image.name, image.size[0], image.size[1]))


def run_on_edit_mesh(context, tool, values, report):
    """Runs one tool; True when the mesh took the result. Every failure is reported and
    leaves the mesh as it was."""
    obj = context.edit_object
    if obj is None or obj.type != "MESH":
        report({"ERROR"}, "Tarvex tools work on a mesh in Edit Mode")
        return False
    run = tool.get("run", "mesh")
    level = mesh_io.sub_object_level(_select_mode_names(context.tool_settings))
    mesh, selection, uv_layer = mesh_io.read_edit_mesh(obj)
    if run == "image" and mesh.uvs is None:
        report({"ERROR"}, "%s: the mesh has no UV map to bake into" % tool["name"])
        return False
    call = exchange.Call(tool["name"], _arguments(tool["args"], values, level), level)
    if "replays" in tool:
        # Nothing kept: the tool runs without it, and answers as the host does then.
        call.kept_mesh, call.kept_call = KEPT_CALLS.get((obj.name, tool["replays"]), (None, ""))
    matrix = [list(row) for row in obj.matrix_world]
    carrier = exchange.OBJ if _preferences(context, "use_obj") else exchange.MESH_FILE
    with tempfile.TemporaryDirectory(prefix="tarvex-") as folder:
        try:
            reply = exchange.run_tool(tarvex_program(context), folder, mesh, selection, matrix, call,
                                      carrier=carrier)
            if run == "image":
                _show_images(reply.images, report)
            else:
                mesh_io.write_reply(obj, mesh, selection, uv_layer, reply, level)
            if tool.get("kept"):
                keep_call(obj, tool, mesh, selection, values, level)
        except exchange.BridgeError as e:
            message = str(e)
            if not message.startswith(tool["name"]):
                message = "%s: %s" % (tool["name"], message)
            report({"ERROR"}, message)
            return False
    for line in reply.listener.splitlines():
        if line.strip() and not line.startswith('Frame buffer "'):
            report({"INFO"}, line)
    # Tools answer undefined when they found nothing to do.
    report({"WARNING"} if reply.result == "undefined" else {"INFO"}, "%s: %s" % (tool["name"], reply.result))
    return True


def _select_mode_names(tool_settings):
    return {name for name, on in zip(("VERT", "EDGE", "FACE"), tool_settings.mesh_select_mode) if on}


def make_operator(tool, family):
    annotations = {}
    for arg in tool["args"]:
        prop = _property(arg)
        if prop is not None:
            annotations[arg["name"]] = prop

    def execute(self, context):
        values = {name: getattr(self, name) for name in annotations}
        ok = run_on_edit_mesh(context, tool, values, self.report)
        return {"FINISHED"} if ok else {"CANCELLED"}

    @classmethod
    def poll(cls, context):
        return context.mode == "EDIT_MESH"

    def draw(self, context):
        for name in annotations:
            self.layout.prop(self, name)

    return type(
        "TARVEX_OT_" + snake_name(tool["name"]),
        (bpy.types.Operator,),
        {
            "bl_idname": "tarvex." + snake_name(tool["name"]),
            "bl_label": "Tarvex " + label_of(tool["name"]),
            "bl_description": "%s (%s) on the edit mesh" % (tool["name"], family),
            "bl_options": {"REGISTER", "UNDO"},
            "__annotations__": annotations,
            "execute": execute,
            "poll": poll,
            "draw": draw,
        },
    )


# ---- panel and menus ------------------------------------------------------------------------


def _family_key(family):
    return "tarvex_show_" + re.sub(r"[^a-z0-9]+", "_", family.lower()).strip("_")


class TARVEX_PT_tools(bpy.types.Panel):
    bl_space_type = "VIEW_3D"
    bl_region_type = "UI"
    bl_category = "Tarvex"
    bl_label = "Tarvex"
    bl_context = "mesh_edit"

    def draw(self, context):
        layout = self.layout
        scene = context.scene
        for group in TABLE:
            layout.label(text=group["group"])
            for fam in group["families"]:
                key = _family_key(fam["family"])
                box = layout.box()
                shown = getattr(scene, key)
                box.prop(scene, key, text=fam["family"], emboss=False,
                         icon="TRIA_DOWN" if shown else "TRIA_RIGHT")
                if shown:
                    column = box.column(align=True)
                    for tool in fam["tools"]:
                        column.operator("tarvex." + snake_name(tool["name"]), text=label_of(tool["name"]))


def _family_menu(group, fam):
    def draw(self, context):
        for tool in fam["tools"]:
            self.layout.operator("tarvex." + snake_name(tool["name"]), text=label_of(tool["name"]))

    ident = "TARVEX_MT_" + _family_key(fam["family"])[len("tarvex_show_"):]
    return type(ident, (bpy.types.Menu,), {"bl_idname": ident, "bl_label": fam["family"], "draw": draw})


class TARVEX_MT_tools(bpy.types.Menu):
    """Every tool in Edit Mode's Mesh menu, so that the menu search finds each one."""

    bl_idname = "TARVEX_MT_tools"
    bl_label = "Tarvex"

    def draw(self, context):
        for menu in FAMILY_MENUS:
            self.layout.menu(menu.bl_idname)


def _mesh_menu_entry(self, context):
    self.layout.menu(TARVEX_MT_tools.bl_idname)


TABLE = load_table()
OPERATORS = [make_operator(t, f["family"]) for g in TABLE for f in g["families"] for t in f["tools"]]
FAMILY_MENUS = [_family_menu(g, f) for g in TABLE for f in g["families"]]
CLASSES = [TarvexPreferences, *OPERATORS, *FAMILY_MENUS, TARVEX_MT_tools, TARVEX_PT_tools]


def register():
    for cls in CLASSES:
        bpy.utils.register_class(cls)
    for g in TABLE:
        for f in g["families"]:
            setattr(bpy.types.Scene, _family_key(f["family"]), bpy.props.BoolProperty(default=False))
    bpy.types.VIEW3D_MT_edit_mesh.append(_mesh_menu_entry)


def unregister():
    bpy.types.VIEW3D_MT_edit_mesh.remove(_mesh_menu_entry)
    for g in TABLE:
        for f in g["families"]:
            delattr(bpy.types.Scene, _family_key(f["family"]))
    for cls in reversed(CLASSES):
        bpy.utils.unregister_class(cls)
