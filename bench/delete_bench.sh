#!/usr/bin/env bash
# Page deletion on a large index: a generated site of PAGES small pages
# (default 100,000) is indexed offline, then DELETE of them (default 1,000)
# are deleted with `veskctl delete --list`. Prints the seconds of each step.
#
#   bench/delete_bench.sh [PROGRAM_FOLDER] [PAGES] [DELETE]   default: build/dist
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "${1:-$here/build/dist}" && pwd)
pages=${2:-100000}
delete=${3:-1000}
[ -x "$dist/VeskEngine" ] || { echo "bench: no VeskEngine in $dist (run ./vesk demo first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-delete-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/site" "$work/out"
python3 - "$work/site" "$pages" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
random.seed(7)
vocabulary = ["w%d" % i for i in range(20000)]
for i in range(count):
    sub = os.path.join(folder, "d%03d" % (i // 1000))
    os.makedirs(sub, exist_ok=True)
    words = " ".join(random.choice(vocabulary) for _ in range(60))
    with open(os.path.join(sub, "p%d.html" % i), "w") as f:
        f.write("<html><head><title>Page %d</title></head><body><p>page%d %s</p></body></html>\n"
                % (i, i, words))
PY
cat > "$work/site.vcfg" <<CFG
__7_0
#CURRENTMODE:0
#STARTDIR:$work/site
#BASEURL:http://localhost/
#OUTDIR:$work/out
#OUTPUT:CGI
#OUTPUT_OS:1
#MAXPAGES_LIMIT:1000000
#MAXWORDS_LIMIT:10000000
#SITEMAP_TXT:1
#EXTENSIONS_START
.html|FILETYPE:0
#EXTENSIONS_END
CFG
start=$(date +%s.%N)
"$dist/veskctl" run "$work/site.vcfg" >"$work/run.log" 2>&1 || { tail -5 "$work/run.log"; exit 1; }
indexed=$(date +%s.%N)
step=$((pages / delete))
for ((i = 0; i < pages && i / step < delete; i += step)); do
  printf 'http://localhost/d%03d/p%d.html\n' $((i / 1000)) "$i"
done > "$work/delete.txt"
"$dist/veskctl" delete "$work/site.vcfg" --list "$work/delete.txt" >"$work/delete.log" 2>&1 ||
  { tail -5 "$work/delete.log"; exit 1; }
deleted=$(date +%s.%N)
grep -o '[0-9]* page(s) successfully removed' "$work/delete.log"
awk -v a="$start" -v b="$indexed" -v c="$deleted" -v p="$pages" -v d="$delete" 'BEGIN {
  printf "index %d pages: %.2f s\ndelete %d pages (engine start and quit included): %.2f s\n",
         p, b - a, d, c - b }'
