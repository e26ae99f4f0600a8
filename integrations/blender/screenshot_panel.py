"""Takes the picture of the add-on's panel for the docs: Blender with a window (under a
virtual display), a UV sphere in Edit Mode with a loop selected, the sidebar on the Tarvex
tab with two families open.

    xvfb-run -a -s "-screen 0 1600x1000x24" blender --factory-startup --enable-event-simulate \
        START.blend --python screenshot_panel.py -- TARVEX OUTPUT.png

(START.blend: any saved file, so that no splash screen covers the view; the sidebar tab is
picked with a simulated click, Blender 3.4 having no property for it.)
"""

import os
import sys

import bmesh
import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tarvex_bridge  # noqa: E402

ARGS = sys.argv[sys.argv.index("--") + 1:]
os.environ["TARVEX"] = os.path.abspath(ARGS[0])
OUTPUT = os.path.abspath(ARGS[1])


def view3d():
    window = bpy.context.window_manager.windows[0]
    for area in window.screen.areas:
        if area.type == "VIEW_3D":
            return window, area
    raise RuntimeError("no 3D view")


def set_up():
    tarvex_bridge.register()
    window, area = view3d()
    with bpy.context.temp_override(window=window, area=area):
        bpy.ops.object.select_all(action="SELECT")
        bpy.ops.object.delete()
        bpy.ops.mesh.primitive_uv_sphere_add(segments=24, ring_count=12)
        obj = bpy.context.object
        bpy.ops.object.mode_set(mode="EDIT")
        bpy.context.tool_settings.mesh_select_mode = (False, True, False)
        bpy.ops.mesh.select_all(action="DESELECT")
        bm = bmesh.from_edit_mesh(obj.data)
        bm.verts.ensure_lookup_table()
        # An edge of the ring just above the equator, on the side facing the view.
        ring = [e for e in bm.edges if all(0.2 < v.co.z < 0.3 for v in e.verts)]
        edge = min(ring, key=lambda e: e.verts[0].co.y + e.verts[1].co.y - e.verts[0].co.x)
        edge.select_set(True)
        bmesh.update_edit_mesh(obj.data)
        bpy.ops.tarvex.loop()
        bpy.ops.tarvex.relax_loop()
    space = area.spaces.active
    space.show_region_ui = True
    space.overlay.show_stats = True
    space.region_3d.view_distance = 5.0
    for region in area.regions:
        if region.type == "UI" and hasattr(region, "active_panel_category"):
            region.active_panel_category = "Tarvex"
    scene = bpy.context.scene
    for family in ("Symmetry", "Circle, relax and smooth"):
        setattr(scene, tarvex_bridge._family_key(family), True)
    return window, area


def shoot():
    window, area = view3d()
    with bpy.context.temp_override(window=window, area=area):
        bpy.ops.screen.screenshot(filepath=OUTPUT)
    bpy.ops.wm.quit_blender()


def tab_position(area):
    """Where the sidebar's Tarvex tab is: the tabs stand on the sidebar's right edge, in the
    order of registration, Tarvex after Item, Tool and View."""
    for region in area.regions:
        if region.type == "UI":
            return region.x + region.width - 10, region.y + region.height - 164
    raise RuntimeError("no sidebar")


def click_tab():
    window, area = view3d()
    x, y = tab_position(area)
    window.event_simulate(type="MOUSEMOVE", value="NOTHING", x=x, y=y)
    window.event_simulate(type="LEFTMOUSE", value="PRESS", x=x, y=y)
    window.event_simulate(type="LEFTMOUSE", value="RELEASE", x=x, y=y)
    return None


def after_drawing():
    shoot()
    return None


set_up()
bpy.app.timers.register(click_tab, first_interval=2.0)
bpy.app.timers.register(after_drawing, first_interval=4.0)
