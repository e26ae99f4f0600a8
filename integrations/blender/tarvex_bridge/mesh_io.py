"""Reading the edit mesh of an object into the exchange's arrays and writing a reply back.

Numbering: vertices and faces are numbered as in the mesh (the order of the edit mesh's
sequences, which is the order the object's mesh data takes when it is synced), and each face
starts at its first loop, so the host sees the same numbers. Edges travel as vertex pairs.
"""

import bmesh
import bpy
import numpy as np

from .exchange import BridgeError, MeshData, Selection

# The host's sub-object levels for Blender's select modes; with several modes on, the finest
# one is taken (vertex before edge before face), as Blender's own flushing does.
LEVEL_OF_MODE = (("VERT", 1), ("EDGE", 2), ("FACE", 4))


def sub_object_level(select_mode):
    for mode, level in LEVEL_OF_MODE:
        if mode in select_mode:
            return level
    return 1


def _array(collection, attribute, count, dtype, width=1):
    values = np.empty(count * width, dtype)
    collection.foreach_get(attribute, values)
    return values if width == 1 else values.reshape(-1, width)


def read_edit_mesh(obj):
    """The mesh, its selection and the name of the UV layer sent (None without UVs)."""
    # The object's own mesh holds no UVs while it is edited, so the edit mesh is copied into
    # a scratch mesh (in Blender's C code, in the edit mesh's order) and read from there.
    me = bpy.data.meshes.new("tarvex-scratch")
    try:
        bmesh.from_edit_mesh(obj.data).to_mesh(me)
        return _read_mesh(me)
    finally:
        bpy.data.meshes.remove(me)


def _selected_edge_ends(me, ne):
    """The vertex pairs of the selected edges; a few are read one by one rather than reading
    the ends of every edge."""
    selected = np.flatnonzero(_array(me.edges, "select", ne, bool))
    if len(selected) < ne // 64:
        edges = me.edges
        return np.array([tuple(edges[i].vertices) for i in selected.tolist()], np.int64).reshape(-1, 2)
    return _array(me.edges, "vertices", ne, np.int32, 2).astype(np.int64)[selected]


def _read_mesh(me):
    nv, ne, nf, nl = len(me.vertices), len(me.edges), len(me.polygons), len(me.loops)
    positions = _array(me.vertices, "co", nv, np.float32, 3)
    degrees = _array(me.polygons, "loop_total", nf, np.int32).astype(np.int64)
    starts = _array(me.polygons, "loop_start", nf, np.int32)
    loop_verts = _array(me.loops, "vertex_index", nl, np.int32).astype(np.int64)
    # Loops of a face are consecutive from its start; reading through the starts keeps the
    # face order even if the loop array were laid out differently (a mesh made from the edit
    # mesh has them face after face, and is read as it lies).
    face_after_face = np.cumsum(degrees) - degrees
    if np.array_equal(starts, face_after_face) and int(degrees.sum()) == nl:
        order = slice(None)
    else:
        order = np.repeat(starts.astype(np.int64), degrees) + (
            np.arange(int(degrees.sum()), dtype=np.int64) - np.repeat(face_after_face, degrees)
        )
    corners = loop_verts[order]
    uv_layer = me.uv_layers.active
    uvs = _array(uv_layer.data, "uv", nl, np.float32, 2)[order] if uv_layer else None
    # A mesh whose faces all have the first material keeps no material attribute.
    if "material_index" in me.attributes:
        materials = _array(me.polygons, "material_index", nf, np.int32).astype(np.int64)
    else:
        materials = np.zeros(nf, np.int64)
    selection = Selection(
        verts=np.nonzero(_array(me.vertices, "select", nv, bool))[0],
        edges=_selected_edge_ends(me, ne),
        faces=np.nonzero(_array(me.polygons, "select", nf, bool))[0],
    )
    mesh = MeshData(positions, degrees, corners, uvs, materials)
    return mesh, selection, (uv_layer.name if uv_layer else None)


def same_topology(sent, got):
    return (
        len(sent.positions) == len(got.positions)
        and np.array_equal(sent.degrees, got.degrees)
        and np.array_equal(sent.corners, got.corners)
    )


def _write_positions(bm, sent, got):
    moved = np.nonzero(np.any(sent.positions != got.positions, axis=1))[0]
    verts = bm.verts
    coords = got.positions[moved].tolist()
    for i, co in zip(moved.tolist(), coords):
        verts[i].co = co


def _write_materials(bm, sent, got):
    """Face materials of the reply; an OBJ reply carries none, and the faces keep theirs."""
    if got.materials is None:
        return
    changed = np.arange(len(got.materials)) if sent is None else np.flatnonzero(sent.materials != got.materials)
    faces = bm.faces
    for i, m in zip(changed.tolist(), got.materials[changed].tolist()):
        faces[i].material_index = m


def _write_uvs(bm, layer_name, uvs):
    layer = bm.loops.layers.uv.get(layer_name) if layer_name else None
    if layer is None:
        layer = bm.loops.layers.uv.new(layer_name or "UVMap")
    values = uvs.tolist()
    k = 0
    for face in bm.faces:
        for loop in face.loops:
            loop[layer].uv = values[k]
            k += 1


def _rebuild(bm, got, layer_name):
    """New topology: the edit mesh is cleared and built again in the reply's order."""
    bm.clear()
    verts = [bm.verts.new(co) for co in got.positions.tolist()]
    bm.verts.index_update()
    corners = got.corners.tolist()
    k = 0
    for d in got.degrees.tolist():
        bm.faces.new([verts[i] for i in corners[k:k + d]])
        k += d
    bm.verts.ensure_lookup_table()
    bm.faces.ensure_lookup_table()
    _write_materials(bm, None, got)
    if got.uvs is not None:
        _write_uvs(bm, layer_name, got.uvs)


def _edge_of(verts, a, b):
    for e in verts[a].link_edges:
        if e.other_vert(verts[a]).index == b:
            return e
    return None


def _set_selection(bm, selection, state):
    verts, faces = bm.verts, bm.faces
    for i in selection.verts.tolist():
        verts[i].select = state
    for a, b in selection.edges.tolist():
        edge = _edge_of(verts, a, b)
        if edge is not None:
            edge.select = state
    for i in selection.faces.tolist():
        faces[i].select = state


def _write_selection(bm, before, after, level):
    """Clears what was selected before (only that, so a small selection on a big mesh costs
    little) and selects the reply's elements of the level, flushed the way the select mode
    flushes."""
    if before is not None:
        _set_selection(bm, before, False)
    verts, faces = bm.verts, bm.faces
    if level == 1:
        for i in after.verts.tolist():
            verts[i].select = True
    elif level == 2:
        for a, b in after.edges.tolist():
            edge = _edge_of(verts, a, b)
            if edge is not None:
                edge.select_set(True)
    else:
        for i in after.faces.tolist():
            faces[i].select_set(True)
    bm.select_flush_mode()


def check_buildable(got):
    """Raises BridgeError, before anything is changed, when Blender could not build the faces
    of a new topology: a face repeating a vertex, or two faces on the same vertices."""
    seen = set()
    corners = got.corners.tolist()
    k = 0
    for f, d in enumerate(got.degrees.tolist()):
        ring = corners[k:k + d]
        k += d
        key = frozenset(ring)
        if len(key) != d:
            raise BridgeError("tarvex wrote back face %d with a repeated vertex" % (f + 1))
        if key in seen:
            raise BridgeError("tarvex wrote back two faces on the same vertices (face %d)" % (f + 1))
        seen.add(key)
    if len(got.corners) and (got.corners.min() < 0 or got.corners.max() >= len(got.positions)):
        raise BridgeError("tarvex wrote back a face on a vertex it does not have")


def write_reply(obj, sent, sent_selection, sent_uv_layer, reply, level):
    """Applies the reply to the edit mesh: positions and UVs in place when the topology is the
    one sent, a rebuild otherwise; then the selection of the level."""
    bm = bmesh.from_edit_mesh(obj.data)
    bm.verts.ensure_lookup_table()
    bm.faces.ensure_lookup_table()
    got = reply.mesh
    kept = same_topology(sent, got)
    if not kept:
        check_buildable(got)
    if kept:
        _write_positions(bm, sent, got)
        _write_materials(bm, sent, got)
        if got.uvs is not None and (sent.uvs is None or not np.array_equal(sent.uvs, got.uvs)):
            _write_uvs(bm, sent_uv_layer, got.uvs)
    else:
        _rebuild(bm, got, sent_uv_layer)
    bm.verts.index_update()
    bm.edges.index_update()
    bm.faces.index_update()
    bm.verts.ensure_lookup_table()
    bm.faces.ensure_lookup_table()
    _write_selection(bm, sent_selection if kept else None, reply.selection, level)
    bmesh.update_edit_mesh(obj.data, loop_triangles=True, destructive=not kept)
