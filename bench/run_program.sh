#!/usr/bin/env bash
# Builds one benchmark program into ./build (TAMBLO_BUILD_DIR to change it) and runs it in
# there, so that what it writes lands on the build disk:  bench/run_program.sh TARGET [ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TAMBLO_BUILD_DIR:-build}
target=$1
shift
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" --target "$target" >/dev/null
cd "$BUILD_DIR"
exec "./bin/$target" "$@"
