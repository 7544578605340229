#!/usr/bin/env bash
# Benchmark of the resident memory of tamblo-checkd: idle after start-up, after FIRST receipt
# files and after TOTAL receipt files (3 goods lines each, waits scaled to 0, on the emulated
# Shtrih-M registrar), and of the monitor log after LINES lines (tamblo-bench-log: the
# server's log with its daily file, in a process of its own).
#
#   bench/memory.sh [FIRST [TOTAL [LINES]]]     defaults: 1000, 10000, 1000000
#
# Goals: idle ≤ 40 MB; growth between FIRST and TOTAL receipts ≤ 2 MB; growth over LINES
# log lines ≤ 2 MB. The last line holds the figures.
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/common.sh
FIRST=${1:-1000}
TOTAL=${2:-10000}
LINES=${3:-1000000}

bench_require sqlite3 sqlite3
bench_build tamblo-checkd tamblo-bench-log

bench_workdir memory

rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$checkd/status"; }

# Receipt files from number $1 to $2 into a staged folder that appears whole by one rename.
drop() {
    bench/receipt_files.py write "$data/stage" "$1" "$2" 3 M
    mv "$data/stage" "$data/drop"
    bench/receipt_files.py wait "$data/archive" "$2"
    rmdir "$data/drop"
}

data="$work/data"
env -u TAMBLO_CHECK_HOME "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" --init >/dev/null
sqlite3 "$data/db.sqlite" "UPDATE ini SET Interval = 1, CatIN = '$data/drop/'"
env -u TAMBLO_CHECK_HOME TAMBLO_CHECK_WAIT_SCALE=0 \
    "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" >/dev/null 2>&1 &
checkd=$!
pids=("$checkd")
sleep 3
idle=$(rss_mb)
drop 1 "$FIRST"
after_first=$(rss_mb)
drop $((FIRST + 1)) "$TOTAL"
after_total=$(rss_mb)
kill -TERM "$checkd"
wait "$checkd" || true
pids=()

log_line=$("$BUILD_DIR/bin/tamblo-bench-log" "$LINES" "$work/logs" | tail -1)
growth=$(awk -v a="$after_first" -v b="$after_total" 'BEGIN { printf "%.1f", b - a }')
echo "tamblo-checkd resident memory: idle $idle MB; after $FIRST receipts $after_first MB; after $TOTAL receipts $after_total MB (growth $growth MB)"
echo "$log_line"
echo "memory: idle $idle MB, receipts $FIRST -> $TOTAL: +$growth MB; $log_line"
