#!/usr/bin/env bash
# gralix against xls2csv (Debian package catdoc) on one workbook of about
# 20 MB: numbers in several built-in formats, dates and text cells over
# several sheets, written once by xlwt (python3-xlwt) and kept in
# build/bench-gralix/. Prints wall seconds (best of three runs) and the ratio.
#
#   bench/gralix_bench.sh [PROGRAM_FOLDER]      default: build/dist (./vesk demo builds it)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "${1:-$here/build/dist}" && pwd)
gralix=$dist/plugins/gralix
[ -x "$gralix" ] || { echo "bench: no $gralix (run ./vesk demo first)" >&2; exit 1; }
command -v xls2csv >/dev/null || { echo "bench: xls2csv is missing (Debian package catdoc)" >&2; exit 1; }
/usr/bin/python3 -c 'import xlwt' 2>/dev/null || { echo "bench: python3-xlwt is missing" >&2; exit 1; }

data=$here/build/bench-gralix
book=$data/big.xls
mkdir -p "$data"
if [ ! -s "$book" ]; then
  echo "bench: making $book with xlwt (once)"
  /usr/bin/python3 - "$book" <<'PY'
import datetime, random, sys
import xlwt
random.seed(3)
words = ["bread", "crème", "brûlée", "rye", "smørrebrød", "croissant", "flour", "yeast"]
styles = [xlwt.easyxf(num_format_str=f) for f in ("0.00", "0%", "M/D/YY", "0", "h:mm AM/PM")]
wb = xlwt.Workbook(encoding="utf-8")
for s in range(2):
    ws = wb.add_sheet("Sheet %d" % (s + 1))
    for r in range(65535):
        ws.write(r, 0, " ".join(random.choice(words) for _ in range(3)))
        for c in range(1, 8):
            v = random.random() * 1000
            if c == 3:
                ws.write(r, c, datetime.date(2000, 1, 1) + datetime.timedelta(days=int(v * 9)), styles[2])
            else:
                ws.write(r, c, v, styles[c % len(styles)])
    wb.save(sys.argv[1]) if s == 1 else None
PY
fi
best() {
  local best=999999
  for _ in 1 2 3; do
    local start end took
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    best=$(awk -v a="$best" -v b="$took" 'BEGIN { print (b < a) ? b : a }')
  done
  echo "$best"
}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g=$(best "$gralix" "$book" "$out/gralix.txt")
x=$(best sh -c "xls2csv '$book' > '$out/xls2csv.txt'")
printf 'workbook: %s bytes\ngralix: %s s\nxls2csv: %s s\n' "$(stat -c %s "$book")" "$g" "$x"
awk -v g="$g" -v x="$x" 'BEGIN { printf "gralix / xls2csv: %.2f\n", g / x }'
