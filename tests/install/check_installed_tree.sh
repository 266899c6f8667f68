#!/usr/bin/env bash
# Installs the build into a throw-away prefix and checks what a user gets: the programs,
# the manual pages, and, when the desktop program is built, its desktop entry,
# metainfo, icons, window icon and help document, each through its own validator.
#
#   check_installed_tree.sh BUILD_DIR GUI_BUILT(0|1) VERSION APP_ID ICON_NAME
set -uo pipefail

build=$1
gui_built=$2
version=$3
app_id=$4
icon_name=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/xr4-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
passed=0
failed=0

pass() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
need_tool() {
    command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (package $2)"; exit 1; }
}
# The first bytes of a file, as hex.
magic_of() { od -An -tx1 -N"$2" "$1" 2>/dev/null | tr -d ' \n'; }
# Width and height of a PNG, from its header.
png_size_of() {
    local bytes
    read -ra bytes <<<"$(od -An -tu1 -j16 -N8 "$1")"
    echo "$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]))x$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))"
}
# Prints troff warnings of a manual page; nothing when it is clean.
man_page_warnings() {
    LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null
}
check_man_page() { # check_man_page NAME
    local page=$prefix/share/man/man1/$1.1.gz
    check "manual page $1(1) installed" test -s "$page"
    check "manual page $1(1) renders without warnings" test -z "$(man_page_warnings "$page")"
    # As `man NAME` finds it once the prefix's manual folder is searched.
    local shown
    shown=$(MANPATH=$prefix/share/man MANWIDTH=80 man -P cat "$1" 2>/dev/null)
    check "man $1 shows the page" grep -q "^NAME" <<<"$shown"
    printf '%s\n' "$shown" >"$work/$1.man.txt"
}

need_tool cmake cmake
need_tool man man-db

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install into a temporary prefix"
    echo "$passed passed, $failed failed"
    exit 1
fi
pass "cmake --install into a temporary prefix"

# The command-line companion, always there.
cli=$prefix/bin/xr4-cli
check "bin/xr4-cli is an executable" test -x "$cli"
cli_version=$("$cli" --version 2>&1)
check "installed xr4-cli --version prints 'xr4-cli $version' (got '$cli_version')" \
    test "$cli_version" = "xr4-cli $version"
check_man_page xr4-cli
# Every option that --help lists is described by the manual page.
while read -r option; do
    check "manual page describes $option" grep -qe "$option" "$work/xr4-cli.man.txt"
done < <("$cli" --help | grep -oE -- '--[a-z]+' | sort -u)

applications=$prefix/share/applications
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
desktop=$applications/$app_id.desktop

if [ "$gui_built" != 1 ]; then
    echo "The desktop program is not built: only the command-line companion is checked."
    check "no desktop entry without the desktop program" test ! -e "$desktop"
    check "no metainfo without the desktop program" test ! -e "$metainfo"
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
fi

need_tool desktop-file-validate desktop-file-utils
need_tool appstreamcli appstream

check "bin/xr4 is an executable" test -x "$prefix/bin/xr4"
check_man_page xr4

# Desktop entry.
check "desktop entry $app_id.desktop installed" test -s "$desktop"
if [ -s "$desktop" ]; then
    check "desktop-file-validate accepts the desktop entry" desktop-file-validate "$desktop"
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    check "the desktop entry starts an installed program ($exec_program)" test -x "$prefix/bin/$exec_program"
    check "the desktop entry names the icon $icon_name" grep -qx "Icon=$icon_name" "$desktop"
fi

# Icons in the hicolor theme.
icons=$prefix/share/icons/hicolor
svg=$icons/scalable/apps/$icon_name.svg
check "scalable icon installed" test -s "$svg"
check "scalable icon is SVG" grep -q "<svg" "$svg"
for size in 16 24 32 48 64 128 256; do
    png=$icons/${size}x${size}/apps/$icon_name.png
    if [ -s "$png" ] && [ "$(magic_of "$png" 8)" = 89504e470d0a1a0a ]; then
        check "${size}x${size} icon is a ${size}x${size} PNG" test "$(png_size_of "$png")" = "${size}x${size}"
    else
        fail "${size}x${size} icon installed as a PNG"
    fi
done

# The files the program looks for beside itself, else in its data folder.
data=$prefix/share/xr4
check "window icon share/xr4/logo.ico is an icon file" test "$(magic_of "$data/logo.ico" 4)" = 00000100
check "help document share/xr4/XR_Help.pdf is a PDF" test "$(magic_of "$data/XR_Help.pdf" 4)" = 25504446

# AppStream metainfo, alone and together with the desktop entry and icons it points at.
check "metainfo $app_id.metainfo.xml installed" test -s "$metainfo"
if [ -s "$metainfo" ]; then
    check "appstreamcli validate accepts the metainfo" appstreamcli validate --no-net "$metainfo"
    mkdir -p "$work/root"
    ln -s "$prefix" "$work/root/usr"
    check "appstreamcli validate-tree accepts the installed tree" \
        appstreamcli validate-tree --no-net "$work/root"
fi

# The installed desktop program starts (offscreen) and keeps running until stopped.
status=0
(cd "$work" && QT_QPA_PLATFORM=offscreen XR4_ERROR_LOG=$work/errorlog.txt timeout 3 "$prefix/bin/xr4") \
    >"$work/xr4.log" 2>&1 || status=$?
check "installed xr4 starts and runs until stopped (status $status)" test "$status" -eq 124
[ "$status" -eq 124 ] || cat "$work/xr4.log"

# Nothing lies beside the installed program: it takes its window icon from share/xr4.
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
    (cd "$work" && QT_QPA_PLATFORM=offscreen XR4_ERROR_LOG=$work/errorlog.txt \
        strace -f -e trace=open,openat -o "$work/xr4.trace" timeout 3 "$prefix/bin/xr4") >/dev/null 2>&1
    check "installed xr4 opens its window icon from share/xr4" \
        grep -qE "open(at)?\(.*\"$prefix/share/xr4/logo\.ico\", O_RDONLY.*= [0-9]+$" "$work/xr4.trace"
else
    echo "strace cannot trace here: where the window icon is read from is not checked."
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
