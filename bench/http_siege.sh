#!/usr/bin/env bash
# Benchmark of the web receipt server under siege, on the loopback only: 1,000 slow connections
# (one header byte every 2 s, never a whole request) from an address outside the allow-list
# and 1,000 idle ones from an allowed address, each opened again once the server closes it,
# while a shop on another allowed address posts receipts with wrk.
#
# Goals: the shop's p99 latency under 50 ms, the server's resident memory under 64 MB all
# along, every answered receipt stored whole, and a stop (SIGTERM) during the siege done within
# 2 s. Prints the figures and exits 1 when a goal is missed.
#
#   bench/http_siege.sh          (DURATION=20 seconds, SHOP_CONNECTIONS=8 by default)
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/common.sh
DURATION=${DURATION:-20}
SHOP_CONNECTIONS=${SHOP_CONNECTIONS:-8}
SLOW=${SLOW:-1000}
IDLE=${IDLE:-1000}

bench_require wrk wrk
bench_require sqlite3 sqlite3
bench_build tamblo-checkd tamblo-bench-siege

bench_workdir siege

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# The server: allowed are the shop (127.0.0.1) and the idle attackers (127.0.0.2); the slow
# ones come from 127.0.0.3.
data="$work/data"
env -u TAMBLO_CHECK_HOME "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" --init >/dev/null
port=$(bench_free_port)
# Nothing is printed (polling interval 0): a stop waits for the receipt at work, and this
# measures what the HTTP servers add to it.
sqlite3 "$data/db.sqlite" \
    "UPDATE ini SET webActiv = 1, webPort = $port, Interval = 0, webPosActiv = 0;
     INSERT INTO deployment (name, value) VALUES ('HTTP_ALLOW', '127.0.0.1, 127.0.0.2')"
"$BUILD_DIR/bin/tamblo-checkd" --data-dir "$data" >"$work/checkd.log" 2>&1 &
checkd=$!
pids+=("$checkd")
bench_wait_port "$port"
rss_idle=$(rss_kb "$checkd")

# The siege runs two seconds longer than the shop, so the stop falls inside it.
"$BUILD_DIR/bin/tamblo-bench-siege" "$port" $((DURATION + 6)) \
    127.0.0.3 "$SLOW" slow 127.0.0.2 "$IDLE" idle >"$work/siege.txt" &
siege=$!
pids+=("$siege")
sleep 3 # every attacker connected at least once

( while kill -0 "$checkd" 2>/dev/null; do rss_kb "$checkd"; sleep 0.5; done ) >"$work/rss.txt" &
sampler=$!
pids+=("$sampler")
wrk -t1 -c"$SHOP_CONNECTIONS" -d"${DURATION}s" --latency -s bench/post_check.lua \
    "http://127.0.0.1:$port/check" >"$work/shop.txt"
sleep 1

began=$(date +%s.%N)
kill -TERM "$checkd"
stopped=0
for _ in $(seq 1 100); do
    if ! kill -0 "$checkd" 2>/dev/null; then stopped=1; break; fi
    sleep 0.05
done
ended=$(date +%s.%N)
[ "$stopped" -eq 1 ] || kill -9 "$checkd" 2>/dev/null || true
wait "$checkd" 2>/dev/null || true
stop_s=$(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%.2f", b - a }')
wait "$siege" 2>/dev/null || true
kill "$sampler" 2>/dev/null || true

rss_max=$(sort -n "$work/rss.txt" | tail -1)
requests=$(awk '/ requests in / { print $1 }' "$work/shop.txt")
rate=$(awk '/^Requests\/sec:/ { print $2 }' "$work/shop.txt")
p99=$(awk '$1 == "99%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
                         f = (u == "us") ? 0.001 : (u == "s") ? 1000 : 1; printf "%.2f", v * f }' \
          "$work/shop.txt")
stored=$(sqlite3 "$data/db.sqlite" "SELECT (SELECT COUNT(*) FROM HeadCheckOtloj) + (SELECT COUNT(*) FROM HeadCheck)")
broken=$(sqlite3 "$data/db.sqlite" "SELECT COUNT(*) FROM HeadCheckOtloj h WHERE
    (SELECT COUNT(*) FROM goodsCheckOtloj g WHERE g.nn_head = h.nn) <> 2 OR
    (SELECT COUNT(*) FROM EndCheckOtloj e WHERE e.nn_head = h.nn) <> 1")
refusals=$(grep -c 'Отклонён запрос' "$work/checkd.log" || true)

echo "siege: $SLOW slow connections from a refused address, $IDLE idle from an allowed one"
cat "$work/siege.txt"
echo "shop: wrk -t1 -c$SHOP_CONNECTIONS -d${DURATION}s from 127.0.0.1, one receipt per request"
printf 'shop: %s req/s, p99 %s ms, %s requests answered, %s receipts stored, %s not whole\n' \
    "$rate" "$p99" "$requests" "$stored" "$broken"
awk '/Non-2xx|Socket errors/ { print "shop: " $0 }' "$work/shop.txt"
echo "server resident memory: idle $((rss_idle / 1024)) MB, at most $((rss_max / 1024)) MB under siege"
echo "refusal lines in the log: $refusals"
echo "stop (SIGTERM) during the siege: $stop_s s"

fail=0
awk -v l="$p99" 'BEGIN { exit !(l < 50) }' || { echo "FAIL: p99 not under 50 ms"; fail=1; }
[ "$rss_max" -lt $((64 * 1024)) ] || { echo "FAIL: resident memory not under 64 MB"; fail=1; }
[ "$broken" -eq 0 ] || { echo "FAIL: receipts stored in part"; fail=1; }
# Requests still open when wrk stopped may have been stored without being counted.
[ "$stored" -ge "$requests" ] || { echo "FAIL: answered receipts missing"; fail=1; }
[ "$stopped" -eq 1 ] && awk -v s="$stop_s" 'BEGIN { exit !(s < 2) }' ||
    { echo "FAIL: the stop took 2 s or more"; fail=1; }
exit $fail
