#!/usr/bin/env bash
# Runs every libFuzzer target for SECONDS each (60 by default) and prints, per target, the
# executions of this run, the total over every run recorded in this build folder, and the
# findings (crashes, sanitizer reports, leaks, time-outs, memory blow-ups). Exits 1 when a
# target found something; its inputs are kept under FUZZ_DIR/findings/<target>/ to replay with
#   FUZZ_DIR/bin/fuzz_<target> FILE
#
#   bench/fuzz.sh [SECONDS] [TARGET...]
#
# The targets are built first (clang, TAMBLO_FUZZ=ON) into FUZZ_DIR (build-fuzz by default).
# Each target starts from the seeds in fuzz/corpus/<target> plus what earlier runs found
# (FUZZ_DIR/corpus/<target>), with fuzz/dict/<target>.dict when there is one. FUZZ_NICE
# (default 0) runs the targets under nice.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-60}
shift || true
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}
FUZZ_NICE=${FUZZ_NICE:-0}

command -v clang++ >/dev/null || { echo "clang++ is missing (Debian package clang)" >&2; exit 2; }
cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAMBLO_FUZZ=ON -DTAMBLO_BUILD_TESTS=OFF >/dev/null
cmake --build "$FUZZ_DIR" --target fuzz -j "${FUZZ_BUILD_JOBS:-$(nproc)}" >/dev/null

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for f in fuzz/*_fuzz.cpp; do
        n=$(basename "$f" _fuzz.cpp)
        [ -x "$FUZZ_DIR/bin/fuzz_$n" ] && targets+=("$n")
    done
fi

ledger="$FUZZ_DIR/fuzz-executions.tsv" # target, seconds, executions, findings, per run
printf '%-16s %8s %12s %10s %14s %s\n' target seconds executions "exec/s" "total execs" findings
failed=0
for t in "${targets[@]}"; do
    bin="$FUZZ_DIR/bin/fuzz_$t"
    [ -x "$bin" ] || { echo "no target $t" >&2; exit 2; }
    work="$FUZZ_DIR/corpus/$t"
    found="$FUZZ_DIR/findings/$t"
    mkdir -p "$work" "$found" "fuzz/corpus/$t"
    opts=(-max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=8192
          -print_final_stats=1 -artifact_prefix="$found/")
    [ -f "fuzz/dict/$t.dict" ] && opts+=(-dict="fuzz/dict/$t.dict")
    before=$(find "$found" -type f | wc -l)
    log="$FUZZ_DIR/fuzz-$t.log"
    # libFuzzer exits non-zero on a finding; the findings folder is what counts.
    nice -n "$FUZZ_NICE" "$bin" "${opts[@]}" "$work" "fuzz/corpus/$t" >"$log" 2>&1 || true
    after=$(find "$found" -type f | wc -l)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    execs=${execs:-0}
    new=$((after - before))
    printf '%s\t%s\t%s\t%s\n' "$t" "$SECONDS_EACH" "$execs" "$new" >>"$ledger"
    total=$(awk -F'\t' -v t="$t" '$1 == t { s += $3 } END { print s + 0 }' "$ledger")
    printf '%-16s %8s %12s %10s %14s %s\n' "$t" "$SECONDS_EACH" "$execs" \
        "$((execs / (SECONDS_EACH > 0 ? SECONDS_EACH : 1)))" "$total" "$new"
    if [ "$new" -gt 0 ] || grep -q -E '^==[0-9]+==ERROR|^SUMMARY: ' "$log"; then
        failed=1
        grep -E 'property broken|runtime error|^==[0-9]+==ERROR|^SUMMARY' "$log" | head -5 | sed 's/^/    /'
        echo "    log: $log; inputs: $found/"
    fi
done
exit $failed
