#!/usr/bin/env bash
# Builds the tree incrementally into build/. CMake configures the folder the first time; after that
# the build re-runs it only when a CMake file, a file CMake read or a globbed file list changed (every
# glob is CONFIGURE_DEPENDS), so that a ctest reading the folder's test lists is not disturbed.
# Builds started at the same time (./run, ./test, bench/run; the test suite starts several ./run)
# take turns on one lock: two builds in one folder at once can corrupt it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/cmake/install-deps.sh"
build="$top/build"
mkdir -p "$build"
exec 9>"$build/.build.lock"
flock 9
if [ ! -f "$build/build.ninja" ] || [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja >"$top/build.configure.log" 2>&1 || { cat "$top/build.configure.log" >&2; exit 1; }
fi
# JOBS limits parallel compile jobs (default: every processor).
ninja -C "$build" -j "${JOBS:-$(nproc)}" "$@"
