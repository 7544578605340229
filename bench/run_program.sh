#!/usr/bin/env bash
# Builds one benchmark program into ./build (TAMBLO_BUILD_DIR to change it) and runs it in
# there, so that what it writes lands on the build disk:  bench/run_program.sh TARGET [ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
target=$1
shift
bench_build "$target"
cd "$BUILD_DIR"
exec "./bin/$target" "$@"
