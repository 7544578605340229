#!/usr/bin/env bash
# Benchmark of receipts on a registrar reached over the wire: tamblo-checkd prints COUNT receipt
# files of 3 and of 30 goods lines on the emulated Shtrih-M registrar 1 served by
# tamblo-registrar over a pseudo-terminal (at 115200 baud) and over TCP, each command taking
# the device's execution time of --exec (a receipt close 410 ms, as a real device's). From
# the served line's own figures (tamblo-registrar serve --stats), per receipt:
#   - frames, bytes and round trips on the wire (a round trip: a frame or an ENQ the host sent
#     and waited on);
#   - bytes against the protocol's minimum for the receipt: the ENQ that starts a session,
#     the opening of the receipt, its items and its close, each frame with its ACK (and on
#     TCP the device's FFh after each answer);
#   - the server's own time: the time per receipt (first result file to last) less the
#     device's time (from each command's frame to its answer, execution time included), and
#     the bytes' time on the line at 115200 baud for comparison.
#
#   bench/wire.sh [COUNT [EXEC]]     defaults: 40 receipts, EXEC "FNCloseCheckEx=410"
#
# Goals: round trips <= lines + 8; bytes within 10% of the minimum; the server's own time
# <= 2 ms plus the bytes' time on the line. The last line holds the figures.
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/common.sh
COUNT=${1:-40}
EXEC=${2:-FNCloseCheckEx=410}

bench_require sqlite3 sqlite3
bench_build tamblo-checkd tamblo-registrar

bench_workdir wire

summary=()
for line in pty tcp; do
    for lines in 3 30; do
        data="$work/data-$line-$lines"
        stats="$work/stats-$line-$lines.json"
        env -u TAMBLO_CHECK_HOME "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" --init >/dev/null
        sqlite3 "$data/db.sqlite" "UPDATE ini SET Interval = 1, CatIN = '$data/drop/'"
        if [ "$line" = pty ]; then
            where=(--pty "$data/ttyShtrih1")
            device=(--connection com --tty "$data/ttyShtrih1" --baud-index 6)
        else
            port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
            where=(--tcp "127.0.0.1:$port")
            device=(--connection tcp --ip 127.0.0.1 --ip-port "$port")
        fi
        env -u TAMBLO_CHECK_HOME "$BUILD_DIR/bin/tamblo-registrar" --data-dir "$data" \
            serve shtrih 1 "${where[@]}" --exec "$EXEC" --stats "$stats" \
            >"$work/serve-$line-$lines.log" 2>&1 &
        serve=$!
        pids=("$serve")
        for _ in $(seq 100); do
            grep -q 'served on' "$work/serve-$line-$lines.log" && break
            sleep 0.1
        done
        env -u TAMBLO_CHECK_HOME "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" \
            registrar set 1 --device "${device[@]}" >/dev/null

        bench/receipt_files.py write "$data/stage" 1 "$COUNT" "$lines" W

        env -u TAMBLO_CHECK_HOME TAMBLO_CHECK_WAIT_SCALE=0 \
            "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" >"$work/checkd-$line-$lines.log" 2>&1 &
        checkd=$!
        pids=("$serve" "$checkd")
        for _ in $(seq 300); do
            grep -q 'Нет связи с сервером статистики' "$work/checkd-$line-$lines.log" && break
            sleep 0.1
        done
        sleep 1.2 # a tick or two with nothing to do
        cp "$stats" "$work/before.json"
        mv "$data/stage" "$data/drop"
        bench/receipt_files.py wait "$data/archive" "$COUNT"
        cp "$stats" "$work/after.json"
        kill -TERM "$checkd"
        wait "$checkd" || true
        kill -TERM "$serve"
        wait "$serve" || true
        pids=()

        printed=$(sqlite3 "$data/db.sqlite" "SELECT COUNT(*) FROM HeadCheck")
        [ "$printed" -eq "$COUNT" ] || { echo "FAIL: $printed receipts stored of $COUNT" >&2; exit 1; }

        figures=$(python3 - "$data/out" "$COUNT" "$lines" "$work/before.json" "$work/after.json" "$line" <<'PY'
import json, os, sys
folder, count, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
before, after = json.load(open(sys.argv[4])), json.load(open(sys.argv[5]))
tcp = sys.argv[6] == "tcp"
d = {k: after[k] - before[k] for k in after}
times = sorted(os.stat(os.path.join(folder, n)).st_mtime_ns for n in os.listdir(folder))
wall = (times[-1] - times[0]) / 1e6 / (len(times) - 1)
frames = (d["framesIn"] + d["framesOut"]) / count
wire_bytes = (d["bytesIn"] + d["bytesOut"]) / count
trips = (d["framesIn"] + d["enqs"]) / count
device = d["workMs"] / count
own = wall - device
line_ms = wire_bytes * 10 / 115200 * 1000
# The protocol's minimum: ENQ and NAK; 8Dh (9-byte frame, ACK, 6-byte answer, ACK); per item
# FF46h (35 bytes and its name, ACK, 6-byte answer, ACK); FF45h (121-byte frame without text,
# ACK, 19-byte answer, ACK). Item names as the receipt road sends them, in Windows-1251. On TCP
# the device follows each acknowledged answer with a byte FFh.
names = sum(len(("Код товара: %d; Товар %d" % (i, i)).encode("cp1251")) for i in range(1, lines + 1))
minimum = 2 + 17 + lines * 43 + names + 142 + (lines + 2 if tcp else 0)
print("%.1f %.0f %.1f %.0f %.2f %.2f %.2f %.2f %.2f" % (frames, wire_bytes, trips, minimum,
      wire_bytes / minimum, wall, device, own, line_ms))
PY
)
        read -r frames wire_bytes trips minimum ratio wall device own line_ms <<<"$figures"
        echo "$line, $lines lines, $COUNT receipts: $frames frames, $wire_bytes bytes" \
            "(minimum $minimum, x$ratio), $trips round trips (goal <= $((lines + 8)));" \
            "$wall ms per receipt, of it the device $device ms; the server's own $own ms" \
            "(goal <= 2 ms + $line_ms ms on the line)"
        summary+=("${line} ${lines} lines: ${trips} round trips, ${wire_bytes} bytes (x${ratio} of ${minimum}), own ${own} ms")
    done
done
(IFS=';'; echo "wire (${COUNT} each, ${EXEC}): ${summary[*]}")
