#!/usr/bin/env bash
# tovra-duplicates beside jdupes on two trees: a generated one of 1,000,000 files and a copy of
# /usr/share. For each tool: wall time, CPU time (user + system) and peak memory (max RSS) of a
# dry run with an empty hash cache and a warm page cache; the median of RUNS runs, and the range
# of wall time and peak memory over them.
#
#   cmake --preset release -DTOVRA_MODULES="engine/duplicates/core;engine/duplicates/cli"
#   cmake --build --preset release --target tovra-duplicates
#   bench/duplicates-peers.sh [tovra-duplicates] [another tovra-duplicates to compare, e.g. an
#                              older build]
#
# WORK (default /var/tmp/tovra-duplicates-peers) keeps the trees between runs; FILES sets the
# generated tree's size, RUNS the runs per tool, SETS which trees ("generated usr-share"; "large"
# adds three equal files of LARGE_MIB MiB each, default 1024, which must be hashed side by side),
# OTHER_LABEL the name of the second build in the table.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN=${1:-build/release/bin/tovra-duplicates}
OTHER=${2:-}
WORK=${WORK:-/var/tmp/tovra-duplicates-peers}
FILES=${FILES:-1000000}
RUNS=${RUNS:-3}
SETS=${SETS:-"generated usr-share"}
[[ -x "$BIN" ]] || { echo "build the release preset first ($BIN missing)" >&2; exit 1; }
for tool in jdupes python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps --bench)" >&2; exit 1; }
done
mkdir -p "$WORK"

generate() {
    local tree=$WORK/generated
    [[ -f $tree/.complete ]] && return
    echo "== generating $FILES files in $tree"
    rm -rf "$tree"
    # 1000 folders; sizes 1 B to 16 KiB, so most sizes are shared and prehashing does real
    # work; one file in ten is a copy of an earlier one.
    python3 - "$tree" "$FILES" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(7)
pool = os.urandom(1 << 20)
made = []
for i in range(count):
    folder = os.path.join(root, "d%04d" % (i % 1000))
    if i < 1000:
        os.makedirs(folder)
    path = os.path.join(folder, "f%07d.bin" % i)
    if made and random.random() < 0.1:
        data = made[random.randrange(len(made))]
    else:
        size = random.randint(1, 16384)
        start = random.randrange(len(pool) - size)
        data = pool[start:start + size] + i.to_bytes(8, "little")
        if len(made) < 20000:
            made.append(data)
    with open(path, "wb") as f:
        f.write(data)
PY
    touch "$tree/.complete"
}

copy_usr_share() {
    local tree=$WORK/usr-share
    [[ -f $tree/.complete ]] && return
    echo "== copying /usr/share to $tree"
    rm -rf "$tree"
    cp -a /usr/share "$tree"
    touch "$tree/.complete"
}

large_equal_files() {
    local tree=$WORK/large mib=${LARGE_MIB:-1024}
    [[ -f $tree/.complete && $(cat "$tree/.complete") == "$mib" ]] && return
    echo "== writing three equal files of $mib MiB in $tree"
    rm -rf "$tree"
    mkdir -p "$tree"
    head -c "$((mib * 1024 * 1024))" /dev/urandom >"$tree/a.bin"
    cp "$tree/a.bin" "$tree/b.bin"
    cp "$tree/a.bin" "$tree/c.bin"
    echo "$mib" >"$tree/.complete"
}

# One measured run: "wall cpu maxrss_kb" on stdout. time writes its line to a file of its own,
# so the tool's output and errors go away untouched.
measure() {
    local stats=$WORK/time.txt
    /usr/bin/time -o "$stats" -f "%e %U %S %M" "$@" >/dev/null 2>&1 || true
    awk '{printf "%.2f %.2f %d\n", $1, $2 + $3, $4}' "$stats"
}

median_of_runs() {  # label, command...
    local label=$1; shift
    local rows=()
    for _ in $(seq 1 "$RUNS"); do
        rm -rf "$WORK/finder-cache"
        rows+=("$(measure "$@")")
    done
    # Each figure's own median, then its range over the runs (the machine may be shared).
    printf '%s\n' "${rows[@]}" | awk -v label="$label" '
        function median(v, n,   i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) {
                t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
            }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        {wall[NR] = $1; cpu[NR] = $2; peak[NR] = $3 / 1024}
        END {
            w = median(wall, NR); c = median(cpu, NR); p = median(peak, NR)
            printf "  %-22s wall %7.2f s (%.2f-%.2f)   cpu %7.2f s   peak %8.1f MB (%.1f-%.1f)\n",
                label, w, wall[1], wall[NR], c, p, peak[1], peak[NR]
        }'
}

export HOME=$WORK/home TOVRA_CACHE_DIR=$WORK/cache TOVRA_FINDER_CACHE_DIR=$WORK/finder-cache
mkdir -p "$HOME"
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
for set in $SETS; do
    case $set in
        generated) generate ;;
        usr-share) copy_usr_share ;;
        large) large_equal_files ;;
        *) echo "unknown set $set" >&2; exit 1 ;;
    esac
    tree=$WORK/$set
    echo "== $set: $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1)"
    find "$tree" -type f -print0 | xargs -0 cat >/dev/null 2>&1 || true # warm the page cache
    # The same question for both: every non-empty file, hidden ones included for jdupes.
    median_of_runs jdupes jdupes -r -q "$tree"
    median_of_runs tovra-duplicates "$BIN" "$tree" --json --min-size 1
    if [[ -n $OTHER ]]; then
        median_of_runs "${OTHER_LABEL:-other build}" "$OTHER" "$tree" --json --min-size 1
    fi
done
