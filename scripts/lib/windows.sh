# Shared steps of the Windows stage and the demo; sourced, never run. Each
# step returns non-zero on the first failure, also where a caller tests it
# (set -e does not hold there).
#
#   windows_build DIR      cross-builds the library, its tests and NuboCtl.dll
#   wine_start DIR         a fresh 64-bit wine prefix in DIR/wineprefix on a
#                          virtual X display of its own; wine_stop ends both
#   register_control DLL   regsvr32 and a ProgID for scripts (the product's
#                          registration script defines none)

nuboctl_clsid='{7d2e9a41-5c3b-4f08-b6a1-0e4c8d2f9b73}'

windows_build() {
  local build=$1 openssl_prefix
  openssl_prefix=$(scripts/build-openssl-mingw.sh) || return
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
    -DOPENSSL_ROOT_DIR="$openssl_prefix" -DNUBO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return
  cmake --build "$build" -j "$(nproc)"
}

wine_xvfb_pid=
wine_stop() {
  wineserver -k 2>/dev/null || true
  if [ -n "$wine_xvfb_pid" ]; then
    kill "$wine_xvfb_pid" 2>/dev/null || true
    wine_xvfb_pid=
  fi
}

wine_start() {
  local build=$1
  export WINEPREFIX="$PWD/$build/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX" || return

  # The first free display, reported by the server itself.
  local display_file="$build/xvfb-display"
  rm -f "$display_file"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$display_file" 2>/dev/null &
  wine_xvfb_pid=$!
  trap wine_stop EXIT
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$display_file")"

  wineboot -i >/dev/null 2>&1 || return
  wineserver -w
}

register_control() {
  local dll=$1 prog_id=$2
  wine regsvr32 /s "$dll" &&
    wine reg add "HKCR\\$prog_id\\CLSID" /ve /d "$nuboctl_clsid" /f >/dev/null
}
