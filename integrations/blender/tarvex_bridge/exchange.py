"""The exchange between a Blender mesh and `tarvex`, free of Blender's modules.

A mesh goes to `tarvex` in object space, its vertices and faces in the mesh's own order, its
UVs as map vertices shared by the corners of one vertex that carry the same UV (so seams
survive), with the face materials and the selection. The object transform, the sub-object
level and the call travel in a generated script. After the call the script writes the node's
mesh back in object space, and Blender reads it.

Two carriers are offered. The default is a Tarvex mesh file (`.tvxm`: flat little-endian
arrays, read by `host.importMesh` and written by `host.exportMesh`), which numpy reads and
writes without parsing, and which carries materials and the selection (edges as vertex pairs)
itself. The other is an OBJ file, readable by people and by any program, with the selection as
bit-array literals in the script and printed back on marked lines; it carries no materials.

Arrays here are numpy arrays: positions (n, 3) float32, corner vertex numbers (zero-based,
face after face), face degrees, UVs per corner (n, 2) float32, materials per face.
"""

import glob
import os
import re
import struct
import subprocess
from dataclasses import dataclass, field

import numpy as np

# Lines the generated script prints, each followed by its value.
MARK_RESULT = "TARVEX-RESULT "
MARK_VERTS = "TARVEX-VERTS "
MARK_EDGES = "TARVEX-EDGES "
MARK_FACES = "TARVEX-FACES "
MARK_REFUSED = "TARVEX-REFUSED"


class BridgeError(Exception):
    """A failure to report to the user; the message is for people, without a traceback."""


@dataclass
class MeshData:
    positions: np.ndarray  # (nv, 3) float32
    degrees: np.ndarray  # (nf,) int
    corners: np.ndarray  # (sum of degrees,) int, zero-based vertex numbers
    uvs: np.ndarray = None  # (number of corners, 2) float32, or None
    materials: np.ndarray = None  # (nf,) material number of each face, or None (OBJ)


@dataclass
class Selection:
    verts: np.ndarray = field(default_factory=lambda: np.zeros(0, np.int64))  # zero-based
    edges: np.ndarray = field(default_factory=lambda: np.zeros((0, 2), np.int64))  # vertex pairs
    faces: np.ndarray = field(default_factory=lambda: np.zeros(0, np.int64))


# ---- writing the OBJ ------------------------------------------------------------------------


def shared_uv_numbers(corners, uvs):
    """One map vertex per distinct (vertex, UV) pair: the map-vertex number of every corner
    and the coordinates of each map vertex. UVs are told apart by their bits.

    Most corners carry the UV of every other corner of their vertex, so each vertex first
    gets one map vertex with the UV of one of its corners (whichever the assignment keeps);
    only the corners that differ from it (seams) are sorted out."""
    count = len(corners)
    bits = np.ascontiguousarray(uvs, np.float32).view(np.uint32).reshape(-1, 2)
    representative = np.full(int(corners.max()) + 1, -1, np.int64)
    representative[corners] = np.arange(count, dtype=np.int64)
    same = np.all(bits == bits[representative[corners]], axis=1)
    used = np.flatnonzero(representative >= 0)
    base = np.full(len(representative), -1, np.int64)
    base[used] = np.arange(len(used), dtype=np.int64)
    numbers = base[corners]
    coords = uvs[representative[used]]
    rest = np.flatnonzero(~same)
    if len(rest):
        keys = np.stack([corners[rest].astype(np.int64), bits[rest, 0], bits[rest, 1]], axis=1)
        _, first, inverse = np.unique(keys, axis=0, return_index=True, return_inverse=True)
        numbers[rest] = len(used) + inverse.reshape(-1)
        coords = np.concatenate([coords, uvs[rest[first]]])
    return numbers, coords


def _face_template(degrees, with_uv):
    corner = " %d/%d" if with_uv else " %d"
    cache = {}
    parts = []
    for d in degrees.tolist():
        text = cache.get(d)
        if text is None:
            text = cache[d] = "f" + corner * d + "\n"
        parts.append(text)
    return "".join(parts)


def format_obj(mesh, name="bridge"):
    """The OBJ text of the mesh. Coordinates take 9 significant digits, which read back to
    the same float."""
    out = ["o " + name + "\n"]
    if len(mesh.positions):
        out.append(("v %.9g %.9g %.9g\n" * len(mesh.positions)) % tuple(mesh.positions.astype(np.float64).ravel().tolist()))
    corners1 = mesh.corners.astype(np.int64) + 1
    with_uv = mesh.uvs is not None and len(mesh.corners) > 0
    if with_uv:
        numbers, coords = shared_uv_numbers(mesh.corners, mesh.uvs)
        out.append(("vt %.9g %.9g\n" * len(coords)) % tuple(coords.astype(np.float64).ravel().tolist()))
        values = np.empty(2 * len(corners1), np.int64)
        values[0::2] = corners1
        values[1::2] = numbers + 1
    else:
        values = corners1
    out.append(_face_template(mesh.degrees, with_uv) % tuple(values.tolist()))
    return "".join(out)


# ---- reading the OBJ ------------------------------------------------------------------------


def _numbers(text, dtype):
    """The whitespace-separated numbers of a text, parsed in numpy's C code."""
    return np.fromstring(text, dtype=dtype, sep=" ") if text.strip() else np.zeros(0, dtype)


def _spaces_per_line(text):
    """The number of spaces on each line of a text whose lines all end in a newline."""
    raw = np.frombuffer(text.encode(), np.uint8)
    before_each_end = np.searchsorted(np.flatnonzero(raw == 32), np.flatnonzero(raw == 10))
    return np.diff(np.concatenate(([0], before_each_end))).astype(np.int64)


def _without_smoothing_lines(text):
    """The face lines alone: the few `s` lines between them cut out."""
    pieces, at = [], 0
    while True:
        s_line = text.find("s ", at) if text.startswith("s ", at) else text.find("\ns ", at)
        if s_line < 0:
            pieces.append(text[at:])
            return "".join(pieces)
        start = s_line if text.startswith("s ", s_line) else s_line + 1
        pieces.append(text[at:start])
        at = text.find("\n", start) + 1 or len(text)


def _section(text, key, following):
    """The lines of one statement kind: the host writes all `v`, then all `vt`, then the
    faces (with `s` lines between them)."""
    begin = text.find("\n" + key + " ")
    if begin < 0:
        return ""
    ends = [i for i in (text.find("\n" + k + " ", begin + 1) for k in following) if i >= 0]
    return text[begin + 1:min(ends) if ends else len(text)]


def parse_obj(text):
    """The one object of an OBJ text written by the host: positions, faces, UVs per corner
    (None when the file has no `vt`)."""
    positions = _numbers(_section(text, "v", ("vt", "s", "f")).replace("v", " "), np.float64)
    positions = positions.astype(np.float32).reshape(-1, 3)
    uv_lines = _section(text, "vt", ("s", "f"))
    faces = _section(text, "f" if text.find("\ns ") < 0 else "s", ())
    faces = _without_smoothing_lines(faces + "\n")
    # A face line "f a/t b/t c/t" has one space per corner.
    degrees = _spaces_per_line(faces)
    degrees = degrees[degrees > 0]
    with_uv = "/" in faces
    numbers = _numbers(faces.replace("f", " ").replace("/", " "), np.int64) - 1
    if with_uv:
        corners = numbers[0::2]
        if _spaces_per_line(uv_lines).tolist() == [2] * uv_lines.count("\n"):
            table = _numbers(uv_lines.replace("vt", " "), np.float64)
        else:  # some `vt` have a third coordinate, which is not a UV
            table = np.array([line.split()[1:3] for line in uv_lines.splitlines()], np.float64)
        uvs = table.astype(np.float32).reshape(-1, 2)[numbers[1::2]]
    else:
        corners, uvs = numbers, None
    return MeshData(positions, degrees, corners, uvs)


# ---- the Tarvex mesh file -------------------------------------------------------------------

MESH_MAGIC = b"TVXMESH1"
MAP_PART, MATERIAL_PART, SELECTION_PART = 1, 2, 4
_HEADER = struct.Struct("<8sII5Q")


def format_mesh_file(mesh, selection):
    """The bytes of a Tarvex mesh file holding the mesh and the selection."""
    nv, nf, nc = len(mesh.positions), len(mesh.degrees), len(mesh.corners)
    parts = MATERIAL_PART | SELECTION_PART
    chunks = [np.ascontiguousarray(mesh.positions, "<f4"), mesh.degrees.astype("<i4"),
              mesh.corners.astype("<i4")]
    map_verts = 0
    if mesh.uvs is not None and nc:
        numbers, coords = shared_uv_numbers(mesh.corners, mesh.uvs)
        uvw = np.zeros((len(coords), 3), "<f4")
        uvw[:, :2] = coords
        chunks += [uvw, numbers.astype("<i4")]
        map_verts = len(coords)
        parts |= MAP_PART
    materials = mesh.materials if mesh.materials is not None else np.zeros(nf)
    vert_sel = np.zeros(nv, np.uint8)
    vert_sel[selection.verts] = 1
    face_sel = np.zeros(nf, np.uint8)
    face_sel[selection.faces] = 1
    edges = np.asarray(selection.edges, "<i4").reshape(-1, 2)
    chunks += [materials.astype("<u2"), vert_sel, face_sel, edges]
    header = _HEADER.pack(MESH_MAGIC, parts, 0, nv, nf, nc, map_verts, len(edges))
    return header + b"".join(c.tobytes() for c in chunks)


def parse_mesh_file(data):
    """The mesh and selection of a Tarvex mesh file's bytes."""
    if len(data) < _HEADER.size or data[:8] != MESH_MAGIC:
        raise BridgeError("tarvex wrote back something that is not a mesh file")
    _, parts, _, nv, nf, nc, nmv, ne = _HEADER.unpack_from(data)
    at = _HEADER.size

    def take(dtype, count):
        nonlocal at
        values = np.frombuffer(data, dtype, count, at)
        at += values.nbytes
        return values

    try:
        positions = take("<f4", 3 * nv).reshape(-1, 3).copy()
        degrees = take("<i4", nf).astype(np.int64)
        corners = take("<i4", nc).astype(np.int64)
        uvs = None
        if parts & MAP_PART:
            uvw = take("<f4", 3 * nmv).reshape(-1, 3)
            uvs = uvw[take("<i4", nc), :2].copy()
        materials = take("<u2", nf).astype(np.int64) if parts & MATERIAL_PART else None
        selection = Selection()
        if parts & SELECTION_PART:
            selection.verts = np.flatnonzero(take(np.uint8, nv))
            selection.faces = np.flatnonzero(take(np.uint8, nf))
            selection.edges = take("<i4", 2 * ne).astype(np.int64).reshape(-1, 2)
    except (ValueError, IndexError):
        raise BridgeError("tarvex wrote back a mesh file that is cut short")
    return MeshData(positions, degrees, corners, uvs, materials), selection


# ---- the generated script -------------------------------------------------------------------


def script_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def bit_array_literal(zero_based):
    """`#{1..3, 7}` for the zero-based numbers [0, 1, 2, 6]."""
    numbers = np.unique(np.asarray(zero_based, np.int64)) + 1
    if len(numbers) == 0:
        return "#{}"
    breaks = np.nonzero(np.diff(numbers) != 1)[0]
    starts = np.concatenate(([numbers[0]], numbers[breaks + 1]))
    ends = np.concatenate((numbers[breaks], [numbers[-1]]))
    parts = [str(a) if a == b else "%d..%d" % (a, b) for a, b in zip(starts.tolist(), ends.tolist())]
    return "#{" + ", ".join(parts) + "}"


def matrix_literal(rows4x4):
    """A host matrix3 for a Blender 4x4 matrix (columns are axes, points are columns); the
    host's matrices take points as rows, so the axes become its rows."""
    m = rows4x4
    axes = ["[%.9g, %.9g, %.9g]" % (m[0][c], m[1][c], m[2][c]) for c in range(4)]
    return "(matrix3 " + " ".join(axes) + ")"


def script_value(value, kind):
    if kind == "bool":
        return "true" if value else "false"
    if kind == "useModifier":
        return "0"  # the node's own mesh: the imported node has no modifier
    if kind == "modifier":
        return "undefined"
    if kind == "int":
        return str(int(value))
    if kind == "float":
        return "%.9g" % float(value)
    if kind == "point3":
        return "[%.9g, %.9g, %.9g]" % tuple(float(c) for c in value)
    if kind == "bitarray":
        return bit_array_literal(value)
    raise BridgeError("arguments of kind %s cannot be passed from Blender" % kind)


@dataclass
class Call:
    function: str
    arguments: list  # script texts of the arguments after the node
    level: int  # 1 vertex, 2 edge, 4 face
    # An earlier call to replay first, for the state it keeps in the host (a symmetry gather
    # before a make): the bytes of the mesh file it ran on and its script call on node `g`.
    kept_mesh: bytes = None
    kept_call: str = ""


_PRELUDE = """\
fn tarvexEdgesOfPairs n pairs = (
    local found = #{}
    for i = 1 to pairs.count by 2 do
        found += (polyop.getEdgesUsingVert n pairs[i]) * (polyop.getEdgesUsingVert n pairs[i + 1])
    found
)
fn tarvexPrintEdges n edges = (
    format "@EDGES@"
    for e in edges do (
        local ends = polyop.getEdgeVerts n e
        format "% % " ends[1] ends[2]
    )
    format "\\n"
)
"""

# The formats of the exchange, by their file extension.
MESH_FILE, OBJ = "tvxm", "obj"


def _call_lines(call):
    lines = ["subobjectLevel = %d" % call.level]
    args = " ".join(["n"] + call.arguments)
    lines += ["r = %s %s" % (call.function, args), 'format "%s%%\\n" r' % MARK_RESULT]
    return lines


def _replay_lines(kept_path, call):
    """The kept call on its own mesh, as a node that is gone before the tool's mesh comes."""
    if call.kept_mesh is None:
        return []
    return ["g = host.importMesh " + script_string(kept_path), "select g", call.kept_call, "delete g"]


def generate_script(in_path, out_path, call, selection, matrix, carrier=MESH_FILE, kept_path=""):
    """The script that loads the mesh, sets transform, level and selection, calls the tool
    and writes the result."""
    if carrier == MESH_FILE:
        lines = _replay_lines(kept_path, call)
        lines += ["n = host.importMesh " + script_string(in_path), "select n",
                  "n.transform = " + matrix_literal(matrix)]
        lines += _call_lines(call)
        lines += ["host.exportMesh n " + script_string(out_path)]
        return "\n".join(lines) + "\n"
    pairs = ", ".join("%d" % (v + 1) for v in np.asarray(selection.edges, np.int64).ravel().tolist())
    lines = [
        _PRELUDE.replace("@EDGES@", MARK_EDGES),
        *_replay_lines(kept_path, call),
        "if not (importFile %s #noPrompt) do (format \"%s\\n\"; throw \"the mesh was refused\")"
        % (script_string(in_path), MARK_REFUSED),
        "n = selection[1]",
        "select n",
        "n.transform = " + matrix_literal(matrix),
        "polyop.setVertSelection n " + bit_array_literal(selection.verts),
        "polyop.setEdgeSelection n (tarvexEdgesOfPairs n #(%s))" % pairs,
        "polyop.setFaceSelection n " + bit_array_literal(selection.faces),
    ]
    lines += _call_lines(call)
    lines += [
        "select n",
        "n.transform = matrix3 1",
        "exportFile %s #noPrompt selectedOnly:true" % script_string(out_path),
        'format "%s%%\\n" (polyop.getVertSelection n)' % MARK_VERTS,
        "tarvexPrintEdges n (polyop.getEdgeSelection n)",
        'format "%s%%\\n" (polyop.getFaceSelection n)' % MARK_FACES,
    ]
    return "\n".join(lines) + "\n"


# ---- the reply ------------------------------------------------------------------------------


def parse_bit_array(text):
    """Zero-based numbers of a printed bit array such as `#{1..3, 7}`."""
    body = text.strip()
    if not (body.startswith("#{") and body.endswith("}")):
        raise BridgeError("tarvex printed an unexpected selection: " + body[:80])
    numbers = []
    for part in body[2:-1].split(","):
        part = part.strip()
        if not part:
            continue
        if ".." in part:
            a, b = part.split("..")
            numbers.append(np.arange(int(a), int(b) + 1, dtype=np.int64))
        else:
            numbers.append(np.array([int(part)], np.int64))
    return (np.concatenate(numbers) if numbers else np.zeros(0, np.int64)) - 1


@dataclass
class Reply:
    mesh: MeshData
    selection: Selection
    result: str
    listener: str  # what the script printed besides the marked lines
    # The pictures the call made (each frame-buffer window is a file in the run's folder).
    images: list = field(default_factory=list)


def parse_reply(stdout, mesh_bytes, carrier=MESH_FILE):
    selection = Selection()
    result = ""
    listener = []
    for line in stdout.splitlines():
        if line.startswith(MARK_RESULT):
            result = line[len(MARK_RESULT):]
        elif line.startswith(MARK_VERTS):
            selection.verts = parse_bit_array(line[len(MARK_VERTS):])
        elif line.startswith(MARK_FACES):
            selection.faces = parse_bit_array(line[len(MARK_FACES):])
        elif line.startswith(MARK_EDGES):
            ends = np.array(line[len(MARK_EDGES):].split(), np.int64) - 1
            selection.edges = ends.reshape(-1, 2)
        else:
            listener.append(line)
    if carrier == MESH_FILE:
        mesh, selection = parse_mesh_file(mesh_bytes)
    else:
        mesh = parse_obj(mesh_bytes.decode())
    return Reply(mesh, selection, result, "\n".join(listener))


_ERROR_PLACE = re.compile(r"^.*?:\d+:\d+: ")
_OBJ_PLACE = re.compile(r"^.*?\.obj(:\d+)?: ")
_MESH_FILE_PLACE = re.compile(r"^host\.importMesh: (.*?\.tvxm: )?")


def failure_message(stdout, stderr):
    """The reason of a failed run in a user's words: the host's refusal of the mesh, or the
    script error without the place in the generated script."""
    if MARK_REFUSED in stdout:
        # "importFile: /tmp/.../in.obj:7: face 1: ..." names a file the user never saw.
        # tarvex writes the refusal on standard error.
        reasons = [_OBJ_PLACE.sub("", line[len("importFile: "):]) for line in stderr.splitlines()
                   if line.startswith("importFile: ")]
        return "tarvex refused the mesh: " + ("; ".join(reasons) or "no reason given")
    lines = [line for line in stderr.strip().splitlines() if line.strip()]
    if not lines:
        return "tarvex failed without a message"
    message = _ERROR_PLACE.sub("", lines[-1])
    if message.startswith("host.importMesh: "):
        return "tarvex refused the mesh: " + _MESH_FILE_PLACE.sub("", message)
    return message


def run_tool(tarvex, folder, mesh, selection, matrix, call, timeout=600, carrier=MESH_FILE):
    """Runs the call in `tarvex` on the mesh; the reply, or BridgeError with the reason. The
    folder keeps the run's files (and the pictures the call made) until the caller is done."""
    in_path = os.path.join(folder, "in." + carrier)
    out_path = os.path.join(folder, "out." + carrier)
    script_path = os.path.join(folder, "call.ms")
    kept_path = os.path.join(folder, "kept." + MESH_FILE)
    if call.kept_mesh is not None:
        with open(kept_path, "wb") as f:
            f.write(call.kept_mesh)
    if carrier == MESH_FILE:
        with open(in_path, "wb") as f:
            f.write(format_mesh_file(mesh, selection))
    else:
        with open(in_path, "w") as f:
            f.write(format_obj(mesh))
    with open(script_path, "w") as f:
        f.write(generate_script(in_path, out_path, call, selection, matrix, carrier, kept_path))
    command = [tarvex, "run", script_path, "--out", folder]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    except FileNotFoundError:
        raise BridgeError("tarvex was not found at %r; set its path in the add-on preferences" % tarvex)
    except subprocess.TimeoutExpired:
        raise BridgeError("tarvex took longer than %d seconds and was stopped" % timeout)
    except OSError as e:
        raise BridgeError("tarvex could not be started: %s" % e)
    if done.returncode != 0:
        raise BridgeError(failure_message(done.stdout, done.stderr))
    try:
        with open(out_path, "rb") as f:
            mesh_bytes = f.read()
    except OSError:
        raise BridgeError("tarvex wrote no mesh back")
    reply = parse_reply(done.stdout, mesh_bytes, carrier)
    reply.images = sorted(glob.glob(os.path.join(folder, "*.png")) + glob.glob(os.path.join(folder, "*.exr")))
    return reply
