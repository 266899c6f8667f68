#!/usr/bin/env bash
# Kills xr4-cli at system calls of a task and checks that recovery always gives back
# either exactly the original bytes or exactly the complete result, with no temporary
# copy left behind.
#
#   tests/faults/crash-suite.sh XR4_CLI [full]
#
# Kill points are (system call, n-th invocation) pairs taken from a trace of the same
# task: every pair that touches the task's own files, and every pair of the whole run
# (with "full", or a sample of them by default). strace counts invocations per thread,
# so a pair lands at the first thread that reaches it.
set -uo pipefail

cli=${1:?path to xr4-cli}
mode=${2:-sample}
command -v strace >/dev/null || { echo "crash suite: strace is not installed; skipped"; exit 0; }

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

# Prepares $work/case with the input of one task kind.
make_case() {
    local kind=$1
    rm -rf "$work/case"
    mkdir -p "$work/case"
    cp "$work/plain" "$work/case/f"
    [ "$kind" = decrypt ] && cp "$work/cipher" "$work/case/f"
    return 0
}

check_case() {
    local kind=$1 point=$2
    printf '%s\n' "$key" | "$cli" recover --yes >/dev/null 2>&1
    local ok=1 original=$work/plain result=$work/cipher
    [ "$kind" = decrypt ] && { original=$work/cipher; result=$work/plain; }
    if cmp -s "$work/case/f" "$original"; then
        asOriginal=$((asOriginal + 1))
    elif cmp -s "$work/case/f" "$result"; then
        asResult=$((asResult + 1))
    else
        ok=0
    fi
    [ "$(ls -A "$work/case")" = f ] || ok=0
    ls "$XR4_JOURNAL_DIR"/*.journal >/dev/null 2>&1 && ok=0
    tried=$((tried + 1))
    if [ $ok -eq 0 ]; then
        lost=$((lost + 1))
        failures+=("$kind $point: $(ls -A "$work/case" | tr '\n' ' ')")
    fi
    rm -rf "$XR4_JOURNAL_DIR"
}

# Lists "name k" pairs of a trace, counting invocations per thread.
kill_points() {
    awk '{ tid = $1; call = $2; sub(/\(.*/, "", call);
           if (call ~ /^[a-z_0-9]+$/) { n = ++count[tid, call]; if (n > most[call]) most[call] = n } }
         END { for (c in most) for (k = 1; k <= most[c]; k++) print c, k }' "$1" | sort -u
}

run_kind() {
    local kind=$1
    make_case "$kind"
    local files=(-P "$work/case/f" -P "$work/case/f.bak" -P "$work/case/f.xr")
    strace -f -qq -o "$work/trace.all" "$cli" "$kind" "$work/case/f" <<<"$key" >/dev/null 2>&1
    make_case "$kind"
    strace -f -qq "${files[@]}" -o "$work/trace.files" "$cli" "$kind" "$work/case/f" <<<"$key" >/dev/null 2>&1
    rm -rf "$XR4_JOURNAL_DIR"

    local name k n=0
    while read -r name k; do
        make_case "$kind"
        { strace -f -qq -o /dev/null "${files[@]}" -e inject="$name":signal=KILL:when="$k" \
            "$cli" "$kind" "$work/case/f" <<<"$key" >/dev/null 2>&1; } 2>/dev/null
        check_case "$kind" "files:$name#$k"
    done < <(kill_points "$work/trace.files")

    while read -r name k; do
        n=$((n + 1))
        [ "$mode" = full ] || [ $((n % 15)) -eq 0 ] || continue
        make_case "$kind"
        { strace -f -qq -o /dev/null -e inject="$name":signal=KILL:when="$k" \
            "$cli" "$kind" "$work/case/f" <<<"$key" >/dev/null 2>&1; } 2>/dev/null
        check_case "$kind" "all:$name#$k"
    done < <(kill_points "$work/trace.all")
}

head -c 300000 /dev/urandom >"$work/plain"
mkdir -p "$work/case"
cp "$work/plain" "$work/case/f"
printf '%s\n' "$key" | "$cli" encrypt "$work/case/f" >/dev/null 2>&1 || { echo "crash suite: the task itself fails"; exit 1; }
cp "$work/case/f" "$work/cipher"
rm -rf "$XR4_JOURNAL_DIR"

run_kind encrypt
run_kind decrypt

for failure in "${failures[@]}"; do echo "lost: $failure"; done
echo "crash suite ($mode): $tried kill points tried, $lost lost or corrupted a byte" \
    "($asOriginal ended with the original, $asResult with the complete result)"
echo "$((tried - lost)) passed, $lost failed"
[ "$lost" -eq 0 ]
