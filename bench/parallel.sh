#!/usr/bin/env bash
# Benchmark of printing on several registrars at once: tamblo-checkd with 1, 2, 4 and 8
# emulated Shtrih-M registrars, each a device of its own whose every close takes DEVICE_MS
# (tamblo-registrar set shtrih N device-time), the Parts' waits on (TAMBLO_CHECK_WAIT_SCALE 1:
# each wait ends when the registrar reports it is done). PER receipt files per registrar
# appear at once in the input folder (by turns: registrar 1, 2, ..., 1, 2, ...); then the same
# number of receipts through the web queue (stored in the queue before the server starts).
# Measured per road: receipts a second, from the moment the work is there to the last one
# done, and the ratio to one registrar.
#
#   bench/parallel.sh [PER [DEVICE_MS [REGISTRARS...]]]   defaults: 40, 410, 1 2 4 8
#
# Goals: one registrar ≥ 2 receipts a second; 8 registrars ≥ 7 × one.
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/common.sh
PER=${1:-40}
DEVICE_MS=${2:-410}
shift 2 || true
COUNTS=("$@")
[ ${#COUNTS[@]} -gt 0 ] || COUNTS=(1 2 4 8)

bench_require sqlite3 sqlite3
bench_build tamblo-checkd tamblo-registrar
bench_workdir parallel

checkd() { env -u TAMBLO_CHECK_HOME "$BUILD_DIR/bin/tamblo-checkd" "$@"; }
registrar() { env -u TAMBLO_CHECK_HOME "$BUILD_DIR/bin/tamblo-registrar" "$@"; }

# prepare DATA N: a data folder with registrars 1..N on devices of their own.
prepare() {
    local data=$1 n=$2
    checkd --data-dir "$data" --init >/dev/null
    sqlite3 "$data/db.sqlite" "UPDATE ini SET Interval = 1, CatIN = '$data/drop/'"
    for r in $(seq 2 "$n"); do
        checkd --data-dir "$data" registrar add "$r" --com-port "$r" --emulated >/dev/null
        registrar --data-dir "$data" add-shtrih "$r" --com "$r" >/dev/null
    done
    for r in $(seq 1 "$n"); do
        registrar --data-dir "$data" set shtrih "$r" device-time "$DEVICE_MS" >/dev/null
    done
}

# run DATA LOG: starts the server and waits for the end of its start-up; sets $server.
run() {
    env -u TAMBLO_CHECK_HOME TAMBLO_CHECK_WAIT_SCALE=1 \
        "$BUILD_DIR/bin/tamblo-checkd" --data-dir "$1" >"$2" 2>&1 &
    server=$!
    pids=("$server")
    for _ in $(seq 600); do
        grep -q 'Нет связи с сервером статистики' "$2" && return 0
        sleep 0.1
    done
    echo "FAIL: the server did not start (log: $2)" >&2
    exit 1
}

stop() {
    kill -TERM "$server"
    wait "$server" || true
    pids=()
}

now() { date +%s.%N; }

declare -A files_rate queue_rate
for n in "${COUNTS[@]}"; do
    total=$((n * PER))

    # Receipt files.
    data="$work/files-$n"
    prepare "$data" "$n"
    bench/receipt_files.py write "$data/stage" 1 "$total" 3 P "$n"
    run "$data" "$work/files-$n.log"
    sleep 1.5 # a tick with nothing to do
    start=$(now)
    mv "$data/stage" "$data/drop"
    bench/receipt_files.py wait "$data/archive" "$total"
    end=$(now)
    stop
    printed=$(sqlite3 "$data/db.sqlite" "SELECT COUNT(*) FROM HeadCheck")
    [ "$printed" -eq "$total" ] || { echo "FAIL: $printed of $total files stored" >&2; exit 1; }
    files_rate[$n]=$(python3 -c "print('%.2f' % ($total / ($end - $start)))")

    # Web queue.
    data="$work/queue-$n"
    prepare "$data" "$n"
    python3 - "$data/db.sqlite" "$total" "$n" <<'PY'
import sqlite3, sys
db, total, n = sqlite3.connect(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
with db:
    for k in range(total):
        cur = db.execute('INSERT INTO HeadCheckOtloj (NumPos, NumDoc, TypeCheck, EmailTelephone,'
                         ' eShop, DateCheck, TimeCheck, webCheck, mobileCheck)'
                         " VALUES (?, ?, 0, '', 1, '2026-12-14', '10:00:00', 1, 0)",
                         (k % n + 1, 'Q-%d' % k))
        price = (100 + k) * 10000
        db.execute('INSERT INTO goodsCheckOtloj (code, Naim, KolVo, Price, Otdel, Nalog,'
                   ' Summa_disc, Summa, barcode, nn_head, PriznakSposobaRacheta,'
                   " PriznakPredmetaRacheta) VALUES ('1', 'Заказ', 10000, ?, 1, 4, 0, ?, '', ?, 4, 1)",
                   (price, price, cur.lastrowid))
        db.execute('INSERT INTO EndCheckOtloj (nn_head, Summ_check, Summ_discount, Sum1)'
                   ' VALUES (?, ?, 0, ?)', (cur.lastrowid, price, price))
PY
    start=$(now)
    run "$data" "$work/queue-$n.log"
    for _ in $(seq 36000); do
        left=$(sqlite3 "$data/db.sqlite" "SELECT COUNT(*) FROM HeadCheckOtloj")
        [ "$left" -eq 0 ] && break
        sleep 0.05
    done
    end=$(now)
    stop
    printed=$(sqlite3 "$data/db.sqlite" "SELECT COUNT(*) FROM HeadCheck")
    [ "$printed" -eq "$total" ] || { echo "FAIL: $printed of $total queued stored" >&2; exit 1; }
    # Measured from the start of the server, start-up included: a little against the queue.
    queue_rate[$n]=$(python3 -c "print('%.2f' % ($total / ($end - $start)))")
    echo "registrars $n: files ${files_rate[$n]}/s, web queue ${queue_rate[$n]}/s"
done

one_f=${files_rate[${COUNTS[0]}]}
one_q=${queue_rate[${COUNTS[0]}]}
line="per registrar $PER receipts, device time $DEVICE_MS ms:"
for n in "${COUNTS[@]}"; do
    line+=$(python3 -c "print(' %d: files %s/s (x%.2f), queue %s/s (x%.2f);' % ($n, '${files_rate[$n]}', ${files_rate[$n]} / $one_f, '${queue_rate[$n]}', ${queue_rate[$n]} / $one_q))")
done
echo "$line"
