#!/usr/bin/env bash
# The whole road as a site owner and a visitor meet it: VeskEngine (driven by
# veskctl) indexes a small site offline, lighttpd serves the output folder
# with search.cgi on a free loopback port, queries go over HTTP, and headless
# Chromium submits the search form and reads the results.
#   e2e_search_site.sh PROGRAM_FOLDER SOURCE_FOLDER
set -euo pipefail
dist=${1:?usage: e2e_search_site.sh PROGRAM_FOLDER SOURCE_FOLDER}
src=${2:?usage: e2e_search_site.sh PROGRAM_FOLDER SOURCE_FOLDER}
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-e2e.XXXXXX")
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Our own copy of the program folder: shared-memory keys come from its files.
cp -a "$dist" "$work/dist"
rm -rf "$work/dist/temp"/*

# The fixture site: 24 lantern pages (three result pages of 10), a page
# with accented text and one with markup in its title.
site=$work/site
mkdir -p "$site/lanterns" "$site/food"
for i in $(seq 1 24); do
  printf '<html><head><title>Lantern %02d</title><meta name="description" content="Paper lantern number %d"></head>\n<body><h1>Lantern %02d</h1><p>A folded paper lantern, model %d, glows softly.</p></body></html>\n' \
    "$i" "$i" "$i" "$i" > "$site/lanterns/l$i.html"
done
cat > "$site/food/creme.html" <<'HTML'
<html><head><meta charset="utf-8"><title>Crème brûlée recipe</title></head>
<body><p>The crème brûlée wants cold cream, vanilla and a hot caramel top. Baking apples
are another story altogether.</p></body></html>
HTML
cat > "$site/food/tags.html" <<'HTML'
<html><head><title>Tom &amp; Jerry &lt;script&gt; notes</title></head>
<body><p>Cheese notes for the cartoon cat and mouse.</p></body></html>
HTML

# A PDF, converted by pdftotext from the program folder's plugins/.
mkdir -p "$site/docs"
cp "$src/tests/e2e/tides.pdf" "$site/docs/tides.pdf"

out=$work/out
mkdir -p "$out"
# The site is served under /site/ beside the search, as the demo does, so the
# index takes that address as its base URL.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
  grep -v -e '^#STARTDIR:' -e '^#OUTDIR:' -e '^#BASEURL:' "$src/examples/demo.vcfg"
  echo "#STARTDIR:$site"
  echo "#OUTDIR:$out"
  echo "#BASEURL:http://127.0.0.1:$port/site/"
} > "$work/site.vcfg"
(cd "$work/dist" && ./veskctl run "$work/site.vcfg" -p $((10 + $$ % 240)) > "$work/run.log" 2>&1) || { cat "$work/run.log"; fail "indexing run"; }
[ -x "$out/search.cgi" ] || fail "no search.cgi deployed"
mkdir -p "$out/logs"
echo "2026-01-01, 192.0.2.1, \"secret query\"" > "$out/logs/searchwords.log"
cp "$out/logs/searchwords.log" "$out/words.log"

"$src/tools/serve.sh" "$out" "$port" "$site" > "$work/serve.log" 2>&1 &
server=$!
url=
for _ in $(seq 100); do
  url=$(sed -n 's/^serving \(http:[^ ]*\)$/\1/p' "$work/serve.log")
  [ -n "$url" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/serve.log"; fail "serve.sh ended"; }
  sleep 0.1
done
[ -n "$url" ] || fail "serve.sh printed no URL"
base=${url%/search.cgi}

get() { curl -s -f --max-time 30 "$url?$1"; }
expect() {  # expect QUERY TEXT... : each text is on the page
  local page; page=$(get "$1") || fail "GET $1"
  shift
  for text in "$@"; do
    grep -qF -- "$text" <<<"$page" || { echo "$page" | head -c 4000 >&2; fail "'$text' missing"; }
  done
}
absent() {  # absent QUERY TEXT... : no text is on the page
  local page; page=$(get "$1") || fail "GET $1"
  shift
  for text in "$@"; do
    if grep -qF -- "$text" <<<"$page"; then fail "'$text' should not be on the page for $1"; fi
  done
}

# The search page itself, and the result pages of a common word.
expect "" 'name="vesk_query"'
expect "vesk_query=lantern" '<div class="result_pagescount"><br />3 ' '>Lantern' \
  '<span class="highlight">' '&amp;vesk_page=2&amp;' 'class="result_altblock"'
absent "vesk_query=lantern" '&lt;&lt; '
expect "vesk_query=lantern&vesk_page=2" '&lt;&lt; ' '>3</a>' ' &gt;&gt;</a>' '<b>11.</b>'
expect "vesk_query=lantern&vesk_page=3" '&lt;&lt; ' '<b>21.</b>'
absent "vesk_query=lantern&vesk_page=3" ' &gt;&gt;</a>'
# The markup as an HTML parser reads it: the default template and the
# program's parts, the current page marked so the template's style shows it.
markup() {  # markup QUERY [CURRENT_PAGE]
  local page; page=$(get "$1") || fail "GET $1"
  printf '%s' "$page" | /usr/bin/python3 "$src/tests/e2e/markup_check.py" ${2:+--current "$2"} ||
    fail "markup of $1"
}
markup ""
markup "vesk_query=lantern" 1
markup "vesk_query=lantern&vesk_page=2" 2
markup "vesk_query=nothingmatcheshere"
# Accents and stemming: the word as typed and as the page spells it.
expect "vesk_query=cr%C3%A8me" 'brûlée recipe' '<span class="highlight">Crème</span>'
expect "vesk_query=apple" 'Crème brûlée' '<span class="highlight">apples</span>'
# Stored markup stays text; a hostile query is escaped.
absent "vesk_query=jerry" '<script>'
absent "vesk_query=%3Cscript%3Ealert(1)%3C%2Fscript%3E" '<script>alert(1)'
expect "vesk_query=nothingmatcheshere" 'class="summary"'
# The PDF is found by a word of its text, under its own title.
if [ -e "$work/dist/plugins/pdftotext" ]; then
  expect "vesk_query=estuary" 'Estuary</span> tide tables' '/site/docs/tides.pdf'
fi

# The feed is well-formed XML for ordinary and hostile queries (the web
# server itself refuses control bytes in a URL; the CGI tests send them).
for q in "lantern" "cr%C3%A8me+%22paper+lantern%22" "" "%3C%26%22%27" "jerry"; do
  feed=$(curl -s -f --max-time 30 "$url?vesk_xml=1&vesk_query=$q") || fail "feed for '$q': curl $?"
  body=$(printf '%s' "$feed" | sed -n '/^<?xml/,$p')
  printf '%s' "$body" | xmllint --noout - || fail "feed for '$q' is not well-formed"
done
expect "vesk_xml=1&vesk_query=lantern" '<opensearch:totalResults>24</opensearch:totalResults>' '<item>'

# A result link opens its page.
link=$(get "vesk_query=lantern" | grep -o 'href="http://127[^"]*/site/[^"]*"' | head -1 | sed 's/^href="//; s/"$//')
[ -n "$link" ] || fail "no result link under /site/"
curl -s -f --max-time 30 "$link" | grep -q 'paper lantern' || fail "the result link $link does not open its page"

# Index files are not for visitors.
code=$(curl -s -o /dev/null -w '%{http_code}' "$base/settings.vdat")
[ "$code" = 403 ] || [ "$code" = 404 ] || fail "settings.vdat answered $code"
# The search-words log (visitors' addresses and queries) is never served.
for log in logs/searchwords.log words.log; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "$base/$log")
  [ "$code" = 403 ] || fail "$log answered $code"
done

# A browser submits the form and sees titles and the highlight.
status=0
/usr/bin/python3 "$src/tests/e2e/browser_check.py" "$url" lantern "Lantern 01" "Lantern" || status=$?
[ "$status" = 77 ] && { echo "browser check skipped: chromium or chromedriver missing"; exit 77; }
[ "$status" = 0 ] || fail "browser check"
echo "e2e: all checks passed"
