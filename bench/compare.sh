#!/bin/sh
# Times xr4-cli against copying and against other encrypting tools on the same file,
# in alternation, and prints each median and its ratio to plain cp.
#
#   bench/compare.sh [--size MiB] [--runs N] [--files N] [--cli PATH] [--dir DIR]
#
# Defaults: a 1024 MiB file in the page cache, 5 runs, a folder of 10000 files of
# 4 KiB, build/bin/xr4-cli, a scratch folder under /tmp. Installs age from Debian when
# it is missing (needs root or sudo).
set -eu

size_mib=1024
runs=5
files=10000
cli=$(dirname "$0")/../build/bin/xr4-cli
dir=
while [ $# -gt 0 ]; do
    case "$1" in
    --size) size_mib=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
cli=$(realpath "$cli")
[ -x "$cli" ] || { echo "no xr4-cli at $cli (build first)" >&2; exit 1; }

if ! command -v age >/dev/null 2>&1; then
    sudo_cmd=
    [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
    $sudo_cmd apt-get install -y -q age >/dev/null 2>&1 || echo "age could not be installed; its row is skipped" >&2
fi

[ -n "$dir" ] || dir=$(mktemp -d /tmp/xr4-compare.XXXXXX)
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
cd "$dir"

key=abcd
now() { date +%s.%N; }
# Runs "$@" and prints its wall time in seconds.
timed() {
    start=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(now)
    echo "$end - $start" | bc -l
}
# Every command starts with no dirty pages of an earlier one still being written back.
settle() { rm -f copy; sync; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

head -c $((size_mib * 1024 * 1024)) /dev/urandom >plain
cat plain >/dev/null # into the page cache
sync

run_cp() { cp plain copy; }
run_cp_sync() { cp plain copy && sync -d copy 2>/dev/null || sync copy; }
run_encrypt() { printf '%s\n' "$key" | "$cli" encrypt work; }
run_decrypt() { printf '%s\n' "$key" | "$cli" decrypt work; }
run_openssl() { openssl enc -aes-256-ctr -pbkdf2 -pass pass:$key -in plain -out copy; }
have_age() { false; }
# age reads a passphrase only from a terminal; a recipient key is the scripted way.
if command -v age-keygen >/dev/null 2>&1; then
    age-keygen -o identity >/dev/null 2>&1
    recipient=$(age-keygen -y identity)
    run_age() { age -r "$recipient" -o copy plain; }
    have_age() { true; }
fi

: >t_cp; : >t_cp_sync; : >t_encrypt; : >t_decrypt; : >t_openssl; : >t_age
cp plain work
i=0
while [ $i -lt "$runs" ]; do
    settle; timed run_cp >>t_cp
    settle; timed run_cp_sync >>t_cp_sync
    settle; timed run_encrypt >>t_encrypt
    settle; timed run_decrypt >>t_decrypt
    settle; timed run_openssl >>t_openssl
    if have_age; then settle; timed run_age >>t_age; fi
    i=$((i + 1))
done
cmp -s plain work || { echo "decrypt did not give the file back" >&2; exit 1; }

base=$(median <t_cp)
durable=$(median <t_cp_sync)
row() { # name, file of times
    [ -s "$2" ] || { printf '| %-32s | %10s | %8s |\n' "$1" "skipped" "-"; return; }
    m=$(median <"$2")
    printf '| %-32s | %10.3f | %8.2f |\n' "$1" "$m" "$(echo "$m / $base" | bc -l)"
}
echo "File of $size_mib MiB (page cache), $runs runs in alternation, median wall time"
echo
# The second ratio is to the durable copy: the program flushes its result before it
# removes the original, so that is the fair peer.
durableRow() { # name, file of times
    [ -s "$2" ] || { printf '| %-32s | %10s | %8s | %12s |\n' "$1" "skipped" "-" "-"; return; }
    m=$(median <"$2")
    printf '| %-32s | %10.3f | %8.2f | %12.2f |\n' "$1" "$m" "$(echo "$m / $base" | bc -l)" \
        "$(echo "$m / $durable" | bc -l)"
}
printf '| %-32s | %10s | %8s | %12s |\n' "command" "median s" "vs cp" "vs cp + sync"
printf '|%s|%s|%s|%s|\n' "----------------------------------" "------------" "----------" "--------------"
durableRow "cp" t_cp
durableRow "cp + sync of the copy" t_cp_sync
durableRow "xr4-cli encrypt" t_encrypt
durableRow "xr4-cli decrypt" t_decrypt
durableRow "openssl enc -aes-256-ctr -pbkdf2" t_openssl
durableRow "age" t_age
rm -f plain copy work work.bak work.xr

# A folder of many small files.
mkdir tree
i=0
while [ $i -lt "$files" ]; do
    sub=tree/d$((i / 500))
    [ -d "$sub" ] || mkdir "$sub"
    head -c 4096 /dev/urandom >"$sub/f$i"
    i=$((i + 1))
done
sync
: >t_cpr; : >t_fenc; : >t_fdec
folders=yes
probe=$(printf '%s\n' "$key" | "$cli" encrypt tree 2>&1) || true
if printf '%s' "$probe" | grep -qiE "not supported|single files only"; then
    folders=no
else
    printf '%s\n' "$key" | "$cli" decrypt tree >/dev/null 2>&1 || true
fi
i=0
while [ $i -lt "$runs" ]; do
    rm -rf copy; sync; timed cp -r tree copy >>t_cpr
    if [ $folders = yes ]; then
        sync; timed sh -c "printf '%s\n' $key | '$cli' encrypt tree" >>t_fenc
        sync; timed sh -c "printf '%s\n' $key | '$cli' decrypt tree" >>t_fdec
    fi
    i=$((i + 1))
done
base=$(median <t_cpr)
echo
echo "Folder of $files files of 4 KiB, $runs runs in alternation, median wall time"
echo
printf '| %-32s | %10s | %8s |\n' "command" "median s" "vs cp -r"
printf '|%s|%s|%s|\n' "----------------------------------" "------------" "----------"
row "cp -r" t_cpr
if [ $folders = yes ]; then
    row "xr4-cli encrypt (folder)" t_fenc
    row "xr4-cli decrypt (folder)" t_fdec
else
    echo "(xr4-cli here does not support folders yet: folder rows skipped)"
fi
