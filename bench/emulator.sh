#!/usr/bin/env bash
# Benchmark of the emulated Shtrih-M registrar alone (emulator_calls.cpp): µs per driver call.
#   bench/emulator.sh [RECEIPTS [LINES]]     defaults: 300 receipts of 30 lines
exec "$(dirname "$0")/run_program.sh" tamblo-bench-emulator "$@"
