#!/usr/bin/env bash
# Benchmark of the polling tick with unrelated files in the input folder (tick.cpp).
#   bench/tick.sh [FILES [TICKS]]     defaults: 10000 files, 50 ticks of each kind
exec "$(dirname "$0")/run_program.sh" tamblo-bench-tick "$@"
