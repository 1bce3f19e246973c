#!/usr/bin/env bash
# pennmoor against docx2txt (Debian package docx2txt) on one 10 MB DOCX that
# bench/make_large_docx.py writes from the LibreOffice-made test document.
#
#   bench/pennmoor.sh [PROGRAM_FOLDER]      default: build/dist (release build)
#
# Prints each converter's seconds for one conversion, the sizes of their
# outputs and pennmoor's time as a ratio of docx2txt's. One run, this machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "${1:-$here/build/dist}" && pwd)
pennmoor=$dist/plugins/pennmoor
[ -x "$pennmoor" ] || { echo "bench: no $pennmoor (build the release first)" >&2; exit 1; }
command -v docx2txt >/dev/null || { echo "bench: docx2txt is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-pennmoor-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$here/bench/make_large_docx.py" "$here/tests/converters/pennmoor/fixtures/document.docx" \
    "$work/large.docx" 10
mkdir "$work/out"

now() { date +%s.%N; }
start=$(now)
"$pennmoor" "$work/large.docx" "$work/out/pennmoor.txt" - >/dev/null
mid=$(now)
docx2txt "$work/large.docx" "$work/out/docx2txt.txt"
end=$(now)

awk -v p="$(awk "BEGIN{print $mid - $start}")" -v d="$(awk "BEGIN{print $end - $mid}")" \
    -v ps="$(stat -c %s "$work/out/pennmoor.txt")" -v ds="$(stat -c %s "$work/out/docx2txt.txt")" \
    -v insize="$(stat -c %s "$work/large.docx")" 'BEGIN {
  printf "input: %d bytes\n", insize
  printf "| converter | seconds | output bytes |\n|---|---|---|\n"
  printf "| pennmoor | %.3f | %d |\n| docx2txt | %.3f | %d |\n", p, ps, d, ds
  printf "pennmoor / docx2txt time: %.3f\n", p / d
}'
