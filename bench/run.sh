#!/usr/bin/env bash
# Offline indexing and per-query comparison of Vesk against swish-e and Xapian
# omindex/omega on the PostgreSQL documentation (Debian's postgresql-doc-15)
# or, with VESK_BENCH_CORPUS=python, the Python 3.11 documentation
# (python3.11-doc).
#
#   bench/run.sh [PROGRAM_FOLDER]      default: build/dist (./vesk demo builds it)
#
# Prints the indexing table (seconds, peak resident memory, index size, mean
# milliseconds per query from swish-e's and Vesk's loop), the per-query table
# of bench/query_bench.py (medians, Vesk against omega, both as CGI
# programs) and each goal with its ratio. All numbers come from this one run
# on this machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "${1:-$here/build/dist}" && pwd)
rounds=${VESK_BENCH_ROUNDS:-20}
if [ "${VESK_BENCH_CORPUS:-pg}" = python ]; then
  corpus=/usr/share/doc/python3.11/html
  corpus_package=python3.11-doc
  queries=(dictionary "list comprehension" asyncio decorator "context manager" generator subprocess
           "regular expression" unicode iterator "abstract base class" dataclass logging socket
           "exception handling" pathlib threading "type hints" json "virtual environment")
else
  corpus=/usr/share/doc/postgresql-doc-15/html
  corpus_package=postgresql-doc-15
  queries=(vacuum "index scan" "foreign key" replication trigger "create table" jsonb
           autovacuum "write ahead log" tablespace "pg_dump" collation "window function"
           sequence "full text search" "hot standby" partition "explain analyze" role locale)
fi

. "$here/bench/packages.sh"
need_packages "$corpus_package" swish-e xapian-omega
[ -x "$dist/VeskEngine" ] || { echo "bench: no VeskEngine in $dist (run ./vesk demo first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { print $* }"; }
ms_per_query() { calc "($2 - $1) * 1000 / ($rounds * ${#queries[@]})"; }
# index NAME ALLOWED COMMAND...: runs an indexer once under GNU time; sets
# NAME_index (elapsed seconds) and NAME_kib (peak resident KiB of the process
# and the children it waited for). ALLOWED is the one exit status besides 0
# that is expected (-1: none). Its output goes to $work/NAME.log.
index() {
  local name=$1 allowed=$2 rc=0
  shift 2
  /usr/bin/time -f "%e %M" -o "$work/$name.time" "$@" > "$work/$name.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ] && [ "$rc" -ne "$allowed" ]; then
    echo "bench: $name failed (exit $rc):" >&2
    tail -20 "$work/$name.log" >&2
    exit 1
  fi
  # On a non-zero exit GNU time writes a "Command exited..." line first.
  read -r "${name}_index" "${name}_kib" < <(tail -n 1 "$work/$name.time")
}
[ -x /usr/bin/time ] || { echo "bench: GNU time (/usr/bin/time) is missing" >&2; exit 1; }

# --- Vesk -----------------------------------------------------------------
cp -a "$dist" "$work/vesk"
mkdir -p "$work/vesk-out"
cat > "$work/bench.vcfg" <<CFG
__7_0
#CURRENTMODE:0
#STARTDIR:$corpus/
#BASEURL:http://localhost/pg/
#OUTDIR:$work/vesk-out/
#OUTPUT:CGI
#OUTPUT_OS:1
#USE-UTF8:1
#MAXPAGES_LIMIT:100000
#MAXWORDS_LIMIT:2000000
#MAXFILESIZE_LIMIT:20000000
#EXTENSIONS_START
.html|FILETYPE:0
#EXTENSIONS_END
CFG
index vesk -1 "$work/vesk/veskctl" run "$work/bench.vcfg"
# The same engine over an empty folder: the fixed cost of starting it, the
# command round trips of its control loop and quitting. veskctl exits 1 for
# a run that found nothing to index, which is this run's expected outcome.
mkdir -p "$work/empty" "$work/vesk-empty"
sed -e "s|^#STARTDIR:.*|#STARTDIR:$work/empty/|" -e "s|^#OUTDIR:.*|#OUTDIR:$work/vesk-empty/|" \
  "$work/bench.vcfg" > "$work/empty.vcfg"
index empty 1 "$work/vesk/veskctl" run "$work/empty.vcfg"
vesk_size=$(du -sk "$work/vesk-out" | cut -f1)
cgi=$(ls "$work/vesk-out"/*.cgi | head -1)
# The timed queries must really answer: one of them, checked once.
answer=$(QUERY_STRING="vesk_query=${queries[0]}" GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET \
  SCRIPT_NAME=/search.cgi "$cgi")
if ! grep -q 'class="result_block"' <<<"$answer" || grep -q '^Error' <<<"$answer"; then
  echo "bench: Vesk's search answered no results for '${queries[0]}':" >&2
  head -c 2000 <<<"$answer" >&2
  exit 1
fi
t0=$(now)
for _ in $(seq "$rounds"); do
  for q in "${queries[@]}"; do
    QUERY_STRING="vesk_query=${q// /+}" GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET \
      SCRIPT_NAME=/search.cgi "$cgi" > /dev/null
  done
done
t1=$(now)
vesk_query=$(ms_per_query "$t0" "$t1")

# --- swish-e --------------------------------------------------------------
printf 'IndexDir %s\nIndexOnly .html\nIndexContents HTML* .html\n' "$corpus" > "$work/swish.conf"
index swish -1 swish-e -c "$work/swish.conf" -f "$work/swish.idx" -v 0
swish_size=$(du -ck "$work"/swish.idx* | tail -1 | cut -f1)
t0=$(now)
for _ in $(seq "$rounds"); do
  for q in "${queries[@]}"; do swish-e -f "$work/swish.idx" -w "$q" -m 10 > /dev/null; done
done
t1=$(now)
swish_query=$(ms_per_query "$t0" "$t1")

# --- Xapian omindex / omega -----------------------------------------------
mkdir -p "$work/omega"
index omega -1 omindex --db "$work/omega/default" --url / "$corpus"
omega_size=$(du -sk "$work/omega/default" | cut -f1)
printf 'database_dir %s\ntemplate_dir /usr/share/xapian-omega/templates\nlog_dir %s\ncdb_dir %s\n' \
  "$work/omega" "$work" "$work" > "$work/omega.conf"
t0=$(now)
for _ in $(seq "$rounds"); do
  for q in "${queries[@]}"; do
    OMEGA_CONFIG_FILE="$work/omega.conf" QUERY_STRING="P=${q// /+}&DB=default" \
      GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET /usr/lib/cgi-bin/omega/omega > /dev/null
  done
done
t1=$(now)
omega_query=$(ms_per_query "$t0" "$t1")

files=$(find "$corpus" -name '*.html' | wc -l)
printf '\nCorpus: %s (%d HTML files), %d queries x %d rounds\n\n' "$corpus" "$files" "${#queries[@]}" "$rounds"
mib() { calc "$1 / 1024"; }
printf '| engine | indexing s | peak MiB indexing | index KiB | ms per query |\n|---|---|---|---|---|\n'
printf '| Vesk | %.2f | %.1f | %d | %.2f |\n' "$vesk_index" "$(mib "$vesk_kib")" "$vesk_size" "$vesk_query"
printf '| swish-e | %.2f | %.1f | %d | %.2f |\n' "$swish_index" "$(mib "$swish_kib")" "$swish_size" "$swish_query"
printf '| omindex/omega | %.2f | %.1f | %d | %.2f |\n' "$omega_index" "$(mib "$omega_kib")" "$omega_size" "$omega_query"
printf '\nVesk / swish-e: indexing %.2f, memory %.2f, query %.2f\n' "$(calc "$vesk_index / $swish_index")" \
  "$(calc "$vesk_kib / $swish_kib")" "$(calc "$vesk_query / $swish_query")"
printf 'Vesk / omega:   indexing %.2f, memory %.2f, query %.2f\n' "$(calc "$vesk_index / $omega_index")" \
  "$(calc "$vesk_kib / $omega_kib")" "$(calc "$vesk_query / $omega_query")"
printf 'Goal a whole run over an empty folder under 0.2 s: %.2f s\n' "$empty_index"
printf 'Goal indexing peak memory at most swish-e'"'"'s: %.2fx; whole-run time at most 0.5x swish-e'"'"'s: %.2fx\n\n' \
  "$(calc "$vesk_kib / $swish_kib")" "$(calc "$vesk_index / $swish_index")"
kinds=()
for q in "${queries[@]}"; do kinds+=("q=$q"); done
python3 "$here/bench/query_bench.py" --vesk "$work/vesk-out" --omega-config "$work/omega.conf" \
  --rounds "$rounds" "${kinds[@]}"
