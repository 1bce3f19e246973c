#!/usr/bin/env bash
# Converter overhead: an offline run of VeskEngine over 200 small PDFs
# against pdftotext alone on the same files with the same arguments.
#
#   bench/converter_bench.sh [PROGRAM_FOLDER]     default: build/dist
#
# Prints the seconds of pdftotext alone (one process per file, as the
# engine starts it), of the Vesk run over the PDFs, of a Vesk run over an
# empty folder (engine start, control round trips, quit), and the engine's
# overhead per file: (PDF run - empty run - pdftotext alone) / files. That
# overhead covers starting the converter, reading its output back and
# indexing the text. All numbers come from this one run on this machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "${1:-$here/build/dist}" && pwd)
files=${VESK_BENCH_FILES:-200}
[ -x "$dist/VeskEngine" ] || { echo "bench: no VeskEngine in $dist (run ./vesk demo first)" >&2; exit 1; }
[ -e "$dist/plugins/pdftotext" ] || { echo "bench: no plugins/pdftotext in $dist (install poppler-utils, configure again)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-convbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pdfs" "$work/empty" "$work/out" "$work/out-empty" "$work/alone"

# Small one-page PDFs, each with its own words.
python3 - "$work/pdfs" "$files" <<'PY'
import sys
folder, count = sys.argv[1], int(sys.argv[2])
words = "harbour lantern keeper brass tide pilot estuary beacon channel buoy".split()
for n in range(count):
    text = " ".join(words[(n + i) % len(words)] + str(n) for i in range(40))
    lines = [text[i:i + 70] for i in range(0, len(text), 70)]
    ops = b"BT /F1 11 Tf 72 720 Td 14 TL " + b" ".join(b"(" + l.encode() + b") '" for l in lines) + b" ET"
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            b"/Resources << /Font << /F1 5 0 R >> >> >>",
            b"<< /Length %d >>\nstream\n" % len(ops) + ops + b"\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    out, offsets = b"%PDF-1.4\n", []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open("%s/doc%03d.pdf" % (folder, n), "wb").write(out)
PY

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.3f\", $* }"; }

config() {  # config FOLDER OUT
  cat <<CFG
__7_0
#CURRENTMODE:0
#STARTDIR:$1
#BASEURL:http://localhost/
#OUTDIR:$2
#OUTPUT:CGI
#OUTPUT_OS:1
#USE-UTF8:1
#EXTENSIONS_START
.pdf|FILETYPE:5
#EXTENSIONS_END
CFG
}
config "$work/pdfs" "$work/out" > "$work/pdfs.vcfg"
config "$work/empty" "$work/out-empty" > "$work/empty.vcfg"

# pdftotext alone, with the arguments the engine gives it (#PLUGIN_USEMETA PDF, layout).
start=$(now)
for f in "$work"/pdfs/*.pdf; do
  "$dist/plugins/pdftotext" -htmlmeta -enc UTF-8 -layout "$f" "$work/alone/out.txt"
done
alone=$(calc "$(now) - $start")

start=$(now)
(cd "$dist" && ./veskctl run "$work/empty.vcfg" > "$work/empty.log" 2>&1) || true  # "nothing to index" is expected
empty=$(calc "$(now) - $start")

start=$(now)
(cd "$dist" && ./veskctl run "$work/pdfs.vcfg" > "$work/pdfs.log" 2>&1) || { tail -20 "$work/pdfs.log" >&2; exit 1; }
vesk=$(calc "$(now) - $start")
converted=$(grep -c "Convert to text succeeded" "$work/pdfs.log" || true)
[ "$converted" -eq "$files" ] || { echo "bench: $converted of $files PDFs converted" >&2; exit 1; }

echo "PDFs: $files (converted: $converted)"
echo "pdftotext alone:          $alone s  ($(calc "$alone * 1000 / $files") ms per file)"
echo "Vesk run, empty folder:   $empty s"
echo "Vesk run over the PDFs:   $vesk s"
echo "Vesk overhead per file:   $(calc "($vesk - $empty - $alone) * 1000 / $files") ms (start, read-back, indexing)"
echo "Vesk / pdftotext alone:   $(calc "($vesk - $empty) / $alone")"
