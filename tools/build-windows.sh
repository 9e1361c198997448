#!/usr/bin/env bash
# The Windows build, tested under Wine in both widths: cross-builds the headless program, the
# stand-in board library zorv2sim.dll and the tests with MinGW-w64 for x86-64 and for i686,
# then runs the 64-bit core tests under Wine's 64-bit loader and, in each width (the 32-bit
# program under Wine's 32-bit loader, /usr/lib/wine/wine), the binding's tests, the headless
# contract against the stand-in loaded through the binding (compared with one set of runs of
# the Linux program on its built-in simulator), where the library is looked for, a fault
# inside the library, and on 32-bit a library of the other calling convention; times the
# reset entry, packs ZorvaneTP-<version>-win64.zip and last runs the native windows of both
# widths on Xvfb side by side (tools/windows-native-windows.sh, screenshots in
# win64/screenshots/ and win32/screenshots/).
#
# libpq and OpenSSL for both widths come from tools/build-libpq-windows.sh, built once per
# machine into its cache outside the checkout; the programs load them from their own folder.
#
# BUILD_DIR (default build-windows/) holds everything: the builds, a GoogleTest built with
# MinGW, a Wine prefix per width, a Japanese locale for Wine, the station folders and the zip.
# JOBS sets the build's parallel jobs (default: every core). LINUX_ZORVANETP: a Linux program
# to compare with instead of building one. Each step is a function; run
# "tools/build-windows.sh STEP..." to run only some of them (in the order given).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${BUILD_DIR:-$top/build-windows}
jobs=${JOBS:-$(nproc)}
mkdir -p "$out"

export WINEPREFIX=$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The 32-bit programs run in a 32-bit prefix of their own.
prefix32=$out/wineprefix32
# The Linux reference runs keep their run records here, not in the user's results folder.
export XDG_DATA_HOME=$out/xdg-data
wine=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
version=$(sed -n 's/^project(ZorvaneTP VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
# The program as an operator copies it: exe, ZORV2CTL.dll, pictures; one per width.
station=$out/station
station32=$out/station32
linux_program=${LINUX_ZORVANETP:-}
failures=0

say() { printf '== %s\n' "$*"; }
fail() {
    printf 'FAIL %s\n' "$*"
    failures=$((failures + 1))
}

# ---- steps ----

install_packages() {
    # locales: the Japanese locale that gives Wine the code page 932 and UTF-8 file names.
    "$top/tools/install-deps.sh" wine64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
        googletest locales
    # Wine's 32-bit loader comes from the i386 architecture, which a machine may not have yet.
    if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo=sudo
        echo "Installing: wine32:i386"
        dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
        $sudo apt-get update -q </dev/null
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q wine32:i386 </dev/null
    fi
}

libpq_prefix() {  # TRIPLET: the folder of that width's libpq (built the first time)
    JOBS=$jobs "$top/tools/build-libpq-windows.sh" "$1"
}

libpq() {
    # Both widths, so that a first run's build shows as a step of its own.
    libpq_prefix x86_64-w64-mingw32 >/dev/null
    libpq_prefix i686-w64-mingw32 >/dev/null
}

wine_prefix() {
    # Both prefixes are made side by side; each keeps one server for every Wine process of
    # this run, and only these two servers are ended.
    local pids=() p
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$wine" wineboot -i >"$out/wineboot.log" 2>&1 &
        pids+=($!)
    fi
    if [ ! -f "$prefix32/system.reg" ]; then
        WINEARCH=win32 WINEPREFIX=$prefix32 "$wine32" wineboot -i >"$out/wineboot32.log" 2>&1 &
        pids+=($!)
    fi
    for p in "${pids[@]}"; do
        wait "$p" || { cat "$out"/wineboot*.log; exit 1; }
    done
    "$wineserver" -p 2>/dev/null || true  # already running after wineboot: kept as it is
    WINEPREFIX=$prefix32 "$wineserver" -p 2>/dev/null || true
    trap '"$wineserver" -k >/dev/null 2>&1 || true; WINEPREFIX=$prefix32 "$wineserver" -k >/dev/null 2>&1 || true' EXIT
}

japanese_locale() {
    # Wine takes the ANSI code page from the Unix locale and needs the C library to know that
    # locale to read and write non-ASCII file names; a private copy needs no root.
    if [ ! -f "$out/locale/ja_JP.UTF-8/LC_CTYPE" ]; then
        mkdir -p "$out/locale"
        localedef -i ja_JP -f UTF-8 "$out/locale/ja_JP.UTF-8" >/dev/null 2>&1 || true
    fi
}

# The native windows' programs, built here so that both widths' windows later run side by
# side with nothing left to compile.
window_targets=(loop_images zorvane_win32_tests zorvane_window_driver zorvane_log_pane_probe)
# What the entries step starts the programs with to see whether they got a console, and the
# 実行履歴 window's database switch that the fleet step runs against its server.
probe_targets=(zorvane_console_probe zorvane_history_database_check)

build_win64() {
    cmake -S "$top" -B "$out/win64" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANE_WITH_QT=OFF -DZORVANE_BENCHMARKS=OFF \
        -DZORVANE_LIBPQ_INCLUDE_DIR="$(libpq_prefix x86_64-w64-mingw32)/include" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" >/dev/null
    cmake --build "$out/win64" -j"$jobs" --target zorvanetp zorvanetp_console zorv2sim zorvane_core_tests \
        zorvane_binding_tests "${window_targets[@]}" "${probe_targets[@]}"
}

build_win32() {
    # The core tests are the same code in either width: the 32-bit build runs the binding's
    # tests, the headless contract and the windows, where the width matters.
    cmake -S "$top" -B "$out/win32" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-i686.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANE_WITH_QT=OFF -DZORVANE_BENCHMARKS=OFF \
        -DZORVANE_TESTS=ON -DZORVANE_LIBPQ_INCLUDE_DIR="$(libpq_prefix i686-w64-mingw32)/include" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$wine32" >/dev/null
    cmake --build "$out/win32" -j"$jobs" --target zorvanetp zorvanetp_console zorv2sim zorv2sim_cdecl \
        zorvane_binding_tests "${window_targets[@]}" "${probe_targets[@]}"
    file_is "$out/win32/src/zorvanetp.exe" "PE32 executable" &&
        file_is "$out/win32/src/sim/standin/zorv2sim.dll" "PE32 executable (DLL)" ||
        fail "the 32-bit build is not 32-bit"
}

build_linux() {
    # The reference: the Linux headless program on its built-in simulator. LINUX_ZORVANETP
    # names one already built (CI passes the one its Linux suite ran), else one is built here
    # without Qt; headless, both run the same code.
    [ -n "$linux_program" ] && return 0
    cmake -S "$top" -B "$out/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANE_WITH_QT=OFF \
        -DZORVANE_BENCHMARKS=OFF -DZORVANE_TESTS=OFF >/dev/null
    cmake --build "$out/linux" -j"$jobs" --target zorvanetp
    linux_program=$out/linux/src/zorvanetp
}

make_station() {
    local width dir
    for width in 64 32; do
        dir=$station
        [ $width = 32 ] && dir=$station32
        rm -rf "$dir"
        mkdir -p "$dir"
        cp "$out/win$width/src/zorvanetp.exe" "$out/win$width/src/zorvanetp.com" "$dir/"
        # libpq and OpenSSL beside the program, where it loads them from.
        cp "$(libpq_prefix "$(triplet_of $width)")"/bin/*.dll "$dir/"
        # The stand-in in the real library's place, found beside the program.
        cp "$out/win$width/src/sim/standin/zorv2sim.dll" "$dir/ZORV2CTL.dll"
        cp "$out/win64/images/"[1-7].bmp "$top/data/zv2test.idm" "$dir/"
    done
}

core_tests() {
    # In parallel shards: most of the time is the tests' own waits for the simulated board.
    local exe=$out/win64/tests/zorvane_core_tests.exe shards=8 i pids=()
    # Expectations that are Linux's own: a settings file without byte-order mark is UTF-8
    # with "\n" there, the ANSI code page with "\r\n" on Windows (checked against the
    # system's own profile calls by tools/profile-differential.sh instead).
    export GTEST_FILTER='-IniProfile.WriteChangesOneKeyAndKeepsTheRest:IniProfile.ReadsValuesAsTheProfileCallsDo:IniProfile.StringReadKeeps255BytesOfTheFileAndWholeCharacters:Configuration.ReadAtStart:Configuration.WriteAndReadBack:Configuration.ShiftJisFileFromTheWorkstation'

    for ((i = 0; i < shards; ++i)); do
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
            "$wine" "$exe" --gtest_brief=1 >"$out/core-tests-$i.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || { fail "core tests, shard $i:"; grep -E 'FAILED|Failure' -A6 "$out/core-tests-$i.log" | head -40; }
    done
    grep -h '^\[  PASSED  \]' "$out"/core-tests-*.log | awk '{n += $4} END {print "core tests passed under Wine: " n}'
    # The file tests once more where the ANSI code page is Japanese (932).
    GTEST_FILTER= LOCPATH=$out/locale LC_ALL=ja_JP.UTF-8 "$wine" "$exe" --gtest_brief=1 \
        --gtest_filter='Files.*' >"$out/files-932.log" 2>&1 ||
        { fail "file tests in code page 932"; cat "$out/files-932.log"; }
    true
}

binding_tests() {
    # The binding on the stand-in of its own width, and refusing the other width's, in code
    # pages 1252 and 932 (where the Japanese DSP program path reaches the library): the two
    # widths side by side, the code pages in turn (a width's runs share its scratch folder).
    local pids=() width
    for width in 64 32; do
        (
            other=32 program=$wine
            [ $width = 32 ] && other=64 program=$wine32 && export WINEPREFIX=$prefix32
            exe=$out/win$width/tests/boardlib/zorvane_binding_tests.exe
            export ZORVANE_TEST_OTHER_WIDTH_DLL=$out/win$other/src/sim/standin/zorv2sim.dll
            "$program" "$exe" --gtest_brief=1 >"$out/binding-$width-1252.log" 2>&1 ||
                echo "FAIL code page 1252" >>"$out/binding-$width-1252.log"
            env LOCPATH="$out/locale" LC_ALL=ja_JP.UTF-8 "$program" "$exe" --gtest_brief=1 \
                >"$out/binding-$width-932.log" 2>&1 ||
                echo "FAIL code page 932" >>"$out/binding-$width-932.log"
        ) &
        pids+=($!)
    done
    wait "${pids[@]}"
    for width in 64 32; do
        if grep -q '^FAIL code page' "$out/binding-$width-"*.log; then
            fail "binding tests, $width-bit:"
            cat "$out/binding-$width-"*.log
        fi
    done
    grep -q 'code page 932' "$out"/binding-*-932.log && fail "Wine did not run in code page 932"
    grep -h '^\[  PASSED  \]' "$out"/binding-*.log |
        awk '{n += $4} END {print "binding tests passed under Wine (both widths, two code pages): " n}'
}

guard_tests() {
    # The program itself in either width: where the library is looked for, a fault inside
    # it, and on 32-bit a library of the other calling convention. Side by side: each has its
    # own scratch folder.
    local names=() pids=() i
    run_guard() {  # NAME SCRIPT ARGS...
        local name=$1
        shift
        names+=("$name")
        bash "$@" >"$out/guard-${#names[@]}.log" 2>&1 &
        pids+=($!)
    }
    run_guard "64-bit library search" "$top/tests/boardlib/library_search.sh" "$wine" \
        "$out/win64/src/zorvanetp.exe" "$out/win64/src/sim/standin/zorv2sim.dll" \
        "$(libpq_prefix x86_64-w64-mingw32)/bin"
    run_guard "64-bit fault in the library" "$top/tests/boardlib/crash.sh" "$station/zorvanetp.exe" "$wine"
    run_guard "64-bit standard input that never ends" "$top/tests/headless/endless_input.sh" \
        "$station/zorvanetp.com" "$wine"
    export WINEPREFIX=$prefix32
    run_guard "32-bit library search" "$top/tests/boardlib/library_search.sh" "$wine32" \
        "$out/win32/src/zorvanetp.exe" "$out/win32/src/sim/standin/zorv2sim.dll" \
        "$(libpq_prefix i686-w64-mingw32)/bin"
    run_guard "32-bit fault in the library" "$top/tests/boardlib/crash.sh" "$station32/zorvanetp.exe" "$wine32"
    run_guard "32-bit program, __cdecl library" "$top/tests/boardlib/convention_mismatch.sh" "$wine32" \
        "$out/win32/src/zorvanetp.exe" "$out/win32/src/sim/standin/zorv2sim_cdecl.dll" __cdecl \
        -DZORVANE_BOARDLIB_CDECL=ON
    export WINEPREFIX=$out/wineprefix
    for i in "${!pids[@]}"; do
        if wait "${pids[$i]}"; then
            echo "ok   ${names[$i]}"
        else
            fail "${names[$i]}:"
            grep -v '^ok ' "$out/guard-$((i + 1)).log"
        fi
    done
}

contract() {
    # The headless contract through the binding and the stand-in, in both widths, against
    # one set of the Linux program's runs of its built-in simulator: the same log bytes,
    # result codes and exit statuses.
    LOCPATH=$out/locale bash "$top/tests/headless/same_on_windows.sh" "$linux_program" "$top" \
        "$out/contract" 64 "$wine" "$WINEPREFIX" "$station" 32 "$wine32" "$prefix32" "$station32" ||
        fail "the Windows program differs from the Linux one"
}

reset_timing() {
    # The reset entry through the stand-in and the binding, and on the built-in simulator of
    # the same Windows program: ten runs of each, interleaved.
    local standin=0 builtin=0 t0 t1 i
    cd "$station"
    for ((i = 0; i < 10; ++i)); do
        t0=$(date +%s%N)
        "$wine" zorvanetp.exe --headless リセット --count 20 >/dev/null
        t1=$(date +%s%N)
        standin=$((standin + t1 - t0))
        "$wine" zorvanetp.exe --headless リセット --count 20 --sim-default >/dev/null
        t0=$(date +%s%N)
        builtin=$((builtin + t0 - t1))
    done
    cd "$top"
    # A figure, not a verdict: on a loaded machine the ratio wanders past its goal of 1.5 now and
    # then, and a speed goal is judged by a benchmark, never by a step that can fail CI.
    awk -v s="$standin" -v b="$builtin" 'BEGIN {
        printf "reset entry under Wine (10 runs of --count 20): stand-in %.3f s, built-in simulator %.3f s, ratio %.2f (goal 1.5)\n",
            s / 1e10, b / 1e10, s / b }'
}

package() {
    # What goes to the workstation, one zip per width: the program, the stand-in under its own
    # name (so it never takes the real library's place by accident), the database's libraries
    # with their licences, the pictures, the samples, a README.
    local width name dir triplet libpq
    rm -rf "$out/dist"
    for width in 64 32; do
        name=ZorvaneTP-$version-win$width
        dir=$out/dist/$name
        triplet=$(triplet_of $width)
        mkdir -p "$dir"
        cp "$out/win$width/src/zorvanetp.exe" "$out/win$width/src/zorvanetp.com" \
            "$out/win$width/src/sim/standin/zorv2sim.dll" "$dir/"
        "$triplet-strip" "$dir/zorvanetp.exe" "$dir/zorvanetp.com" "$dir/zorv2sim.dll"
        libpq=$(libpq_prefix "$triplet")
        cp "$libpq"/bin/*.dll "$libpq"/licenses/*.txt "$dir/"
        cp "$out/win64/images/"[1-7].bmp "$top/data/zv2test.idm" "$top/data/demo-params.ini" \
            "$top/data/demo-run.plan" "$top/data/production-check.plan" \
            "$top/data/example-scenario.ini" "$dir/"
        sed "s/@VERSION@/$version/; s/@WIDTH@/$width/g" "$top/packaging/windows/README.txt" |
            sed 's/$/\r/' >"$dir/README.txt"
        (cd "$out/dist" && cmake -E tar cf "$name.zip" --format=zip "$name")
        [ ! -e "$dir/ZORV2CTL.dll" ] || fail "the package would shadow the real board library"
        echo "package: $out/dist/$name.zip ($(du -k "$out/dist/$name.zip" | cut -f1) KB)"
    done
}

zip_examples() {
    # The zip README's examples, run as an operator would in the unpacked folder of each
    # width, each width in a fresh prefix of its own (a workstation that never saw the
    # program: nothing of the other steps' prefixes helps it).
    local width dir example program fresh pids=()
    rm -rf "$out/zip-prefix64" "$out/zip-prefix32"
    WINEPREFIX=$out/zip-prefix64 "$wine" wineboot -i >/dev/null 2>&1 &
    pids+=($!)
    WINEARCH=win32 WINEPREFIX=$out/zip-prefix32 "$wine32" wineboot -i >/dev/null 2>&1 &
    pids+=($!)
    wait "${pids[@]}" || fail "the fresh prefixes for the zips"
    for width in 64 32; do
        dir=$out/dist/ZorvaneTP-$version-win$width
        program=$wine
        [ $width = 32 ] && program=$wine32
        fresh=$out/zip-prefix$width
        while IFS= read -r example; do
            (cd "$dir" && export WINEPREFIX=$fresh &&
             eval "\"$program\" cmd /c ${example}") >"$out/zip-example.txt" 2>&1
            [ "$(tail -n 3 "$out/zip-example.txt" | head -n 1)" = "正常終了" ] ||
                fail "the $width-bit zip's example does not end 正常終了: $example"
        done < <(sed -n 's/^  \(zorvanetp .*\)$/\1/p' "$dir/README.txt" | sed 's/\r$//')
        WINEPREFIX=$fresh "$wineserver" -k >/dev/null 2>&1 || true
    done
    echo "zip examples: $(sed -n 's/^  \(zorvanetp .*\)$/\1/p' "$top/packaging/windows/README.txt" | wc -l) per width, each width in a fresh prefix"
}

entries() {
    # The window program and the console one: their PE subsystems, and what the console one
    # returns to cmd as typed ("zorvanetp", which cmd finds as zorvanetp.com first).
    local width dir program args expected status
    for width in 64 32; do
        dir=$station
        program=$wine
        [ $width = 32 ] && dir=$station32 program=$wine32
        # Whole outputs: grep -q would stop objdump early, a failure under pipefail.
        [[ "$(objdump -p "$dir/zorvanetp.exe")" == *$'\nSubsystem'*'(Windows GUI)'* ]] ||
            fail "$width-bit zorvanetp.exe is not a window (GUI) program"
        [[ "$(objdump -p "$dir/zorvanetp.com")" == *$'\nSubsystem'*'(Windows CUI)'* ]] ||
            fail "$width-bit zorvanetp.com is not a console program"
        printf '[fault]\nBoardOpen = 0x11\n' >"$dir/open-fails.ini"
        # cmd's first start in a prefix just rebuilt may miss the folder's files: one start
        # before the table, so that the table measures the program, not Wine's start.
        (cd "$dir" && { [ $width = 64 ] || export WINEPREFIX=$prefix32; } &&
            "$program" cmd /c dir /b zorvanetp.com) >/dev/null 2>&1 || true
        while read -r expected args; do
            status=0
            (cd "$dir" && { [ $width = 64 ] || export WINEPREFIX=$prefix32; } &&
                eval "\"$program\" cmd /c zorvanetp $args") >"$out/entry.txt" 2>&1 || status=$?
            [ "$status" = "$expected" ] ||
                { fail "$width-bit console entry: zorvanetp $args exits $status, not $expected"; cat "$out/entry.txt"; }
        done <<'EOF2'
0 --version
64 --no-such-option
0 --headless --sim-default リセット
1 --headless --sim open-fails.ini リセット
EOF2
        rm -f "$dir/open-fails.ini"
        # Started as Explorer starts a program: the window one gets no console, the console
        # one gets its own (which shows that the probe sees a console where there is one).
        # The run lasts until the probe ends it, after its first line.
        while read -r expected entry; do
            status=0
            (cd "$dir" && { [ $width = 64 ] || export WINEPREFIX=$prefix32; } &&
                "$program" "$out/win$width/tests/windows/zorvane_console_probe.exe" "$entry" \
                    --headless --sim-default --no-record --count 9999 14) >"$out/entry.txt" 2>&1 ||
                status=$?
            [ "$status" = "$expected" ] ||
                { fail "$width-bit $entry started as from Explorer: probe says $status, not $expected (0 no console, 10 a console)"; cat "$out/entry.txt"; }
        done <<'EOF2'
0 zorvanetp.exe
10 zorvanetp.com
EOF2
    done
    echo "entries: zorvanetp.exe GUI without a console, zorvanetp.com console, both widths; console exit statuses checked"
}

native_windows() {
    # The native windows on the same cross builds (the core is cross-compiled once per
    # width): the Win32 backend's tests, the program driven in window mode, screenshots, the
    # log pane. Both widths side by side, each on an X server and in a prefix of its own.
    BUILD_DIR="$out/win64" "$top/tools/windows-native-windows.sh" >"$out/windows-64.log" 2>&1 &
    local pid64=$!
    sleep 2  # xvfb-run -a takes the first free display: not both at once
    BUILD_DIR="$out/win32" WINE=$wine32 TOOLCHAIN="$top/cmake/mingw-w64-i686.cmake" \
        "$top/tools/windows-native-windows.sh" >"$out/windows-32.log" 2>&1 &
    local pid32=$!
    local width
    for width in 64 32; do
        if wait "$([ $width = 64 ] && echo $pid64 || echo $pid32)"; then
            grep -E '^(==|\[  PASSED)' "$out/windows-$width.log" | sed "s/^/$width-bit: /"
        else
            fail "the native windows, $width-bit:"
            cat "$out/windows-$width.log"
        fi
    done
}

# ---- helpers ----

triplet_of() {  # WIDTH
    if [ "$1" = 64 ]; then echo x86_64-w64-mingw32; else echo i686-w64-mingw32; fi
}

file_is() {  # FILE TEXT: the PE header says so
    local machine
    machine=$(od -An -tx1 -j "$(($(od -An -tu4 -j60 -N4 "$1") + 4))" -N2 "$1" | tr -d ' \n')
    case "$2" in
    PE32\ *) [ "$machine" = 4c01 ] ;;  # IMAGE_FILE_MACHINE_I386
    *) [ "$machine" = 6486 ] ;;        # IMAGE_FILE_MACHINE_AMD64
    esac
}

fleet_stations() {
    # This Windows station and a Linux one feed the results database (a private server).
    WINE=$wine bash "$top/tests/fleet/two_stations.sh" "$linux_program" "$station/zorvanetp.exe" ||
        fail "the two stations and the collector"
}

windows_fleet() {
    # The Windows program of each width as a station and a collector with its own libpq, over
    # TLS, against a private server each: the two widths side by side.
    local width pids=()
    for width in 64 32; do
        (
            [ $width = 32 ] && export WINEPREFIX=$prefix32
            program=$wine
            [ $width = 32 ] && program=$wine32
            dir=$station
            [ $width = 32 ] && dir=$station32
            WINE=$program HISTORY_CHECK=$out/win$width/tests/windows/zorvane_history_database_check.exe \
                bash "$top/tests/fleet/windows_station.sh" "$linux_program" \
                "$dir/zorvanetp.exe" "WIN$width" >"$out/fleet-$width.log" 2>&1
        ) &
        pids+=($!)
    done
    for width in 64 32; do
        if wait "${pids[0]}"; then
            grep -c '^ok ' "$out/fleet-$width.log" | sed "s/^/$width-bit fleet station: checks passed: /"
        else
            fail "the $width-bit program in the fleet:"
            cat "$out/fleet-$width.log"
        fi
        pids=("${pids[@]:1}")
    done
}

timed() {  # STEP...
    local step start
    for step in "$@"; do
        start=$(date +%s)
        say "$step"
        "$step"
        echo "   $step: $(($(date +%s) - start)) s"
    done
}

if [ $# -gt 0 ]; then
    steps=("$@")
else
    steps=(install_packages libpq wine_prefix japanese_locale build_win64 build_win32 build_linux
        make_station entries core_tests binding_tests contract guard_tests reset_timing package
        zip_examples native_windows fleet_stations windows_fleet)
fi
started=$(date +%s)
timed "${steps[@]}"
echo "Windows build and Wine tests: $(($(date +%s) - started)) s, $failures failure(s)"
[ "$failures" -eq 0 ]
