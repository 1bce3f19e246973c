#!/bin/sh
# Offline indexing benchmark: indexes a folder of HTML pages (by default the
# PostgreSQL 15 HTML documentation, Debian package postgresql-doc-15) with
# VeskEngine through veskctl, and the same folder with swish-e and Xapian's
# omindex (packages swish-e, xapian-omega), one run each. Prints the wall
# time and the peak resident memory of each, and Vesk's as ratios.
#
#   bench/offline_bench.sh [PROGRAM_FOLDER] [HTML_FOLDER]
#
# PROGRAM_FOLDER is the built program folder (default build/dist).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
dist=${1:-$here/../build/dist}
docs=${2:-/usr/share/doc/postgresql-doc-15/html}

for tool in /usr/bin/time swish-e omindex; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$dist/VeskEngine" ] && [ -x "$dist/veskctl" ] || { echo "no VeskEngine/veskctl in $dist" >&2; exit 1; }
[ -d "$docs" ] || { echo "no folder $docs" >&2; exit 1; }

work=$(mktemp -d /tmp/vesk_bench_XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM

# A private program folder: the engine's shared-memory keys come from its files.
cp -r "$dist" "$work/dist"
mkdir -p "$work/out" "$work/swish" "$work/xapian"
pages=$(find "$docs" -name '*.html' | wc -l)

cat > "$work/bench.vcfg" <<CFG
__7_0
#CURRENTMODE:0
#STARTDIR:$docs
#BASEURL:http://localhost/docs/
#OUTDIR:$work/out
#OUTPUT:CGI
#MAXPAGES_LIMIT:100000
#USE_MAXWORDS_LIMIT:0
#MAXFILESIZE_LIMIT:10485760
#EXTENSIONS_START
.html|FILETYPE:0
#EXTENSIONS_END
CFG

cat > "$work/swish.conf" <<CFG
IndexDir $docs
IndexOnly .html
IndexFile $work/swish/index.swish-e
CFG

# measure NAME COMMAND...: runs the command once; sets SECONDS_<NAME> and
# KB_<NAME> from GNU time (elapsed seconds, peak resident KiB of the
# process and the children it waited for).
measure() {
  name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time.$name" "$@" >"$work/log.$name" 2>&1 || {
    echo "$name failed; its output:" >&2
    tail -20 "$work/log.$name" >&2
    exit 1
  }
  read -r s kb <"$work/time.$name"
  eval "SECONDS_$name=\$s; KB_$name=\$kb"
}

measure vesk "$work/dist/veskctl" run "$work/bench.vcfg"
# The same engine over an empty folder: the fixed cost of starting the
# engine, the command round trips of its 300 ms control loop and quitting.
mkdir -p "$work/empty" "$work/out-empty"
sed -e "s|^#STARTDIR:.*|#STARTDIR:$work/empty|" -e "s|^#OUTDIR:.*|#OUTDIR:$work/out-empty|" \
    "$work/bench.vcfg" > "$work/empty.vcfg"
measure empty "$work/dist/veskctl" run "$work/empty.vcfg"
measure swish swish-e -c "$work/swish.conf"
measure xapian omindex --db "$work/xapian/db" --url /docs/ "$docs"

printf 'Folder: %s (%s HTML pages)\n' "$docs" "$pages"
printf '%-8s %10s %12s\n' "indexer" "seconds" "peak MiB"
for n in vesk swish xapian; do
  eval "s=\$SECONDS_$n; kb=\$KB_$n"
  printf '%-8s %10s %12s\n' "$n" "$s" "$(awk "BEGIN { printf \"%.1f\", $kb / 1024 }")"
done
awk -v v="$SECONDS_vesk" -v e="$SECONDS_empty" 'BEGIN {
  printf "vesk over an empty folder: %.2f s (start, control round trips, quit); indexing alone: %.2f s\n", e, v - e
}'
awk -v v="$SECONDS_vesk" -v s="$SECONDS_swish" -v x="$SECONDS_xapian" \
    -v vm="$KB_vesk" -v sm="$KB_swish" -v xm="$KB_xapian" 'BEGIN {
  printf "time   vesk/swish-e %.2f   vesk/omindex %.2f\n", v / s, v / x
  printf "memory vesk/swish-e %.2f   vesk/omindex %.2f\n", vm / sm, vm / xm
}'
