#!/usr/bin/env bash
# Cancels file and folder tasks of xr4-cli (SIGINT) at random moments: the tree's
# manifest (paths, types, sizes, hashes, link targets) must be exactly what it was, or,
# when the task had already completed, exactly the complete result.
#
#   tests/faults/cancel-anytime.sh XR4_CLI [rounds]
set -uo pipefail

cli=${1:?path to xr4-cli}
rounds=${2:-12}
command -v strace >/dev/null || { echo "cancel anytime: strace is not installed; skipped"; exit 0; }
# A sanitizer build cannot check for leaks under ptrace; that check would fail every run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XR4_ERROR_LOG="$work/errorlog.txt"
export XR4_JOURNAL_DIR="$work/journal"
key=Cancel42

manifest() {
    (cd "$1" && find . -mindepth 1 -printf '%P %y %s %m %l\n' | sort &&
        find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}

mkdir -p "$work/orig/t/a/b" "$work/orig/t/empty" "$work/orig/t/.dot"
for n in 1 2 3 4 5 6; do head -c $((n * 300000)) /dev/urandom >"$work/orig/t/a/file$n"; done
head -c 900000 /dev/urandom >"$work/orig/t/a/b/deep"
printf 'x' >"$work/orig/t/.dot/tiny"
ln -s a/file1 "$work/orig/t/link"
head -c 4000000 /dev/urandom >"$work/orig/f"
cp -a "$work/orig" "$work/done"
printf '%s\n' "$key" | "$cli" encrypt "$work/done/t" >/dev/null 2>&1
printf '%s\n' "$key" | "$cli" encrypt "$work/done/f" >/dev/null 2>&1
rm -rf "$XR4_JOURNAL_DIR"

passed=0
failed=0
asBefore=0
asResult=0
RANDOM=4242
for ((round = 0; round < rounds; round++)); do
    for target in t f; do
        rm -rf "$work/case"
        cp -a "$work/orig" "$work/case"
        strace -f -qq -o /dev/null -e inject=write:delay_enter=8000 \
            "$cli" encrypt "$work/case/$target" <<<"$key" >/dev/null 2>&1 &
        pid=$!
        sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
        child=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null | awk '{print $1}')
        [ -n "$child" ] && kill -INT "$child" 2>/dev/null
        wait "$pid"
        status=$?
        now=$(manifest "$work/case")
        if [ "$now" = "$(manifest "$work/orig")" ]; then
            asBefore=$((asBefore + 1)); passed=$((passed + 1))
        elif [ $status -eq 0 ] && [ "$now" = "$(
            rm -rf "$work/expect"; cp -a "$work/orig" "$work/expect"; rm -rf "$work/expect/$target"
            cp -a "$work/done/$target" "$work/expect/$target"; manifest "$work/expect")" ]; then
            asResult=$((asResult + 1)); passed=$((passed + 1))
        else
            failed=$((failed + 1))
            echo "FAIL: round $round, $target, exit status $status"
        fi
        ls "$XR4_JOURNAL_DIR"/*.journal >/dev/null 2>&1 && { failed=$((failed + 1)); echo "FAIL: journal left"; }
        rm -rf "$XR4_JOURNAL_DIR"
    done
done
echo "cancel anytime: $asBefore ended as before, $asResult had completed"
echo "cancel anytime: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
