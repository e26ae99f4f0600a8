#!/usr/bin/env python3
"""Writes tarvex_bridge/tool_table.json, the tools the add-on offers, from the signature
table of a built `tarvex` and the function table of README.md (its groups and the order of
its families).

    generate_tool_table.py [--tarvex PATH] [--check]

A tool is offered when this build has it and a call on an edit mesh can be made from
operator properties alone: it changes the selection, the positions or the topology (or it
bakes a map, which becomes a Blender image), needs no cursor, drag, panel, file or second
node, and its arguments are switches, numbers, points, the mesh's own selection or its map
channel (the active UV map, channel 1 on the host's side). Tools that need a call earlier in
the same run (a symmetry make the gather, a paste the copy) get it replayed on the mesh the
earlier call ran on, which the add-on keeps. `--check` compares instead of writing and fails
when the committed table is out of date.
"""

import argparse
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TABLE = os.path.join(HERE, "tarvex_bridge", "tool_table.json")

# Effect bits of the signature table.
EDITS_SELECTION, EDITS_GEOMETRY, EDITS_TOPOLOGY = 1 << 0, 1 << 1, 1 << 2
EDITS_STATE, EDITS_SCENE, SHOWS_BITMAP, READS_MOUSE = 1 << 3, 1 << 4, 1 << 5, 1 << 6
READS_FILES, WRITES_FILES, OPENS_PANEL, DRAG_PROTOCOL = 1 << 8, 1 << 9, 1 << 10, 1 << 11
EDITABLE_POLY_PATH = 1 << 0

MESH_EDITS = EDITS_SELECTION | EDITS_GEOMETRY | EDITS_TOPOLOGY
# These need a live host. (State a tool keeps for later calls is lost when `tarvex` exits;
# the tools that depend on an earlier call's state are drags, get that call in the same run
# (COMPOSED), or are left out below.) The viewport canvas is among them: it paints a picture
# of the host's own viewport under the host's cursor.
NOT_FROM_AN_OPERATOR = (
    EDITS_SCENE | READS_MOUSE | READS_FILES | WRITES_FILES | OPENS_PANEL | DRAG_PROTOCOL
)
PROPERTY_KINDS = {"bool", "int", "float", "point3"}
# Setting the selection is Blender's own work.
LEFT_OUT = {"TarvSetSel"}
SELECTION_ROLES = {"vertexSet", "edgeSet", "faceSet", "levelSet"}
# Calls whose only effect is what they keep for a later call, which ends with the run: the
# add-on keeps the mesh they ran on and replays them at the start of the later call's run.
KEPT = {"TarvSymmetryGather", "TarvSymmetryCopy"}
REPLAYS = {"TarvSymmetryMake": "TarvSymmetryGather", "TarvSymmetryPaste": "TarvSymmetryCopy"}
# Defaults where the fuzzing range of the signature table is no good start for a user: a
# map of 512 x 512, a gather threshold that matches a symmetric mesh's own vertices, the make
# that copies the positive half.
PIXELS_DEFAULT = 512
DEFAULTS = {("TarvSymmetryGather", "threshold"): 0.001, ("TarvSymmetryMake", "mode"): 1}


def read_signatures(tarvex):
    text = subprocess.run(
        [tarvex, "-e", 'format "%" (host.signaturesJson())'],
        capture_output=True, text=True, check=True,
    ).stdout
    return json.loads(text[text.index("["):text.rindex("]") + 1])


def read_readme_families(path):
    """[(group, [family, ...]), ...] in the order of README's function table."""
    groups = []
    for line in open(path, encoding="utf-8"):
        if not line.startswith("|"):
            if groups:
                break  # the end of the function table
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3 or cells[0] in ("Family", "---"):
            continue
        bold = re.fullmatch(r"\*\*(.+)\*\*", cells[0])
        if bold:
            groups.append((bold.group(1), []))
        elif groups:
            groups[-1][1].append(cells[0])
    return groups


def default_of(tool, arg):
    if (tool, arg["name"]) in DEFAULTS:
        return DEFAULTS[(tool, arg["name"])]
    if arg["role"] == "pixels":
        return PIXELS_DEFAULT
    low, high = arg["low"], arg["high"]
    value = min(max(0, low), high) if low != high else 0
    return int(value) if arg["kind"] == "int" else float(value)


def operator_argument(tool, arg):
    """The property an argument becomes, or None when the operator cannot fill it."""
    kind, role = arg["kind"], arg["role"]
    if kind == "bitarray" and role in SELECTION_ROLES:
        return {"name": arg["name"], "kind": "selection", "role": role}
    if kind == "int" and role == "mapChannel":
        return {"name": arg["name"], "kind": "mapChannel"}
    if kind in PROPERTY_KINDS:
        prop = {"name": arg["name"], "kind": kind, "role": role, "low": arg["low"], "high": arg["high"]}
        if kind in ("int", "float"):
            prop["default"] = default_of(tool, arg)
        return prop
    return None


def operator_arguments(signature):
    """The tool's arguments after the node as the table gives them, or None."""
    args = signature["args"]
    if not args or args[0]["kind"] != "node":
        return None
    own = []
    for arg in args[1:]:
        if arg["kind"] in ("useModifier", "modifier"):
            own.append({"name": arg["name"], "kind": arg["kind"]})
            continue
        if arg["optional"]:
            continue
        prop = operator_argument(signature["name"], arg)
        if prop is None:
            return None
        own.append(prop)
    return own


def offered_tool(signature):
    name, effects = signature["name"], signature["effects"]
    if not signature["registered"] or not signature["paths"] & EDITABLE_POLY_PATH:
        return None
    makes_image = effects & SHOWS_BITMAP and not effects & MESH_EDITS
    if not (effects & MESH_EDITS or makes_image or name in KEPT) or effects & NOT_FROM_AN_OPERATOR:
        return None
    if name in LEFT_OUT:
        return None
    own = operator_arguments(signature)
    if own is None:
        return None
    tool = {"name": name, "args": own}
    if makes_image:
        tool["run"] = "image"
    if name in KEPT:
        tool["kept"] = True
    if name in REPLAYS:
        tool["replays"] = REPLAYS[name]
    return tool


def build_table(signatures, groups):
    by_family = {}
    for s in signatures:
        tool = offered_tool(s)
        if tool:
            by_family.setdefault(s["family"], []).append(tool)
    table = []
    for group, families in groups:
        entries = [{"family": f, "tools": by_family[f]} for f in families if f in by_family]
        if entries:
            table.append({"group": group, "families": entries})
    return table


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarvex", default=os.path.join(ROOT, "build", "release", "bin", "tarvex"))
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    table = build_table(read_signatures(options.tarvex), read_readme_families(os.path.join(ROOT, "README.md")))
    text = json.dumps(table, indent=1) + "\n"
    if options.check:
        current = open(TABLE, encoding="utf-8").read() if os.path.exists(TABLE) else ""
        if current != text:
            sys.exit("tool_table.json is out of date: run integrations/blender/generate_tool_table.py")
        return
    with open(TABLE, "w", encoding="utf-8") as f:
        f.write(text)
    print("%s: %d tools" % (TABLE, sum(len(f["tools"]) for g in table for f in g["families"])))


if __name__ == "__main__":
    main()
