#!/bin/bash
# A check over 500 apps with every source answering after 100 ms: 300 apps with their own feed
# (a loopback HTTPS server that waits 100 ms before each answer), 100 store apps (a stand-in
# tovra-store that waits 100 ms) and 100 Homebrew apps (a stand-in brew that waits 100 ms).
# Prints the wall time, the processor time and the peak memory of tovra-updates, and the number
# of updates found.
# Usage: bench/updates-check.sh [build dir]   (default build/release, else build/dev)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
[ -x "$build/bin/tovra-updates" ] || build=$root/build/dev
tool=$build/bin/tovra-updates
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
    -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null
cat > "$work/serve.py" <<'PY'
import http.server, ssl, sys, time, socketserver
class Feed(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        time.sleep(0.1)
        v = self.path.strip('/').split('.')[0]
        body = ('<?xml version="1.0"?><rss version="2.0" xmlns:sparkle='
                '"http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>'
                '<title>2.0</title><enclosure url="https://127.0.0.1/%s.tar.gz" '
                'sparkle:version="200" sparkle:shortVersionString="2.0" length="1" '
                'sparkle:edSignature="AAAA"/></item></channel></rss>' % v).encode()
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
s = Server(('127.0.0.1', 0), Feed)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
s.socket = ctx.wrap_socket(s.socket, server_side=True)
print(s.server_address[1], flush=True)
s.serve_forever()
PY
coproc SERVE { exec python3 "$work/serve.py" "$work/cert.pem" "$work/key.pem" 2>/dev/null; }
server=$SERVE_PID
read -r port <&"${SERVE[0]}"

apps=$work/Applications
plist() {
    printf '<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleIdentifier</key><string>%s</string><key>CFBundleName</key><string>%s</string><key>CFBundleShortVersionString</key><string>1.0</string><key>CFBundleVersion</key><string>100</string>%s</dict></plist>\n' "$1" "$2" "$3"
}
casks=""
store_lines=""
for i in $(seq 1 500); do
    name=App$i
    dir=$apps/$name.app/Contents
    mkdir -p "$dir"
    extra=""
    if [ "$i" -le 300 ]; then
        extra="<key>SUFeedURL</key><string>https://127.0.0.1:$port/app$i.xml</string><key>SUPublicEDKey</key><string>AAAA</string>"
    elif [ "$i" -le 400 ]; then
        mkdir -p "$dir/_MASReceipt" && echo r > "$dir/_MASReceipt/receipt"
        store_lines+="{\"newVersion\":\"2.0\",\"path\":\"$apps/$name.app\",\"bundleID\":\"com.bench.app$i\",\"adamID\":$i}"$'\n'
    else
        casks+="${casks:+,}{\"token\":\"app$i\",\"installed\":\"1.0\",\"version\":\"2.0\",\"artifacts\":[{\"app\":[\"$name.app\"]}]}"
    fi
    plist "com.bench.app$i" "$name" "$extra" > "$dir/Info.plist"
done
printf '%s' "$store_lines" > "$work/store.out"
printf '{"casks":[%s]}' "$casks" > "$work/brew.out"
printf '#!/bin/sh\nsleep 0.1\ncat %s\n' "$work/store.out" > "$work/tovra-store"
printf '#!/bin/sh\nsleep 0.1\ncat %s\n' "$work/brew.out" > "$work/brew"
chmod +x "$work/tovra-store" "$work/brew"

export HOME=$work TOVRA_CONFIG_DIR=$work/config TOVRA_CACHE_DIR=$work/cache
export TOVRA_UPDATES_APP_DIRS=$apps TOVRA_STORE_BIN=$work/tovra-store TOVRA_BREW=$work/brew
export TOVRA_UPDATES_CA_FILE=$work/cert.pem
/usr/bin/time -f 'wall %e s, processor %U s user + %S s system, peak memory %M kB' "$tool" --json > "$work/out.json" 2> "$work/time.txt"
python3 -c "import json,sys; d=json.load(open(sys.argv[1]))['updates']; print('updates found:', len(d))" "$work/out.json"
tail -1 "$work/time.txt"
echo "tool: $tool; load: $(cut -d' ' -f1-3 /proc/loadavg); cores: $(nproc)"
