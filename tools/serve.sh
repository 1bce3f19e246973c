#!/usr/bin/env bash
# Serve an output folder written by VeskEngine through lighttpd on the loopback
# address, with CGI enabled for search.cgi only.
#   tools/serve.sh OUTPUT_FOLDER [PORT [SITE_FOLDER]]
# Runs in the foreground until it is interrupted; PORT 0 (the default) picks a
# free port. With SITE_FOLDER its files are served as they are under /site/
# (so that result links of an index made with that base URL work). Prints
# "serving http://127.0.0.1:PORT/search.cgi" once the server answers.
set -euo pipefail
out=$(cd "${1:?usage: serve.sh OUTPUT_FOLDER [PORT]}" && pwd)
port=${2:-0}
site=
if [ -n "${3:-}" ]; then site=$(cd "$3" && pwd); fi

# Debian installs lighttpd in /usr/sbin, which a user's PATH may lack.
PATH=$PATH:/usr/sbin:/sbin
command -v lighttpd >/dev/null || { echo "serve.sh: lighttpd is not installed" >&2; exit 1; }
[ -x "$out/search.cgi" ] || { echo "serve.sh: $out/search.cgi is missing or not executable" >&2; exit 1; }

free_port() {
  python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}
[ "$port" != 0 ] || port=$(free_port)

run=$(mktemp -d "${TMPDIR:-/tmp}/vesk-serve.XXXXXX")
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

# lighttpd's configuration quotes strings with '"'; a folder name holding one
# cannot be written safely, so refuse it.
case "$out$site" in *'"'*|*'\'*) echo "serve.sh: unsupported character in $out $site" >&2; exit 1;; esac
modules='"mod_access", "mod_cgi"'
site_alias=
if [ -n "$site" ]; then
  modules="$modules, \"mod_alias\""
  site_alias="alias.url = (\"/site/\" => \"$site/\")"
fi

cat > "$run/lighttpd.conf" <<CONF
server.document-root = "$out"
server.bind          = "127.0.0.1"
server.port          = $port
server.modules       = ($modules)
server.errorlog      = "$run/error.log"
server.pid-file      = "$run/lighttpd.pid"
index-file.names     = ("search_template.html", "index.html")
mimetype.assign      = (".html" => "text/html; charset=utf-8", ".htm" => "text/html; charset=utf-8",
                        ".css" => "text/css", ".js" => "text/javascript", ".txt" => "text/plain",
                        ".xml" => "application/xml", ".png" => "image/png", ".gif" => "image/gif",
                        ".jpg" => "image/jpeg", ".svg" => "image/svg+xml")
# The index files and settings are the search program's, not the visitors';
# the search-words log (visitors' addresses and queries) is the owner's.
url.access-deny      = (".vdat", ".tmp", ".vcfg", ".php", ".asp", ".log")
\$HTTP["url"] =~ "^/logs/" { url.access-deny = ("") }
\$HTTP["url"] =~ "^/search\.cgi\$" { cgi.assign = ("" => "") }
$site_alias
CONF

lighttpd -D -f "$run/lighttpd.conf" &
pid=$!
for _ in $(seq 50); do
  if curl -s -o /dev/null "http://127.0.0.1:$port/search.cgi"; then
    echo "serving http://127.0.0.1:$port/search.cgi"
    wait "$pid"
    exit $?
  fi
  kill -0 "$pid" 2>/dev/null || { cat "$run/error.log" >&2; exit 1; }
  sleep 0.1
done
echo "serve.sh: lighttpd did not answer on port $port" >&2
cat "$run/error.log" >&2
exit 1
