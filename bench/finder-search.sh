#!/usr/bin/env bash
# Times the finder's duplicate search against jdupes, rdfind and rmlint on one generated tree
# (first run with empty caches, then a cached run), and its look-alike image search against
# findimagedupes on generated JPEGs. Needs a release build:
#   cmake --preset release -B build/release && cmake --build build/release --target bench-finder-search
#   bench/finder-search.sh [build/release/bin/bench-finder-search] [work dir]
set -euo pipefail

BIN=${1:-build/release/bin/bench-finder-search}
WORK=${2:-/tmp/tovra-finder-search-bench}
FILES=${FILES:-50000}
IMAGES=${IMAGES:-2000}
PEER_IMAGES=${PEER_IMAGES:-200}
RUNS=${RUNS:-3}
TREE=$WORK/tree
CACHE=$WORK/cache
export TOVRA_FINDER_CACHE_DIR=$CACHE
mkdir -p "$WORK" "$CACHE"

PART=${PART:-all}  # all, files, images or decoding
tools="hyperfine jdupes rdfind rmlint findimagedupes python3"
[ "$PART" = decoding ] && tools=""
for tool in $tools; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
if [ "$PART" = all ] || [ "$PART" = files ]; then
if [ ! -f "$TREE/.complete" ]; then
    echo "== generating $FILES files (10 % duplicates) in $TREE"
    rm -rf "$TREE"
    python3 - "$TREE" "$FILES" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(7)
def size():
    # Mostly small files, a long tail of large ones (median about 8 KiB, at most 8 MiB).
    return min(int(random.lognormvariate(9.0, 1.6)), 8 << 20)
originals = []
dups = count // 10
decoys = count // 25
for i in range(count - dups - decoys):
    d = os.path.join(root, "d%03d" % (i % 500), "s%d" % (i % 7))
    os.makedirs(d, exist_ok=True)
    p = os.path.join(d, "f%06d.bin" % i)
    data = os.urandom(size())
    open(p, "wb").write(data)
    originals.append(p)
for i in range(dups):
    src = random.choice(originals)
    d = os.path.join(root, "copies%02d" % (i % 50))
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, "c%06d.bin" % i), "wb").write(open(src, "rb").read())
for i in range(decoys):
    # Same size as an original, different in the middle or in the last byte.
    src = random.choice(originals)
    data = bytearray(open(src, "rb").read())
    if len(data) < 2:
        continue
    at = len(data) // 2 if i % 2 else len(data) - 1
    data[at] ^= 0xFF
    d = os.path.join(root, "decoys%02d" % (i % 20))
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, "x%06d.bin" % i), "wb").write(data)
PY
    touch "$TREE/.complete"
fi
echo "tree: $(find "$TREE" -type f | wc -l) files, $(du -sh "$TREE" | cut -f1)"
"$BIN" --search "$TREE"

echo "== duplicate files: first runs (our cache emptied before each run)"
# rmlint replaces its output file rather than writing into it: never point it at /dev/null.
hyperfine --warmup 1 --runs "$RUNS" --export-markdown "$WORK/duplicates-first.md" \
    --prepare "rm -rf $CACHE/*" -n tovra "$BIN --search $TREE" \
    -n "jdupes -r" "jdupes -r -q $TREE > /dev/null" \
    -n "rdfind -dryrun true" "rdfind -dryrun true -makeresultsfile false $TREE > /dev/null" \
    -n rmlint "rmlint -T df -o summary:$WORK/rmlint-summary.txt $TREE > /dev/null"
echo "== duplicate files: cached runs"
"$BIN" --search "$TREE" >/dev/null
hyperfine --warmup 1 --runs "$RUNS" --export-markdown "$WORK/duplicates-cached.md" \
    -n "tovra (cached)" "$BIN --search $TREE" \
    -n "jdupes -r" "jdupes -r -q $TREE > /dev/null"
fi
[ "$PART" = files ] && exit 0

IMG=$WORK/images
if [ ! -f "$IMG/.complete" ]; then
    echo "== generating $IMAGES 12-megapixel JPEGs in $IMG"
    rm -rf "$IMG"
    "$BIN" --make-jpegs "$IMG" "$IMAGES" 4000 3000
    touch "$IMG/.complete"
fi
PEER=$WORK/images-peer
if [ ! -d "$PEER" ]; then
    mkdir -p "$PEER"
    all=("$IMG"/*.jpg)
    for f in "${all[@]:0:$PEER_IMAGES}"; do ln "$f" "$PEER/"; done
fi
if [ "$PART" = decoding ]; then
    # Decoding in confined decoder processes against decoding in the search's own process: the
    # whole set on 8 threads, the smaller set on 1; runs interleaved, caches emptied before each.
    for setting in "8 $IMG" "1 $PEER"; do
        read -r threads dir <<<"$setting"
        echo "== look-alike images: $(ls "$dir" | wc -l) images, $threads threads"
        for run in $(seq "$RUNS"); do
            for mode in --in-process ""; do
                rm -rf "${CACHE:?}"/*
                "$BIN" --images "$dir" --threads "$threads" $mode
            done
        done
    done
    exit 0
fi
echo "== look-alike images: tovra on $IMAGES images (empty cache)"
rm -rf "${CACHE:?}"/*
"$BIN" --images "$IMG"
echo "== look-alike images: tovra on $PEER_IMAGES images (empty cache)"
rm -rf "${CACHE:?}"/*
"$BIN" --images "$PEER"
echo "== look-alike images: findimagedupes on $PEER_IMAGES images"
start=$(date +%s.%N)
findimagedupes -R -t 95% "$PEER" > /dev/null || true
end=$(date +%s.%N)
python3 -c "t=$end-$start; print('findimagedupes time_s %.2f images_per_s %.2f' % (t, $PEER_IMAGES/t))"
