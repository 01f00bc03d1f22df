#!/usr/bin/env bash
# Configures and builds the tree incrementally into build/. Configuring runs every time because
# source folders and test programs are found by globbing; it takes about a second.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/cmake/install-deps.sh"
build="$top/build"
cmake -S "$top" -B "$build" -G Ninja >"$top/build.configure.log" 2>&1 || { cat "$top/build.configure.log" >&2; exit 1; }
# JOBS limits parallel compile jobs (default: every processor).
ninja -C "$build" -j "${JOBS:-$(nproc)}" "$@"
