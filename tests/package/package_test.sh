#!/bin/sh
# The Debian package as an administrator installs it: made by CPack from the build folder,
# looked at with dpkg-deb, unpacked into a scratch root with dpkg -x, its unit checked by
# systemd-analyze verify. Usage: package_test.sh CPACK BUILD_DIR
set -eu
cpack=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb=$(ls "$work"/out/tamblo-check_*_"$arch".deb)
[ "$(printf '%s\n' "$deb" | wc -l)" -eq 1 ] || fail "one package tamblo-check_<version>_$arch.deb: $deb"

# The files, under /usr, and no data folder: dpkg never removes what it did not install.
dpkg-deb -c "$deb" | awk '{ print $1, $2, $NF }' >"$work/contents"
for f in usr/bin/tamblo-checkd usr/bin/tamblo-check usr/bin/tamblo-registrar \
    usr/lib/systemd/system/tamblo-checkd.service usr/lib/sysusers.d/tamblo-check.conf \
    usr/lib/tmpfiles.d/tamblo-check.conf usr/share/doc/tamblo-check/README.md \
    usr/share/doc/tamblo-check/examples/tamblo-check.conf.example \
    usr/share/doc/tamblo-check/examples/tamblo-check-alerts.yml; do
    grep -q " \./$f\$" "$work/contents" || fail "$f is not in the package"
done
grep -q ' root/root ' "$work/contents" || fail "files owned by root"
if grep -v ' \./usr/' "$work/contents" | grep -v ' \./$'; then
    fail "files outside /usr"
fi
grep '^-rwxr-xr-x .*usr/bin/tamblo-checkd$' "$work/contents" >/dev/null || fail "program mode"

# Depends: the libraries the programs link (dpkg-shlibdeps), the SQL drivers Qt loads, debconf.
dpkg-deb -f "$deb" Package Architecture Depends >"$work/control"
grep -q "^Package: tamblo-check$" "$work/control" || fail "package name"
grep -q "^Architecture: $arch$" "$work/control" || fail "architecture"
depends=$(sed -n 's/^Depends: //p' "$work/control")
for lib in libqt6core6 libqt6sql6 libqt6widgets6 libmicrohttpd12 libsodium23 libsystemd0 \
    libcurl4 libc6 libstdc++6 libqt6sql6-sqlite libqt6sql6-psql systemd debconf; do
    printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$lib\( \|$\)" ||
        fail "Depends lacks $lib: $depends"
done

# The maintainer scripts: valid shell; the data folder goes on purge only, after the question.
dpkg-deb -e "$deb" "$work/control.d"
for s in postinst prerm postrm; do
    [ -x "$work/control.d/$s" ] || fail "$s missing or not executable"
    sh -n "$work/control.d/$s" || fail "$s is not valid shell"
done
[ -f "$work/control.d/templates" ] || fail "debconf templates"
grep -q 'systemd-sysusers tamblo-check.conf' "$work/control.d/postinst" || fail "user"
grep -q 'systemd-tmpfiles --create tamblo-check.conf' "$work/control.d/postinst" || fail "tmpfiles"
grep -q 'systemctl daemon-reload' "$work/control.d/postinst" || fail "reload"
awk '/^purge\)/ { purge = 1 } /db_get tamblo-check\/purge-data/ { asked = 1 }
     /rm -rf/ && !(purge && asked) { bad = 1 } END { exit bad }' "$work/control.d/postrm" ||
    fail "postrm removes the data folder other than on purge after the question"
grep -q '^Default: false$' "$work/control.d/templates" || fail "data kept unless the answer is yes"

# Unpacked: the unit names the installed programs and passes systemd's own check.
root="$work/root"
dpkg -x "$deb" "$root"
unit="$root/usr/lib/systemd/system/tamblo-checkd.service"
grep -q '^Type=notify$' "$unit" || fail "Type=notify"
grep -q '^WatchdogSec=' "$unit" || fail "WatchdogSec"
grep -q '^ExecStart=/usr/bin/tamblo-checkd ' "$unit" || fail "ExecStart"
grep -q '^Documentation=file:///usr/share/doc/tamblo-check/README.md$' "$unit" || fail "docs"
"$root/usr/bin/tamblo-checkd" --version >/dev/null || fail "the program runs"
systemd-analyze verify --man=no --recursive-errors=no --root="$root" \
    /usr/lib/systemd/system/tamblo-checkd.service >"$work/verify" 2>&1 ||
    { cat "$work/verify" >&2; fail "systemd-analyze verify"; }
if [ -s "$work/verify" ]; then
    cat "$work/verify" >&2
    fail "systemd-analyze verify warns"
fi
grep -q '^u tamblo-check ' "$root/usr/lib/sysusers.d/tamblo-check.conf" || fail "sysusers user"
grep -q '^m tamblo-check dialout$' "$root/usr/lib/sysusers.d/tamblo-check.conf" || fail "dialout"
grep -q '^d /var/lib/tamblo-check 0750 tamblo-check tamblo-check ' \
    "$root/usr/lib/tmpfiles.d/tamblo-check.conf" || fail "data folder entry"
grep -q '^d /etc/tamblo-check 0700 tamblo-check tamblo-check ' \
    "$root/usr/lib/tmpfiles.d/tamblo-check.conf" || fail "key folder entry"
echo "package ok: $(basename "$deb")"
