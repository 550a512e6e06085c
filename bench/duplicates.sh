#!/usr/bin/env bash
# tovra-duplicates against jdupes, rdfind and rmlint on one generated tree of identical and
# unique files (warm page cache, the finder's hash cache emptied before every run).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_DUPLICATES:-build/release/bin/tovra-duplicates}
[[ -x "$bin" ]] || { echo "build the release preset first ($bin missing)"; exit 1; }
for peer in hyperfine jdupes rdfind rmlint; do
    command -v "$peer" >/dev/null || { echo "$peer is not installed"; exit 1; }
done

work=$(mktemp -d /var/tmp/tovra-dup-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
data=$work/data
mkdir -p "$data"
# 250 originals of 0.5-2.5 MB, each with 0-3 copies in other folders, and 3000 small unique
# files that share sizes with nothing or with each other only by chance.
for i in $(seq 1 250); do
    d=$data/set$((i % 25))
    mkdir -p "$d" "$data/copies$((i % 7))" "$data/more$((i % 5))"
    head -c $(( (500 + (i * 37) % 2000) * 1024 )) /dev/urandom > "$d/file$i.bin"
    copies=$((i % 4))
    [[ $copies -ge 1 ]] && cp "$d/file$i.bin" "$data/copies$((i % 7))/file$i.bin"
    [[ $copies -ge 2 ]] && cp "$d/file$i.bin" "$data/more$((i % 5))/copy-$i.bin"
    [[ $copies -ge 3 ]] && cp "$d/file$i.bin" "$d/file$i (1).bin"
done
for i in $(seq 1 3000); do
    d=$data/small$((i % 40))
    mkdir -p "$d"
    head -c $((4096 + i)) /dev/urandom > "$d/s$i.dat"
done
echo "data: $(find "$data" -type f | wc -l) files, $(du -sh "$data" | cut -f1)"

export HOME=$work TOVRA_CACHE_DIR=$work/cache TOVRA_FINDER_CACHE_DIR=$work/finder-cache
tovra_sets=$("$bin" "$data" --json --min-size 1 | jq '.groups | length')
jdupes_sets=$(jdupes -r -q "$data" | awk 'BEGIN{n=0} /^$/{n++} END{print n}')
echo "duplicate sets found: tovra-duplicates $tovra_sets, jdupes $jdupes_sets"

# rmlint replaces its output file rather than writing into it: never point it at /dev/null.
hyperfine --warmup 1 --runs 5 --prepare "rm -rf $work/finder-cache" \
    -n tovra-duplicates "$bin $data --json --min-size 1 >/dev/null" \
    -n jdupes "jdupes -r -q $data >/dev/null" \
    -n rdfind "rdfind -dryrun true -makeresultsfile false $data >/dev/null" \
    -n rmlint "rmlint -T df -o json:$work/rmlint.json $data >/dev/null"
