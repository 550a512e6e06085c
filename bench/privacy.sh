#!/usr/bin/env bash
# `tovra privacy` against `bleachbit` on one home with three browser profiles (Chromium, Google
# Chrome and Firefox), each with 100,000 visited pages and 20,000 cache files: the scan
# (tovra's dry run, bleachbit --preview) and the removal (tovra's apply, bleachbit --clean) of
# the history and cache options, each removal on a fresh copy of the same home.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TOVRA_ENGINE:-build/release/bin/tovra-engine}
[[ -x "$bin" && -x "$(dirname "$bin")/tovra-privacy" ]] || {
    echo "build the release preset first ($bin and tovra-privacy)"; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed"; exit 1; }
command -v bleachbit >/dev/null || { echo "bleachbit is not installed (scripts/install-deps --bench)"; exit 1; }
rows=${ROWS:-100000}
runs=${RUNS:-3}
files=${FILES:-20000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
golden=$work/golden
echo "== making three profiles with $rows history rows and $files cache files each"
python3 - "$golden" "$rows" "$files" <<'PY'
import os, sqlite3, sys
home, rows, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def cache(folder, n):
    os.makedirs(folder, exist_ok=True)
    data = b"c" * 4096
    for i in range(n):
        with open(os.path.join(folder, "%016x_0" % i), "wb") as f:
            f.write(data)
def chromium(config, cachedir):
    p = f"{home}/.config/{config}/Default"
    os.makedirs(p, exist_ok=True)
    db = sqlite3.connect(f"{p}/History")
    db.executescript("""
CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);
CREATE INDEX urls_url_index ON urls (url);
CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,visit_time INTEGER NOT NULL,from_visit INTEGER,transition INTEGER DEFAULT 0 NOT NULL,segment_id INTEGER,visit_duration INTEGER DEFAULT 0 NOT NULL);
CREATE INDEX visits_url_index ON visits (url);
CREATE TABLE keyword_search_terms (keyword_id INTEGER NOT NULL,url_id INTEGER NOT NULL,term LONGVARCHAR NOT NULL,normalized_term LONGVARCHAR NOT NULL);
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
""")
    db.executemany("INSERT INTO urls(url,title,visit_count,last_visit_time) VALUES(?,?,1,13300000000000000)",
                   ((f"https://site{i % 5000}.example/page/{i}", f"Page {i}") for i in range(rows)))
    db.executemany("INSERT INTO visits(url,visit_time) VALUES(?,13300000000000000)", ((i + 1,) for i in range(rows)))
    db.commit(); db.close()
    cache(f"{home}/.cache/{cachedir}/Default/Cache/Cache_Data", files)
def firefox():
    os.makedirs(f"{home}/.mozilla/firefox/bench.default-release", exist_ok=True)
    with open(f"{home}/.mozilla/firefox/profiles.ini", "w") as f:
        f.write("[Profile0]\nName=default-release\nIsRelative=1\nPath=bench.default-release\nDefault=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n")
    db = sqlite3.connect(f"{home}/.mozilla/firefox/bench.default-release/places.sqlite")
    db.executescript("""
CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER, guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 NOT NULL, description TEXT, preview_image_url TEXT, site_name TEXT, origin_id INTEGER);
CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, visit_date INTEGER, visit_type INTEGER, session INTEGER, source INTEGER DEFAULT 0 NOT NULL, triggeringPlaceId INTEGER);
CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT, dateAdded INTEGER, lastModified INTEGER, guid TEXT, syncStatus INTEGER NOT NULL DEFAULT 0, syncChangeCounter INTEGER NOT NULL DEFAULT 1);
CREATE TABLE moz_inputhistory (place_id INTEGER NOT NULL, input LONGVARCHAR NOT NULL, use_count INTEGER, PRIMARY KEY (place_id, input));
CREATE TABLE moz_annos (id INTEGER PRIMARY KEY, place_id INTEGER NOT NULL, anno_attribute_id INTEGER, content LONGVARCHAR, flags INTEGER DEFAULT 0, expiration INTEGER DEFAULT 0, type INTEGER DEFAULT 0, dateAdded INTEGER DEFAULT 0, lastModified INTEGER DEFAULT 0);
""")
    db.executemany("INSERT INTO moz_places(url,title,visit_count,frecency,last_visit_date) VALUES(?,?,1,100,1700000000000000)",
                   ((f"https://site{i % 5000}.example/page/{i}", f"Page {i}") for i in range(rows)))
    db.executemany("INSERT INTO moz_historyvisits(place_id,visit_date,visit_type) VALUES(?,1700000000000000,1)", ((i + 1,) for i in range(rows)))
    db.execute("INSERT INTO moz_bookmarks(type,fk,parent,title) VALUES(1,1,0,'kept')")
    db.commit(); db.close()
    cache(f"{home}/.cache/mozilla/firefox/bench.default-release/cache2/entries", files)
chromium("chromium", "chromium")
chromium("google-chrome", "google-chrome")
firefox()
PY
du -sh "$golden"

tovra_opts=(--option chromium.history --option chromium.cache --option google_chrome.history
            --option google_chrome.cache --option firefox.url_history --option firefox.cache)
bb_opts=(chromium.history chromium.cache google_chrome.history google_chrome.cache
         firefox.url_history firefox.cache)
# The engine's own folders outside the home, which every removal run copies afresh.
unset XDG_CACHE_HOME XDG_CONFIG_HOME
export XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data TOVRA_CACHE_DIR=$work/tcache \
    TOVRA_CONFIG_DIR=$work/tconfig TOVRA_LOG_DIR=$work/logs TOVRA_ENGINE_VERSION=0.1.0
mkdir -p "$work/data"
plan=$work/plan.json
scan="HOME=$work/t $bin privacy --events --dry-run --plan-out $plan ${tovra_opts[*]}"
apply="HOME=$work/t $bin privacy --events --apply-plan $plan"
copies="rm -rf $work/t $work/b && cp -a $golden $work/t && cp -a $golden $work/b && sync"
# A plan is good for 15 minutes, so each removal run gets the dry run of its own fresh copy.
prep="$copies && env $scan >/dev/null"
eval "$copies"

echo "== scan: tovra dry run against bleachbit --preview"
hyperfine --warmup 1 --runs 5 \
    "env $scan" \
    "env HOME=$work/b bleachbit --preview ${bb_opts[*]}"

echo "== what each found"
env HOME="$work/t" "$bin" privacy --events --dry-run --plan-out "$plan" "${tovra_opts[@]}" |
    python3 -c 'import json,sys
for l in sys.stdin:
    e = json.loads(l)
    if e["type"] == "item": print("  tovra %-22s %6d items %8d rows %12d bytes" % (e["id"], e["count"], e["rows"], e["bytes"]))
    if e["type"] == "summary": print("  tovra total %d items, %d rows, %d bytes" % (e["items"], e["rows"], e["bytes"]))'
env HOME="$work/b" bleachbit --preview "${bb_opts[@]}" 2>/dev/null | grep -E "^(Disk space|Files to be deleted|Special operations|Errors)" | sed 's/^/  bleachbit /'

echo "== removal on a fresh copy each run: tovra apply against bleachbit --clean"
hyperfine --runs "$runs" --prepare "$prep" \
    "env $apply" \
    "env HOME=$work/b bleachbit --clean ${bb_opts[*]}"

echo "== after one removal each"
eval "$prep"
env HOME="$work/t" "$bin" privacy --events --apply-plan "$plan" | tail -1
env HOME="$work/b" bleachbit --clean "${bb_opts[@]}" 2>/dev/null | grep -E "^(Disk space|Files deleted|Special operations|Errors)" | sed 's/^/  bleachbit /'
for side in t b; do
    echo "  $side: chromium urls $(sqlite3 "$work/$side/.config/chromium/Default/History" 'select count(*) from urls' 2>/dev/null || echo gone)," \
         "firefox places $(sqlite3 "$work/$side/.mozilla/firefox/bench.default-release/places.sqlite" 'select count(*) from moz_places' 2>/dev/null || echo gone)," \
         "cache files left $(find "$work/$side/.cache" -type f | wc -l)"
done
