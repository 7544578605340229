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

BUILD_DIR=${TAMBLO_BUILD_DIR:-build}
FIRST=${1:-1000}
TOTAL=${2:-10000}
LINES=${3:-1000000}

command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (Debian package sqlite3)" >&2; exit 2; }
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" --target tamblo-checkd tamblo-bench-log >/dev/null

work=$(mktemp -d "$PWD/$BUILD_DIR/bench-memory.XXXXXX")
checkd=
cleanup() {
    if [ -n "$checkd" ]; then kill -9 "$checkd" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$checkd/status"; }

# Receipt files from number $1 to $2 into a staged folder that appears whole by one rename.
drop() {
    python3 - "$data/stage" "$1" "$2" <<'PY'
import os, sys
folder, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder)
for n in range(first, last + 1):
    price = n % 900 + 10
    rows = ["head|1|M-%d|0||1||0||" % n]
    for i in range(1, 4):
        rows.append("goods|%d|Товар %d|1|%d|1|4|0|%d||4|1" % (i, i, price, price))
    rows.append("end|0|%d|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0" % (3 * price))
    with open(os.path.join(folder, "ch_%07d.txt" % n), "wb") as f:
        f.write(("\r\n".join(rows) + "\r\n").encode("utf-8"))
PY
    mv "$data/stage" "$data/drop"
    python3 - "$data/archive" "$2" "$data/drop" <<'PY'
import os, sys, time
folder, count, drop = sys.argv[1], int(sys.argv[2]), sys.argv[3]
while not (os.path.isdir(folder) and len(os.listdir(folder)) >= count):
    time.sleep(0.1)
os.rmdir(drop)
PY
}

data="$work/data"
env -u TAMBLO_CHECK_HOME "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" --init >/dev/null
sqlite3 "$data/db.sqlite" "UPDATE ini SET Interval = 1, CatIN = '$data/drop/'"
env -u TAMBLO_CHECK_HOME TAMBLO_CHECK_WAIT_SCALE=0 \
    "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" >/dev/null 2>&1 &
checkd=$!
sleep 3
idle=$(rss_mb)
drop 1 "$FIRST"
after_first=$(rss_mb)
drop $((FIRST + 1)) "$TOTAL"
after_total=$(rss_mb)
kill -TERM "$checkd"
wait "$checkd" || true
checkd=

log_line=$("$BUILD_DIR/bin/tamblo-bench-log" "$LINES" "$work/logs" | tail -1)
growth=$(awk -v a="$after_first" -v b="$after_total" 'BEGIN { printf "%.1f", b - a }')
echo "tamblo-checkd resident memory: idle $idle MB; after $FIRST receipts $after_first MB; after $TOTAL receipts $after_total MB (growth $growth MB)"
echo "$log_line"
echo "memory: idle $idle MB, receipts $FIRST -> $TOTAL: +$growth MB; $log_line"
