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

. bench/common.sh
COUNT=${1:-1000}
shift || true
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(3 30)

bench_require sqlite3 sqlite3
bench_build tamblo-checkd tamblo-fsync-count

bench_workdir receipts

summary=()
for lines in "${SIZES[@]}"; do
    data="$work/data-$lines"
    env -u TAMBLO_CHECK_HOME "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" --init >/dev/null
    # The input folder appears whole by one rename once the server is idle.
    sqlite3 "$data/db.sqlite" "UPDATE ini SET Interval = 1, CatIN = '$data/drop/'"

    bench/receipt_files.py write "$data/stage" 1 "$COUNT" "$lines" B

    env -u TAMBLO_CHECK_HOME TAMBLO_CHECK_WAIT_SCALE=0 \
        TAMBLO_CHECK_EMULATOR_STATS="$work/emulator-$lines.txt" \
        TAMBLO_FSYNC_COUNT="$work/fsync-$lines.txt" \
        LD_PRELOAD="$PWD/$BUILD_DIR/lib/libtamblo-fsync-count.so" \
        "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" >"$work/checkd-$lines.log" 2>&1 &
    checkd=$!
    pids=("$checkd")
    for _ in $(seq 300); do
        grep -q 'Нет связи с сервером статистики' "$work/checkd-$lines.log" && break
        sleep 0.1
    done
    sleep 1.2 # a tick or two with nothing to do
    cpu_before=$(awk '{ print $14 + $15 }' "/proc/$checkd/stat")
    mv "$data/stage" "$data/drop"

    bench/receipt_files.py wait "$data/archive" "$COUNT"
    cpu_after=$(awk '{ print $14 + $15 }' "/proc/$checkd/stat")
    rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$checkd/status")
    kill -TERM "$checkd"
    wait "$checkd" || true
    pids=()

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
