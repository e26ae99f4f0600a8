"""Tarvex tools on the edit mesh of the active object.

Each tool of tool_table.json becomes an operator `tarvex.<tool>` whose properties are the
tool's parameters, named as in the signature table. Running one hands the edit mesh to
`tarvex`, runs the tool there and reads the result back as one undo step.
"""

bl_info = {
    "name": "Tarvex Bridge",
    "author": "Tarvex developers",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "View3D > Sidebar > Tarvex; Edit Mode > Mesh > Tarvex",
    "description": "Runs Tarvex modelling and selection tools on the edit mesh",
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


def tarvex_program(context):
    """The program to run: the add-on preference, else $TARVEX, else `tarvex` on the PATH."""
    prefs = context.preferences.addons.get(__package__)
    path = prefs.preferences.tarvex_path if prefs else ""
    return path or os.environ.get("TARVEX") or shutil.which("tarvex") or "tarvex"


class TarvexPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__
    tarvex_path: bpy.props.StringProperty(
        name="tarvex program", subtype="FILE_PATH",
        description="The tarvex program; empty: $TARVEX or tarvex on the PATH",
    )

    def draw(self, context):
        self.layout.prop(self, "tarvex_path")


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
        default = int(min(max(0, low), high)) if ranged else 0
        extra = {"soft_min": int(low), "soft_max": int(high)} if ranged else {}
        return bpy.props.IntProperty(name=name, default=default, **extra)
    if kind == "float":
        default = min(max(0.0, low), high) if ranged else 0.0
        extra = {"soft_min": low, "soft_max": high} if ranged else {}
        return bpy.props.FloatProperty(name=name, default=default, **extra)
    if kind == "point3":
        return bpy.props.FloatVectorProperty(name=name, size=3)
    return None  # selection arguments come from the mesh, the modifier path is never taken


def _selection_argument(role, selection, level):
    """A set argument is the mesh's selection of its kind (the current level's for a level
    set); edges go over as vertex pairs and are numbered in the script."""
    if role == "levelSet":
        role = {1: "vertexSet", 2: "edgeSet", 4: "faceSet"}[level]
    if role == "vertexSet":
        return exchange.bit_array_literal(selection.verts)
    if role == "faceSet":
        return exchange.bit_array_literal(selection.faces)
    return "(polyop.getEdgeSelection n)"


def run_on_edit_mesh(context, tool, values, report):
    """Runs one tool; True when the mesh took the result. Every failure is reported and
    leaves the mesh as it was."""
    obj = context.edit_object
    if obj is None or obj.type != "MESH":
        report({"ERROR"}, "Tarvex tools work on a mesh in Edit Mode")
        return False
    level = mesh_io.sub_object_level(_select_mode_names(context.tool_settings))
    mesh, selection, uv_layer = mesh_io.read_edit_mesh(obj)
    arguments = []
    for arg in tool["args"]:
        if arg["kind"] == "selection":
            arguments.append(_selection_argument(arg["role"], selection, level))
        else:
            arguments.append(exchange.script_value(values.get(arg["name"]), arg["kind"]))
    call = exchange.Call(tool["name"], arguments, level)
    matrix = [list(row) for row in obj.matrix_world]
    with tempfile.TemporaryDirectory(prefix="tarvex-") as folder:
        try:
            reply = exchange.run_tool(tarvex_program(context), folder, mesh, selection, matrix, call)
            mesh_io.write_reply(obj, mesh, selection, uv_layer, reply, level)
        except exchange.BridgeError as e:
            message = str(e)
            if not message.startswith(tool["name"]):
                message = "%s: %s" % (tool["name"], message)
            report({"ERROR"}, message)
            return False
    for line in reply.listener.splitlines():
        if line.strip():
            report({"INFO"}, line)
    report({"INFO"}, "%s: %s" % (tool["name"], reply.result))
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
