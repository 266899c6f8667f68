#!/usr/bin/env bash
# Makes write, fsync, close and the interim fdatasync of a task's output fail (ENOSPC,
# EDQUOT, EIO) and checks that the task fails with a clear message, the original is
# intact under its own name and no partial output or temporary copy is left.
#
#   tests/faults/io-errors.sh XR4_CLI
set -uo pipefail

cli=${1:?path to xr4-cli}
command -v strace >/dev/null || { echo "io errors: strace is not installed; skipped"; exit 0; }
# A sanitizer build cannot check for leaks under ptrace; that check would fail every run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XR4_ERROR_LOG="$work/errorlog.txt"
export XR4_JOURNAL_DIR="$work/journal"
key=Fail4you

passed=0
failed=0
head -c 3000000 /dev/urandom >"$work/original"
# Large enough that its output is flushed once while it is being written.
head -c 200000000 /dev/urandom >"$work/large"
mkdir -p "$work/tree/sub"
head -c 2000000 /dev/urandom >"$work/tree/sub/one"
head -c 1000 /dev/urandom >"$work/tree/two"
manifest() { (cd "$1" && find . -printf '%P %y %s\n' | sort && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }
treeBefore=$(manifest "$work/tree")

expect() {
    local what=$1 condition=$2
    if eval "$condition"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $what: $condition"
    fi
}

for call in write fsync close fdatasync; do
    original="$work/original"
    [ "$call" = fdatasync ] && original="$work/large"
    for error in ENOSPC EDQUOT EIO; do
        rm -rf "$work/case" "$XR4_JOURNAL_DIR"
        mkdir "$work/case"
        cp "$original" "$work/case/f"
        # -P limits the failure to calls on the task's output; the journal is not hit.
        strace -f -qq -o /dev/null -P "$work/case/f" -e inject="$call":error="$error" \
            "$cli" encrypt "$work/case/f" <<<"$key" >"$work/out" 2>"$work/err"
        status=$?
        what="file task, $call fails with $error"
        expect "$what: exit status" "[ $status -eq 1 ]"
        if [ "$error" = EIO ]; then
            expect "$what: message" "grep -q 'Unable to write file: $work/case/f' '$work/err'"
        else
            expect "$what: message" "grep -q 'Out of disk space. Cannot perform operation on $work/case/f.bak' '$work/err'"
        fi
        expect "$what: original intact" "cmp -s '$original' '$work/case/f'"
        expect "$what: nothing else left" "[ \"\$(ls -A '$work/case')\" = f ]"
        expect "$what: journal cleared" "! ls '$XR4_JOURNAL_DIR'/*.journal >/dev/null 2>&1"
    done
done

# A folder task whose writes fail: every file is put back and the tree is as it was.
rm -rf "$XR4_JOURNAL_DIR"
paths=(-P "$work/tree/sub/one" -P "$work/tree/two")
strace -f -qq -o /dev/null "${paths[@]}" -e inject=write:error=ENOSPC \
    "$cli" encrypt "$work/tree" <<<"$key" >"$work/out" 2>"$work/err"
status=$?
expect "folder task, writes fail: exit status" "[ $status -eq 1 ]"
expect "folder task, writes fail: message" "grep -q 'Out of disk space' '$work/err'"
expect "folder task, writes fail: tree as it was" "[ \"\$(manifest '$work/tree')\" = \"\$treeBefore\" ]"
expect "folder task, writes fail: no temporary folder" "[ ! -e '$work/tree_bak' ]"

echo "io errors: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
