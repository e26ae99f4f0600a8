"""The add-on in Blender's background mode:

    blender -b --factory-startup --python-exit-code 1 --python test_bridge.py -- TARVEX

Each tool run through an operator must leave in the edit mesh exactly what `tarvex` gives on
the same mesh (positions, faces, UVs and the selection of the level), undo must bring the
mesh back bit for bit, and failures must be reported with the mesh left alone.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import bmesh
import bpy
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import tarvex_bridge  # noqa: E402
from tarvex_bridge import exchange, mesh_io  # noqa: E402

OWN_ARGS = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
TARVEX = OWN_ARGS[0] if OWN_ARGS else os.environ.get("TARVEX", "tarvex")
os.environ["TARVEX"] = TARVEX


def fresh_scene():
    if bpy.context.object and bpy.context.object.mode != "OBJECT":
        bpy.ops.object.mode_set(mode="OBJECT")
    bpy.ops.object.select_all(action="SELECT")
    bpy.ops.object.delete()


def uv_sphere():
    fresh_scene()
    bpy.ops.mesh.primitive_uv_sphere_add(segments=16, ring_count=8, radius=1)
    obj = bpy.context.object
    obj.location = (1.0, 2.0, 0.5)
    obj.rotation_euler = (0.3, 0.0, 0.7)
    return obj


def grid(size=6):
    fresh_scene()
    bpy.ops.mesh.primitive_grid_add(x_subdivisions=size, y_subdivisions=size, size=2)
    return bpy.context.object


def edit(obj, mode):
    bpy.context.view_layer.objects.active = obj
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.context.tool_settings.mesh_select_mode = (mode == "VERT", mode == "EDGE", mode == "FACE")
    bpy.ops.mesh.select_all(action="DESELECT")
    return bmesh.from_edit_mesh(obj.data)


def select_edges(obj, bm, pairs):
    bm.verts.ensure_lookup_table()
    for a, b in pairs:
        mesh_io._edge_of(bm.verts, a, b).select_set(True)
    bm.select_flush_mode()
    bmesh.update_edit_mesh(obj.data)


def equator_pairs(segments=16, ring=3, rings=8):
    """Consecutive vertex pairs of one latitude ring of the UV sphere (found by height)."""
    bm = bmesh.from_edit_mesh(bpy.context.object.data)
    bm.verts.ensure_lookup_table()
    heights = sorted({round(v.co.z, 5) for v in bm.verts})
    z = heights[ring]
    ring_verts = [v for v in bm.verts if abs(v.co.z - z) < 1e-4]
    pairs = []
    for v in ring_verts:
        for e in v.link_edges:
            o = e.other_vert(v)
            if abs(o.co.z - z) < 1e-4 and v.index < o.index:
                pairs.append((v.index, o.index))
    return [v.index for v in ring_verts], pairs


def state(obj):
    """Everything the exchange carries, read from the edit mesh."""
    mesh, selection, _ = mesh_io.read_edit_mesh(obj)
    return mesh, selection


def same_edges(a, b):
    return {tuple(sorted(p)) for p in a.tolist()} == {tuple(sorted(p)) for p in b.tolist()}


def direct_run(obj, function, arguments, level):
    """What `tarvex` gives on the edit mesh as it is now, handed over as an OBJ file."""
    mesh, selection = state(obj)
    matrix = [list(r) for r in obj.matrix_world]
    call = exchange.Call(function, arguments, level)
    with tempfile.TemporaryDirectory() as folder:
        return exchange.run_tool(TARVEX, folder, mesh, selection, matrix, call, carrier=exchange.OBJ)


LEVEL = {"VERT": 1, "EDGE": 2, "FACE": 4}


class BridgeCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tarvex_bridge.register()

    @classmethod
    def tearDownClass(cls):
        tarvex_bridge.unregister()

    def assertMatchesDirect(self, obj, mode, operator, function, arguments, **props):
        """Runs the operator and checks the edit mesh against a direct run of the tool."""
        expected = direct_run(obj, function, arguments, LEVEL[mode])
        self.assertEqual(getattr(bpy.ops.tarvex, operator)(**props), {"FINISHED"})
        mesh, selection = state(obj)
        got = expected.mesh
        np.testing.assert_array_equal(mesh.positions, got.positions)
        np.testing.assert_array_equal(mesh.degrees, got.degrees)
        np.testing.assert_array_equal(mesh.corners, got.corners)
        if got.uvs is not None:
            np.testing.assert_array_equal(mesh.uvs, got.uvs)
        if mode == "VERT":
            np.testing.assert_array_equal(selection.verts, expected.selection.verts)
        elif mode == "EDGE":
            self.assertTrue(same_edges(selection.edges, expected.selection.edges))
        else:
            np.testing.assert_array_equal(selection.faces, expected.selection.faces)
        return mesh, selection


class RoundTrip(BridgeCase):
    def test_loop_then_relax_on_a_uv_sphere(self):
        obj = uv_sphere()
        bm = edit(obj, "EDGE")
        ring, pairs = equator_pairs()
        select_edges(obj, bm, pairs[:1])
        before, _ = state(obj)
        _, selection = self.assertMatchesDirect(obj, "EDGE", "loop", "TarvLoop", ["false", "0", "undefined"], extended=False)
        self.assertTrue(same_edges(selection.edges, np.array(pairs)), "the loop is the whole ring")
        after, _ = state(obj)
        np.testing.assert_array_equal(after.positions, before.positions)  # a selection tool moves nothing
        np.testing.assert_array_equal(after.uvs, before.uvs)

        # Wobble the ring, then relax it back towards even spacing.
        bm = bmesh.from_edit_mesh(obj.data)
        bm.verts.ensure_lookup_table()
        for k, i in enumerate(ring):
            bm.verts[i].co *= 1.15 if k % 2 else 0.9
        bmesh.update_edit_mesh(obj.data)
        wobbly, _ = state(obj)
        relaxed, selection = self.assertMatchesDirect(obj, "EDGE", "relax_loop", "TarvRelaxLoop",
                                                      ["false", "false", "0", "undefined"])
        moved = np.any(relaxed.positions != wobbly.positions, axis=1)
        self.assertTrue(moved[ring].any())
        self.assertFalse(np.delete(moved, ring).any(), "only the loop's vertices move")
        radii = np.linalg.norm(relaxed.positions[ring][:, :2], axis=1)
        wobbly_radii = np.linalg.norm(wobbly.positions[ring][:, :2], axis=1)
        self.assertLess(np.ptp(radii), np.ptp(wobbly_radii))

    @unittest.skipIf(bpy.app.background, "Blender keeps no undo steps in background mode; "
                     "this test runs with a window (under Xvfb)")
    def test_undo_restores_the_mesh_exactly(self):
        obj = uv_sphere()
        bm = edit(obj, "EDGE")
        ring, pairs = equator_pairs()
        select_edges(obj, bm, pairs)
        bm = bmesh.from_edit_mesh(obj.data)
        bm.verts.ensure_lookup_table()
        for k, i in enumerate(ring):
            bm.verts[i].co.z += 0.05 * (k % 3)
        bmesh.update_edit_mesh(obj.data)
        bpy.ops.ed.undo_push(message="wobble")
        name = obj.name
        # Positions moved in place, and new topology built again.
        for operator, props in (("relax_loop", {}), ("insert_vert", {"count": 1})):
            with self.subTest(operator=operator):
                before, before_sel = state(obj)
                # Called as a button calls it: the operator itself makes the undo step (a
                # plain call from a script leaves undo steps to the script).
                self.assertEqual(getattr(bpy.ops.tarvex, operator)("EXEC_DEFAULT", True, **props),
                                 {"FINISHED"})
                changed, _ = state(obj)
                self.assertNotEqual(changed.positions.tobytes(), before.positions.tobytes())
                bpy.ops.ed.undo()
                obj = bpy.data.objects[name]  # undo may rebuild the object's data blocks
                self.assertEqual(obj.mode, "EDIT")
                after, after_sel = state(obj)
                for field_name in ("positions", "degrees", "corners", "uvs"):
                    np.testing.assert_array_equal(getattr(after, field_name), getattr(before, field_name))
                self.assertTrue(same_edges(after_sel.edges, before_sel.edges))

    def test_checker_pattern_on_a_grid(self):
        obj = grid()
        bm = edit(obj, "FACE")
        bm.faces.ensure_lookup_table()
        bm.faces[14].select_set(True)
        bmesh.update_edit_mesh(obj.data)
        counts = []
        for _ in range(3):  # each call spreads the checker
            _, selection = self.assertMatchesDirect(obj, "FACE", "pattern_checker", "TarvPatternChecker",
                                                    ["0", "undefined"])
            counts.append(len(selection.faces))
        self.assertEqual(counts, sorted(set(counts)), "the checker grows with every call")
        # No two selected faces share an edge.
        obj.update_from_editmode()
        chosen = set(selection.faces.tolist())
        edge_faces = {}
        for p in obj.data.polygons:
            for key in p.edge_keys:
                edge_faces.setdefault(key, []).append(p.index)
        for users in edge_faces.values():
            self.assertLessEqual(sum(u in chosen for u in users), 1)

    def test_set_flow_on_a_flattened_ring(self):
        fresh_scene()
        bpy.ops.mesh.primitive_cylinder_add(vertices=16, depth=2)
        obj = bpy.context.object
        bm = edit(obj, "EDGE")
        # The side's vertical edges cut in the middle, and the ring of cuts pulled towards the
        # axis.
        side = [e for e in bm.edges if abs(e.verts[0].co.z - e.verts[1].co.z) > 1.0]
        bmesh.ops.subdivide_edges(bm, edges=side, cuts=1, use_grid_fill=False)
        bmesh.update_edit_mesh(obj.data)
        bpy.ops.mesh.select_all(action="DESELECT")
        bm = bmesh.from_edit_mesh(obj.data)
        middle = [v for v in bm.verts if abs(v.co.z) < 1e-5]
        for v in middle:
            v.co.x *= 0.6
            v.co.y *= 0.6
        middle_ids = {v.index for v in middle}
        pairs = [(e.verts[0].index, e.verts[1].index) for e in bm.edges
                 if e.verts[0].index in middle_ids and e.verts[1].index in middle_ids]
        select_edges(obj, bm, pairs)
        flat, _ = state(obj)
        flowed, _ = self.assertMatchesDirect(obj, "EDGE", "set_flow", "TarvSetFlow", ["false", "false", "0", "undefined"])
        ids = sorted(middle_ids)
        self.assertTrue(np.all(np.linalg.norm(flowed.positions[ids][:, :2], axis=1)
                               > np.linalg.norm(flat.positions[ids][:, :2], axis=1) + 1e-3))

    def test_every_family_matches_tarvex(self):
        """The first tool of each offered family, with its default properties, on a sphere
        with part of a ring selected: the edit mesh (or the image a baker makes) must be what
        `tarvex` gives when the same call runs directly on an OBJ of the same mesh, through
        the host's own OBJ reader and writer."""
        for group in tarvex_bridge.TABLE:
            for fam in group["families"]:
                tool = fam["tools"][0]
                with self.subTest(family=fam["family"], tool=tool["name"]):
                    obj = uv_sphere()
                    bm = edit(obj, "EDGE")
                    _, pairs = equator_pairs()
                    select_edges(obj, bm, pairs[:3])
                    name = tarvex_bridge.snake_name(tool["name"])
                    with tempfile.TemporaryDirectory() as folder:
                        expected = direct_tool_run(obj, tool, folder, LEVEL["EDGE"])
                        self.assertEqual(getattr(bpy.ops.tarvex, name)(), {"FINISHED"})
                        mesh, selection = state(obj)
                        for field_name in ("positions", "degrees", "corners", "uvs"):
                            np.testing.assert_array_equal(getattr(mesh, field_name),
                                                          getattr(expected.mesh, field_name))
                        self.assertTrue(same_edges(selection.edges, expected.selection.edges))
                        if tool.get("run") == "image":
                            self.assertTrue(expected.images)
                            for path in expected.images:
                                assertSamePixels(self, path, image_named(path))
                    bpy.ops.object.mode_set(mode="OBJECT")

    def test_symmetry_make_mirrors_the_moved_half(self):
        obj = uv_sphere()
        bm = edit(obj, "VERT")
        symmetric, _ = state(obj)
        # The sphere is symmetric across its YZ plane: the gather selects the vertices on it.
        self.assertEqual(bpy.ops.tarvex.symmetry_gather(axis=1, threshold=0.001), {"FINISHED"})
        _, selection = state(obj)
        on_plane = np.flatnonzero(np.abs(symmetric.positions[:, 0]) < 1e-6)
        np.testing.assert_array_equal(selection.verts, on_plane)
        # Pull one +X vertex outwards; the make (mode 1: the negative half follows) mirrors it.
        bm = bmesh.from_edit_mesh(obj.data)
        bm.verts.ensure_lookup_table()
        moved = max(bm.verts, key=lambda v: (v.co.x, v.co.z)).index
        partner = [v.index for v in bm.verts
                   if (v.co - bm.verts[moved].co.reflect((1, 0, 0))).length < 1e-5][0]
        bm.verts[moved].co.x += 0.3
        bmesh.update_edit_mesh(obj.data)
        before, _ = state(obj)
        with tempfile.TemporaryDirectory() as folder:
            # What `tarvex` gives when the gather on the symmetric mesh and the make on the
            # edited one run in one session.
            gather = exchange.Call("TarvSymmetryGather", ["1", "0.001"], 1)
            gather.kept_mesh = exchange.format_mesh_file(symmetric, exchange.Selection())
            gather.kept_call = "TarvSymmetryGather g 1 0.001"
            direct = direct_run_call(obj, exchange.Call("TarvSymmetryMake", ["1", "1", "0", "undefined"], 1,
                                                        gather.kept_mesh, gather.kept_call), folder)
        self.assertEqual(bpy.ops.tarvex.symmetry_make(mode=1, axis=1), {"FINISHED"})
        after, _ = state(obj)
        np.testing.assert_array_equal(after.positions, direct.mesh.positions)
        mirrored = before.positions[moved] * np.array([-1, 1, 1], np.float32)
        np.testing.assert_allclose(after.positions[partner], mirrored, atol=1e-6)
        # The other vertices of the negative half take their partners' mirror images too, which
        # differ from where they are only by rounding.
        shift = np.linalg.norm(after.positions - before.positions, axis=1)
        self.assertLess(np.delete(shift, partner).max(), 1e-5)

    def test_symmetry_paste_puts_the_copy_back(self):
        obj = uv_sphere()
        bm = edit(obj, "VERT")
        bm.verts.ensure_lookup_table()
        for i in (3, 4, 20):
            bm.verts[i].select = True
        bmesh.update_edit_mesh(obj.data)
        copied, _ = state(obj)
        self.assertEqual(bpy.ops.tarvex.symmetry_copy(), {"FINISHED"})
        bm = bmesh.from_edit_mesh(obj.data)
        bm.verts.ensure_lookup_table()
        for i in (3, 4, 20, 30):
            bm.verts[i].co.z += 0.25
        bpy.ops.mesh.select_all(action="DESELECT")  # the paste needs no selection
        moved, _ = state(obj)
        self.assertEqual(bpy.ops.tarvex.symmetry_paste(), {"FINISHED"})
        pasted, _ = state(obj)
        expected = moved.positions.copy()
        expected[[3, 4, 20]] = copied.positions[[3, 4, 20]]
        np.testing.assert_array_equal(pasted.positions, expected)

        # A mesh of another vertex count has nothing fitting: the host's paste says undefined.
        bm = bmesh.from_edit_mesh(obj.data)
        bm.verts.new((5, 5, 5))
        bmesh.update_edit_mesh(obj.data)
        before, _ = state(obj)
        self.assertEqual(bpy.ops.tarvex.symmetry_paste(), {"FINISHED"})  # reports undefined
        after, _ = state(obj)
        np.testing.assert_array_equal(after.positions, before.positions)

    def test_face_materials_survive_a_new_topology(self):
        obj = with_two_materials(uv_sphere(), lambda c: c.z > 0)
        bm = edit(obj, "EDGE")
        _, pairs = equator_pairs()
        select_edges(obj, bm, pairs[:4])
        before, _ = state(obj)
        self.assertEqual(bpy.ops.tarvex.insert_vert(count=2), {"FINISHED"})
        after, _ = state(obj)
        self.assertEqual(len(after.positions), len(before.positions) + 8, "the faces were rebuilt")
        np.testing.assert_array_equal(after.materials, before.materials)
        self.assertEqual(len(obj.data.materials), 2)

    def test_a_second_bake_replaces_the_image(self):
        obj = uv_sphere()
        edit(obj, "FACE")
        for size in (64, 32):
            self.assertEqual(bpy.ops.tarvex.cavity_map(width=size, height=size // 2, dilation=2), {"FINISHED"})
        maps = [im for im in bpy.data.images if im.name.startswith("Cavity Map")]
        self.assertEqual([tuple(im.size) for im in maps], [(32, 16)])
        self.assertTrue(maps[0].packed_file, "the image outlives the run's folder")


def image_named(path):
    return bpy.data.images[os.path.splitext(os.path.basename(path))[0].replace("_", " ")]


def assertSamePixels(case, path, image):
    reference = bpy.data.images.load(path)
    try:
        case.assertEqual(tuple(reference.size), tuple(image.size))
        np.testing.assert_array_equal(np.array(reference.pixels[:]), np.array(image.pixels[:]))
    finally:
        bpy.data.images.remove(reference)


def default_values(tool):
    """The operator's default property values, by argument name."""
    rna = getattr(bpy.ops.tarvex, tarvex_bridge.snake_name(tool["name"])).get_rna_type()
    values = {}
    for prop in rna.properties:
        if prop.identifier != "rna_type":
            values[prop.identifier] = (tuple(prop.default_array) if getattr(prop, "is_array", False)
                                       else prop.default)
    return values


def direct_run_call(obj, call, folder):
    mesh, selection = state(obj)
    matrix = [list(r) for r in obj.matrix_world]
    return exchange.run_tool(TARVEX, folder, mesh, selection, matrix, call, carrier=exchange.OBJ)


def direct_tool_run(obj, tool, folder, level):
    """The table's call of the tool run by `tarvex` on an OBJ of the edit mesh as it is now,
    in `folder` (which keeps the pictures)."""
    mesh, selection = state(obj)
    values = default_values(tool)
    call = exchange.Call(tool["name"], tarvex_bridge._arguments(tool["args"], values, level), level)
    matrix = [list(r) for r in obj.matrix_world]
    return exchange.run_tool(TARVEX, folder, mesh, selection, matrix, call, carrier=exchange.OBJ)


class Failures(BridgeCase):
    def assertUntouched(self, obj, call, reason):
        """The call fails with a report containing `reason` (Blender raises a report of
        kind ERROR as RuntimeError to the calling script) and the mesh stays as it was."""
        before, before_sel = state(obj)
        with self.assertRaises(RuntimeError) as raised:
            call()
        self.assertIn(reason, str(raised.exception))
        self.assertNotIn("Traceback", str(raised.exception))
        after, after_sel = state(obj)
        np.testing.assert_array_equal(after.positions, before.positions)
        np.testing.assert_array_equal(after.corners, before.corners)
        np.testing.assert_array_equal(after_sel.verts, before_sel.verts)

    def test_a_mesh_the_host_refuses_is_reported_and_left_alone(self):
        fresh_scene()
        me = bpy.data.meshes.new("opposed")
        # Two triangles on one edge, wound against each other.
        me.from_pydata([(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)], [], [(0, 1, 2), (1, 2, 3)])
        obj = bpy.data.objects.new("opposed", me)
        bpy.context.collection.objects.link(obj)
        edit(obj, "VERT")
        bpy.ops.mesh.select_all(action="SELECT")
        self.assertUntouched(obj, bpy.ops.tarvex.loop, "tarvex refused the mesh: ")
        self.assertIn("winding", direct_message(obj))

    def test_a_script_error_is_reported_and_changes_nothing(self):
        obj = grid()
        edit(obj, "EDGE")
        self.assertUntouched(obj, lambda: bpy.ops.tarvex.divide_edge(edge=100000, fraction=0.5),
                             "TarvDivideEdge: edge number 100000 (argument 2) is outside 1 to")

    def test_a_bake_without_uvs_is_reported(self):
        fresh_scene()
        me = bpy.data.meshes.new("bare")
        me.from_pydata([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], [], [(0, 1, 2, 3)])
        obj = bpy.data.objects.new("bare", me)
        bpy.context.collection.objects.link(obj)
        edit(obj, "FACE")
        self.assertUntouched(obj, bpy.ops.tarvex.cavity_map, "TarvCavityMap: the mesh has no UV map to bake into")

    def test_a_missing_program_is_reported(self):
        obj = grid()
        edit(obj, "EDGE")
        os.environ["TARVEX"] = "/nonexistent/tarvex"
        try:
            self.assertUntouched(obj, bpy.ops.tarvex.loop, "tarvex was not found at '/nonexistent/tarvex'")
        finally:
            os.environ["TARVEX"] = TARVEX


def direct_message(obj):
    try:
        direct_run(obj, "TarvLoop", ["false", "0", "undefined"], 1)
    except exchange.BridgeError as e:
        return str(e)
    return ""


def with_two_materials(obj, second_side):
    """Materials "TarvexA" and "TarvexB" on the object, TarvexB on the faces whose centre lies on
    `second_side` (a function of the centre)."""
    for name in ("TarvexA", "TarvexB"):
        obj.data.materials.append(bpy.data.materials.get(name) or bpy.data.materials.new(name))
    for p in obj.data.polygons:
        p.material_index = 1 if second_side(p.center) else 0
    return obj


def imported_meshes(path):
    """The meshes Blender reads from an OBJ file, by object name: counts, UVs per corner and
    the material name of every face."""
    fresh_scene()
    bpy.ops.wm.obj_import(filepath=path)
    found = {}
    for obj in bpy.context.scene.objects:
        me = obj.data
        uvs = np.zeros(2 * len(me.loops), np.float32)
        if me.uv_layers.active:
            me.uv_layers.active.data.foreach_get("uv", uvs)
        positions = np.zeros(3 * len(me.vertices), np.float32)
        me.vertices.foreach_get("co", positions)
        # Blender numbers a material whose name is taken already ("TarvexA.001").
        names = [re.sub(r"\.\d{3}$", "", me.materials[p.material_index].name) if me.materials else ""
                 for p in me.polygons]
        found[obj.name] = dict(counts=(len(me.vertices), len(me.edges), len(me.polygons), len(me.loops)),
                               uvs=uvs, materials=names, has_uvs=me.uv_layers.active is not None,
                               positions=positions.reshape(-1, 3))
    return found


class ObjFromBlender(unittest.TestCase):
    """OBJ files Blender writes (a head and a UV sphere with UVs and two materials each) go
    through `tarvex`: imported, a loop selected and relaxed on each, exported. Blender must
    read the result as it reads its own file: the same counts, UVs and materials."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        folder = cls.folder.name
        fresh_scene()
        bpy.ops.mesh.primitive_monkey_add(size=2, location=(-2, 0, 0))
        bpy.context.object.name = "Head"
        with_two_materials(bpy.context.object, lambda c: c.x > 0)
        bpy.ops.mesh.primitive_uv_sphere_add(segments=24, ring_count=12, radius=1, location=(2, 0, 0))
        bpy.context.object.name = "Ball"
        with_two_materials(bpy.context.object, lambda c: c.z > 0)
        cls.blender_file = os.path.join(folder, "from_blender.obj")
        bpy.ops.wm.obj_export(filepath=cls.blender_file, export_selected_objects=False, export_uv=True,
                              export_normals=False, export_materials=True)
        out = os.path.join(folder, "out")
        script = os.path.join(folder, "geopoly.ms")
        with open(script, "w") as f:
            f.write('importFile %s #noPrompt\n' % exchange.script_string(cls.blender_file))
            f.write('for n in (selection as array) do (\n'
                    '    select n\n'
                    '    subobjectLevel = 4\n'
                    '    polyop.setFaceSelection n #{30}\n'
                    '    TarvGeoPoly n 0 undefined\n'
                    ')\n')
            f.write('exportFile "through_tarvex.obj" #noPrompt\n')
        os.makedirs(out, exist_ok=True)
        # Relative names are taken from the current folder: the export lands in `out`.
        done = subprocess.run([TARVEX, "run", script], cwd=out, capture_output=True, text=True)
        cls.run_output = "tarvex answered %d: %s" % (done.returncode, done.stdout + done.stderr)
        cls.tarvex_file = os.path.join(out, "through_tarvex.obj")
        # A material library the host does not write itself is looked for beside the file.
        for mtl in glob.glob(os.path.join(folder, "*.mtl")):
            if not os.path.exists(os.path.join(out, os.path.basename(mtl))):
                shutil.copy(mtl, out)
        cls.expected = imported_meshes(cls.blender_file)
        cls.got = imported_meshes(cls.tarvex_file) if os.path.exists(cls.tarvex_file) else None

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_counts_and_uvs_survive(self):
        self.assertIsNotNone(self.got, self.run_output)
        self.assertTrue(self.run_output.startswith("tarvex answered 0"), self.run_output)
        self.assertEqual(sorted(self.got), sorted(self.expected))
        for name, expected in self.expected.items():
            with self.subTest(object=name):
                got = self.got[name]
                self.assertTrue(expected["has_uvs"])
                self.assertEqual(got["counts"], expected["counts"])
                self.assertTrue(got["has_uvs"])
                np.testing.assert_array_equal(got["uvs"], expected["uvs"])
                moved = np.linalg.norm(got["positions"] - expected["positions"], axis=1) > 1e-4
                self.assertTrue(0 < np.count_nonzero(moved) < len(moved) // 4, "the tool moved one face's corners: %d" % np.count_nonzero(moved))

    def test_materials_survive(self):
        self.assertIsNotNone(self.got, self.run_output)
        with open(self.tarvex_file) as f:
            self.assertIn("usemtl", f.read())
        for name, expected in self.expected.items():
            with self.subTest(object=name):
                self.assertEqual(set(expected["materials"]), {"TarvexA", "TarvexB"})
                self.assertEqual(self.got[name]["materials"], expected["materials"])


class Exchange(unittest.TestCase):
    """The exchange's own pieces, on values where a fault would show."""

    def test_bit_arrays_round_trip(self):
        for numbers in ([], [0], [0, 1, 2, 6], [4, 5, 9, 10, 11, 30]):
            text = exchange.bit_array_literal(numbers)
            np.testing.assert_array_equal(exchange.parse_bit_array(text), numbers)
        self.assertEqual(exchange.bit_array_literal([0, 1, 2, 6]), "#{1..3, 7}")

    def test_obj_keeps_floats_order_and_seams(self):
        positions = np.array([[0.1, 1e-8, 3.4028235e38], [1 / 3, -0.0, 2], [5, 6, 7], [8, 9, 10]], np.float32)
        mesh = exchange.MeshData(positions, np.array([3, 3]), np.array([0, 1, 2, 0, 2, 3]),
                                 np.array([[0, 0], [1, 0], [1, 1], [0.5, 0], [1, 1], [0, 1]], np.float32))
        back = exchange.parse_obj(exchange.format_obj(mesh))
        np.testing.assert_array_equal(back.positions, positions)
        np.testing.assert_array_equal(back.corners, mesh.corners)
        np.testing.assert_array_equal(back.uvs, mesh.uvs)
        numbers, coords = exchange.shared_uv_numbers(mesh.corners, mesh.uvs)
        self.assertEqual(len(coords), 5, "vertex 0 carries two UVs (a seam), vertex 2 one")

    def test_mesh_file_keeps_numbers_uvs_materials_and_selection(self):
        positions = np.array([[0.1, 1e-8, 3.4028235e38], [1 / 3, -0.0, 2], [5, 6, 7], [8, 9, 10]], np.float32)
        mesh = exchange.MeshData(positions, np.array([3, 3]), np.array([0, 1, 2, 0, 2, 3]),
                                 np.array([[0, 0], [1, 0], [1, 1], [0.5, 0], [1, 1], [0, 1]], np.float32),
                                 np.array([0, 7]))
        selection = exchange.Selection(np.array([1, 3]), np.array([[0, 2], [2, 3]]), np.array([1]))
        data = exchange.format_mesh_file(mesh, selection)
        self.assertEqual(len(data), 56 + 4 * 12 + 2 * 4 + 6 * 4 + 5 * 12 + 6 * 4 + 2 * 2 + 4 + 2 + 2 * 8)
        back, back_selection = exchange.parse_mesh_file(data)
        for name in ("positions", "degrees", "corners", "uvs", "materials"):
            np.testing.assert_array_equal(getattr(back, name), getattr(mesh, name))
        for name in ("verts", "edges", "faces"):
            np.testing.assert_array_equal(getattr(back_selection, name), getattr(selection, name))
        with self.assertRaises(exchange.BridgeError):
            exchange.parse_mesh_file(data[:-3])
        with self.assertRaises(exchange.BridgeError):
            exchange.parse_mesh_file(b"TVXMESH0" + data[8:])

    def test_host_obj_with_smoothing_polygons_and_third_uv_coordinate(self):
        text = ("# Tarvex OBJ\no bridge\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\n"
                "vt 0 0\nvt 1 0 0.5\nvt 1 1\nvt 0 1\ns off\nf 1/1 2/2 3/3 4/4\ns 2\nf 2/2 5/1 3/3\n")
        mesh = exchange.parse_obj(text)
        np.testing.assert_array_equal(mesh.degrees, [4, 3])
        np.testing.assert_array_equal(mesh.corners, [0, 1, 2, 3, 1, 4, 2])
        np.testing.assert_array_equal(mesh.uvs, [[0, 0], [1, 0], [1, 1], [0, 1], [1, 0], [0, 0], [1, 1]])
        self.assertEqual(mesh.positions.shape, (5, 3))
        without_uv = exchange.parse_obj("o x\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
        self.assertIsNone(without_uv.uvs)
        np.testing.assert_array_equal(without_uv.corners, [0, 1, 2])


if __name__ == "__main__":
    # After the program: names of tests to run (all when none).
    result = unittest.main(argv=[sys.argv[0], "-v", *OWN_ARGS[1:]], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
