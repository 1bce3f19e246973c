#!/usr/bin/env bash
# The main job of ./vesk demo: one complete engine session driven by veskctl.
set -euo pipefail
dist=$1; shift || true
cd "$dist"
exec ./veskctl run "${1:-$dist/../../examples/demo.vcfg}"
