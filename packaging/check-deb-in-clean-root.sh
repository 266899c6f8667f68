#!/usr/bin/env bash
# Installs the Debian package into a fresh, minimal Debian 12 root (debootstrap) with
# `apt install ./xr4_*.deb` and checks that what it needs comes along and that xr4-cli
# and xr4 run there, as a user who is not root. Takes a few minutes; not part of the
# test suite.
#
#   packaging/check-deb-in-clean-root.sh [PACKAGE.deb]
#
# Without an argument the package is made from build/ first (cpack -G DEB). Needs
# root and Debian's package archive. XR4_DEBIAN_MIRROR names another archive,
# XR4_KEEP_ROOT=1 keeps the root folder for a look afterwards.
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"

mirror=${XR4_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=bookworm

if [ "$(id -u)" -ne 0 ]; then
    echo "Run as root: debootstrap and chroot need it." >&2
    exit 1
fi
xr4_install_packages debootstrap

work=$(mktemp -d /var/tmp/xr4-clean-root.XXXXXX)
root=$work/root
mounted=()
cleanup() {
    local index
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
        umount "${mounted[index]}" 2>/dev/null || umount -l "${mounted[index]}" 2>/dev/null || true
    done
    local place
    for place in "${mounted[@]}"; do
        if mountpoint -q "$place"; then
            echo "$place is still mounted: the root is left in $root" >&2
            return
        fi
    done
    if [ "${XR4_KEEP_ROOT:-0}" = 1 ]; then
        echo "The root is kept in $root"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

if [ $# -ge 1 ]; then
    deb=$(realpath "$1")
else
    xr4_build
    (cd "$XR4_BUILD" && cpack -G DEB -B "$work/package" >/dev/null)
    deb=$(ls "$work"/package/xr4_*.deb)
fi
echo "== Package: $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Depends Recommends

echo "== Bootstrapping a minimal Debian 12 into $root"
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -20 "$work/debootstrap.log"
    exit 1
}
for place in proc sys dev dev/pts; do
    case $place in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sysfs "$root/sys" ;;
    *) mount --bind "/$place" "$root/$place" ;;
    esac
    mounted+=("$root/$place")
done
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
as_user() { in_root runuser -u tester -- env HOME=/home/tester "$@"; }

echo "== Installing it with apt"
in_root apt-get update -qq
if ! in_root env DEBIAN_FRONTEND=noninteractive apt install -y "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1; then
    tail -30 "$work/apt.log"
    echo "FAIL: apt install ./$(basename "$deb")"
    exit 1
fi
grep -E 'newly installed' "$work/apt.log"
echo "== Installed"
in_root dpkg-query -W -f '${db:Status-Abbrev} ${binary:Package} ${Version}\n' \
    xr4 'libqt6*' xdg-utils hicolor-icon-theme 2>/dev/null | awk '$1 == "ii" { print $2, $3 }' || true
in_root sh -c 'dpkg -L xr4 | while read -r path; do [ -d "$path" ] || echo "$path"; done'

echo "== Checks"
passed=0
failed=0
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
        passed=$((passed + 1))
    else
        echo "FAIL: $what"
        failed=$((failed + 1))
    fi
}
no_missing_libraries() { ! in_root ldd "$1" | grep -q "not found"; }

in_root useradd --create-home --shell /bin/bash tester

check "xr4-cli --version runs" in_root xr4-cli --version
check "xr4-cli has every library it needs" no_missing_libraries /usr/bin/xr4-cli

# A file round trip as a user who is not root.
as_user sh -c 'printf "clean root check\n" > /home/tester/note.txt'
check "xr4-cli encrypts a file" as_user sh -c 'printf "abcd1234\nabcd1234\n" | xr4-cli encrypt /home/tester/note.txt'
check "the file carries the XR 4 header" as_user sh -c 'head -c 4 /home/tester/note.txt | grep -q "^XR4_"'
check "xr4-cli decrypts it" as_user sh -c 'printf "abcd1234\n" | xr4-cli decrypt /home/tester/note.txt'
check "the file is back" as_user sh -c 'test "$(cat /home/tester/note.txt)" = "clean root check"'

# A failure is logged in the user's data folder: the program's folder is not writable.
as_user sh -c 'mkdir /home/tester/locked && echo x > /home/tester/locked/f && chmod 555 /home/tester/locked'
as_user sh -c 'printf "abcd1234\nabcd1234\n" | xr4-cli encrypt /home/tester/locked/f' >/dev/null 2>&1 || true
check "a failure is logged in ~/.local/share/xr4/errorlog.txt" \
    as_user test -s /home/tester/.local/share/xr4/errorlog.txt
check "nothing is logged beside the program" test ! -e "$root/usr/bin/errorlog.txt"

if [ -x "$root/usr/bin/xr4" ]; then
    check "xr4 has every library it needs" no_missing_libraries /usr/bin/xr4
    xcb_plugin=$(in_root sh -c 'ls /usr/lib/*/qt6/plugins/platforms/libqxcb.so' 2>/dev/null || true)
    check "the X11 platform plugin is there with every library it needs" \
        sh -c "[ -n '$xcb_plugin' ] && ! chroot '$root' ldd '$xcb_plugin' | grep -q 'not found'"
    for file in /usr/share/xr4/logo.ico /usr/share/xr4/XR_Help.pdf; do
        check "$file installed" test -s "$root$file"
    done
    status=0
    as_user env QT_QPA_PLATFORM=offscreen timeout 5 xr4 >"$work/xr4-offscreen.log" 2>&1 || status=$?
    check "xr4 starts offscreen and runs until stopped (status $status)" test "$status" -eq 124
    [ "$status" -eq 124 ] || cat "$work/xr4-offscreen.log"

    # A real X server, brought in for this check only.
    echo "== Starting xr4 on a virtual X server (xvfb, installed for this check only)"
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth >/dev/null
    status=0
    as_user xvfb-run -a timeout 5 xr4 >"$work/xr4-xvfb.log" 2>&1 || status=$?
    check "xr4 starts on an X server and runs until stopped (status $status)" test "$status" -eq 124
    [ "$status" -eq 124 ] || cat "$work/xr4-xvfb.log"
fi

echo "clean root: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
