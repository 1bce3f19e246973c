#!/usr/bin/env bash
# The main job of ./vesk demo: one complete engine session driven by veskctl.
# VeskEngine indexes the bundled sample site (examples/site) offline into
# build/demo-output; veskctl shows its log and progress and ends with the
# run's outcome (0 completed, 2 stopped by the user, 1 failed).
#   tools/demo.sh PROGRAM_FOLDER [CONFIG]
set -euo pipefail
dist=$(cd "${1:?usage: demo.sh PROGRAM_FOLDER [CONFIG]}" && pwd)
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
config=${1:-$here/examples/demo.vcfg}
case "$config" in /*) ;; *) config=$PWD/$config ;; esac

# The demo configuration names its folders relative to the program folder.
mkdir -p "$dist/../demo-output"
cd "$dist"
status=0
./veskctl run "$config" || status=$?
echo "demo: output folder $(cd "$dist/../demo-output" && pwd)"
exit "$status"
