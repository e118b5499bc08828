#!/usr/bin/env bash
# Installs the build into a temporary root with DESTDIR and uses what was
# installed as a user would: the worked answer files of the manual page on a
# real chart copied out of the source tree, the source tree and the shared
# charts and grids hidden (when a private mount namespace can be had), the
# manual pages rendered, the desktop entry validated.
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR SHARED_DIR VERSION
set -euo pipefail
cmake=$1 build=$2 src=$3 shared=$4 version=$5

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

# Exactly the programs a user runs, nothing of the build's generators.
bins=$(cd "$root/usr/bin" && ls | tr '\n' ' ')
[ "$bins" = "kapdump vorenza vorenza-transform " ] || fail "installed programs: $bins"
doc=$root/usr/share/doc/vorenza
for f in usr/share/man/man1/vorenza.1.gz usr/share/man/man1/kapdump.1.gz \
         usr/share/man/man1/vorenza-transform.1.gz usr/share/applications/vorenza.desktop \
         usr/share/doc/vorenza/copyright usr/share/doc/vorenza/changelog.gz \
         usr/share/icons/hicolor/64x64/apps/vorenza.png usr/libexec/vorenza/vorenza-window \
         usr/libexec/vorenza/vorenza-resolve; do
    [ -s "$root/$f" ] || fail "not installed: $f"
done

# The command-line program leaves the window's libraries to the window.
libs=$(ldd "$root/usr/bin/vorenza")
[[ $libs != *libgtk* ]] || fail "vorenza links GTK"
libs=$(ldd "$root/usr/libexec/vorenza/vorenza-window")
[[ $libs == *libgtk-3* ]] || fail "vorenza-window without GTK"
# ... and PROJ to the reader of output systems.
[[ $(ldd "$root/usr/bin/vorenza") != *libproj* ]] || fail "vorenza links PROJ"
[[ $(ldd "$root/usr/libexec/vorenza/vorenza-resolve") == *libproj* ]] ||
    fail "vorenza-resolve without PROJ"

# The same conversions by the build tree's program, for comparison.
work=$tmp/work
mkdir -p "$work" "$tmp/expected"
cp "$shared/charts/11361_2.KAP" "$work/"
cp "$doc"/examples/*.answers "$work/"
built=$build/driver/vorenza
for ex in utm lambert stateplane; do
    fmt=(); ext=kap
    [ $ex = stateplane ] && { fmt=(-t); ext=tif; }
    (cd "$tmp/expected" && "$built" "${fmt[@]}" -p "$work/$ex.answers" -o "$ex.$ext" \
        "$work/11361_2.KAP" >/dev/null 2>&1) || fail "build tree's vorenza on $ex"
done

# Runs the installed commands in $work. In a private mount namespace the
# source tree and the shared directory are covered by empty file systems, so
# anything the programs wanted from them would be missing.
cat >"$tmp/run.sh" <<'EOS'
set -u
src=$1 shared=$2 work=$3 bin=$4
if [ "${HIDE:-0}" = 1 ]; then
    mount -t tmpfs none "$src" && mount -t tmpfs none "$shared" || exit 90
    [ -e "$src/CMakeLists.txt" ] || [ -e "$shared/charts" ] && exit 91
fi
cd "$work" || exit 92
status=0
"$bin/vorenza" -v >v.out 2>&1 || status=1
"$bin/vorenza" -p utm.answers -o utm.kap 11361_2.KAP >utm.log 2>&1 || status=1
"$bin/vorenza" -p lambert.answers -o lambert.kap 11361_2.KAP >lambert.log 2>&1 || status=1
"$bin/vorenza" -t -p stateplane.answers -o stateplane.tif 11361_2.KAP >sp.log 2>&1 || status=1
# The UTM answers (zone 16, NAD83) named by their EPSG code.
"$bin/vorenza" -s EPSG:26916 -o utm-named.kap 11361_2.KAP >utm-named.log 2>&1 || status=1
PROJ_DATA=$work "$bin/vorenza" -s EPSG:26916 -o nodb.kap 11361_2.KAP >nodb.out 2>nodb.err
echo $? >nodb.status
"$bin/kapdump" utm.kap >utm.dump 2>&1 || status=1
"$bin/kapdump" lambert.kap >lambert.dump 2>&1 || status=1
echo "-89.4 29.1" | "$bin/vorenza-transform" -s "0 0 4 12" -t "1 16 2 12" >transform.out 2>&1 ||
    status=1
# The Python module, when built, where Debian's python3 finds it under the
# root: it finds the installed vorenza-resolve for EPSG codes.
if [ -n "${PYDIR:-}" ]; then
    env $PYTHON_ENV PYTHONPATH="$PYDIR" "$PYTHON" -c 'import vorenza; vorenza.convert("11361_2.KAP", "py-named.kap", "EPSG:26916")' \
        >py.log 2>&1 || status=1
fi
# Without a display the window says so on one line and fails cleanly.
env -u DISPLAY -u WAYLAND_DISPLAY "$bin/vorenza" >nodisplay.out 2>nodisplay.err </dev/null
echo $? >nodisplay.status
exit $status
EOS
# The module's folder in the root, which must be one Debian's python3 reads
# (the interpreter the build chose is in $VORENZA_PYTHON).
PYTHON=${VORENZA_PYTHON:-python3}
PYTHON_ENV=${VORENZA_PYTHON_ENV:-}
pydir=""
if compgen -G "$build/driver/vorenza.cpython-*.so" >/dev/null; then
    module=$(cd "$root" && ls usr/lib/python3*/dist-packages/vorenza.cpython-*.so 2>/dev/null || true)
    if [ -n "$module" ]; then
        pydir=$root/$(dirname "$module")
        env $PYTHON_ENV "$PYTHON" -c 'import sys; sys.exit(0 if sys.argv[1] in sys.path else 1)' "/$(dirname "$module")" ||
            fail "the Python module is installed in /$(dirname "$module"), which python3 does not read"
    else
        fail "the Python module is not installed under usr/lib/python3*/dist-packages"
    fi
fi
export PYDIR=$pydir PYTHON PYTHON_ENV
hide=0
mkdir "$tmp/probe"
if unshare --mount --propagation private mount -t tmpfs none "$tmp/probe" 2>/dev/null; then
    hide=1
else
    echo "note: no private mount namespace; the source tree stays visible" >&2
fi
if [ $hide = 1 ]; then
    HIDE=1 unshare --mount --propagation private \
        bash "$tmp/run.sh" "$src" "$shared" "$work" "$root/usr/bin" || fail "installed programs, status $?"
else
    bash "$tmp/run.sh" "$src" "$shared" "$work" "$root/usr/bin" || fail "installed programs, status $?"
fi
[ -e "$src/CMakeLists.txt" ] || { echo "FAIL: the source tree is still covered" >&2; exit 1; }

grep -q "Vorenza version $version" "$work/v.out" || fail "vorenza -v: $(cat "$work/v.out")"
for ex in utm lambert; do
    cmp -s "$work/$ex.kap" "$tmp/expected/$ex.kap" || fail "$ex.kap differs from the build tree's"
done
cmp -s "$work/utm-named.kap" "$tmp/expected/utm.kap" || fail "vorenza -s EPSG:26916: $(tail -c 300 "$work/utm-named.log")"
[ "$(cat "$work/nodb.status")" = 1 ] && [ ! -e "$work/nodb.kap" ] &&
    [ "$(cat "$work/nodb.err")" = "PROJ's database proj.db was not found: install the package proj-data" ] ||
    fail "vorenza -s without PROJ's database: status $(cat "$work/nodb.status"), $(cat "$work/nodb.err")"
if [ -n "$pydir" ]; then
    cmp -s "$work/py-named.kap" "$tmp/expected/utm.kap" ||
        fail "vorenza.convert(..., \"EPSG:26916\"): $(tail -c 300 "$work/py.log")"
fi
cmp -s "$work/stateplane.tif" "$tmp/expected/stateplane.tif" || fail "stateplane.tif differs"
cmp -s "$work/stateplane.tifw" "$tmp/expected/stateplane.tifw" || fail "stateplane.tifw differs"
expect_lines() {  # FILE LINE...
    local f=$1; shift
    for l in "$@"; do grep -qxF -- "$l" "$f" || fail "$(basename "$f") lacks '$l'"; done
}
expect_lines "$work/utm.dump" "projcode: 1" "zone: 16" "datum: 99"
grep -q "^params: 0 0 26010000 27050000 -91020000 25030000 1000000 0 " "$work/lambert.dump" ||
    fail "lambert.kap parameters: $(grep '^params' "$work/lambert.dump")"
expect_lines "$work/lambert.dump" "projcode: 4" "datum: 12"
[ "$(wc -l <"$work/stateplane.tifw")" = 6 ] || fail "stateplane.tifw is not six lines"
read -r x y st <"$work/transform.out" || true
[ "${st:-}" = 0 ] && [ "${x%%.*}" = 266429 ] && [ "${y%%.*}" = 3221444 ] ||
    fail "vorenza-transform: $(cat "$work/transform.out")"

# (That line comes from the window program, which the installed vorenza
# finds and starts.)
[ "$(cat "$work/nodisplay.status")" = 1 ] && [ "$(wc -l <"$work/nodisplay.err")" = 1 ] &&
    grep -q "needs an X display" "$work/nodisplay.err" ||
    fail "vorenza without a display: status $(cat "$work/nodisplay.status"), $(cat "$work/nodisplay.err")"

# The worked answer files are the ones the manual page shows.
page_src=$build/dist/man/vorenza.1
joined_page="|$(tr '\n' '|' <"$page_src" | sed 's/\\-/-/g')"
for ex in utm lambert stateplane; do
    joined_ex="|$(tr '\n' '|' <"$doc/examples/$ex.answers")"
    [[ $joined_page == *"$joined_ex"* ]] || fail "vorenza.1 does not show $ex.answers"
done

# Each page renders without a warning.
for page in vorenza kapdump vorenza-transform; do
    gz=$root/usr/share/man/man1/$page.1.gz
    out=$(zcat "$gz" | groff -ww -z -man 2>&1)
    [ -z "$out" ] || fail "groff warns on $page.1: $out"
    # man's own words on standard error; the page may speak of warnings.
    out=$(MANWIDTH=80 man -l "$gz" 2>"$tmp/man.err")
    grep -qi warning "$tmp/man.err" && fail "man warns on $page.1: $(grep -i warning "$tmp/man.err")"
    grep -q "^NAME" <<<"$out" || fail "man -l $page.1 rendered no NAME section"
done

out=$(desktop-file-validate "$root/usr/share/applications/vorenza.desktop" 2>&1) ||
    fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx "Exec=vorenza" "$root/usr/share/applications/vorenza.desktop" ||
    fail "the desktop entry does not start the window"
# The entry's icon, the window's logo, in the sizes of the theme's directories.
for size in 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/vorenza.png
    if [ -s "$png" ]; then
        dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
        [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
    else
        fail "no ${size}x${size} icon"
    fi
done

if [ $failures -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed programs, pages and desktop entry checked (source tree hidden: $hide)"
