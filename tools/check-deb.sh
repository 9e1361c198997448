#!/usr/bin/env bash
# Checks a built package as a fresh machine would meet it: unpacked into a scratch root, the
# program answers --version and --list and runs from an empty folder with its shipped files;
# lintian's pedantic run finds nothing, the menu entry validates, the man page renders without warnings.
#   tools/check-deb.sh PACKAGE.deb
set -u
deb=$(realpath "$1")
need=()
for p in lintian desktop-file-utils man-db xvfb xauth x11-utils; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${need[@]}" </dev/null >/dev/null
fi
. "$(dirname "$0")/../tests/support/checks.sh"

root=$work/root
dpkg-deb -x "$deb" "$root"
exe=$root/usr/bin/zorvanetp
mkdir "$work/empty" "$work/home"
run() { # the unpacked program from an empty folder, with nothing of the build around it
    (cd "$work/empty" && env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" \
        XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" "$exe" "$@")
}
version=$(dpkg-deb -f "$deb" Version)
run --version >"$work/version.txt"
check "--version names the package's version" grep -qx "ZorvaneTP $version" "$work/version.txt"
run --list >"$work/list.txt"
check "--list prints seventeen entries" test "$(wc -l <"$work/list.txt")" -eq 17
run --headless リセット >"$work/reset.txt"
check "headless reset from an empty folder" grep -qx "正常終了" "$work/reset.txt"
# The demonstration run takes its DSP program and parameters from /usr/share/zorvanetp.
run >"$work/demo.txt"
check "demonstration run finds the shipped DSP program" grep -qx "正常終了" "$work/demo.txt"
# The man page's examples and a shipped plan, as an operator would type them anywhere.
sed -n '/^\.EX$/,/^\.EE$/s/^zorvanetp //p' "$(dirname "$0")/../packaging/zorvanetp.1.in" |
    sed 's/\\-/-/g' >"$work/examples.txt"
echo "--headless --plan production-check.plan" >>"$work/examples.txt"
while read -r -a example; do
    run "${example[@]}" >"$work/example.txt" 2>&1
    check "installed: zorvanetp ${example[*]} ends 正常終了" \
        test "$(tail -n 3 "$work/example.txt" | head -n 1)" = "正常終了"
done <"$work/examples.txt"
check "the empty folder stays empty" test -z "$(ls -A "$work/empty")"
check "the package depends on the Japanese font" \
    grep -q "fonts-ipafont-gothic" <(dpkg-deb -f "$deb" Depends)
check "the package's dependencies come from dpkg-shlibdeps" \
    grep -q "libqt6widgets6" <(dpkg-deb -f "$deb" Depends)
# The window is a module of its own: the program itself loads no Qt.
check "the window module lies in /usr/lib/<multiarch>/zorvanetp" \
    test -f "$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/zorvanetp/zorvanetp-qt.so"
check "the program links no Qt" bash -c "! ldd '$exe' | grep -qi qt"
check "the program does not link libpq (it loads it when a database is set)" \
    bash -c "! objdump -p '$root/usr/bin/zorvanetp' | grep -q 'NEEDED.*libpq'"
check "libpq is recommended, not required: the program loads it when a database is set" \
    bash -c "grep -q libpq5 <(dpkg-deb -f '$deb' Recommends) && ! grep -q libpq <(dpkg-deb -f '$deb' Depends)"
for n in 1 2 3 4 5 6 7; do
    [ -f "$root/usr/share/zorvanetp/$n.bmp" ] || echo "missing $n.bmp"
done >"$work/missing.txt"
check "the loopback pictures are shipped" test ! -s "$work/missing.txt"

# The menu entry's command line, started as a desktop would, opens the main window.
command=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/zorvanetp.desktop")
cat >"$work/menu.sh" <<SCRIPT
cd "$work/home"
PATH="$root/usr/bin:\$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" $command &
pid=\$!
for i in \$(seq 150); do
    xwininfo -root -tree | grep -q '試験プログラム' && { kill \$pid; exit 0; }
    sleep 0.2
done
kill \$pid
exit 1
SCRIPT
xvfb-run -a bash "$work/menu.sh" >/dev/null 2>"$work/menu.err"
check "the menu entry's command opens the main window" test $? -eq 0

lintian --pedantic --display-info --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
check "lintian reports no error" bash -c "! grep -q '^E:' '$work/lintian.txt'"
# The hardening flags and the stripped notes leave lintian's pedantic run nothing to say.
check "lintian's pedantic run shows no tag" bash -c "! grep -q '^[EWIP]:' '$work/lintian.txt'"
grep -E '^[EWIP]:' "$work/lintian.txt"
desktop-file-validate "$root/usr/share/applications/zorvanetp.desktop" >"$work/desktop.txt" 2>&1
check "desktop-file-validate accepts the menu entry" test ! -s "$work/desktop.txt"
cat "$work/desktop.txt"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/zorvanetp.1.gz" \
    >"$work/man.txt" 2>"$work/man.err"
check "man renders the page without warnings" test -s "$work/man.txt" -a ! -s "$work/man.err"
cat "$work/man.err"
exit $fail
