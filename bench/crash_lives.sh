#!/usr/bin/env bash
# The crash test of tests/e2e (CrashTest), run longer than CI runs it: tamblo-checkd killed
# with SIGKILL at random moments while receipt files arrive, with registrar faults now and
# then, and every file checked against the emulated fiscal storage. Prints the figures.
#
#   bench/crash_lives.sh [LIVES [FILES [SEED]]]     defaults: 1000 lives, 200 files, a new seed
#
# Builds what it needs into ./build (TAMBLO_BUILD_DIR to change it) first.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
bench_build test_e2e tamblo-checkd tamblo-registrar

export TAMBLO_CRASH_LIVES=${1:-1000}
export TAMBLO_CRASH_FILES=${2:-200}
if [ -n "${3:-}" ]; then
    export TAMBLO_CRASH_SEED=$3
fi
exec "$BUILD_DIR/bin/test_e2e" --gtest_filter='CrashTest.*' --gtest_brief=1
