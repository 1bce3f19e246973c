#!/usr/bin/env bash
# Query kinds on a synthetic site (bench/gen_site.py) against Xapian omega.
#
#   bench/site_bench.sh PAGES [PROGRAM_FOLDER]     default: build/dist
#
# Generates the site once into $VESK_BENCH_DIR (default /tmp/vesk-bench),
# indexes it with Vesk (through veskctl) and omindex, and prints the table of
# bench/query_bench.py for: a word that matches nothing, a rare and a frequent
# word, all of two frequent words, the phrase of the two marker words that
# never meet ("alphaword" on the even pages, "betaword" on the odd ones),
# and a prefix wildcard. Indexing times and peak memory are printed too.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
pages=${1:?usage: site_bench.sh PAGES [PROGRAM_FOLDER]}
dist=$(cd "${2:-$here/build/dist}" && pwd)
base=${VESK_BENCH_DIR:-/tmp/vesk-bench}
rounds=${VESK_BENCH_ROUNDS:-15}
work=$base/run$pages
site=$base/site$pages
mkdir -p "$base"
if [ ! -f "$site/.complete" ]; then
  rm -rf "$site"
  python3 "$here/bench/gen_site.py" "$site" "$pages"
  touch "$site/.complete"
fi
rm -rf "$work"
mkdir -p "$work/out" "$work/omega"
cp -a "$dist" "$work/vesk"
cat > "$work/site.vcfg" <<CFG
__7_0
#CURRENTMODE:0
#STARTDIR:$site/
#BASEURL:http://localhost/
#OUTDIR:$work/out/
#OUTPUT:CGI
#OUTPUT_OS:1
#USE-UTF8:1
#MAXPAGES_LIMIT:1000000
#MAXWORDS_LIMIT:100000000
#MAXFILESIZE_LIMIT:20000000
#EXTENSIONS_START
.html|FILETYPE:0
#EXTENSIONS_END
CFG
/usr/bin/time -f "%e %M" -o "$work/vesk.time" "$work/vesk/veskctl" run "$work/site.vcfg" > "$work/vesk.log" 2>&1 ||
  { tail -20 "$work/vesk.log" >&2; exit 1; }
/usr/bin/time -f "%e %M" -o "$work/omega.time" omindex --db "$work/omega/default" --url / "$site" \
  > "$work/omega.log" 2>&1 || { tail -20 "$work/omega.log" >&2; exit 1; }
printf 'database_dir %s\ntemplate_dir /usr/share/xapian-omega/templates\nlog_dir %s\ncdb_dir %s\n' \
  "$work/omega" "$work" "$work" > "$work/omega.conf"
mapfile -t w < <(python3 "$here/bench/gen_site.py" --words 1 2 400000)
prefix=${w[2]:0:4}
echo
echo "Site: $pages pages of 3-8 KB ($(du -sh "$site" | cut -f1)), dictionary $(du -k "$work/out/vesk_dictionary.vdat" | cut -f1) KiB"
read -r vs vk < "$work/vesk.time"
read -r os ok < <(tail -n 1 "$work/omega.time")
echo "Indexing: Vesk $vs s, $((vk / 1024)) MiB peak; omindex $os s, $((ok / 1024)) MiB peak"
echo
python3 "$here/bench/query_bench.py" --vesk "$work/out" --omega-config "$work/omega.conf" --rounds "$rounds" \
  "no match=zzqqnomatch" "rare word=${w[2]}" "frequent word=${w[0]}" "all words=${w[0]} ${w[1]}" \
  'phrase="alphaword betaword"' "prefix wildcard=$prefix*"
