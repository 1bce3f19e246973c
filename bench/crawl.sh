#!/usr/bin/env bash
# Crawl benchmark: the PostgreSQL 15 HTML documentation (postgresql-doc-15)
# served by lighttpd on a free port of 127.0.0.1, crawled and indexed by
# Vesk's spider with 4 download threads, beside `wget -r -np` (download only:
# the floor) and ht://Dig's htdig (crawl and index), all from the same server.
#
#   bench/crawl.sh [PROGRAM_FOLDER]      default: build/dist (a release build)
#
# Prints one table of wall seconds and pages, and Vesk's ratios to the two
# peers. All numbers come from this one run on this machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "${1:-$here/build/dist}" && pwd)
corpus=/usr/share/doc/postgresql-doc-15/html
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)

. "$here/bench/packages.sh"
need_packages postgresql-doc-15 lighttpd wget htdig
[ -x "$dist/VeskEngine" ] || { echo "bench: no VeskEngine in $dist" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: GNU time (/usr/bin/time) is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-crawl.XXXXXX")
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/lighttpd.conf" <<CFG
server.document-root = "$corpus"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$work/lighttpd.err"
index-file.names = ("index.html")
mimetype.assign = (".html" => "text/html", ".css" => "text/css", ".png" => "image/png",
                   ".svg" => "image/svg+xml")
CFG
"$lighttpd" -D -f "$work/lighttpd.conf" &
server=$!
for _ in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/index.html" && break
  sleep 0.1
done
root="http://127.0.0.1:$port/"

# timed NAME COMMAND...: wall seconds of one run into NAME_s.
timed() {
  local name=$1
  shift
  /usr/bin/time -f "%e" -o "$work/$name.time" "$@" > "$work/$name.log" 2>&1 || {
    echo "bench: $name failed:" >&2; tail -20 "$work/$name.log" >&2; exit 1; }
  read -r "${name}_s" < <(tail -n 1 "$work/$name.time")
}

# --- wget: download only --------------------------------------------------
# wget exits 8 when some link of the documentation answers with an error.
timed wget sh -c 'wget -r -np -nv -P "$1" "$2" || [ $? -eq 8 ]' wget "$work/wget" "${root}index.html"
wget_pages=$(find "$work/wget" -name '*.html' | wc -l)

# --- Vesk: crawl and index with 4 download threads ------------------------
cp -a "$dist" "$work/vesk"
mkdir -p "$work/vesk-out"
cat > "$work/crawl.vcfg" <<CFG
__7_0
#CURRENTMODE:1
#SPIDERURL:${root}index.html
#BASEURL:$root
#OUTDIR:$work/vesk-out
#OUTPUT:CGI
#OUTPUT_OS:1
#DLTHREADS:4
#USE-UTF8:1
#MAXPAGES_LIMIT:100000
#MAXWORDS_LIMIT:2000000
#MAXFILESIZE_LIMIT:20000000
#EXTENSIONS_START
.html|FILETYPE:0
#EXTENSIONS_END
CFG
timed vesk "$work/vesk/veskctl" run "$work/crawl.vcfg"
vesk_pages=$(grep -a -o 'Files indexed: [0-9]*' "$work/vesk.log" | tail -1 | grep -o '[0-9]*$')
# The same run over its start page alone (a start point of type 1 does not
# follow links): the fixed cost of starting the engine, one download,
# writing and deploying the index, and quitting.
mkdir -p "$work/vesk-one"
sed -e "s|^#OUTDIR:.*|#OUTDIR:$work/vesk-one|" "$work/crawl.vcfg" > "$work/one.vcfg"
echo "#SPIDERURLTYPE:1" >> "$work/one.vcfg"
timed one "$work/vesk/veskctl" run "$work/one.vcfg"

# --- htdig: crawl and index -----------------------------------------------
mkdir -p "$work/htdig-db"
cat > "$work/htdig.conf" <<CFG
database_dir: $work/htdig-db
start_url: ${root}index.html
limit_urls_to: $root
local_urls:
server_wait_time: 0
max_head_length: 10000
max_doc_size: 20000000
CFG
timed htdig htdig -i -s -c "$work/htdig.conf"
htdig_pages=$(grep -a -o -i 'htdig: Run complete\|^[0-9]* documents\|Documents: *[0-9]*' "$work/htdig.log" | tail -1 || true)
htdig_pages=$(grep -a -o -i '[0-9]* documents' "$work/htdig.log" | grep -o '[0-9]*' | tail -1 || true)

calc() { awk "BEGIN { printf \"%.2f\", $* }"; }
files=$(find "$corpus" -name '*.html' | wc -l)
printf '\nCorpus: %s (%d HTML files) served by lighttpd on 127.0.0.1\n\n' "$corpus" "$files"
printf '| crawler | wall s | pages |\n|---|---|---|\n'
printf '| wget -r -np (download only) | %.2f | %s |\n' "$wget_s" "$wget_pages"
printf '| Vesk spider, 4 threads (crawl and index) | %.2f | %s |\n' "$vesk_s" "${vesk_pages:-?}"
printf '| htdig -i (crawl and index) | %.2f | %s |\n' "$htdig_s" "${htdig_pages:-?}"
printf '\nVesk over the start page alone: %.2f s (engine start, one page, index written, quit)\n' "$one_s"
printf 'Vesk / wget: %s   Vesk / htdig: %s\n' "$(calc "$vesk_s / $wget_s")" "$(calc "$vesk_s / $htdig_s")"
