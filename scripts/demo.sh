#!/usr/bin/env bash
# The main job in one command: installs what is missing, builds NuboCtl.dll,
# registers it in a fresh wine prefix and runs a page script that drives the
# whole key exchange against the reference server.
#   scripts/demo.sh [sm2|rsa]    the server's encryption key (default sm2)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-sm2}
case $kind in sm2|rsa) ;; *) echo "usage: scripts/demo.sh [sm2|rsa]" >&2; exit 2 ;; esac
build=build/mingw
demo=build/demo
mkdir -p "$demo"

step() { echo "== $*"; }

# Long output goes to a log; it is shown only when a step fails.
quiet() {
  local log=$demo/steps.log
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "failed: $* (whole output in $log)" >&2
    exit 1
  fi
}

step "installing what is missing"
scripts/install-deps.sh

source scripts/lib/windows.sh
step "building NuboCtl.dll (mingw-w64, OpenSSL from Debian's source)"
quiet windows_build "$build"

step "registering the control in a fresh wine prefix"
quiet wine_start "$demo"
dll=$(winepath -w "$build/src/NuboCtl/NuboCtl.dll")
quiet register_control "$dll" NuboCtl.Demo

step "running the page script demo/demo.js against the reference server"
work="$demo/server"
rm -rf "$work"
mkdir -p "$work"
rc=0
wine cscript //nologo "$(winepath -w demo/demo.js)" "$(winepath -w "$build/tests/nubo_peer.exe")" \
  "$(winepath -w "$work")" "$kind" 2>"$demo/cscript.log" | tr -d '\r' || rc=$?
exit "$rc"
