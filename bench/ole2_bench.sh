#!/usr/bin/env bash
# druvel against catdoc and antiword on one Word document of about 10 MB.
#
#   bench/ole2_bench.sh [PROGRAM_FOLDER]      default: build/dist (./vesk demo builds it)
#
# The document is made once with LibreOffice (headless) from the text of the
# HTML manuals under /usr/share/doc and kept in build/bench-ole2/. Each
# converter turns it into UTF-8 text; the script prints wall seconds (best of
# three runs), the output's words, and druvel's time ratios. Needs catdoc,
# antiword and LibreOffice.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "${1:-$here/build/dist}" && pwd)
druvel=$dist/plugins/druvel
[ -x "$druvel" ] || { echo "bench: no $druvel (run ./vesk demo first)" >&2; exit 1; }

for tool in catdoc antiword soffice; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (Debian packages catdoc, antiword, libreoffice-writer-nogui)" >&2; exit 1; }
done

data=$here/build/bench-ole2
doc=$data/big.doc
mkdir -p "$data"
if [ ! -s "$doc" ]; then
  echo "bench: making $doc with LibreOffice (once)"
  python3 - "$data/big.fodt" <<'PY'
import html, os, re, sys
paras, size = [], 0
for root, _, files in sorted(os.walk("/usr/share/doc")):
    for name in sorted(files):
        if not name.endswith(".html"):
            continue
        text = open(os.path.join(root, name), errors="replace").read()
        text = re.sub(r"(?s)<(script|style).*?</\1>|<[^>]+>", " ", text)
        for para in re.split(r"\n\s*\n", html.unescape(text)):
            para = " ".join(para.split())
            if para:
                paras.append(para)
                size += len(para)
        if size > 4_800_000:
            break
    if size > 4_800_000:
        break
with open(sys.argv[1], "w") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<office:document '
              'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
              'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" '
              'office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text>\n')
    for para in paras:
        out.write("<text:p>%s</text:p>\n" % html.escape(para, quote=False))
    out.write("</office:text></office:body></office:document>\n")
PY
  soffice "-env:UserInstallation=file://$data/profile" --headless --convert-to "doc:MS Word 97" \
      --outdir "$data" "$data/big.fodt" >/dev/null 2>&1
  rm -rf "$data/profile" "$data/big.fodt"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-ole2-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
calc() { awk "BEGIN { print $* }"; }
# best NAME COMMAND...: the best wall time of three runs in NAME_s; the
# command's output file is $work/NAME.txt.
best() {
  local name=$1; shift
  local b=""
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@"
    t1=$(date +%s.%N)
    local t; t=$(calc "$t1 - $t0")
    if [ -z "$b" ] || [ "$(calc "$t < $b")" = 1 ]; then b=$t; fi
  done
  printf -v "${name}_s" '%s' "$b"
}
best druvel "$druvel" "$doc" "$work/druvel.txt"
best catdoc sh -c 'catdoc -d utf-8 -w "$1" > "$2"' sh "$doc" "$work/catdoc.txt"
best antiword sh -c 'antiword -w 0 -m UTF-8.txt "$1" > "$2"' sh "$doc" "$work/antiword.txt"

printf 'document: %s, %s bytes\n' "$doc" "$(stat -c %s "$doc")"
printf '%-9s %9s %11s\n' converter seconds words
for c in druvel catdoc antiword; do
  s=${c}_s
  printf '%-9s %9.3f %11s\n' "$c" "${!s}" "$(wc -w < "$work/$c.txt")"
done
echo "druvel / catdoc:   time $(calc "$druvel_s / $catdoc_s")"
echo "druvel / antiword: time $(calc "$druvel_s / $antiword_s")"
