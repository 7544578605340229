#!/usr/bin/env bash
# Benchmark of the web receipt server: wrk posts receipts to "/check" of tamblo-checkd and,
# in the same run, the same requests to a bare libmicrohttpd server (the same event loop,
# polling threads and limits) that answers a constant on its event loop.
#
# tamblo-checkd stores every receipt whole and synced to disk before it answers, while its
# deferred queue prints the receipts on the emulated registrar with the physical waits: the
# 2-second settle wait after each receipt, stretched by TAMBLO_CHECK_WAIT_SCALE=1.205 to also
# cover the 0.41 s a real registrar takes to close one (2.41 s a receipt).
#
# Goals: "/check" reaches at least 30% of the bare server's rate, and its 99th percentile
# latency stays under 15 ms. Prints both servers' figures and exits 1 when a goal is missed
# or a receipt was lost.
#
# Every answer waits for a synced commit, and the receipts of concurrent requests share one
# (a group commit). wrk keeps one request open per connection, so the rate of /check is at
# most CONNECTIONS / (time of one synced commit): the script prints that time for the disk it
# runs on. 64 connections, a few dozen web shops, let the commits fill up.
#
#   bench/http_check.sh            (DURATION=10s CONNECTIONS=64 THREADS=2 by default)
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/common.sh
DURATION=${DURATION:-10s}
CONNECTIONS=${CONNECTIONS:-64}
THREADS=${THREADS:-2}

bench_require wrk wrk
bench_require sqlite3 sqlite3
bench_build tamblo-checkd tamblo-bench-bare-server

bench_workdir http

load() { # port output
    wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -s bench/post_check.lua \
        "http://127.0.0.1:$1/check" >"$2"
}
rate() { awk '/^Requests\/sec:/ { print $2 }' "$1"; }
requests() { awk '/ requests in / { print $1 }' "$1"; }
p99_ms() {
    awk '$1 == "99%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
                       f = (u == "us") ? 0.001 : (u == "s") ? 1000 : 1; printf "%.2f", v * f }' "$1"
}
errors() { awk '/Non-2xx|Socket errors/ { print }' "$1"; }

# What one synced write costs on this disk.
sync_ms=$(python3 - "$work" <<'PY'
import os, sys, time
path = os.path.join(sys.argv[1], "sync-probe")
fd = os.open(path, os.O_WRONLY | os.O_CREAT)
os.pwrite(fd, b"x" * 65536, 0); os.fsync(fd)
start = time.time()
for i in range(100):
    os.pwrite(fd, b"x" * 4096, (i % 16) * 4096); os.fdatasync(fd)
print("%.2f" % ((time.time() - start) * 10))
os.close(fd); os.remove(path)
PY
)

# 1. The yardstick.
bare_port=$(bench_free_port)
"$BUILD_DIR/bin/tamblo-bench-bare-server" "$bare_port" &
pids+=($!)
bench_wait_port "$bare_port"
load "$bare_port" "$work/bare.txt"
kill "${pids[0]}"

# 2. The receipt server, on a fresh data folder, printing while it takes receipts.
data="$work/data"
env -u TAMBLO_CHECK_HOME "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" --init >/dev/null
web_port=$(bench_free_port)
sqlite3 "$data/db.sqlite" \
    "UPDATE ini SET webActiv = 1, webPort = $web_port, Interval = 1, webPosActiv = 0"
TAMBLO_CHECK_WAIT_SCALE=1.205 "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" \
    >"$work/checkd.log" 2>&1 &
checkd=$!
pids+=("$checkd")
bench_wait_port "$web_port"
# A first receipt, so the queue is printing before the measured run begins.
curl -s -o /dev/null -H 'Content-Type: application/json' --data-binary \
    '{"head":[{"a":1,"b":"B-0","c":0}],"goods":[{"a":"1","b":"Чай","c":1,"d":50,"e":1,"f":4,
      "g":0,"h":50,"i":"","j":4,"k":1}],"end":[{"a":50}]}' "http://127.0.0.1:$web_port/check"
sleep 1.5
load "$web_port" "$work/check.txt"
printed_during=$(grep -c '^Отложенный чек пробит успешно.$' "$work/checkd.log" || true)
# The queue would print for hours; what counts is stored already.
disown "$checkd" # no job notice for the kill
kill -9 "$checkd"
while kill -0 "$checkd" 2>/dev/null; do sleep 0.1; done

stored=$(sqlite3 "$data/db.sqlite" "SELECT (SELECT COUNT(*) FROM HeadCheckOtloj) + (SELECT COUNT(*) FROM HeadCheck)")
broken=$(sqlite3 "$data/db.sqlite" "SELECT COUNT(*) FROM HeadCheckOtloj h WHERE
    (SELECT COUNT(*) FROM goodsCheckOtloj g WHERE g.nn_head = h.nn) <> 2 OR
    (SELECT COUNT(*) FROM EndCheckOtloj e WHERE e.nn_head = h.nn) <> 1")

bare_rate=$(rate "$work/bare.txt")
check_rate=$(rate "$work/check.txt")
check_requests=$(requests "$work/check.txt")
percent=$(awk -v a="$check_rate" -v b="$bare_rate" 'BEGIN { printf "%.1f", 100 * a / b }')

echo "wrk -t$THREADS -c$CONNECTIONS -d$DURATION, keep-alive, one receipt per request"
echo "one synced 4 KiB write on this disk: $sync_ms ms"
printf '%-34s %10s req/s   p99 %8s ms\n' "bare libmicrohttpd (constant)" "$bare_rate" "$(p99_ms "$work/bare.txt")"
printf '%-34s %10s req/s   p99 %8s ms\n' "tamblo-checkd /check (stored)" "$check_rate" "$(p99_ms "$work/check.txt")"
echo "/check rate: $percent% of the bare server's (goal: at least 30%)"
echo "receipts printed by the queue during the run: $printed_during"
echo "requests answered: $check_requests; receipts stored: $stored; stored but not whole: $broken"
errors "$work/bare.txt" "$work/check.txt" || true

fail=0
awk -v p="$percent" 'BEGIN { exit !(p >= 30) }' || { echo "FAIL: rate below 30%"; fail=1; }
awk -v l="$(p99_ms "$work/check.txt")" 'BEGIN { exit !(l < 15) }' || { echo "FAIL: p99 not under 15 ms"; fail=1; }
[ "$broken" -eq 0 ] || { echo "FAIL: receipts stored in part"; fail=1; }
# Requests still open when wrk stopped may have been stored without being counted.
[ "$stored" -ge "$check_requests" ] || { echo "FAIL: answered receipts missing"; fail=1; }
[ "$printed_during" -gt 0 ] || { echo "FAIL: the queue printed nothing during the run"; fail=1; }
exit $fail
