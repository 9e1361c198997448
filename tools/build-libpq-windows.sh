#!/usr/bin/env bash
# libpq for Windows, both widths, cross-built with MinGW-w64 from Debian's own source packages
# of PostgreSQL and OpenSSL, once per machine: the result is kept in a cache outside the
# checkout, keyed by the versions and the compiler, and later runs only print where it is.
#
#   tools/build-libpq-windows.sh [TRIPLET...]
#
# TRIPLET: x86_64-w64-mingw32 and/or i686-w64-mingw32 (default: both). Prints one line per
# triplet: the folder holding bin/ (libpq.dll, libssl-3*.dll, libcrypto-3*.dll), include/
# (libpq-fe.h and what it includes) and licenses/ (PostgreSQL's COPYRIGHT, OpenSSL's
# LICENSE.txt). Everything else goes to stderr.
#
# The sources are fetched with "apt-get source --download-only" through a private apt
# configuration: a deb-src entry made from this machine's own Debian sources, its lists in
# the cache, nothing of the system's apt state touched. Only the pinned versions are asked
# for, and an archive whose SHA-256 is not the pinned one is refused.
#
# LIBPQ_CACHE: the cache folder (default ${XDG_CACHE_HOME:-$HOME/.cache}/zorvanetp).
# JOBS: parallel jobs of the build (default 4).
set -euo pipefail

postgresql_package=postgresql-15
postgresql_version=15.20-0+deb12u1
openssl_package=openssl
openssl_version=3.0.22-1~deb12u2
# SHA-256 of each archive of the two source packages.
pinned_archives=(
    "30e65cbbb771a39b553ed2df7e65622e65647aed55dbc19bd0fe853ff0a08442  postgresql-15_15.20.orig.tar.bz2"
    "234b8fe260f5809a5ab487f64edc6ea96777485a0d6e897a376425c4e2f4ef01  postgresql-15_15.20-0+deb12u1.debian.tar.xz"
    "67ebca7e50d17383028045486653492195b83db95f8558709701bb47b5c1ef81  openssl_3.0.22.orig.tar.gz"
    "48971306c5df8124daea7f2bd0de2be7d711e18f2f53711c11327293732e42aa  openssl_3.0.22-1~deb12u2.debian.tar.xz"
)

cache=${LIBPQ_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorvanetp}
jobs=${JOBS:-4}
triplets=("$@")
[ ${#triplets[@]} -gt 0 ] || triplets=(x86_64-w64-mingw32 i686-w64-mingw32)

log() { printf 'build-libpq-windows: %s\n' "$*" >&2; }
die() {
    log "$*"
    exit 1
}

# ---- the sources ----

sources=$cache/libpq-sources/$postgresql_version-$openssl_version

verify_archives() {  # true when every pinned archive is there with its pinned SHA-256
    (cd "$sources" && printf '%s\n' "${pinned_archives[@]}" | sha256sum --quiet -c - >/dev/null 2>&1)
}

fetch_sources() {
    verify_archives 2>/dev/null && return 0
    command -v apt-get >/dev/null || die "apt-get is needed to fetch the source packages"
    local apt=$cache/libpq-apt
    mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$sources"
    # The machine's own Debian entries, as deb-src: deb822 files and one-line lists alike.
    local list
    : >"$apt/parts/debian-src.sources"
    : >"$apt/parts/debian-src.list"
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -f "$list" ] || continue
        grep -qi 'debian' "$list" || continue
        sed -E 's/^Types:.*/Types: deb-src/' "$list" >>"$apt/parts/debian-src.sources"
        echo >>"$apt/parts/debian-src.sources"
    done
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$list" ] || continue
        sed -nE 's/^[[:space:]]*deb[[:space:]]+(.*debian.*)$/deb-src \1/p' "$list" >>"$apt/parts/debian-src.list"
    done
    [ -s "$apt/parts/debian-src.sources" ] || [ -s "$apt/parts/debian-src.list" ] ||
        die "no Debian entry in /etc/apt/sources.list or /etc/apt/sources.list.d/ to make a deb-src entry from"
    local options=(-q -o "Dir::Etc::SourceList=$apt/none.list" -o "Dir::Etc::SourceParts=$apt/parts"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
        -o APT::Sandbox::User=root)
    [ "$(id -u)" -eq 0 ] || options=("${options[@]:0:${#options[@]}-2}")
    log "fetching $postgresql_package $postgresql_version and $openssl_package $openssl_version"
    apt-get "${options[@]}" update </dev/null >&2 || die "apt-get update of the deb-src entries failed"
    (cd "$sources" && apt-get "${options[@]}" source --download-only \
        "$postgresql_package=$postgresql_version" "$openssl_package=$openssl_version" </dev/null >&2) ||
        die "cannot fetch the pinned source packages (are they still in the archive?)"
    if ! verify_archives; then
        (cd "$sources" && printf '%s\n' "${pinned_archives[@]}" | sha256sum -c - >&2) || true
        die "the fetched archives are not the pinned ones: refused"
    fi
}

# ---- the build ----

compiler_key() {  # TRIPLET: the compiler's name and version, part of the cache's key
    local cc=$1-gcc-posix
    command -v "$cc" >/dev/null || die "$cc not found (g++-mingw-w64-*-posix)"
    printf '%s-%s' "$cc" "$("$cc" -dumpfullversion 2>/dev/null || "$cc" -dumpversion)"
}

unpack() {  # PACKAGE VERSION DESTINATION: the Debian source tree, its patches applied
    local dsc
    dsc=$(printf '%s/%s_%s.dsc' "$sources" "$1" "${2#*:}")
    rm -rf "$3"
    # The archives are checked above against our own pins; the .dsc's signature would need
    # Debian's keyring, which the pins stand in for.
    dpkg-source --no-check -x "$dsc" "$3" >/dev/null
}

build_openssl() {  # TRIPLET WORK PREFIX
    local target=mingw64 asm=
    # The 32-bit assembly is made for position-independent ELF (GOT relocations that COFF
    # cannot hold): C alone there, fast enough for a database connection's TLS.
    [ "$1" = i686-w64-mingw32 ] && target=mingw asm=no-asm
    unpack "$openssl_package" "$openssl_version" "$2/openssl"
    # A library alone: no engines or modules to load from elsewhere, no tests; only the
    # libraries are built and only they and the headers installed (no programs, no manuals).
    (cd "$2/openssl" && ./Configure "$target" --cross-compile-prefix="$1-" shared no-tests $asm \
        no-engine no-module no-legacy no-capieng --prefix="$3" --libdir=lib \
        CC=gcc-posix >"$2/openssl-configure.log" 2>&1) ||
        { tail -20 "$2/openssl-configure.log" >&2; die "OpenSSL's configure failed ($1)"; }
    make -C "$2/openssl" -j"$jobs" build_libs >"$2/openssl-build.log" 2>&1 ||
        { tail -30 "$2/openssl-build.log" >&2; die "OpenSSL's build failed ($1)"; }
    make -C "$2/openssl" install_dev >"$2/openssl-install.log" 2>&1 ||
        { tail -20 "$2/openssl-install.log" >&2; die "OpenSSL's install failed ($1)"; }
    mkdir -p "$3/licenses"
    cp "$2/openssl/LICENSE.txt" "$3/licenses/OpenSSL-LICENSE.txt"
}

build_libpq() {  # TRIPLET WORK PREFIX (OpenSSL already in PREFIX)
    unpack "$postgresql_package" "$postgresql_version" "$2/postgresql"
    (cd "$2/postgresql" && ./configure --host="$1" CC="$1-gcc-posix" --prefix="$3" \
        --without-readline --without-zlib --without-icu --with-openssl \
        --with-includes="$3/include" --with-libraries="$3/lib" >"$2/postgresql-configure.log" 2>&1) ||
        { tail -20 "$2/postgresql-configure.log" >&2; die "PostgreSQL's configure failed ($1)"; }
    make -C "$2/postgresql/src/interfaces/libpq" -j"$jobs" >"$2/libpq-build.log" 2>&1 ||
        { tail -30 "$2/libpq-build.log" >&2; die "libpq's build failed ($1)"; }
    make -C "$2/postgresql/src/interfaces/libpq" install >"$2/libpq-install.log" 2>&1 ||
        { tail -20 "$2/libpq-install.log" >&2; die "libpq's install failed ($1)"; }
    # What libpq-fe.h includes.
    cp "$2/postgresql/src/include/postgres_ext.h" "$2/postgresql/src/include/pg_config_ext.h" "$3/include/"
    cp "$2/postgresql/COPYRIGHT" "$3/licenses/PostgreSQL-COPYRIGHT.txt"
}

check_imports() {  # PREFIX: every DLL imports only Windows' own DLLs and each other
    local dll name bad=0
    for dll in "$1"/bin/*.dll; do
        while read -r name; do
            case "${name,,}" in
            libssl-3*.dll | libcrypto-3*.dll | msvcrt.dll | kernel32.dll | advapi32.dll | \
                user32.dll | ws2_32.dll | crypt32.dll | secur32.dll | shell32.dll | bcrypt.dll | \
                wldap32.dll | api-ms-win-*) ;;
            *)
                log "$(basename "$dll") imports $name, which a workstation does not have"
                bad=1
                ;;
            esac
        done < <(objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
    done
    return $bad
}

build_one() {  # TRIPLET: prints the prefix
    local triplet=$1 key prefix work start
    key=$(compiler_key "$triplet")
    prefix=$cache/libpq-windows/pg$postgresql_version-ssl$openssl_version-$key/$triplet
    if [ -f "$prefix/.complete" ]; then
        echo "$prefix"
        return 0
    fi
    fetch_sources
    start=$(date +%s)
    work=$prefix.work
    rm -rf "$prefix" "$work"
    mkdir -p "$work" "$prefix"
    log "building OpenSSL and libpq for $triplet in $work (-j$jobs)"
    build_openssl "$triplet" "$work" "$prefix"
    build_libpq "$triplet" "$work" "$prefix"
    # Only what the program needs stays: the DLLs (stripped, as they ship), the headers, the
    # licences. The program loads libpq at run time: no import library.
    rm -rf "$prefix/lib" "$prefix/share"
    "$triplet-strip" --strip-unneeded "$prefix"/bin/*.dll
    check_imports "$prefix" || die "refused: the $triplet DLLs need more than Windows has"
    printf 'postgresql %s\nopenssl %s\ncompiler %s\njobs %s\nseconds %s\n' "$postgresql_version" \
        "$openssl_version" "$key" "$jobs" "$(($(date +%s) - start))" >"$prefix/.complete"
    rm -rf "$work"
    log "$triplet built in $(($(date +%s) - start)) s"
    echo "$prefix"
}

# One build at a time per cache: two runs at once would build into the same folder.
mkdir -p "$cache"
exec 9>"$cache/libpq-windows.lock"
flock 9
for triplet in "${triplets[@]}"; do
    case "$triplet" in
    x86_64-w64-mingw32 | i686-w64-mingw32) build_one "$triplet" ;;
    *) die "unknown triplet $triplet (x86_64-w64-mingw32 or i686-w64-mingw32)" ;;
    esac
done
