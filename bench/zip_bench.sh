#!/usr/bin/env bash
# A ZIP archive of small HTML pages against the same pages unpacked in a
# folder: offline runs through veskctl over each, timed alternately.
#
#   bench/zip_bench.sh [PAGES] [PROGRAM_FOLDER]   defaults: 5000, build/dist
#
# The pages come from bench/gen_site.py (3-8 KB each); Python's zipfile packs
# them, deflated, into one archive. Prints each run's seconds, the median of
# each side and the ratio archive / folder. Both indexes must hold every page.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
pages=${1:-5000}
dist=$(cd "${2:-$here/build/dist}" && pwd)
rounds=${VESK_BENCH_ROUNDS:-3}
[ -x "$dist/VeskEngine" ] || { echo "bench: no VeskEngine in $dist (run ./vesk demo first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: GNU time (/usr/bin/time) is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-zip-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$here/bench/gen_site.py" "$work/folder" "$pages"
mkdir -p "$work/archive"
python3 - "$work/folder" "$work/archive/pages.zip" <<'PY'
import os, sys, zipfile
root, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as z:
    for folder, _, files in sorted(os.walk(root)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            z.write(path, os.path.relpath(path, root))
PY
cp -a "$dist" "$work/vesk"

# config SIDE: the configuration of an offline run over $work/SIDE.
config() {
  mkdir -p "$work/out-$1"
  cat > "$work/$1.vcfg" <<CFG
__7_0
#CURRENTMODE:0
#STARTDIR:$work/$1/
#BASEURL:http://localhost/
#OUTDIR:$work/out-$1/
#OUTPUT:CGI
#OUTPUT_OS:1
#USE-UTF8:1
#MAXPAGES_LIMIT:1000000
#MAXWORDS_LIMIT:100000000
#MAXFILESIZE_LIMIT:20000000
#EXTENSIONS_START
.html|FILETYPE:0
.zip|FILETYPE:18
#EXTENSIONS_END
CFG
}
config folder
config archive
declare -A times
for round in $(seq "$rounds"); do
  for side in folder archive; do
    rm -rf "$work/out-$side"/*
    /usr/bin/time -f "%e" -o "$work/$side.time" "$work/vesk/veskctl" run "$work/$side.vcfg" \
      > "$work/$side.log" 2>&1 || { tail -20 "$work/$side.log" >&2; exit 1; }
    times[$side]+="$(tail -n 1 "$work/$side.time") "
  done
done
count() { grep -c '^http://localhost/' "$work/out-$1/vesk_pagedata.vdat" || true; }
folder_pages=$(count folder)
archive_pages=$(count archive)
# The archive's own page is one line more than its entries.
[ "$folder_pages" -eq "$pages" ] && [ "$archive_pages" -eq $((pages + 1)) ] ||
  { echo "bench: pages indexed: folder $folder_pages, archive $archive_pages (expected $pages)" >&2; exit 1; }
median() { tr ' ' '\n' <<< "$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mf=$(median "${times[folder]}")
ma=$(median "${times[archive]}")
echo "Pages: $pages HTML pages of 3-8 KB ($(du -sh "$work/folder" | cut -f1) unpacked, $(du -h "$work/archive/pages.zip" | cut -f1) as ZIP)"
echo "Folder runs (s):  ${times[folder]}  median $mf"
echo "Archive runs (s): ${times[archive]}  median $ma"
awk -v a="$ma" -v f="$mf" 'BEGIN { printf "Ratio archive / folder: %.2f\n", a / f }'
