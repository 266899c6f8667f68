#!/usr/bin/env bash
# Builds the Debian package into a throw-away folder and checks its control fields and
# contents, then unpacks it and starts the packaged xr4-cli.
#
#   check_deb_package.sh BUILD_DIR GUI_BUILT(0|1) VERSION APP_ID ICON_NAME
set -uo pipefail

build=$1
gui_built=$2
version=$3
app_id=$4
icon_name=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/xr4-deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

pass() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
fi
shopt -s nullglob
debs=("$work"/out/xr4_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    cat "$work/cpack.log"
    echo "FAIL: cpack made ${#debs[@]} packages named xr4_*.deb"
    exit 1
fi
deb=${debs[0]}
pass "cpack -G DEB made $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
check "package name is xr4" test "$(field Package)" = xr4
check "package version is $version-1" test "$(field Version)" = "$version-1"
check "package architecture is the machine's" test "$(field Architecture)" = "$(dpkg --print-architecture)"
depends=$(field Depends)
echo "Depends: $depends"
# A dependency on each shared library's package, found by dpkg-shlibdeps.
depends_on() { tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | grep -qxF "$1"; }
for package in libc6 libstdc++6 libqt6core6; do
    check "depends on $package" depends_on "$package"
done
if [ "$gui_built" = 1 ]; then
    for package in libqt6gui6 libqt6widgets6; do
        check "depends on $package" depends_on "$package"
    done
fi

dpkg-deb --contents "$deb" >"$work/contents.txt"
check "every file belongs to root" test -z "$(awk '$2 != "root/root"' "$work/contents.txt")"
check "every file lies under /usr" test -z "$(awk '$6 !~ /^\.\/usr\//' "$work/contents.txt")"
contains() { grep -qE " \./usr/$1$" "$work/contents.txt"; }
expected=(bin/xr4-cli share/man/man1/xr4-cli.1.gz)
if [ "$gui_built" = 1 ]; then
    expected+=(bin/xr4 share/man/man1/xr4.1.gz share/xr4/logo.ico share/xr4/XR_Help.pdf
        "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml"
        "share/icons/hicolor/scalable/apps/$icon_name.svg")
    for size in 16 24 32 48 64 128 256; do
        expected+=("share/icons/hicolor/${size}x${size}/apps/$icon_name.png")
    done
fi
for path in "${expected[@]}"; do
    check "package holds /usr/$path" contains "$path"
done

# The packaged (stripped) program runs.
dpkg-deb --extract "$deb" "$work/root"
cli_version=$("$work/root/usr/bin/xr4-cli" --version 2>&1)
check "packaged xr4-cli --version prints 'xr4-cli $version' (got '$cli_version')" \
    test "$cli_version" = "xr4-cli $version"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
