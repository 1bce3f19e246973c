#!/usr/bin/env bash
# The main job of ./vesk demo: VeskEngine, driven by veskctl, indexes a site
# offline; then the output folder is served with search.cgi through lighttpd
# on 127.0.0.1 until Ctrl-C, with the site itself under /site/ so that the
# result links open the pages.
#   tools/demo.sh PROGRAM_FOLDER             the bundled sample site (examples/site)
#   tools/demo.sh PROGRAM_FOLDER FOLDER      the HTML and text files under FOLDER
#   tools/demo.sh PROGRAM_FOLDER FILE.vcfg   a configuration of your own (served as it is)
# VESK_DEMO_PORT picks the port (default: a free one); VESK_DEMO_NO_SERVE=1
# stops after indexing (the run's outcome is the exit status: 0 completed,
# 2 stopped by the user, 1 failed).
set -euo pipefail
dist=$(cd "${1:?usage: demo.sh PROGRAM_FOLDER [FOLDER | CONFIG]}" && pwd)
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=${1:-$here/examples/site}
case "$target" in /*) ;; *) target=$PWD/$target ;; esac

port=${VESK_DEMO_PORT:-0}
if [ "$port" = 0 ]; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' \
         2>/dev/null || echo $((20000 + RANDOM % 20000)))
fi

site=
if [ -d "$target" ]; then
  # A folder: index it with the sample's settings, its own start and output
  # folders, and the served address of the site as the base of its links.
  site=$(cd "$target" && pwd)
  if [ "$site" = "$here/examples/site" ]; then
    out="$dist/../demo-output"
  else
    out="$dist/../demo-output-$(basename "$site" | tr -c 'A-Za-z0-9._\n-' '_')"
  fi
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  config="$out/demo-folder.vcfg"
  {
    grep -v -e '^#STARTDIR:' -e '^#OUTDIR:' -e '^#BASEURL:' "$here/examples/demo.vcfg"
    echo "#STARTDIR:$site"
    echo "#OUTDIR:$out"
    echo "#BASEURL:http://127.0.0.1:$port/site/"
  } > "$config"
else
  [ -f "$target" ] || { echo "demo: no such folder or configuration: $target" >&2; exit 1; }
  config=$target
  # A configuration may name its folders relative to the program folder.
  out=$(grep -m1 '^#OUTDIR:' "$config" | cut -d: -f2- | tr -d '\r')
  case "$out" in /*) ;; *) out="$dist/$out" ;; esac
  mkdir -p "$out"
fi

cd "$dist"
status=0
./veskctl run "$config" || status=$?
out=$(cd "$out" && pwd)
echo "demo: output folder $out"
[ "$status" = 0 ] || exit "$status"
[ "${VESK_DEMO_NO_SERVE:-0}" = 1 ] && exit 0

echo "demo: open the URL below in a browser; Ctrl-C stops the server"
serve=("$out" "$port")
[ -z "$site" ] || serve+=("$site")
exec "$here/tools/serve.sh" "${serve[@]}"
