#!/usr/bin/env bash
# tovra-analyze --json against gdu -n -p, du -sk and ncdu -o on one generated tree of 1,000,000
# files (warm page cache), each held to the same cores (TOVRA_BENCH_CORES, taskset's list, 4 cores
# by default) and run in turns, several rounds, so that the load of a shared machine falls on all
# alike: the medians, the spread and the ratios to gdu, wall and CPU, from one run of this script.
# tovra-analyze runs cold (its scan cache emptied first) and cached (its cache filled by the cold
# run just before, the tree unchanged: the kept sizes of its folders stand in once a walk of each
# finds it as it was kept); peak memory comes from /usr/bin/time. TOVRA_BENCH_CORES=all runs them
# on every core; TOVRA_ANALYZE_BENCH_COLD=1 (root) empties the page cache before every run, so each
# walk reads the disk (the "tovra cached" row then means its scan cache only), and the rows
# "…, no disk read" tell what the disk adds to that: every inode and dentry is built anew as cold,
# but from metadata blocks already in memory.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_ANALYZE:-build/release/bin/tovra-analyze}
[[ -x "$bin" ]] || { echo "build the release preset first ($bin missing)"; exit 1; }
for peer in gdu ncdu python3 taskset /usr/bin/time; do
    command -v "$peer" >/dev/null || { echo "$peer is not installed"; exit 1; }
done
cores=${TOVRA_BENCH_CORES:-0-3}
rounds=${TOVRA_ANALYZE_BENCH_ROUNDS:-7}
on="taskset -c $cores"
[[ $cores == all ]] && on=""
drop=()
pages="warm"
inMemory=()
if [[ ${TOVRA_ANALYZE_BENCH_COLD:-0} == 1 ]]; then
    [[ $(id -u) -eq 0 ]] || { echo "TOVRA_ANALYZE_BENCH_COLD=1 needs root"; exit 1; }
    drop=(--prepare "sync; echo 3 > /proc/sys/vm/drop_caches")
    pages="emptied before each run"
fi

files=${TOVRA_ANALYZE_BENCH_FILES:-1000000}
data=${TOVRA_ANALYZE_BENCH_TREE:-/var/tmp/tovra-analyze-bench-$files}
if [[ ! -f "$data/.complete" ]]; then
    rm -rf "$data"
    mkdir -p "$data"
    python3 bench/analyze-tree.py "$data/tree" "$files"
    touch "$data/.complete"
fi
tree=$data/tree
work=$(mktemp -d /var/tmp/tovra-analyze-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CACHE_HOME=$work/cache
cold="rm -rf $work/cache"
if [[ ${#drop[@]} -gt 0 ]]; then
    # The disk's share of a cold walk: the same walks with the tree's metadata blocks read into
    # the page cache first and only the inodes and dentries built from them emptied, so that no
    # walk waits for the disk but each builds every inode and dentry anew.
    metadataOnly="$cold; $bin --json $tree >/dev/null; sync; echo 2 > /proc/sys/vm/drop_caches"
    inMemory=(--prepare-for "gdu, no disk read" "$metadataOnly"
              --prepare-for "tovra, no disk read" "$metadataOnly"
              "gdu, no disk read=$on gdu -n -p $tree" "tovra, no disk read=$on $bin --json $tree")
fi

echo "tree: $files files, du -sk says $(du -sk "$tree" | cut -f1) KiB; cores $cores, $rounds rounds," \
     "page cache $pages"
"$bin" --json "$tree" >"$work/out.json"
echo "tovra-analyze total_size: $(grep -m1 '"total_size"' "$work/out.json" | tr -dc 0-9) bytes," \
     "total_files: $(grep -m1 '"total_files"' "$work/out.json" | tr -dc 0-9)"
# A warm-up round for every command, then the timed ones: gdu first, so every ratio is to it.
python3 bench/cpu-runs.py 1 --prepare-for "tovra cold" "$cold" \
    "gdu -n -p=$on gdu -n -p $tree" "tovra cold=$on $bin --json $tree" \
    "du -sk=$on du -sk $tree" "ncdu -o=$on ncdu -q -o $work/ncdu.json $tree 2>/dev/null" >/dev/null
python3 bench/cpu-runs.py "$rounds" "${drop[@]}" --prepare-for "tovra cold" "$cold" \
    "${inMemory[@]:0:6}" "gdu -n -p=$on gdu -n -p $tree" "tovra cold=$on $bin --json $tree" \
    "tovra cached=$on $bin --json $tree" "du -sk=$on du -sk $tree" \
    "ncdu -o=$on ncdu -q -o $work/ncdu.json $tree 2>/dev/null" "${inMemory[@]:6}" |
    tee "$work/runs.txt" | grep -v '^round'
python3 - "$work/runs.txt" <<'PY'
import re, sys
med = {}
for line in open(sys.argv[1]):
    m = re.match(r"(.+): median wall ([0-9.]+) ms.*median cpu ([0-9.]+) ms", line)
    if m:
        med[m.group(1)] = (float(m.group(2)), float(m.group(3)))
cold, cached, gdu = med["tovra cold"], med["tovra cached"], med["gdu -n -p"]
print(f"tovra cold / gdu -n -p: wall {cold[0] / gdu[0]:.2f}x, cpu {cold[1] / gdu[1]:.2f}x")
print(f"tovra cached / tovra cold: wall {cached[0] / cold[0]:.2f}x, cpu {cached[1] / cold[1]:.2f}x")
if "tovra, no disk read" in med:
    for name, full in (("gdu, no disk read", gdu), ("tovra, no disk read", cold)):
        print(f"{name} / its cold run: wall {med[name][0] / full[0]:.2f}x, "
              f"cpu {med[name][1] / full[1]:.2f}x; / gdu -n -p cold: wall {med[name][0] / gdu[0]:.2f}x")
PY

peak() {
    [[ ${#drop[@]} -eq 0 ]] || sh -c "${drop[1]}"
    /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -n 1
}
rm -rf "$work/cache"
echo "peak memory (KiB): tovra-analyze cold $(peak "$bin" --json "$tree")," \
     "cached $(peak "$bin" --json "$tree"), du $(peak du -sk "$tree")," \
     "gdu $(peak gdu -n -p "$tree"), ncdu $(peak ncdu -q -o "$work/ncdu.json" "$tree")"

# Extent queries on file systems that share blocks: the same tree on XFS (reflink), btrfs and
# ext4 loop mounts, cold, in turns. The goal is the CPU time of the XFS and btrfs scans within
# 1.3x of ext4's; CPU is measured to the microsecond (wait4), so the tree need not be huge, but it
# must outweigh the noise of a loaded machine: 200,000 files by default. Needs root.
if [[ ${TOVRA_ANALYZE_BENCH_LOOPS:-1} == 0 ]]; then
    echo "XFS and btrfs against ext4: skipped (TOVRA_ANALYZE_BENCH_LOOPS=0)"
elif [[ $(id -u) -eq 0 ]] && command -v mkfs.xfs >/dev/null && command -v mkfs.btrfs >/dev/null; then
    loopFiles=${TOVRA_ANALYZE_BENCH_LOOP_FILES:-200000}
    loops=$(mktemp -d /var/tmp/tovra-analyze-loops.XXXXXX)
    trap 'umount "$loops"/xfs "$loops"/btrfs "$loops"/ext4 2>/dev/null || true; rm -rf "$work" "$loops"' EXIT
    for fs in xfs btrfs ext4; do
        truncate -s $(( (loopFiles / 50000 + 1) * 1024 ))M "$loops/$fs.img"
        case $fs in
            xfs) mkfs.xfs -q -m reflink=1 "$loops/$fs.img" ;;
            btrfs) mkfs.btrfs -q "$loops/$fs.img" >/dev/null ;;
            ext4) mkfs.ext4 -q "$loops/$fs.img" ;;
        esac
        mkdir "$loops/$fs" && mount -o loop "$loops/$fs.img" "$loops/$fs"
        python3 bench/analyze-tree.py "$loops/$fs/tree" "$loopFiles"
    done
    sync
    # Files whose extents are asked for (regular, at least one block): the per-file cost is the
    # difference of CPU times over this count.
    echo "files asked for extents: $(find "$loops/ext4/tree" -type f -size +4095c | wc -l)"
    python3 bench/cpu-runs.py "${TOVRA_ANALYZE_BENCH_ROUNDS:-7}" --prepare "$cold" \
        "ext4=$bin --json $loops/ext4/tree" "xfs=$bin --json $loops/xfs/tree" \
        "btrfs=$bin --json $loops/btrfs/tree"
    # Shared data settled between folders in walk order: two reflinked copies of the tree side by
    # side, every queried file sharing all its data with one in the other copy. Old and new
    # binaries (TOVRA_ANALYZE_BASE) interleaved give the settlement's cost.
    for fs in xfs btrfs; do
        mkdir "$loops/$fs/set"
        cp -a --reflink=always "$loops/$fs/tree" "$loops/$fs/set/copy"
        cp -a --reflink=always "$loops/$fs/tree" "$loops/$fs/set/orig"
    done
    sync
    shared=("xfs shared=$bin --json $loops/xfs/set" "btrfs shared=$bin --json $loops/btrfs/set")
    if [[ -x ${TOVRA_ANALYZE_BASE:-} ]]; then
        shared+=("xfs shared, base=$TOVRA_ANALYZE_BASE --json $loops/xfs/set"
                 "btrfs shared, base=$TOVRA_ANALYZE_BASE --json $loops/btrfs/set")
    fi
    python3 bench/cpu-runs.py "${TOVRA_ANALYZE_BENCH_ROUNDS:-7}" --prepare "$cold" "${shared[@]}"
    # A tree scanned right after it was written (a build just done), its pages not yet written
    # back: the scan should not force their writeback. Written anew before each run.
    fresh="rm -rf $loops/xfs/fresh $work/cache && sync && python3 bench/analyze-tree.py $loops/xfs/fresh 20000 >/dev/null"
    python3 bench/cpu-runs.py 5 --prepare "$fresh" "xfs just written=$bin --json $loops/xfs/fresh"
else
    echo "XFS and btrfs against ext4: skipped (needs root, xfsprogs and btrfs-progs for loop mounts)"
fi
