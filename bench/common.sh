# Sourced by the benchmark scripts (from the repository's root): the build folder, building
# the programs a benchmark needs, and a work folder on the build disk (not a memory file
# system: the syncs must be real) that goes, with any server still running, when the script
# ends.
BUILD_DIR=${TAMBLO_BUILD_DIR:-build}

# bench_build TARGET...: configures the build folder if it is not yet, then builds TARGETs.
bench_build() {
    if [ ! -f "$BUILD_DIR/build.ninja" ]; then
        cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$BUILD_DIR" --target "$@" >/dev/null
}

# bench_workdir NAME: sets $work to a new folder and arranges its removal; processes whose
# ids are in the array $pids are killed first.
pids=()
bench_workdir() {
    work=$(mktemp -d "$PWD/$BUILD_DIR/bench-$1.XXXXXX")
    trap bench_cleanup EXIT
    trap 'exit 143' TERM INT # through the cleanup, also when stopped from outside
}
bench_cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}

# bench_require COMMAND PACKAGE: stops with a clear message when COMMAND is missing.
bench_require() {
    command -v "$1" >/dev/null || { echo "$1 is missing (Debian package $2)" >&2; exit 2; }
}

# bench_free_port: a TCP port that nothing listens on, on any address (the servers listen on
# every address).
bench_free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("0.0.0.0",0)); print(s.getsockname()[1])'
}

# bench_wait_port PORT: waits up to 30 s for a server to accept on the loopback's PORT.
bench_wait_port() {
    python3 - "$1" <<'PY'
import socket, sys, time
end = time.time() + 30
while time.time() < end:
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
PY
}
