"""Times the add-on's round trip: one loop relaxed on grids of 100k and 1M faces, exchange
included, in Blender's background mode, with either carrier of the exchange (Tarvex mesh
files, the default, and OBJ text).

    blender -b --factory-startup --python bench_bridge.py -- TARVEX [BENCH_LOOP_TOOLS]

For each grid and carrier it prints the whole operator call and its steps (reading the edit
mesh, writing the file, the `tarvex` run, reading its answer, writing the edit mesh), and for
comparison Blender's own smoothing of the same loop's vertices (one pass of
`bpy.ops.mesh.vertices_smooth`). Given the loop-tool benchmark program of a release build, it
also measures that program's face-normal baseline (every face normal of the 1000 x 1000 grid
once) and prints each time as a ratio to it, as the C++ benchmarks do.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

import bmesh
import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tarvex_bridge  # noqa: E402
from tarvex_bridge import exchange, mesh_io  # noqa: E402

ARGS = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
TARVEX = os.path.abspath(ARGS[0]) if ARGS else "tarvex"
BASELINE_PROGRAM = ARGS[1] if len(ARGS) > 1 else None
os.environ["TARVEX"] = TARVEX


def baseline_seconds():
    if not BASELINE_PROGRAM:
        return None
    out = subprocess.run([BASELINE_PROGRAM, "--benchmark_filter=BM_FaceNormalBaseline",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
    run = json.loads(out)["benchmarks"][0]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
    return run["real_time"] * scale


def grid_with_a_wavy_loop(side):
    """A side x side grid of quads with the middle row of edges selected and made wavy."""
    if bpy.context.object and bpy.context.object.mode != "OBJECT":
        bpy.ops.object.mode_set(mode="OBJECT")
    bpy.ops.object.select_all(action="SELECT")
    bpy.ops.object.delete()
    bpy.ops.mesh.primitive_grid_add(x_subdivisions=side, y_subdivisions=side, size=2)
    obj = bpy.context.object
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.context.tool_settings.mesh_select_mode = (False, True, False)
    bpy.ops.mesh.select_all(action="DESELECT")
    bm = bmesh.from_edit_mesh(obj.data)
    bm.verts.ensure_lookup_table()
    row = side // 2
    first = row * (side + 1)
    for k in range(side + 1):
        bm.verts[first + k].co.y += 0.002 * (1 if k % 2 else -1)
    for k in range(side):
        e = mesh_io._edge_of(bm.verts, first + k, first + k + 1)
        e.select_set(True)
    bmesh.update_edit_mesh(obj.data)
    return obj


def timed(fn, *args):
    start = time.perf_counter()
    value = fn(*args)
    return value, time.perf_counter() - start


def steps(obj, carrier):
    """The operator's steps one by one, each timed."""
    times = {}
    (mesh, selection, uv_layer), times["read edit mesh"] = timed(mesh_io.read_edit_mesh, obj)
    call = exchange.Call("TarvRelaxLoop", ["false", "false", "0", "undefined"], 2)
    matrix = [list(r) for r in obj.matrix_world]
    with tempfile.TemporaryDirectory() as folder:
        in_path, out_path = os.path.join(folder, "in." + carrier), os.path.join(folder, "out." + carrier)
        if carrier == exchange.MESH_FILE:
            data, times["write file"] = timed(exchange.format_mesh_file, mesh, selection)
        else:
            data, times["write file"] = timed(lambda: exchange.format_obj(mesh).encode())
        with open(in_path, "wb") as f:
            f.write(data)
        script = os.path.join(folder, "call.ms")
        with open(script, "w") as f:
            f.write(exchange.generate_script(in_path, out_path, call, selection, matrix, carrier))
        command = [TARVEX, "run", script, "--out", folder]
        done, times["tarvex run"] = timed(lambda: subprocess.run(command, capture_output=True, text=True))
        if done.returncode:
            sys.exit(done.stderr)
        reply, times["read answer"] = timed(
            lambda: exchange.parse_reply(done.stdout, open(out_path, "rb").read(), carrier))
    _, times["write edit mesh"] = timed(mesh_io.write_reply, obj, mesh, selection, uv_layer, reply, 2)
    return times


def blender_smooth(side):
    """Blender's own one-pass smoothing of the loop's vertices."""
    grid_with_a_wavy_loop(side)
    bpy.context.tool_settings.mesh_select_mode = (True, False, False)
    _, seconds = timed(lambda: bpy.ops.mesh.vertices_smooth(factor=0.5, repeat=1))
    return seconds


def main():
    tarvex_bridge.register()
    base = baseline_seconds()
    print("face-normal baseline (1M faces): %s" % ("%.1f ms" % (base * 1e3) if base else "not measured"))
    for side in (317, 1000):
        for carrier in (exchange.OBJ, exchange.MESH_FILE):
            obj = grid_with_a_wavy_loop(side)
            faces = len(obj.data.polygons)
            original = exchange.run_tool  # the carrier the preference would choose
            exchange.run_tool = lambda *a, **k: original(*a, **{**k, "carrier": carrier})
            try:
                _, whole = timed(bpy.ops.tarvex.relax_loop)
            finally:
                exchange.run_tool = original
            obj = grid_with_a_wavy_loop(side)
            parts = steps(obj, carrier)
            print("\n%d faces, one loop of %d edges relaxed, exchanged as %s" % (faces, side, carrier))
            for name, seconds in [("whole operator", whole)] + list(parts.items()):
                ratio = "   ratio %6.1f" % (seconds / base) if base else ""
                print("  %-16s %8.1f ms%s" % (name, seconds * 1e3, ratio))
        seconds = blender_smooth(side)
        ratio = "   ratio %6.1f" % (seconds / base) if base else ""
        print("\n%d faces, Blender's vertices_smooth of the loop (one pass)\n  %-16s %8.1f ms%s"
              % (faces, "operator", seconds * 1e3, ratio))


main()
