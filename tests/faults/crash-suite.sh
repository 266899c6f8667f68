#!/usr/bin/env bash
# Kills xr4-cli at system calls of a task and checks that recovery always gives back
# either exactly the original or exactly the complete result, with no temporary copy
# left behind. Runs a file task and a folder task, each encrypting and decrypting.
#
#   tests/faults/crash-suite.sh XR4_CLI [sample|full]
#
# Kill points are (system call, n-th invocation) pairs taken from a trace of the same
# task: every pair among the calls that touch the task's own files and folders, and the
# pairs of the whole run (all of them with "full", every 15th by default). strace counts
# invocations per thread, so a pair lands at the first thread that reaches it.
set -uo pipefail

cli=${1:?path to xr4-cli}
mode=${2:-sample}
command -v strace >/dev/null || { echo "crash suite: strace is not installed; skipped"; exit 0; }
# A sanitizer build cannot check for leaks under ptrace; that check would fail every run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XR4_ERROR_LOG="$work/errorlog.txt"
export XR4_JOURNAL_DIR="$work/journal"
key=Kill9pts

tried=0
lost=0
asOriginal=0
asResult=0
failures=()

# Everything below a folder: path, type, size, content hash and link target.
manifest() {
    (cd "$1" && find . -mindepth 1 -printf '%P %y %s %l\n' | sort && \
        find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}

# The original and the complete result of each task, made once without any kill.
prepare_inputs() {
    mkdir -p "$work/plain/t/sub/deeper" "$work/plain/t/empty" "$work/plain/t/.hidden"
    head -c 300000 /dev/urandom >"$work/plain/f"
    head -c 70000 /dev/urandom >"$work/plain/t/a.bin"
    head -c 5000 /dev/urandom >"$work/plain/t/sub/b with space"
    printf 'small' >"$work/plain/t/sub/deeper/c"
    : >"$work/plain/t/.hidden/empty-file"
    ln -s ../a.bin "$work/plain/t/sub/link"
    cp -a "$work/plain" "$work/cipher"
    printf '%s\n' "$key" | "$cli" encrypt "$work/cipher/f" >/dev/null 2>&1 &&
        printf '%s\n' "$key" | "$cli" encrypt "$work/cipher/t" >/dev/null 2>&1 ||
        { echo "crash suite: the tasks themselves fail"; exit 1; }
    for side in plain cipher; do
        cmp -s "$work/$side/f" "$work/$side/f" && cp "$work/$side/f" "$work/$side.f"
        manifest "$work/$side/t" >"$work/$side.t"
    done
    rm -rf "$XR4_JOURNAL_DIR"
}

# $work/case/<target> holds the input of the task: f for a file, t for a folder.
make_case() {
    local command=$1 target=$2 from=plain
    [ "$command" = decrypt ] && from=cipher
    rm -rf "$work/case"
    mkdir -p "$work/case"
    cp -a "$work/$from/$target" "$work/case/$target"
}

state_of() {
    local target=$1 side=$2
    if [ "$target" = f ]; then
        cmp -s "$work/case/f" "$work/$side.f"
    else
        [ -d "$work/case/t" ] && [ "$(manifest "$work/case/t")" = "$(cat "$work/$side.t")" ]
    fi
}

check_case() {
    local command=$1 target=$2 point=$3
    "$cli" recover --yes </dev/null >/dev/null 2>&1
    local ok=1 original=plain result=cipher
    [ "$command" = decrypt ] && { original=cipher; result=plain; }
    if state_of "$target" "$original"; then
        asOriginal=$((asOriginal + 1))
    elif state_of "$target" "$result"; then
        asResult=$((asResult + 1))
    else
        ok=0
    fi
    [ "$(ls -A "$work/case")" = "$target" ] || ok=0
    ls "$XR4_JOURNAL_DIR"/*.journal >/dev/null 2>&1 && ok=0
    tried=$((tried + 1))
    if [ $ok -eq 0 ]; then
        lost=$((lost + 1))
        failures+=("$command $target $point: $(ls -A "$work/case" | tr '\n' ' ')")
    fi
    rm -rf "$XR4_JOURNAL_DIR"
}

# Lists "name k" pairs of a trace, counting invocations per thread.
kill_points() {
    awk '{ tid = $1; call = $2; sub(/\(.*/, "", call);
           if (call ~ /^[a-z_0-9]+$/) { n = ++count[tid, call]; if (n > most[call]) most[call] = n } }
         END { for (c in most) for (k = 1; k <= most[c]; k++) print c, k }' "$1" | sort -u
}

run_task() {
    local command=$1 target=$2
    make_case "$command" "$target"
    # Every path of the task, under the selected name and under both temporary names.
    local files=() relative
    while read -r relative; do
        for name in "$target" "$target.bak" "$target.xr" "${target}_bak" "${target}_xr"; do
            files+=(-P "$work/case/$name${relative:+/$relative}")
        done
    done < <(cd "$work/case/$target" 2>/dev/null && find . -mindepth 1 -printf '%P\n'; echo "")

    strace -f -qq -o "$work/trace.all" "$cli" "$command" "$work/case/$target" <<<"$key" >/dev/null 2>&1
    make_case "$command" "$target"
    strace -f -qq "${files[@]}" -o "$work/trace.files" "$cli" "$command" "$work/case/$target" <<<"$key" >/dev/null 2>&1
    rm -rf "$XR4_JOURNAL_DIR"

    local name k n=0
    while read -r name k; do
        make_case "$command" "$target"
        { strace -f -qq -o /dev/null "${files[@]}" -e inject="$name":signal=KILL:when="$k" \
            "$cli" "$command" "$work/case/$target" <<<"$key" >/dev/null 2>&1; } 2>/dev/null
        check_case "$command" "$target" "files:$name#$k"
    done < <(kill_points "$work/trace.files")

    while read -r name k; do
        n=$((n + 1))
        [ "$mode" = full ] || [ $((n % 15)) -eq 0 ] || continue
        make_case "$command" "$target"
        { strace -f -qq -o /dev/null -e inject="$name":signal=KILL:when="$k" \
            "$cli" "$command" "$work/case/$target" <<<"$key" >/dev/null 2>&1; } 2>/dev/null
        check_case "$command" "$target" "all:$name#$k"
    done < <(kill_points "$work/trace.all")
}

prepare_inputs
for target in f t; do
    run_task encrypt "$target"
    run_task decrypt "$target"
done

for failure in "${failures[@]}"; do echo "lost: $failure"; done
echo "crash suite ($mode): $tried kill points tried, $lost lost or corrupted a byte" \
    "($asOriginal ended with the original, $asResult with the complete result)"
echo "$((tried - lost)) passed, $lost failed"
[ "$lost" -eq 0 ]
