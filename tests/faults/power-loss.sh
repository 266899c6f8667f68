#!/usr/bin/env bash
# Cuts the power under a running task: the ext4 file system on a loop device is shut
# down without flushing its log (xfs_io shutdown) at several moments, mounted again,
# and recovery must leave either exactly the original or exactly the complete result,
# with no temporary copy. Needs root, a loop device and xfs_io; says so and skips
# otherwise.
#
#   tests/faults/power-loss.sh XR4_CLI
set -uo pipefail

cli=${1:?path to xr4-cli}
skip() { echo "power loss: skipped: $1"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "needs root to mount a loop device"
command -v xfs_io >/dev/null || skip "xfs_io (xfsprogs) is not installed"
command -v mkfs.ext4 >/dev/null || skip "mkfs.ext4 is not installed"
command -v strace >/dev/null || skip "strace is not installed"

work=$(mktemp -d)
mnt="$work/mnt"
mkdir -p "$mnt"
cleanup() { umount "$mnt" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
truncate -s 256M "$work/disk.img"
mkfs.ext4 -q "$work/disk.img" || skip "mkfs.ext4 failed"
mount -o loop "$work/disk.img" "$mnt" 2>/dev/null || skip "no loop device can be mounted here"
umount "$mnt"

export XR4_ERROR_LOG="$work/errorlog.txt"
export XR4_JOURNAL_DIR="$mnt/.journal"
key=Power0ff
passed=0
failed=0
results=()

head -c 6000000 /dev/urandom >"$work/plain"
mkdir -p "$work/ref" && cp "$work/plain" "$work/ref/f"
printf '%s\n' "$key" | "$cli" encrypt "$work/ref/f" >/dev/null 2>&1 || { echo "power loss: the task fails"; exit 1; }
cp "$work/ref/f" "$work/cipher"
rm -rf "$XR4_JOURNAL_DIR"

# One run: the task starts on a freshly mounted file system and the power goes after
# the given number of seconds.
run_once() {
    local command=$1 moment=$2 original=$3 result=$4
    mount -o loop "$work/disk.img" "$mnt"
    rm -rf "$mnt"/* "$mnt"/.journal
    cp "$original" "$mnt/f"
    sync -f "$mnt"
    # Each write of the task is slowed down so that the moments fall inside it.
    strace -f -qq -o /dev/null -e inject=write:delay_enter=10000 \
        "$cli" "$command" "$mnt/f" <<<"$key" >/dev/null 2>&1 &
    local pid=$!
    sleep "$moment"
    xfs_io -x -c shutdown "$mnt"
    sleep 0.2
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    umount "$mnt" || umount -l "$mnt"
    mount -o loop "$work/disk.img" "$mnt"
    "$cli" recover --yes </dev/null >/dev/null 2>&1
    local state=lost
    if cmp -s "$mnt/f" "$original"; then
        state=original
    elif cmp -s "$mnt/f" "$result"; then
        state=result
    fi
    [ "$(ls -A "$mnt" | grep -v -e '^lost+found$' -e '^\.journal$' | tr '\n' ' ')" = "f " ] || state="lost"
    ls "$mnt"/.journal/*.journal >/dev/null 2>&1 && state=lost
    umount "$mnt"
    results+=("$command at ${moment}s: $state")
    if [ "$state" = lost ]; then failed=$((failed + 1)); else passed=$((passed + 1)); fi
}

for moment in 0.05 0.1 0.2 0.4 0.6 0.9 1.2 1.6 3; do
    run_once encrypt "$moment" "$work/plain" "$work/cipher"
    run_once decrypt "$moment" "$work/cipher" "$work/plain"
done
printf '%s\n' "${results[@]}"
echo "power loss: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
