#!/usr/bin/env bash
# Benchmark of the receipt file road end to end on tamblo-checkd: COUNT receipt files of LINES
# goods lines each appear at once in the input folder of a running server (one rename of a
# staged folder), the waits scaled to 0, on the emulated Shtrih-M registrar. Measured in the
# same run:
#   - ms per receipt: from the first result file to the last, over COUNT - 1 receipts;
#   - the server's own share: that time less the time spent inside the emulated driver's calls
#     (the emulator reports it), as ms per receipt and as a share of the whole;
#   - CPU ms per receipt of the process (user + system);
#   - fsyncs per receipt, by file: the server's own (database, result files, logs) and the
#     emulated registrar's (a preloaded counter wraps fsync and fdatasync);
#   - resident memory of the process after the receipts.
#
#   bench/receipt_files.sh [COUNT [LINES...]]     defaults: 1000 files, of 3 and of 30 lines
#
# Goals: 3 lines ≤ 8 ms per receipt, 30 lines ≤ 20 ms, server fsyncs ≤ 3 per receipt.
# The last line holds the figures of every size.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${TAMBLO_BUILD_DIR:-build}
COUNT=${1:-1000}
shift || true
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(3 30)

command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (Debian package sqlite3)" >&2; exit 2; }
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" --target tamblo-checkd tamblo-fsync-count >/dev/null

# On the build disk, not a memory file system: the syncs must be real.
work=$(mktemp -d "$PWD/$BUILD_DIR/bench-receipts.XXXXXX")
checkd=
cleanup() {
    if [ -n "$checkd" ]; then kill -9 "$checkd" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

summary=()
for lines in "${SIZES[@]}"; do
    data="$work/data-$lines"
    env -u TAMBLO_CHECK_HOME "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" --init >/dev/null
    # The input folder appears whole by one rename once the server is idle.
    sqlite3 "$data/db.sqlite" "UPDATE ini SET Interval = 1, CatIN = '$data/drop/'"

    python3 - "$data/stage" "$COUNT" "$lines" <<'PY'
import os, sys
folder, count, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder)
for n in range(1, count + 1):
    rows = ["head|1|B-%d|0||1||0||" % n]
    total = 0
    for i in range(1, lines + 1):
        price = (n * 7 + i) % 900 + 10
        total += price
        rows.append("goods|%d|Товар %d|1|%d|1|4|0|%d||4|1" % (i, i, price, price))
    rows.append("end|0|%d|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0" % total)
    with open(os.path.join(folder, "ch_%06d.txt" % n), "wb") as f:
        f.write(("\r\n".join(rows) + "\r\n").encode("utf-8"))
PY

    env -u TAMBLO_CHECK_HOME TAMBLO_CHECK_WAIT_SCALE=0 \
        TAMBLO_CHECK_EMULATOR_STATS="$work/emulator-$lines.txt" \
        TAMBLO_FSYNC_COUNT="$work/fsync-$lines.txt" \
        LD_PRELOAD="$PWD/$BUILD_DIR/lib/libtamblo-fsync-count.so" \
        "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" >"$work/checkd-$lines.log" 2>&1 &
    checkd=$!
    for _ in $(seq 300); do
        grep -q 'Нет связи с сервером статистики' "$work/checkd-$lines.log" && break
        sleep 0.1
    done
    sleep 1.2 # a tick or two with nothing to do
    cpu_before=$(awk '{ print $14 + $15 }' "/proc/$checkd/stat")
    mv "$data/stage" "$data/drop"

    python3 - "$data/archive" "$COUNT" <<'PY'
import os, sys, time
folder, count = sys.argv[1], int(sys.argv[2])
end = time.time() + 3600
while time.time() < end:
    if os.path.isdir(folder) and len(os.listdir(folder)) >= count:
        sys.exit(0)
    time.sleep(0.05)
sys.exit("not every receipt was archived")
PY
    cpu_after=$(awk '{ print $14 + $15 }' "/proc/$checkd/stat")
    rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$checkd/status")
    kill -TERM "$checkd"
    wait "$checkd" || true
    checkd=

    printed=$(sqlite3 "$data/db.sqlite" "SELECT COUNT(*) FROM HeadCheck")
    [ "$printed" -eq "$COUNT" ] || { echo "FAIL: $printed receipts stored of $COUNT" >&2; exit 1; }

    read -r line_ms own_ms cpu_ms <<<"$(python3 - "$data/out" "$COUNT" "$work/emulator-$lines.txt" \
        "$cpu_before" "$cpu_after" <<'PY'
import os, sys
folder, count, stats = sys.argv[1], int(sys.argv[2]), sys.argv[3]
ticks = os.sysconf("SC_CLK_TCK")
times = sorted(os.stat(os.path.join(folder, n)).st_mtime_ns for n in os.listdir(folder))
per = (times[-1] - times[0]) / 1e6 / (len(times) - 1)
calls, ns = (int(v) for v in open(stats).read().split())
# The emulator's share of the measured span: its calls of every receipt but the first.
emulator = ns / 1e6 / count
cpu = (int(sys.argv[5]) - int(sys.argv[4])) * 1000 / ticks / count
print("%.2f %.2f %.2f" % (per, per - emulator, cpu))
PY
)"
    read -r db_syncs reg_syncs log_syncs result_syncs other_syncs <<<"$(awk '{ print $2 }' "$work/fsync-$lines.txt" | xargs)"
    server_syncs=$(awk -v a="$db_syncs" -v b="$log_syncs" -v c="$result_syncs" -v d="$other_syncs" \
        -v n="$COUNT" 'BEGIN { printf "%.2f", (a + b + c + d) / n }')
    emu_syncs=$(awk -v a="$reg_syncs" -v n="$COUNT" 'BEGIN { printf "%.2f", a / n }')
    share=$(awk -v a="$own_ms" -v b="$line_ms" 'BEGIN { printf "%.0f", 100 * a / b }')
    echo "$COUNT files of $lines goods lines: $line_ms ms per receipt; server's own work $own_ms ms ($share%);" \
        "CPU $cpu_ms ms per receipt; fsyncs per receipt: server $server_syncs" \
        "(database $db_syncs, result files $result_syncs, logs $log_syncs, other $other_syncs in all)," \
        "emulated registrar $emu_syncs; resident memory $((rss_kb / 1024)) MB"
    summary+=("${lines} lines: ${line_ms} ms/receipt, own ${own_ms} ms (${share}%), fsyncs server ${server_syncs} + emulator ${emu_syncs}")
done
(IFS=';'; echo "receipt files (${COUNT} each): ${summary[*]}")
