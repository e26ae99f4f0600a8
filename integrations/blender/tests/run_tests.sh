#!/bin/sh
# Runs the add-on's tests in Blender: all of them in background mode, then the undo test
# (Blender keeps undo steps only with a window) under a virtual display when xvfb-run is
# installed, after checking that the committed tool table is up to date. Exits 77, the skip
# status, when Blender or numpy is missing.
#   run_tests.sh TARVEX
set -u
tarvex=${1:?usage: run_tests.sh TARVEX}
here=$(cd "$(dirname "$0")" && pwd)
# The committed tool table must be the one this build's signatures give.
if command -v python3 >/dev/null 2>&1; then
  python3 "$here/../generate_tool_table.py" --tarvex "$tarvex" --check || exit 1
fi
if ! command -v blender >/dev/null 2>&1; then
  echo "SKIPPED: Blender is not installed; scripts/install-deps --with-blender installs it"
  exit 77
fi
if ! blender -b --factory-startup --python-exit-code 1 --python-expr "import numpy" >/dev/null 2>&1; then
  echo "SKIPPED: Blender's Python has no numpy; scripts/install-deps --with-blender installs it"
  exit 77
fi
run() {
  # Blender's own startup lines are noise here; the tests' report is kept.
  "$@" 2>&1 | grep -v -e '^Blender [0-9]' -e '^Read prefs' -e '^Read blend' -e '^Info: '
}
# Runs one Blender command of tests and tells whether its report ends in OK. Blender itself
# has been seen to crash on a heavily loaded machine before the tests report (no "OK" and no
# "FAILED" line); such a run is started once more, while a failed test is never retried.
suite() {
  out=$(run "$@"; echo "rc=$?")
  echo "$out"
  echo "$out" | grep -q '^OK' && return 0
  echo "$out" | grep -q '^FAILED' && return 1
  echo "NOTE: Blender ended before the tests reported; running them once more"
  out=$(run "$@"; echo "rc=$?")
  echo "$out"
  echo "$out" | grep -q '^OK'
}
status=0
suite blender -b --factory-startup --python-exit-code 1 --python "$here/test_bridge.py" -- "$tarvex" ||
  status=1
if command -v xvfb-run >/dev/null 2>&1; then
  suite xvfb-run -a -s "-screen 0 1280x800x24" blender --factory-startup --python-exit-code 1 \
    --python "$here/test_bridge.py" -- "$tarvex" RoundTrip.test_undo_restores_the_mesh_exactly ||
    status=1
else
  echo "NOTE: xvfb-run is not installed, so the undo test (which needs a window) did not run"
fi
exit $status
